/*
 * Checks Surface storage and the three operations that write into it: CopyRect, StretchHalftone
 * and DrawLine. Most drawing tests follow one pattern: prepare a target with a known background,
 * run the operation, then compare every pixel with a value worked out separately, so that missing
 * pixels and stray writes both show. Clipping is tested by return value as well as by pixels,
 * since an operation with nothing visible to write must report false.
 */
#include "platform/gdi/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace platform {
namespace {

// Goes through memcpy because rows are byte pointers, which avoids alignment and aliasing trouble.
// The factor 4 ties this helper, SetPixel and Fill to 32-bit surfaces, and the caller must keep x
// and y in range.
uint32_t Pixel(const Surface& s, int x, int y) {
    uint32_t p;
    std::memcpy(&p, s.row(y) + x * 4, 4);
    return p;
}

void SetPixel(Surface& s, int x, int y, uint32_t p) {
    std::memcpy(s.row(y) + x * 4, &p, 4);
}

void Fill(Surface& s, uint32_t p) {
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            SetPixel(s, x, y, p);
        }
    }
}

// Works on raw bytes and not on pixels, so unlike Fill it also suits the 24-bit surface used
// below.
void FillRandom(Surface& s, unsigned seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < s.byteSize(); ++i) {
        s.bits()[i] = static_cast<uint8_t>(rng());
    }
}

TEST(SurfaceTest, CreateGivesPackedZeroedRowsForEachDepth) {
    struct Case {
        int depth;
        int stride;
    } cases[] = {{16, 14}, {24, 21}, {32, 28}};
    // Rows are packed without padding: 7 pixels of 24 bits take 21 bytes, not 24 as they would
    // with rows aligned to four bytes.
    for (const Case& c : cases) {
        Surface s(7, 3, c.depth);
        ASSERT_FALSE(s.empty()) << c.depth;
        EXPECT_EQ(s.stride(), c.stride);
        EXPECT_EQ(s.byteSize(), static_cast<size_t>(c.stride) * 3);
        EXPECT_EQ(s.bytesPerPixel(), c.depth / 8);
        for (size_t i = 0; i < s.byteSize(); ++i) {
            ASSERT_EQ(s.bits()[i], 0);
        }
    }
    for (auto [w, h, d] : {std::tuple{0, 3, 32}, {3, -1, 32}, {3, 3, 8}, {3, 3, 31}}) {
        Surface s;
        EXPECT_FALSE(s.Create(w, h, d));
        EXPECT_TRUE(s.empty());
    }
}

TEST(SurfaceTest, GetAndSetBitsCopyAtMostTheSurface) {
    Surface s(2, 2, 24);
    // The surface holds 2 * 2 * 3 = 12 bytes but is offered 20. Values start at 1, so a byte that
    // wasn't copied can't pass for a zeroed one, and the 0xEE at index 12 shows that GetBits
    // stopped in time.
    std::vector<uint8_t> in(20);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<uint8_t>(i + 1);
    }
    EXPECT_EQ(s.SetBits(in.data(), in.size()), 12u);
    std::vector<uint8_t> out(20, 0xEE);
    EXPECT_EQ(s.GetBits(out.data(), out.size()), 12u);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 12), 0);
    EXPECT_EQ(out[12], 0xEE);
    EXPECT_EQ(s.GetBits(out.data(), 5), 5u);
}

