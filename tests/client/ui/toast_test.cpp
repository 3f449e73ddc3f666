/*
 * Checks the popups that slide up from the bottom of the work area, hold, sink and delete
 * themselves, and the two that ask the user to agree or refuse. Most tests stop the slide timer
 * and send its ticks by hand, so that every height can be worked out at five pixels a tick; a few
 * let the timers run and measure the result. Answers are posted to a receiver window that the
 * fixture creates, which stores them for the test to read after pumping the queue. Because a shown
 * popup frees itself at the end of its slide, the tests keep its window handle and ask that, not
 * the object, whether it is gone.
 */
#include "client/ui/toast_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "client/res/dialog_templates.h"
#include "platform/sound/sound.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "tests/client/client_test_util.h"
#include "tests/client/ui/dialogs_test_util.h"

namespace {

using namespace platform;
using dialogs_test::FakePopupPlayers;

struct Posted {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

class ToastTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        ui_test::UiTest::SetUp();
        folder_ = client_test::MakeTempFolder();
        players_.folder = folder_;
        players_.names[1002] = "玩家1";
        // Portrait 7 makes the popup look for "7_0.bmp" in the temporary folder, where the
        // portrait test puts a file for its second round.
        players_.portraits[1002] = 7;
        // Keeps only the two answer messages; everything else gets the default handling, so
        // posted_ holds nothing but answers.
        receiver_ = ui_test::MakeWindow([this](HWND hwnd, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == 0x8D20 || m == 0x867A) {
                posted_.push_back({m, w, l});
                return 0;
            }
            return DefWindowProc(hwnd, m, w, l);
        });
        ASSERT_NE(receiver_, 0u);
    }
    void TearDown() override {
        // The receiver goes first, because its procedure writes into this fixture. The folder is
        // removed with an error code, so a file that can't be deleted doesn't throw.
        DestroyWindow(receiver_);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
        ui_test::UiTest::TearDown();
    }
    // One tick of the slide, the real timer stopped so that only these ticks count.
    static void Tick(HWND popup, int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Stopped before every tick, not just once, so that a timer started while a tick is
            // handled can't add one of its own.
            KillTimer(popup, CToastDlg::kSlideTimer);
            SendMessage(popup, WM_TIMER, CToastDlg::kSlideTimer, 0);
        }
    }
    static QWidget* Face(HWND hwnd) {
        UiWindow* window = UiWindow::FromHandle(hwnd);
        return window ? window->widget() : nullptr;
    }
    // Sends a full click near the label's corner straight to the widget. It is handled before this
    // returns, so the popup's state can be checked on the next line.
    static void Click(QWidget* label) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                            label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        QCoreApplication::sendEvent(label, &release);
    }
    // The frame settings are applied here so that size and position can be asked for before Show.
    // The pointer is plain because a shown popup deletes itself; a caller must not use it once the
    // window is gone.
    CQuitAskDlg* QuitAsk(const std::string& reason = "有事") {
        auto* popup = new CQuitAskDlg(players_, receiver_, 1002, reason);
        popup->ApplyFrameSettings();
        return popup;
    }

    std::string folder_;
    FakePopupPlayers players_;
    HWND receiver_ = 0;
    std::vector<Posted> posted_;
};

