/*
 * Stores a control's table of event commands and passes records on to the control's owner. The
 * table is allocated on the first store, so the lookups treat a missing table as empty. Storing an
 * entry can also switch the bound entity's active flag, and disabling a control hides its entries
 * from lookup without erasing them.
 */
#include "engine/core/control.h"

#include <cstdlib>

#include "engine/core/core_object.h"
#include "engine/core/entity.h"

void ReleaseCommandData(const CallbackCommand& command, int result) {
    if (!command.data || command.data_rule == kDataLent) {
        return;
    }
    // With kDataByResult an answer of 0 leaves the data allocated, so it still belongs to whoever
    // sent the command.
    if (command.data_rule == kDataOwned || result != 0) {
        std::free(command.data);
    }
}

Control::~Control() {
    std::free(events);
    ReleaseOwnedData();
}

void Control::AllocEvents() {
    if (!events) {
        events = static_cast<ControlEvent*>(std::calloc(kControlEventCount, sizeof(ControlEvent)));
    }
}

int Control::HasEvents() const {
    if (!events) {
        return 0;
    }
    for (int32_t i = 0; i < kControlEventCount; ++i) {
        if (events[i].code != 0) {
            return 1;
        }
    }
    return 0;
}

int32_t Control::GetEntityActive() const {
    return entity ? entity->active : 0;
}

int32_t Control::SetEventSlot(int32_t slot, int32_t code, int32_t target, void* data) {
    // Slots are indexes into a fixed table: a negative one would write before it.
    if (slot < 0 || slot >= kControlEventCount) {
        return 0;
    }
    AllocEvents();
    int32_t previous = events[slot].code;
    events[slot] = ControlEvent{code, data, target};
    if (entity) {
        // A store in slot 0 switches the entity off, but only once no entry holds a code; a store
        // in another slot switches it on.
        if (slot != 0) {
            if (!entity->active) {
                entity->SetActive(1);
            }
        } else if (!HasEvents()) {
            entity->SetActive(0);
        }
    }
    return previous;
}

int32_t Control::SetEventCode(int32_t slot, int32_t code, int32_t target, void* data) {
    // Slot 8 with code 35 stores 43.
    return SetEventSlot(slot, slot + code, target, data);
}

ControlEvent* Control::FindEventSlot(int32_t slot) {
    if (!enabled || !events || slot < 0 || slot >= kControlEventCount || events[slot].code == 0) {
        return nullptr;
    }
    return &events[slot];
}

int Control::IsClickEnabled() {
    return events && events[kSlotClick].code != 0 && enabled ? 1 : 0;
}

void Control::SetEnabled(int32_t on) {
    // Set before the notice goes out, so an owner that looks at the control while handling it sees
    // the new state.
    enabled = on;
    SendEvent(on ? kEventEnabled : kEventDisabled, nullptr);
}

int Control::SendEvent(int32_t code, void* data) {
    CallbackCommand record;
    record.code = code;
    record.data = data;
    return SendEventRecord(record);
}

int Control::SendEventRecord(const CallbackCommand& record) {
    return owner ? owner->OnEvent(record) : 0;
}

void Control::Reset() {
    // Before the flags go: they say whether the data is ours to free.
    ReleaseOwnedData();
    id = 0;
    parent = 0;
    entity_id = 0;
    flags = 0;
    if (entity) {
        entity->SetActive(0);
        entity->control_id = 0;
        entity = nullptr;
    }
}

void Control::ReleaseOwnedData() {
    if (flags & kControlOwnsData) {
        std::free(owned_data);
    }
    // Cleared so that a Reset followed by the destructor cannot free the block twice.
    owned_data = nullptr;
}
