/*
 * Supplies the behaviour shared by mahjong tables: whether a game runs, muted sounds, creation of
 * the frame, and recovery after an unanswered request. Setters pass table values on to the table
 * game and the seat panels, skipping whichever is not attached. The recovery refreshes the table
 * state and resets the table pane, or ends the program's connection and window when no try
 * succeeds.
 */
#include "client/app/mj_game_app.h"

#include "base/log.h"
#include "client/app/notify_handler.h"
#include "client/net/game_connection.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/sys/thread.h"

using namespace platform;

const char kTextNetworkTrouble[] = "您的网络出现了异常，请重新登录大厅。";

CMJGameApp::CMJGameApp(const char* short_name, int default_port, int version_major,
                       int version_minor, IGameWindowFactory& windows, IGameUiServices& ui)
    : CGameApp(short_name, default_port, version_major, version_minor, windows, ui) {}

bool CMJGameApp::InitInstance() {
    // The member starts as 1 and TableViewKind gives 2 here, so from this point IsGameRunning asks
    // the table game unless the program runs stand-alone.
    SetViewKind(TableViewKind());
    return CGameApp::InitInstance();
}

int CMJGameApp::IsGameRunning() {
    if (view_kind_ == 1 || stand_alone_) {
        return CGameApp::IsGameRunning();
    }
    // The table game object's playing flag.
    ITableGame* game = GetGameSystem();
    return game && game->IsPlaying() ? 1 : 0;
}

int CMJGameApp::PlaySound(int sound_id, unsigned flags) {
    // A muted call gives back the silence setting itself, not a result of the sound layer.
    if (int silent = IsSilent()) {
        return silent;
    }
    return PlaySoundResource(sound_id, flags | kSndMemory | kSndNoDefault);
}

void CMJGameApp::CheckConnection() {
    CGameConnection* connection = GetConnection();
    if (stand_alone_ || !connection) {
        return;
    }
    // The pause follows the last failure too and blocks this thread: three failures cost 9 s on
    // top of the refreshes themselves.
    for (int attempt = 1; attempt <= kConnectionCheckTries; ++attempt) {
        if (connection->RefreshTableState()) {
            LogPrintf("connection check: table refreshed on try %d", attempt);
            // The table starts again from the refreshed state (the table game's own steps
            // come with it).
            CGameNotifyHandler* handler = GetNotifyHandler();
            if (INotifyTablePane* pane = handler ? handler->Targets().TablePane() : nullptr) {
                pane->ResetTable();
                if (view_kind_ == 1) {
                    pane->Repaint();
                }
            }
            return;
        }
        Sleep(kConnectionCheckPauseMs);
    }
    LogPrintf("connection check: %d table refreshes failed", kConnectionCheckTries);
    // A named variable, because the box takes the seconds by reference. Its answer is not used: OK
    // and cancel both lead to the closing below.
    int seconds = 10;
    MessageBoxOkCancel(kTextNetworkTrouble, seconds, 65);
    if (HWND main = GetMainHwnd()) {
        CloseConnection();
        // Posted and not sent, so the window closes from the message loop after this function has
        // returned.
        PostMessage(main, WM_CLOSE, 0, 0);
    }
}

int CMJGameApp::CreateMainWindow() {
    PostStatusText("正在创建游戏窗口......", 1);
    return CreateFrameWindow();
}

int CMJGameApp::CreateFrameWindow() {
    IGameMainWindow* frame = windows_.CreateFrameWindow(*this, title_);
    if (!frame) {
        LogPrintf("start-up: the main window could not be created");
        return 0;
    }
    // Registered before the greeting and the showing, so code reached from those calls can already
    // find the frame.
    SetMainWnd(frame);
    HWND hwnd = frame->GetSafeHwnd();
    GreetHall(hwnd);
    const bool maximised = frame->ShowInFront(title_);
    LogPrintf("main window %u shown %s: %s", hwnd, maximised ? "maximised" : "normal",
              title_.c_str());
    return 1;
}

void CMJGameApp::ShowPlayerInfo(PLAYER_INFO*) {}

// The product level writes the game data as well.
void CMJGameApp::SetPlayerCount(int count) {
    if (ITableGame* game = GetGameSystem()) {
        game->SetPlayerCount(count);
    }
    if (ISeatPanels* panels = GetSeatPanel()) {
        panels->SetPlayerCount(count);
    }
}

void CMJGameApp::SetChairValue2(int value) {
    if (ITableGame* game = GetGameSystem()) {
        game->SetChairValue2(value);
    }
    if (ISeatPanels* panels = GetSeatPanel()) {
        panels->SetChairValue2(value);
    }
}

void CMJGameApp::SetChairValue3(int value) {
    if (ITableGame* game = GetGameSystem()) {
        game->SetChairValue3(value);
    }
    if (ISeatPanels* panels = GetSeatPanel()) {
        panels->SetChairValue3(value);
    }
}

void CMJGameApp::SetViewKind(int kind) {
    // The table game object sets its own view kind when it is built; the game data does not
    // read it.
    view_kind_ = kind;
    if (ISeatPanels* panels = GetSeatPanel()) {
        panels->SetViewKind(kind);
    }
}

int CMJGameApp::MessageBoxOkCancel(const std::string& text, int& seconds, int type) {
    return MessageBoxModal(text, "确定", "取消", seconds, type, 0, 0, 0, 0);
}
