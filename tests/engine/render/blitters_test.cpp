/*
 * Checks the software blitters by drawing small hand-built sources onto small canvases and
 * comparing the resulting bytes with values worked out by hand or by the integer formula in Blend.
 * Some tests call a blit member directly; others go through DrawImage and read from g_members
 * which member it chose. The fixture picks the instruction path, empties the two recording vectors
 * and installs the hooks before a test body runs, then puts the defaults back, because those
 * settings outlive a single test. The last two tests instead take the same blit done one pixel at
 * a time as the reference for whole rows.
 */
#include "engine/render/blitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine_log.h"


// Readable parameter names in test listings.
void PrintTo(BlitPath path, std::ostream* out) {
    *out << (path == BlitPath::kBaseline ? "baseline" : "default");
}

namespace {

// Blue sits in the lowest byte and alpha in the highest. Nothing is masked, so each argument must
// stay within 0 to 255 or it spills into the next channel.
constexpr uint32_t Px(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return b | g << 8 | r << 16 | a << 24;
}

// Channels count from the low byte: 0 is blue, 1 green, 2 red, 3 alpha.
uint32_t Ch(uint32_t p, int c) {
    return (p >> (8 * c)) & 0xFF;
}

// (s * a + d * (255 - a)) >> 8 per colour channel, with the given alpha byte.
uint32_t Blend(uint32_t s, uint32_t d, uint32_t a, uint32_t out_alpha) {
    // The alpha byte is passed in because it does not follow from the mix: depending on the member
    // it is the larger of two alphas or a plain 255.
    uint32_t out = out_alpha << 24;
    for (int c = 0; c < 3; ++c) {
        // The weights add up to 255 but the shift divides by 256, so even full strength loses a
        // little: 255 * 255 >> 8 = 254. The expected values throughout rely on this rounding.
        out |= ((Ch(s, c) * a + Ch(d, c) * (255 - a)) >> 8) << (8 * c);
    }
    return out;
}

// A canvas of w x h pixels, all `fill`.
struct TestCanvas {
    // The canvas points into the storage of `pixels`, so the vector must not be resized. Tests
    // that replace its contents assign the same number of values, which reuses the storage.
    TestCanvas(int32_t w, int32_t h, uint32_t fill) : pixels(static_cast<size_t>(w * h), fill) {
        canvas = Canvas{reinterpret_cast<uint8_t*>(pixels.data()), w, h, 4};
    }
    // Reads the vector rather than the canvas pointer; x and y must lie inside the canvas, as
    // nothing is checked here.
    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y * canvas.width + x)];
    }
    // The clip starts as the whole canvas; tests that need a narrower one change it in the
    // returned copy.
    BlitTarget Target(int32_t left = 0, int32_t top = 0) {
        return BlitTarget{canvas.pixels, left,          top,
                          canvas.width,  canvas.height, RECT{0, 0, canvas.width, canvas.height}};
    }
    std::vector<uint32_t> pixels;
    Canvas canvas{};
};

// The two equal w arguments are the row stride and the width of the cut, both in pixels. The
// source borrows the vector's memory, so the vector must outlive the blit.
BlitSource Source32(const std::vector<uint32_t>& px, int32_t w, int32_t h) {
    return BlitSource{reinterpret_cast<const uint8_t*>(px.data()), 0, 0, w, w, h};
}

// Serves both one byte per pixel (index) and two (index, then alpha). The stride still counts
// pixels, and the member called decides how many bytes each one takes.
BlitSource SourceBytes(const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
    return BlitSource{bytes.data(), 0, 0, w, w, h};
}

// An image over a pixel buffer the test keeps; allocated to its exact size so that ASan sees
// every read past it.
struct TestImage {
    // The byte count comes from `bytes` and not from w * h * frames, so a test can declare more
    // frames than the buffer holds.
    TestImage(uint16_t w, uint16_t h, uint16_t frames, uint32_t flags,
              const std::vector<uint8_t>& bytes) {
        buffer = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        image = ImageData{};
        image.width = w;
        image.height = h;
        image.frames = frames;
        image.flags = flags;
        // The image only borrows this memory; the struct owns it and frees it once in its
        // destructor, so a TestImage is used in place and not copied.
        image.pixels = buffer;
        image.size = static_cast<uint32_t>(bytes.size());
        // This default key is larger than any one-byte index, so palettised tests that want a
        // transparent index set their own.
        image.key = 0xff00ff;
    }
    ~TestImage() {
        std::free(buffer);
        std::free(palette);
    }
    // Entries are three bytes in the order red, green, blue. Bytes beyond `rgb` stay zero from
    // calloc, and `rgb` may hold at most kPaletteBytes. Call it at most once per image, since the
    // destructor frees just the last palette.
    void SetPalette(const std::vector<uint8_t>& rgb) {
        palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
        std::memcpy(palette, rgb.data(), rgb.size());
        image.palette = palette;
    }
    uint8_t* buffer = nullptr;
    uint8_t* palette = nullptr;
    ImageData image{};
};

// Flattens the pixels in memory order, which on a little-endian machine gives blue, green, red,
// alpha.
std::vector<uint8_t> Bytes32(const std::vector<uint32_t>& px) {
    std::vector<uint8_t> out(px.size() * 4);
    std::memcpy(out.data(), px.data(), out.size());
    return out;
}

// Geometry of a w x h item whose box starts at (left, top).
EntityProperties Box(int32_t left, int32_t top, int32_t w, int32_t h, double angle = 0,
                     uint32_t flags = 0) {
    // The screen position is the centre, with half sizes rounded up: a box of 4 x 3 at (3, 3) gets
    // the centre (3 + 2, 3 + 2) = (5, 5). World position, clip and radius stay zero, so tests
    // using kDrawClip must fill in the first two.
    EntityProperties p{};
    p.screen_x = left + (w + 1) / 2;
    p.screen_y = top + (h + 1) / 2;
    p.width = w;
    p.height = h;
    p.angle = angle;
    p.draw_flags = flags;
    return p;
}

// Members in the order they were reported; SetUp empties it, so a test sees its own draws only.
std::vector<BlitMember> g_members;
void RecordMember(BlitMember m) {
    g_members.push_back(m);
}

// Log lines received while the fixture's sink is installed, emptied in the same way.
std::vector<std::string> g_log;
void RecordLog(const std::string& line) {
    g_log.push_back(line);
}

// Every case runs on both instruction paths; they must give the same bytes.
class BlittersTest : public testing::TestWithParam<BlitPath> {
protected:
    // GTEST_SKIP returns from here at once, so neither the path nor the hooks are set for a
    // skipped case. The test body does not run then, but TearDown still does, and restoring the
    // defaults does no harm.
    void SetUp() override {
        // Without the wide path the second parameter would only repeat the baseline run, so it is
        // reported as skipped and not as passed.
        if (GetParam() == BlitPath::kDefault && !BlitWidePathAvailable()) {
            GTEST_SKIP() << "this CPU has no AVX2: the default path is the baseline";
        }
        SetBlitPath(GetParam());
        g_members.clear();
        g_log.clear();
        SetBlitObserver(RecordMember);
        SetLogSink(RecordLog);
    }
    // Path, observer and sink are set through free functions and would otherwise carry over into
    // the next test of this binary.
    void TearDown() override {
        SetBlitPath(BlitPath::kDefault);
        SetBlitObserver(nullptr);
        SetLogSink(nullptr);
    }
};

