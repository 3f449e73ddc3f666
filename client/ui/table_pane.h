// The table panes of the main frame's left cell.
//
// CGameTableView: the base of both table views: the turn clock (timer 10000), the seat names,
// the table reset, the background picture and its stretched copy, the cursor mode. It is the
// pane the notification handler reaches as INotifyTablePane.
//
// CZqGameTableView: the engine's host window. It attaches the table game object (the
// engine's system object), makes the engine's screen at the pane's size, drives the frame loop
// from its timers (platform/msg timers on its handle: 0 at 1 ms, the mouse timer under the
// next generated id at 100 ms; every other id goes to the game), copies each finished frame
// into the exposed part of the window when it paints, passes mouse and keys on as window
// messages of the window system's numbers, and is the engine's host (cursor, boxes, chat
// line, quit, the main window's visibility) while a system is attached.
//
// The first non-empty size the pane gets once it is shown in its cell is its real size: the
// pane records it and runs the initial update (the early screen at that size). Sizes Qt gives
// before that never reach the engine. Until the engine has a finished frame the pane paints
// black.
//
// CMJGameTableView2: the product's pane (view kind 2): the early screen, the clock restart,
// and the table game's hooks for the skin, the tool bar and the view's end.
//
// CreateTablePane makes the pane of a view kind (1: the window-drawn CMJGameTableView,
// gdi_table_view.h; else CMJGameTableView2, attached to the given system).
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/notify_targets.h"
#include "client/app/table_view_parts.h"
#include "client/ui/form_view.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_view.h"
#include "platform/gdi/surface.h"

class CMJGameData;
class MorvaneSystem;
struct PLAYER_INFO;

namespace platform {
struct MSG;
}

// What a table pane is given when it is made. Every part may be null or empty; the steps
// that need a missing one are skipped, and an empty hook takes its default.
struct TablePaneParts {
    CGameApp* app = nullptr;
    // The table game object as the engine's system (attached by the engine-drawn pane).
    MorvaneSystem* system = nullptr;
    ITableViewGame* game = nullptr;
    ITableViewSeats* seats = nullptr;
    // The game-data store (plate and pane heights, the kept table state).
    CMJGameData* game_data = nullptr;

    // The host's hooks. Default: the pane's top-level window shown and not minimised.
    std::function<bool()> is_main_window_visible;
    // Default: CGameApp::AddChatLine of `app`.
    std::function<void(const std::string&)> add_chat_line;
    // Default: the window system's own box (platform::SystemMessageBox).
    std::function<int(platform::HWND owner, const std::string& text, const std::string& caption,
                      uint32_t type)>
        message_box;
    // A bitmap of the skin library by name; false when it has none.
    std::function<bool(const std::string& name, platform::Surface* out)> skin_bitmap;
    // The skin layer's step for a window about to be hidden.
    std::function<void(platform::HWND)> before_hide;
};

class CGameTableView : public CGameFormView, public INotifyTablePane {
public:
    static constexpr uint32_t kClockTimerId = 10000;
    static constexpr uint32_t kClockInterval = 1000;

    explicit CGameTableView(TablePaneParts parts);
    ~CGameTableView() override;

    // The view's table operations ---------------------------------------------------------
    virtual void StartClock();
    virtual void StopClock();
    void OnPlayerSit(const PLAYER_INFO& player) override;
    void OnPlayerLeave(const PLAYER_INFO& player) override;
    void OnTablePlayers() override;
    void ResetTable() override;
    // The rectangle of the back buffer from the stretched background at the same place, or
    // the table colour when there is no stretched background.
    virtual void DrawBackground(platform::Surface& dc, const QRect& rect);
    void OnHandResult() override;
    virtual ITableViewGame* GetGameSystem() const { return parts_.game; }
    virtual ITableViewSeats* GetSeatPanel() const { return parts_.seats; }
    void RestartClock() override;
    virtual void LayoutButtons(int width, int height) {
        (void)width;
        (void)height;
    }
    virtual void EnableClaimButton(int button, int on) {
        (void)button;
        (void)on;
    }
    virtual void OnTableGameDestroy() {}
    virtual void CreateFonts() {}
    virtual void LoadTableSkin() {}
    void Repaint() override { CGameFormView::Repaint(); }
    uint32_t GetClockTimerId() const override { return clock_timer_id_; }

    // The stretched copy of the background at the recorded size; 0 without a background.
    int StretchBackground();
    void SetBackgroundPicture(const platform::Surface& picture);

