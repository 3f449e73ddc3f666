/*
 * Draws tagged text into plain memory buffers and reads pixels, recorded glyphs and the renderer's
 * style back to check drawing, measuring and caption fitting. Most tests share a fixture whose
 * renderer owns a glyph source that inks whole cells, so positions follow from arithmetic: at size
 * 20 a single byte takes 10 pixels and a double-byte character 20. Style set by tags stays in the
 * renderer after a text, so the order of cases matters, or a loop puts the style back first. The
 * later tests set up their own renderer, with a failing glyph source, no installed font or real
 * fonts, and the failure tests also swap in a log sink and an engine host.
 */
#include "engine/render/text_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/core/engine_log.h"
#include "engine/render/plane.h"
#include "engine/resource/resource_manager.h"
#include "platform/sys/codepage.h"
#include "tests/engine/scene_test_util.h"

namespace {

constexpr uint32_t kGreen = 0x00FF00;

// Texts reach the renderer as GBK bytes, where a Chinese character takes two bytes instead of the
// three of UTF-8.
std::string Gbk(const std::string& utf8) {
    return platform::Utf8ToGbk(utf8);
}

// The pixel a COLORREF gives where full coverage lands on a pixel of alpha 0.
uint32_t Solid(uint32_t colorref) {
    // A COLORREF holds red in its low byte while the pixel holds blue there, so the two change
    // places: 0x0000FF becomes 0xFFFF0000.
    return ((colorref >> 16) & 0xFF) | (colorref & 0xFF00) | ((colorref & 0xFF) << 16) |
           0xFF000000u;
}

// The glyph source records one string per character; joining them lets a test compare against
// ordinary text, and for single-byte text the length equals the number of glyphs.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        out += p;
    }
    return out;
}

class TextTest : public testing::Test {
protected:
    void SetUp() override {
        auto source = std::make_unique<CellGlyphSource>(255);
        // The raw pointer has to be taken before the move, which leaves `source` empty. The
        // renderer owns the object from then on, so `glyphs_` must not be deleted here.
        glyphs_ = source.get();
        ASSERT_EQ(renderer_.Init(std::move(source)), 1);
        // The style is copied, edited and applied as a whole; fields not named here keep what Init
        // left in them.
        TextStyle style = renderer_.style();
        SetStyleFace(&style, kDefaultFace);
        style.size = 20;
        style.advance = 20;
        style.weight = 400;
        style.wrap = 1;
        style.color = kGreen;
        renderer_.ApplyStyle(style);
        // Drops whatever set-up recorded, so that a test counts only its own glyphs.
        glyphs_->clear();
    }

    void SetWrap(int32_t wrap) {
        TextStyle style = renderer_.style();
        style.wrap = wrap;
        renderer_.ApplyStyle(style);
    }

    // Every call starts from a zeroed buffer, so no ink is left from an earlier draw. The glyph
    // record is not cleared here: a test that draws twice and compares DrawnText must clear it in
    // between.
    void Draw(const std::string& text, int32_t w = 200, int32_t h = 100, int32_t x = 0,
              int32_t y = 0) {
        // Pixel and SetPixel use this width as the row length, so it has to match the buffer now
        // being made.
        width_ = w;
        height_ = h;
        buffer_.assign(static_cast<size_t>(w) * h * 4, 0);
        renderer_.DrawText(buffer_.data(), w, h, x, y, text);
    }

    // Copies the four bytes instead of casting the byte pointer. There is no range check: x and y
    // must lie inside the current buffer.
    uint32_t Pixel(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, buffer_.data() + (static_cast<size_t>(y) * width_ + x) * 4, 4);
        return v;
    }
    void SetPixel(int32_t x, int32_t y, uint32_t v) {
        std::memcpy(buffer_.data() + (static_cast<size_t>(y) * width_ + x) * 4, &v, 4);
    }
    // Looks at alpha alone, so text in colour 0 counts as ink too.
    bool Inked(int32_t x, int32_t y) const { return (Pixel(x, y) >> 24) != 0; }
    size_t InkedCount() const {
        size_t n = 0;
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                n += Inked(x, y) ? 1 : 0;
            }
        }
        return n;
    }
    std::string DrawnText() const { return Join(glyphs_->drawn()); }

    TextRenderer renderer_;
    // Borrowed from `renderer_`, which owns the source.
    CellGlyphSource* glyphs_ = nullptr;
    std::vector<uint8_t> buffer_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Single-byte characters at size 20 take cells of 10 pixels; the colour of each cell is read