// Runs each TEST_P of the fixture once per path. The suffixes become part of the test names, so
// they must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Paths, BlittersTest,
                         testing::Values(BlitPath::kBaseline, BlitPath::kDefault),
                         [](const testing::TestParamInfo<BlitPath>& info) {
                             return info.param == BlitPath::kBaseline ? "Baseline" : "Wide";
                         });

// kWhite and kOpaqueBlack both have alpha 255, so an opaque black canvas counts as drawn, unlike
// one filled with 0.
const uint32_t kWhite = Px(255, 255, 255, 255);
const uint32_t kOpaqueBlack = Px(0, 0, 0, 255);
const uint32_t kNone = kNoBackColor;

// Edge cases of the blend ------------------------------------------------------------------------

TEST_P(BlittersTest, OpaqueWhiteAtFullStrength) {
    // The same source gives two results. Over black it is blended, 255 * 255 >> 8 = 254 per
    // colour; over a pixel of alpha 0 it is copied and stays 255.
    std::vector<uint32_t> src{kWhite};
    TestCanvas onto_black(1, 1, kOpaqueBlack);
    Blit32Alpha(onto_black.Target(), Source32(src, 1, 1), 1.0, kNone);
    EXPECT_EQ(onto_black.At(0, 0), Px(254, 254, 254, 255));
    TestCanvas onto_empty(1, 1, 0);
    Blit32Alpha(onto_empty.Target(), Source32(src, 1, 1), 1.0, kNone);
    EXPECT_EQ(onto_empty.At(0, 0), kWhite);
}

TEST_P(BlittersTest, BlendOntoEmptyAndOntoDrawnPixels) {
    // With alpha 100 over (10, 20, 30) the blue channel is (200 * 100 + 10 * 155) >> 8 = 84, green
    // is 70 and red is 57. Only the alpha differs between the last two cases: max(100, 50) = 100
    // and max(100, 200) = 200.
    const uint32_t s = Px(200, 150, 100, 100);
    struct Case {
        uint32_t dest, expected;
    } cases[] = {
        {Px(9, 9, 9, 0), Px(200, 150, 100, 100)},  // nothing drawn yet: copied with its alpha
        {Px(10, 20, 30, 50), Blend(s, Px(10, 20, 30, 50), 100, 100)},  // the larger alpha
        {Px(10, 20, 30, 200), Blend(s, Px(10, 20, 30, 200), 100, 200)},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> src{s};
        TestCanvas canvas(1, 1, c.dest);
        Blit32Alpha(canvas.Target(), Source32(src, 1, 1), 1.0, kNone);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << std::hex << c.dest;
    }
    // A fractional factor scales the pixel's alpha: 200 * 127 >> 8 = 99.
    std::vector<uint32_t> src{Px(200, 150, 100, 200)};
    // The factor 0.5 becomes 127, since 127.5 is cut and not rounded. The scaled alpha 99 is then
    // both the blend weight and, being larger than 50, the result's alpha.
    TestCanvas canvas(1, 1, Px(10, 20, 30, 50));
    Blit32Alpha(canvas.Target(), Source32(src, 1, 1), 0.5, kNone);
    EXPECT_EQ(canvas.At(0, 0), Blend(src[0], Px(10, 20, 30, 50), 99, 99));
}

TEST_P(BlittersTest, OverOpaqueTouchesOnlyOpaquePixels) {
    const uint32_t s = Px(200, 150, 100, 100);
    // The third source pixel has alpha 0, so it must leave even an opaque destination pixel as it
    // was.
    std::vector<uint32_t> src{s, s, Px(1, 2, 3, 0)};
    TestCanvas canvas(3, 1, 0);
    // Alpha 254 stands beside 255 to show that opaque means exactly 255. The assignment keeps the
    // length at 3, so the canvas pointer stays valid.
    canvas.pixels = {Px(10, 20, 30, 255), Px(10, 20, 30, 254), Px(10, 20, 30, 255)};
    Blit32AlphaOverOpaque(canvas.Target(), Source32(src, 3, 1), 1.0, kNone);
    EXPECT_EQ(canvas.At(0, 0), Blend(s, Px(10, 20, 30, 255), 100, 255));
    EXPECT_EQ(canvas.At(1, 0), Px(10, 20, 30, 254));
    EXPECT_EQ(canvas.At(2, 0), Px(10, 20, 30, 255));
    // With a matte the matte takes the destination's place, still onto opaque pixels only.
    canvas.pixels = {Px(10, 20, 30, 255), Px(10, 20, 30, 254), Px(10, 20, 30, 255)};
    // A back colour holds red in its low byte, the reverse of Px, so 0x000000FF is a red matte.
    // Its top byte is the alpha threshold, here 0. Red comes out as (100 * 100 + 255 * 155) >> 8 =
    // 193.
    Blit32AlphaOverOpaque(canvas.Target(), Source32(src, 3, 1), 1.0, 0x000000FF);
    EXPECT_EQ(canvas.At(0, 0), Blend(s, Px(0, 0, 255, 0), 100, 255));
    EXPECT_EQ(canvas.At(1, 0), Px(10, 20, 30, 254));

    // The palettised member follows the same rule.
    std::vector<uint8_t> palette(768);
    palette[3] = 100;  // index 1: red 100, green 150, blue 200
    palette[4] = 150;
    palette[5] = 200;
    TestCanvas two(2, 1, 0);
    two.pixels = {Px(10, 20, 30, 255), Px(10, 20, 30, 0)};
    // Two pairs of index 1 and alpha 100. Through the palette they give the same colour as `s`, so
    // the same Blend value is expected as for the 32-bit member.
    std::vector<uint8_t> indexed2{1, 100, 1, 100};
    BlitIndexAlphaOverOpaque(two.Target(), SourceBytes(indexed2, 2, 1), 0xff00ff, palette.data(),
                             1.0, kNone);
    EXPECT_EQ(two.At(0, 0), Blend(s, Px(10, 20, 30, 255), 100, 255));
    EXPECT_EQ(two.At(1, 0), Px(10, 20, 30, 0));
}

// The two formats treat an alpha equal to the threshold differently. At threshold 128 the 32-bit
// member skips alpha 128 and starts drawing at 129, while the palettised member already draws at
// 128.
TEST_P(BlittersTest, MatteThresholdDiffersBetweenFormats) {
    const uint32_t back = 0x80000000;  // black matte, threshold 128
    std::vector<uint32_t> src{Px(200, 100, 50, 128), Px(200, 100, 50, 129)};
    TestCanvas canvas(2, 1, Px(7, 7, 7, 0));
    Blit32Alpha(canvas.Target(), Source32(src, 2, 1), 1.0, back);
    EXPECT_EQ(canvas.At(0, 0), Px(7, 7, 7, 0));
    // The destination is empty, yet the pixel is not copied: a matte replaces the copy rule. Blue
    // becomes 200 * 129 >> 8 = 100 over black, and the result is opaque.
    EXPECT_EQ(canvas.At(1, 0), Blend(src[1], 0, 129, 255));

    std::vector<uint8_t> indexed{1, 128};
    std::vector<uint8_t> palette(768);
    palette[3] = 50;
    palette[4] = 100;
    palette[5] = 200;
    TestCanvas one(1, 1, Px(7, 7, 7, 0));
    BlitIndexAlpha(one.Target(), SourceBytes(indexed, 1, 1), 0xff00ff, palette.data(), 1.0, back);
    // The same colour at alpha 128 also gives blue 200 * 128 >> 8 = 100, so only the drawn or
    // skipped outcome separates the formats here.
    EXPECT_EQ(one.At(0, 0), Blend(Px(200, 100, 50, 0), 0, 128, 255));
}

