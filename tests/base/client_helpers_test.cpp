// Text helpers: blanks, wealth titles, colour and number texts, the http prefix.
#include "base/client_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Only spaces at the two ends are removed; tabs, line ends and inner spaces stay.
TEST(ClientHelpersTest, TrimBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"}, {"  abc", "abc"}, {"abc  ", "abc"},       {"  a b  c  ", "a b  c"},
        {"   ", ""},    {"", ""},         {"\tabc\t", "\tabc\t"}, {" \r\n x \n", "\r\n x \n"},
    };
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        char buffer[32];
        std::strcpy(buffer, in);
        // The returned pointer is the one passed in, so leading spaces go by moving the text
        // forward, not by pointing past them.
        EXPECT_EQ(TrimBlanks(buffer), buffer);  // in place
        EXPECT_STREQ(buffer, out);
        std::string text = in;
        TrimBlanks(&text);
        EXPECT_EQ(text, out);
    }
    // The cast selects the char overload; a bare nullptr would fit the std::string one equally
    // well.
    EXPECT_EQ(TrimBlanks(static_cast<char*>(nullptr)), nullptr);
}

TEST(ClientHelpersTest, WealthTitleEdges) {
    const std::pair<int64_t, const char*> cases[] = {
        {INT_MIN, "负债"},      {-1, "负债"},          {0, "待业"},
        {99, "待业"},           {100, "临时工"},       {26214399, "超级大富豪"},
        {26214400, "世界首富"}, {INT_MAX, "世界首富"},
    };
    for (auto [silver, title] : cases) {
        SCOPED_TRACE(silver);
        std::string out = "old";
        // The title comes back both as the result and through out, replacing the old text.
        EXPECT_EQ(GetWealthTitle(silver, &out), title);
        EXPECT_EQ(out, title);
    }
}

// Each title starts exactly at its threshold 100 x 2^k.
TEST(ClientHelpersTest, WealthTitleThresholds) {
    const char* const titles[] = {
        "临时工",   "合同工", "正式工",   "副主管",     "主管",     "副经理",   "经理",
        "副总经理", "总经理", "副总裁",   "总裁",       "董事",     "副董事长", "董事长",
        "富豪",     "大富豪", "超级富豪", "超级大富豪", "世界首富",
    };
    std::string below = "待业";
    // The steps run from 100 to 100 x 2^18 = 26214400, the last threshold, one for each title in
    // the table.
    for (int k = 0; k <= 18; ++k) {
        const int64_t threshold = int64_t{100} << k;
        SCOPED_TRACE(threshold);
        // below carries the title of the previous step, so each threshold is checked from both
        // sides. A null out is accepted.
        EXPECT_EQ(GetWealthTitle(threshold - 1, nullptr), below);
        EXPECT_EQ(GetWealthTitle(threshold, nullptr), titles[k]);
        below = titles[k];
    }
}

TEST(ClientHelpersTest, ParseRgbText) {
    constexpr uint32_t kDefault = 0x123456;
    // Red sits in the lowest byte and blue in the third: "46 70 26" is 2E, 46 and 1A, giving
    // 0x1A462E. Numbers are read up to the first non-digit, so "12abc 34" has red 12, and text
    // without digits counts as 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"255 0 0", 0x0000FF},
        {"0 255 0", 0x00FF00},
        {"0 0 255", 0xFF0000},
        {"46 70 26", 0x1A462E},
        {"", kDefault},
        {"200", 0xC8C8C8},           // no space: one number for all three
        {"10 20", 0x14140A},         // blue repeats green
        {"10   20   30", 0x1E140A},  // each rest is trimmed
        {"256 511 -1", 0xFFFF00},    // cut to 8 bits each
        {"x y z", 0x000000},
        {"12abc 34", 0x22220C},
    };
    for (auto [text, colour] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseRgbText(text, kDefault), colour);
    }
    EXPECT_EQ(ParseRgbText(nullptr, kDefault), kDefault);
    // The first number is too large for an int, so its byte is shifted out and left unchecked;
    // green 1 and blue 2 must still be read correctly.
    EXPECT_EQ(ParseRgbText("99999999999999999999 1 2", kDefault) >> 8, 0x0201u);
}

TEST(ClientHelpersTest, IntToString) {
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(IntToString(INT32_MAX), "2147483647");
    // The smallest value has no positive counterpart in 32 bits, so negating it first would not
    // work.
    EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
}

// Either scheme is recognised in any of the letter cases tried, but both slashes are required, so
// "http:/x" gets a second prefix. Other schemes are prefixed too, and empty text becomes the bare
// prefix.
TEST(ClientHelpersTest, EnsureHttpPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.example.test/a", "http://www.example.test/a"},
        {"http://x", "http://x"},
        {"HTTP://x", "HTTP://x"},
        {"Http://x", "Http://x"},
        {"https://x", "https://x"},
        {"HTTPS://x", "HTTPS://x"},
        {"http:/x", "http://http:/x"},
        {"", "http://"},
        {"ftp://x", "http://ftp://x"},
    };
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        std::string text = in;
        EnsureHttpPrefix(text);
        EXPECT_EQ(text, out);
    }
}

}  // namespace