// Every destination pixel is either the source pixel the copy maps onto it or untouched.
TEST(SurfaceTest, CopyRectClipsToBothSurfaces) {
    struct Case {
        const char* name;
        int dx, dy, w, h, sx, sy;
    } cases[] = {
        {"inside", 1, 2, 3, 2, 0, 1},
        {"off the source's left and top", 2, 2, 4, 4, -2, -1},
        {"off the source's right and bottom", 0, 0, 6, 6, 3, 2},
        {"off the target's left and top", -2, -3, 5, 5, 0, 0},
        {"off the target's right and bottom", 6, 4, 5, 5, 0, 0},
        {"larger than both", -4, -4, 40, 40, -3, -2},
    };
    Surface src(5, 4, 32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Each source pixel carries its own coordinates, so a copy shifted by one pixel is
            // caught. The top byte keeps pixel (0, 0) from being zero.
            SetPixel(src, x, y, 0x01000000u | (y << 8) | x);
        }
    }
    for (const Case& c : cases) {
        Surface dst(8, 6, 32);
        Fill(dst, 0xEEEEEEEEu);
        EXPECT_TRUE(CopyRect(dst, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy)) << c.name;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Maps each target pixel back to its source. For the case at 2, 2 with source -2,
                // -1, only offsets 2 to 3 across and 1 to 3 down hit the source, so target columns
                // 4 to 5 and rows 3 to 5 change.
                int ox = x - c.dx, oy = y - c.dy;  // offset in the rectangle
                int px = c.sx + ox, py = c.sy + oy;
                bool copied = ox >= 0 && ox < c.w && oy >= 0 && oy < c.h && px >= 0 && px < 5 &&
                              py >= 0 && py < 4;
                uint32_t want = copied ? (0x01000000u | (py << 8) | px) : 0xEEEEEEEEu;
                ASSERT_EQ(Pixel(dst, x, y), want) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(SurfaceTest, CopyRectRefusesOtherDepthsAndEmptyParts) {
    Surface a(4, 4, 32), b(4, 4, 16), c(4, 4, 32);
    EXPECT_FALSE(CopyRect(a, 0, 0, 4, 4, b, 0, 0));
    EXPECT_FALSE(CopyRect(a, 4, 0, 4, 4, c, 0, 0));   // wholly right of the target
    EXPECT_FALSE(CopyRect(a, 0, 0, 4, 4, c, 0, -4));  // wholly above the source
    EXPECT_FALSE(CopyRect(a, 0, 0, 0, 4, c, 0, 0));
    Surface d(3, 2, 24), e(3, 2, 24);
    FillRandom(e, 3);
    EXPECT_TRUE(CopyRect(d, 0, 0, 3, 2, e, 0, 0));
    EXPECT_EQ(std::memcmp(d.bits(), e.bits(), d.byteSize()), 0);
}

TEST(StretchHalftoneTest, EqualSizeIsByteIdentical) {
    Surface src(37, 23, 32), dst(37, 23, 32);
    FillRandom(src, 1);
    ASSERT_TRUE(StretchHalftone(dst, 0, 0, 37, 23, src, 0, 0, 37, 23));
    EXPECT_EQ(std::memcmp(dst.bits(), src.bits(), src.byteSize()), 0);
}

TEST(StretchHalftoneTest, UniformColourStaysExact) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{800, 600, 1000, 750}, {7, 5, 3, 2},         {3, 3, 10, 1},
                 {1, 1, 9, 4},          {640, 480, 333, 251}, {5, 9, 5, 2}};
    // Exact colours need weights that add up to exactly one. For 7 to 3 pixels the reference first
    // gets 7021, 7021 and 2340, which is 2 short of 16384, and adds the 2 to the largest weight.
    for (const Case& c : cases) {
        for (uint32_t colour : {0xFFFFFFFFu, 0xFF336699u, 0x00010203u}) {
            Surface src(c.sw, c.sh, 32), dst(c.dw, c.dh, 32);
            Fill(src, colour);
            ASSERT_TRUE(StretchHalftone(dst, 0, 0, c.dw, c.dh, src, 0, 0, c.sw, c.sh));
            for (int y = 0; y < c.dh; ++y) {
                for (int x = 0; x < c.dw; ++x) {
                    ASSERT_EQ(Pixel(dst, x, y), colour) << c.sw << "x" << c.sh << " -> " << c.dw
                                                        << "x" << c.dh << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(StretchHalftoneTest, ShrinkAveragesAndGrowInterpolates) {
    // 2 x 2 -> 1 x 1: the mean of each channel.
    Surface src(2, 2, 32), one(1, 1, 32);
    // Each channel is averaged by itself. The lowest byte is (0 + 16 + 8 + 32) / 4 = 14, or 0x0E,
    // and the third is (0 + 255 + 0 + 253) / 4 = 127, or 0x7F.
    SetPixel(src, 0, 0, 0x00000000u);
    SetPixel(src, 1, 0, 0x40FF0810u);
    SetPixel(src, 0, 1, 0x80000408u);
    SetPixel(src, 1, 1, 0xC0FD0C20u);
    ASSERT_TRUE(StretchHalftone(one, 0, 0, 1, 1, src, 0, 0, 2, 2));
    EXPECT_EQ(Pixel(one, 0, 0), 0x607F060Eu);

    // 2 -> 4 across: samples at -0.25, 0.25, 0.75 and 1.25 source pixels.
    Surface row(2, 1, 32), wide(4, 1, 32);
    // The outer samples lie beyond the source centres and take the edge pixel unchanged; the inner
    // ones mix, such as 0.25 * 100 = 25.
    SetPixel(row, 0, 0, 0x00000000u);
    SetPixel(row, 1, 0, 0x64646464u);  // 100 in every channel
    ASSERT_TRUE(StretchHalftone(wide, 0, 0, 4, 1, row, 0, 0, 2, 1));
    EXPECT_EQ(Pixel(wide, 0, 0), 0x00000000u);
    EXPECT_EQ(Pixel(wide, 1, 0), 0x19191919u);  // 25
    EXPECT_EQ(Pixel(wide, 2, 0), 0x4B4B4B4Bu);  // 75
    EXPECT_EQ(Pixel(wide, 3, 0), 0x64646464u);

    // 4 -> 2 down, 1 -> 1 across: pairs averaged.
    Surface column(1, 4, 32), half(1, 2, 32);
    SetPixel(column, 0, 0, 10);
    SetPixel(column, 0, 1, 20);
    SetPixel(column, 0, 2, 30);
    SetPixel(column, 0, 3, 50);
    ASSERT_TRUE(StretchHalftone(half, 0, 0, 1, 2, column, 0, 0, 1, 4));
    EXPECT_EQ(Pixel(half, 0, 0), 15u);
    EXPECT_EQ(Pixel(half, 0, 1), 40u);
}

TEST(StretchHalftoneTest, ClipsTheTargetAndChecksTheSource) {
    Surface src(20, 10, 32), full(30, 15, 32), part(20, 10, 32);
    FillRandom(src, 7);
    ASSERT_TRUE(StretchHalftone(full, 0, 0, 30, 15, src, 0, 0, 20, 10));
    Fill(part, 0xEEEEEEEEu);
    // Clipping must not move the sampling grid: pixel (x, y) here equals (x + 5, y + 3) of the
    // full stretch. The largest indices are 24 and 12, inside 30 x 15, so the whole target is
    // covered.
    ASSERT_TRUE(StretchHalftone(part, -5, -3, 30, 15, src, 0, 0, 20, 10));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            uint32_t want = (x + 5 < 30 && y + 3 < 15) ? Pixel(full, x + 5, y + 3) : 0xEEEEEEEEu;
            ASSERT_EQ(Pixel(part, x, y), want) << x << "," << y;
        }
    }
    // A source rectangle that sticks out is refused, not clipped: 16 + 5 = 21 passes the width of
    // 20. The target is clipped instead, and fails only when nothing of it is visible, as at x =
    // 20.
    EXPECT_FALSE(StretchHalftone(part, 0, 0, 5, 5, src, -1, 0, 5, 5));
    EXPECT_FALSE(StretchHalftone(part, 0, 0, 5, 5, src, 16, 0, 5, 5));
    EXPECT_FALSE(StretchHalftone(part, 20, 0, 5, 5, src, 0, 0, 5, 5));
    Surface low(4, 4, 16);
    EXPECT_FALSE(StretchHalftone(low, 0, 0, 4, 4, low, 0, 0, 2, 2));
}

TEST(StretchHalftoneTest, AClippedStretchWritesExactlyItsPartOfTheWhole) {
    struct Case {
        int sw, sh, dw, dh;  // grow, shrink, mixed, equal
    };
    const Case sizes[] = {{40, 30, 50, 37}, {40, 30, 17, 11}, {40, 30, 90, 12}, {40, 30, 40, 30}};
    const StretchClip clips[] = {{3, 2, 9, 7}, {0, 0, 1, 1}, {-5, -5, 200, 4}, {10, 10, 10, 20}};
    for (const Case& c : sizes) {
        Surface src(c.sw, c.sh, 32), whole(c.dw, c.dh, 32);
        FillRandom(src, static_cast<unsigned>(c.dw));
        ASSERT_TRUE(StretchHalftone(whole, 0, 0, c.dw, c.dh, src, 0, 0, c.sw, c.sh));
        for (const StretchClip& clip : clips) {
            // The number identifies the failing pair: 5003 is the 50-wide case with the clip
            // starting at 3.
            SCOPED_TRACE(c.dw * 100 + clip.left);
            Surface part(c.dw, c.dh, 32);
            Fill(part, 0xEEEEEEEEu);
            // Covers just the ways in which the clips listed above can be empty; a new clip with
            // no height or wholly left of the surface would need another term. The pixel loop runs
            // for empty clips too and then expects only the background.
            bool empty = clip.right <= clip.left || clip.left >= c.dw || clip.top >= c.dh;
            EXPECT_EQ(StretchHalftone(part, 0, 0, c.dw, c.dh, src, 0, 0, c.sw, c.sh, clip), !empty);
            for (int y = 0; y < c.dh; ++y) {
                for (int x = 0; x < c.dw; ++x) {
                    bool inside =
                        x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                    ASSERT_EQ(Pixel(part, x, y), inside ? Pixel(whole, x, y) : 0xEEEEEEEEu)
                        << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace platform

// Leaving out the end point lets joined lines share a corner without setting it twice. From (2, 8)
// up to (2, 3), rows 8 to 4 are set, which makes 5 pixels.
TEST(DrawLineTest, SetsEveryPointButTheLastAndClips) {
    struct Case {
        int x0, y0, x1, y1;
        int expected;  // pixels set
    };
    // A 10 x 10 surface; a line to (x1, y1) leaves (x1, y1) itself out.
    const Case cases[] = {
        {1, 1, 6, 1, 5},     // horizontal
        {2, 8, 2, 3, 5},     // vertical, upwards
        {0, 0, 4, 4, 4},     // diagonal
        {3, 3, 3, 3, 0},     // empty
        {-5, 2, 15, 2, 10},  // clipped to the surface's row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0 * 1000 + c.y0 * 100 + c.x1 * 10 + c.y1);
        platform::Surface s(10, 10, 32);
        platform::DrawLine(s, c.x0, c.y0, c.x1, c.y1, 0xff27fe2d);
        int set = 0;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                uint32_t p;
                std::memcpy(&p, s.row(y) + x * 4, 4);
                // A new surface is zeroed and the line colour isn't zero, so any nonzero pixel was
                // drawn.
                if (p) {
                    EXPECT_EQ(p, 0xff27fe2du);
                    ++set;
                }
            }
        }
        EXPECT_EQ(set, c.expected);
        // The clipped case ends at x = 15, outside the row, so there is no end pixel to read.
        if (c.x1 >= 0 && c.x1 < 10) {
            uint32_t end;
            std::memcpy(&end, s.row(c.y1) + c.x1 * 4, 4);
            EXPECT_EQ(end, 0u);
        }
    }
    platform::Surface rgb(4, 4, 24);
    platform::DrawLine(rgb, 0, 0, 3, 0, 0xffffffff);  // only 32-bit surfaces are drawn on
    EXPECT_EQ(rgb.bits()[0], 0);
}
