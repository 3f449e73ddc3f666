// Timed effects (applies): an action called on an entity once per period until it reports that
// it is finished, then optionally a completion command. The records here are what the registry
// keeps in its pending and active lists.
#pragma once

#include <cstdint>
#include <vector>

class Entity;
class MorvaneCore;

// The parameter block every action receives. It keeps its 22-word numbering: words 0..16 and
// 18, 19, 21 are int32; words 17 (owned data) and 20 (completion data) hold pointers.
struct ApplyParams {
    int32_t last_time;          // 0: engine ms of the last period boundary
    int32_t delay;              // 1
    int32_t start_time;         // 2
    int32_t period;             // 3
    int32_t target_x;           // 4
    int32_t target_y;           // 5
    int32_t effect[11];         // 6..16, meaning chosen by the action
    void* owned_data;           // 17, freed at the end when word 18 is nonzero
    int32_t owns_data;          // 18
    int32_t completion_code;    // 19, 0 = none
    void* completion_data;      // 20
    int32_t completion_target;  // 21, control id; 0 = the queue

    // Word n of the integer words (not 17 or 20); effect words by their word number.
    int32_t& Word(int n);
};

// Fills a block: last and start time = the engine clock's last reading, delay 0, the period,
// target (-100, -100), words 6..18 zero, the completion command.
void InitApplyParams(ApplyParams* params, int32_t period, int32_t code, void* data, int32_t target);

// Whether a period has passed since `last`; unsigned difference, so it holds across the wrap
// of the 32-bit millisecond clock.
inline bool PeriodDue(uint32_t now, uint32_t last, uint32_t period) {
    return now - last >= period;
}

// Nonzero: finished. The entity is null for an apply without entity.
using ApplyAction = int32_t (*)(Entity* entity, ApplyParams* params, MorvaneCore* core,
                                uint32_t now);

// Apply flags.
constexpr int32_t kApplyDeletesEntity = 0x1;
constexpr int32_t kApplyEventFirst = 0x10;

// Kinds of apply-control records (apply id 0 in the pending list; kind in the flags word).
enum ApplyControlKind : int32_t {
    kApplyOpenScope = 1,
    kApplyNextStep = 2,
    kApplyCloseScope = 4,
    kApplyStartScope = 8,
    kApplyResumeEvent = 16,
    kApplyResumeEntity = 64,
    kApplyStop = 256,
    kApplyStopEntity = 512,
    kApplySuspendEntity = 4096,
    kApplySuspend = 8192,
};

struct ApplyRecord {
    int32_t apply_id = 0;  // 0: stopped, or in the pending list an apply-control record
    int32_t flags = 0;
    ApplyParams params{};
    // The entity by id: it is looked up before every action, so an apply never acts on an
    // entity deleted meanwhile. 0 = no entity.
    int32_t entity_id = 0;
    ApplyAction action = nullptr;
    int32_t event_id = 0;
    int32_t scope = 0;
    int32_t hold_value = 0;
    int32_t suspended = 0;  // in an apply-control record: the stop mode byte
    int32_t level = 0;
    int32_t next_apply = 0;  // in an apply-control record: the id it acts on
};

struct EventRecord {
    int32_t parent = 0;
    int32_t pending = 0;
    int32_t predecessor = 0;
    int32_t successor = 0;
    int32_t waiting_event = 0;
    int32_t waiting_apply = 0;
    int32_t completion_code = 0;
    void* completion_data = nullptr;
    int32_t completion_target = 0;
};

// Applies with one completion command; stopped together when the group is released.
struct EffectGroup {
    int32_t active = 0;
    std::vector<int32_t> applies;
    void* owned_data = nullptr;
    int32_t owns_data = 0;
    int32_t completion_code = 0;
    void* completion_data = nullptr;
};
