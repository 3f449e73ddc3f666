/*
 * Drives the Win32-style window layer over real Qt widgets and checks that both sides agree: a
 * change made through a handle must show in the widget, and a Qt close request must arrive as a
 * window message. The dialog tests run modally, so their checks and the input that ends the dialog
 * sit in a hook called during initialisation. The box answerer, the screen override and the kept
 * DPI factor outlast a single call, so the tests that set them put them back at the end.
 */
#include "platform/ui/ui_window.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/system_box.h"
#include "ui_test_util.h"

namespace {

using namespace platform;
using ui_test::RunUntil;
using ui_test::UiTest;
using ui_test::Watchdog;

TEST_F(UiTest, HandleFunctionsReachTheWidget) {
    UiWindow frame;
    ASSERT_TRUE(frame.CreateUi(new QWidget, "frame", WS_POPUP, 0));
    HWND hwnd = frame.GetSafeHwnd();
    EXPECT_EQ(UiWindow::FromHandle(hwnd), &frame);
    EXPECT_EQ(UiWindow::FromWidget(frame.widget()), &frame);
    // Without WS_VISIBLE in its style the new window stays hidden until ShowWindow.
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(MoveWindow(hwnd, 10, 20, 300, 200, true));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    EXPECT_EQ(rect.Width(), 300);
    EXPECT_EQ(rect.Height(), 200);
    EXPECT_TRUE(SetWindowText(hwnd, "标题"));
    EXPECT_EQ(GetWindowText(hwnd), "标题");
    EXPECT_EQ(frame.widget()->windowTitle(), QString::fromUtf8("标题"));
    EXPECT_TRUE(SetWindowTopMost(hwnd, true));
    EXPECT_TRUE(IsWindowTopMost(hwnd));
    EXPECT_TRUE(SetWindowTopMost(hwnd, false));
    EXPECT_FALSE(IsWindowTopMost(hwnd));

    UiWindow child;
    ASSERT_TRUE(child.CreateUi(new QLabel, "child", WS_CHILD | WS_VISIBLE, hwnd));
    EXPECT_EQ(child.widget()->parentWidget(), frame.widget());
    EXPECT_TRUE(MoveWindow(child.GetSafeHwnd(), 5, 6, 50, 20, false));
    EXPECT_EQ(child.widget()->geometry(), QRect(5, 6, 50, 20));
    EXPECT_TRUE(SetWindowText(child.GetSafeHwnd(), "文字"));
    EXPECT_EQ(static_cast<QLabel*>(child.widget())->text(), QString::fromUtf8("文字"));
    // As in Win32, the result tells whether the window was disabled before the call. The child was
    // enabled, so false is expected although the call takes effect.
    EXPECT_TRUE(EnableWindow(child.GetSafeHwnd(), false) == false);
    EXPECT_FALSE(IsWindowEnabled(child.GetSafeHwnd()));

    // Destroying the frame takes its child's handle with it.
    HWND child_hwnd = child.GetSafeHwnd();
    // Both handles were copied beforehand: afterwards GetSafeHwnd gives 0, and IsWindow has to be
    // asked about the old values.
    EXPECT_TRUE(frame.DestroyWindow());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindow(child_hwnd));
    EXPECT_EQ(frame.GetSafeHwnd(), 0u);
}

TEST_F(UiTest, CloseButtonAsksTheWindow) {
    struct Frame : UiWindow {
        int closes = 0;
        LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_CLOSE) {
                ++closes;
                return 0;  // stays open
            }
            // Everything but WM_CLOSE must still reach Default, or the window would lose its
            // standard handling.
            return Default(message, wParam, lParam);
        }
    } frame;
    ASSERT_TRUE(frame.CreateUi(new QWidget, "frame", WS_POPUP | WS_VISIBLE, 0));
    // QWidget::close() returns false when the close is refused, which here follows from WindowProc
    // keeping WM_CLOSE away from Default.
    EXPECT_FALSE(frame.widget()->close());
    EXPECT_EQ(frame.closes, 1);
    EXPECT_TRUE(IsWindowVisible(frame.GetSafeHwnd()));
}

class KeyDialog : public UiDialog {
public:
    KeyDialog()
        : UiDialog(
              DialogTemplate{143,
                             "keys",
                             "宋体",
                             9,
                             179,
                             71,
                             {{1010, DialogItemKind::kStatic, "message", 39, 11, 130, 31},
                              {IDOK, DialogItemKind::kDefaultButton, "确定", 39, 46, 50, 18},
                              {IDCANCEL, DialogItemKind::kButton, "取消", 95, 46, 50, 18},
                              {1011, DialogItemKind::kStatic, "10", 150, 50, 17, 8, SS_RIGHT}}}) {}
    // Read in OnInitDialog, so it has to be set before DoModal; the same goes for on_init.
    bool disable_cancel = false;
    std::function<void(KeyDialog&)> on_init;

protected:
    bool OnInitDialog() override {
        // Cancel is disabled before the hook runs, so a key sent from the hook already meets the
        // disabled button.
        if (disable_cancel) {
            EnableWindow(GetDlgItem(IDCANCEL), false);
        }
        if (on_init) {
            on_init(*this);
        }
        return true;
    }
};

