/*
 * Drives the main window from one message switch: hall records, timers, network notifications,
 * skin commands and the close all arrive at WindowProc and branch from there. Longer sequences are
 * cut into posted messages, as when the enter data posts the first enter step and that step posts
 * the second, so each handler returns to the loop in between. For every timer but the skin one,
 * the stored id doubles as the armed flag, and zero makes OnTimer ignore its tick. WM_DESTROY
 * stops what still runs, and PostNcDestroy then deletes the object, so a frame must be made with
 * new.
 */
#include "client/ui/game_frame_wnd.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "base/log.h"
#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/app/comm_thread.h"
#include "client/app/game_app.h"
#include "client/app/layout_config.h"
#include "client/app/mj_game_app.h"
#include "client/app/notify_handler.h"
#include "client/hall/hall_records.h"
#include "client/net/game_connection.h"
#include "client/ui/notice_download.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/codepage.h"
#include "platform/sys/thread.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/skin_library.h"

using namespace platform;

namespace {

constexpr int kFrameIcon = 128;
constexpr uint32_t kEnterFailureWaitMs = 3000;
constexpr int kDisconnectBoxSeconds = 30;
constexpr uint32_t kSkinApplyDelayMs = 1;
// A poll interval beyond a day is taken as a day.
constexpr int kMaxNoticeSeconds = 86400;

// The frame's face: a plain top-level widget (the frame has no panes).
class FrameWidget : public QWidget {
public:
    // Closing the widget must not delete it: CloseChecks may refuse the close, and the window then
    // goes on using it.
    FrameWidget() { setAttribute(Qt::WA_DeleteOnClose, false); }
};

}  // namespace

const char kTextConnectionLost[] = "与服务器连接断开。";
const char kTextQuitPenalty[] = "游戏还没有结束，现在退出要扣你分，还要扣你银子。确定退出吗？";
const char kTextLeaveRefused[] =
    "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)";

CGameFrameWnd::CGameFrameWnd(CGameApp& app)
    : app_(app), notice_(std::make_unique<CNoticeDownload>()) {}

// Defined here because the header only declares CNoticeDownload, and unique_ptr needs the complete
// type to delete it.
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

bool CGameFrameWnd::ShowInFront(const std::string& title) {
    HWND hwnd = GetSafeHwnd();
    // Top-most and at once not: brings it to the front.
    SetWindowTopMost(hwnd, true);
    SetWindowTopMost(hwnd, false);
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    SetWindowText(hwnd, title);
    // Tells whether the window really ended up maximized, not whether the calls above succeeded.
    return IsZoomed(hwnd);
}

void CGameFrameWnd::OnHallCommand13(const uint8_t*, size_t) {}

bool CGameFrameWnd::OnCreateFrame() {
    SkinWindow(GetSafeHwnd(), kFrameIcon);
    timer_1_ = SetTimer(GetSafeHwnd(), kHallWatchTimer, 1000, nullptr);
    return true;
}

void CGameFrameWnd::OnTablePlayerExit(const PLAYER_LEFT_RECORD& record) {
    const std::string text = app_.GetChairDisplayName(record.chair) + "已经退出,游戏结束。";
    LogPrintf("player %d of chair %d left: \"%s\" for 3 s, the close in 3 s", record.user_id,
              record.chair, text.c_str());
    app_.ShowStatusText(text, 3);
    // The wait equals the 3 s the status text is given. The tick doesn't destroy the window
    // itself: it posts WM_CLOSE, so the usual close checks still run.
    timer_3_ = SetTimer(GetSafeHwnd(), kCloseTimer, 3000, nullptr);
}