TEST_P(BlittersTest, ConstantBlendWithAndWithoutMatte) {
    // For this member the source alpha only decides whether a pixel is visible; it never weighs
    // the blend. The strength comes from the factor alone.
    const uint32_t s = Px(200, 100, 50, 0x80);  // 32-bit without alpha: visible, alpha byte kept
    const uint32_t d = Px(10, 20, 30, 0);
    // Blue is the third byte of a back colour, so this matte equals Px(255, 0, 0, 0). At 0.5 the
    // blue channel is (200 * 127 + 10 * 128) >> 8 = 104 without it and (200 * 127 + 255 * 128) >>
    // 8 = 226 with it.
    const uint32_t blue_matte = 0x00FF0000;
    struct Case {
        double factor;
        uint32_t back;
        uint32_t expected;
    } cases[] = {
        {1.0, kNone, s},       // copied, all four bytes
        {1.0, blue_matte, s},  // the matte only counts with a fraction
        {0.5, kNone, Blend(s, d, 127, 255)},
        {0.5, blue_matte, Blend(s, Px(255, 0, 0, 0), 127, 255)},
        {0.0, kNone, d},
        {-1.0, blue_matte, d},
    };
    // The second pixel of each row has alpha 0 and colour 1, so any draw of it would change the
    // canvas, whatever the factor or matte.
    for (const Case& c : cases) {
        std::vector<uint32_t> src{s, Px(1, 1, 1, 0)};
        TestCanvas canvas(2, 1, d);
        Blit32Mask(canvas.Target(), Source32(src, 2, 1), c.factor, c.back);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << c.factor << " " << c.back;
        EXPECT_EQ(canvas.At(1, 0), d);  // alpha 0 is never drawn
    }
}

TEST_P(BlittersTest, OneBytePalettisedImageAtHalfStrength) {
    TestImage img(2, 1, 1, kImageOwnPalette, {1, 0});
    std::vector<uint8_t> palette(768);
    palette[3] = 200;  // index 1: red 200, green 100, blue 50
    palette[4] = 100;
    palette[5] = 50;
    img.SetPalette(palette);
    // The key applies although the image lacks kImageKeyValid. That flag matters for choosing the
    // inverse members, not for skipping the key index here.
    img.image.key = 0;  // index 0 is transparent
    const uint32_t d = Px(30, 20, 10, 77);
    TestCanvas canvas(2, 1, d);
    EntityProperties p = Box(0, 0, 2, 1);
    DrawImage(canvas.canvas, &p, img.image, 0, 0, 2, 1, 0.5, kNone);
    // The three channels come to 39, 59 and 104. The old alpha 77 is replaced by 255 on the drawn
    // pixel and survives on the skipped one.
    EXPECT_EQ(canvas.At(0, 0), Px((50 * 127 + 30 * 128) >> 8, (100 * 127 + 20 * 128) >> 8,
                                  (200 * 127 + 10 * 128) >> 8, 255));
    EXPECT_EQ(canvas.At(1, 0), d);  // the key index
    ASSERT_EQ(g_members.size(), 1u);
    EXPECT_EQ(g_members[0], BlitMember::kBlitIndex);
}

// Members disagree on a factor of 0 or less: some draw nothing, some draw at full strength, some
// leave only the matte. Callers can depend on each result, so each is pinned separately.
TEST_P(BlittersTest, FactorZeroAndBelowPerMember) {
    const uint32_t s = Px(200, 100, 50, 255);
    const uint32_t d = Px(10, 20, 30, 255);
    const uint32_t matte = 0x00000000;  // black, threshold 0
    // Draws an opaque 4 x 4 source on a fresh 6 x 6 canvas and returns pixel (2, 2). That pixel is
    // inside the image both when it starts at the corner and when it is centred in the larger
    // square of the rotated members.
    auto run = [&](auto&& blit) {
        std::vector<uint32_t> src(16, s);
        TestCanvas canvas(6, 6, d);
        blit(canvas.Target(), Source32(src, 4, 4));
        return canvas.At(2, 2);
    };
    struct Case {
        const char* name;
        double factor;
        uint32_t back;
        uint32_t expected;
    };
    // At alpha 255 the destination's weight is 0, so both values come to Px(199, 99, 49, 255). The
    // matte cases therefore test whether drawing happens, not which backdrop is used.
    const uint32_t full = Blend(s, d, 255, 255);
    const uint32_t full_matte = Blend(s, 0, 255, 255);
    // Without a matte 0 draws nothing, but with one it draws at full strength, as does a negative
    // factor.
    Case alpha_cases[] = {{"alpha 0", 0.0, kNone, d},
                          {"alpha 0 matte", 0.0, matte, full_matte},
                          {"alpha -0.5", -0.5, kNone, full}};
    for (const Case& c : alpha_cases) {
        EXPECT_EQ(run([&](const BlitTarget& t, const BlitSource& src) {
                      Blit32Alpha(t, src, c.factor, c.back);
                  }),
                  c.expected)
            << c.name;
    }
    // Rotated: 0 is a fraction of nothing; with a matte that leaves the matte colour.
    Case rotated_cases[] = {{"rotated 0", 0.0, kNone, d},
                            {"rotated 0 matte", 0.0, matte, Px(0, 0, 0, 255)},
                            {"rotated -0.5", -0.5, kNone, full}};
    // A full turn of 360 degrees brings the image back upright while still running the rotating
    // member.
    for (const Case& c : rotated_cases) {
        EXPECT_EQ(run([&](const BlitTarget& t, const BlitSource& src) {
                      Blit32AlphaRotated(t, src, 360, c.factor, c.back);
                  }),
                  c.expected)
            << c.name;
    }
    // The constant blend, its rotated form and the smooth member all treat 0 and negative factors
    // alike and leave the destination untouched, even with a matte.
    for (double factor : {0.0, -0.5}) {
        EXPECT_EQ(run([&](const BlitTarget& t, const BlitSource& src) {
                      Blit32Mask(t, src, factor, kNone);
                  }),
                  d);
        EXPECT_EQ(run([&](const BlitTarget& t, const BlitSource& src) {
                      Blit32MaskRotated(t, src, 360, factor, matte);
                  }),
                  d);
        EXPECT_EQ(run([&](const BlitTarget& t, const BlitSource& src) {
                      Blit32Smooth(t, src, 360, factor);
                  }),
                  d);
    }
    // The inverse silhouette is skipped at exactly 0 only.
    TestImage img(4, 4, 1, kImageKeyValid, Bytes32(std::vector<uint32_t>(16, s)));
    // A factor of -0.5 still inverts at full strength: 255 - 10, 255 - 20 and 255 - 30 give 245,
    // 235 and 225. The image carries kImageKeyValid because DrawImage ignores kDrawInvert without
    // it.
    for (double factor : {0.0, -0.5}) {
        TestCanvas canvas(6, 6, d);
        EntityProperties p = Box(0, 0, 4, 4, 0, kDrawInvert);
        DrawImage(canvas.canvas, &p, img.image, 0, 0, 4, 4, factor, kNone);
        EXPECT_EQ(canvas.At(2, 2), factor == 0 ? d : Px(245, 235, 225, 255)) << factor;
    }
}

