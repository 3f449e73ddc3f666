// The status window's skin, the wait bar's bands and painting, and the memory drawing helper.
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <filesystem>

#include "client/app/comm_thread.h"
#include "client/ui/comm_status_dlg.h"
#include "client/ui/mem_dc.h"
#include "client/ui/wait_bar_ctrl.h"
#include "platform/msg/message_queue.h"
#include "tests/client/client_test_util.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;

// Band 0 has the background colour and band 3 the foreground; those between move by a third of the
// difference, worked out for red, green and blue separately. Red on black has a step of 255 / 3 =
// 85, giving 0, 85, 170, 255 and then 170, 85 on the way down.
TEST(WaitBarBands, StepAThirdOfTheWayTowardsTheBackground) {
    struct Case {
        COLORREF foreground, background;
        std::array<COLORREF, 6> bands;
    };
    const Case cases[] = {
        // Red on black.
        {RGB(255, 0, 0),
         RGB(0, 0, 0),
         {RGB(0, 0, 0), RGB(85, 0, 0), RGB(170, 0, 0), RGB(255, 0, 0), RGB(170, 0, 0),
          RGB(85, 0, 0)}},
        // Darker than the background: the steps go upwards.
        {RGB(0, 0, 0),
         RGB(255, 255, 255),
         {RGB(255, 255, 255), RGB(170, 170, 170), RGB(85, 85, 85), RGB(0, 0, 0), RGB(85, 85, 85),
          RGB(170, 170, 170)}},
        // The defaults: steps truncate towards zero, per channel.
        {CCommStatusDlg::kDefaultForeground,
         CCommStatusDlg::kDefaultBackground,
         {RGB(115, 148, 65), RGB(92, 122, 52), RGB(69, 96, 39), 0, RGB(69, 96, 39),
          RGB(92, 122, 52)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.foreground);
        std::array<COLORREF, 6> bands = CWaitBarCtrl::ComputeBands(c.foreground, c.background);
        for (int i = 0; i < 6; ++i) {
            // Band 3 is compared with the foreground itself, since the table's last case has a
            // bare 0 in that place.
            EXPECT_EQ(bands[i], i == 3 ? c.foreground : c.bands[i]) << "band " << i;
        }
    }
}

// Band i covers [right / 6 x i, right / 6 x (i + 1)), the last one up to the edge.
TEST(WaitBarPaint, SixBandsAndTheLastToTheEdge) {
    CWaitBarCtrl::State state;
    state.background = RGB(1, 2, 3);
    for (int i = 0; i < 6; ++i) {
        // The red value carries the band's number times ten, which band_at divides out again.
        state.bands[i] = RGB(static_cast<uint8_t>(10 * i), 0, 0);
    }
    QImage image(65, 9, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before pixels
        // are read.
        QPainter painter(&image);
        CWaitBarCtrl::Paint(painter, RECT{0, 0, 65, 9}, state);
    }
    auto band_at = [&](int x) { return qRed(image.pixel(x, 4)) / 10; };
    EXPECT_EQ(band_at(0), 0);
    EXPECT_EQ(band_at(9), 0);
    EXPECT_EQ(band_at(10), 1);
    EXPECT_EQ(band_at(49), 4);
    EXPECT_EQ(band_at(50), 5);
    EXPECT_EQ(band_at(64), 5) << "the last band reaches the right edge";
    EXPECT_EQ(qRed(image.pixel(30, 8)), 30) << "full height";
}

// Drawing is collected in memory and reaches the target when the CMemDC is destroyed. The inner
// block therefore sets the moment of the copy, and the outer one ends the painter before the
// result is read.
TEST(MemDC, DrawsWithTheTargetsCoordinatesAndCopiesOnlyItsRectangle) {
    QImage target(40, 30, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        {
            // Covers x 10 to 29 and y 5 to 14; the checks at the end look just inside and just
            // outside these edges.
            CMemDC memory(&painter, QRect(10, 5, 20, 10));
            ASSERT_TRUE(memory.IsMemory());
            // Fills far more than the rectangle, to show that the surplus does not reach the
            // target.
            memory->fillRect(QRect(0, 0, 40, 30), Qt::red);
            // Given in the target's coordinates, so it must turn up at (12, 7) and not be shifted
            // by the rectangle's corner.
            memory->fillRect(QRect(12, 7, 2, 2), Qt::blue);
            EXPECT_EQ(target.pixel(15, 10), qRgb(255, 255, 255)) << "nothing before the copy";
        }
        // A rectangle without area draws straight into the target.
        CMemDC straight(&painter, QRect(0, 0, 0, 0));
        EXPECT_FALSE(straight.IsMemory());
        straight->fillRect(QRect(0, 29, 1, 1), Qt::green);
    }
    EXPECT_EQ(target.pixel(10, 5), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(29, 14), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(12, 7), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(9, 5), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(30, 14), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(10, 15), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(0, 29), qRgb(0, 255, 0));
}

class StatusDlgTest : public ClientTest {
protected:
    void SetSkin(CCommStatusDlg& dialog, const std::string& path) {
        // The path travels in wParam as a block that this helper does not release. SendMessage
        // returns after the handler has run, so the new skin can be checked at once.
        SendMessage(dialog.GetSafeHwnd(), CCommStatusDlg::kMsgSkinPath,
                    reinterpret_cast<WPARAM>(NewStatusTextBlock(path)), 0);
    }
    // An empty argument leaves its key out of the ini, which is how the tests reach the default
    // colours and the plain background.
    std::string WriteSkin(const std::string& name, const std::string& background,
                          const std::string& fg, const std::string& bg) {
        std::string folder = root_ + "skins/" + name + "/";
        std::filesystem::create_directories(folder);
        std::string ini = folder + "skin.ini";
        if (!background.empty()) {
            WritePrivateProfileString("BitmapResource", "CommDlgBK", background.c_str(), ini);
        }
        if (!fg.empty()) {
            WritePrivateProfileString("CommColors", "WaitBarfg", fg.c_str(), ini);
        }
        if (!bg.empty()) {
            WritePrivateProfileString("CommColors", "WaitBarbg", bg.c_str(), ini);
        }
        // Written in any case, so the ini exists even when the other keys are left out.
        WritePrivateProfileString("Other", "Key", "1", ini);
        return ini;
    }
    QRgb BackgroundPixel(CCommStatusDlg& dialog) {
        QImage shot = dialog.widget()->grab().toImage();
        // A point near the corner, where the window shows its background.
        return shot.pixel(2, 2);
    }
};

TEST_F(StatusDlgTest, SkinGivesTheBackgroundAndTheBarsColours) {
    TestApp app(program_);
    CCommStatusDlg dialog;
    ASSERT_TRUE(dialog.CreateHidden());
    EXPECT_EQ(dialog.GetSkinPath(), "") << "the game's ini names no skin";
    EXPECT_FALSE(dialog.HasBackgroundBitmap());
    EXPECT_EQ(dialog.WaitBar().GetForeground(), CCommStatusDlg::kDefaultForeground);
    EXPECT_EQ(dialog.WaitBar().GetBackground(), CCommStatusDlg::kDefaultBackground);
    dialog.ShowText("x", 0);
    // Without a bitmap the ground is the palette's button colour.
    EXPECT_EQ(BackgroundPixel(dialog), dialog.widget()->palette().color(QPalette::Button).rgb());

    // A skin with a bitmap beside its ini and both colours.
    std::string good = WriteSkin("good", "CommBK.bmp", "255 0 0", "0 0 0");
    QImage bitmap(8, 8, QImage::Format_RGB32);
    bitmap.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(bitmap.save(QString::fromStdString(root_ + "skins/good/commbk.bmp"), "BMP"));
    SetSkin(dialog, good);
    EXPECT_EQ(dialog.GetSkinPath(), good);
    EXPECT_TRUE(dialog.HasBackgroundBitmap()) << "found ignoring case";
    EXPECT_EQ(dialog.WaitBar().GetForeground(), RGB(255, 0, 0));
    // The new colours must also reach the bands: one step past the peak is 255 - 85 = 170.
    EXPECT_EQ(dialog.WaitBar().GetBandColor(4), RGB(170, 0, 0));
    EXPECT_EQ(BackgroundPixel(dialog), qRgb(10, 200, 30));

    // Out of the skin's folder, missing, or no skin at all: no bitmap; missing colours: the
    // defaults.
    std::filesystem::copy_file(root_ + "skins/good/commbk.bmp", root_ + "outside.bmp");
    for (const std::string& skin : {WriteSkin("escape", "../../outside.bmp", "", ""),
                                    WriteSkin("missing", "nothere.bmp", "", ""), std::string()}) {
        SCOPED_TRACE(skin);
        // The first of these follows a skin with a bitmap and its own colours, so it also shows
        // that the old ones are dropped.
        SetSkin(dialog, skin);
        EXPECT_FALSE(dialog.HasBackgroundBitmap());
        EXPECT_EQ(dialog.WaitBar().GetForeground(), CCommStatusDlg::kDefaultForeground);
        EXPECT_EQ(dialog.WaitBar().GetBackground(), CCommStatusDlg::kDefaultBackground);
    }
    dialog.DestroyWindow();
}

TEST_F(StatusDlgTest, TheGameIniSkinIsTakenAtCreationAndTheBarRotates) {
    std::string skin = WriteSkin("start", "", "255 0 0", "0 0 0");
    // Written before the app is built, so the skin is already named when the app is asked for its
    // path.
    WritePrivateProfileString("SKIN", "Path", skin.c_str(), GameIni());
    TestApp app(program_);
    CCommStatusDlg dialog(app.GetSkinPath());
    ASSERT_TRUE(dialog.CreateHidden());
    EXPECT_EQ(dialog.GetSkinPath(), skin);
    CWaitBarCtrl& bar = dialog.WaitBar();
    EXPECT_EQ(bar.GetPeakBand(), 3);
    // A tick moves every colour one band to the right, the last one to the first.
    SendMessage(bar.GetSafeHwnd(), WM_TIMER, CWaitBarCtrl::kTimerId, 0);
    EXPECT_EQ(bar.GetPeakBand(), 4);
    EXPECT_EQ(bar.GetBandColor(4), RGB(255, 0, 0));
    // Before the tick the bands' red values were 0, 85, 170, 255, 170, 85; band 0 now has the
    // value of band 5, and band 1 that of band 0.
    EXPECT_EQ(bar.GetBandColor(0), RGB(85, 0, 0));
    EXPECT_EQ(bar.GetBandColor(1), RGB(0, 0, 0));
    // Five more ticks make six, one for each band, which brings the peak back to where it began.
    for (int i = 0; i < 5; ++i) {
        SendMessage(bar.GetSafeHwnd(), WM_TIMER, CWaitBarCtrl::kTimerId, 0);
    }
    EXPECT_EQ(bar.GetPeakBand(), 3) << "six ticks: once round";
    dialog.DestroyWindow();
}

}  // namespace
