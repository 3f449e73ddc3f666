/*
 * Keeps one InputState up to date from raw input and sends events to the global control first,
 * then to the control concerned. A mouse move decides which entity is hovered, and later button
 * and tick events rely on that result instead of testing again. pressed_entity ties a press to its
 * release and blocks events for other entities in between. OnTick() supplies the time for double
 * clicks, hover and key repeat, so these are measured in steps of 100 ms. A handler's nonzero
 * result matters for double clicks and for drags on the hovered control, where it stops the usual
 * handling.
 */
#include "engine/core/input_dispatcher.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine_host.h"
#include "engine/core/morvane_core.h"
#include "engine/resource/resource_manager.h"

namespace {

// Timers only need to pass their thresholds; stopping short keeps them from overflowing.
void AddTime(int32_t& timer, int32_t ms) {
    if (timer < 1000000000) {
        timer += ms;
    }
}

}  // namespace

InputDispatcher::InputDispatcher() = default;

int InputDispatcher::OnCreate() {
    state_ = InputState{};
    return 0;
}

int InputDispatcher::Send(const ControlEvent& entry) {
    CallbackCommand command;
    command.code = entry.code;
    command.target = entry.target;
    // Data held by the entry is only lent to the command. Otherwise the command gets its own heap
    // copy, so later changes to state_ do not reach it; Send() does not free that copy itself.
    if (entry.data) {
        command.data = entry.data;
        command.data_rule = kDataLent;
    } else {
        auto* copy = static_cast<InputState*>(std::malloc(sizeof(InputState)));
        if (!copy) {
            return 0;
        }
        std::memcpy(copy, &state_, sizeof(InputState));
        command.data = copy;
        command.data_rule = kDataOwned;
    }
    return core->DispatchCommand(&command, 0);
}

int InputDispatcher::DispatchGlobal(int32_t slot) {
    if (!core) {
        return 0;
    }
    Control* control = core->FindControl(GetControlId());
    ControlEvent* entry = control ? control->FindEventSlot(slot) : nullptr;
    return entry ? Send(*entry) : 0;
}

int InputDispatcher::DispatchToHovered(int32_t control_id, int32_t slot) {
    // With entity 7 pressed and entity 9 hovered, this returns 0 without a lookup. Wheel and key
    // events for a focused or captured control pass the same test.
    if (!core || (state_.pressed_entity != 0 && state_.pressed_entity != state_.hovered_entity)) {
        return 0;
    }
    Control* control = core->FindControl(control_id);
    ControlEvent* entry = control ? control->FindEventSlot(slot) : nullptr;
    return entry ? Send(*entry) : 0;
}

bool InputDispatcher::HoveredControlExists() {
    // Does not check core, so callers must have done so. A nonzero id alone proves nothing, since
    // a handler may have deleted the control.
    return state_.hovered_control != 0 && core->FindControl(state_.hovered_control) != nullptr;
}

void InputDispatcher::OnMouseMove(int32_t x, int32_t y, int32_t) {
    if (!core) {
        return;
    }
    if (x != state_.x || y != state_.y) {
        // 5000 is well above the 500 ms double-click interval, so two presses with a movement
        // between them do not form a double click.
        double_click_timer_ = 5000;
        state_.flags |= kInputUnsettledMove;
    }
    state_.dx = x - state_.x;
    state_.dy = y - state_.y;
    state_.x = x;
    state_.y = y;
    DispatchGlobal(kSlotMove);
    if (state_.flags & kInputLeftHeld) {
        DispatchGlobal(kSlotLeftDrag);
    }
    if (state_.flags & kInputRightHeld) {
        DispatchGlobal(kSlotRightDrag);
    }
    if (state_.flags & kInputHoverFired) {
        DispatchGlobal(kSlotHoverEnd);
    }
    // A drag handler that takes the move keeps the hover where it is.
    for (auto [held, slot] :
         {std::pair{kInputRightHeld, kSlotRightDrag}, std::pair{kInputLeftHeld, kSlotLeftDrag}}) {
        // The right button is tried first. A nonzero result settles the move and skips the hit
        // test, so the dragged entity stays hovered even when the cursor has left it.
        if ((state_.flags & held) && (state_.flags & kInputUnsettledMove) &&
            state_.hovered_control && state_.hovered_entity &&
            DispatchToHovered(state_.hovered_control, slot) != 0) {
            state_.flags &= ~kInputUnsettledMove;
            return;
        }
    }
    SceneRenderer* renderer = core->renderer();
    int32_t hit = renderer ? renderer->HitTest(x, y) : 0;
    state_.entity_under_cursor = hit;
    if (state_.hovered_entity) {
        if (hit == state_.hovered_entity) {
            if (HoveredControlExists()) {
                DispatchToHovered(state_.hovered_control, kSlotMove);
                state_.flags &= ~kInputUnsettledMove;
            }
            return;
        }
        DispatchGlobal(kSlotLeave);
        // The global leave handler has already run and may have deleted either object, so both are
        // looked up before the control hears of the leave.
        if (HoveredControlExists() && core->FindEntity(state_.hovered_entity)) {
            // Both values are saved because the leave handler can re-enter the dispatcher and
            // change state_ before the hover end is sent.
            bool fired = (state_.flags & kInputHoverFired) != 0;
            int32_t control = state_.hovered_control;
            DispatchToHovered(control, kSlotLeave);
            if (fired) {
                DispatchToHovered(control, kSlotHoverEnd);
            }
        }
        ResetHoverTimer();
        state_.hovered_entity = 0;
        state_.hovered_control = 0;
    }
    state_.hovered_entity = hit;
    if (hit == 0) {
        return;
    }
    Entity* entity = core->FindEntity(hit);
    if (!entity) {
        return;
    }
    state_.hovered_control = entity->control_id;
    // Filled in before the enter event, so the copy sent with it describes the new entity.
    entity->GetProperties(&state_.hovered_properties);
    if (HoveredControlExists()) {
        int32_t control = state_.hovered_control;
        DispatchToHovered(control, kSlotEnter);
        // Checked again after the enter handler, which may have caused a nested move that settled
        // the flag. A refresh at an unchanged position with the flag clear sends enter alone.
        if (state_.flags & kInputUnsettledMove) {
            DispatchToHovered(control, kSlotMove);
        }
        state_.flags &= ~kInputUnsettledMove;
    }
}

