// The owner-drawn splitter: its layout rules, the bars' pixels in each style, and dragging.
#include "client/ui/skin_splitter.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "platform/ui/draw.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using namespace platform;
using ui_test::UiTest;
using Info = CSkinSplitterWnd::RowColInfo;

// Runs the layout on bare numbers, without a window. The current sizes start at -1, a value no
// expected result has, so a pane the layout forgets to set shows up.
std::vector<int> Layout(int extent, std::vector<std::pair<int, int>> ideal_min) {
    std::vector<Info> axis;
    for (auto [ideal, min] : ideal_min) {
        axis.push_back(Info{ideal, min, -1});
    }
    CSkinSplitterWnd::LayoutAxis(extent, &axis);
    std::vector<int> sizes;
    for (const Info& info : axis) {
        sizes.push_back(info.current);
    }
    return sizes;
}

TEST(SkinSplitterLayout, TheRules) {
    struct Case {
        const char* rule;
        int extent;
        std::vector<std::pair<int, int>> ideal_min;  // the last one's ideal is never used
        std::vector<int> sizes;
    };
    // The border takes one pixel at either end and a bar takes 5. With extent 500 the inside is
    // 498, and 498 - 300 - 5 leaves 193 for the last pane. With extent 100 and a first pane of 85,
    // 98 - 85 - 5 leaves 8, below the minimum of 10, so the first pane gets all 98. A first pane
    // of 80 leaves 13 for the middle one, which is above its minimum, so it is cut from 50 to 13
    // and the last gets 0.
    const Case cases[] = {
        {"one pane fills the inside of the border", 50, {{0, 10}}, {48}},
        {"ideal sizes in order, the last takes the rest", 500, {{300, 10}, {0, 10}}, {300, 193}},
        {"the frame's inner column", 600, {{50, 10}, {140, 10}, {120, 10}, {0, 10}},
         {50, 140, 120, 273}},
        {"ideal below its minimum: no space, the bar stays", 100, {{5, 10}, {0, 10}}, {0, 93}},
        {"ideal 0 with minimum 0: no space either", 100, {{0, 0}, {0, 10}}, {0, 93}},
        {"too little left for the minimum: the room goes to the pane before", 100,
         {{85, 10}, {0, 10}}, {98, 0}},
        {"a middle pane that does not fit whole is cut, those after get nothing", 100,
         {{80, 10}, {50, 10}, {0, 10}}, {80, 13, 0}},
        {"no room for the bar: the pane takes it", 100, {{95, 10}, {0, 10}}, {98, 0}},
        {"an ideal past the end is cut to the inside", 100, {{200, 10}, {0, 10}}, {98, 0}},
        {"exactly the bar left", 100, {{88, 10}, {0, 0}}, {88, 5}},
        {"nothing inside the border", 2, {{10, 10}, {0, 10}}, {0, 0}},
        {"a negative extent", -5, {{10, 10}, {0, 10}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(Layout(c.extent, c.ideal_min), c.sizes);
    }
    // Positions count the leading border pixel and the bars passed: 1, then 1 + 50 + 5 = 56, then
    // 56 + 140 + 5 = 201.
    std::vector<Info> axis{{50, 10, 0}, {140, 10, 0}, {0, 10, 0}};
    CSkinSplitterWnd::LayoutAxis(400, &axis);
    EXPECT_EQ(CSkinSplitterWnd::PanePosition(axis, 0), 1);
    EXPECT_EQ(CSkinSplitterWnd::PanePosition(axis, 1), 56);
    EXPECT_EQ(CSkinSplitterWnd::PanePosition(axis, 2), 201);
}

// A top-level window holding a splitter of rows x cols at the given size, with a pane of
// ours in each cell.
class SplitterTest : public UiTest {
protected:
    // Builds the windows from the outside in, because each child needs its parent's handle. Tests
    // call it first, then set the row or column sizes and lay out again.
    void Make(int rows, int cols, int width, int height) {
        ASSERT_TRUE(frame.CreateUi(new QWidget, "frame", WS_POPUP, 0));
        MoveWindow(frame.GetSafeHwnd(), 0, 0, width + 20, height + 20, true);
        ShowWindow(frame.GetSafeHwnd(), SW_SHOW);  // shown: a new size reaches WM_SIZE
        ASSERT_TRUE(splitter.CreateStatic(frame.GetSafeHwnd(), rows, cols));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                auto pane = std::make_unique<UiWindow>();
                ASSERT_TRUE(pane->CreateUi(new QWidget, "pane", WS_CHILD | WS_VISIBLE,
                                           splitter.GetSafeHwnd()));
                splitter.SetPane(r, c, pane->GetSafeHwnd());
                // Panes are stored row by row, so cell (r, c) is panes[r * cols + c].
                panes.push_back(std::move(pane));
            }
        }
        MoveWindow(splitter.GetSafeHwnd(), 0, 0, width, height, true);
        splitter.RecalcLayout();
    }
    // Calls the painting directly on an image, without a paint event. The black ground makes a
    // spot that was never painted differ from the expected colours.
    QImage Render() {
        QImage image(splitter.widget()->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        splitter.Paint(painter, image.width(), image.height());
        return image;
    }
    // Neighbouring pixels differ in both directions, so a tile shifted by a single pixel is
    // noticed. The seed keeps two patterns apart, so taking the wrong bitmap is noticed too.
    static QImage Pattern(int w, int h, int seed) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                image.setPixelColor(x, y, QColor((x * 37 + seed) % 256, (y * 59 + seed) % 256,
                                                 (x * y * 13 + seed) % 256));
            }
        }
        return image;
    }
    // Every pixel of every bar shows the bitmap at (x mod w, y mod h) of the splitter.
    void ExpectTiled(const QImage& image, const QImage& bitmap, bool vertical_bars) {
        int bars = 0;
        const int count = vertical_bars ? splitter.GetColumnCount() : splitter.GetRowCount();
        // There is no bar after the last pane, hence k + 1.
        for (int k = 0; k + 1 < count; ++k) {
            RECT cell = vertical_bars ? splitter.GetPaneRect(0, k) : splitter.GetPaneRect(k, 0);
            // The pane's right or bottom edge is exclusive, which makes it the first pixel of the
            // bar.
            const int start = vertical_bars ? cell.right : cell.bottom;
            for (int a = start; a < start + CSkinSplitterWnd::kBarSize; ++a) {
                // The bar is checked over the full length of the image, including the outermost
                // pixels where other styles draw a border.
                const int length = vertical_bars ? image.height() : image.width();
                for (int b = 0; b < length; ++b) {
                    const int x = vertical_bars ? a : b;
                    const int y = vertical_bars ? b : a;
                    ASSERT_EQ(image.pixelColor(x, y),
                              bitmap.pixelColor(x % bitmap.width(), y % bitmap.height()))
                        << x << "," << y;
                }
            }
            ++bars;
        }
        // Guards against a loop that compared nothing, which would otherwise pass.
        EXPECT_EQ(bars, count - 1);
    }

    // Members are destroyed from the last to the first: the panes, then the splitter, then the
    // frame, so children go before their parents.
    UiWindow frame;
    CSkinSplitterWnd splitter;
    std::vector<std::unique_ptr<UiWindow>> panes;
};