// Where the source is visible the destination's colours are inverted and its alpha becomes 255.
// The source supplies only the shape, so its own colours never show up in the result.
TEST_P(BlittersTest, InverseSilhouette) {
    const uint32_t d = Px(10, 20, 30, 40);
    std::vector<uint32_t> src{Px(1, 2, 3, 9), Px(1, 2, 3, 0)};
    TestCanvas canvas(4, 4, d);
    // A 2 x 1 source at angle 0: R = 1, the 2 x 2 square starts at (0, 0), the source fills
    // its top row.
    Blit32Invert(canvas.Target(), Source32(src, 2, 1), 0);
    EXPECT_EQ(canvas.At(0, 0), Px(245, 235, 225, 255));
    EXPECT_EQ(canvas.At(1, 0), d);
    EXPECT_EQ(canvas.At(0, 1), d);

    // Palettised, two bytes: visible where the index is not the key and alpha is not 0.
    std::vector<uint8_t> two{5, 9, 3, 9, 5, 0, 5, 7};
    TestCanvas c2(6, 6, d);
    // The trailing arguments are the key, the angle and the bytes per pixel.
    BlitIndexInvert(c2.Target(), SourceBytes(two, 4, 1), 3, 0, 2);
    // R = 2 for a 4 x 1 source; the row lands at y = 1, columns 0 .. 3.
    EXPECT_EQ(c2.At(0, 1), Px(245, 235, 225, 255));
    EXPECT_EQ(c2.At(1, 1), d);  // key
    EXPECT_EQ(c2.At(2, 1), d);  // alpha 0
    EXPECT_EQ(c2.At(3, 1), Px(245, 235, 225, 255));

    // One byte per pixel is read as one byte (the buffer is exactly 4 bytes long).
    TestImage img(4, 1, 1, kImageOwnPalette | kImageKeyValid, {5, 3, 5, 5});
    img.SetPalette(std::vector<uint8_t>(768, 1));
    img.image.key = 3;
    TestCanvas c1(6, 6, d);
    // The centre is (1 + 2, 3 + 1) = (3, 4). With R = 2 the square starts at (1, 2) and the source
    // row lies one below its top, so the pixels fall on row 3, columns 1 to 4, just where the box
    // was placed.
    EntityProperties p = Box(1, 3, 4, 1, 0, kDrawInvert);
    DrawImage(c1.canvas, &p, img.image, 0, 0, 4, 1, 1.0, kNone);
    ASSERT_EQ(g_members.back(), BlitMember::kBlitIndexInvert);
    EXPECT_EQ(c1.At(1, 3), Px(245, 235, 225, 255));
    EXPECT_EQ(c1.At(2, 3), d);
    EXPECT_EQ(c1.At(4, 3), Px(245, 235, 225, 255));
}

// Key 0 is used with a red palette entry, so a key pixel drawn by mistake would show as red.
TEST_P(BlittersTest, KeyIndexIsSkippedExceptBySmoothMembers) {
    std::vector<uint8_t> palette(768, 0);
    palette[0] = 255;  // index 0: red
    palette[4] = 255;  // index 1: green
    const uint32_t d = Px(9, 9, 9, 255);
    std::vector<uint8_t> one{0, 1};
    TestCanvas a(2, 1, d);
    BlitIndex(a.Target(), SourceBytes(one, 2, 1), 0, palette.data(), 1.0, kNone);
    EXPECT_EQ(a.At(0, 0), d);
    EXPECT_EQ(a.At(1, 0), Px(0, 255, 0, 255));

    std::vector<uint8_t> two{0, 255, 1, 255};
    TestCanvas b(2, 1, d);
    BlitIndexAlpha(b.Target(), SourceBytes(two, 2, 1), 0, palette.data(), 1.0, kNone);
    EXPECT_EQ(b.At(0, 0), d);
    // Green becomes 254 by rounding and the grey of the destination vanishes, because its weight
    // at alpha 255 is 0.
    EXPECT_EQ(b.At(1, 0), Blend(Px(0, 255, 0, 0), d, 255, 255));

    // The smooth member draws the key index like any other: a 2 x 2 of key pixels.
    std::vector<uint8_t> keyed(4, 0);
    TestCanvas c(4, 4, 0);
    BlitIndexSmooth(c.Target(), SourceBytes(keyed, 2, 2), palette.data(), 0, 1.0);
    // Red keeps its full 255 because the canvas is empty and the pixel is copied, while the alpha
    // has gone through 255 * 255 >> 8 = 254.
    EXPECT_EQ(c.At(1, 1), Px(0, 0, 255, 254));
}

// Scaling and frames -------------------------------------------------------------------------

TEST_P(BlittersTest, NearestScalingPicksSourcePixels) {
    // Output column i reads source column i * source width / output width, rounded down. Going
    // from 3 to 2 gives 0 and 3 / 2 = 1, so the last pixel is dropped. The returned buffer belongs
    // to the caller, who releases it with free.
    std::vector<uint32_t> row{1, 2, 3};
    auto* two = reinterpret_cast<uint32_t*>(
        ScaleImage32(reinterpret_cast<const uint8_t*>(row.data()), 3, 1, 0, 0, 3, 1, 2, 1));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two[0], 1u);
    EXPECT_EQ(two[1], 2u);
    std::free(two);
    // The cut starts at x = 1 and is two pixels wide, so columns 0 to 3 read offsets 0, 0, 1, 1
    // and the pixel before the cut is never used.
    auto* four = reinterpret_cast<uint32_t*>(
        ScaleImage32(reinterpret_cast<const uint8_t*>(row.data()), 3, 1, 1, 0, 2, 1, 4, 1));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(four, four + 4), (std::vector<uint32_t>{2, 2, 3, 3}));
    std::free(four);

    std::vector<uint8_t> pairs{1, 10, 2, 20};
    // With kImageAlpha the index and its alpha move together as one pixel; scaling single bytes
    // would tear the pairs apart.
    uint8_t* indexed = ScaleImageIndexed(pairs.data(), 2, 1, 0, 0, 2, 1, 4, 1, kImageAlpha);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(indexed, indexed + 8),
              (std::vector<uint8_t>{1, 10, 1, 10, 2, 20, 2, 20}));
    std::free(indexed);

    // An empty output size gives null and no buffer, so there is nothing to free.
    EXPECT_EQ(ScaleImage32(reinterpret_cast<const uint8_t*>(row.data()), 3, 1, 0, 0, 3, 1, 0, 1),
              nullptr);
    // A rectangle reaching past the buffer is refused.
    EXPECT_EQ(ScaleImage32(reinterpret_cast<const uint8_t*>(row.data()), 3, 1, 1, 0, 3, 1, 2, 1),
              nullptr);
}