// in its middle.
TEST_F(TextTest, ColourTagsSetAndRestoreTheColour) {
    struct Case {
        const char* text;
        std::vector<uint32_t> cells;
    } cases[] = {
        {"<color=255>ab</color>cd", {255, 255, kGreen, kGreen}},
        {"<c=16711680>a</color>b", {0xFF0000, kGreen}},
        {"<rgb=255,0,0>ab", {255, 255}},
        {"<rgb=1,2,3>a<rgb=4,5,6>b</color>c", {0x030201, 0x060504, 0x030201}},
        // An empty value sets colour 0; "/color" then gives back the colour before that tag.
        {"<color=255>a<color=>b</color>c", {255, 0, 255}},
        // Components are not clamped: red 300 carries into green.
        {"<rgb=300,0,0>a", {300}},
        {"<COLOR=255>a", {255}},
    };
    // The style is not put back between cases. The two cases that expect green after a closing tag
    // therefore come first; the third leaves 255 behind, and those after it set a colour of their
    // own before the first letter.
    for (const Case& c : cases) {
        glyphs_->clear();
        Draw(c.text);
        // Stops here on a wrong count, since the loop below pairs cell i with the i-th glyph.
        ASSERT_EQ(DrawnText().size(), c.cells.size()) << c.text;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(Pixel(static_cast<int32_t>(i) * 10 + 5, 10), Solid(c.cells[i]))
                << c.text << " cell " << i;
        }
    }
}

TEST_F(TextTest, RefusedTagsAreDrawnAsText) {
    struct Case {
        const char* text;
        const char* drawn;
        uint32_t color;  // of the last cell
    } cases[] = {
        {"<rgb=1,2>a", "<rgb=1,2>a", kGreen},
        {"<nosuch>a", "<nosuch>a", kGreen},
        {"<>a", "<>a", kGreen},
        {"<color=5", "<color=5", kGreen},
        {"<nosuch;c=2>a", "<nosuch;c=2>a", kGreen},
        {"<color =5>a", "<color=5>a", kGreen},  // the space belongs to the name (and is
                                                // not drawn: spaces only advance)
        // A later refused pair ends the tag, which stays accepted.
        {"<c=1;nosuch;c=2>a", "a", 1},
        {"< color=9 ;;pitch=0>a", "a", 9},
        {"<color>a", "a", 0},
    };
    // Rows expecting green come before the rows whose tags are accepted, because an accepted
    // colour stays in the style for the next text.
    for (const Case& c : cases) {
        glyphs_->clear();
        Draw(c.text);
        EXPECT_EQ(DrawnText(), c.drawn) << c.text;
        // Works because the expected texts are single-byte: "<color=5" has 8 characters, so index
        // 7 is read at x 75.
        int32_t last = static_cast<int32_t>(std::strlen(c.drawn)) - 1;
        EXPECT_EQ(Pixel(last * 10 + 5, 10), Solid(c.color)) << c.text;
    }
}

TEST_F(TextTest, SizesOnALineShareTheBaseline) {
    Draw("<size=30>ab<size=12>cd", 200, 60);
    // "a" is 15 wide and 30 tall from row 0; "c" starts at 30, is 6 wide and 12 tall.
    EXPECT_TRUE(Inked(5, 0));
    // Row 29 is the last row of the tall letter, which puts the baseline at 30.
    EXPECT_TRUE(Inked(5, 29));
    EXPECT_FALSE(Inked(5, 30));
    // The small letter stands on the same baseline, so its top is 30 - 12 = 18: row 17 is empty
    // and row 18 has ink.
    EXPECT_FALSE(Inked(32, 17));
    EXPECT_TRUE(Inked(32, 18));
    EXPECT_TRUE(Inked(32, 29));
    EXPECT_FALSE(Inked(32, 30));
    // "d" covers x 36 to 41, so 42 is the first free column.
    EXPECT_TRUE(Inked(41, 29));
    EXPECT_FALSE(Inked(42, 29));
    EXPECT_EQ(renderer_.last_baseline(), 30);
}

