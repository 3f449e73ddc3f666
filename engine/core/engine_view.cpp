/*
 * Turns window messages and timer ticks into calls on the attached system. AttachSystem comes
 * first, then the screen is created, either early from OnInitialUpdate or by OnStart, which also
 * sets the timers and starts the game. From then on the frame timer drives pumping, applies and
 * rendering, while the mouse timer polls the cursor to detect enter and leave. The held-button
 * bits are shared by the mouse handlers and that poll, and they decide whether a mouse message
 * outside the client area gets through.
 */
#include "engine/core/engine_view.h"

#include "engine/core/engine_clock.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/morvane_system.h"
#include "engine/resource/resource_manager.h"

namespace {

constexpr int32_t kLeftButton = 0x1;
constexpr int32_t kRightButton = 0x2;

}  // namespace

bool EngineView::AttachSystem(MorvaneSystem* system) {
    if (!system || !system->CanAttach()) {
        // A refusal also drops a system attached earlier, which turns the other handlers into
        // no-ops.
        system_ = nullptr;
        return false;
    }
    system_ = system;
    system_->InitDefaults();
    system_->BeforeInit();
    system_->Init();
    return true;
}

void EngineView::CreateScreen() {
    if (!system_ || started_ || screen_created_) {
        return;
    }
    // Set before the system is called, so a nested call during screen creation returns at once.
    screen_created_ = true;
    platform::Surface* dc = GetWindowDC();
    system_->InitScreen(dc, last_width_, last_height_);
    RECT window = GetWindowRect();
    system_->SetWindowOrigin(window.left, window.top);
    system_->OnScreenCreated();
    system_->OnLoadResources();
    ReleaseWindowDC(dc);
}

void EngineView::OnInitialUpdate() {
    if (init_early_ == 1) {
        CreateScreen();
    }
}

int EngineView::OnStart() {
    if (!system_ || started_ || system_->shut_down()) {
        return 0;
    }
    // Read before CreateScreen, which sets the flag itself.
    bool early = screen_created_;
    CreateScreen();
    if (GetClockMode() == 1) {
        SetWindowTimer(frame_timer_id_, kFrameTimerInterval, false);
    } else {
        SetWindowTimer(frame_timer_id_, kProcedureTimerInterval, true);
    }
    mouse_timer_id_ = ResourceManager::Instance().NewGeneratedId();
    SetWindowTimer(mouse_timer_id_, kMouseTimerInterval, false);
    system_->OnInitGameData();
    system_->OnGameStart();
    // Set last: CreateScreen refuses to run once started, and an OnSize arriving during the start
    // must not call OnLayout yet.
    started_ = true;
    // Sizes that arrive between an early screen and the start resize it without a layout, so the
    // layout is made up for here.
    return early ? system_->OnLayout() : 0;
}

int32_t EngineView::AverageFrameTime(uint32_t sample_ms) {
    // The wrap is done on entry, so the index reads 100 after the last slot is filled and goes
    // back to 0 with the next sample. Ten samples of 20 ms in a new ring give 200 / 100 = 2.
    frame_count_ %= kFrameRing;
    frame_times_[frame_count_] = sample_ms;
    ++frame_count_;
    uint64_t sum = 0;
    for (uint32_t t : frame_times_) {
        sum += t;
    }
    return static_cast<int32_t>(sum / kFrameRing);
}

void EngineView::RecordFrameTime(uint32_t ms) {
    system_->set_average_frame_time(AverageFrameTime(ms));
}

void EngineView::FrameStep() {
    ++frame_ticks_;
    // Messages are pumped on every tick, even when no frame is due.
    system_->PumpMessages();
    if (!system_->FrameDue()) {
        return;
    }
    ++frames_due_;
    uint32_t begin = GetEngineTime();
    system_->BeforeRender();
    if (system_->registry().HasWork()) {
        // Applies run before Render so that this frame already shows their changes.
        system_->registry().UpdateApplies();
    }
    system_->Render();
    system_->AfterRender();
    // A frame in which nothing changed drew nothing: the window keeps its pixels.
    if (system_->last_render_drew()) {
        InvalidateWindow(system_->GetDeviceRect());
    }
    // The unsigned difference stays right across the clock's wrap: from 0xFFFFFFFB to 5 is 10 ms.
    RecordFrameTime(GetEngineTime() - begin);
}

void EngineView::OnTimerProcedure() {
    if (!system_ || system_->shut_down()) {
        return;
    }
    // Unlike FrameStep, applies advance here on every tick and not just when a frame is due.
    if (system_->registry().HasWork()) {
        system_->registry().UpdateApplies();
    }
    system_->PumpMessages();
    if (!system_->FrameDue()) {
        return;
    }
    uint32_t begin = GetEngineTime();
    system_->BeforeRender();
    system_->Render();
    system_->AfterRender();
    if (system_->last_render_drew()) {
        InvalidateWindow(system_->GetDeviceRect());
    }
    RecordFrameTime(GetEngineTime() - begin);
}

