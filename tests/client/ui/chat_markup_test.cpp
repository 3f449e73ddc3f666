// The chat mark-up parser: runs of lines with the edge cases of the format, the cut at whole
// GBK characters and the address detector.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "client/ui/chat_markup.h"
#include "platform/sys/codepage.h"

namespace {

// One run as the test writes it.
struct Seg {
    std::string text;
    // These defaults are what a tag without attributes gives, so a case names just the fields its
    // attributes change.
    std::string face = kChatTagFace;
    int height = kChatTagHeight;
    uint32_t colour = 0;
    uint32_t effects = 0;
    std::string target;
    int sign = 0;
    // kNoChatFace keeps "no picture" apart from picture 0, which an empty z= gives. A number is
    // read up to three digits, so z=1234 expects 123.
    int picture = kNoChatFace;

    // The comparison covers all the fields, so a case also fails when an attribute changes
    // something it should leave alone.
    friend bool operator==(const Seg&, const Seg&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seg& r) {
        return out << "{'" << r.text << "' " << r.face << " h" << r.height << " c" << r.colour
                   << " e" << r.effects << " l'" << r.target << "' p" << r.sign << " z"
                   << r.picture << "}";
    }
};

// Untagged text takes the control's defaults, which this test makes differ from a tag's.
constexpr int kControlHeight = 200;
const char kControlFace[] = "Control";

// The expected run for text before the first tag. After a tag, even an empty one, the expected
// text takes the tag's defaults from Seg and does not go back to the control's.
Seg Plain(std::string text) {
    Seg seg;
    seg.text = std::move(text);
    seg.face = kControlFace;
    seg.height = kControlHeight;
    return seg;
}
Seg Tagged(std::string text) {
    Seg seg;
    seg.text = std::move(text);
    return seg;
}
// The run comes by value, so the change works on a copy and a case can be written as one
// expression around Plain or Tagged.
Seg With(Seg run, auto change) {
    change(run);
    return run;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Runs the parser and flattens each ChatRun into a Seg, so that whole lists of runs can be
// compared and printed.
std::vector<Seg> Parse(const std::string& line, int cap, bool link_mode) {
    ChatMarkupOptions options;
    options.size_cap = cap;
    options.link_mode = link_mode;
    options.defaults.height = kControlHeight;
    options.defaults.face = kControlFace;
    // Plain and Tagged expect effects of 0, so bold set here shows up in any run that inherits it.
    options.defaults.effects = CFE_BOLD | CFE_AUTOCOLOR;  // cleared for every segment
    std::vector<Seg> runs;
    for (const ChatRun& run : ParseChatMarkup(line.data(), line.size(), options)) {
        const ChatCharFormat& f = run.format.format;
        // The mask and the charset have no field in Seg, so they are checked here for each run. A
        // failed EXPECT does not stop the test, and the runs are still compared.
        EXPECT_EQ(f.mask, kChatSegmentMask) << line;
        EXPECT_EQ(f.charset, kChatCharsetGb2312) << line;
        runs.push_back(Seg{run.text, f.face, f.height, f.colour, f.effects,
                           run.format.link_target, run.format.sign, run.face});
    }
    return runs;
}

// Each case holds a line, its settings and the runs in order. A closed tag gives a run even when
// no text follows it, while a line that begins with a tag has no empty run in front.
TEST(ChatMarkupTest, LinesGiveTheirRuns) {
    struct Case {
        std::string line;
        int cap;
        bool link_mode;
        std::vector<Seg> runs;
    };
    // The cap bounds s= from above: 400 becomes 300 under a cap of 300 and stays 400 under 3000.
    // In the case with target "abcs=1" the later s=250 is expected to have no effect, because the
    // run keeps the default height.
    const std::vector<Case> cases = {
        {"", 300, false, {}},
        {"abc<def", 300, false, {Plain("abc"), Plain("<def")}},
        {"x<", 300, false, {Plain("x"), Plain("<")}},
        {"a>b<>>c", 300, false, {Plain("a>b"), Tagged(">c")}},
        {"<c=255>red<>plain", 300, false,
         {With(Tagged("red"), [](Seg& r) { r.colour = 255; }), Tagged("plain")}},
        {"<c=255>red<f=Arial>x", 300, false,
         {With(Tagged("red"), [](Seg& r) { r.colour = 255; }),
          With(Tagged("x"), [](Seg& r) { r.face = "Arial"; })}},
        {"<s=400>big", 300, false, {With(Tagged("big"), [](Seg& r) { r.height = 300; })}},
        {"<s=400>big", 3000, false, {With(Tagged("big"), [](Seg& r) { r.height = 400; })}},
        // The cap lowers the tag's default too; sizes have no lower bound.
        {"<>x<s=-5>y", 100, false,
         {With(Tagged("x"), [](Seg& r) { r.height = 100; }),
          With(Tagged("y"), [](Seg& r) { r.height = -5; })}},
        {"<l=abcs=1,s=250>x", 300, false,
         {With(Tagged("x"), [](Seg& r) { r.target = "abcs=1"; })}},
        {"<f=Arial s=240>x", 300, false,
         {With(Tagged("x"), [](Seg& r) {
             // A face name runs on to the comma or the end of the tag, blanks included. The same
             // bytes also count as a height, because s= follows a blank there.
             r.face = "Arial s=240";
             r.height = 240;
         })}},
        // Keys are case-sensitive and need '<', ',' or a blank before them.
        {"<S=240,xs=250,C=9>x", 300, false, {Tagged("x")}},
        {"<s= +42x,c=12abc>x", 300, false,
         {With(Tagged("x"), [](Seg& r) {
             // Numbers may start with blanks and a sign and end at the first character that is no
             // digit: " +42x" gives 42 and "12abc" gives 12.
             r.height = 42;
             r.colour = 12;
         })}},
        {"<c=99999999999>x", 300, false,
         {With(Tagged("x"), [](Seg& r) { r.colour = 0x7FFFFFFF; })}},
        {"<e=bu>x", 300, false,
         {With(Tagged("x"), [](Seg& r) { r.effects = CFE_BOLD | CFE_UNDERLINE; })}},
        {"<e=ix>x", 300, false, {With(Tagged("x"), [](Seg& r) { r.effects = CFE_ITALIC; })}},
        {"<e=l,l=target>x", 300, true,
         {With(Tagged("x"), [](Seg& r) {
             // The l effect needs link mode. The next case has the same tag with the mode off: the
             // effect is gone but the target is kept.
             r.effects = CFE_LINK;
             r.target = "target";
         })}},
        {"<e=l,l=target>x", 300, false,
         {With(Tagged("x"), [](Seg& r) { r.target = "target"; })}},
        {"<e=lp,l=http://a.test/>go", 300, false,
         {With(Tagged("go"), [](Seg& r) {
             // With link mode off the l is dropped, but p still sets the sign and the target is
             // still stored.
             r.target = "http://a.test/";
             r.sign = 1;
         })}},
        {"<z=1234>", 300, false, {With(Tagged(""), [](Seg& r) { r.picture = 123; })}},
        {"<z=5>hello", 300, false, {With(Tagged("hello"), [](Seg& r) { r.picture = 5; })}},
        {"<z=>x", 300, false, {With(Tagged("x"), [](Seg& r) { r.picture = 0; })}},
        {"<az=5>x", 300, false, {Tagged("x")}},
        // The examples the client itself writes.
        {" 张三说：<c=8421440>你好\r\n", 300, false,
         {Plain(" 张三说："), With(Tagged("你好\r\n"), [](Seg& r) { r.colour = 8421440; })}},
        {"<c=8421504> 李四 已经开始\r\n", 300, false,
         {With(Tagged(" 李四 已经开始\r\n"), [](Seg& r) { r.colour = 8421504; })}},
        {"<><z=7>", 300, false, {Tagged(""), With(Tagged(""), [](Seg& r) { r.picture = 7; })}},
        {" 欢迎来到<s=180,c=10715996,e=b>麻将馆\r\n<> 您的位置：东区 第3桌\r\n", 300, false,
         {Plain(" 欢迎来到"),
          With(Tagged("麻将馆\r\n"), [](Seg& r) {
              // The line break belongs to the run of the tag before it. The height needs no line
              // here, as s=180 is expected to equal the tag's default.
              r.colour = 10715996;
              r.effects = CFE_BOLD;
          }),
          Tagged(" 您的位置：东区 第3桌\r\n")}},
        // Mark-up of other kinds is plain text or a tag without attributes.
        {"<b>x</b>&lt;", 300, true, {Tagged("x"), Tagged("&lt;")}},
        {"<a href=http://x>y</a>", 300, true, {Tagged("y"), Tagged("")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.line, c.cap, c.link_mode), c.runs) << c.line;
    }
}

TEST(ChatMarkupTest, NulBytesAreTextAndTheLengthBoundsTheLine) {
    // The first 9 bytes are "a", NUL, "b", the five bytes of the first tag and "z". The second tag
    // lies beyond the length passed below.
    const char line[] = "a\0b<c=1>z<c=2>not read";
    ChatMarkupOptions options;
    std::vector<ChatRun> runs = ParseChatMarkup(line, 9, options);
    ASSERT_EQ(runs.size(), 2u);
    // The explicit length of 3 is needed, since a string built from the bare literal would end at
    // the NUL.
    EXPECT_EQ(runs[0].text, std::string("a\0b", 3));
    EXPECT_EQ(runs[1].text, "z");
    EXPECT_EQ(runs[1].format.format.colour, 1u);
    EXPECT_TRUE(ParseChatMarkup(nullptr, 5, options).empty());
    // A tag cut by the length is no tag.
    runs = ParseChatMarkup("<c=1>", 4, options);
    ASSERT_EQ(runs.size(), 1u);
    // Four bytes leave out the closing bracket, so what was read comes back as untagged text.
    EXPECT_EQ(runs[0].text, "<c=1");
    EXPECT_FALSE(runs[0].tagged);
}

TEST(ChatMarkupTest, KeptTextsAreCutAtWholeGbkCharacters) {
    // 20 two-byte characters: a face keeps 15 (30 bytes), never half of the 16th.
    const std::string twenty = Repeat("宋", 20);
    std::vector<Seg> runs = Parse("<f=" + twenty + ">x", 300, false);
    ASSERT_EQ(runs.size(), 1u);
    // The limit counts GBK bytes but the strings are UTF-8, where this character takes three
    // bytes. Fifteen of them are 45 bytes here and 30 in GBK; a sixteenth would need 32.
    EXPECT_EQ(runs[0].face, twenty.substr(0, 15 * 3));
    EXPECT_EQ(platform::Utf8ToGbk(runs[0].face).size(), 30u);
    // One ASCII byte first: 1 + 15 x 2 = 31 bytes.
    runs = Parse("<f=a" + twenty + ">x", 300, false);
    EXPECT_EQ(runs[0].face, "a" + twenty.substr(0, 15 * 3));
    const std::string target(300, 'q');
    runs = Parse("<l=" + target + ">x", 300, false);
    EXPECT_EQ(runs[0].target, target.substr(0, 255));
    runs = Parse("<l=a" + Repeat("中", 130) + ">x", 300, false);
    // 1 + 127 x 2 = 255, so the leading ASCII byte lets two-byte characters fill the limit
    // exactly.
    EXPECT_EQ(platform::Utf8ToGbk(runs[0].target).size(), 255u);

    // The maximum counts GBK bytes while both texts are UTF-8. Two Chinese characters need 4, so a
    // maximum of 3 keeps one of them.
    struct Case {
        std::string text;
        size_t max;
        std::string cut;
    };
    const std::vector<Case> cases = {
        {"abc", 2, "ab"},
        {"中文", 3, "中"},
        {"中文", 4, "中文"},
        {"a中", 2, "a"},
        {"", 5, ""},
        {"ab\xFF\xFE", 3, "ab\xFF"},  // an invalid byte counts as its one-byte stand-in
        {"中\xE4\xB8", 3, "中\xE4"},  // a cut-off sequence is single bytes
        {std::string(70, 'x'), 61, std::string(61, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutAtGbkBytes(c.text, c.max), c.cut) << c.text << " " << c.max;
    }
}

TEST(ChatMarkupTest, AddressDetection) {
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"see http://a.test/x, and www.a.test.", {"http://a.test/x", "www.a.test"}},
        {"HTTPS://A.Test/p?q=1&r=2;", {"HTTPS://A.Test/p?q=1&r=2"}},
        {"(http://a.test)!", {"http://a.test"}},
        {"http:// www. https://", {}},
        {"xhttp://a.test 1www.a.test", {}},
        {"'www.q.test' \"http://r.test\"", {"www.q.test", "http://r.test"}},
        {"http://a.test/路径", {"http://a.test/"}},
        {"http://a.test\r\nwww.b.test\tz", {"http://a.test", "www.b.test"}},
        {"ftp://a.test file:///etc/passwd javascript:alert(1)", {}},
        {"中www.a.test", {"www.a.test"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        // Offsets and lengths count bytes. In the last case the address starts at 3, after the
        // three UTF-8 bytes of the Chinese character.
        for (const auto& [offset, length] : FindChatAddresses(c.text)) {
            found.push_back(c.text.substr(offset, length));
        }
        EXPECT_EQ(found, c.found) << c.text;
    }
}

}  // namespace
