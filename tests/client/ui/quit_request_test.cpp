/*
 * Runs the quit dialog in its real modal loop against recording fakes and checks what it shows,
 * sends, counts and answers. A test hands a script to Run, which builds a fresh dialog and enters
 * DoModal; the dialog posts itself a probe message during initialisation, and the script runs when
 * that message arrives. A script has to close the dialog, or DoModal does not return. What it
 * reads from the controls is copied into locals of the test and checked after Run. The fakes live
 * as long as the fixture, so a test that runs several dialogs resets the counts and records it
 * depends on.
 */
#include "client/ui/quit_request_dlg.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "client/res/dialog_templates.h"
#include "platform/ui/screen.h"
#include "tests/client/ui/dialogs_test_util.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using namespace platform;
using dialogs_test::FakeStore;
using dialogs_test::RecordingChat;
using dialogs_test::RecordingSender;

constexpr uint32_t kProbe = WM_USER + 9;

// The dialog with a script that runs once it is on the screen.
class ScriptedQuit : public CQuitRequestDlg {
public:
    using CQuitRequestDlg::CQuitRequestDlg;
    // Runs inside DoModal on the same thread, so it may capture the test's locals by reference.
    std::function<void(ScriptedQuit&)> script;

protected:
    bool OnInitDialog() override {
        bool result = CQuitRequestDlg::OnInitDialog();
        // The message is taken from the queue after OnInitDialog has returned, so the script sees
        // a fully initialised dialog.
        PostMessage(GetSafeHwnd(), kProbe, 0, 0);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == kProbe) {
            if (script) {
                script(*this);
            }
            return 0;
        }
        return CQuitRequestDlg::WindowProc(message, wParam, lParam);
    }
};

// Gives null for a handle without a window. The scripts use the result unchecked, so they must ask
// for controls that exist.
QWidget* Face(HWND hwnd) {
    UiWindow* window = UiWindow::FromHandle(hwnd);
    return window ? window->widget() : nullptr;
}

// Delivers one key press directly to the widget, before returning and without needing focus. An
// edit field inserts the text, so a character with no key code of its own is typed with key 0.
void Type(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
}

class QuitRequestTest : public ui_test::UiTest {
protected:
    ScriptedQuit* Make(int chair = 1) {
        // The returned pointer is borrowed: dialog_ owns the dialog, and the next Make destroys
        // it.
        dialog_ = std::make_unique<ScriptedQuit>(store_, sender_, chat_, chair, "阿东");
        return dialog_.get();
    }
    int Run(std::function<void(ScriptedQuit&)> script, int chair = 1) {
        // The script ends the dialog.
        ScriptedQuit* dialog = Make(chair);
        dialog->script = std::move(script);
        return dialog->DoModal(0);
    }

    FakeStore store_;
    RecordingSender sender_;
    RecordingChat chat_;
    // Declared last and therefore destroyed first, while the store, sender and chat it was built
    // with still exist.
    std::unique_ptr<ScriptedQuit> dialog_;
};