void CGameFrameWnd::OnCopyData(HWND, const COPYDATASTRUCT& copy) {
    CGameApp* app = &app_;
    const uintptr_t type = copy.dwData;
    if (!app || (type != kCopyEnterInfo && type != kCopyLookerJoins && type != kCopyPlayerLeft &&
                 type != kCopyPlayerDetails && type != kCopyHallType13)) {
        return;
    }
    std::vector<uint8_t> plain;
    std::string why;
    // Each accepted type is deciphered before its bytes are looked at, and without a key nothing
    // gets further. A null lpData counts as zero bytes whatever cbData says. When the key is
    // absent, why stays empty, which is the reason the log line picks its own words for that case.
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
            // Any result but 1 starts no enter step. The step is posted, so this handler returns
            // before it runs.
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
            // Tested before anything is reported or cleared, so a record that doesn't apply to
            // this table leaves no trace.
            if (!PlayerLeftApplies(record, table_open_ != 0, app->GetTableNo(),
                                   app->GetHallWnd())) {
                break;
            }
            // A seated player tells the server; the table is cleared before the status text
            // and the close 3 s later.
            if (!app->IsLookOn()) {
                if (CGameConnection* connection = app->GetConnection()) {
                    connection->ReportPlayerLeft(record.user_id, record.chair);
                }
            }
            if (CGameNotifyHandler* handler = app->GetNotifyHandler()) {
                if (INotifyTablePane* pane = handler->Targets().TablePane()) {
                    pane->ResetTable();
                }
            }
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
            // Sent, not posted: wParam points to a local record that is gone once this case ends.
            // A receiver must copy what it wants to keep.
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
    CGameApp* app = &app_;
    if (id == kHallWatchTimer && timer_1_ != 0) {
        // A stand-alone client has no hall to watch. Otherwise the loss of the hall's window quits
        // the message loop directly, without the quit question or the leave request that OnClose
        // would bring.
        if (app && !app->IsStandAlone() && !IsWindow(app->GetHallWnd())) {
            LogPrintf("hall watchdog: the hall's window %u is gone: the game ends",
                      app->GetHallWnd());
            // Stopped before quitting, so later ticks don't log and post the quit again.
            KillTimer(GetSafeHwnd(), kHallWatchTimer);
            timer_1_ = 0;
            PostQuitMessage(0);
        }
    } else if (id == kNoticeTimer && timer_2_ != 0) {
        StartNoticeDownload();
    } else if (id == kSkinTimer) {
        // Makes the repeating timer fire once. No id is stored for this timer, so there is no
        // armed flag to test or clear.
        KillTimer(GetSafeHwnd(), kSkinTimer);
        ApplyChosenSkin();
    } else if (id == kReportTimer && timer_5_ != 0) {
        if (CGameConnection* connection = app ? app->GetConnection() : nullptr) {
            connection->ReportRequestTimes();
        }
    } else if (id == kCloseTimer && timer_3_ != 0) {
        KillTimer(GetSafeHwnd(), kCloseTimer);
        timer_3_ = 0;
        // table_open_ may have been set to 0 during the 3 s wait; the tick then closes nothing.
        if (table_open_ && app && app->GetMainHwnd() != 0) {
            PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
        }
    }
}

void CGameFrameWnd::SetReportTimer(int seconds) {
    HWND hwnd = GetSafeHwnd();
    // The running timer goes first, so a repeated call changes the period instead of leaving the
    // old one in force.
    if (timer_5_ != 0) {
        KillTimer(hwnd, kReportTimer);
        timer_5_ = 0;
    }
    // At least a second, at most a day: the period stays a sane number of milliseconds.
    const uint32_t period = static_cast<uint32_t>(std::clamp(seconds, 1, 86400)) * 1000u;
    // For example, 0 seconds gives 1000 ms, 60 gives 60000, and 100000 is cut to 86400 seconds, or
    // 86400000 ms, which fits in 32 bits.
    timer_5_ = SetTimer(hwnd, kReportTimer, period, nullptr);
}

void CGameFrameWnd::StartReportTimer() {
    SetReportTimer(kReportSeconds);
}

LRESULT CGameFrameWnd::OnEnterGame() {
    LogPrintf("enter step 0x8616: enter the table");
    CGameApp* app = &app_;
    CGameConnection* connection = app ? app->GetConnection() : nullptr;
    std::string error;
    // error is left empty when there is no connection, so the log line and status text below then
    // carry no reason.
    if (connection && connection->EnterGame(error)) {
        // The welcome broadcast to the panes, and the minute's report of request times.
        SendMessage(GetSafeHwnd(), kMsgFrameWelcome, 0, 0);
        StartReportTimer();
        return 1;
    }
    LogPrintf("enter step 0x8616: the table was not entered: %s", error.c_str());
    if (app) {
        app->PostStatusText(error, 1);
    }
    // Blocks this thread, so the close is posted only after the player has had 3 s to read the
    // error.
    Sleep(kEnterFailureWaitMs);
    PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
    return 0;
}

