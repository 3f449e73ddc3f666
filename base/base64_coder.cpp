/*
 * Converts between bytes and Base64 text. The public methods check pointers and turn a failed
 * allocation into result 0, while the private Encode and Decode do the work on 24-bit groups of
 * four 6-bit values. Decoding looks characters up in a per-object table that the first decode
 * fills, so a first decode changes the object and must not run at the same time as another. The
 * output is cleared before any work, so earlier contents never survive a call that was given an
 * output.
 */
#include "base/base64_coder.h"

#include <new>

namespace {

// A character's position is its 6-bit value; encoding indexes this string and the decode table is
// its inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

CBase64Coder::~CBase64Coder() = default;

// Everything starts as invalid and the known characters then overwrite their entries. The two
// markers, 254 and 255, lie above the largest value, 63, so they cannot be mistaken for one. '='
// stays invalid here because Decode handles it before the lookup.
void CBase64Coder::BuildDecodeTable() {
    for (uint8_t& entry : decode_table_) {
        entry = kInvalid;
    }
    for (int i = 0; i < 64; ++i) {
        decode_table_[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
    for (char blank : {'\t', '\n', '\r', ' '}) {
        decode_table_[static_cast<uint8_t>(blank)] = kSkipped;
    }
    table_built_ = true;
}

int CBase64Coder::DecodeText(const std::string& text, std::vector<uint8_t>* out) {
    return Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
}

int CBase64Coder::DecodeBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    // Null data is accepted with length 0, as an empty input; Decode then never reads it.
    if (!data && length != 0) {
        if (out) {
            out->clear();
        }
        return 0;
    }
    return Decode(data, length, out);
}

int CBase64Coder::EncodeText(const uint8_t* data, size_t length, std::string* out) {
    if (!out) {
        return 0;
    }
    out->clear();
    if (!data && length != 0) {
        return 0;
    }
    try {
        Encode(data, length, true, out);
    } catch (const std::bad_alloc&) {
        out->clear();
        return 0;
    }
    return 1;
}

int CBase64Coder::EncodeBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    if (!out) {
        return 0;
    }
    out->clear();
    if (!data && length != 0) {
        return 0;
    }
    try {
        // Encode writes only to a string, so the text is built there and then copied as bytes.
        std::string text;
        Encode(data, length, false, &text);
        out->assign(text.begin(), text.end());
    } catch (const std::bad_alloc&) {
        out->clear();
        return 0;
    }
    return 1;
}

void CBase64Coder::Encode(const uint8_t* data, size_t length, bool break_lines, std::string* out) {
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Line breaks add 2
    // for each full 72.
    const size_t characters = (length + 2) / 3 * 4;
    out->reserve(characters + (break_lines ? characters / kLineLength * 2 : 0));
    size_t on_line = 0;
    auto put = [&](char c) {
        out->push_back(c);
        if (break_lines && ++on_line == kLineLength) {
            out->append("\r\n");
            on_line = 0;
        }
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // The bytes 4D 61 6E form 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const uint32_t group = static_cast<uint32_t>(data[i]) << 16 |
                               static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        put(kAlphabet[group >> 18 & 63]);
        put(kAlphabet[group >> 12 & 63]);
        put(kAlphabet[group >> 6 & 63]);
        put(kAlphabet[group & 63]);
    }
    const size_t rest = length - i;
    // The missing low bits are zero: the single byte 4D gives 19 and 16, so "TQ==".
    if (rest == 1) {
        const uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        put(kAlphabet[group >> 18 & 63]);
        put(kAlphabet[group >> 12 & 63]);
        put('=');
        put('=');
    } else if (rest == 2) {
        const uint32_t group =
            static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8;
        put(kAlphabet[group >> 18 & 63]);
        put(kAlphabet[group >> 12 & 63]);
        put(kAlphabet[group >> 6 & 63]);
        put('=');
    }
}

// Result 1 means that a '=' was met; nothing after it is examined. Result 0 does not by itself
// mean failure: "TWFu" yields three bytes with result 0, "TWE=" two bytes with result 1.
int CBase64Coder::Decode(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    if (!out) {
        return 0;
    }
    out->clear();
    if (!table_built_) {
        BuildDecodeTable();
    }
    try {
        out->reserve(length / 4 * 3 + 3);
        size_t i = 0;
        for (;;) {
            uint8_t values[4];
            int place = 0;
            while (place < 4) {
                if (i == length) {
                    if (place == 0) {
                        return 0;  // ended after a whole group: keep what was decoded
                    }
                    out->clear();
                    return 0;
                }
                const uint8_t c = data[i++];
                if (c == '=') {
                    // `place` is the number of values collected before the '='. For "TQ=" they are
                    // 19 and 16, and 19 << 2 | 16 >> 4 gives 77, the byte 4D; the leftover low
                    // bits are dropped.
                    if (place == 2) {
                        out->push_back(static_cast<uint8_t>(values[0] << 2 | values[1] >> 4));
                    } else if (place == 3) {
                        out->push_back(static_cast<uint8_t>(values[0] << 2 | values[1] >> 4));
                        out->push_back(static_cast<uint8_t>(values[1] << 4 | values[2] >> 2));
                    }
                    return 1;
                }
                const uint8_t value = decode_table_[c];
                if (value == kSkipped) {
                    // `place` stays as it is, so a blank may fall inside a group.
                    continue;
                }
                if (value == kInvalid) {
                    out->clear();
                    return 0;
                }
                values[place++] = value;
            }
            out->push_back(static_cast<uint8_t>(values[0] << 2 | values[1] >> 4));
            // The shift runs in int and the cast cuts off the bits that belong to the previous
            // byte: 22 << 4 | 5 >> 2 is 353, stored as 97.
            out->push_back(static_cast<uint8_t>(values[1] << 4 | values[2] >> 2));
            out->push_back(static_cast<uint8_t>(values[2] << 6 | values[3]));
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return 0;
    }
}