TEST_F(QuitRequestTest, TheRequestButtonCountsDownAndIsDisabledAtTwo) {
    ui_test::Watchdog watchdog(30);
    struct Case {
        int chair;
        int count;
        std::string text;
        bool enabled;
    };
    // The label shows 2 minus the requests already made, and at 0 the button is disabled. Chairs 0
    // to 7 have a count; -1 and 8 lie just outside and are shown as having no request left.
    for (const Case& c : {Case{1, 0, "请求退出(2)", true}, Case{1, 1, "请求退出(1)", true},
                          Case{1, 2, "请求退出(0)", false}, Case{7, 0, "请求退出(2)", true},
                          Case{-1, 0, "请求退出(0)", false}, Case{8, 0, "请求退出(0)", false}}) {
        SCOPED_TRACE(std::to_string(c.chair) + "/" + std::to_string(c.count));
        // The two chairs outside the range have no counter to set.
        if (c.chair >= 0 && c.chair < 8) {
            store_.QuitCount(c.chair) = c.count;
        }
        std::string text;
        bool enabled = true;
        Run([&](ScriptedQuit& self) {
            text = self.GetDlgItemText(kIdQuitAsk);
            enabled = IsWindowEnabled(self.GetDlgItem(kIdQuitAsk));
            self.EndDialog(IDCANCEL);
        }, c.chair);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(QuitRequestTest, ARequestSendsRaisesTheCountWritesTheChatLineAndStays) {
    ui_test::Watchdog watchdog(30);
    for (const std::string& reason : {std::string("家里有急事\r\n马上回来"), std::string()}) {
        SCOPED_TRACE(reason);
        sender_.reasons.clear();
        chat_.lines.clear();
        // The store survives the first pass, which leaves the count at 1; without the reset the
        // second pass would end at 2.
        store_.QuitCount(1) = 0;
        int answer = Run([&](ScriptedQuit& self) {
            SetWindowText(self.GetDlgItem(kIdQuitReason), reason);
            // No EndDialog is needed here, because a request closes the dialog itself.
            static_cast<QPushButton*>(Face(self.GetDlgItem(kIdQuitAsk)))->click();
        });
        EXPECT_EQ(answer, IDCANCEL);
        ASSERT_EQ(sender_.reasons.size(), 1u);
        EXPECT_EQ(sender_.reasons[0], reason);
        EXPECT_EQ(store_.QuitCount(1), 1);
        // The line carries the player's name but not the reason, so it is the same for both
        // passes.
        EXPECT_EQ(chat_.lines, std::vector<std::string>{" <c=2906200>阿东请求退出 \r\n"});
    }
    EXPECT_EQ(store_.QuitCount(0), 0);
    EXPECT_EQ(store_.QuitCount(2), 0);
}

TEST_F(QuitRequestTest, LeavingByForceEndsAsOkExceptInNoQuitMode) {
    ui_test::Watchdog watchdog(30);
    int answer = Run([](ScriptedQuit& self) {
        static_cast<QPushButton*>(Face(self.GetDlgItem(IDOK)))->click();
    });
    EXPECT_EQ(answer, IDOK);

    store_.no_quit = 1;
    bool ok_hidden = false;
    bool still_open = false;
    answer = Run([&](ScriptedQuit& self) {
        ok_hidden = Face(self.GetDlgItem(IDOK))->isHidden();
        // The button is hidden, so the command is sent directly to show that the dialog refuses
        // IDOK itself and does not rely on hiding the button.
        SendMessage(self.GetSafeHwnd(), WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0);
        // Enter on the focusable Cancel button must not close the dialog either.
        Type(Face(self.GetDlgItem(IDCANCEL)), Qt::Key_Return, "\r");
        // Read before the last click, which really does close the window.
        still_open = self.GetSafeHwnd() != 0 && IsWindowVisible(self.GetSafeHwnd());
        static_cast<QPushButton*>(Face(self.GetDlgItem(IDCANCEL)))->click();
    });
    EXPECT_TRUE(ok_hidden);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(answer, IDCANCEL);
    // Neither way out, by force or by cancelling, sends a request.
    EXPECT_TRUE(sender_.reasons.empty());
}

TEST_F(QuitRequestTest, TheReasonTakesSixtyGbkBytesAndEnterMakesALine) {
    ui_test::Watchdog watchdog(30);
    std::string chinese, ascii, lines, pasted;
    bool open_after_enter = false;
    int answer = Run([&](ScriptedQuit& self) {
        HWND edit = self.GetDlgItem(kIdQuitReason);
        QWidget* face = Face(edit);
        // One character more than fits: this one takes two bytes in GBK, so 30 of them fill the 60
        // bytes and the 31st is dropped.
        for (int i = 0; i < 31; ++i) {
            Type(face, 0, QStringLiteral("中"));
        }
        chinese = GetWindowText(edit);
        SetWindowText(edit, "");
        // ASCII takes one byte each, so 60 letters stay and the 61st is dropped.
        for (int i = 0; i < 61; ++i) {
            Type(face, Qt::Key_A, QStringLiteral("a"));
        }
        ascii = GetWindowText(edit);
        SetWindowText(edit, "");
        Type(face, 0, QStringLiteral("走"));
        // Enter must go into the text as a line break, read back as \r\n, and not press a default
        // button.
        Type(face, Qt::Key_Return, QStringLiteral("\r"));
        Type(face, 0, QStringLiteral("了"));
        lines = GetWindowText(edit);
        open_after_enter = self.GetSafeHwnd() != 0;
        // A paste that would pass the limit is cut at a whole character.
        SetWindowText(edit, std::string(57, 'b'));
        auto* text = static_cast<QPlainTextEdit*>(face);
        // The paste goes in at the cursor, which has to stand behind the 57 letters. The first
        // pasted character brings them to 59 bytes; the second would make 61, so it is left out
        // whole and not split into a lone byte.
        text->moveCursor(QTextCursor::End);
        QGuiApplication::clipboard()->setText(QStringLiteral("中文字"));
        text->paste();
        pasted = GetWindowText(edit);
        self.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(answer, IDCANCEL);
    std::string thirty;
    for (int i = 0; i < 30; ++i) {
        thirty += "中";
    }
    EXPECT_EQ(chinese, thirty);
    EXPECT_EQ(ascii, std::string(60, 'a'));
    EXPECT_EQ(lines, "走\r\n了");
    EXPECT_TRUE(open_after_enter);
    EXPECT_EQ(pasted, std::string(57, 'b') + "中");
}

TEST_F(QuitRequestTest, EveryShownButtonLiesInsideTheDialog) {
    ui_test::Watchdog watchdog(30);
    for (int dpi : {96, 120}) {
        for (int no_quit : {0, 1}) {
            SCOPED_TRACE(std::to_string(dpi) + " no-quit " + std::to_string(no_quit));
            // The override has to precede the dialog's construction for its layout to follow the
            // dpi. At 120 dpi the expected top is 115 * 120 / 96 = 143 and the height 25 * 120 /
            // 96 = 31, both rounded down.
            SetScreenOverride(0, 0, dpi, dpi);
            ResetDpiScale();
            store_.no_quit = no_quit;
            std::vector<QRect> buttons;
            QRect client;
            Run([&](ScriptedQuit& self) {
                client = Face(self.GetSafeHwnd())->rect();
                for (int id : {kIdQuitAsk, IDOK, IDCANCEL}) {
                    QWidget* button = Face(self.GetDlgItem(id));
                    if (!button->isHidden()) {
                        buttons.push_back(button->geometry());
                    }
                }
                self.EndDialog(IDCANCEL);
            });
            // In no-quit mode the OK button is hidden, which leaves two.
            ASSERT_EQ(buttons.size(), no_quit ? 2u : 3u);
            for (const QRect& button : buttons) {
                EXPECT_TRUE(client.contains(button)) << button.x() << "," << button.y();
                EXPECT_EQ(button.y(), 115 * dpi / 96);
                EXPECT_EQ(button.height(), 25 * dpi / 96);
            }
        }
    }
    // Undone at the end so that later tests in this process do not lay out at 120 dpi.
    SetScreenOverride(0, 0, 0, 0);
    ResetDpiScale();
}

}  // namespace