// Owns both blocks from here on. Every path runs down to the release at the end, so an early
// return added here would leak them.
void CGameFrameWnd::OnSocketMessage(RouteHeader* route, MessageRecord* record) {
    CGameApp* app = &app_;
    CGameConnection* connection = app ? app->GetConnection() : nullptr;
    // Messages of an earlier connection can still be in the queue after a new one is made.
    // Comparing the ids keeps an old "closed" from ending the new connection.
    if (route && record && connection &&
        route->connection_id == static_cast<uint32_t>(connection->GetConnectionId())) {
        const uint32_t id = record->header.message_id;
        // Both ids are dealt with here and don't reach the notify handler.
        if (id == SOCKET_MSG_CLOSED || id == SOCKET_MSG_ERROR) {
            OnDisconnected();
        } else if (CGameNotifyHandler* handler = app->GetNotifyHandler()) {
            // A null data pointer or a negative length is passed on as size 0; a length of -1
            // would otherwise become a huge size_t.
            handler->OnNotify(id, record->data,
                              record->data ? static_cast<size_t>(std::max(record->length, 0)) : 0);
        }
    } else if (route && record) {
        LogPrintf("notification %u of connection %u dropped: not the current connection",
                  record->header.message_id, route->connection_id);
    }
    // Handlers copy what they keep.
    FreePostedMessage(route, record);
}

void CGameFrameWnd::OnDisconnected() {
    CGameApp* app = &app_;
    if (!app) {
        return;
    }
    // Read once, before the connection is closed and the table reset, so the flag, the log and the
    // text rest on the same answer.
    const int running = app->IsGameRunning() != 0 ? 1 : 0;
    app->SetHandLost(running);
    app->CloseConnection();
    // The long text names the seat to come back to, so it is for a player cut off during a hand. A
    // looker-on gets the short one even then.
    const bool short_text = !running || app->IsLookOn();
    std::string text = short_text
                           ? std::string(kTextConnectionLost)
                           : "断线了！请尽快重入房间续玩。\r\n\r\n您的位置【" +
                                 app->GetWelcomeName() + "_" + app->GetLocationName() + "】。";
    LogPrintf("connection lost%s", running ? " during a hand" : "");
    if (CGameNotifyHandler* handler = app->GetNotifyHandler()) {
        if (INotifyTablePane* pane = handler->Targets().TablePane()) {
            pane->ResetTable();
        }
    }
    if (app->GetMainHwnd() != 0) {
        int seconds = kDisconnectBoxSeconds;
        // Modeless, so control goes back to OnSocketMessage, which still has to free the message
        // being handled.
        app->MessageBoxModeless(text, "确定", "取消", seconds, 65, short_text ? 0 : 16, 0, 0, 0);
    }
}

int CGameFrameWnd::CanQuit() {
    int seconds = kCloseBoxSeconds;
    if (app_.IsLeaveForbidden()) {
        app_.MessageBoxModal(kTextLeaveRefused, "确定", "取消", seconds, 0, 0, 0, 0, 0);
        return 0;
    }
    // Only IDCANCEL keeps the player at the table. Any other result of the box, whatever caused
    // it, counts as leaving.
    return app_.MessageBoxModal(kTextQuitPenalty, "确定", "取消", seconds, 33, 0, 0, 0, 0) !=
                   IDCANCEL
               ? 1
               : 0;
}

// The order of the tests matters: a looker-on causes no query for a running hand, and CanQuit
// opens its box only when a hand runs. Leaving is then settled with the server, after the player
// has agreed.
bool CGameFrameWnd::CloseChecks() {
    CGameConnection* connection = app_.GetConnection();
    // With no connection there is no server to ask or tell, so the close goes ahead.
    if (!connection) {
        return true;
    }
    // A looker-on leaves whenever it likes.
    if (!app_.IsLookOn() && connection->QueryGameRunning() && CanQuit() == 0) {
        LogPrintf("close: a hand runs and the player stays");
        return false;
    }
    if (app_.IsNewLeaveProtocol()) {
        std::string refusal;
        // A true result means refused, and refusal then holds the text to show. Reading it as
        // success would turn the close around.
        if (connection->RequestLeave(refusal, app_.GetOwnUserId(), app_.GetChairNo())) {
            LogPrintf("close: the server refused the leave");
            int seconds = kCloseBoxSeconds;
            app_.MessageBoxModal(refusal, "确定", "取消", seconds, 0, 0, 0, 0, 0);
            return false;
        }
    } else {
        // This branch looks at no answer, so the close can't be stopped here.
        connection->ReportPlayerLeft(app_.GetOwnUserId(), app_.GetChairNo());
    }
    return true;
}