void InputDispatcher::OnLeftDown(int32_t, int32_t, int32_t) {
    if (!core) {
        return;
    }
    state_.flags |= kInputLeftHeld;
    state_.flags &= ~kInputHoverFired;
    bool double_click = false;
    // The earlier press set the timer to 0 and each tick adds 100: after four ticks 400 still
    // counts as a double click, after five 500 does not.
    if (double_click_timer_ < double_click_interval_) {
        double_click_timer_ = 5000;
        double_click = true;
        if (DispatchGlobal(kSlotDoubleClick) == 0) {
            DispatchGlobal(kSlotLeftDown);
        }
    } else {
        DispatchGlobal(kSlotLeftDown);
    }
    if (!state_.hovered_entity || !HoveredControlExists()) {
        return;
    }
    // A double click the control takes leaves the timer at 5000, so a third quick press starts
    // afresh. If it is refused, the press goes on as a single one and restarts the timer.
    if (double_click && DispatchToHovered(state_.hovered_control, kSlotDoubleClick) != 0) {
        return;
    }
    double_click_timer_ = 0;
    if (!(state_.flags & kInputUnsettledMove)) {
        DispatchToHovered(state_.hovered_control, kSlotLeftDown);
        // Set after the handler, so if the handler changes the hover, the press is recorded for
        // the entity hovered then.
        state_.pressed_entity = state_.hovered_entity;
    }
}

void InputDispatcher::OnLeftUp(int32_t, int32_t, int32_t) {
    if (!core) {
        return;
    }
    // The held flag has to go before RefreshHover() below, which does nothing while the left or
    // right button is down.
    state_.flags &= ~(kInputLeftHeld | kInputHoverFired);
    DispatchGlobal(kSlotLeftUp);
    DispatchGlobal(kSlotClick);
    if (state_.hovered_entity == state_.pressed_entity) {
        state_.pressed_entity = 0;
        if (state_.hovered_entity && HoveredControlExists()) {
            int32_t control = state_.hovered_control;
            DispatchToHovered(control, kSlotLeftUp);
            DispatchToHovered(control, kSlotClick);
        }
    } else {
        // The release came over another entity than the press, so its control gets no click.
        // Dropping the hover first makes the refresh enter whatever lies under the cursor as new,
        // without a leave event.
        ClearHover();
        RefreshHover();
    }
}

void InputDispatcher::OnRightDown(int32_t, int32_t, int32_t) {
    if (!core) {
        return;
    }
    state_.flags |= kInputRightHeld;
    state_.flags &= ~kInputHoverFired;
    DispatchGlobal(kSlotRightDown);
    if (HoveredControlExists() && !(state_.flags & kInputUnsettledMove)) {
        DispatchToHovered(state_.hovered_control, kSlotRightDown);
    }
}

void InputDispatcher::OnRightUp(int32_t, int32_t, int32_t) {
    if (!core) {
        return;
    }
    state_.flags &= ~(kInputRightHeld | kInputHoverFired);
    DispatchGlobal(kSlotRightUp);
    if (state_.hovered_entity && HoveredControlExists()) {
        DispatchToHovered(state_.hovered_control, kSlotRightUp);
    }
}

void InputDispatcher::OnMiddleDown(int32_t, int32_t, int32_t) {
    if (!core) {
        return;
    }
    state_.flags |= kInputMiddleHeld;
    state_.flags &= ~kInputHoverFired;
    DispatchGlobal(kSlotMiddleDown);
    if (state_.hovered_entity && HoveredControlExists() && !(state_.flags & kInputUnsettledMove)) {
        DispatchToHovered(state_.hovered_control, kSlotMiddleDown);
        // Unlike the right button, the middle button records a press, so it also blocks events for
        // other entities until a release clears it.
        state_.pressed_entity = state_.hovered_entity;
    }
}

