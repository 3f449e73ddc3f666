// Base64: published vectors, round trips of every length, line breaks and the decoder's
// padding and failure rules.
#include "base/base64_coder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// An empty vector may hand over a null pointer with size 0, which the encoder has to accept as
// success.
std::string EncodeText(const Bytes& data) {
    CBase64Coder coder;
    std::string text;
    EXPECT_EQ(coder.EncodeText(data.data(), data.size(), &text), 1);
    return text;
}

// Returns a string so that both encoders can be compared with the same literals.
std::string EncodeBytes(const Bytes& data) {
    CBase64Coder coder;
    Bytes out;
    EXPECT_EQ(coder.EncodeBytes(data.data(), data.size(), &out), 1);
    return std::string(out.begin(), out.end());
}

TEST(Base64Test, PublishedVectors) {
    // One leftover byte gives two characters and "==", two give three and "=". For "f", 0x66
    // splits into 011001 and 10 followed by four zero bits: 25 is Z and 32 is g.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(EncodeText(Of(plain)), encoded);
        EXPECT_EQ(EncodeBytes(Of(plain)), encoded);
    }
    // Every character of the alphabet, in order.
    const Bytes ramp = {0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                        0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                        0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                        0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF};
    // 48 bytes fill 64 characters without padding. The first three, 00 10 83, split into the
    // six-bit values 0, 1, 2 and 3.
    EXPECT_EQ(EncodeBytes(ramp),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64Test, GroupsAndPadding) {
    EXPECT_EQ(EncodeText({0xFF, 0xFE, 0xFD}).size(), 4u);
    EXPECT_EQ(EncodeText({0xFF, 0xFE, 0xFD}).find('='), std::string::npos);
    // 0xFF gives 63 and then 11 with four zero bits, 48, hence "/w". The missing low bits are
    // filled with zeros.
    EXPECT_EQ(EncodeText({0xFF}), "/w==");
    EXPECT_EQ(EncodeText({0xFF, 0xFE}), "//4=");
}

// EncodeText breaks after every 72 characters, also at the very end; EncodeBytes never.
TEST(Base64Test, LineBreaks) {
    const Bytes b54(54, 'x');
    const std::string text54 = EncodeText(b54);
    // 54 bytes are 18 groups, or 72 characters: a line that is exactly full still gets its CR LF,
    // making 74.
    ASSERT_EQ(text54.size(), 74u);
    EXPECT_EQ(text54.substr(72), "\r\n");
    EXPECT_EQ(text54.find('\r'), 72u);

    const std::string text55 = EncodeText(Bytes(55, 'x'));
    // The 55th byte starts a second line of one padded group. That line is not full, so no break
    // follows it.
    EXPECT_EQ(text55.size(), 72u + 2 + 4);
    EXPECT_EQ(text55.substr(72, 2), "\r\n");
    EXPECT_EQ(text55.substr(74), "eA==");

    const std::string text108 = EncodeText(Bytes(108, 'x'));
    // 144 characters plus two breaks of two; the second line starts at 74 and its break at 74 + 72
    // = 146.
    EXPECT_EQ(text108.size(), 148u);
    EXPECT_EQ(text108.substr(72, 2), "\r\n");
    EXPECT_EQ(text108.substr(146), "\r\n");

    EXPECT_EQ(EncodeBytes(Bytes(108, 'x')).size(), 144u);
    EXPECT_EQ(EncodeBytes(Bytes(108, 'x')).find('\r'), std::string::npos);
}