void CGameFrameWnd::OnClose() {
    if (closing_) {
        LogPrintf("close: another close is under way: ignored");
        return;
    }
    // Set before the checks because their modal boxes dispatch messages, and one of those may be
    // another WM_CLOSE.
    closing_ = true;
    if (!CloseChecks()) {
        // Cleared when the player stays or the server refuses, so that a later close is asked
        // about afresh.
        closing_ = false;
        return;
    }
    // Both calls come while the window still exists: the notice carries its handle, and the
    // communication thread sends it messages whose blocks are freed in OnSocketMessage.
    app_.NotifyHallExit(GetSafeHwnd());
    app_.StopCommThread();
    // The window goes; closing_ stays set, so nothing starts a close again.
    DestroyWindow();
}

// ---- the notice ----

void CGameFrameWnd::StartNoticeDownload() {
    if (notice_->InFlight()) {
        LogPrintf("notice: a download is still running: this poll is skipped");
        return;
    }
    // With the directory "T/", notice number 12 and game 5 the file is "T/12_5.txt". No separator
    // is added, so the directory has to end in one.
    const std::string file = app_.GetTempDir() + std::to_string(app_.GetEnterData().notice_no) +
                             "_" + std::to_string(app_.GetGameID()) + ".txt";
    if (!notice_->Start(GetSafeHwnd(), app_.GetNoticeHost(), app_.GetGameID(), file)) {
        LogPrintf("notice: the download could not be started");
    }
}

void CGameFrameWnd::OnNoticeDone(WPARAM serial) {
    std::string text;
    // The serial came with the message and says which download finished. If TakeNotice gives
    // false, the message is dropped without a trace.
    if (notice_->TakeNotice(serial, &text)) {
        // The downloaded bytes are GBK, while AddNoticeText takes UTF-8.
        AddNoticeText(GbkToUtf8(text));
    }
}

void CGameFrameWnd::AddNoticeText(const std::string&) {}

// ---- skins ----

void CGameFrameWnd::OnShowSkinMenu(const int* rect) {
    CMainLayoutConfig* layout = app_.GetLayoutConfig();
    if (!layout || !rect) {
        return;
    }
    RECT frame;
    if (!GetWindowRect(GetSafeHwnd(), &frame)) {
        return;
    }
    int x = frame.right;
    // A frame may reach past the screen: with its right edge at 1928 and a screen 1920 wide, the
    // menu opens at 1920. A width of 0 or less is taken as unknown and limits nothing.
    if (const int screen = GetSystemMetrics(SM_CXSCREEN); screen > 0) {
        x = std::min(x, screen);
    }
    // rect[3] counts from the frame's top, so a top of 100 and a bottom of 30 open the menu at
    // 130.
    const int y = frame.top + rect[3];
    const uint32_t command = layout->ShowSkinMenu(x, y, SkinMenuOwner());
    // 0 means that nothing was chosen. The command is posted, so this handler has returned before
    // the skin work starts.
    if (command > 0) {
        PostMessage(GetSafeHwnd(), kMsgSkinCommand, command, 0);
    }
}

void CGameFrameWnd::OnSkinCommand(uint32_t command) {
    AppWaitCursor wait(app_.Ui());
    // Handled before the range test below, so this command needn't lie among the skin numbers.
    if (command == CLayoutConfig::kMoreSkinsCommand) {
        app_.OpenUrl(app_.GetSkinPageUrl(), 0);
        return;
    }
    CMainLayoutConfig* layout = app_.GetLayoutConfig();
    // The range is half open: the first command is in, first plus maximum is out. Anything else
    // sent under this message is ignored.
    if (!layout || command < CLayoutConfig::kFirstSkinCommand ||
        command >= CLayoutConfig::kFirstSkinCommand + CLayoutConfig::kMaxMenuSkins) {
        return;
    }
    if (layout->SelectSkinCommand(command) == 1) {
        LogPrintf("skin: switching to %s", layout->GetSkinPath().c_str());
        // The frame stays minimized until ApplyChosenSkin restores it. Leaving the switch to a
        // timer tick lets the message loop run between the minimize and the skin change.
        ShowWindow(GetSafeHwnd(), SW_MINIMIZE);
        SetTimer(GetSafeHwnd(), kSkinTimer, kSkinApplyDelayMs, nullptr);
    }
}

