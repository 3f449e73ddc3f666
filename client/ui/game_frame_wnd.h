// The main frame, generic level: the client's one top-level window, reachable by the hall
// through the window channel. It takes the hall's copy-data records, runs the enter steps,
// watches the hall (timer 1), polls the notice (timer 2), switches skins (0x724, 0x85B4,
// timer 4) and closes the game: the quit check and the leave request, the exit notice to the
// hall, the communication thread stopped, the window destroyed, the loop ended.
//
// The frame gets its application when made and reaches it only so. This level has no panes
// (table, operations bar, score board, player list, chat): the pane getters give null; the
// levels of main_frame.h make them.
//
// The close runs modal boxes, whose loops dispatch messages; a second close that arrives
// meanwhile (a count-down box, timer 3, the result dialog) is ignored with a log line until
// the first one has stopped or destroyed the window.
#pragma once

#include <memory>
#include <string>

#include "client/app/app_windows.h"
#include "platform/ui/ui_window.h"

class CGameApp;
struct PLAYER_LEFT_RECORD;
struct RouteHeader;
struct MessageRecord;
class QWidget;
class CNoticeDownload;

// The welcome broadcast to the panes.
constexpr uint32_t kMsgFrameWelcome = 0x85B1;
// The skin menu (wParam: four ints left, top, right, bottom, the bottom relative to the
// frame's top) and its commands (wParam 20000 .. 20064).
constexpr uint32_t kMsgShowSkinMenu = 0x724;
constexpr uint32_t kMsgSkinCommand = 0x85B4;
extern const char kTextConnectionLost[];
extern const char kTextQuitPenalty[];
extern const char kTextLeaveRefused[];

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
    int GetTablePaneWidth() const override { return table_pane_width_; }
    int GetTablePaneHeight() const override { return table_pane_height_; }
    // The table pane records its size here whenever it is sized.
    void SetTablePaneSize(int width, int height) {
        table_pane_width_ = width;
        table_pane_height_ = height;
    }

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
    // Whether the player may leave while a hand runs. This level: the refusal when leaving is
    // forbidden (room option bit 14), else the penalty question (OK leaves).
    virtual int CanQuit();

    // A notice download (timer 2, and the chat pane once at the welcome); skipped while one
    // is in flight.
    void StartNoticeDownload();
    CNoticeDownload& Notice() { return *notice_; }
    // Whether a close is under way (its boxes are open).
    bool IsClosing() const { return closing_; }

    int IsTableOpen() const { return table_open_; }
    void SetTableOpen(int open) override { table_open_ = open; }

    static constexpr uintptr_t kHallWatchTimer = 1;
    static constexpr uintptr_t kNoticeTimer = 2;
    static constexpr uintptr_t kCloseTimer = 3;
    static constexpr uintptr_t kSkinTimer = 4;
    static constexpr uintptr_t kReportTimer = 5;
    static constexpr int kReportSeconds = 60;
    static constexpr int kCloseBoxSeconds = 5;

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void PostNcDestroy() override;

    // WM_CREATE's steps: the skin layer skins the window, timer 1. False fails the creation.
    virtual bool OnCreateFrame();
    virtual void OnCopyData(platform::HWND sender, const platform::COPYDATASTRUCT& copy);
    virtual void OnTimer(uintptr_t id);
    // The close: steps 1 and 2 (CloseChecks), then the exit notice, the communication thread
    // stopped and the window destroyed. Ignored while a close is under way.
    virtual void OnClose();
    // Steps 1 and 2: unless a looker-on, whether a hand runs and then CanQuit; the leave
    // request (201125, which the server may refuse) or the leave notice (201120). False: the
    // window stays.
    bool CloseChecks();
    // A downloaded notice (UTF-8) for the chat pane; this level has none.
    virtual void AddNoticeText(const std::string& text);
    // The window that owns the skin menu.
    virtual platform::HWND SkinMenuOwner() { return GetSafeHwnd(); }
    void OnShowSkinMenu(const int* rect);
    void OnSkinCommand(uint32_t command);
    // Timer 4: the chosen skin applied, the frame restored whatever happened.
    void ApplyChosenSkin();
    void OnNoticeDone(platform::WPARAM serial);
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
    int table_pane_width_ = 0;
    int table_pane_height_ = 0;
    bool closing_ = false;
    std::unique_ptr<CNoticeDownload> notice_;
};