TEST_F(TextTest, ScriptTagsAreListedAndCommentsIgnored) {
    // -1 stands for no script tag met so far.
    EXPECT_EQ(renderer_.script_marker(), -1);
    Draw("<script:Foo Bar>ab<//>c");
    EXPECT_EQ(DrawnText(), "abc");
    // The tag is listed once for one draw, in lower case and without its brackets, while "<//>" is
    // neither drawn nor listed.
    ASSERT_EQ(renderer_.script_tags().size(), 1u);
    EXPECT_EQ(renderer_.script_tags()[0], "script:foo bar");
    EXPECT_EQ(renderer_.script_marker(), 0);
    int32_t w = 0, h = 0;
    // Measuring lists tags as well, and the list grows over calls: one from the draw and one from
    // here.
    renderer_.MeasureText(0, 0, "<script>x", &w, &h);
    EXPECT_EQ(renderer_.script_tags().size(), 2u);
}

TEST_F(TextTest, BoldTagsSetAndRestoreTheWeight) {
    struct Case {
        const char* text;
        int32_t weight_after;
        std::vector<int32_t> drawn;
    } cases[] = {
        {"<bold>a", 700, {700}},
        {"<bold=900>a", 900, {900}},
        {"<bold>a</bold>b", 400, {700, 400}},
        {"<bold=900>a<bold>b", 700, {900, 700}},
    };
    for (const Case& c : cases) {
        // Puts the weight back to 400, since the case before leaves its last one in the style.
        // Without this "<bold>a</bold>b" would not return to 400.
        renderer_.SetFont(20, 400, kDefaultFace, 0, 0);
        glyphs_->clear();
        Draw(c.text);
        // In the last case a plain "<bold>" after 900 gives 700: it sets a fixed weight and does
        // not add to the current one.
        EXPECT_EQ(renderer_.style().weight, c.weight_after) << c.text;
        EXPECT_EQ(glyphs_->weights(), c.drawn) << c.text;
    }
}

TEST_F(TextTest, BreakStartsANewLineOnlyWhenWrapping) {
    Draw("ab<break>cd");
    EXPECT_EQ(DrawnText(), "abcd");
    // Lines are 20 pixels tall, so rows 0 to 19 belong to "ab" and rows 20 to 39 to "cd".
    EXPECT_TRUE(Inked(5, 10));
    EXPECT_TRUE(Inked(5, 25));  // "c" on the second line
    EXPECT_TRUE(Inked(15, 39));
    EXPECT_FALSE(Inked(25, 25));

    // Without wrapping the break ends the text: "cd" is not moved up behind "ab" but left out.
    SetWrap(0);
    glyphs_->clear();
    Draw("ab<break>cd");
    EXPECT_EQ(DrawnText(), "ab");
    EXPECT_FALSE(Inked(5, 25));
}

TEST_F(TextTest, TwentyWideCharactersWrapIntoTwoLinesOfTen) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += Gbk("中");
    }
    Draw(text, 200, 100);
    EXPECT_EQ(glyphs_->drawn().size(), 20u);
    // Both outer columns are read at the first and last row of each line, which shows that the
    // lines touch without a gap and that a third line does not exist.
    for (int32_t x : {0, 199}) {
        EXPECT_TRUE(Inked(x, 0));
        EXPECT_TRUE(Inked(x, 19));
        EXPECT_TRUE(Inked(x, 20));
        EXPECT_TRUE(Inked(x, 39));
        EXPECT_FALSE(Inked(x, 40));
    }
    // Ten cells of 20 fill the width of 200 exactly, so two lines ink all of the 8000 pixels.
    EXPECT_EQ(InkedCount(), 200u * 40u);
    EXPECT_EQ(renderer_.widest(), 200);
    EXPECT_EQ(renderer_.last_baseline(), 40);
}

// A text that does not fit stops, draws what fitted and gives back the style it began with.
TEST_F(TextTest, TextsThatDoNotFitStopAndRestoreTheStyle) {
    std::string wide;
    for (int i = 0; i < 30; ++i) {
        wide += Gbk("中");
    }
    struct Case {
        const char* name;
        std::string text;
        int32_t wrap, w, h, y;
        size_t drawn;
    } cases[] = {
        {"first line below the height", "abc", 1, 200, 100, 81, 0},
        {"full line without wrap", "<color=255><size=30>abcdefghijklmnop", 0, 50, 100, 0, 3},
        {"line below the height", wide, 1, 200, 50, 0, 20},
    };
    // The first case would end at row 81 + 20 = 101, past 100. In the second, letters of size 30
    // are 15 wide, so three end at 45 and a fourth would need 60 of the 50. In the third, lines
    // hold ten characters and end at 20 and 40; the next would end at 60, past 50.
    for (const Case& c : cases) {
        SetWrap(c.wrap);
        glyphs_->clear();
        Draw(c.text, c.w, c.h, 0, c.y);
        EXPECT_EQ(glyphs_->drawn().size(), c.drawn) << c.name;
        // The second case sets another colour and size before it stops, so these two checks show
        // that the tags are undone.
        EXPECT_EQ(renderer_.style().color, kGreen) << c.name;
        EXPECT_EQ(renderer_.style().size, 20) << c.name;
    }
}

