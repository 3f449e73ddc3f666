// The main frame, generic level: the client's one top-level window, reachable by the hall
// through the window channel. It takes the hall's copy-data records, runs the enter steps,
// watches the hall (timer 1) and closes the game: exit notice to the hall, the communication
// thread stopped, the window destroyed, the loop ended.
//
// The frame gets its application when made and reaches it only so. It has no panes (table,
// operations bar, score board, player list, chat): the pane getters give null.
#pragma once

#include <string>

#include "client/app/app_windows.h"
#include "platform/ui/ui_window.h"

class CGameApp;
struct PLAYER_LEFT_RECORD;
struct RouteHeader;
struct MessageRecord;
class QWidget;

// The welcome broadcast to the panes.
constexpr uint32_t kMsgFrameWelcome = 0x85B1;
extern const char kTextConnectionLost[];

class CGameFrameWnd : public platform::UiWindow, public IGameMainWindow {
public:
    explicit CGameFrameWnd(CGameApp& app);
    ~CGameFrameWnd() override;

    // Makes the window (with its channel endpoint), icon 128, timer 1.
    bool CreateFrame(const std::string& title);
    CGameApp& GetApp() const { return app_; }

    // ---- IGameMainWindow ----
    platform::HWND GetSafeHwnd() const override { return UiWindow::GetSafeHwnd(); }
    bool DestroyWindow() override { return UiWindow::DestroyWindow(); }
    bool ShowInFront(const std::string& title) override;

    virtual QWidget* GetDialogBar() { return nullptr; }
    virtual QWidget* GetTablePane() { return nullptr; }
    virtual QWidget* GetChatPane() { return nullptr; }
    virtual QWidget* GetPlayerPane() { return nullptr; }
    virtual void OnHallCommand13(const uint8_t* record, size_t size);
    virtual void LoadSplitterSkin() {}
    // The connection closed or broke: the hand-lost flag, the connection closed, the table
    // reset and a box (30 s) with the text; the window stays.
    virtual void OnDisconnected();
    virtual void OnTablePlayerExit(const PLAYER_LEFT_RECORD& record);
    virtual void SetReportTimer(int seconds);
    virtual void StartReportTimer();

    int IsTableOpen() const { return table_open_; }
    void SetTableOpen(int open) override { table_open_ = open; }

    static constexpr uintptr_t kHallWatchTimer = 1;
    static constexpr uintptr_t kNoticeTimer = 2;
    static constexpr uintptr_t kCloseTimer = 3;
    static constexpr uintptr_t kReportTimer = 5;
    static constexpr int kReportSeconds = 60;

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void PostNcDestroy() override;

    virtual void OnCopyData(platform::HWND sender, const platform::COPYDATASTRUCT& copy);
    virtual void OnTimer(uintptr_t id);
    virtual void OnClose();
    // 0x8616: the enter request; 1 entered.
    platform::LRESULT OnEnterGame();
    // A notification from the communication thread; its blocks are freed here.
    void OnSocketMessage(RouteHeader* route, MessageRecord* record);

    CGameApp& app_;
    uintptr_t timer_1_ = 0;
    uintptr_t timer_2_ = 0;
    uintptr_t timer_3_ = 0;
    uintptr_t timer_5_ = 0;
    int table_open_ = 1;
};
