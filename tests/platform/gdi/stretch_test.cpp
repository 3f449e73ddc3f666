// The halftone stretch against its former form (stretch_reference.h) byte for byte: grown,
// shrunk, mixed and extreme sizes, source sub-rectangles, destination offsets and clips, on
// both instruction paths.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "tests/platform/gdi/stretch_reference.h"

namespace platform {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the enum's own
// namespace, outside the unnamed one.
void PrintTo(StretchPath path, std::ostream* out) {
    *out << (path == StretchPath::kBaseline ? "baseline" : "default");
}

namespace {

void FillNoise(Surface& s, unsigned seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < s.byteSize(); ++i) {
        s.bits()[i] = static_cast<uint8_t>(rng());
    }
}

// Runs each test once per instruction path. The path is a setting outside the StretchHalftone
// call, so SetUp must choose it before any stretch, and TearDown puts the default back so that
// later tests don't inherit the baseline path.
class StretchPathTest : public ::testing::TestWithParam<StretchPath> {
protected:
    void SetUp() override { SetStretchPath(GetParam()); }
    void TearDown() override { SetStretchPath(StretchPath::kDefault); }

    // The same stretch both ways onto two copies of the same destination.
    static void ExpectSame(const Surface& src, int dst_w, int dst_h, int dx, int dy, int dw, int dh,
                           int sx, int sy, int sw, int sh, const StretchClip& clip) {
        // Both targets start with the same noise, so the comparison of whole surfaces also catches
        // a write outside the visible part, or any write by a call that returns false.
        Surface ours(dst_w, dst_h, 32), theirs(dst_w, dst_h, 32);
        FillNoise(ours, 99);
        FillNoise(theirs, 99);
        const bool a = StretchHalftone(ours, dx, dy, dw, dh, src, sx, sy, sw, sh, clip);
        const bool b =
            stretch_reference::StretchHalftone(theirs, dx, dy, dw, dh, src, sx, sy, sw, sh, clip);
        ASSERT_EQ(a, b);
        ASSERT_EQ(std::memcmp(ours.bits(), theirs.bits(), ours.byteSize()), 0)
            << sw << "x" << sh << " -> " << dw << "x" << dh << " at " << dx << "," << dy << " clip "
            << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom;
    }
};

TEST_P(StretchPathTest, WholeStretchesMatchTheReference) {
    struct Case {
        int sw, sh, dw, dh;
    };
    // The sizes reach both kinds of loop in the reference. Going from 40 to 17 columns, the first
    // target pixel reads three source pixels and needs the general loop; from 200 to 199 each
    // reads just two, so a shrink can take the two-tap loop as well.
    const Case cases[] = {
        {800, 600, 1000, 750}, {800, 600, 640, 480}, {400, 300, 500, 380}, {40, 30, 50, 37},
        {40, 30, 17, 11},      {40, 30, 90, 12},     {7, 5, 3, 2},         {3, 3, 10, 1},
        {1, 1, 9, 4},          {5, 9, 5, 2},         {2, 2, 1, 1},         {33, 1, 1, 1},
        {300, 2, 1, 300},      {1, 300, 7, 1},       {9, 9, 10, 9},        {9, 9, 9, 10},
        {200, 150, 199, 151},  {13, 7, 29, 31},      {64, 64, 31, 33},
    };
    for (const Case& c : cases) {
        Surface src(c.sw, c.sh, 32);
        FillNoise(src, static_cast<unsigned>(c.sw * 7 + c.dh));
        ExpectSame(src, c.dw, c.dh, 0, 0, c.dw, c.dh, 0, 0, c.sw, c.sh,
                   StretchClip{0, 0, c.dw, c.dh});
    }
    // Extreme values: a uniform white frame (the largest sums) and black.
    for (uint8_t v : {uint8_t{255}, uint8_t{0}}) {
        // White gives the largest sums: 255 * 256 = 65280 after the horizontal pass, times 2^14 is
        // 1069547520, still below 2^31.
        Surface src(50, 40, 32);
        std::memset(src.bits(), v, src.byteSize());
        ExpectSame(src, 61, 33, 0, 0, 61, 33, 0, 0, 50, 40, StretchClip{0, 0, 61, 33});
    }
}

TEST_P(StretchPathTest, OffsetsSubRectanglesAndClipsMatchTheReference) {
    std::mt19937 rng(1234);
    Surface src(120, 90, 32);
    FillNoise(src, 5);
    for (int round = 0; round < 300; ++round) {
        const int sw = 1 + static_cast<int>(rng() % 60);
        const int sh = 1 + static_cast<int>(rng() % 45);
        // The offset leaves room for the rectangle: with sw = 60 it is at most 60, so sx + sw
        // never passes 120 and no round is refused because of its source.
        const int sx = static_cast<int>(rng() % (121 - sw));
        const int sy = static_cast<int>(rng() % (91 - sh));
        const int dw = 1 + static_cast<int>(rng() % 80);
        const int dh = 1 + static_cast<int>(rng() % 60);
        const int dst_w = 1 + static_cast<int>(rng() % 70);
        const int dst_h = 1 + static_cast<int>(rng() % 50);
        const int dx = static_cast<int>(rng() % 40) - 20;
        const int dy = static_cast<int>(rng() % 30) - 15;
        // The clip may start outside the surface and may have zero width or height. Both versions
        // must then return false and leave the noise alone.
        const int l = static_cast<int>(rng() % 80) - 10, t = static_cast<int>(rng() % 60) - 10;
        const StretchClip clip{l, t, l + static_cast<int>(rng() % 60),
                               t + static_cast<int>(rng() % 50)};
        ExpectSame(src, dst_w, dst_h, dx, dy, dw, dh, sx, sy, sw, sh, clip);
        ExpectSame(src, dst_w, dst_h, dx, dy, dw, dh, sx, sy, sw, sh,
                   StretchClip{0, 0, dst_w, dst_h});
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, StretchPathTest,
                         ::testing::Values(StretchPath::kDefault, StretchPath::kBaseline),
                         [](const ::testing::TestParamInfo<StretchPath>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // name suffixes, and they must be unique.
                             return std::string(info.param == StretchPath::kBaseline ? "baseline"
                                                                                     : "default");
                         });

}  // namespace
}  // namespace platform
