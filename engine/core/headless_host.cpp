/*
 * Plays the part of a window by calling the view's handlers directly, so the caller decides when
 * time passes, input arrives and a frame is drawn. Each step of advance() moves now_, passes it to
 * the engine clock, fires due timers and then paints if invalid_ is set. Input methods place the
 * cursor before they call the handler, so a handler that asks for the position sees the new one.
 * Nested hosts must be destroyed in reverse order, because each restores the host it found.
 */
#include "engine/core/headless_host.h"

#include <algorithm>

#include "engine/core/engine_clock.h"

HeadlessHost::HeadlessHost(int32_t width, int32_t height, uint32_t now)
    : width_(width), height_(height), now_(now), previous_host_(&GetEngineHost()) {
    dc_.Create(1, 1, 32);
    // Only the surface is clamped: a width of 0 gives a picture 1 pixel wide, while width_ and
    // OnSize() keep 0.
    screen_.Create(std::max(width, 1), std::max(height, 1), 32);
    SetEngineTimeForTesting(now_);
    SetEngineHost(this);
    // A window learns its client size before its initial update.
    OnSize(width_, height_);
}

HeadlessHost::~HeadlessHost() {
    if (&GetEngineHost() == this) {
        SetEngineHost(previous_host_);
    }
    UseTickCountForEngineTime();
}

void HeadlessHost::createScreen() {
    set_init_early(1);
    OnInitialUpdate();
}

void HeadlessHost::advance(uint32_t ms, uint32_t step) {
    // A step of 0 would leave `passed` unchanged and the loop would never end.
    step = std::max<uint32_t>(step, 1);
    uint32_t passed = 0;
    while (passed < ms) {
        // advance(25, 10) runs steps of 10, 10 and 5.
        uint32_t d = std::min(step, ms - passed);
        passed += d;
        now_ += d;
        SetEngineTimeForTesting(now_);
        FireDueTimers();
        if (invalid_) {
            paint();
        }
    }
}

void HeadlessHost::FireDueTimers() {
    // Handlers may set and kill timers: each id is looked up again before it fires.
    std::vector<int32_t> ids;
    for (const auto& [id, timer] : timers_) {
        ids.push_back(id);
    }
    for (int32_t id : ids) {
        auto it = timers_.find(id);
        // The signed difference survives the clock's wrap: now_ 0xFFFFFFFE and due 5 give -7, so
        // the timer still waits.
        if (it == timers_.end() || static_cast<int32_t>(now_ - it->second.due) < 0) {
            continue;
        }
        // Rearmed before the handler runs, so a handler that kills or resets its own timer has the
        // last word.
        it->second.due = now_ + it->second.interval;
        if (it->second.procedure) {
            OnTimerProcedure();
        } else {
            OnTimerMessage(id);
        }
    }
}

void HeadlessHost::resize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    screen_.Create(std::max(width, 1), std::max(height, 1), 32);
    OnSize(width, height);
}

void HeadlessHost::paint() {
    // Cleared before drawing, so an invalidation made inside OnPaint() asks for another paint.
    invalid_ = false;
    ++paints_;
    OnPaint(&screen_);
}

void HeadlessHost::MoveCursor(int32_t x, int32_t y) {
    cursor_pos_ = POINT{left_ + x, top_ + y};
}

void HeadlessHost::mouseMove(int32_t x, int32_t y, int32_t flags) {
    MoveCursor(x, y);
    OnMouseMove(flags, x, y);
}

void HeadlessHost::leftDown(int32_t x, int32_t y, int32_t flags) {
    MoveCursor(x, y);
    OnLButtonDown(flags, x, y);
}

void HeadlessHost::leftUp(int32_t x, int32_t y, int32_t flags) {
    MoveCursor(x, y);
    OnLButtonUp(flags, x, y);
}

void HeadlessHost::rightDown(int32_t x, int32_t y, int32_t flags) {
    MoveCursor(x, y);
    OnRButtonDown(flags, x, y);
}

void HeadlessHost::rightUp(int32_t x, int32_t y, int32_t flags) {
    MoveCursor(x, y);
    OnRButtonUp(flags, x, y);
}

void HeadlessHost::setCursorClient(int32_t x, int32_t y) {
    MoveCursor(x, y);
}

void HeadlessHost::setWindowOrigin(int32_t left, int32_t top) {
    // The cursor stays where it is on the screen.
    left_ = left;
    top_ = top;
}

RECT HeadlessHost::GetWindowRect() {
    return RECT{left_, top_, left_ + width_, top_ + height_};
}

void HeadlessHost::SetWindowTimer(int32_t id, uint32_t interval, bool procedure) {
    // An interval of 0 becomes 1, which puts the due time after the current step.
    interval = std::max<uint32_t>(interval, 1);
    timers_[id] = Timer{interval, now_ + interval, procedure};
}

int HeadlessHost::KillWindowTimer(int32_t id) {
    return timers_.erase(id) ? 1 : 0;
}

void HeadlessHost::InvalidateWindow(const RECT&) {
    invalid_ = true;
    ++invalidations_;
}

void HeadlessHost::showMessageBox(const std::string& text, const std::string& title, BoxIcon) {
    calls_.push_back("showMessageBox " + title + "|" + text);
}

void HeadlessHost::requestQuit() {
    calls_.push_back("requestQuit");
}

void HeadlessHost::stopTimers() {
    calls_.push_back("stopTimers");
    StopTimers();
}

void HeadlessHost::setCursor(int32_t cursor) {
    cursor_ = cursor;
    calls_.push_back("setCursor " + std::to_string(cursor));
}

void HeadlessHost::warpCursor(int32_t x, int32_t y) {
    cursor_pos_ = POINT{x, y};
    calls_.push_back("warpCursor " + std::to_string(x) + "," + std::to_string(y));
}

void HeadlessHost::addChatLine(const std::string& line) {
    calls_.push_back("addChatLine " + line);
}

int HeadlessHost::count(const std::string& call) const {
    // The whole string must match, arguments included: "setCursor" does not count "setCursor
    // 32649".
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}