TEST_F(UiTest, DialogUnitsFollowTheFontsBaseUnits) {
    Watchdog watchdog(20);
    KeyDialog dialog;
    dialog.on_init = [](KeyDialog& self) {
        QFontMetrics metrics(self.DialogFont());
        int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // Average letter width, rounded to nearest: letters / 26 is twice the average over 52
        // letters. A total of 338 gives 13, then (13 + 1) / 2 = 7 for an average of 6.5.
        int base_x = (letters / 26 + 1) / 2;
        int base_y = metrics.height();
        // Horizontal units are quarters of base_x and vertical ones eighths of base_y; adding half
        // the divisor rounds to nearest. With base_x 6, 179 units are 268.5 pixels and become 269.
        EXPECT_EQ(self.widget()->width(), (179 * base_x + 2) / 4);
        EXPECT_EQ(self.widget()->height(), (71 * base_y + 4) / 8);
        QWidget* ok = UiWindow::FromHandle(self.GetDlgItem(IDOK))->widget();
        EXPECT_EQ(ok->x(), (39 * base_x + 2) / 4);
        EXPECT_EQ(ok->height(), (18 * base_y + 4) / 8);
        EXPECT_EQ(self.GetDlgItemText(1011), "10");
        EXPECT_EQ(self.DialogFont().pixelSize(), 12);  // 9 points at 96 dpi
        // Posted rather than sent, so Return waits in the queue until initialisation is over.
        PostMessage(self.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0);
    };
    EXPECT_EQ(dialog.DoModal(0), IDOK);
    EXPECT_EQ(dialog.GetSafeHwnd(), 0u);
}

TEST_F(UiTest, EscapeDoesNothingWhileCancelIsDisabled) {
    Watchdog watchdog(20);
    KeyDialog dialog;
    dialog.disable_cancel = true;
    dialog.on_init = [](KeyDialog& self) {
        EXPECT_EQ(SendMessage(self.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0), 1);
        EXPECT_NE(self.GetSafeHwnd(), 0u) << "Escape must not end it";
        // A click on a button ends it through WM_COMMAND.
        static_cast<QPushButton*>(UiWindow::FromHandle(self.GetDlgItem(IDOK))->widget())->click();
    };
    // IDOK rather than IDCANCEL shows that the click ended the dialog, not the earlier Escape.
    EXPECT_EQ(dialog.DoModal(0), IDOK);

    KeyDialog enabled;
    enabled.on_init = [](KeyDialog& self) {
        // Sent while OnInitDialog is still running, so DoModal must also honour an end requested
        // that early.
        SendMessage(self.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    };
    EXPECT_EQ(enabled.DoModal(0), IDCANCEL);
}

TEST_F(UiTest, SystemBoxTakesTheAnswerer) {
    std::string seen;
    SetBoxAnswerer([&](std::string_view text, std::string_view, uint32_t type) {
        seen = std::string(text);
        // The low four bits hold the button set; the mask drops the icon bits, so 0x44 compares as
        // MB_YESNO (4).
        return (type & 0x0F) == MB_YESNO ? IDNO : IDOK;
    });
    EXPECT_EQ(SystemMessageBox(0, "问题", "标题", MB_YESNO | MB_ICONINFORMATION), IDNO);
    EXPECT_EQ(seen, "问题");
    EXPECT_EQ(SystemMessageBox(0, "错误", "标题", MB_OK | MB_ICONERROR), IDOK);
    // The answerer refers to the local string seen, so it must be removed before this test
    // returns.
    SetBoxAnswerer(nullptr);
}

TEST_F(UiTest, DpiScalingKeepsItsFirstFactor) {
    SetScreenOverride(1024, 600, 120, 120);
    ResetDpiScale();
    // 120 dpi against the base of 96 is a factor of 1.25.
    EXPECT_EQ(DpiScaleX(100), 125);
    EXPECT_EQ(DpiScaleY(100), 125);
    // -7 * 1.25 is -8.75, which rounding would turn into -9.
    EXPECT_EQ(DpiScaleX(-7), -8);  // truncated towards zero
    SetScreenOverride(1024, 600, 96, 96);
    EXPECT_EQ(DpiScaleX(100), 125) << "the factor is read once and kept";
    ResetDpiScale();
    EXPECT_EQ(DpiScaleX(100), 100);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);

    UiWindow frame;
    ASSERT_TRUE(frame.CreateUi(new QWidget, "frame", WS_POPUP, 0));
    SetScreenOverride(1024, 600, 144, 120);
    // The kept factor is still 1 from the 96 dpi reading, yet the sizes follow the new override:
    // 200 * 144 / 96 = 300 and 96 * 120 / 96 = 120.
    EXPECT_TRUE(MoveWindowDpiScaled(frame.GetSafeHwnd(), 0, 0, 200, 96, false));
    EXPECT_EQ(frame.widget()->width(), 300);
    EXPECT_EQ(frame.widget()->height(), 120);
    SetScreenOverride(0, 0, 0, 0);
    // Drops the kept factor too, so later scaling cannot reuse one read under this test's screen.
    ResetDpiScale();
}

TEST_F(UiTest, WaitCursorNests) {
    EXPECT_EQ(WaitCursorDepth(), 0);
    {
        // The depth follows object lifetime: each constructor adds one and leaving the scope takes
        // it off again.
        WaitCursor outer;
        {
            WaitCursor inner;
            EXPECT_EQ(WaitCursorDepth(), 2);
        }
        EXPECT_EQ(WaitCursorDepth(), 1);
    }
    EXPECT_EQ(WaitCursorDepth(), 0);
}

}  // namespace
