// The registry's timed effects, event records, command queue and frame gate.
#include <cstdlib>

#include "engine/core/engine_clock.h"
#include "engine/core/morvane_core.h"

// Applies ---------------------------------------------------------------------------------

int32_t MorvaneCore::AddApply(int32_t entity_id, const ApplyParams* params, ApplyAction action,
                              int32_t event_id, int32_t flags, int32_t hold_value, int32_t level) {
    // Event ids above the counter are refused: with the counter at 12, event 12 is accepted and 13
    // is not. AddApplyArgs makes no such check.
    if (!params || event_id > event_counter_) {
        return 0;
    }
    return AddApplyArgs(entity_id, *params, action, event_id, flags, hold_value, level);
}

// Queues a copy of the words and returns its id; the action is not called from here. An apply
// added by an action during an update waits for the following one.
int32_t MorvaneCore::AddApplyArgs(int32_t entity_id, const ApplyParams& words, ApplyAction action,
                                  int32_t event_id, int32_t flags, int32_t hold_value,
                                  int32_t level) {
    // Entity 0 means bound to no entity and needs no check. A named entity must exist and be on a
    // layer, or nothing is queued.
    if (entity_id != 0) {
        Entity* entity = FindEntity(entity_id);
        if (!entity || !entity->IsOnLayer()) {
            return 0;
        }
    }
    ApplyRecord record;
    // The id must not be 0: in pending_ a 0 marks a control record, in active_ a stopped one.
    record.apply_id = NewApplyId();
    record.flags = flags;
    record.params = words;
    record.entity_id = entity_id;
    record.action = action;
    record.event_id = event_id;
    record.hold_value = hold_value;
    record.level = level;
    pending_.push_back(record);
    return record.apply_id;
}

// Works the queue off in the order it was filled. A stop queued before an apply does not touch it
// while one queued after it does, because the stop methods search active_ alone.
void MorvaneCore::FlushPendingApplies() {
    while (!pending_.empty()) {
        // Taken off one at a time: an apply-control record may stop or resume others.
        ApplyRecord record = pending_.front();
        pending_.pop_front();
        if (record.apply_id == 0) {
            RunApplyControl(record);
            continue;
        }
        bool chained = false;
        // Records of one event run one after another. The new one is hooked to the first active
        // record of the event without a successor: with A, B and C in event 7, B goes to A, then C
        // passes A, which is taken, and goes to B.
        if (record.event_id != 0) {
            for (ApplyRecord& other : active_) {
                if (other.apply_id != 0 && other.event_id == record.event_id &&
                    other.next_apply == 0) {
                    other.next_apply = record.apply_id;
                    chained = true;
                    break;
                }
            }
        }
        record.scope = open_scope_;
        // Counts the record as a member of the open scope and holds it back until the scope
        // starts. Chained records are not counted: a chain of three adds 1 to pending, because
        // just its last record releases the scope.
        auto count_in_scope = [&] {
            if (open_scope_ != 0) {
                record.suspended = 1;
                if (EventRecord* scope = FindEvent(open_scope_)) {
                    ++scope->pending;
                }
            }
        };
        if (record.event_id == 0) {
            count_in_scope();
        } else if (chained) {
            record.suspended = 1;
        } else {
            // Marks the record of the event whose turn it is. StartEvent and ResumeEventApply look
            // for the mark, and FinishApply passes it along the chain.
            record.flags |= kApplyEventFirst;
            count_in_scope();
        }
        if (record.hold_value != 0) {
            record.suspended = 1;
        }
        active_.push_back(record);
    }
}

// Makes one pass over the active applies and answers 0 when there are none. The clock is read
// before the flush, because records resumed in the flush are stamped with engine_time_.
int MorvaneCore::UpdateApplies() {
    engine_time_ = GetEngineTime();
    FlushPendingApplies();
    if (active_.empty()) {
        return 0;
    }
    uint32_t now = engine_time_;
    // Records are erased in this loop, while the stop methods just set the id to 0. An action or
    // handler may therefore stop applies, its own included, without pulling a node from under the
    // iterator.
    for (auto it = active_.begin(); it != active_.end();) {
        ApplyRecord& record = *it;
        if (record.apply_id == 0) {
            // Comes before the suspended test, so a held apply that was stopped does not stay in
            // the list. Its completion goes out unless Stop cleared the code.
            FinishApply(record, true, true);
            it = active_.erase(it);
            continue;
        }
        if (record.suspended) {
            ++it;
            continue;
        }
        Entity* entity = nullptr;
        if (record.entity_id != 0) {
            entity = FindEntity(record.entity_id);
            if (!entity) {
                // The entity went meanwhile: no action on it, the completion still goes out.
                record.apply_id = 0;
                // The successor and the scope are still served, or the rest of the chain would
                // hang; just the deletion is left out.
                FinishApply(record, true, false);
                it = active_.erase(it);
                continue;
            }
        }
        uint32_t last = static_cast<uint32_t>(record.params.last_time);
        uint32_t period = static_cast<uint32_t>(record.params.period);
        if (PeriodDue(now, last, period)) {
            // Counted from now, so a late pass is not made up for by extra calls: with period 20
            // and last time 100, a pass at 135 makes one call and the next period starts at 135.
            record.params.last_time = static_cast<int32_t>(now);
            // Non-zero from the action ends the apply; a record without an action stays until it
            // is stopped. entity is not used after the call, so the action may delete it.
            if (record.action && record.action(entity, &record.params, this, now) != 0) {
                FinishApply(record, true, true);
                it = active_.erase(it);
                continue;
            }
        }
        ++it;
    }
    return 1;
}