void InputDispatcher::OnMiddleUp(int32_t, int32_t, int32_t) {
    if (!core) {
        return;
    }
    state_.flags &= ~(kInputMiddleHeld | kInputHoverFired);
    DispatchGlobal(kSlotMiddleUp);
    if (state_.hovered_entity == state_.pressed_entity) {
        state_.pressed_entity = 0;
        if (HoveredControlExists()) {
            DispatchToHovered(state_.hovered_control, kSlotMiddleUp);
        }
    } else {
        state_.pressed_entity = 0;
    }
}

void InputDispatcher::OnWheel(int32_t delta) {
    if (!core || (delta & 0xFFFF) == 0) {
        return;
    }
    // Bit 15 is the sign of the low word: -120 has it set and goes toward, 120 has it clear and
    // goes away.
    int32_t slot = (delta & 0x8000) ? kSlotWheelToward : kSlotWheelAway;
    DispatchGlobal(slot);
    int32_t focus = core->GetFocusControl();
    if (focus) {
        DispatchToHovered(focus, slot);
    }
}

void InputDispatcher::OnKeyDown(int32_t key, int32_t repeat, int32_t key_flags) {
    if (!core) {
        return;
    }
    state_.key_flags = key_flags;
    state_.key_down = key;
    // A key is not kept as both down and up; OnKeyUp() does the same the other way round.
    if (key == state_.key_up) {
        state_.key_up = 0;
    }
    state_.repeat_count = repeat;
    DispatchGlobal(kSlotKeyDown);
    if (int32_t capture = core->GetCaptureControl()) {
        DispatchToHovered(capture, kSlotKeyDown);
    }
    key_timer_ = 0;
}

void InputDispatcher::OnKeyUp(int32_t key, int32_t, int32_t key_flags) {
    if (!core) {
        return;
    }
    state_.key_flags = key_flags;
    state_.key_up = key;
    if (key == state_.key_down) {
        state_.key_down = 0;
    }
    DispatchGlobal(kSlotKeyUp);
    if (int32_t capture = core->GetCaptureControl()) {
        DispatchToHovered(capture, kSlotKeyUp);
    }
    key_timer_ = 0;
}

void InputDispatcher::OnTick() {
    if (!core) {
        return;
    }
    AddTime(double_click_timer_, 100);
    if (state_.hovered_entity) {
        AddTime(hover_timer_, 100);
        // The comparison is strict: with a delay of 1500, a timer starting at 0 fires at 1600. The
        // flag is set before the handlers run, so a nested tick does not fire again.
        if (hover_timer_ > hover_delay_ && !(state_.flags & kInputHoverFired)) {
            state_.flags |= kInputHoverFired;
            DispatchGlobal(kSlotHover);
            DispatchToHovered(state_.hovered_control, kSlotHover);
        }
    }
    if (state_.key_down) {
        AddTime(key_timer_, 100);
        // The first repeat comes at 600 ms. The timer is not reset here, so each further tick
        // repeats until a key message sets it back to 0.
        if (key_timer_ > double_click_interval_) {
            state_.key_flags |= kKeyRepeating;
            DispatchGlobal(kSlotKeyRepeat);
            if (int32_t capture = core->GetCaptureControl()) {
                DispatchToHovered(capture, kSlotKeyRepeat);
            }
        }
    }
}

void InputDispatcher::ReleaseButtons() {
    // Right goes before left because OnLeftUp() may refresh the hover, which is refused while the
    // right button counts as held.
    if (state_.flags & kInputRightHeld) {
        OnRightUp(0, 0, 0);
    }
    if (state_.flags & kInputLeftHeld) {
        OnLeftUp(0, 0, 0);
    }
    OnMouseMove(-10000, -10000, 0);
}

void InputDispatcher::RefreshHover() {
    if (!core || !core->renderer() || (state_.flags & (kInputLeftHeld | kInputRightHeld))) {
        return;
    }
    // Passing the stored position makes dx and dy 0 and does not mark a new movement.
    OnMouseMove(state_.x, state_.y, 0);
}

void InputDispatcher::SetSystemCursor(int32_t cursor) {
    switch (cursor) {
        case kCursorArrow:
        case kCursorWait:
        case kCursorSizeAll:
        case kCursorHand:
            cursor_ = cursor;
            break;
        default:
            cursor_ = kCursorArrow;
            break;
    }
    cursor_set_ = 1;
    GetEngineHost().setCursor(cursor_);
}

void InputDispatcher::SetResourceCursor(int32_t id) {
    uintptr_t held = ResourceManager::Instance().FindCursorById(id);
    SetSystemCursor(held ? static_cast<int32_t>(held) : id);
}

void InputDispatcher::SetCursorNow() {
    if (cursor_set_) {
        GetEngineHost().setCursor(cursor_);
    }
}

void InputDispatcher::ResetOwnControl() {
    if (own_control) {
        own_control->Reset();
        RefreshHover();
    }
}

void InputDispatcher::ClearHover() {
    state_.hovered_entity = 0;
    state_.hovered_control = 0;
    state_.pressed_entity = 0;
}

void InputDispatcher::ResetHoverTimer() {
    hover_timer_ = 0;
    state_.flags &= ~kInputHoverFired;
}
