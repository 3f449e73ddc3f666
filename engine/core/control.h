// A Control makes an entity interactive: it is bound to one entity, belongs to one owner object
// and holds 30 event entries, one per input event. Each entry is the command the event
// produces. The registry (MorvaneCore) keeps controls by value under their ids.
#pragma once

#include <cstdint>

class CoreObject;
class Entity;

// Who frees the data of a command once it has been handled.
enum CommandData : int32_t {
    kDataByResult = 0,  // the consumer frees it when it answers nonzero
    kDataOwned = 1,     // a copy made for this command: freed after handling, whatever the answer
    kDataLent = 2,      // held by a stored entry and sent again later: never freed by a consumer
};

// A command for the game or for a control's owner. Data is std::malloc memory (or lent).
struct CallbackCommand {
    int32_t code = 0;  // 0 = none
    void* data = nullptr;
    int32_t target = 0;  // control id; 0 = the game's command routing
    int32_t data_rule = kDataByResult;
};

// Frees the command's data after a handler answered `result`, following its data rule.
void ReleaseCommandData(const CallbackCommand& command, int result);

struct ControlEvent {
    int32_t code;  // 0 = empty
    void* data;    // null: the event sends a fresh copy of the input state
    int32_t target;
};

constexpr int32_t kControlEventCount = 30;

// The entry of each input event in a control's table.
enum InputEventSlot : int32_t {
    kSlotMove = 1,
    kSlotEnter = 2,
    kSlotLeave = 3,
    kSlotLeftDown = 4,
    kSlotLeftUp = 5,
    kSlotRightDown = 6,
    kSlotRightUp = 7,
    kSlotClick = 8,
    kSlotDoubleClick = 9,
    kSlotLeftDrag = 10,
    kSlotRightDrag = 11,
    kSlotHover = 12,
    kSlotHoverEnd = 13,
    kSlotWheelAway = 17,
    kSlotWheelToward = 18,
    kSlotMiddleDown = 19,
    kSlotMiddleUp = 20,
    kSlotKeyRepeat = 21,
    kSlotKeyDown = 22,
    kSlotKeyUp = 23,
};

// Notices an owner receives besides the input slots.
enum OwnerEventCode : int32_t {
    kEventRefresh = 14,
    kEventFocusGained = 15,
    kEventFocusLost = 16,
    kEventDisabled = 69,
    kEventEnabled = 70,
    kEventSetCaption = 71,
    kEventStateOut = 72,
    kEventStateIn = 73,
    kEventUserDataOut = 75,
    kEventUserDataIn = 76,
};

// Control flags.
constexpr uint32_t kControlDeletesEntity = 0x10;   // deleting the control deletes its entity
constexpr uint32_t kControlOwnsData = 0x20;        // owned data is freed with the control
constexpr uint32_t kControlDiesWithEntity = 0x80;  // deleting the entity deletes the control
constexpr uint32_t kControlWidget = 0x90;          // control and entity live and die together

class Control {
public:
    Control() = default;
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    void AllocEvents();
    int HasEvents() const;
    int32_t GetEntityActive() const;
    // Returns the entry's previous code; 0 and nothing stored for a slot outside 0..29.
    int32_t SetEventSlot(int32_t slot, int32_t code, int32_t target, void* data);
    // The same with slot + code as the code (base 35 selects the engine's built-in reaction).
    int32_t SetEventCode(int32_t slot, int32_t code, int32_t target, void* data);
    // Null when disabled, without table, for an empty entry or a slot outside 0..29.
    ControlEvent* FindEventSlot(int32_t slot);
    int IsClickEnabled();
    void SetEnabled(int32_t on);
    int SendEvent(int32_t code, void* data);
    int SendEventRecord(const CallbackCommand& record);
    void Reset();
    void ReleaseOwnedData();

    uint32_t flags = 0;
    int32_t parent = 0;
    int32_t enabled = 1;
    ControlEvent* events = nullptr;
    int32_t id = 0;
    int32_t entity_id = 0;
    Entity* entity = nullptr;
    CoreObject* owner = nullptr;
    void* owned_data = nullptr;
};