TEST_F(TextTest, SizesOf300AndMoreDrawNothing) {
    renderer_.SetFont(400, 400, kDefaultFace, 0, 0);
    // SetFont caps the size at 300, which is itself already too large to draw; 299 below is the
    // largest size that gives ink.
    EXPECT_EQ(renderer_.style().size, 300);
    Draw("ab", 300, 300);
    EXPECT_TRUE(glyphs_->drawn().empty());
    EXPECT_EQ(InkedCount(), 0u);
    renderer_.SetSize(299);
    Draw("ab", 300, 300);
    EXPECT_EQ(DrawnText(), "ab");
}

TEST_F(TextTest, MeasureGivesTheWidestEndAndTheLastBaseline) {
    struct Case {
        const char* text;
        int32_t y;
        int32_t width, height;
    } cases[] = {
        {"abc", 7, 30, 27},
        {"abc", 0, 30, 20},
        {"ab<break>c", 0, 20, 40},
        {"<rightmargin=5>ab", 0, 25, 20},
        {"", 3, 0, 4},
    };
    for (const Case& c : cases) {
        // Started at -1 so that a result left unwritten cannot pass for a measured 0.
        int32_t w = -1, h = -1;
        renderer_.MeasureText(0, c.y, c.text, &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        // The height is a position and includes the starting y: "abc" from 7 gives 7 + 20 = 27. An
        // empty text still gives one row past y, so 3 becomes 4.
        EXPECT_EQ(h, c.height) << c.text;
    }
    // Measuring must not ask the source for a single glyph.
    EXPECT_TRUE(glyphs_->drawn().empty());
}

// Blending coverage 128 in colour 0x332211 (red 0x11, green 0x22, blue 0x33).
TEST_F(TextTest, GlyphsBlendOntoTheTarget) {
    glyphs_->set_value(128);
    renderer_.SetColor(0x332211);
    // The buffer is set up by hand because Draw would zero the background this test blends onto.
    width_ = 30;
    height_ = 20;
    buffer_.assign(30 * 20 * 4, 0);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            SetPixel(x, y, 0x001E140A);       // alpha 0: replaced
            SetPixel(x + 10, y, 0xFFC89664);  // opaque
            SetPixel(x + 20, y, 0x64C89664);  // alpha 100
        }
    }
    renderer_.DrawText(buffer_.data(), 30, 20, 0, 0, "aaa");
    // The weights 128 and 127 add up to 255 but the shift divides by 256, so results round down:
    // blue is (51 * 128 + 100 * 127) >> 8 = 75.
    auto blend = [](uint32_t s, uint32_t d) { return (s * 128 + d * 127) >> 8; };
    EXPECT_EQ(Pixel(5, 5), 0x80112233u);  // the colour itself, alpha = coverage
    uint32_t opaque = blend(0x33, 0x64) | blend(0x22, 0x96) << 8 | blend(0x11, 0xC8) << 16;
    EXPECT_EQ(Pixel(15, 5), opaque | 0xFF000000u);
    // The colour blends as on the opaque target and only alpha differs. In both cases it is the
    // larger of coverage and old alpha: 255 stays 255, and 100 becomes 128.
    EXPECT_EQ(Pixel(25, 5), opaque | 0x80000000u);
}

TEST_F(TextTest, SpacesAreDrawnOnlyWhenUnderlined) {
    Draw("a b");
    EXPECT_EQ(DrawnText(), "ab");
    // The space still takes its cell from 10 to 19, so "b" starts at 20.
    EXPECT_FALSE(Inked(15, 10));
    EXPECT_TRUE(Inked(25, 10));
    glyphs_->clear();
    Draw("<underline>a b</underline> c");
    // Inside the underline the space goes to the glyph source like a letter. The one after the
    // closing tag, at 30 to 39, again only advances.
    EXPECT_EQ(DrawnText(), "a bc");
    EXPECT_TRUE(Inked(15, 10));
    EXPECT_FALSE(Inked(35, 10));
}