// The order matters: completion, then successor or scope, then owned data, then the entity. A
// handler called at once can so still read lent data. The caller erases the record afterwards.
void MorvaneCore::FinishApply(ApplyRecord& record, bool completion, bool delete_entity) {
    if (completion && record.params.completion_code != 0) {
        // Data the apply owns is freed below: the completion only borrows it.
        bool owned = record.params.owns_data &&
                     record.params.completion_data == record.params.owned_data;
        CallbackCommand command{record.params.completion_code, record.params.completion_data,
                                record.params.completion_target,
                                owned ? kDataLent : kDataByResult};
        record.params.completion_data = nullptr;
        DispatchCommand(&command, 0);
    }
    // Either the chain goes on or the scope is told, not both, since the scope counted the whole
    // chain as one member.
    if (record.next_apply != 0) {
        if (ApplyRecord* next = FindActive(record.next_apply)) {
            RestartApply(*next);
            if (record.flags & kApplyEventFirst) {
                next->flags |= kApplyEventFirst;
            }
        }
    } else if (record.scope != 0) {
        ReleaseEvent(record.scope);
    }
    if (record.params.owns_data) {
        std::free(record.params.owned_data);
        record.params.owned_data = nullptr;
        record.params.owns_data = 0;
    }
    if (delete_entity && (record.flags & kApplyDeletesEntity) && record.entity_id != 0) {
        // By id: the entity may have been deleted meanwhile.
        DeleteEntity(record.entity_id);
    }
}

size_t MorvaneCore::OwnedDataCount() const {
    size_t count = 0;
    for (const std::list<ApplyRecord>* list : {&pending_, &active_}) {
        for (const ApplyRecord& record : *list) {
            count += record.params.owns_data && record.params.owned_data ? 1 : 0;
        }
    }
    return count;
}

// Gives null for an apply that still waits in pending_. 0 is turned away first because it would
// match a stopped record.
ApplyRecord* MorvaneCore::FindActive(int32_t apply_id) {
    if (apply_id == 0) {
        return nullptr;
    }
    for (ApplyRecord& record : active_) {
        if (record.apply_id == apply_id) {
            return &record;
        }
    }
    return nullptr;
}

// A stopped record counts here until the next update erases it, unlike in HasLiveApply.
int MorvaneCore::HasEventApply(int32_t event_id) const {
    for (const ApplyRecord& record : active_) {
        if (record.event_id == event_id) {
            return 1;
        }
    }
    return 0;
}

// Marks the record for UpdateApplies to finish. Mode 0 keeps the completion, 1 drops it and frees
// its data, other values drop it and leave the data alone. The low byte decides, so 256 acts like
// 0.
void MorvaneCore::Stop(ApplyRecord& record, int32_t mode) {
    record.apply_id = 0;
    uint8_t byte = static_cast<uint8_t>(mode);
    if (byte != 0) {
        record.params.completion_code = 0;
        // Data the apply owns is left for FinishApply; freeing it here as well would free it
        // twice.
        if (byte == 1 && !(record.params.owns_data &&
                           record.params.completion_data == record.params.owned_data)) {
            std::free(record.params.completion_data);
            record.params.completion_data = nullptr;
        }
    }
}

// The level is a ceiling, here and in the two methods below: a record of level 2 is stopped by a
// call with 2 or 3, not by one with 1.
void MorvaneCore::StopApply(int32_t apply_id, int32_t level, int32_t mode) {
    if (apply_id == 0) {
        return;
    }
    for (ApplyRecord& record : active_) {
        if (record.apply_id == apply_id && record.level <= level) {
            Stop(record, mode);
            return;
        }
    }
}

