#include "platform/sys/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using platform::GbkFieldToUtf8;
using platform::GbkToUtf8;
using platform::Utf8ToGbk;
using platform::Utf8ToGbkField;

const std::string kFffd = "\xEF\xBF\xBD";

// A heap copy of exactly the input's size, so reading one byte beyond is an ASan error.
class Exact {
public:
    explicit Exact(const std::string& s) : size_(s.size()), data_(new char[s.size()]) {
        std::memcpy(data_.get(), s.data(), s.size());
    }
    std::string_view view() const { return std::string_view(data_.get(), size_); }
    const char* data() const { return data_.get(); }

private:
    size_t size_;
    std::unique_ptr<char[]> data_;
};

TEST(CodepageTest, WealthTitlesRoundTrip) {
    const char* titles[] = {"负债",     "待业",       "临时工",   "合同工",   "正式工", "副主管",
                            "主管",     "副经理",     "经理",     "副总经理", "总经理", "副总裁",
                            "总裁",     "董事",       "副董事长", "董事长",   "富豪",   "大富豪",
                            "超级富豪", "超级大富豪", "世界首富"};
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        std::string gbk = Utf8ToGbk(title);
        EXPECT_EQ(gbk.size() * 3, std::strlen(title) * 2);  // two GBK bytes per character
        Exact exact(gbk);
        EXPECT_EQ(GbkToUtf8(exact.view()), title);
    }
    EXPECT_EQ(Utf8ToGbk("负债"), "\xB8\xBA\xD5\xAE");
    EXPECT_EQ(Utf8ToGbk("世界首富"), "\xCA\xC0\xBD\xE7\xCA\xD7\xB8\xBB");
    EXPECT_EQ(GbkToUtf8("Pelo \xD6\xD0\xCE\xC4"), "Pelo 中文");
}

TEST(CodepageTest, BadGbkBecomesReplacementWithoutOverRead) {
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"\x81", kFffd},  // lead byte cut at the end
        {"a\xD6", "a" + kFffd},
        {"\xD6\xD0\xCE", "中" + kFffd},
        {"\xFF", kFffd},             // never a GBK byte
        {"\x81 x", kFffd + " x"},    // lead without a trail: the blank stays
        {"\xA2\xA0z", kFffd + "z"},  // unassigned pair: one character lost
        {"\xD6\xD0\xFF\xCE\xC4", "中" + kFffd + "文"},
        {"\x81\x5C\x81\x5D", "乗乚"},  // trail bytes '\' and ']'
        {"a\0b"s, "a\0b"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.gbk));
        Exact exact(c.gbk);
        EXPECT_EQ(GbkToUtf8(exact.view()), c.utf8);
    }
}

TEST(CodepageTest, Utf8ToGbkReplacesWhatItCannotCarry) {
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a😀b", "a?b"},  // outside GBK
        {"ก中", "?\xD6\xD0"},
        {"a\U000E0041b", "a?b"},  // a tag character, which iconv would drop  // Thai: outside GBK
        {"\xC3", "?"},            // cut two-byte character
        {"\xE4\xB8", "?"},        // cut three-byte character: one '?'
        {"\xE4\xB8x", "?x"},
        {"\xFF\xFE", "??"},       // never UTF-8
        {"\xC0\x80", "??"},       // overlong NUL
        {"\xED\xA0\x80", "???"},  // surrogate
        {"\x80中", "?\xD6\xD0"},  // stray continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        Exact exact(c.utf8);
        EXPECT_EQ(Utf8ToGbk(exact.view()), c.gbk);
    }
}

TEST(CodepageTest, FieldIsCutBeforeACharacterThatDoesNotFit) {
    struct Case {
        std::string utf8;
        size_t size;
        std::string field;  // the whole field afterwards
    };
    const Case cases[] = {
        {"中文", 5, "\xD6\xD0\xCE\xC4\0"s},
        {"中文", 4, "\xD6\xD0\0\0"s},
        {"中文", 3, "\xD6\xD0\0"s},
        {"中文", 2, "\0\0"s},
        {"中文", 1, "\0"s},
        {"a中", 3, "a\0\0"s},
        {"ab", 8, "ab\0\0\0\0\0\0"s},
        {"a\0b"s, 4, "a\0\0\0"s},
        {"a😀", 3, "a?\0"s},
        {std::string(1000, 'x') + "中", 4, "xxx\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8) + " size " + std::to_string(c.size));
        std::unique_ptr<char[]> field(new char[c.size]);
        std::memset(field.get(), 0x7F, c.size);
        size_t n = Utf8ToGbkField(c.utf8, field.get(), c.size);
        EXPECT_EQ(std::string(field.get(), c.size), c.field);
        EXPECT_EQ(n, std::strlen(c.field.c_str()));
    }
    char untouched = 'x';
    EXPECT_EQ(Utf8ToGbkField("abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(CodepageTest, FieldIsReadUpToItsNulAndNeverPast) {
    struct Case {
        std::string field;
        std::string utf8;
    };
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", "中文"},     // full field, no NUL
        {"\xD6\xD0\0\xCE\xC4"s, "中"},    // stops at the NUL
        {"ab\xD6"s, "ab" + kFffd},        // lead byte at the field's end
        {"ab\xD6\0\xD0"s, "ab" + kFffd},  // lead byte before the NUL
        {"\0abc"s, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        Exact exact(c.field);
        EXPECT_EQ(GbkFieldToUtf8(exact.data(), c.field.size()), c.utf8);
    }
    EXPECT_EQ(GbkFieldToUtf8(nullptr, 4), "");
}

TEST(CodepageTest, ConvertsOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 500; ++i) {
                std::string text = "副董事长 " + std::to_string(t * 1000 + i) + " 世界首富";
                std::string gbk = Utf8ToGbk(text);
                // A cut lead byte leaves state behind in a shared descriptor.
                GbkToUtf8(gbk.substr(0, 1));
                if (GbkToUtf8(gbk) != text) {
                    ++bad[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

}  // namespace
