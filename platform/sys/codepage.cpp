// GBK <-> UTF-8 over glibc's iconv. iconv stops at the first sequence it cannot handle; the
// loops below step over such a sequence themselves (U+FFFD or '?') and carry on, so one bad
// byte never loses the rest of a text. GBK here is code page 936: 0x00-0x7F and 0x80 (the euro
// sign) are single bytes, 0x81-0xFE lead a double-byte character whose trail is 0x40-0x7E or
// 0x80-0xFE.
#include "platform/sys/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsGbkLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool IsGbkTrail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// Length of the longest prefix of s (at least 1 byte when s is not empty) that is, or could
// begin, one well-formed UTF-8 character; `complete` tells whether it is a whole character.
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8Prefix(const unsigned char* s, size_t n, bool* complete) {
    *complete = false;
    unsigned char b = s[0];
    if (b < 0x80) {
        *complete = true;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 1;
    }
    size_t i = 1;
    for (; i < len && i < n; ++i) {
        unsigned char c = s[i];
        unsigned char l = i == 1 ? lo : 0x80;
        unsigned char h = i == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            return i;
        }
    }
    *complete = i == len;
    return i;
}

// glibc's iconv drops the tag characters U+E0000-U+E007F without a word; they are found
// first so that they turn into '?' like every other character GBK lacks. Returns the bytes
// before the next one (all of them when there is none); 0 means s starts with one.
size_t BeforeTag(const char* s, size_t n) {
    const char* p = s;
    const char* end = s + n;
    while (const void* hit = std::memchr(p, 0xF3, static_cast<size_t>(end - p))) {
        const auto* t = static_cast<const unsigned char*>(hit);
        size_t avail = static_cast<size_t>(end - reinterpret_cast<const char*>(t));
        if (avail >= 4 && t[1] == 0xA0 && (t[2] == 0x80 || t[2] == 0x81) && (t[3] & 0xC0) == 0x80) {
            return static_cast<size_t>(reinterpret_cast<const char*>(t) - s);
        }
        p = reinterpret_cast<const char*>(t) + 1;
    }
    return n;
}

// One descriptor per direction and thread: iconv descriptors carry state and must not be
// shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [*in, *in + *left) as iconv accepts, appending to out. Returns 0 when
    // everything was converted, otherwise the errno that stopped it (EILSEQ, EINVAL) with *in at
    // the sequence concerned.
    int Run(const char** in, size_t* left, std::string* out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[1024];
        while (*left > 0) {
            char* dst = buf;
            size_t room = sizeof(buf);
            // iconv takes a non-const input pointer but never writes through it.
            char* src = const_cast<char*>(*in);
            size_t rc = iconv(cd_, &src, left, &dst, &room);
            int err = rc == static_cast<size_t>(-1) ? errno : 0;
            *in = src;
            out->append(buf, static_cast<size_t>(dst - buf));
            if (err == E2BIG) {
                continue;
            }
            if (err != 0) {
                return err;
            }
        }
        return 0;
    }

private:
    iconv_t cd_;
};

Converter& GbkDecoder() {
    thread_local Converter conv("UTF-8", "GBK");
    return conv;
}

Converter& GbkEncoder() {
    thread_local Converter conv("GBK", "UTF-8");
    return conv;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    Converter& conv = GbkDecoder();
    const char* p = gbk.data();
    size_t left = gbk.size();
    while (left > 0) {
        int err = 0;
        if (conv.ok()) {
            err = conv.Run(&p, &left, &out);
            if (err == 0) {
                break;
            }
        } else if (static_cast<unsigned char>(*p) < 0x80) {
            // Without a converter ASCII still passes, the rest is unreadable.
            out.push_back(*p++);
            --left;
            continue;
        }
        // An unreadable sequence: a lead byte with a trail byte is one unknown character; any
        // other byte stands alone. A lead byte at the very end is a cut character.
        auto b = static_cast<unsigned char>(p[0]);
        size_t skip = 1;
        if (err != EINVAL && IsGbkLead(b) && left >= 2 &&
            IsGbkTrail(static_cast<unsigned char>(p[1]))) {
            skip = 2;
        }
        out.append(kReplacementUtf8);
        p += skip;
        left -= skip;
    }
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    Converter& conv = GbkEncoder();
    const char* p = utf8.data();
    size_t left = utf8.size();
    while (left > 0) {
        size_t segment = BeforeTag(p, left);
        if (segment == 0) {
            out.push_back('?');
            p += 4;
            left -= 4;
            continue;
        }
        if (conv.ok()) {
            size_t segment_left = segment;
            int err = conv.Run(&p, &segment_left, &out);
            left -= segment - segment_left;
            if (err == 0) {
                continue;
            }
        } else if (static_cast<unsigned char>(*p) < 0x80) {
            out.push_back(*p++);
            --left;
            continue;
        }
        // Either a character GBK lacks (skip it whole) or malformed UTF-8 (skip its longest
        // well-formed beginning, at least one byte): one '?' either way.
        bool complete;
        size_t skip = Utf8Prefix(reinterpret_cast<const unsigned char*>(p), left, &complete);
        out.push_back('?');
        p += skip;
        left -= skip;
    }
    return out;
}

size_t Utf8ToGbkField(std::string_view utf8, char* field, size_t size) {
    if (field == nullptr || size == 0) {
        return 0;
    }
    // The field holds text up to its first NUL, so nothing after one can be stored.
    size_t nul = utf8.find('\0');
    if (nul != std::string_view::npos) {
        utf8 = utf8.substr(0, nul);
    }
    // Every GBK byte comes from at most four UTF-8 bytes, so a longer input cannot add to what
    // fits; a character cut by this limit lands beyond the field.
    if (utf8.size() / 4 > size) {
        utf8 = utf8.substr(0, size * 4 + 4);
    }
    std::string gbk = Utf8ToGbk(utf8);
    size_t used = 0;
    while (used < gbk.size()) {
        size_t len = IsGbkLead(static_cast<unsigned char>(gbk[used])) ? 2 : 1;
        if (used + len > size - 1 || used + len > gbk.size()) {
            break;
        }
        used += len;
    }
    std::memcpy(field, gbk.data(), used);
    std::memset(field + used, 0, size - used);
    return used;
}

std::string GbkFieldToUtf8(const char* field, size_t size) {
    if (field == nullptr || size == 0) {
        return std::string();
    }
    const void* nul = std::memchr(field, 0, size);
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    return GbkToUtf8(std::string_view(field, len));
}

}  // namespace platform
