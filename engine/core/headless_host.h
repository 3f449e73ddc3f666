// HeadlessHost: a window without a window system that hosts the engine on the test clock. It
// is the engine's host (installed while it lives) and records every call the engine makes on
// it, and it runs the host contract of EngineView: attach, early screen, start, timers by id,
// paint, input in client coordinates, resize and shutdown.
//
// Time passes only in advance(): the engine clock is set to the host's time at each step (and
// given back to the tick count when the host goes), and
// every window timer that is due fires once at that step (a late timer fires once, not once
// per missed period; setting a timer again under its id replaces it). The frame timer (1 ms)
// thus ticks at every step, the mouse timer every 100 ms. A window that was invalidated is
// painted at the end of the step.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/core/engine_view.h"
#include "platform/gdi/surface.h"

class HeadlessHost : public EngineHost, public EngineView {
public:
    // A client area of width x height at screen point (100, 100); the clock starts at `now`.
    explicit HeadlessHost(int32_t width = 800, int32_t height = 600, uint32_t now = 1000);
    ~HeadlessHost() override;

    // The host contract ------------------------------------------------------------------
    bool attach(MorvaneSystem* system) { return AttachSystem(system); }
    // The initial update with the initialise-early word set: the screen now.
    void createScreen();
    int start() { return OnStart(); }
    // Lets `ms` pass in steps of `step` ms (the last step may be shorter).
    void advance(uint32_t ms, uint32_t step = 1);
    // The window's own timers (the game's): WM_TIMER to OnTimer while set.
    void setTimer(int32_t id, uint32_t interval) { SetWindowTimer(id, interval, false); }
    int killTimer(int32_t id) { return KillWindowTimer(id); }
    bool hasTimer(int32_t id) const { return timers_.count(id) != 0; }
    size_t timerCount() const { return timers_.size(); }
    void resize(int32_t width, int32_t height);
    // Paints the window now; the picture stays in screen().
    void paint();
    void shutdown() { OnDestroy(); }

    // Input in client coordinates; the cursor moves with the mouse messages.
    void mouseMove(int32_t x, int32_t y, int32_t flags = 0);
    void leftDown(int32_t x, int32_t y, int32_t flags = 0);
    void leftUp(int32_t x, int32_t y, int32_t flags = 0);
    void rightDown(int32_t x, int32_t y, int32_t flags = 0);
    void rightUp(int32_t x, int32_t y, int32_t flags = 0);
    void keyDown(int32_t key, int32_t repeat = 1, int32_t flags = 0) {
        OnKeyDown(key, repeat, flags);
    }
    void keyUp(int32_t key, int32_t repeat = 1, int32_t flags = 0) { OnKeyUp(key, repeat, flags); }
    // The cursor in client coordinates without a message (it left the window, say).
    void setCursorClient(int32_t x, int32_t y);
    void setWindowOrigin(int32_t left, int32_t top);

    // EngineHost, recorded --------------------------------------------------------------
    void showMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
    bool isMainWindowVisible() override { return visible_; }
    void requestQuit() override;
    void stopTimers() override;
    void setCursor(int32_t cursor) override;
    void warpCursor(int32_t x, int32_t y) override;
    void addChatLine(const std::string& line) override;

    // What the engine did ----------------------------------------------------------------
    // The calls in order: "stopTimers", "setCursor 32649", "warpCursor 10,20", "requestQuit",
    // "addChatLine <line>", "showMessageBox <title>|<text>".
    const std::vector<std::string>& calls() const { return calls_; }
    int count(const std::string& call) const;
    void clearCalls() { calls_.clear(); }
    uint32_t now() const { return now_; }
    void setVisible(bool visible) { visible_ = visible; }
    int32_t cursor() const { return cursor_; }
    int paints() const { return paints_; }
    int invalidations() const { return invalidations_; }
    const platform::Surface& screen() const { return screen_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

protected:
    platform::Surface* GetWindowDC() override { return &dc_; }
    RECT GetWindowRect() override;
    POINT GetCursorPos() override { return cursor_pos_; }
    void SetWindowTimer(int32_t id, uint32_t interval, bool procedure) override;
    int KillWindowTimer(int32_t id) override;
    void InvalidateWindow(const RECT& rect) override;

private:
    struct Timer {
        uint32_t interval;
        uint32_t due;
        bool procedure;
    };
    void FireDueTimers();
    void MoveCursor(int32_t x, int32_t y);

    int32_t width_;
    int32_t height_;
    int32_t left_ = 100;
    int32_t top_ = 100;
    uint32_t now_;
    POINT cursor_pos_{-1, -1};
    std::map<int32_t, Timer> timers_;
    std::vector<std::string> calls_;
    bool visible_ = true;
    bool invalid_ = false;
    int32_t cursor_ = 32512;
    int paints_ = 0;
    int invalidations_ = 0;
    platform::Surface dc_;
    platform::Surface screen_;
    EngineHost* previous_host_;
};