TEST_P(BlittersTest, SourceYPicksTheFrameAndAShortCutIsStretched) {
    // Two frames of 1 x 20; the value of each pixel is its strip row.
    std::vector<uint32_t> strip(40);
    // The row number is stored in blue, so each drawn pixel tells which strip row it was read
    // from.
    for (uint32_t i = 0; i < 40; ++i) {
        strip[i] = Px(i, 0, 0, 255);
    }
    TestImage img(1, 20, 2, 0, Bytes32(strip));
    TestCanvas second(1, 20, 0);
    EntityProperties p = Box(0, 0, 1, 20);
    // Frames lie below each other in one strip, and the source y of 20 selects the second. With no
    // flags, no angle and full strength the plain copy member is chosen.
    DrawImage(second.canvas, &p, img.image, 0, 20, 1, 20, 1.0, kNone);
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(second.At(0, y), Px(20 + y, 0, 0, 255)) << y;
    }
    EXPECT_EQ(g_members.back(), BlitMember::kBlit32Copy);

    TestCanvas stretched(1, 20, 0);
    // From row 30 only 10 of the requested 20 rows exist. The cut shrinks to those 10 and is
    // scaled up, so each row appears twice and output row 19 reads strip row 39.
    DrawImage(stretched.canvas, &p, img.image, 0, 30, 1, 20, 1.0, kNone);
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(stretched.At(0, y), Px(30 + y / 2, 0, 0, 255)) << y;
    }
}

TEST_P(BlittersTest, Angle90PutsTheBottomEdgeOnTheRight) {
    // 4 x 4, bottom row red, the rest green; no per-pixel alpha.
    std::vector<uint32_t> px(16, Px(0, 255, 0, 255));
    for (int x = 0; x < 4; ++x) {
        px[12 + x] = Px(0, 0, 255, 255);
    }
    TestImage img(4, 4, 1, 0, Bytes32(px));
    TestCanvas canvas(10, 10, 0);
    EntityProperties p{};
    p.screen_x = 5;
    p.screen_y = 5;
    p.width = 4;
    p.height = 4;
    p.angle = 90;
    // The radius starts at 0 and DrawImage fills it in: half sizes of 2 and 2 give a half diagonal
    // of about 2.83, stored as 3.
    DrawImage(canvas.canvas, &p, img.image, 0, 0, 4, 4, 1.0, kNone);
    EXPECT_EQ(g_members.back(), BlitMember::kBlit32MaskRotated);
    EXPECT_EQ(p.radius, 3);  // computed and kept
    // Two passes are needed: the first finds the rightmost drawn column, and only then can the
    // second check that each red pixel lies in it.
    int red = 0;
    int rightmost = -1;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (canvas.At(x, y) != 0) {
                rightmost = std::max(rightmost, x);
            }
        }
    }
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (canvas.At(x, y) == Px(0, 0, 255, 255)) {
                ++red;
                EXPECT_EQ(x, rightmost) << y;
            }
        }
    }
    // The four red source pixels cover five rows once turned. The exact count pins the sampling,
    // so a small change in the rotation arithmetic shows up here.
    EXPECT_EQ(red, 5);
}

TEST_P(BlittersTest, NearestRotationRespectsTheClip) {
    std::vector<uint32_t> px(16, kWhite);
    TestCanvas canvas(6, 6, 0);
    BlitTarget t = canvas.Target();
    // The right edge is exclusive, so columns 0 to 2 may be drawn and column 3 may not.
    t.clip = RECT{0, 0, 3, 6};
    Blit32MaskRotated(t, Source32(px, 4, 4), 45, 1.0, kNone);
    int drawn_left = 0;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            if (x >= 3) {
                EXPECT_EQ(canvas.At(x, y), 0u) << x << "," << y;
            } else if (canvas.At(x, y) == kWhite) {
                ++drawn_left;
            }
        }
    }
    // Guards against passing for the wrong reason: a blit that drew nothing would also respect the
    // clip.
    EXPECT_GT(drawn_left, 0);
}

TEST_P(BlittersTest, BilinearMixesFourPixelsAndBlendsEdgesToo) {
    // A 4 x 4 source at angle 0: sample points fall half-way between pixels.
    std::vector<uint32_t> px(16, Px(0, 0, 0, 255));
    px[1 * 4 + 1] = Px(0, 0, 0, 255);
    px[1 * 4 + 2] = Px(0, 0, 100, 255);
    px[2 * 4 + 1] = Px(0, 0, 200, 255);
    px[2 * 4 + 2] = Px(0, 0, 40, 255);
    px[0] = Px(0, 0, 77, 255);
    TestCanvas canvas(6, 6, 0);
    Blit32Smooth(canvas.Target(), Source32(px, 4, 4), 0, 1.0);
    // Square pixel (2, 2) samples (1.5, 1.5): the four weigh 64 each.
    EXPECT_EQ(canvas.At(2, 2), Px(0, 0, (0 + 100 + 200 + 40) * 64 >> 8, 254));
    // Pixel (1, 1) samples (0.5, 0.5), on the first column: the nearest pixel, still blended
    // with e = 255 * 255 >> 8.
    EXPECT_EQ(canvas.At(1, 1), Px(0, 0, 77, 254));
    // Over an opaque destination the edge pixel is blended the same way.
    TestCanvas opaque(6, 6, Px(0, 0, 0, 255));
    Blit32Smooth(opaque.Target(), Source32(px, 4, 4), 0, 1.0);
    // The destination is black, so only the source term remains: 77 * 254 >> 8 = 76. The opaque
    // destination keeps its alpha of 255.
    EXPECT_EQ(opaque.At(1, 1), Px(0, 0, 77 * 254 >> 8, 255));
}

TEST_P(BlittersTest, SmoothAtFullStrengthNeverCopiesTheSourceExactly) {
    std::vector<uint32_t> px(64, kWhite);
    TestImage img(8, 8, 1, kImageAlpha, Bytes32(px));
    TestCanvas canvas(16, 16, kOpaqueBlack);
    EntityProperties p{};
    p.screen_x = 8;
    p.screen_y = 8;
    p.width = 8;
    p.height = 8;
    p.angle = 30;
    p.draw_flags = kDrawSmooth;
    DrawImage(canvas.canvas, &p, img.image, 0, 0, 8, 8, 1.0, kNone);
    EXPECT_EQ(g_members.back(), BlitMember::kBlit32Smooth);
    int drawn = 0;
    for (uint32_t v : canvas.pixels) {
        // The mixed alpha is at most 255 * 255 >> 8 = 254, so white over black reaches 255 * 254
        // >> 8 = 253 and never 255.
        EXPECT_NE(v, kWhite);
        drawn += v != kOpaqueBlack;
    }
    // The image has 64 pixels; requiring more than 40 changed ones shows that most of the tilted
    // shape was really drawn.
    EXPECT_GT(drawn, 40);
    EXPECT_EQ(canvas.At(8, 8), Px(253, 253, 253, 255));
}

// Points and clip ----------------------------------------------------------------------------

