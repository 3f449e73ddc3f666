/*
 * Checks how a gradient is cut into bands of one colour and how those bands are painted. Three
 * tests read the band list itself: the number of bands, their edges, their colours and the effect
 * of the two offsets. The last paints into a QImage and samples a pixel at both ends of each
 * direction. Colours are COLORREF values with red in the low byte, so 0x0000ff is pure red.
 */
#include "client/ui/gradient.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/draw.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using platform::COLORREF;
using platform::RECT;

// Black to red takes 255 colour steps, more than the 100 or 50 pixels, so the length is the limit
// and each band is one pixel wide.
TEST(GradientTest, OneBandPerPixelWhenTheColourStepsOutnumberThePixels) {
    for (int length : {100, 50}) {
        SCOPED_TRACE(length);
        CGradient gradient;
        gradient.direction = CGradient::kLeftToRight;
        gradient.SetColours({0x000000, 0x0000ff});
        std::vector<GradientBand> bands = gradient.Bands(RECT{0, 0, length, 10}, 0, 0);
        ASSERT_EQ(bands.size(), static_cast<size_t>(length));
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].end - bands[i].start, 1);
            EXPECT_EQ(bands[i].start, static_cast<int>(i));
        }
        EXPECT_EQ(bands.front().colour, 0x000000u);
    }
}

TEST(GradientTest, BandsSpanAndColourByTheFormula) {
    struct Case {
        COLORREF a, b;
        int length, budget;
    };
    // A different limit decides each case: 77 bands from the length, 40 from the budget, one from
    // a colour difference of 1, and one from no difference at all, where the floor of 1 keeps the
    // divisions by m valid.
    for (const Case& c : {Case{0x102030, 0xf0e0d0, 77, 1000}, Case{0xffffff, 0x000000, 300, 40},
                          Case{0x808080, 0x808081, 10, 10}, Case{0x00ff00, 0x00ff00, 20, 20}}) {
        SCOPED_TRACE(c.a);
        const int diff = std::max({std::abs(int(platform::GetRValue(c.b)) - platform::GetRValue(c.a)),
                                   std::abs(int(platform::GetGValue(c.b)) - platform::GetGValue(c.a)),
                                   std::abs(int(platform::GetBValue(c.b)) - platform::GetBValue(c.a))});
        const int m = std::max(1, std::min({diff, c.budget, c.length}));
        std::vector<GradientBand> bands = MakeTwoColourBands(c.a, c.b, c.length, c.budget);
        ASSERT_EQ(bands.size(), static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) {
            const GradientBand& band = bands[static_cast<size_t>(i)];
            // Integer division spreads the remainder: 300 pixels in 40 bands give 0 to 7, then 7
            // to 15. A band ends where the next one starts, so no pixel is skipped or shared.
            EXPECT_EQ(band.start, c.length * i / m);
            EXPECT_EQ(band.end, i == m - 1 ? c.length : c.length * (i + 1) / m);
            auto channel = [&](uint8_t (*get)(COLORREF)) {
                // The last band has the share (m - 1) / m and stops short of the end colour.
                // Negative differences round towards zero: from 255 to 0 in 40 bands, band 1 has
                // 255 - 6 = 249.
                return get(c.a) + (get(c.b) - get(c.a)) * i / m;
            };
            EXPECT_EQ(platform::GetRValue(band.colour), channel(platform::GetRValue));
            EXPECT_EQ(platform::GetGValue(band.colour), channel(platform::GetGValue));
            EXPECT_EQ(platform::GetBValue(band.colour), channel(platform::GetBValue));
        }
    }
}

TEST(GradientTest, ThreeStopsMakeTwoEqualSegmentsAndAnOffsetRotates) {
    CGradient gradient;
    gradient.SetColours({0x000000, 0x0000ff, 0x000000});
    ASSERT_EQ(gradient.SegmentSizes().size(), 2u);
    EXPECT_DOUBLE_EQ(gradient.SegmentSizes()[0], 50.0);
    const RECT rect{0, 0, 10, 200};
    std::vector<GradientBand> bands = gradient.Bands(rect, 0, 0);
    // Budget 200 shared by two segments of 100 pixels: 100 bands each.
    ASSERT_EQ(bands.size(), 200u);
    EXPECT_EQ(bands[99].end, 100);
    EXPECT_EQ(bands[100].start, 100);
    EXPECT_EQ(bands[100].colour, 0x0000ffu);
    EXPECT_EQ(bands.back().end, 200);

    std::vector<GradientBand> moved = gradient.Bands(rect, 30, 0);
    ASSERT_EQ(moved.size(), bands.size());
    for (const GradientBand& band : bands) {
        // Bands of one pixel move whole under the rotation: the one at 180 is found again at 10.
        const int at = (band.start + 30) % 200;
        auto it = std::find_if(moved.begin(), moved.end(),
                               [&](const GradientBand& b) { return b.start == at; });
        ASSERT_NE(it, moved.end()) << band.start;
        EXPECT_EQ(it->colour, band.colour);
    }
    EXPECT_EQ(gradient.Bands(rect, 230, 0), moved) << "modulo the length";
    // An end offset keeps only what lies before it.
    std::vector<GradientBand> head = gradient.Bands(rect, 0, 50);
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head.back().end, 50);
}

TEST(GradientTest, EveryDirectionDrawsFromItsEdgeAndALowDepthFillsOneColour) {
    ui_test::App();
    struct Case {
        int direction;
        QPoint first, last;
    };
    for (const Case& c : {Case{CGradient::kLeftToRight, {0, 5}, {99, 5}},
                          Case{CGradient::kRightToLeft, {99, 5}, {0, 5}},
                          Case{CGradient::kTopToBottom, {5, 0}, {5, 99}},
                          Case{CGradient::kBottomToTop, {5, 99}, {5, 0}}}) {
        SCOPED_TRACE(c.direction);
        CGradient gradient;
        gradient.direction = c.direction;
        gradient.SetColours({0x000000, 0x0000ff});
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        gradient.Draw(painter, RECT{0, 0, 100, 100});
        painter.end();
        EXPECT_EQ(image.pixelColor(c.first), QColor(0, 0, 0));
        // 99 * 255 / 100 truncates to 252, so the far pixel is not quite full red.
        EXPECT_EQ(image.pixelColor(c.last), QColor(99 * 255 / 100, 0, 0));

        QImage flat(100, 100, QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter low(&flat);
        gradient.SetColours({0x00ff00, 0x0000ff});
        // At depth 4 the first colour covers everything. Green at the far end shows that nothing
        // was blended towards red.
        gradient.Draw(low, RECT{0, 0, 100, 100}, 0, 0, 4);
        low.end();
        EXPECT_EQ(flat.pixelColor(c.first), QColor(0, 255, 0));
        EXPECT_EQ(flat.pixelColor(c.last), QColor(0, 255, 0));
    }
}

}  // namespace