TEST_F(ToastTest, RisesInTwentyFourTicksHoldsSinksAndGoes) {
    ui_test::Watchdog watchdog(30);
    // Counts are compared with this starting value, since the position also depends on how many
    // popups are open.
    const int before = CToastDlg::OpenCount();
    auto* popup = new CToastDlg(QuitAskTemplate());
    popup->SetSize(240, 120);
    ASSERT_TRUE(popup->Show(0));
    const HWND hwnd = popup->GetSafeHwnd();
    EXPECT_EQ(CToastDlg::OpenCount(), before + 1);
    const RECT work = popup->WorkArea();
    // 250 is the width of 240 plus a gap of 10; each popup already open moves the new one 10
    // pixels further left.
    EXPECT_EQ(popup->Left(), work.right - 10 * before - 250);
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "hidden until the first tick";
    Tick(hwnd, 23);
    // 23 ticks of five pixels make 115, so the top is 115 above the bottom edge and five pixels
    // are still to come.
    EXPECT_EQ(popup->CurrentRect().top, work.bottom - 115);
    EXPECT_EQ(Face(hwnd)->height(), 115);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    Tick(hwnd);
    EXPECT_EQ(popup->CurrentRect().top, work.bottom - 120);
    EXPECT_EQ(Face(hwnd)->height(), 120) << "the last rising tick shows the whole popup";
    EXPECT_EQ(Face(hwnd)->width(), 240);
    EXPECT_TRUE(popup->IsSlidingIn());
    // The hold ends; the popup sinks five pixels a tick and goes at the bottom.
    KillTimer(hwnd, CToastDlg::kHoldTimer);
    // The end of the hold is sent by hand as well, so the test needn't wait for it.
    SendMessage(hwnd, WM_TIMER, CToastDlg::kHoldTimer, 0);
    EXPECT_FALSE(popup->IsSlidingIn());
    Tick(hwnd);
    EXPECT_EQ(Face(hwnd)->height(), 115);
    Tick(hwnd, 22);
    // 115 less 22 times 5 leaves 5 pixels: the popup is still open and one tick from its end.
    EXPECT_EQ(Face(hwnd)->height(), 5);
    EXPECT_EQ(CToastDlg::OpenCount(), before + 1);
    Tick(hwnd);  // the popup deletes itself here
    // Only the handle is asked here, as the object no longer exists.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CToastDlg::OpenCount(), before);
}

