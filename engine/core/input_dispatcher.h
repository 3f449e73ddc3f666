// The InputDispatcher turns the host window's mouse and key messages (in logical coordinates)
// into events on entities: enter, leave, hover, click, double click, drags and keys. Each
// event looks up the entry of its slot in the dispatcher's own control (the global table,
// which hears every event) and in the control of the hovered entity (or, for the wheel and
// keys, the focused or captured control); each entry found becomes a command whose data is a
// copy of the InputState unless the entry holds data of its own.
//
// Handlers run before the dispatcher goes on and may delete controls and entities, so it keeps
// only ids and looks them up again each time.
#pragma once

#include <cstdint>

#include "engine/core/control.h"
#include "engine/core/core_object.h"
#include "engine/core/entity.h"

// State flags.
constexpr int32_t kInputLeftHeld = 0x10;
constexpr int32_t kInputRightHeld = 0x20;
constexpr int32_t kInputMiddleHeld = 0x80000;
constexpr int32_t kInputUnsettledMove = 0x1000;
constexpr int32_t kInputHoverFired = 0x10000;
constexpr int32_t kKeyRepeating = 0x10000000;

// System cursor numbers the engine's callers use.
constexpr int32_t kCursorArrow = 32512;
constexpr int32_t kCursorWait = 32514;
constexpr int32_t kCursorSizeAll = 32646;
constexpr int32_t kCursorHand = 32649;

// What every input event carries as its data (a copy per command).
struct InputState {
    int32_t hovered_entity;
    int32_t entity_under_cursor;
    int32_t pressed_entity;
    int32_t hovered_control;
    int32_t flags;
    int32_t x;
    int32_t y;
    int32_t dx;
    int32_t dy;
    EntityProperties hovered_properties;
    int32_t key_flags;
    int32_t key_down;
    int32_t key_up;
    int32_t repeat_count;
};

class InputDispatcher : public InteractiveObject {
public:
    InputDispatcher();

    int OnEvent(const CallbackCommand&) override { return 1; }
    // Clears the input state (run when the dispatcher is registered).
    int OnCreate() override;

    void OnMouseMove(int32_t x, int32_t y, int32_t flags);
    void OnLeftDown(int32_t x, int32_t y, int32_t flags);
    void OnLeftUp(int32_t x, int32_t y, int32_t flags);
    void OnRightDown(int32_t x, int32_t y, int32_t flags);
    void OnRightUp(int32_t x, int32_t y, int32_t flags);
    void OnMiddleDown(int32_t x, int32_t y, int32_t flags);
    void OnMiddleUp(int32_t x, int32_t y, int32_t flags);
    void OnWheel(int32_t delta);
    void OnKeyDown(int32_t key, int32_t repeat, int32_t key_flags);
    void OnKeyUp(int32_t key, int32_t repeat, int32_t key_flags);
    // Every 100 ms while the mouse is inside the host window.
    void OnTick();
    // The mouse left the window: button-ups for held buttons, then a move far outside.
    void ReleaseButtons();
    void RefreshHover();
    void SetHoverDelay(int32_t ms) { hover_delay_ = ms; }
    // Numbers other than the four known ones show the arrow.
    void SetSystemCursor(int32_t cursor);
    // The cursor the resource manager holds under `id`; without one the id is read as a
    // system cursor number (the numbers callers pass), so a cursor is always shown.
    void SetResourceCursor(int32_t id);
    void SetCursorNow();
    void ResetOwnControl();
    void ClearHover();
    void ResetHoverTimer();

    const InputState& state() const { return state_; }
    int32_t cursor() const { return cursor_; }

private:
    int DispatchGlobal(int32_t slot);
    // Entry `slot` of control `control_id`; nothing while another entity holds the press.
    int DispatchToHovered(int32_t control_id, int32_t slot);
    int Send(const ControlEvent& entry);
    bool HoveredControlExists();

    InputState state_{};
    int32_t hover_delay_ = 1500;
    int32_t double_click_interval_ = 500;  // also the key repeat delay
    int32_t cursor_ = kCursorArrow;
    int32_t hover_timer_ = 0;
    int32_t double_click_timer_ = 5000;
    int32_t key_timer_ = 0;
    int32_t cursor_set_ = 1;
};