TEST_P(BlittersTest, DrawPointsCopiesOrBlendsInsideTheClip) {
    const uint32_t d = Px(10, 20, 30, 0);
    // The points form a linked list through their last field, so they are declared from the tail
    // to the head. Drawing starts at `solid` and goes on to `half` and `outside`.
    ColorPoint outside{5, 5, 1, 1, 1, 255, nullptr};
    ColorPoint half{11, 10, 200, 100, 50, 128, &outside};
    ColorPoint solid{10, 10, 200, 100, 50, 255, &half};
    {
        TestCanvas canvas(4, 4, d);
        // The POINT is the position that maps to canvas pixel (0, 0), so the point at (11, 10)
        // lands on (1, 0). The clip uses the same coordinates as the points and leaves out (5, 5).
        DrawPoints(canvas.canvas, POINT{10, 10}, RECT{10, 10, 14, 14}, &solid, 1.0);
        EXPECT_EQ(canvas.At(0, 0), Px(200, 100, 50, 255));
        // Unlike the 32-bit alpha member, a point blends even over a pixel of alpha 0: blue is
        // (200 * 128 + 10 * 127) >> 8 = 104, and the result is opaque.
        EXPECT_EQ(canvas.At(1, 0), Blend(Px(200, 100, 50, 0), d, 128, 255));
        EXPECT_EQ(canvas.At(2, 0), d);
    }
    {
        TestCanvas canvas(4, 4, d);
        DrawPoints(canvas.canvas, POINT{10, 10}, RECT{10, 10, 14, 14}, &solid, 0.5);
        // A factor below 1 scales each point's alpha first: 255 * 127 >> 8 = 126 and 128 * 127 >>
        // 8 = 63. A solid point is then blended and no longer copied.
        EXPECT_EQ(canvas.At(0, 0), Blend(Px(200, 100, 50, 0), d, 255 * 127 >> 8, 255));
        EXPECT_EQ(canvas.At(1, 0), Blend(Px(200, 100, 50, 0), d, 128 * 127 >> 8, 255));
    }
    {
        // A clip wider than the canvas does not reach past it.
        ColorPoint far{20, 10, 1, 2, 3, 255, nullptr};
        TestCanvas canvas(4, 4, d);
        DrawPoints(canvas.canvas, POINT{10, 10}, RECT{0, 0, 100, 100}, &far, 1.0);
        for (uint32_t v : canvas.pixels) {
            EXPECT_EQ(v, d);
        }
    }
}

