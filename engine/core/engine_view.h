// EngineView: the contract of a window that hosts the engine, apart from the window itself.
// It keeps the system reference, the two timer ids, the cursor-inside and started flags, the
// initialise-early word, the last client size and the ring of frame times, and turns window
// messages into the system's calls. A window class that hosts the engine (HeadlessHost is the
// one in the engine) derives from it, supplies the window services below and calls the On...
// handlers from its messages.
//
// Mouse messages are in client (device) coordinates. While a button is held the window has
// no capture: moves and releases outside the client rectangle are dropped here, and the mouse
// timer's leave releases the buttons instead.
#pragma once

#include <cstdint>

#include "engine/core/rect.h"
#include "platform/gdi/surface.h"

class MorvaneSystem;

class EngineView {
public:
    static constexpr int32_t kFrameTimerId = 0;
    static constexpr uint32_t kFrameTimerInterval = 1;
    static constexpr uint32_t kProcedureTimerInterval = 5;
    static constexpr uint32_t kMouseTimerInterval = 100;
    static constexpr int kFrameRing = 100;

    EngineView() = default;
    virtual ~EngineView() = default;
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    // When the window is created: CanAttach, then InitDefaults, BeforeInit and Init. False (and
    // no system kept) when the system refuses.
    bool AttachSystem(MorvaneSystem* system);
    // The view's initial update: creates the screen now when the initialise-early word is set.
    void OnInitialUpdate();
    // The frame's start message: timers, OnInitGameData, OnGameStart. A second start while
    // started is ignored. Returns OnLayout's result when the screen was created early.
    int OnStart();
    // WM_TIMER: the frame step, the mouse tick, or the game's timer.
    void OnTimerMessage(int32_t timer_id);
    // The timer procedure of the other clock mode.
    void OnTimerProcedure();
    void OnPaint(platform::Surface* paint);
    void OnSetCursor();
    void OnMouseMove(int32_t flags, int32_t x, int32_t y);
    void OnLButtonDown(int32_t flags, int32_t x, int32_t y);
    void OnLButtonUp(int32_t flags, int32_t x, int32_t y);
    void OnRButtonDown(int32_t flags, int32_t x, int32_t y);
    void OnRButtonUp(int32_t flags, int32_t x, int32_t y);
    // A double click is a plain press.
    void OnLButtonDblClk(int32_t flags, int32_t x, int32_t y) { OnLButtonDown(flags, x, y); }
    void OnKeyDown(int32_t key, int32_t repeat, int32_t flags);
    void OnKeyUp(int32_t key, int32_t repeat, int32_t flags);
    void OnSize(int32_t width, int32_t height);
    void OnDestroy();
    // Kills the frame timer, then the mouse timer; the result of the second kill.
    int StopTimers();
    // Stores one frame time in the ring of the last 100 and gives their average, the slots
    // never written counting as 0 (so it rises over the first 100 frames).
    int32_t AverageFrameTime(uint32_t sample_ms);

    MorvaneSystem* system() const { return system_; }
    bool started() const { return started_; }
    bool cursor_inside() const { return cursor_inside_; }
    int32_t mouse_timer_id() const { return mouse_timer_id_; }
    void set_init_early(int32_t on) { init_early_ = on; }
    // Stored only before the start, as the early-screen word of the hosting view.
    void SetEarlyScreen(int32_t on) {
        if (!started_) {
            init_early_ = on;
        }
    }
    int32_t early_screen() const { return init_early_; }
    bool screen_created() const { return screen_created_; }
    // Frame-timer ticks handled (each pumps the commands) and frames that were due.
    uint64_t frame_ticks() const { return frame_ticks_; }
    uint64_t frames_due() const { return frames_due_; }
    // Where the next sample goes before it wraps (1..100 once one was stored).
    uint32_t frame_sample_index() const { return frame_count_; }

protected:
    // Window services ----------------------------------------------------------------------
    // The window's drawing surface (its depth is the depth of the engine's buffers).
    virtual platform::Surface* GetWindowDC() = 0;
    virtual void ReleaseWindowDC(platform::Surface* dc) { (void)dc; }
    // The window rectangle in screen coordinates.
    virtual RECT GetWindowRect() = 0;
    virtual POINT GetCursorPos() = 0;
    // `procedure`: the timer runs the timer procedure instead of posting WM_TIMER.
    virtual void SetWindowTimer(int32_t id, uint32_t interval, bool procedure) = 0;
    virtual int KillWindowTimer(int32_t id) = 0;
    // Marks the rectangle for painting, without erasing.
    virtual void InvalidateWindow(const RECT& rect) = 0;

    // Creates the engine's screen at the last client size, once, and only before the start.
    void CreateScreen();

private:
    void FrameStep();
    void RecordFrameTime(uint32_t ms);
    // Whether a mouse message at a client point may reach the engine.
    bool MouseOpen(int32_t x, int32_t y) const;

    MorvaneSystem* system_ = nullptr;
    int32_t frame_timer_id_ = kFrameTimerId;
    int32_t mouse_timer_id_ = 0;
    bool cursor_inside_ = false;
    bool started_ = false;
    bool screen_created_ = false;
    int32_t init_early_ = 0;
    int32_t last_width_ = 0;
    int32_t last_height_ = 0;
    int32_t buttons_held_ = 0;
    uint32_t frame_times_[kFrameRing]{};
    uint32_t frame_count_ = 0;
    uint64_t frame_ticks_ = 0;
    uint64_t frames_due_ = 0;
};