void MorvaneCore::StopEntityApplies(int32_t entity_id, int32_t level, int32_t mode) {
    for (ApplyRecord& record : active_) {
        if (record.apply_id != 0 && record.entity_id == entity_id && record.level <= level) {
            Stop(record, mode);
        }
    }
}

void MorvaneCore::StopEventApplies(int32_t event_id, int32_t level, int32_t mode) {
    for (ApplyRecord& record : active_) {
        if (record.apply_id != 0 && record.event_id == event_id && record.level <= level) {
            Stop(record, mode);
        }
    }
}

int32_t MorvaneCore::SuspendApply(int32_t apply_id, int32_t hold_value) {
    ApplyRecord* record = FindActive(apply_id);
    if (!record) {
        return 0;
    }
    record->suspended = 1;
    // With hold_value 0 the apply id is stored, so a return of 0 means that the apply was not
    // found.
    record->hold_value = hold_value != 0 ? hold_value : apply_id;
    return record->hold_value;
}

int32_t MorvaneCore::SuspendEntityApplies(int32_t entity_id, int32_t hold_value) {
    int32_t count = 0;
    for (ApplyRecord& record : active_) {
        if (record.apply_id != 0 && record.entity_id == entity_id) {
            record.suspended = 1;
            record.hold_value = hold_value != 0 ? hold_value : record.apply_id;
            ++count;
        }
    }
    return count;
}

// Equal start and last times mean the action has not come due yet, so the start moves along;
// otherwise just the period begins anew. At time 900, start 500 and last 500 become 900 and 900,
// while start 500 and last 640 become 500 and 900.
void MorvaneCore::RestartApply(ApplyRecord& record) {
    record.suspended = 0;
    if (record.params.start_time == record.params.last_time) {
        record.params.start_time = static_cast<int32_t>(engine_time_);
    }
    record.params.last_time = static_cast<int32_t>(engine_time_);
}

int MorvaneCore::ResumeApply(int32_t apply_id) {
    ApplyRecord* record = FindActive(apply_id);
    if (!record) {
        return 0;
    }
    RestartApply(*record);
    return 1;
}

int32_t MorvaneCore::ResumeEntityApplies(int32_t entity_id) {
    int32_t count = 0;
    for (ApplyRecord& record : active_) {
        if (record.apply_id != 0 && record.entity_id == entity_id) {
            RestartApply(record);
            ++count;
        }
    }
    return count;
}

// Decides by the entity's first live record: if that one is running, 0 comes back and later ones
// are not examined.
int MorvaneCore::RestartEntityApply(int32_t entity_id) {
    for (ApplyRecord& record : active_) {
        if (record.apply_id != 0 && record.entity_id == entity_id) {
            if (!record.suspended) {
                return 0;
            }
            RestartApply(record);
            return 1;
        }
    }
    return 0;
}

int MorvaneCore::HasLiveApply(int32_t entity_id, int32_t event_id) const {
    // With both ids 0 the test below would match records that belong to no event.
    if (entity_id == 0 && event_id == 0) {
        return 0;
    }
    for (const std::list<ApplyRecord>* list : {&active_, &pending_}) {
        for (const ApplyRecord& record : *list) {
            if (record.apply_id == 0) {
                continue;
            }
            if (entity_id != 0 ? record.entity_id == entity_id : record.event_id == event_id) {
                return 1;
            }
        }
    }
    return 0;
}

void MorvaneCore::ResumeEventApply(int32_t event_id) {
    for (ApplyRecord& record : active_) {
        if (record.apply_id != 0 && record.event_id == event_id &&
            (record.flags & kApplyEventFirst)) {
            RestartApply(record);
            return;
        }
    }
}

// Clearing the id turns the record into a control command. It waits in the same queue as new
// applies and so takes effect in the order of the calls.
void MorvaneCore::QueueApplyCommand(const ApplyRecord& record) {
    ApplyRecord copy = record;
    copy.apply_id = 0;
    pending_.push_back(copy);
}