TEST_F(ToastTest, ASecondPopupSitsTenPixelsLeftAndPopupsRunInRealTime) {
    ui_test::Watchdog watchdog(30);
    CQuitAskDlg* first = QuitAsk();
    first->SetHoldSeconds(1);
    ASSERT_TRUE(first->Show(0));
    CQuitAskDlg* second = QuitAsk();
    // Asked before the second popup is shown: its place follows from the one popup already open.
    EXPECT_EQ(second->Left(), first->Left() - 10);
    second->SetHoldSeconds(1);
    ASSERT_TRUE(second->Show(0));
    const HWND a = first->GetSafeHwnd(), b = second->GetSafeHwnd();
    EXPECT_EQ(CToastDlg::OpenCount(), 2);
    const auto start = std::chrono::steady_clock::now();
    bool held = false;
    ASSERT_TRUE(ui_test::RunUntil(
        [&] {
            // The window is tested first because both Face and the first popup's height need it to
            // exist; once the slide is over the pointer must not be followed.
            if (IsWindow(a) && Face(a)->height() == first->Height()) {
                held = true;
            }
            return !IsWindow(a) && !IsWindow(b);
        },
        10000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(held);
    // 21 ticks up and down at 20 ms and the hold of 1 s.
    EXPECT_GE(took, std::chrono::milliseconds(1000 + 2 * 21 * 20));
    EXPECT_EQ(CToastDlg::OpenCount(), 0);
    ui_test::FlushDeletes();
}

TEST_F(ToastTest, QuitAskIsScaledToTheScreen) {
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        SetScreenOverride(0, 0, dpi, dpi);
        // The scale is reset after each change of the override, so that the sizes are worked out
        // from the new resolution and not from the one before.
        ResetDpiScale();
        CQuitAskDlg popup(players_, receiver_, 1002, "有事");
        popup.ApplyFrameSettings();
        // At 120 dpi the width is 200 * 120 / 96 = 250. The height below is 105 * 120 / 96 = 131
        // after integer division drops the quarter.
        EXPECT_EQ(popup.Width(), 200 * dpi / 96);
        EXPECT_EQ(popup.Height(), 105 * dpi / 96);
        EXPECT_EQ(popup.HoldMs(), 30000);
        EXPECT_EQ(popup.Gradient().Colours().size(), 0u) << "stops are set when shown";
    }
    // Puts the real screen back for the tests that follow.
    SetScreenOverride(0, 0, 0, 0);
    ResetDpiScale();
}

TEST_F(ToastTest, AgreeAndRefusePostTheAnswerAndSinkAtOnce) {
    ui_test::Watchdog watchdog(30);
    struct Case {
        bool look_on;
        bool agree;
        uint32_t message;
    };
    for (const Case& c : {Case{false, true, 0x8D20}, Case{false, false, 0x8D20},
                          Case{true, true, 0x867A}, Case{true, false, 0x867A}}) {
        SCOPED_TRACE(std::to_string(c.look_on) + std::to_string(c.agree));
        posted_.clear();
        // The two popup classes are siblings, so one branch is cast to their common base to give
        // the conditional expression a single type.
        CAskToastDlg* popup = c.look_on ? static_cast<CAskToastDlg*>(
                                              new CLookOnRequestDlg(players_, receiver_, 1002))
                                        : QuitAsk();
        ASSERT_TRUE(popup->Show(0));
        const HWND hwnd = popup->GetSafeHwnd();
        // Five ticks raise it only 25 pixels, so the click arrives in the middle of the rise and
        // the turn to sinking can't come from the end of the hold.
        Tick(hwnd, 5);
        EXPECT_TRUE(popup->IsSlidingIn());
        Click(popup->AgreeLink().IsAttached() && c.agree
                  ? Face(popup->GetDlgItem(c.look_on ? kIdLookOnAgree : kIdQuitAskAgree))
                  : Face(popup->GetDlgItem(c.look_on ? kIdLookOnRefuse : kIdQuitAskRefuse)));
        EXPECT_FALSE(popup->IsSlidingIn()) << "sinks at once";
        // The answer is posted, not sent, so it arrives only when the queue is pumped. It carries
        // the asking user's number and 1 for agree or 0 for refuse.
        ASSERT_TRUE(ui_test::RunUntil([&] { return !posted_.empty(); }));
        EXPECT_EQ(posted_[0].message, c.message);
        EXPECT_EQ(posted_[0].wParam, 1002u);
        EXPECT_EQ(posted_[0].lParam, c.agree ? 1 : 0);
        // Tick had stopped the slide timer, so the window can go by itself only if the answer
        // started it again.
        ASSERT_TRUE(ui_test::RunUntil([&] { return !IsWindow(hwnd); }));
    }
    ui_test::FlushDeletes();
}

TEST_F(ToastTest, OpeningShowsNameReasonAndPortraitOrTheDefaultBitmap) {
    ui_test::Watchdog watchdog(30);
    QImage portrait(32, 32, QImage::Format_RGB32);
    portrait.fill(QColor(200, 10, 20));
    // The round without a file must come first, because the saved bitmap stays in the folder
    // afterwards.
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        if (present) {
            ASSERT_TRUE(portrait.save(QString::fromStdString(folder_ + "7_0.bmp"), "BMP"));
        }
        // The 64-byte field of the notification: the reason ends at its NUL.
        std::string field = "家里有事";
        // Four characters become eight bytes in GBK, and the field is then filled with NULs up to
        // 64. The junk placed at offset 40 lies behind the first NUL, so it would show if the
        // whole field were taken as text.
        field = Utf8ToGbk(field);
        field.resize(64, '\0');
        field.replace(40, 5, "junk!");
        CQuitAskDlg* popup = new CQuitAskDlg(players_, receiver_, 1002, field);
        popup->ApplyFrameSettings();
        ASSERT_TRUE(popup->Show(0));
        // The load is tried in both rounds; whether the file was there decides which picture is
        // shown.
        EXPECT_EQ(players_.loaded.back(), folder_ + "7_0.bmp");
        EXPECT_EQ(popup->ShowsOwnPortrait(), present);
        auto* picture = qobject_cast<QLabel*>(Face(popup->GetDlgItem(kIdQuitAskPortrait)));
        ASSERT_TRUE(picture);
        QImage shown = picture->pixmap().toImage();
        ASSERT_FALSE(shown.isNull());
        // Without the file the expected picture is the program's own bitmap. Comparing the size
        // and one middle pixel is enough to tell it from the plain red portrait.
        QImage expected = present ? portrait : LoadProgramImage("bitmap", 162);
        ASSERT_FALSE(expected.isNull()) << "bitmap 162 is a program resource";
        EXPECT_EQ(shown.size(), expected.size());
        EXPECT_EQ(shown.pixelColor(16, 16), expected.pixelColor(16, 16));
        EXPECT_EQ(popup->GetDlgItemText(kIdQuitAskName), "玩家1");
        EXPECT_EQ(popup->Reason(), "家里有事");
        HWND reason = popup->GetDlgItem(kIdQuitAskReason);
        EXPECT_EQ(GetWindowText(reason), "家里有事");
        EXPECT_FALSE(IsWindowEnabled(reason));
        // The position is given in unscaled units and scaled as the popup does it, so the check
        // holds at other resolutions too.
        EXPECT_EQ(Face(reason)->geometry(), QRect(DpiScaleX(37), DpiScaleY(30), DpiScaleX(130),
                                                   DpiScaleY(37)));
        EXPECT_EQ(popup->NameLink().CurrentColour(), 0xffffffu);
        // The name is drawn like a link but can't be clicked, so it has no hand cursor, while the
        // agree link has one.
        EXPECT_FALSE(popup->NameLink().HasCursor());
        EXPECT_TRUE(popup->AgreeLink().HasCursor());
        EXPECT_EQ(popup->AgreeLink().HoverColour(), 0xffffffu);
        popup->DestroyWindow();
    }
    ui_test::FlushDeletes();
}

