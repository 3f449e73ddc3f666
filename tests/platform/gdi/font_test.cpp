/*
 * Tests the font layer from face name to pixels: GetFont turns a GBK face name and style into a
 * cached Font, and DrawGlyph writes its coverage into a square buffer of one byte per pixel. The
 * helpers reduce that buffer to an Ink record, so the tests put limits on shape and weight instead
 * of comparing stored pictures. The last test needs a process with no font configuration built
 * yet, so its check runs in a death-test child.
 */
#include "platform/gdi/font.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"

namespace platform {
namespace {

// Where a glyph left ink, and how.
struct Ink {
    // The bounds start inverted, so the first inked pixel replaces all four. A blank glyph keeps
    // right and bottom at -1 and would pass a check like right < size, so count has to be tested
    // as well.
    int left = kGlyphCell, top = kGlyphCell, right = -1, bottom = -1;  // inclusive
    int count = 0;
    bool grey = false;  // a value other than 0 and 255 seen
    int64_t sum = 0;
};

Ink Measure(const std::vector<uint8_t>& coverage) {
    Ink ink;
    for (int y = 0; y < kGlyphCell; ++y) {
        for (int x = 0; x < kGlyphCell; ++x) {
            uint8_t v = coverage[static_cast<size_t>(y) * kGlyphCell + x];
            if (v) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
                ink.sum += v;
                ink.grey = ink.grey || v != 255;
            }
        }
    }
    return ink;
}

Ink Draw(Font* font, const std::string& gbk) {
    std::vector<uint8_t> coverage(kGlyphBufferBytes, 0);
    DrawGlyph(font, gbk.data(), static_cast<int>(gbk.size()), coverage.data());
    return Measure(coverage);
}

// How far right the ink of the glyph's top third lies of that of its bottom third.
double Lean(Font* font, const std::string& gbk) {
    // Compares mean columns weighted by coverage. With ink in rows 4 to 21 the height is 18 and a
    // third is 6, so rows 4 to 9 are set against rows 16 to 21. Ink under three rows high gives
    // empty ranges and a lean of 0.
    std::vector<uint8_t> coverage(kGlyphBufferBytes, 0);
    DrawGlyph(font, gbk.data(), static_cast<int>(gbk.size()), coverage.data());
    Ink ink = Measure(coverage);
    int third = (ink.bottom - ink.top + 1) / 3;
    auto mean_x = [&](int y0, int y1) {
        double sum = 0, weight = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < kGlyphCell; ++x) {
                uint8_t v = coverage[static_cast<size_t>(y) * kGlyphCell + x];
                sum += x * v;
                weight += v;
            }
        }
        return weight ? sum / weight : 0;
    };
    return mean_x(ink.top, ink.top + third) - mean_x(ink.bottom + 1 - third, ink.bottom + 1);
}

TEST(FontTest, TheProgramsFontConfigIsBesideTheExecutable) {
    EXPECT_EQ(access(FontConfigPath().c_str(), R_OK), 0) << FontConfigPath();
    EXPECT_TRUE(InitFonts());
}

TEST(FontTest, GbFacesAndUnknownFacesResolveToTheCjkFont) {
    for (const char* face : {"宋体", "新宋体", "SimSun", "楷体", "楷体_GB2312", "黑体",
                             "没有这个字体", "NoSuchFace", "", "DejaVu Sans"}) {
        // GetFont takes GBK bytes while these literals are UTF-8, hence the conversion. The empty
        // and made-up names must end at kCjkFamily too, not at null.
        Font* font = GetFont(Utf8ToGbk(face), 20, 400, false, false);
        ASSERT_NE(font, nullptr) << face;
        EXPECT_EQ(GetFontInfo(font).family, kCjkFamily) << face;
    }
}

TEST(FontTest, FontsAreCachedAndSizesClamped) {
    Font* a = GetFont(Utf8ToGbk("宋体"), 20, 400, false, false);
    EXPECT_EQ(GetFont(Utf8ToGbk("宋体"), 20, 400, false, false), a);
    EXPECT_NE(GetFont(Utf8ToGbk("宋体"), 21, 400, false, false), a);
    EXPECT_EQ(GetFontInfo(GetFont("", 400, 400, false, false)).size, kGlyphCell);
    EXPECT_EQ(GetFontInfo(GetFont("", 0, 400, false, false)).size, 1);
    EXPECT_EQ(GetFontInfo(GetFont("", -5, 400, false, false)).size, 1);
}

// A two-byte character stays inside its size x size cell, a one-byte one inside the half
// advance the engine gives it; the cell's top is row 0.
TEST(FontTest, GlyphsStayInsideTheirCells) {
    const std::string zhong = Utf8ToGbk("中");
    ASSERT_EQ(zhong.size(), 2u);
    for (int size : {12, 13, 16, 20, 25, 30, 64, 300}) {
        Font* font = GetFont(Utf8ToGbk("宋体"), size, 400, false, false);
        ASSERT_NE(font, nullptr);
        Ink wide = Draw(font, zhong);
        EXPECT_GT(wide.count, size) << size;
        EXPECT_GE(wide.left, 0);
        EXPECT_LT(wide.right, size) << size;
        EXPECT_LT(wide.bottom, size) << size;
        EXPECT_LE(wide.top, size / 5) << size;
        Ink narrow = Draw(font, "A");
        EXPECT_GT(narrow.count, 0) << size;
        // The half advance rounds up for odd sizes: 13 gives (13 + 1) / 2 = 7, so ink may reach
        // column 6.
        EXPECT_LT(narrow.right, (size + 1) / 2) << size;
        EXPECT_LT(narrow.bottom, GetFontInfo(font).ascent + 1) << size;  // on the baseline
    }
}