// Control records reuse the fields: flags names the operation as a whole value, not as bits,
// next_apply holds an apply or entity id, and suspended carries the stop mode.
void MorvaneCore::RunApplyControl(const ApplyRecord& record) {
    int32_t id = record.next_apply;
    switch (record.flags) {
        case kApplyOpenScope:
            // A scope opened inside another becomes its member. With 3 open, opening 5 links 5
            // under 3 and remembers 3; the next close returns to 3, the one after leaves none
            // open.
            if (open_scope_ != 0 && open_scope_ != record.scope) {
                LinkEvents(open_scope_, record.scope);
                outer_scope_ = open_scope_;
            }
            open_scope_ = record.scope;
            break;
        case kApplyNextStep: {
            int32_t previous = open_scope_;
            if (previous != 0) {
                EventRecord* old = FindEvent(previous);
                // A step with members gets a fresh event chained behind it. An empty step with a
                // predecessor is replaced: with 4 before an empty 5, 5 is dropped and the fresh
                // event follows 4.
                if (old && old->pending > 0) {
                    int32_t fresh = CreateEvent();
                    ChainEvents(previous, fresh);
                    open_scope_ = fresh;
                } else if (old && old->predecessor != 0) {
                    int32_t before = old->predecessor;
                    DeleteEvent(previous, 0);
                    int32_t fresh = CreateEvent();
                    ChainEvents(before, fresh);
                    open_scope_ = fresh;
                }
                // Neither members nor predecessor: it stays the open scope.
            } else {
                open_scope_ = CreateEvent();
            }
            break;
        }
        case kApplyCloseScope:
            open_scope_ = 0;
            if (outer_scope_ != 0) {
                open_scope_ = outer_scope_;
                outer_scope_ = 0;
            }
            break;
        case kApplyStartScope:
            StartEvent(record.scope);
            break;
        case kApplyResumeEvent:
            ResumeEventApply(record.event_id);
            break;
        case kApplyResumeEntity:
            ResumeEntityApplies(id);
            break;
        case kApplyStop:
            if (id != 0) {
                StopApply(id, record.level, record.suspended);
            } else {
                StopEventApplies(record.event_id, record.level, record.suspended);
            }
            break;
        case kApplyStopEntity:
            StopEntityApplies(id, record.level, record.suspended);
            break;
        case kApplySuspendEntity:
            SuspendEntityApplies(id, record.hold_value);
            break;
        case kApplySuspend:
            SuspendApply(id, record.hold_value);
            break;
        default:
            break;
    }
}

// Event records ---------------------------------------------------------------------------

int32_t MorvaneCore::CreateEvent() {
    int32_t id = NewEventId();
    events_[id] = EventRecord{};
    return id;
}

EventRecord* MorvaneCore::FindEvent(int32_t id) {
    auto it = events_.find(id);
    return it == events_.end() ? nullptr : &it->second;
}

// Reports one member as done. After the last one the event fires and then counts as a finished
// member of its parent: if 5 is the last member of 3, the end of 5 also ends 3.
void MorvaneCore::ReleaseEvent(int32_t id) {
    while (id != 0) {
        EventRecord* record = FindEvent(id);
        if (!record) {
            return;
        }
        if (record->pending > 0) {
            --record->pending;
        }
        if (record->pending > 0) {
            return;
        }
        // A copy, because a handler called by the dispatch below may change events_.
        EventRecord fired = *record;
        if (fired.successor) {
            StartEvent(fired.successor);
        }
        if (fired.waiting_event) {
            ResumeEventApply(fired.waiting_event);
        }
        if (fired.waiting_apply) {
            ResumeApply(fired.waiting_apply);
        }
        if (fired.completion_code) {
            CallbackCommand command{fired.completion_code, fired.completion_data,
                                    fired.completion_target, kDataByResult};
            DispatchCommand(&command, 0);
        }
        events_.erase(id);
        id = fired.parent;
    }
}

void MorvaneCore::StartEvent(int32_t id) {
    EventRecord* record = FindEvent(id);
    if (!record) {
        return;
    }
    record->predecessor = 0;
    if (record->parent == open_scope_) {
        return;
    }
    for (ApplyRecord& apply : active_) {
        // Later records of a chain are left to FinishApply; starting them here would run the chain
        // side by side.
        if (apply.apply_id != 0 && apply.scope == id &&
            (apply.event_id == 0 || (apply.flags & kApplyEventFirst))) {
            RestartApply(apply);
        }
    }
    std::vector<int32_t> children;
    for (const auto& [child, event] : events_) {
        if (event.parent == id) {
            children.push_back(child);
        }
    }
    for (int32_t child : children) {
        StartEvent(child);
    }
}

