/*
 * Drives the count-down message box by script, without waiting for real time to pass. ScriptedBox
 * runs a hook at the end of OnInitDialog; the hook checks the controls and posts ticks, keys or a
 * probe, which the modal loop then works through until DoModal returns the answer. Other tests
 * measure the layout for long texts, extra width and a single button. The modeless test instead
 * finds its box among the top-level widgets and counts the WM_CLOSE messages that reach the main
 * window. The last test checks the type rules directly.
 */
#include "client/ui/game_msg_box.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "client/res/dialog_templates.h"
#include "client/ui/game_frame_wnd.h"
#include "platform/msg/message_queue.h"
#include "tests/client/client_test_util.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;

// A message ScriptedBox answers itself. Posted between ticks, it lets a test look at the box at an
// exact point of the count-down.
constexpr uint32_t kProbe = WM_USER + 77;

// Gives null for a handle that has no UiWindow.
QWidget* Face(HWND hwnd) {
    UiWindow* window = UiWindow::FromHandle(hwnd);
    return window ? window->widget() : nullptr;
}

// A modal box whose opening runs a script of posted messages against it.
class ScriptedBox : public CGameMsgBox {
public:
    using CGameMsgBox::CGameMsgBox;
    std::function<void(ScriptedBox&)> on_open;
    std::function<void(ScriptedBox&)> on_probe;

protected:
    bool OnInitDialog() override {
        // The base class goes first, so the controls exist and hold their texts when the hook
        // runs.
        bool result = CGameMsgBox::OnInitDialog();
        if (on_open) {
            on_open(*this);
        }
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == kProbe) {
            if (on_probe) {
                on_probe(*this);
            }
            return 0;
        }
        return CGameMsgBox::WindowProc(message, wParam, lParam);
    }
};

// Each posted WM_TIMER with the count-down's id takes one second off, so 30 seconds pass as fast
// as the queue is emptied.
void PostTicks(HWND box, int n) {
    for (int i = 0; i < n; ++i) {
        PostMessage(box, WM_TIMER, CGameBoxBase::kCountDownTimer, 0);
    }
}

TEST_F(ClientTest, CountDownAnswersCancelOrOkByType) {
    ui_test::Watchdog watchdog(30);
    struct Case {
        int type;
        int seconds;
        int answer;
    };
    // When time runs out the box answers Cancel for types 65, 33 and 7, and OK for 0, 16 and 48.
    for (const Case& c : {Case{65, 30, IDCANCEL}, Case{0, 30, IDOK}, Case{16, 3, IDOK},
                          Case{48, 3, IDOK}, Case{33, 3, IDCANCEL}, Case{7, 3, IDCANCEL}}) {
        SCOPED_TRACE(c.type);
        ScriptedBox box("消息", "确定", "取消", c.seconds, c.type, 0, 0, 0, 0);
        std::string shown_before_last;
        box.on_open = [&](ScriptedBox& self) {
            EXPECT_EQ(self.GetDlgItemText(kIdBoxCountDown), std::to_string(c.seconds));
            EXPECT_EQ(IsWindowEnabled(self.GetDlgItem(IDCANCEL)),
                      CGameBoxBase::CancelEnabledForType(c.type));
            EXPECT_EQ(self.IsSystemCloseEnabled(), CGameBoxBase::CancelEnabledForType(c.type));
            // The order matters. With 30 seconds, 29 ticks bring the display to 1, the probe reads
            // it, and the last tick closes the box. Posting the probe last would find no open box.
            PostTicks(self.GetSafeHwnd(), c.seconds - 1);
            PostMessage(self.GetSafeHwnd(), kProbe, 0, 0);
            PostTicks(self.GetSafeHwnd(), 1);
        };
        box.on_probe = [&](ScriptedBox& self) {
            shown_before_last = self.GetDlgItemText(kIdBoxCountDown);
        };
        EXPECT_EQ(box.DoModal(0), c.answer);
        EXPECT_EQ(shown_before_last, "1") << "still open one tick before the end";
        EXPECT_EQ(box.SecondsLeft(), 0);
    }
}

TEST_F(ClientTest, SpaceAndEnterActAsOkEscapeAsCancel) {
    ui_test::Watchdog watchdog(30);
    for (uint32_t key : {VK_SPACE, VK_RETURN}) {
        ScriptedBox box("消息", "", "", 10, 65, 0, 0, 0, 0);
        box.on_open = [key](ScriptedBox& self) {
            PostMessage(self.GetSafeHwnd(), WM_KEYDOWN, key, 0);
        };
        EXPECT_EQ(box.DoModal(0), IDOK);
        // All ten seconds are left, so the answer came from the key and not from the count-down.
        EXPECT_EQ(box.SecondsLeft(), 10);
    }
    ScriptedBox box("消息", "好", "不", 10, 65, 0, 0, 0, 0);
    box.on_open = [](ScriptedBox& self) {
        EXPECT_EQ(self.GetDlgItemText(IDOK), "好");
        EXPECT_EQ(self.GetDlgItemText(IDCANCEL), "不");
        // A real key press on the focused button goes to the box first.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the OK button and still has to give Cancel. It is delivered at once,
        // while OnInitDialog is still running.
        QCoreApplication::sendEvent(Face(self.GetDlgItem(IDOK)), &press);
    };
    EXPECT_EQ(box.DoModal(0), IDCANCEL);
}

