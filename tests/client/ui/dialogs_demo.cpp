// dialogs_demo: opens the sliding popups, the quit-request dialog and the hand-result dialog
// with fixture data and recording receivers, and saves a picture of each once it is on the
// screen (run it under xvfb-run with QT_QPA_PLATFORM=xcb for real windows):
//   dialogs_demo OUT_FOLDER     the pictures, with what the receivers were told on stdout
//   dialogs_demo --check-focus  exits 1 when a popup takes the focus from the window in front
#include <QApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>

#include "client/res/dialog_templates.h"
#include "client/ui/hand_result_dlg.h"
#include "client/ui/quit_request_dlg.h"
#include "client/ui/toast_dlg.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/ui_loop.h"
#include "tests/client/ui/dialogs_test_util.h"

namespace {

using namespace platform;
using namespace dialogs_test;

QString g_folder;

bool Pump(const std::function<bool()>& done, uint32_t timeout_ms) {
    auto call = [](void* context) { return (*static_cast<const std::function<bool()>*>(context))(); };
    return PumpUiUntil(call, const_cast<std::function<bool()>*>(&done), timeout_ms);
}

void Wait(uint32_t ms) {
    Pump([] { return false; }, ms);
}

bool SaveWindow(QWidget* face, const char* name) {
    QPixmap shot = face->screen()->grabWindow(face->winId());
    if (shot.isNull() || shot.width() <= 1) {
        shot = face->grab();
    }
    const bool saved = shot.save(g_folder + "/" + name, "PNG");
    std::printf("%s %s\n", saved ? "saved" : "NOT SAVED", name);
    return saved;
}

bool SaveScreenPart(const RECT& part, const char* name) {
    QScreen* screen = QApplication::primaryScreen();
    QPixmap shot = screen->grabWindow(0, part.left, part.top, part.Width(), part.Height());
    const bool saved = !shot.isNull() && shot.save(g_folder + "/" + name, "PNG");
    std::printf("%s %s\n", saved ? "saved" : "NOT SAVED", name);
    return saved;
}

// A window that notes the answers the popups post.
HWND MakeReceiver() {
    RegisterWindowClass(WindowClass{"dialogs_demo receiver", [](HWND hwnd, uint32_t m, WPARAM w,
                                                               LPARAM l) -> LRESULT {
                                        if (m == 0x8D20 || m == 0x867A) {
                                            std::printf("receiver: 0x%X user %lu answer %ld\n", m,
                                                        static_cast<unsigned long>(w),
                                                        static_cast<long>(l));
                                            return 0;
                                        }
                                        return DefWindowProc(hwnd, m, w, l);
                                    }});
    return CreateWindowEx(0, "dialogs_demo receiver", "", WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
}

FakePopupPlayers Players() {
    FakePopupPlayers players;
    players.names[1002] = "牌友小王";
    players.names[1003] = "看客老李";
    return players;  // no portrait folder: the default bitmap shows
}

// The dialog with a script run once it is on the screen.
class ShotQuit : public CQuitRequestDlg {
public:
    using CQuitRequestDlg::CQuitRequestDlg;
    const char* picture = "";
    bool saved = false;

protected:
    bool OnInitDialog() override {
        bool result = CQuitRequestDlg::OnInitDialog();
        SetWindowText(GetDlgItem(kIdQuitReason), "家里来电话了，\r\n抱歉先走一步");
        SetTimer(GetSafeHwnd(), 77, 700, nullptr);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == 77) {
            KillTimer(GetSafeHwnd(), 77);
            saved = SaveWindow(widget(), picture);
            EndDialog(IDCANCEL);
            return 0;
        }
        return CQuitRequestDlg::WindowProc(message, wParam, lParam);
    }
};

int Shots() {
    bool ok = true;
    HWND receiver = MakeReceiver();
    FakePopupPlayers players = Players();

    // The quit-ask popup, half risen and then whole, in the corner of the work area.
    auto* ask = new CQuitAskDlg(players, receiver, 1002, Utf8ToGbk("有急事，请大家同意"));
    ask->ApplyFrameSettings();
    ok &= ask->Show(0);
    const RECT work = ask->WorkArea();
    const RECT corner{ask->Left() - 30, work.bottom - ask->Height() - 30, work.right, work.bottom};
    HWND ask_hwnd = ask->GetSafeHwnd();
    Pump([&] { return ask->CurrentRect().Height() >= ask->Height() / 2; }, 3000);
    Wait(60);
    ok &= SaveScreenPart(corner, "quit_ask_rising.png");
    Pump([&] { return ask->CurrentRect().Height() >= ask->Height(); }, 3000);
    Wait(300);
    ok &= SaveScreenPart(corner, "quit_ask_shown.png");
    // The watch-cards popup, 10 pixels further left while the first is open.
    auto* look = new CLookOnRequestDlg(players, receiver, 1003);
    look->SetTopColour(0x808000);
    look->SetBottomColour(0x808000);
    look->SetSize(160, 80);
    ok &= look->Show(0);
    HWND look_hwnd = look->GetSafeHwnd();
    Pump([&] { return look->CurrentRect().Height() >= look->Height(); }, 3000);
    Wait(300);
    ok &= SaveScreenPart(RECT{look->Left() - 30, work.bottom - 150, work.right, work.bottom},
                         "popups_both.png");
    DestroyWindow(ask_hwnd);
    Wait(200);
    ok &= SaveScreenPart(RECT{look->Left() - 30, work.bottom - 150, work.right, work.bottom},
                         "look_on_shown.png");
    DestroyWindow(look_hwnd);

    // The quit-request dialog, both modes.
    FakeStore store;
    RecordingSender sender;
    RecordingChat chat;
    store.QuitCount(1) = 1;
    for (int no_quit : {0, 1}) {
        store.no_quit = no_quit;
        ShotQuit dialog(store, sender, chat, 1, "阿东");
        dialog.picture = no_quit ? "quit_request_no_quit.png" : "quit_request.png";
        dialog.DoModal(0);
        ok &= dialog.saved;
    }

    // The hand-result dialog: a self-drawn win at the cap, then a drawn hand.
    ResultReceivers receivers;
    CHandResultDlg result(store, receivers, receivers, receivers, receivers);
    HAND_RESULT win = SelfDrawnWin(64);
    win.record.base.nBanker = 2;
    win.entries[1].nFan[6] = -4;
    Store(store, win);
    ok &= result.ShowResult(40, 40);
    Wait(700);
    ok &= SaveWindow(result.widget(), "hand_result_win.png");
    Store(store, DrawnHand());
    ok &= result.ShowResult(40, 40);
    Wait(700);
    ok &= SaveWindow(result.widget(), "hand_result_drawn.png");
    result.DestroyWindow();
    DestroyWindow(receiver);
    return ok ? 0 : 1;
}

// The window in front stays in front while a popup rises, holds and sinks.
int CheckFocus() {
    UiWindow front;
    auto* face = new QWidget;
    face->resize(320, 200);
    if (!front.CreateUi(face, "front", WS_POPUP | WS_VISIBLE, 0)) {
        return 1;
    }
    face->activateWindow();
    if (!Pump([&] { return QApplication::activeWindow() == face; }, 5000)) {
        std::printf("check-focus: the front window never became active\n");
        return 1;
    }
    HWND receiver = MakeReceiver();
    FakePopupPlayers players = Players();
    auto* ask = new CQuitAskDlg(players, receiver, 1002, "");
    ask->ApplyFrameSettings();
    ask->SetHoldSeconds(1);
    if (!ask->Show(front.GetSafeHwnd())) {
        return 1;
    }
    const HWND hwnd = ask->GetSafeHwnd();
    bool kept = true;
    bool shown = false;
    Pump(
        [&] {
            if (IsWindow(hwnd)) {
                shown = shown || IsWindowVisible(hwnd);
                kept = kept && QApplication::activeWindow() == face && !ask->widget()->isActiveWindow();
            }
            return !IsWindow(hwnd);
        },
        8000);
    const bool gone = !IsWindow(hwnd);
    std::printf("check-focus: shown %d, focus kept %d, gone %d\n", shown, kept, gone);
    DestroyWindow(receiver);
    return shown && kept && gone ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialogs_demo OUT_FOLDER | --check-focus\n");
        return 2;
    }
    int qt_argc = 1;
    QApplication qt(qt_argc, argv);
    InstallUiLoop();
    int result = 0;
    if (std::string(argv[1]) == "--check-focus") {
        result = CheckFocus();
    } else {
        g_folder = QString::fromLocal8Bit(argv[1]);
        result = Shots();
    }
    UninstallUiLoop();
    return result;
}
