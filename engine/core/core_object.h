// The roots of the engine's registered objects. A CoreObject knows its registry and, once
// registered as an interactive object, owns one control whose owner link points back at it;
// deleting that control deletes the object.
#pragma once

#include <cstdint>

#include "engine/core/control.h"

class MorvaneCore;

class CoreObject {
public:
    CoreObject() = default;
    virtual ~CoreObject() = default;
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;

    // Called by the registry just before it deletes a registered object.
    virtual void OnRemove() {}
    virtual void Destroy() {}
    // Controls deliver their events and commands here.
    virtual int OnEvent(const CallbackCommand& record);
    virtual void AttachCore(MorvaneCore* registry) { core = registry; }
    // Called once the object has its control.
    virtual int OnCreate() { return 0; }

    MorvaneCore* core = nullptr;
    Control* own_control = nullptr;
};

class InteractiveObject : public CoreObject {
public:
    // Deletes the own control through the registry, which deletes this object with it; an
    // object without control is removed from the object list and deleted. `this` is gone after.
    virtual void Release();
    // The registry's input dispatcher shows a system cursor by its number (32512 arrow, 32649
    // hand, 32646 size-all, 32514 wait; any other number the arrow).
    virtual void SetCursorName(int32_t cursor);
    // The dispatcher shows the cursor the resource manager holds under that id.
    virtual void SetCursorId(int32_t id);
    int32_t GetControlId() const { return own_control ? own_control->id : 0; }
};