// Every length from 0 to a few lines, both encoders, back through both decoders.
TEST(Base64Test, RoundTripsEveryLength) {
    CBase64Coder coder;
    for (size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE(n);
        Bytes data(n);
        for (size_t i = 0; i < n; ++i) {
            // Mixing n into the pattern makes the data differ from one length to the next, so
            // stale output would show.
            data[i] = static_cast<uint8_t>(i * 37 + n);
        }
        Bytes out;
        const std::string text = EncodeText(data);
        // The decoder returns 1 when it met "=", which happens when n is not a multiple of 3. A 0
        // is therefore no sign of failure.
        const int padded = n % 3 != 0;
        EXPECT_EQ(coder.DecodeText(text, &out), padded);
        EXPECT_EQ(out, data);
        const std::string bytes = EncodeBytes(data);
        // Reuses out while it still holds the first decoder's result, so decoding must replace the
        // contents and not append.
        EXPECT_EQ(
            coder.DecodeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out),
            padded);
        EXPECT_EQ(out, data);
    }
}

// The result is 1 only where "=" ended the text. Failure and unpadded success both give 0 and
// differ in the bytes: a failure leaves the output empty, dropping even the good groups before it.
// Whatever follows the "=" is not looked at.
TEST(Base64Test, DecodeRules) {
    struct Case {
        const char* name;
        // A std::string with an explicit length, because a plain literal would end at the NUL in
        // one of the cases.
        std::string text;
        int result;
        std::string bytes;
    } cases[] = {
        {"three bytes", "QUJD", 0, "ABC"},
        {"two bytes and =", "QUI=", 1, "AB"},
        {"one byte and ==", "QQ==", 1, "A"},
        {"two characters alone", "QQ", 0, ""},
        {"one character alone", "Q", 0, ""},
        {"empty", "", 0, ""},
        {"= first ends", "QUJD=QUJD", 1, "ABC"},
        {"= second gives nothing of its group", "QUJDQ=", 1, "ABC"},
        {"= third stops there", "QQ=xQUJD", 1, "A"},
        {"blanks anywhere", " Q U\tJ\r\nD ", 0, "ABC"},
        {"trailing CR LF after a group", "QUJD\r\n", 0, "ABC"},
        {"blanks only", " \r\n\t", 0, ""},
        {"end inside a group after blanks", "QUJDQ \r\n", 0, ""},
        {"invalid character", "QU*D", 0, ""},
        {"invalid after a good group", "QUJDQUJ-", 0, ""},
        {"NUL", std::string("QU\0D", 4), 0, ""},
        {"url-safe alphabet is not ours", "QU_D", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBase64Coder coder;
        // Starts with two stray bytes so that the failing cases prove the output is cleared.
        Bytes out = {9, 9};
        EXPECT_EQ(coder.DecodeText(c.text, &out), c.result);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    }
}

// Output of 54 and 108 bytes ends in CR LF, and decodes back whole.
TEST(Base64Test, EncodeTextOfWholeLinesDecodes) {
    for (size_t n : {54u, 108u}) {
        SCOPED_TRACE(n);
        Bytes data(n);
        for (size_t i = 0; i < n; ++i) {
            data[i] = static_cast<uint8_t>(255 - i);
        }
        CBase64Coder coder;
        Bytes out;
        // Both sizes are multiples of 3, so no "=" appears and the result is 0. The final CR LF is
        // skipped like other blanks.
        EXPECT_EQ(coder.DecodeText(EncodeText(data), &out), 0);
        EXPECT_EQ(out, data);
    }
}

TEST(Base64Test, NullArguments) {
    CBase64Coder coder;
    // Preset, so the check below can see that a refused call empties the text.
    std::string text = "x";
    EXPECT_EQ(coder.EncodeText(nullptr, 3, &text), 0);
    EXPECT_TRUE(text.empty());
    // A null pointer is an error only together with a length; with length 0 it is valid empty
    // input.
    EXPECT_EQ(coder.EncodeText(nullptr, 0, &text), 1);
    EXPECT_EQ(coder.EncodeText(reinterpret_cast<const uint8_t*>("a"), 1, nullptr), 0);
    Bytes out = {1};
    EXPECT_EQ(coder.DecodeBytes(nullptr, 4, &out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(coder.DecodeText("QUJD", nullptr), 0);
}

}  // namespace