TEST_P(BlittersTest, ClipToCanvasShiftsAndIntersects) {
    TestCanvas canvas(100, 80, 0);
    EntityProperties p{};
    p.x = 50;
    p.screen_x = 40;
    p.y = 30;
    p.screen_y = 30;
    // The clip moves by x - screen_x = 10 and y - screen_y = 0 before it is cut to the canvas. The
    // second case becomes (-40, -5, 210, 200) and is held to the edges. The third starts at 105,
    // past the width of 100, and comes back as all zeros.
    struct Case {
        RECT clip, expected;
    } cases[] = {
        {{0, 0, 20, 20}, {10, 0, 30, 20}},
        {{-50, -5, 200, 200}, {0, 0, 100, 80}},
        {{95, 0, 120, 10}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        p.clip = c.clip;
        RECT r = ClipToCanvas(canvas.canvas, p);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // DrawImage honours it with draw flag 0x2.
    std::vector<uint32_t> px(16, kWhite);
    TestImage img(4, 4, 1, 0, Bytes32(px));
    TestCanvas small(4, 4, 0);
    EntityProperties q = Box(0, 0, 4, 4, 0, kDrawClip);
    // With world and screen position equal the shift is 0, so the clip applies as given and leaves
    // the middle 2 x 2 pixels.
    q.x = q.screen_x;
    q.y = q.screen_y;
    q.clip = RECT{1, 1, 3, 3};
    DrawImage(small.canvas, &q, img.image, 0, 0, 4, 4, 1.0, kNone);
    EXPECT_EQ(small.At(0, 0), 0u);
    EXPECT_EQ(small.At(1, 1), kWhite);
    EXPECT_EQ(small.At(2, 2), kWhite);
    EXPECT_EQ(small.At(3, 3), 0u);
}

// The member table ---------------------------------------------------------------------------

TEST_P(BlittersTest, EachRowOfTheTablePicksItsMember) {
    const uint32_t pal = kImageOwnPalette;
    struct Row {
        uint32_t image_flags;
        double angle;
        uint32_t draw_flags;
        double alpha;
        BlitMember member;
    } rows[] = {
        {pal | kImageKeyValid, 0, kDrawInvert, 1.0, BlitMember::kBlitIndexInvert},
        {pal | kImageAlpha, 0, kDrawOverOpaque, 1.0, BlitMember::kBlitIndexAlphaOverOpaque},
        {pal | kImageAlpha, 0, 0, 1.0, BlitMember::kBlitIndexAlpha},
        {pal | kImageAlpha, 0.5, kDrawSmooth, 1.0, BlitMember::kBlitIndexAlphaSmooth},
        {pal | kImageAlpha, 0.5, 0, 1.0, BlitMember::kBlitIndexAlphaRotated},
        {pal, 0.9, 0, 1.0, BlitMember::kBlitIndex},
        {pal, -1.0, kDrawSmooth, 1.0, BlitMember::kBlitIndexSmooth},
        {pal, 30, 0, 1.0, BlitMember::kBlitIndexRotated},
        {kImageKeyValid, 30, kDrawInvert, 1.0, BlitMember::kBlit32Invert},
        {kImageAlpha, 0, kDrawOverOpaque, 1.0, BlitMember::kBlit32AlphaOverOpaque},
        {kImageAlpha, 0, 0, 1.0, BlitMember::kBlit32Alpha},
        {kImageAlpha, 0.5, kDrawSmooth, 1.0, BlitMember::kBlit32Smooth},
        {kImageAlpha, 0.5, 0, 1.0, BlitMember::kBlit32AlphaRotated},
        {0, 1.0, kDrawSmooth, 1.0, BlitMember::kBlit32Smooth},
        {0, -2.0, 0, 1.0, BlitMember::kBlit32MaskRotated},
        {kImageKeyValid, 0.9, 0, 1.0, BlitMember::kBlit32Mask},
        {0, 0, 0, 0.5, BlitMember::kBlit32Mask},
        {0, 0, 0, 1.0, BlitMember::kBlit32Copy},
        // Draw flag 0x800 needs the key flag.
        {kImageAlpha, 0, kDrawInvert, 1.0, BlitMember::kBlit32Alpha},
    };
    std::vector<uint8_t> palette(768, 1);
    for (const Row& row : rows) {
        // Sixteen pixels at one byte, two bytes with alpha, or four bytes without a palette. Too
        // small a buffer would change the drawn rectangle, or refuse it.
        size_t bytes = (row.image_flags & pal) ? ((row.image_flags & kImageAlpha) ? 32 : 16) : 64;
        TestImage img(4, 4, 1, row.image_flags, std::vector<uint8_t>(bytes, 1));
        img.SetPalette(palette);
        TestCanvas canvas(8, 8, 0);
        EntityProperties p = Box(2, 2, 4, 4, row.angle, row.draw_flags);
        // Emptied for each row, so the count of 1 below also proves that one draw reports one
        // member and no helper.
        g_members.clear();
        DrawImage(canvas.canvas, &p, img.image, 0, 0, 4, 4, row.alpha, kNone);
        ASSERT_EQ(g_members.size(), 1u) << static_cast<int>(row.member);
        EXPECT_EQ(g_members[0], row.member) << static_cast<int>(row.member);
    }
}

TEST_P(BlittersTest, SubDegreeAnglesWithoutAlphaDrawUnrotatedAtTheBox) {
    std::vector<uint32_t> px(12, kWhite);
    // A single red pixel marks the top left corner, so a shift, turn or mirror of the tilted image
    // would show in the comparison.
    px[0] = Px(0, 0, 255, 255);
    TestImage img(4, 3, 1, kImageKeyValid, Bytes32(px));
    TestCanvas straight(10, 10, 0);
    TestCanvas tilted(10, 10, 0);
    EntityProperties a = Box(3, 3, 4, 3);
    // At 0.6 degrees the rotation is dropped altogether, and every pixel must match the upright
    // drawing, including the ones outside the box.
    EntityProperties b = Box(3, 3, 4, 3, 0.6);
    DrawImage(straight.canvas, &a, img.image, 0, 0, 4, 3, 1.0, kNone);
    DrawImage(tilted.canvas, &b, img.image, 0, 0, 4, 3, 1.0, kNone);
    EXPECT_EQ(straight.At(3, 3), Px(0, 0, 255, 255));
    EXPECT_EQ(tilted.pixels, straight.pixels);

    TestImage indexed(4, 3, 1, kImageOwnPalette, std::vector<uint8_t>(12, 1));
    // Every entry is the same grey, so for the palettised image the comparison covers placement
    // and shape only.
    indexed.SetPalette(std::vector<uint8_t>(768, 200));
    TestCanvas i_straight(10, 10, 0);
    TestCanvas i_tilted(10, 10, 0);
    EntityProperties c = Box(3, 3, 4, 3);
    EntityProperties e = Box(3, 3, 4, 3, -0.6);
    DrawImage(i_straight.canvas, &c, indexed.image, 0, 0, 4, 3, 1.0, kNone);
    DrawImage(i_tilted.canvas, &e, indexed.image, 0, 0, 4, 3, 1.0, kNone);
    EXPECT_EQ(i_straight.At(3, 3), Px(200, 200, 200, 255));
    EXPECT_EQ(i_tilted.pixels, i_straight.pixels);
}

// Refusals --------------------------------------------------------------------------------------

TEST_P(BlittersTest, PalettisedImageWithoutPaletteIsLoggedAndSkipped) {
    // SetPalette is left out on purpose, so the image claims its own palette but has none.
    TestImage img(2, 2, 1, kImageOwnPalette, {1, 1, 1, 1});
    TestCanvas canvas(2, 2, 0);
    EntityProperties p = Box(0, 0, 2, 2);
    DrawImage(canvas.canvas, &p, img.image, 0, 0, 2, 2, 1.0, kNone);
    // The draw is abandoned before a member is chosen: one log line, no member recorded, canvas
    // unchanged.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("256color pic without rgbquad!"), std::string::npos);
    EXPECT_TRUE(g_members.empty());
    for (uint32_t v : canvas.pixels) {
        EXPECT_EQ(v, 0u);
    }
}

TEST_P(BlittersTest, BadRectanglesAndSizesDrawAndReadNothing) {
    std::vector<uint32_t> px(8, kWhite);
    // Two frames of 2 x 2 declared, but the buffer holds a frame and a half... of 3 claimed.
    TestImage img(2, 2, 3, kImageAlpha, Bytes32(px));
    struct Case {
        const char* name;
        int32_t sx, sy, sw, sh, w, h;
    } cases[] = {
        {"negative x", -1, 0, 2, 2, 2, 2},      {"negative y", 0, -2, 2, 2, 2, 2},
        {"zero width", 0, 0, 2, 2, 0, 2},       {"negative height", 0, 0, 2, 2, 2, -3},
        {"x past the width", 2, 0, 2, 2, 2, 2}, {"y past the buffer", 0, 4, 2, 2, 2, 2},
    };
    for (const Case& c : cases) {
        TestCanvas canvas(4, 4, 0);
        EntityProperties p = Box(0, 0, c.w, c.h);
        DrawImage(canvas.canvas, &p, img.image, c.sx, c.sy, c.sw, c.sh, 1.0, kNone);
        for (uint32_t v : canvas.pixels) {
            EXPECT_EQ(v, 0u) << c.name;
        }
    }
    EXPECT_TRUE(g_members.empty());
    // A tall cut is held to the rows the buffer has: 4 rows stretched over 8.
    TestCanvas canvas(2, 8, 0);
    EntityProperties p = Box(0, 0, 2, 8);
    // Six rows are asked for and four are there. Output row 7 then reads source row 7 * 4 / 8 = 3,
    // the last one in the buffer.
    DrawImage(canvas.canvas, &p, img.image, 0, 0, 2, 6, 1.0, kNone);
    EXPECT_EQ(canvas.At(1, 7), kWhite);
}

TEST_P(BlittersTest, StripHeightIsKeptToSixteenBits) {
    // Two frames of 1 x 40000: the strip counts 80000 mod 65536 = 14464 rows, so a frame that
    // starts below that row is out of reach although the buffer holds it.
    TestImage img(1, 40000, 2, 0, std::vector<uint8_t>(80000 * 4, 0xFF));
    TestCanvas canvas(1, 1, 0);
    EntityProperties p = Box(0, 0, 1, 1);
    DrawImage(canvas.canvas, &p, img.image, 0, 40000, 1, 1, 1.0, kNone);
    EXPECT_EQ(canvas.At(0, 0), 0u);
    // Row 14463 is the last one below the wrapped count of 14464, so drawing from it still works.
    // Together with the refused 40000 it pins the wrapped height.
    DrawImage(canvas.canvas, &p, img.image, 0, 14463, 1, 1, 1.0, kNone);
    EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFFFu);
    // A non-finite angle draws nothing.
    TestCanvas other(1, 1, 0);
    EntityProperties q = Box(0, 0, 1, 1, std::nan(""));
    DrawImage(other.canvas, &q, img.image, 0, 0, 1, 1, 1.0, kNone);
    EXPECT_EQ(other.At(0, 0), 0u);
}

// Four pixels at a time give the same bytes as one at a time -------------------------------------

TEST_P(BlittersTest, WideRowsMatchPixelByPixel) {
    // A fixed seed makes a failing pixel come back on the next run.
    std::mt19937 rng(12345);
    // Half of the pixels are forced to alpha 0 or 255, because the members take special cases
    // there that evenly spread values would rarely hit.
    auto random_pixel = [&]() {
        uint32_t v = rng();
        switch (rng() % 4) {
            case 0:
                return v & 0x00FFFFFFu;  // alpha 0
            case 1:
                return v | 0xFF000000u;  // alpha 255
            default:
                return v;
        }
    };
    struct Variant {
        const char* name;
        void (*blit)(const BlitTarget&, const BlitSource&, double, uint32_t);
        double factor;
        uint32_t back;
    } variants[] = {
        {"alpha", Blit32Alpha, 1.0, kNone},
        {"alpha fraction", Blit32Alpha, 0.37, kNone},
        {"alpha matte", Blit32Alpha, 1.0, 0x7F123456},
        {"alpha fraction matte", Blit32Alpha, 0.8, 0x00ABCDEF},
        {"over opaque", Blit32AlphaOverOpaque, 1.0, kNone},
        {"over opaque fraction matte", Blit32AlphaOverOpaque, 0.25, 0x40112233},
        {"mask", Blit32Mask, 1.0, kNone},
        {"mask fraction", Blit32Mask, 0.6, kNone},
        {"mask fraction matte", Blit32Mask, 0.6, 0x00102030},
    };
    // 37 is two groups of sixteen, one of four and one single pixel, so both the group steps and
    // the leftover are used.
    const int32_t n = 37;
    for (const Variant& v : variants) {
        std::vector<uint32_t> src(n);
        std::vector<uint32_t> dst(n);
        for (int32_t i = 0; i < n; ++i) {
            src[i] = random_pixel();
            dst[i] = random_pixel();
        }
        TestCanvas row(n, 1, 0);
        row.pixels = dst;
        v.blit(row.Target(), Source32(src, n, 1), v.factor, v.back);
        for (int32_t i = 0; i < n; ++i) {
            std::vector<uint32_t> one_src{src[i]};
            TestCanvas one(1, 1, dst[i]);
            // A blit one pixel wide has no group of four to work on, which makes it the reference
            // for the same pixel inside the row.
            v.blit(one.Target(), Source32(one_src, 1, 1), v.factor, v.back);
            ASSERT_EQ(row.At(i, 0), one.At(0, 0))
                << v.name << " pixel " << i << std::hex << " src " << src[i] << " dst " << dst[i];
        }
    }
    // The straight copy moves sixteen, four and single pixels; clipped at both ends.
    std::vector<uint32_t> src(n);
    for (uint32_t& p : src) {
        p = random_pixel();
    }
    TestCanvas row(n + 2, 1, 0);
    BlitTarget t = row.Target(1, 0);
    // The box starts at column 1 and the clip ends before column 37, so 36 pixels are written and
    // the last source pixel is cut off. The untouched columns 0 and 37 would show a copy that ran
    // too far.
    t.clip.right = n;
    Blit32Copy(t, Source32(src, n, 1));
    EXPECT_EQ(row.At(0, 0), 0u);
    for (int32_t x = 1; x < n; ++x) {
        ASSERT_EQ(row.At(x, 0), src[x - 1]) << x;
    }
    EXPECT_EQ(row.At(n, 0), 0u);
}

// Every width from 0 to 67 at odd source and target columns against the same blit done one
// pixel at a time, which takes the scalar form on either path; so both paths give the same
// bytes. Each box ends at the last byte of both buffers, so a vector step past a row end shows
// under ASan; the canvas around the box must stay untouched.
TEST_P(BlittersTest, EveryWidthMatchesOnePixelAtATime) {
    std::mt19937 rng(20240611);
    // Both ends of the alpha range and the middle, where blending, skipping and the matte
    // thresholds change their outcome.
    const uint32_t alphas[] = {0, 1, 127, 128, 254, 255};
    auto next = [&]() { return static_cast<uint32_t>(rng()); };
    // Six picks out of eight take a listed alpha and the other two a random one, so edge values
    // and ordinary ones mix within a row.
    auto random_source = [&]() {
        uint32_t pick = next() % 8;
        return (next() & 0x00FFFFFFu) | (pick < 6 ? alphas[pick] : next() & 0xFF) << 24;
    };
    // About a quarter are empty, a quarter have a random alpha and half are opaque. The
    // over-opaque members draw on opaque pixels only and would have little to do otherwise.
    auto random_dest = [&]() {
        uint32_t colour = next() & 0x00FFFFFFu;
        switch (next() % 4) {
            case 0:
                return colour;
            case 1:
                return colour | (next() & 0xFF) << 24;
            default:
                return colour | 0xFF000000u;
        }
    };
    // Factors are cut to a whole number of 255ths: 0.999 becomes 254, just short of full, and
    // 0.004 becomes 1, which scales even alpha 255 to 255 * 1 >> 8 = 0. The matte 0x7F123456 has
    // threshold 127, so the listed alphas 127 and 128 fall on either side of it.
    struct Variant {
        const char* name;
        void (*blit)(const BlitTarget&, const BlitSource&, double, uint32_t);
        double factor;
        uint32_t back;
    } variants[] = {
        {"alpha", Blit32Alpha, 1.0, kNone},
        {"alpha fraction", Blit32Alpha, 0.37, kNone},
        {"alpha near full", Blit32Alpha, 0.999, kNone},
        {"alpha fraction that rounds to nothing", Blit32Alpha, 0.004, kNone},
        {"alpha matte", Blit32Alpha, 1.0, 0x7F123456},
        {"alpha matte factor 0", Blit32Alpha, 0.0, 0x20A0B0C0},
        {"alpha fraction matte", Blit32Alpha, 0.8, 0x00ABCDEF},
        {"over opaque", Blit32AlphaOverOpaque, 1.0, kNone},
        {"over opaque fraction", Blit32AlphaOverOpaque, 0.6, kNone},
        {"over opaque matte", Blit32AlphaOverOpaque, 1.0, 0xFE010203},
        {"over opaque fraction matte", Blit32AlphaOverOpaque, 0.25, 0x40112233},
    };
    const int32_t rows = 3;
    for (const Variant& v : variants) {
        // Width 0 is included to show that an empty box leaves the canvas as it was.
        for (int32_t n = 0; n <= 67; ++n) {
            // The two start columns change at different rates, so any four widths in a row cover
            // all pairs: widths 0 to 3 give (1, 1), (3, 1), (1, 3) and (3, 3).
            const int32_t source_x = 1 + 2 * (n % 2);  // 1 or 3
            const int32_t left = 1 + 2 * ((n / 2) % 2);
            // The stride is just the skipped columns plus the width, so no padding follows a row
            // and the last row ends where the buffer ends.
            const int32_t stride = source_x + n;
            const int32_t width = left + n;
            std::vector<uint32_t> src(static_cast<size_t>(stride * rows));
            std::vector<uint32_t> dst(static_cast<size_t>(width * rows));
            for (uint32_t& p : src) {
                p = random_source();
            }
            for (uint32_t& p : dst) {
                p = random_dest();
            }
            BlitSource source{
                reinterpret_cast<const uint8_t*>(src.data()), source_x, 0, stride, n, rows};

            // Starts as a copy of the destination and is changed only inside the box. The columns
            // left of it keep their first values and serve as the guard area.
            std::vector<uint32_t> one = dst;
            for (int32_t y = 0; y < rows; ++y) {
                for (int32_t x = 0; x < n; ++x) {
                    std::vector<uint32_t> px{src[static_cast<size_t>(y * stride + source_x + x)]};
                    // A reference, so the result of the single-pixel canvas is written straight
                    // back into the expected picture.
                    uint32_t& d = one[static_cast<size_t>(y * width + left + x)];
                    TestCanvas cell(1, 1, d);
                    v.blit(cell.Target(), Source32(px, 1, 1), v.factor, v.back);
                    d = cell.At(0, 0);
                }
            }
            // A second copy of the same start picture, so the whole-box blit does not build on the
            // reference result.
            std::vector<uint32_t> out = dst;
            BlitTarget t{reinterpret_cast<uint8_t*>(out.data()),
                         left,
                         0,
                         width,
                         rows,
                         RECT{0, 0, width, rows}};
            v.blit(t, source, v.factor, v.back);
            // Covers the whole canvas and not just the box, so a stray write in the guard columns
            // fails too.
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i], one[i]) << v.name << " width " << n << " pixel " << i % width
                                          << "," << i / width << std::hex << " dst " << dst[i];
            }
        }
    }
}

}  // namespace