TEST_F(SplitterTest, PanesSitInTheirCells) {
    Make(1, 2, 400, 300);
    splitter.SetColumnInfo(0, 250, 10);
    splitter.RecalcLayout();
    RECT left = splitter.GetPaneRect(0, 0);
    RECT right = splitter.GetPaneRect(0, 1);
    // The border takes the first pixel, so the left pane covers x 1 to 250, the bar 251 to 255,
    // and the right pane starts at 256. It ends before 399, where the right border lies.
    EXPECT_EQ(panes[0]->widget()->geometry(), QRect(1, 1, 250, 298));
    EXPECT_EQ(right.left, 256);
    EXPECT_EQ(panes[1]->widget()->geometry(),
              QRect(right.left, right.top, right.Width(), right.Height()));
    EXPECT_EQ(right.right, 399);
    EXPECT_EQ(left.bottom, 299);
    // A new size lays the panes out again.
    MoveWindow(splitter.GetSafeHwnd(), 0, 0, 500, 300, true);
    EXPECT_EQ(splitter.GetPaneRect(0, 1).right, 499);
    EXPECT_EQ(panes[1]->widget()->width(), 499 - 256);
}

TEST_F(SplitterTest, Style2TilesTheBarsFromTheSplittersOrigin) {
    // The bars start at x = 61 and x = 137, which are columns 5 and 4 of the 7 wide bitmap. Tiling
    // that began anew at a bar's own edge would start with column 0 and fail.
    Make(1, 3, 203, 61);
    splitter.SetColumnInfo(0, 60, 10);
    splitter.SetColumnInfo(1, 71, 10);
    splitter.RecalcLayout();
    const QImage vertical = Pattern(7, 3, 5);
    const QImage horizontal = Pattern(4, 4, 90);
    splitter.SetStyle(2);
    splitter.SetBarBitmaps(&vertical, &horizontal);
    ExpectTiled(Render(), vertical, true);
    // The face's own painting is the same.
    QImage shown(splitter.widget()->size(), QImage::Format_RGB32);
    // This goes through the widget's paint event, where Render called Paint itself.
    splitter.widget()->render(&shown);
    ExpectTiled(shown, vertical, true);
}