// Margins, pitch and sizes from a text can be anything: nothing is written outside the buffer
// and the layout ends.
TEST_F(TextTest, HostileLayoutValuesStayInsideTheBuffer) {
    // What the measure gives is the clamped arithmetic's result: a sum that wrapped around
    // would show as another number.
    struct Case {
        const char* text;
        int32_t width, height;
    };
    // MeasureText takes no buffer width, so the 52 letters with row space -30 stay on one line of
    // 520 pixels. With pitch -2000000000 the end of the first letter, 10, remains the widest, and
    // row space INT32_MIN stops the height at the lowest value.
    const Case cases[] = {
        {"<rightmargin=9999990>ab", 0, 2},
        {"<leftmargin=-15>abc", 30, 20},
        {"<pitch=-2000000000>abcdef", 10, 20},
        {"<pitch=2147483647>ab<break>cd", 0, 2},
        {"<size=-2147483648>abc<size=2147483647>d", 0, 1},
        {"<rowspace=-2147483648>ab<break>cd<break>ef", 20, INT32_MIN},
        {"<rowspace=-30>abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 520, 20},
        {"<leftmargin=2147483647>ab", 20, 20},
        // A margin raised late in a line makes its draw pass start further right than its
        // measure pass; with lines that do not move down that repeated for ever.
        {"<rowspace=-20>ab<leftmargin=45>cd", 40, 20},
    };
    const TextStyle start = renderer_.style();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        renderer_.ApplyStyle(start);  // a text leaves its tags' style behind
        Draw(c.text, 50, 40, 0, 0);
        int32_t w = -1, h = -1;
        renderer_.MeasureText(0, 0, c.text, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // Drawn again from 15 pixels left of the buffer, so that the same values also meet
        // clipping at the left edge.
        Draw(c.text, 50, 40, -15, 0);
    }
    renderer_.ApplyStyle(start);
    // Size 0 in a buffer of one pixel is the smallest case for both the glyph and the target.
    renderer_.SetSize(0);
    Draw("ab<leftmargin=2>cd", 1, 1);
    // "a" lies wholly left of the buffer, "b" half in it.
    renderer_.ApplyStyle(start);
    Draw("<leftmargin=-15>ab", 50, 40, -15, 0);
    // "a" covers -15 to -6 and "b" -5 to 4, so columns 0 to 4 have ink and 5 is the first without.
    EXPECT_TRUE(Inked(0, 5));
    EXPECT_TRUE(Inked(4, 5));
    EXPECT_FALSE(Inked(5, 5));
}

TEST_F(TextTest, FitCaptionLayoutChoosesSizeMarginsAndPitch) {
    struct Case {
        const char* name;
        int32_t w, h;
        std::string caption;
        int32_t mx, my, size;
        std::string caption_after;
        POINT at;
        int32_t size_after, pitch, row_space;
    } cases[] = {
        {"two single bytes", 100, 30, "ab", 0, 0, 0, "ab", {26, 5}, 20, 28, 0},
        {"two lines of two",
         100,
         60,
         Gbk("一二三四"),
         0,
         0,
         0,
         Gbk("一二三四"),
         {15, 6},
         20,
         15,
         8},
        {"fixed size shortens", 50, 30, "abcdefgh", 0, 0, 20, "ab..", {5, 5}, 20, 0, 0},
        {"too small shortens", 60, 20, "abcdefghij", 0, 0, 0, "abcdef..", {6, 4}, 12, 0, 0},
        {"fixed margins", 100, 30, "ab", 10, 5, 0, "ab", {26, 5}, 20, 28, 0},
        {"odd tail keeps whole characters",
         60,
         30,
         Gbk("一a一"),
         0,
         0,
         20,
         Gbk("一") + "..",
         {8, 5},
         20,
         2,
         0},
        {"down to the first character",
         40,
         30,
         Gbk("一a一"),
         0,
         0,
         20,
         Gbk("一"),
         {10, 5},
         20,
         0,
         0},
    };
    for (const Case& c : cases) {
        TextStyle style{};
        // The function shortens the caption in place, so each case works on a copy and compares it
        // afterwards.
        std::string caption = c.caption;
        POINT at = FitCaptionLayout(c.w, c.h, caption, &style, c.mx, c.my, c.size);
        EXPECT_EQ(caption, c.caption_after) << c.name;
        // Free space is split evenly around the glyphs. For "ab" in 100 pixels, 26 + 10 + 28 + 10
        // + 26 = 100; for the two lines in a height of 60, 6 + 20 + 8 + 20 + 6 = 60.
        EXPECT_EQ(at.x, c.at.x) << c.name;
        EXPECT_EQ(at.y, c.at.y) << c.name;
        EXPECT_EQ(style.size, c.size_after) << c.name;
        EXPECT_EQ(style.pitch, c.pitch) << c.name;
        EXPECT_EQ(style.row_space, c.row_space) << c.name;
        // The left margin equals the starting x, so that a wrapped line begins in the same column
        // as the first.
        EXPECT_EQ(style.left_margin, at.x) << c.name;
    }
    // An empty caption gives the last result again.
    std::string empty;
    TextStyle style{};
    std::string ab = "ab";
    POINT first = FitCaptionLayout(100, 30, ab, &style, 0, 0, 0);
    // The result is carried over from the call just before, so no other fit may come between the
    // two.
    POINT repeat = FitCaptionLayout(100, 30, empty, &style, 0, 0, 0);
    EXPECT_EQ(repeat.x, first.x);
    EXPECT_EQ(repeat.y, first.y);
}

TEST_F(TextTest, PlanesDrawWithTheirStyleAndLeaveTheSharedStyleAlone) {
    scene_test::RecordingRenderer scene;
    Entity entity(kEntityPlane, ReleasePlaneSurface);
    entity.Init("", 50, 50, 1, 1, 0, 1, 1, 1.0);
    entity.id = 1;
    Plane plane(entity);
    ASSERT_EQ(plane.Init(60, 25, 0, 0xff00ff), 1);
    entity.AddToLayer(&scene, 3);
    // The shared style gets a size, face and colour unlike those the plane draws with, so that a
    // mix-up would show.
    renderer_.SetFont(16, 400, "x", 0, 1);
    renderer_.SetColor(0x123456);
    plane.SetFontRenderer(&renderer_, 0);
    plane.SetTextColor(0x0000FF);

    // A copy, not a reference, since it has to keep the state from before the plane draws. The
    // bytewise comparison then covers every field at once.
    TextStyle before = renderer_.style();
    glyphs_->clear();
    plane.DrawText(0, 0, "<bold><size=14>ab");
    TextStyle after = renderer_.style();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(TextStyle)), 0);
    EXPECT_EQ(glyphs_->weights(), (std::vector<int32_t>{700, 700}));
    PlaneSurface* s = plane.Surface();
    uint32_t pixel;
    // Size 14 gives cells of 7 pixels, so x 3 lies inside "a" while x 30 below lies beyond "ab".
    std::memcpy(&pixel, s->pixels + (5 * s->width + 3) * 4, 4);
    EXPECT_EQ(pixel, Solid(0x0000FF));
    std::memcpy(&pixel, s->pixels + (5 * s->width + 30) * 4, 4);
    EXPECT_EQ(pixel, 0u);  // the key background stays transparent
    EXPECT_FALSE(scene.Of("update").empty() && scene.Of("refresh").empty());  // committed

    // The fit measures with the plane's style (size 12: half advance 6) and sizes the surface.
    plane.SetTextFit("abc");
    // `s` was fetched before the fit, so this also relies on the plane keeping the same surface
    // record. Three letters of 6 pixels make 18, and one line makes 12.
    EXPECT_EQ(s->width, 18);
    EXPECT_EQ(s->height, 12);
    EXPECT_EQ(std::memcmp(&before, &renderer_.style(), sizeof(TextStyle)), 0);
    // Called while the scene, the plane and the renderer still exist.
    entity.Destroy();
}

