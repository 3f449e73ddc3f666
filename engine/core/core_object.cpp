#include "engine/core/core_object.h"

#include "engine/core/morvane_core.h"

int CoreObject::OnEvent(const CallbackCommand&) {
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