void MorvaneCore::DeleteEvent(int32_t id, int fire) {
    EventRecord* record = FindEvent(id);
    if (!record) {
        return;
    }
    EventRecord copy = *record;
    // Without fire the event goes silently and its neighbours are joined: 4, 5, 6 becomes 4, 6.
    // With just one neighbour left, its link is up to the caller.
    if (!fire) {
        events_.erase(id);
        EventRecord* before = FindEvent(copy.predecessor);
        EventRecord* after = FindEvent(copy.successor);
        if (before && after) {
            ChainEvents(copy.predecessor, copy.successor);
        }
        return;
    }
    if (copy.successor) {
        StartEvent(copy.successor);
    }
    if (copy.waiting_event) {
        ResumeEventApply(copy.waiting_event);
    }
    if (copy.waiting_apply) {
        ResumeApply(copy.waiting_apply);
    }
    if (copy.completion_code) {
        CallbackCommand command{copy.completion_code, copy.completion_data, copy.completion_target,
                                kDataByResult};
        DispatchCommand(&command, 0);
    }
    events_.erase(id);
}

void MorvaneCore::LinkEvents(int32_t parent, int32_t child) {
    EventRecord* p = FindEvent(parent);
    EventRecord* c = FindEvent(child);
    if (p && c) {
        // The child counts as one member; linking the same pair twice would count it twice.
        ++p->pending;
        c->parent = parent;
    }
}

void MorvaneCore::ChainEvents(int32_t first, int32_t second) {
    EventRecord* a = FindEvent(first);
    EventRecord* b = FindEvent(second);
    if (a && b) {
        a->successor = second;
        b->predecessor = first;
    }
}

// Commands --------------------------------------------------------------------------------

int MorvaneCore::Deliver(const CallbackCommand& command, int* answer) {
    *answer = 0;
    // The target is looked up at delivery, so a command may outlive its control; its data is then
    // released. The return tells whether a control was found, answer what its owner said.
    Control* control = FindControl(command.target);
    if (!control) {
        ReleaseCommandData(command, 0);
        return 0;
    }
    CoreObject* owner = control->owner;
    if (!owner) {
        ReleaseCommandData(command, 0);
        *answer = 1;
        return 1;
    }
    // The handler may delete its own control and owner: nothing of them is touched after.
    *answer = owner->OnEvent(command);
    ReleaseCommandData(command, *answer);
    return 1;
}

int MorvaneCore::PostCommand(int32_t code, void* data) {
    if (code == 0) {
        return 0;
    }
    commands_.push_back(CallbackCommand{code, data, 0, kDataByResult});
    return 1;
}

int MorvaneCore::SendCommand(int32_t target, int32_t code, void* data, int32_t mode) {
    if (code == 0) {
        return 0;
    }
    CallbackCommand command{code, data, target, kDataByResult};
    if (target != 0 && mode == 0) {
        int answer;
        return Deliver(command, &answer);
    }
    commands_.push_back(command);
    return 1;
}

int MorvaneCore::DispatchCommand(const CallbackCommand* command, int32_t mode) {
    if (!command || command->code == 0) {
        // A command without a code goes nowhere, so its data is released here.
        if (command) {
            ReleaseCommandData(*command, 0);
        }
        return 0;
    }
    if (command->target == 0 || mode == 1) {
        commands_.push_back(*command);
        return 1;
    }
    // Immediate delivery answers with the owner's result (input handlers that take an event
    // stop the dispatcher's fallbacks).
    int answer;
    return Deliver(*command, &answer) ? answer : 0;
}

CallbackCommand MorvaneCore::PopCommand() {
    // Code 0 is not queued by the methods above, so PumpMessages can take it as the end of the
    // queue.
    if (commands_.empty()) {
        return CallbackCommand{};
    }
    CallbackCommand command = commands_.front();
    commands_.pop_front();
    return command;
}

// Runs until the queue is empty, including commands posted meanwhile; a handler that posts a new
// one on every call would keep it from ending.
void MorvaneCore::PumpMessages(CommandRouter* router) {
    for (CallbackCommand command = PopCommand(); command.code != 0; command = PopCommand()) {
        if (command.target != 0) {
            // Mode 1 would put the command back into the queue being emptied.
            DispatchCommand(&command, 0);
            continue;
        }
        int result = 1;
        if (router) {
            // Codes 30 and 97 lie just outside the system range and go to the game callback.
            result = command.code >= 31 && command.code <= 96
                         ? router->OnSystemCallback(command.code, command.data, command.target)
                         : router->OnGameCallback(command.code, command.data, command.target);
        }
        ReleaseCommandData(command, result);
    }
    sound_player_.CheckMusicLoop();
}

int MorvaneCore::FrameDue() {
    uint32_t now = GetEngineTime();
    engine_time_ = now;
    // Unsigned subtraction keeps the gap right when the clock wraps: last 0xFFFFFFF0 and now 0x10
    // give 32.
    if (now - last_frame_time_ < static_cast<uint32_t>(frame_interval_)) {
        return 0;
    }
    last_frame_time_ = now;
    return 1;
}
