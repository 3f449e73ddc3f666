#include "client/ui/game_frame_wnd.h"

#include <QApplication>
#include <QWidget>
#include <vector>

#include "base/log.h"
#include "client/app/game_app.h"
#include "client/app/mj_game_app.h"
#include "client/net/hall_records.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window_channel.h"
#include "platform/ui/resources.h"

using namespace platform;

namespace {

constexpr int kFrameIcon = 128;

// The frame's face: a plain top-level widget until the panes fill it.
class FrameWidget : public QWidget {
public:
    FrameWidget() { setAttribute(Qt::WA_DeleteOnClose, false); }
};

}  // namespace

CGameFrameWnd::CGameFrameWnd() = default;

CGameFrameWnd::~CGameFrameWnd() = default;

bool CGameFrameWnd::CreateFrame(const std::string& title) {
    auto* widget = new FrameWidget;
    QIcon icon = LoadProgramIcon(kFrameIcon);
    if (!icon.isNull()) {
        widget->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    widget->resize(800, 600);
    return CreateUi(widget, title, WS_POPUP, 0, WS_EX_CHANNEL);
}

void CGameFrameWnd::OnHallCommand13(const uint8_t*, size_t) {}

void CGameFrameWnd::OnTablePlayerExit(const PLAYER_LEFT_RECORD& record) {
    CGameApp* app = GetGameApp();
    if (app) {
        app->ShowStatusText(app->GetChairDisplayName(record.chair) + "已经退出,游戏结束。", 3);
    }
    timer_3_ = SetTimer(GetSafeHwnd(), kCloseTimer, 3000, nullptr);
}

void CGameFrameWnd::OnCopyData(HWND, const COPYDATASTRUCT& copy) {
    CGameApp* app = GetGameApp();
    const uintptr_t type = copy.dwData;
    if (!app || (type != kCopyEnterInfo && type != kCopyLookerJoins && type != kCopyPlayerLeft &&
                 type != kCopyPlayerDetails && type != kCopyHallType13)) {
        return;
    }
    std::vector<uint8_t> plain;
    std::string why;
    if (!app->HasHallKey() ||
        !DecipherHallPayload(app->HallKey(), static_cast<const uint8_t*>(copy.lpData),
                             copy.lpData ? copy.cbData : 0, &plain, &why)) {
        LogPrintf("hall copy-data type %u of %u bytes dropped: %s", static_cast<unsigned>(type),
                  copy.cbData, app->HasHallKey() ? why.c_str() : "no hall key");
        return;
    }
    switch (type) {
        case kCopyEnterInfo:
            LogPrintf("hall copy-data type 1: enter data, %zu bytes", plain.size());
            if (app->ApplyEnterInfo(plain.data(), plain.size()) == 1) {
                PostMessage(GetSafeHwnd(), kMsgFrameEnterStep1, 0, 0);
            }
            break;
        case kCopyLookerJoins:
            app->ApplyLookerJoins(plain.data(), plain.size());
            break;
        case kCopyPlayerLeft: {
            PLAYER_LEFT_RECORD record;
            if (!ParseRecord(plain.data(), plain.size(), &record)) {
                LogPrintf("hall copy-data type 6: %zu bytes, shorter than its record: dropped",
                          plain.size());
                break;
            }
            if (!PlayerLeftApplies(record, table_open_ != 0, app->GetTableNo(),
                                   app->GetHallWnd())) {
                break;
            }
            // The leave notice (not for a looker-on) and the table pane's reset come with the
            // connection and the table pane.
            OnTablePlayerExit(record);
            break;
        }
        case kCopyPlayerDetails: {
            PLAYER_INFO record;
            if (!ParseRecord(plain.data(), plain.size(), &record)) {
                LogPrintf(
                    "hall copy-data type 7: %zu bytes, shorter than a player record: "
                    "dropped",
                    plain.size());
                break;
            }
            SendMessage(GetSafeHwnd(), kMsgFrameShowPlayer, reinterpret_cast<WPARAM>(&record), 0);
            break;
        }
        case kCopyHallType13:
            OnHallCommand13(plain.data(), plain.size());
            break;
        default:
            break;
    }
}

void CGameFrameWnd::OnTimer(uintptr_t id) {
    CGameApp* app = GetGameApp();
    if (id == kHallWatchTimer && timer_1_ != 0) {
        if (app && !app->IsStandAlone() && !IsWindow(app->GetHallWnd())) {
            LogPrintf("hall watchdog: the hall's window %u is gone: the game ends",
                      app->GetHallWnd());
            KillTimer(GetSafeHwnd(), kHallWatchTimer);
            timer_1_ = 0;
            PostQuitMessage(0);
        }
    } else if (id == kCloseTimer && timer_3_ != 0) {
        KillTimer(GetSafeHwnd(), kCloseTimer);
        timer_3_ = 0;
        if (table_open_ && app && app->GetMainHwnd() != 0) {
            PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
        }
    }
}

void CGameFrameWnd::OnClose() {
    CGameApp* app = GetGameApp();
    // Whether a hand runs, the quit check and the leave request come with the connection.
    if (app) {
        app->NotifyHallExit(GetSafeHwnd());
        app->StopCommThread();
    }
    DestroyWindow();
}

LRESULT CGameFrameWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    CGameApp* app = GetGameApp();
    switch (message) {
        case WM_CREATE:
            timer_1_ = SetTimer(GetSafeHwnd(), kHallWatchTimer, 1000, nullptr);
            return 0;
        case WM_COPYDATA:
            if (lParam != 0) {
                OnCopyData(static_cast<HWND>(wParam),
                           *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            }
            return Default(message, wParam, lParam);
        case WM_TIMER:
            OnTimer(wParam);
            return Default(message, wParam, lParam);
        case kMsgFrameEnterStep1:
            // The notice poll (timer 2) comes with the notice download.
            LogPrintf("enter step 0x8615: chair portraits");
            if (app) {
                app->LoadChairPortraits();
            }
            PostMessage(GetSafeHwnd(), kMsgFrameEnterStep2, 0, 0);
            return 0;
        case kMsgFrameEnterStep2:
            // The enter request goes to the server once there is a connection.
            LogPrintf("enter step 0x8616: enter the table");
            return 1;
        case kMsgFrameShowPlayer:
            if (auto* mj = dynamic_cast<CMJGameApp*>(app); mj && wParam != 0) {
                mj->ShowPlayerInfo(reinterpret_cast<PLAYER_INFO*>(wParam));
            }
            return 0;
        case kMsgFrameUrlOpened:
            delete reinterpret_cast<UrlOpenRecord*>(wParam);
            if (app) {
                app->PostStatusText(std::string(), 0);
            }
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            for (uintptr_t* timer : {&timer_1_, &timer_2_, &timer_3_, &timer_5_}) {
                if (*timer != 0) {
                    KillTimer(GetSafeHwnd(), *timer);
                    *timer = 0;
                }
            }
            if (app && app->GetMainWnd() == this) {
                PostQuitMessage(0);  // the main window's end ends the loop
            }
            return 0;
        default:
            return Default(message, wParam, lParam);
    }
}

void CGameFrameWnd::PostNcDestroy() {
    CGameApp* app = GetGameApp();
    if (app && app->GetMainWnd() == this) {
        app->SetMainWnd(nullptr);
    }
    delete this;
}