TEST_F(SplitterTest, HorizontalBarsTakeTheHorizontalBitmap) {
    // The bars start at y = 51 and y = 126, which are rows 3 and 2 of the 4 high bitmap, so again
    // neither begins on a tile's edge.
    Make(3, 1, 90, 240);
    splitter.SetRowInfo(0, 50, 10);
    splitter.SetRowInfo(1, 70, 10);
    splitter.RecalcLayout();
    const QImage vertical = Pattern(7, 3, 5);
    const QImage horizontal = Pattern(6, 4, 90);
    splitter.SetStyle(2);
    splitter.SetBarBitmaps(&vertical, &horizontal);
    ExpectTiled(Render(), horizontal, false);
}

TEST_F(SplitterTest, BarsAndBordersOfEachStyle) {
    Make(1, 2, 100, 50);
    splitter.SetColumnInfo(0, 40, 10);
    splitter.RecalcLayout();
    // The expected colours come from the running palette, because they depend on the desktop's
    // theme.
    const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    const QColor shadow = QApplication::palette().color(QPalette::Active, QPalette::Dark);
    const QColor light = QApplication::palette().color(QPalette::Active, QPalette::Light);
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const QColor bar_colour(10, 120, 200);
    EXPECT_EQ(ToQColor(splitter.GetBarColor()).rgb(), shadow.rgb()) << "the button shadow";
    // A colour of our own tells the styles that use the bar colour from those that use the button
    // shadow, its default.
    splitter.SetBarColor(ToColorRef(bar_colour));
    const int bar_x = splitter.GetPaneRect(0, 0).right;  // 41
    const QImage box = Pattern(3, 2, 40);
    splitter.SetBoxBitmap(&box);
    struct Case {
        int style;
        QColor bar_middle;   // the bar's inner pixel
        QColor border_top;   // (5, 0)
        QColor border_bottom;
    };
    const Case cases[] = {
        {0, face, shadow, light},
        {1, bar_colour, grey, light},
        {2, face, face, face},  // a plain bar without a bitmap, no border
        {3, face, face, face},
        {4, bar_colour, bar_colour, bar_colour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        splitter.SetStyle(c.style);
        QImage image = Render();
        // Two pixels in is the middle of the 5 pixel bar, clear of any edge lines; 25 is half the
        // height, clear of the box at the top.
        EXPECT_EQ(image.pixel(bar_x + 2, 25), c.bar_middle.rgb());
        EXPECT_EQ(image.pixel(5, 0), c.border_top.rgb());
        EXPECT_EQ(image.pixel(5, 49), c.border_bottom.rgb());
        if (c.style == 3) {
            // The box starts at the bar's left edge and the splitter's top, so this point is the
            // last pixel of the 3 x 2 bitmap.
            EXPECT_EQ(image.pixel(bar_x + 2, 1), box.pixel(2, 1)) << "the box";
        } else {
            EXPECT_NE(image.pixel(bar_x + 2, 1), box.pixel(2, 1));
        }
    }
    // A number outside the styles is ignored, which leaves the 4 set by the last pass of the loop.
    splitter.SetStyle(9);
    EXPECT_EQ(splitter.GetStyle(), 4) << "no such style";
}

TEST_F(SplitterTest, DraggingABarResizesBothNeighbours) {
    ui_test::Watchdog watchdog(20);
    // The inside is 598 high: rows of 50, 140 and 120 with three bars of 5 leave 273 for the last
    // row.
    Make(4, 1, 200, 600);
    splitter.SetRowInfo(0, 50, 10);
    splitter.SetRowInfo(1, 140, 10);
    splitter.SetRowInfo(2, 120, 10);
    splitter.RecalcLayout();
    QWidget* face = splitter.widget();
    // Delivers the event straight to the widget, so the test does not depend on where the real
    // pointer is. x is fixed, since horizontal bars move along y.
    auto send = [&](QEvent::Type type, int y, Qt::MouseButtons buttons) {
        QPointF at(100, y);
        QMouseEvent event(type, at, face->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(face, &event);
    };
    // The bar under row 1 (rows 0 and 2 keep their places).
    const int bar = splitter.GetPaneRect(1, 0).bottom + 2;
    send(QEvent::MouseButtonPress, bar, Qt::LeftButton);
    send(QEvent::MouseMove, bar + 10, Qt::LeftButton);
    // The drag is measured from the press, not added up move by move: the total is 30, not 10 +
    // 30.
    send(QEvent::MouseMove, bar + 30, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, bar + 30, Qt::NoButton);
    EXPECT_EQ(splitter.GetRowInfo(0).current, 50);
    EXPECT_EQ(splitter.GetRowInfo(1).current, 170);
    // The ideal size has to follow as well, or the next layout would put the bar back.
    EXPECT_EQ(splitter.GetRowInfo(1).ideal, 170);
    EXPECT_EQ(splitter.GetRowInfo(2).current, 90);
    // Row 1 grew by the 30 that row 2 lost, so everything below them stays where it was.
    EXPECT_EQ(splitter.GetPaneRect(3, 0).top, 1 + 50 + 5 + 140 + 5 + 120 + 5);
    EXPECT_EQ(panes[1]->widget()->height(), 170);
    // The last bar: the last row gives up what the one above takes.
    const int last_before = splitter.GetRowInfo(3).current;
    const int last_bar = splitter.GetPaneRect(2, 0).bottom + 1;
    send(QEvent::MouseButtonPress, last_bar, Qt::LeftButton);
    // No move comes between press and release, so the release position itself must count. Going up
    // by 40 takes row 2 from 90 to 50 and the last row from 273 to 313.
    send(QEvent::MouseButtonRelease, last_bar - 40, Qt::NoButton);
    EXPECT_EQ(splitter.GetRowInfo(2).current, 50);
    EXPECT_EQ(splitter.GetRowInfo(3).current, last_before + 40);
    // A press beside the bars drags nothing.
    send(QEvent::MouseButtonPress, 20, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 300, Qt::NoButton);
    EXPECT_EQ(splitter.GetRowInfo(0).current, 50);
}

}  // namespace

// The product's own skins, as the build installs them beside pelo.
#include "client/app/layout_config.h"
#include "client/ui/skin_services.h"
#include "platform/ui/skin_library.h"

namespace {

TEST_F(UiTest, TheInstalledSkinsNameTheirBitmaps) {
    const std::string skins = std::string(PELO_BIN_DIR) + "/skins/";
    CMainLayoutConfig config;
    const struct {
        const char* folder;
        const char* name;
    } expected[] = {{"skin1", "青竹"}, {"skin2", "海蓝"}};
    CSkinLayer layer;
    for (const auto& skin : expected) {
        SCOPED_TRACE(skin.folder);
        const std::string ini = skins + skin.folder + "/skin.ini";
        EXPECT_EQ(config.GetSkinName(ini), skin.name);
        // The lookups below name a key but no skin, so they depend on this load having succeeded.
        // The second skin is loaded over the first with no unloading between them.
        ASSERT_EQ(layer.LoadSkin(ini), 1);
        for (const char* key : {"SplitterVerBK", "SplitterHorBK", "CommDlgBK"}) {
            const QImage* picture = platform::skinppGetBitmapRes(key);
            ASSERT_NE(picture, nullptr) << key;
            EXPECT_GT(picture->width(), 0);
        }
        const QImage* vertical = platform::skinppGetBitmapRes("SplitterVerBK");
        // A bitmap exactly as wide as a bar shows each of its columns once across it, whichever
        // column the tiling starts with there.
        EXPECT_EQ(vertical->width(), CSkinSplitterWnd::kBarSize);
    }
    // Leaves no skin loaded for the tests that follow in this process.
    layer.UnloadSkin();
}

}  // namespace