TEST_F(ClientTest, LongMessageMakesTheBoxTallerButtonsStayBelow) {
    ui_test::Watchdog watchdog(30);
    std::string text = "第一行";
    // Together with the first line this makes eight lines.
    for (int i = 2; i <= 8; ++i) {
        text += "\r\n第" + std::to_string(i) + "行";
    }
    int plain_height = 0;
    {
        // A one-line box with the same other arguments gives the height to compare with. It must
        // run first, because the second hook reads plain_height.
        ScriptedBox box("短", "", "", 10, 65, 0, 0, 0, 0);
        box.on_open = [&](ScriptedBox& self) {
            plain_height = self.widget()->height();
            EXPECT_EQ(self.ExtraHeight(), 0);
            self.EndDialog(IDOK);
        };
        box.DoModal(0);
    }
    ScriptedBox box(text, "", "", 10, 65, 0, 0, 0, 0);
    box.on_open = [&](ScriptedBox& self) {
        int extra = self.ExtraHeight();
        EXPECT_GT(extra, 0);
        EXPECT_EQ(self.widget()->height(), plain_height + extra);
        QWidget* message = Face(self.GetDlgItem(kIdBoxMessage));
        QFontMetrics metrics(message->font());
        // Eight lines have only seven gaps between them, so one leading is taken off.
        EXPECT_GE(message->height(), 8 * metrics.lineSpacing() - metrics.leading());
        for (int id : {IDOK, IDCANCEL, kIdBoxCountDown}) {
            EXPECT_GE(Face(self.GetDlgItem(id))->geometry().top(), message->geometry().bottom())
                << id;
        }
        self.EndDialog(IDOK);
    };
    box.DoModal(0);
}

TEST_F(ClientTest, ExtraWidthAndSingleButtonPlaceTheControls) {
    ui_test::Watchdog watchdog(30);
    // The 10 adds to the height and the 40 to the width, as the size checks below show. Both are
    // pixels, added after the dialog units are converted.
    ScriptedBox box("消息", "", "", 10, 65, 10, 40, 1, 1);
    box.on_open = [](ScriptedBox& self) {
        QWidget* ok = Face(self.GetDlgItem(IDOK));
        EXPECT_TRUE(Face(self.GetDlgItem(IDCANCEL))->isHidden());
        RECT outer;
        GetWindowRect(self.GetSafeHwnd(), &outer);
        // With Cancel hidden, OK is centred over the widened window.
        EXPECT_EQ(ok->x(), (outer.Width() - ok->width()) / 2);
        EXPECT_EQ(self.widget()->width(), self.UnitsToPixelsX(179) + 40);
        EXPECT_EQ(self.widget()->height(), self.UnitsToPixelsY(71) + 10);
        // The count-down moves right by the whole extra width and so keeps its distance from the
        // right edge.
        EXPECT_EQ(Face(self.GetDlgItem(kIdBoxCountDown))->x(), self.UnitsToPixelsX(150) + 40);
        // Focus can be checked only in an active window, so a box that the desktop did not
        // activate passes.
        EXPECT_TRUE(ok->hasFocus() || !self.widget()->isActiveWindow());
        self.EndDialog(IDOK);
    };
    box.DoModal(0);
}

TEST_F(ClientTest, ModelessBoxCountsFromTenAndClosesTheMainWindowEvenOnCancel) {
    ui_test::Watchdog watchdog(30);
    TestApp app(program_);
    struct Frame : CGameFrameWnd {
        using CGameFrameWnd::CGameFrameWnd;
        int closes = 0;
        LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_CLOSE) {
                ++closes;
                // The close is counted and swallowed, so the frame is still there for the check
                // and the test destroys it itself.
                return 0;
            }
            return CGameFrameWnd::WindowProc(message, wParam, lParam);
        }
    };
    auto* frame = new Frame(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);
    // Zero seconds is replaced by ten, which the check of the display below confirms.
    int seconds = 0;
    app.MessageBoxModeless("断线了", "确定", "取消", seconds, 65, 16, 0, 0, 0);
    // The box is a window of its own now; find it by its count-down.
    HWND box = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        UiWindow* window = UiWindow::FromWidget(widget);
        // A widget without a UiWindow gives a null pointer, and dynamic_cast turns null into null,
        // so such widgets are skipped.
        if (auto* dialog = dynamic_cast<CGameNoticeDlg*>(window)) {
            box = dialog->GetSafeHwnd();
            EXPECT_EQ(dialog->GetDlgItemText(kIdBoxCountDown), "10");
            EXPECT_EQ(dialog->ExtraHeight(), 16);
        }
    }
    ASSERT_NE(box, 0u);
    // Stands in for a click on Cancel. The main window must still get its close.
    PostMessage(box, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame->closes == 1; }));
    EXPECT_FALSE(IsWindow(box));
    frame->DestroyWindow();
}

TEST_F(ClientTest, BoxTypesChooseIconAndCancel) {
    // Types 0 and 1 differ only in the lowest bit, yet 0 shows the information icon and 1 shows
    // none. The icon therefore does not follow from the high bits alone.
    EXPECT_EQ(CGameBoxBase::IconOfType(0), StandardIcon::kInformation);
    EXPECT_EQ(CGameBoxBase::IconOfType(16), StandardIcon::kError);
    EXPECT_EQ(CGameBoxBase::IconOfType(33), StandardIcon::kQuestion);
    EXPECT_EQ(CGameBoxBase::IconOfType(48), StandardIcon::kWarning);
    EXPECT_EQ(CGameBoxBase::IconOfType(65), StandardIcon::kInformation);
    EXPECT_EQ(CGameBoxBase::IconOfType(1), StandardIcon::kNone);
    for (int type : {0, 16, 48}) {
        EXPECT_FALSE(CGameBoxBase::CancelEnabledForType(type));
    }
    // Type 64 allows Cancel although its low bits are zero, as they are in 0, 16 and 48, so the
    // low bits do not decide this.
    for (int type : {33, 65, 1, 64}) {
        EXPECT_TRUE(CGameBoxBase::CancelEnabledForType(type));
    }
}

}  // namespace