// Log lines and boxes of the failure path.
std::vector<std::string>* g_lines = nullptr;
void CollectLine(const std::string& line) {
    g_lines->push_back(line);
}

// Keeps each message box as "title: text", so one search checks both the title and the start of
// the message.
class RecordingHost : public EngineHost {
public:
    void showMessageBox(const std::string& text, const std::string& title, BoxIcon) override {
        boxes.push_back(title + ": " + text);
    }
    bool isMainWindowVisible() override { return true; }
    void requestQuit() override {}
    std::vector<std::string> boxes;
};

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines) {
        if (l.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(TextRendererFailureTest, WithoutGlyphsTheFailureIsShownAndLayoutGoesOn) {
    std::vector<std::string> lines;
    g_lines = &lines;
    SetLogSink(CollectLine);
    RecordingHost host;
    SetEngineHost(&host);
    TextRenderer renderer;
    EXPECT_EQ(renderer.Init(std::make_unique<CellGlyphSource>(255, false)), 0);
    // The sink and the host point at locals of this test, so both are taken out before those go
    // out of scope.
    SetLogSink(nullptr);
    SetEngineHost(nullptr);
    EXPECT_TRUE(Contains(lines, "字体创建错误，m_hBitmap==NULL||m_data==NULL"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].find("错误: 字体创建"), 0u) << host.boxes[0];
    EXPECT_FALSE(renderer.has_glyphs());
    renderer.SetFont(20, 400, kDefaultFace, 0, 0);
    std::vector<uint8_t> buffer(100 * 40 * 4, 0);
    renderer.DrawText(buffer.data(), 100, 40, 0, 0, "abc");
    // Widths come from the style and not from glyphs, so three letters still advance to 30 while
    // the buffer stays all zero.
    EXPECT_EQ(renderer.widest(), 30);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
}

// The same with the installed fonts and a font configuration that knows no font, in a child
// process of its own (the configuration is built once per process).
TEST(TextRendererFailureDeathTest, WithoutAnyFontTheFailureIsShown) {
    // In this style the child starts the test program anew and runs this test from its beginning,
    // so no font configuration built earlier in the parent is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char dir[] = "/tmp/pelo_text_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string conf = std::string(dir) + "/empty.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
    std::fclose(f);
    // Expectations that fail in the child would not reach the parent, so all checks are folded
    // into the exit code. 7 means they held and differs from both an ordinary exit with 0 and the
    // 1 used for failure. The environment variable changes in the child alone.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            std::vector<std::string> lines;
            g_lines = &lines;
            SetLogSink(CollectLine);
            RecordingHost host;
            SetEngineHost(&host);
            TextRenderer renderer;
            int made = renderer.Init();
            renderer.SetFont(20, 400, kDefaultFace, 0, 0);
            std::vector<uint8_t> buffer(100 * 40 * 4, 0);
            renderer.DrawText(buffer.data(), 100, 40, 0, 0, "abc");
            bool ok = made == 0 && Contains(lines, "字体创建错误，m_hBitmap==NULL||m_data==NULL") &&
                      host.boxes.size() == 1 && host.boxes[0].find("错误: 字体创建") == 0 &&
                      renderer.widest() == 30;
            std::exit(ok ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    // The file has to go first, since rmdir removes only an empty folder.
    std::remove(conf.c_str());
    rmdir(dir);
}

TEST(SystemTextRendererTest, IsMadeOnFirstUseWithTheDefaultFont) {
    ResourceManager manager;
    EXPECT_EQ(manager.GetTextRenderer(), nullptr);  // not made with the manager
    TextRenderer* renderer = SystemTextRenderer(manager);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(manager.GetTextRenderer(), renderer);
    // A second call hands out the same renderer instead of making another.
    EXPECT_EQ(SystemTextRenderer(manager), renderer);
    EXPECT_TRUE(renderer->has_glyphs());
    const TextStyle& style = renderer->style();
    EXPECT_STREQ(style.face, kDefaultFace);
    EXPECT_EQ(style.size, 20);
    EXPECT_EQ(style.weight, 400);
    EXPECT_EQ(style.wrap, 1);
    EXPECT_EQ(style.color, TextRenderer::kInitialColor);
    // Real glyphs: "中" in a 20 x 20 cell leaves ink inside it and nothing below it.
    std::vector<uint8_t> buffer(40 * 30 * 4, 0);
    renderer->DrawText(buffer.data(), 40, 30, 0, 0, Gbk("中"));
    // `below` takes everything outside the 20 x 20 cell, so ink to the right of it counts there
    // too.
    size_t inside = 0, below = 0;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            bool ink = buffer[(static_cast<size_t>(y) * 40 + x) * 4 + 3] != 0;
            (y < 20 && x < 20 ? inside : below) += ink ? 1 : 0;
        }
    }
    // A tenth of the cell's 400 pixels: a loose bound, as the exact shape depends on the installed
    // font.
    EXPECT_GT(inside, 40u);
    EXPECT_EQ(below, 0u);
}

}  // namespace