// The disk driver writes what the device would play: the answer is heard.
TEST_F(ToastTest, AnAnswerPlaysItsSound) {
    ui_test::Watchdog watchdog(30);
    const std::string out = folder_ + "audio.raw";
    // Sound is shut down first so that it starts again with the driver named in the environment
    // below; one already open would not notice the change.
    ShutdownSound();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    CQuitAskDlg* popup = QuitAsk();
    ASSERT_TRUE(popup->Show(0));
    const HWND hwnd = popup->GetSafeHwnd();
    Click(Face(popup->GetDlgItem(kIdQuitAskAgree)));
    // Waits for the channel to become busy before waiting for it to fall idle. Waiting for idle
    // alone would succeed at once if the sound hadn't started.
    EXPECT_TRUE(ui_test::RunUntil([] { return IsSoundChannelBusy(); }, 3000));
    EXPECT_TRUE(ui_test::RunUntil([] { return !IsSoundChannelBusy(); }, 5000));
    // Closes the output before the file is read, then puts the silent driver back for later tests.
    ShutdownSound();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(out, std::ios::binary);
    std::vector<char> audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t loud = 0;
    for (size_t i = 0; i + 1 < audio.size(); i += 2) {
        // Joins two bytes into a signed 16-bit sample, low byte first: E9 03 is 1001 and counts as
        // loud, E8 03 is 1000 and doesn't.
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(audio[i]) |
                                               static_cast<uint8_t>(audio[i + 1]) << 8);
        loud += std::abs(v) > 1000;
    }
    // A file of silence would also be written, so its size proves nothing; several hundred loud
    // samples do.
    EXPECT_GT(loud, 500u);
    ASSERT_TRUE(ui_test::RunUntil([&] { return !IsWindow(hwnd); }));
    ui_test::FlushDeletes();
}

}  // namespace