// The font is underlined, so a count of 0 also proves that bytes without a character don't get the
// line that a space does get. In GBK, 0x20 and 0x7F can't be second bytes and 0xFF can't be a
// first byte.
TEST(FontTest, UnmappableBytesDrawNothing) {
    Font* font = GetFont(Utf8ToGbk("宋体"), 20, 400, false, true);
    for (std::string bytes :
         {std::string("\x81\x20", 2), std::string("\x81\x7F", 2), std::string("\xFF\xFF", 2)}) {
        std::vector<uint8_t> coverage(kGlyphBufferBytes, 0);
        EXPECT_FALSE(DrawGlyph(font, bytes.data(), 2, coverage.data()));
        EXPECT_EQ(Measure(coverage).count, 0);
    }
    std::vector<uint8_t> coverage(kGlyphBufferBytes, 0);
    EXPECT_FALSE(DrawGlyph(nullptr, "A", 1, coverage.data()));
    EXPECT_FALSE(DrawGlyph(font, "AB", 3, coverage.data()));
}

TEST(FontTest, StylesAreSynthesisedAndUnderlineCrossesTheCell) {
    const std::string face = Utf8ToGbk("宋体");
    const std::string zhong = Utf8ToGbk("中");
    Font* plain = GetFont(face, 24, 400, false, false);
    Font* bold = GetFont(face, 24, 700, false, false);
    Font* heavy = GetFont(face, 24, 900, false, false);
    Font* italic = GetFont(face, 24, 400, true, false);
    Font* underlined = GetFont(face, 24, 400, false, true);
    EXPECT_FALSE(GetFontInfo(plain).synthetic_bold);
    EXPECT_TRUE(GetFontInfo(bold).synthetic_bold);
    EXPECT_TRUE(GetFontInfo(heavy).synthetic_bold);
    EXPECT_TRUE(GetFontInfo(italic).synthetic_oblique);
    // Boldness is judged by summed coverage, which counts darker edge pixels as well as new ones.
    // A plain sum of 1000 calls for more than 1100.
    EXPECT_GT(Draw(bold, zhong).sum, Draw(plain, zhong).sum * 11 / 10);
    // Oblique leans right: the top of a vertical stroke moves right of its bottom.
    EXPECT_GT(Lean(italic, "I"), Lean(plain, "I") + 1.0);

    // A plain space has no ink, so what the underlined space shows is the line alone and its
    // bounds can be tested exactly.
    EXPECT_EQ(Draw(plain, " ").count, 0);
    Ink line = Draw(underlined, " ");
    EXPECT_EQ(line.left, 0);
    EXPECT_EQ(line.right, 24 / 2 - 1);  // across the half-width advance
    EXPECT_GE(line.top, GetFontInfo(underlined).ascent);
    EXPECT_LT(line.bottom, 24);
    EXPECT_EQ(Draw(underlined, zhong).right, 23);
}

TEST(FontTest, BitmapStrikesAreUsedAtTheirSizes) {
    // One face changes its source with the size: at 12 a bitmap strike, whose pixels are only 0 or
    // 255, and at 20 an outline with grey edges.
    Font* strike = GetFont("WenQuanYi Zen Hei Sharp", 12, 400, false, false);
    ASSERT_NE(strike, nullptr);
    EXPECT_TRUE(GetFontInfo(strike).bitmap_strike);
    Ink sharp = Draw(strike, Utf8ToGbk("中"));
    EXPECT_GT(sharp.count, 0);
    EXPECT_FALSE(sharp.grey);
    Font* outline = GetFont("WenQuanYi Zen Hei Sharp", 20, 400, false, false);
    EXPECT_FALSE(GetFontInfo(outline).bitmap_strike);
    EXPECT_TRUE(Draw(outline, Utf8ToGbk("中")).grey);
}

// With a configuration that knows no font, no font is had and nothing crashes. Run in a
// child process of its own, since the configuration is built once per process.
TEST(FontDeathTest, WithoutAnyFontNothingIsFound) {
    // The threadsafe style starts the test program afresh for the child instead of just forking,
    // so it doesn't inherit font state built by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char dir[] = "/tmp/pelo_font_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string conf = std::string(dir) + "/empty.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
    std::fclose(f);
    // The variable must be set before the child's first font call. Exit code 7 means that all
    // three conditions held: a null font, errno at ENOENT and a refused draw. Otherwise the code
    // is 1.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            errno = 0;
            Font* font = GetFont(Utf8ToGbk("宋体"), 20, 400, false, false);
            std::vector<uint8_t> coverage(kGlyphBufferBytes, 0);
            bool drew = DrawGlyph(font, "A", 1, coverage.data());
            std::exit(font == nullptr && errno == ENOENT && !drew ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    std::remove(conf.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace platform