    int cursor_mode() const { return cursor_mode_; }
    uint32_t table_color() const { return table_color_; }
    const TablePaneParts& parts() const { return parts_; }

protected:
    // The seat record of the player's side gets `name` (GBK), cut to its field in whole
    // characters; the side is redrawn.
    void SetSeatName(const PLAYER_INFO& player, const char* name, size_t size);
    void ApplyCursorMode();

    TablePaneParts parts_;
    int cursor_mode_ = 0;          // 0 arrow, 1 hand, 2 four-way arrow
    uint32_t table_color_ = 0;     // COLORREF
    platform::Surface background_;
    platform::Surface stretched_;
    uint32_t clock_timer_id_ = 0;
};

class CZqGameTableView : public CGameTableView, public EngineView, public EngineHost {
public:
    explicit CZqGameTableView(TablePaneParts parts);
    ~CZqGameTableView() override;

    // Becomes the engine's host, then attaches: 0 (neither system nor host kept) when the
    // system refuses.
    int AttachGameSystem(MorvaneSystem* system);
    // The initial update: the early screen when the word is set.
    void OnInitialUpdate();
    void InitEngineScreen() { CreateScreen(); }
    // 0x85B1: the engine's timers and the game's start; 0 without a system.
    int OnStart();
    void OnTimer(uintptr_t id);
    // Copies the finished frame into the exposed rectangle (black until there is one).
    void OnDraw(QPainter& painter, const QRect& exposed);
    // Keyboard messages addressed to the pane go straight to its window, once; true then.
    bool PreTranslateMessage(const platform::MSG& msg);
    // Whether the first real size has reached the pane (and the initial update has run).
    bool initial_update_done() const { return initial_update_done_; }

    // The mouse tick's cursor probe (screen point); empty: the pointer's position.
    void SetCursorProbe(std::function<POINT()> probe) { cursor_probe_ = std::move(probe); }
    // The cursor the engine last set (32512 arrow ...).
    int32_t engine_cursor() const { return engine_cursor_; }
    // Paints of the pane so far.
    uint64_t paints() const { return paints_; }

    // EngineHost ---------------------------------------------------------------------------
    void showMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
    bool isMainWindowVisible() override;
    void requestQuit() override;
    void stopTimers() override;
    void setCursor(int32_t cursor) override;
    void warpCursor(int32_t x, int32_t y) override;
    void addChatLine(const std::string& line) override;

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnPaintFace(QPainter& painter, const QRect& exposed) override;
    void OnMouseFace(QMouseEvent& event, uint32_t message) override;
    void OnKeyFace(QKeyEvent& event, bool key_up) override;
    void OnShowFace() override;

    // Window services of the engine's host.
    platform::Surface* GetWindowDC() override { return &window_dc_; }
    RECT GetWindowRect() override;
    POINT GetCursorPos() override;
    void SetWindowTimer(int32_t id, uint32_t interval, bool procedure) override;
    int KillWindowTimer(int32_t id) override;
    void InvalidateWindow(const RECT& rect) override;

private:
    void OnPaneSize(int width, int height);
    void FirstRealSize(int width, int height);
    void ReleaseHost();

    platform::Surface window_dc_{1, 1, 32};
    bool initial_update_done_ = false;
    bool host_installed_ = false;
    std::function<POINT()> cursor_probe_;
    int32_t engine_cursor_ = 32512;
    uint64_t paints_ = 0;
};

class CMJGameTableView2 : public CZqGameTableView {
public:
    explicit CMJGameTableView2(TablePaneParts parts);
    ~CMJGameTableView2() override;

    void LayoutButtons(int width, int height) override;
    void EnableClaimButton(int button, int on) override;
    void OnTableGameDestroy() override;
    void CreateFonts() override;
    void LoadTableSkin() override;

    const QFont* font1() const { return font1_.get(); }
    const QFont* font2() const { return font2_.get(); }

private:
    std::unique_ptr<QFont> font1_;
    std::unique_ptr<QFont> font2_;
};

// The left cell's pane for a view kind: 1 the window-drawn view, any other the engine-drawn
// pane with `parts.system` attached (when there is one and it accepts). The pane is a hidden
// child of `parent`; the frame puts its widget into the cell and shows it. Null when the
// window cannot be made.
std::unique_ptr<CGameTableView> CreateTablePane(int view_kind, platform::HWND parent,
                                                TablePaneParts parts);