void CGameFrameWnd::ApplyChosenSkin() {
    if (CMainLayoutConfig* layout = app_.GetLayoutConfig()) {
        const std::string path = layout->GetSkinPath();
        // The choice is saved and given to the communication thread before the switch is tried,
        // and neither is undone if the switch fails.
        layout->SaveSkinPath(path);
        if (CGameCommThread* thread = app_.GetCommThread()) {
            thread->SetStatusSkinPath(path);
        }
        if (!layout->SwitchSkin()) {
            LogPrintf("skin: the switch to %s failed", path.c_str());
        }
        LoadSplitterSkin();
    }
    // Restored in every case, and every pane laid out again.
    HWND hwnd = GetSafeHwnd();
    ShowWindow(hwnd, SW_RESTORE);
    RECT rect;
    if (GetWindowRect(hwnd, &rect)) {
        // Sent by hand, so the panes are laid out for the new skin even if the restore brings no
        // change of size. Width goes in the low 16 bits and height in the next 16: 1024 by 768
        // gives 0x03000400. The shift binds tighter than the or, so the height alone is moved.
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                    static_cast<LPARAM>((rect.Width() & 0xFFFF) | (rect.Height() & 0xFFFF) << 16));
    }
}

LRESULT CGameFrameWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    CGameApp* app = &app_;
    switch (message) {
        case WM_CREATE:
            // -1 makes the creation fail, as usual for WM_CREATE.
            return OnCreateFrame() ? 0 : -1;
        case WM_COPYDATA:
            if (lParam != 0) {
                OnCopyData(static_cast<HWND>(wParam),
                           *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            }
            // The result is the default one whether the record was used or dropped, so the sender
            // can't tell from it.
            return Default(message, wParam, lParam);
        case WM_TIMER:
            OnTimer(wParam);
            return Default(message, wParam, lParam);
        case kMsgFrameEnterStep1: {
            const int interval = app_.GetEnterData().notice_interval;
            LogPrintf("enter step 0x8615: notice every %d s, chair portraits", interval);
            // An interval of 0 or less means no polling. The test of timer_2_ keeps a second enter
            // from setting the timer again.
            if (interval > 0 && timer_2_ == 0) {
                timer_2_ = SetTimer(GetSafeHwnd(), kNoticeTimer,
                                    static_cast<uint32_t>(std::min(interval, kMaxNoticeSeconds)) *
                                        1000u,
                                    nullptr);
            }
            if (app) {
                app->LoadChairPortraits();
            }
            PostMessage(GetSafeHwnd(), kMsgFrameEnterStep2, 0, 0);
            return 0;
        }
        case kMsgFrameEnterStep2:
            return OnEnterGame();
        case WM_SOCKET_MESSAGE:
            OnSocketMessage(reinterpret_cast<RouteHeader*>(wParam),
                            reinterpret_cast<MessageRecord*>(lParam));
            return 0;
        case kMsgFrameShowPlayer:
            // The cast gives null when the application isn't a CMJGameApp, and the message then
            // does nothing.
            if (auto* mj = dynamic_cast<CMJGameApp*>(app); mj && wParam != 0) {
                mj->ShowPlayerInfo(reinterpret_cast<PLAYER_INFO*>(wParam));
            }
            return 0;
        case kMsgFrameUrlOpened:
            // The record's ownership comes with the message, so the sender must have made it with
            // new and must not touch it afterwards.
            delete reinterpret_cast<UrlOpenRecord*>(wParam);
            if (app) {
                app->PostStatusText(std::string(), 0);
            }
            return 0;
        case kMsgShowSkinMenu:
            // wParam is a pointer to the sender's array, which has to stay alive until this
            // handler has read it.
            OnShowSkinMenu(reinterpret_cast<const int*>(wParam));
            return 0;
        case kMsgSkinCommand:
            OnSkinCommand(static_cast<uint32_t>(wParam));
            return 0;
        case CNoticeDownload::kMsgNoticeDone:
            OnNoticeDone(wParam);
            return 0;
        case WM_CLOSE:
            // Default isn't called, so a refused close leaves the window standing.
            OnClose();
            return 0;
        case WM_DESTROY:
            // A download still running ends here (its time-outs bound the wait).
            notice_->Stop();
            // Killed without a test, since no id is kept that would tell whether it runs.
            KillTimer(GetSafeHwnd(), kSkinTimer);
            // Setting each id to zero also makes OnTimer ignore a tick that is already in the
            // queue.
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
    CGameApp* app = &app_;
    // The application's pointer is cleared before the delete, so it isn't left pointing to freed
    // memory. Nothing may touch a member after the delete.
    if (app && app->GetMainWnd() == this) {
        app->SetMainWnd(nullptr);
    }
    delete this;
}