void EngineView::OnTimerMessage(int32_t timer_id) {
    if (!system_ || system_->shut_down()) {
        return;
    }
    if (timer_id == frame_timer_id_) {
        FrameStep();
        return;
    }
    if (mouse_timer_id_ != 0 && timer_id == mouse_timer_id_) {
        POINT cursor = GetCursorPos();
        RECT window = GetWindowRect();
        // Both sides are in screen coordinates; the right and bottom edges count as outside.
        bool inside = cursor.x >= window.left && cursor.x < window.right &&
                      cursor.y >= window.top && cursor.y < window.bottom;
        if (inside) {
            if (!cursor_inside_) {
                cursor_inside_ = true;
                system_->OnMouseEnter();
            }
            system_->OnMouseTick(timer_id);
        } else if (cursor_inside_) {
            cursor_inside_ = false;
            // A release outside the window is never delivered, so the held bits would otherwise
            // stay set and keep blocking messages from outside.
            buttons_held_ = 0;
            system_->OnMouseLeave();
        }
        return;
    }
    system_->OnTimer(timer_id);
}

void EngineView::OnPaint(platform::Surface* paint) {
    if (system_) {
        system_->Blit(paint);
    }
}

void EngineView::OnSetCursor() {
    if (InputDispatcher* dispatcher = system_ ? system_->GetInputDispatcher() : nullptr) {
        dispatcher->SetCursorNow();
    }
}

bool EngineView::MouseOpen(int32_t x, int32_t y) const {
    if (!system_ || !system_->screen_ready()) {
        return false;
    }
    // With no button held, points outside pass too. In an 800 wide client with the left button
    // down, a move to x = 800 is dropped.
    bool inside = x >= 0 && y >= 0 && x < last_width_ && y < last_height_;
    return inside || buttons_held_ == 0;
}

void EngineView::OnMouseMove(int32_t flags, int32_t x, int32_t y) {
    if (MouseOpen(x, y)) {
        system_->OnMouseMove(flags, x, y);
    }
}

void EngineView::OnLButtonDown(int32_t flags, int32_t x, int32_t y) {
    // The bit is set before the test, so a press outside the client area is dropped.
    buttons_held_ |= kLeftButton;
    if (MouseOpen(x, y)) {
        system_->OnLButtonDown(flags, x, y);
    }
}

void EngineView::OnLButtonUp(int32_t flags, int32_t x, int32_t y) {
    // Tested while the bit is still set; clearing it first would let a release outside through.
    bool open = MouseOpen(x, y);
    buttons_held_ &= ~kLeftButton;
    if (open) {
        system_->OnLButtonUp(flags, x, y);
    }
}

void EngineView::OnRButtonDown(int32_t flags, int32_t x, int32_t y) {
    buttons_held_ |= kRightButton;
    if (MouseOpen(x, y)) {
        system_->OnRButtonDown(flags, x, y);
    }
}

void EngineView::OnRButtonUp(int32_t flags, int32_t x, int32_t y) {
    bool open = MouseOpen(x, y);
    buttons_held_ &= ~kRightButton;
    if (open) {
        system_->OnRButtonUp(flags, x, y);
    }
}

void EngineView::OnKeyDown(int32_t key, int32_t repeat, int32_t flags) {
    if (system_ && system_->screen_ready()) {
        system_->OnKeyDown(key, repeat, flags);
    }
}

void EngineView::OnKeyUp(int32_t key, int32_t repeat, int32_t flags) {
    if (system_ && system_->screen_ready()) {
        system_->OnKeyUp(key, repeat, flags);
    }
}

void EngineView::OnSize(int32_t width, int32_t height) {
    // The size is kept even before a system or screen exists, because CreateScreen uses it later.
    last_width_ = width;
    last_height_ = height;
    if (!system_ || !system_->screen_ready() || system_->shut_down()) {
        return;
    }
    platform::Surface* dc = GetWindowDC();
    system_->ResizeScreen(dc, width, height);
    RECT window = GetWindowRect();
    system_->SetWindowOrigin(window.left, window.top);
    if (started_) {
        system_->OnLayout();
    }
    ReleaseWindowDC(dc);
}

void EngineView::OnDestroy() {
    if (system_) {
        system_->Shutdown();
    }
}

int EngineView::StopTimers() {
    KillWindowTimer(frame_timer_id_);
    return KillWindowTimer(mouse_timer_id_);
}
