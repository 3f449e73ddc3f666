/*
 * Holds the default behaviour of registered objects: answering events, releasing themselves and
 * passing cursor requests to the input dispatcher. The dispatcher is looked up through the
 * registry on each request, and without one the request does nothing.
 */
#include "engine/core/core_object.h"

#include "engine/core/input_dispatcher.h"
#include "engine/core/morvane_core.h"

int CoreObject::OnEvent(const CallbackCommand&) {
    // Nonzero means handled, which lets ReleaseCommandData free data sent under kDataByResult.
    return 1;
}

void InteractiveObject::Release() {
    if (!core) {
        delete this;
        return;
    }
    if (own_control) {
        core->DeleteControl(own_control->id);
    } else {
        core->RemoveObject(this);
    }
}

namespace {

InputDispatcher* FindDispatcher(MorvaneCore* core) {
    Control* control = core ? core->FindControl(core->mouse_control()) : nullptr;
    return control ? dynamic_cast<InputDispatcher*>(control->owner) : nullptr;
}

}  // namespace

void InteractiveObject::SetCursorName(int32_t cursor) {
    if (InputDispatcher* dispatcher = FindDispatcher(core)) {
        dispatcher->SetSystemCursor(cursor);
    }
}

void InteractiveObject::SetCursorId(int32_t id) {
    if (InputDispatcher* dispatcher = FindDispatcher(core)) {
        dispatcher->SetResourceCursor(id);
    }
}
