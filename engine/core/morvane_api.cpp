// The operations the game builds its scene with: thin forwarders to the registry, the apply
// machinery, the renderer, the resource manager and the input dispatcher that fill in the
// engine's defaults (level 2, period 0 = the frame interval, hidden creation, layer placement).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/button_frame.h"
#include "engine/core/engine_api.h"
#include "engine/core/engine_log.h"
#include "engine/core/entity_actions.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/module_files.h"
#include "engine/core/morvane_system.h"
#include "engine/core/visual_kinds.h"
#include "engine/core/widget.h"
#include "engine/render/plane.h"
#include "engine/render/renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/resource/global_palette.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_host.h"
#include "platform/sys/codepage.h"

using engine_api::kApiLevel;
using engine_api::kDone;

namespace {

// SendCommand treats this code apart from the rest, because its data word carries a number and not
// a pointer to free. The value lies within 31 to 96, the codes that MorvaneCore::PumpMessages
// gives to OnSystemCallback when a command has no target.
constexpr int32_t kCommandSetCursor = 85;

}  // namespace

// Entities and links ------------------------------------------------------------------------

Entity* MorvaneSystem::FindEntity(int32_t id) {
    // core may be null. The forwarders in this file then answer null or 0, or do nothing, so
    // callers have to expect that as well as a failed lookup.
    return core ? core->FindEntity(id) : nullptr;
}

int MorvaneSystem::AttachChildById(int32_t parent_id, int32_t child_id, uint32_t flags) {
    return core ? core->AddChild(parent_id, child_id, flags) : 0;
}

int MorvaneSystem::AttachChild(Entity* parent, Entity* child, uint32_t flags) {
    return core ? core->AttachChildEntity(parent, child, flags) : 0;
}

// A null entity is logged, so the result of a failed FindEntity can be passed straight in; a null
// core is passed over in silence. MoveObject follows the same pattern and answers 0 in both cases.
void MorvaneSystem::ShowObject(Entity* entity, int32_t show) {
    if (!entity) {
        Log("物体隐藏错误，一个不存在的物体");
        return;
    }
    if (core) {
        engine_api::ShowObject(*core, entity, show);
    }
}

int MorvaneSystem::MoveObject(Entity* entity, int32_t x, int32_t y) {
    if (!entity) {
        Log("物体移动错误，一个不存在的物体");
        return 0;
    }
    return core ? engine_api::MoveObject(*core, entity, x, y) : 0;
}

int MorvaneSystem::IsMouseOver(Entity* entity) {
    InputDispatcher* input = GetInputDispatcher();
    if (!entity || !input) {
        return 0;
    }
    // The test gets this entity and the dispatcher's current mouse position, not the layers or
    // whatever else lies at that point.
    return engine_api::ContainsPoint(*entity, input->state().x, input->state().y) ? 1 : 0;
}

// Keeps the id and not a pointer: the entity may be deleted by other means before ClearTransients
// runs, and an id that is no longer found there is passed over.
void MorvaneSystem::AddTransient(int32_t entity_id) {
    transients_.push_back(entity_id);
}

void MorvaneSystem::ClearTransients() {
    if (!core) {
        return;
    }
    std::list<int32_t> ids;
    // The swap empties the member list before the loop, so an id that AddTransient stores while
    // the loop runs waits for the next call instead of changing the list being walked.
    ids.swap(transients_);
    for (int32_t id : ids) {
        // The stop runs at the next update, the deletion one period later: a fade with the
        // delete flag is stopped before it could delete the entity a second time.
        engine_api::CancelApplies(*core, id, 3, 1);
        if (Entity* entity = core->FindEntity(id)) {
            // Event 0 keeps the deletion out of any chain, and code 0 means that no completion is
            // sent for it.
            engine_api::DeleteEntityLater(*core, entity, 0, 0, 0, nullptr);
        }
    }
}

// Creating entities -------------------------------------------------------------------------

Entity* MorvaneSystem::CreateImageEntity(int32_t layer, int32_t x, int32_t y, int32_t image_id,
                                         int32_t source_x, int32_t source_y, int32_t width,
                                         int32_t height, const char* name, uint32_t back_color) {
    return core ? engine_api::CreateImageEntity(*core, layer, x, y, image_id, source_x, source_y,
                                                width, height, name, back_color)
                : nullptr;
}

Entity* MorvaneSystem::CreateImageEntityFromRect(int32_t layer, int32_t x, int32_t y,
                                                 ImageRect rect, const char* name,
                                                 uint32_t back_color) {
    return core ? engine_api::CreateImageEntityFromRect(*core, layer, x, y, rect, name, back_color)
                : nullptr;
}

Entity* MorvaneSystem::CreateParticleEntity(int32_t layer, int32_t x, int32_t y, ImageRect rect,
                                            ParticleSpawnFunction spawner,
                                            ParticleUpdateFunction updater, const char* name) {
    if (!core) {
        return nullptr;
    }
    // The source rectangle's width and height serve twice: as the size of the entity and, below,
    // as the piece of the image its particles use.
    Entity* entity =
        core->CreateEntity(BIT_PARTICLE, name, x, y, rect.width, rect.height, 0, 1, 0, 1.0);
    if (!entity) {
        return nullptr;
    }
    entity->SetParticleSource(rect.image_id, rect.x, rect.y, rect.width, rect.height);
    // The callbacks go in as a pair: when one of them is missing, neither is set.
    if (spawner && updater) {
        entity->SetParticleCallbacks(spawner, updater);
    }
    // The layer comes last, when source and callbacks are in place. It cannot be left out:
    // AddApplyArgs in the core refuses an apply for an entity that is on no layer.
    entity->AddToLayer(core->renderer(), layer);
    return entity;
}

Entity* MorvaneSystem::CreatePlaneEntity(int32_t layer, int32_t x, int32_t y, int32_t width,
                                         int32_t height, uint32_t back_color, const char* name) {
    return core ? engine_api::CreatePlaneEntity(*core, layer, x, y, width, height, back_color, name)
                : nullptr;
}

Entity* MorvaneSystem::CreateAnonymousPlane(int32_t layer, int32_t x, int32_t y, int32_t width,
                                            int32_t height, uint32_t back_color) {
    return CreatePlaneEntity(layer, x, y, width, height, back_color, "");
}

Entity* MorvaneSystem::CreateSequenceEntity(int32_t layer, int32_t x, int32_t y,
                                            SequenceNode* description, const char* name) {
    if (!core) {
        return nullptr;
    }
    // Without a description the entity has no sequence and no size.
    int32_t width = description ? description->frame_width : 0;
    int32_t height = description ? description->frame_height : 0;
    Entity* entity = core->CreateEntity(BIT_SEQUENCE, name, x, y, width, height, 0, 1, 0, 1.0);
    if (!entity) {
        return nullptr;
    }
    entity->AttachSequence(description, 1.0, 20);
    entity->AddToLayer(core->renderer(), layer);
    return entity;
}

BUTTONFRAME* MorvaneSystem::CreateButtonFrame(int32_t count, ImageRectList* images) {
    if (!core) {
        return nullptr;
    }
    auto* frame = new BUTTONFRAME;
    // The frame is made known to the registry before Create is called on it, and CreateTextButton
    // keeps the same order.
    core->RegisterInteractive(frame);
    frame->Create(count, images, 0);
    return frame;
}

TextButton* MorvaneSystem::CreateTextButton(int32_t code, int32_t target, int32_t x, int32_t y,
                                            int32_t width, int32_t height, int32_t visible) {
    if (!core) {
        return nullptr;
    }
    auto* button = new TextButton;
    core->RegisterInteractive(button);
    // The target goes in ahead of the code, the reverse of this method's own parameter order. Both
    // are int32_t, so the compiler would not notice a swap.
    button->CreateWithCommand(target, code, nullptr, x, y, width, height, visible);
    return button;
}

// Animation and timing ----------------------------------------------------------------------

int32_t MorvaneSystem::AnimateMove(Entity* entity, int32_t event_id, int32_t x, int32_t y,
                                   int32_t speed, int32_t period, int32_t code, void* data,
                                   int32_t target) {
    if (!entity || !core) {
        return 0;
    }
    // One record holds the whole move: InitApplyParams fills the shared words, the goal goes into
    // target_x and target_y, and the words from 7 on are arguments for the action. MoveToAction is
    // then called each time the period is due until it returns non-zero.
    ApplyParams params;
    InitApplyParams(&params, period, code, data, target);
    params.target_x = x;
    params.target_y = y;
    // Speed is stored multiplied by 100, so 3 becomes 300. AnimateMoveEx has to use the same
    // scale, since both hand this word to MoveToAction.
    params.Word(7) = speed * 100;
    return engine_api::ScheduleApply(*core, entity->id, params, MoveToAction, event_id, 0);
}

int32_t MorvaneSystem::AnimateMoveEx(Entity* entity, int32_t event_id, int32_t x, int32_t y,
                                     int32_t speed, int32_t cap, int32_t acceleration,
                                     double growth, int32_t period, int32_t code, void* data,
                                     int32_t target, int32_t delete_flag) {
    if (!entity || !core) {
        return 0;
    }
    // Without an event id the move replaces what the entity is doing: applies up to level 3 are
    // stopped, and mode 1 drops their completions. With an event id the older ones stay and the
    // new record lines up behind those of the same event. The stop must be asked for before the
    // move is scheduled, because the queue is worked off in order and a later stop would hit the
    // new move too.
    if (event_id == 0) {
        engine_api::CancelApplies(*core, entity->id, 3, 1);
    }
    ApplyParams params;
    InitApplyParams(&params, period, code, data, target);
    params.target_x = x;
    params.target_y = y;
    params.Word(7) = speed * 100;
    params.Word(8) = cap;
    params.Word(9) = acceleration;
    // Growth travels in an integer word as thousandths: 1.5 becomes 1500.
    params.Word(10) = RoundAway(growth * 1000);
    // With the delete flag the end of the move is also the end of the entity: FinishApply deletes
    // it after the completion has been dispatched.
    return engine_api::ScheduleApply(*core, entity->id, params, MoveToAction, event_id,
                                     delete_flag ? kApplyDeletesEntity : 0);
}

int32_t MorvaneSystem::AnimateAlpha(Entity* entity, double step, double target_alpha,
                                    int32_t event_id, int32_t period, int32_t code, void* data,
                                    int32_t delete_flag, int32_t target) {
    return core ? engine_api::AnimateAlpha(*core, entity, step, target_alpha, event_id, period,
                                           code, data, delete_flag, target)
                : 0;
}

int32_t MorvaneSystem::AnimateSize(Entity* entity, int32_t width, int32_t height,
                                   int32_t target_width, int32_t target_height, int32_t width_step,
                                   int32_t height_step, int32_t event_id, int32_t period,
                                   int32_t code, void* data, int32_t target) {
    if (!entity || !core) {
        return 0;
    }
    // The start size is set and committed at once, before anything is queued, so the entity takes
    // width and height now and not at the next update. This happens even if no apply comes of the
    // call below.
    entity->SetSize(width, height);
    entity->Commit();
    ApplyParams params;
    InitApplyParams(&params, period, code, data, target);
    // The word numbers are a contract with ResizeAction: target size in 7 and 8, steps in 9 and
    // 10.
    params.Word(7) = target_width;
    params.Word(8) = target_height;
    params.Word(9) = width_step;
    params.Word(10) = height_step;
    return engine_api::ScheduleApply(*core, entity->id, params, ResizeAction, event_id, 0);
}

int32_t MorvaneSystem::AnimateFrames(Entity* entity, int32_t mode, int32_t count,
                                     int32_t start_frame, int32_t event_id, int32_t code,
                                     void* data, int32_t target) {
    // The mode must be 0 to 3; other values are turned away before the entity's frame is touched.
    if (!entity || !core || mode < 0 || mode > 3) {
        return 0;
    }
    // SetFrame returns the duration of the start frame, which becomes the period of the apply. A
    // duration of 120 makes FrameAnimAction due after 120, not after one frame interval.
    uint32_t duration = entity->SetFrame(start_frame);
    ApplyParams params;
    InitApplyParams(&params, static_cast<int32_t>(duration), code, data, target);
    params.Word(7) = mode;
    params.Word(8) = count;
    // A limit is worked out for mode 0 with a count other than -1. In the remaining cases delay
    // keeps the value InitApplyParams gave it.
    if (mode == 0 && count != -1) {
        int64_t limit = static_cast<int64_t>(count) * count * entity->GetTotalDuration();
        if (start_frame > 0) {
            // Frames before the start are already behind, so their time comes off: start frame 3
            // takes away the range 0 to 2, start frame 0 takes away nothing.
            limit -= entity->GetRangeDuration(0, start_frame - 1);
        }
        // Clamped so that a limit beyond the int32_t range settles at the end of that range
        // instead of wrapping round to the other sign.
        params.delay = static_cast<int32_t>(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
    }
    return engine_api::ScheduleApply(*core, entity->id, params, FrameAnimAction, event_id, 0);
}

int32_t MorvaneSystem::AnimateParticles(Entity* entity, int32_t event_id, int32_t code, void* data,
                                        int32_t flags) {
    if (!entity || !core) {
        return 0;
    }
    // The particles are started ahead of the record for ParticleAction. flags are passed on as
    // they are, unlike the delete_flag of the neighbouring methods, so a caller who wants the
    // entity deleted at the end passes kApplyDeletesEntity itself.
    entity->StartParticles(1);
    ApplyParams params;
    InitApplyParams(&params, 0, code, data, 0);
    return engine_api::ScheduleApply(*core, entity->id, params, ParticleAction, event_id, flags);
}

int32_t MorvaneSystem::ScheduleShow(Entity* entity, int32_t show, int32_t event_id, int32_t period,
                                    int32_t code, void* data, int32_t delete_flag) {
    if (!entity || !core) {
        return 0;
    }
    ApplyParams params;
    InitApplyParams(&params, period, code, data, 0);
    // show waits in word 7 until ShowAction comes due. Given an event id, the change can thus
    // follow a move or a fade of the same event.
    params.Word(7) = show;
    return engine_api::ScheduleApply(*core, entity->id, params, ShowAction, event_id,
                                     delete_flag ? kApplyDeletesEntity : 0);
}

int32_t MorvaneSystem::DeleteEntityLater(Entity* entity, int32_t event_id, int32_t target,
                                         int32_t code, void* data) {
    return core ? engine_api::DeleteEntityLater(*core, entity, event_id, target, code, data) : 0;
}

int32_t MorvaneSystem::PostDelayed(int32_t delay, int32_t code, void* data, int32_t target,
                                   int32_t event_id) {
    if (!core) {
        return 0;
    }
    ApplyParams params;
    InitApplyParams(&params, 0, code, data, target);
    // The waiting time goes into delay, while the period is left at 0. Entity 0 binds the wait to
    // nothing, so no entity's deletion can end it early.
    params.delay = delay;
    return engine_api::ScheduleApply(*core, 0, params, WaitAction, event_id, 0);
}

int32_t MorvaneSystem::PostNextTick(int32_t period, int32_t code, void* data, int32_t target,
                                    int32_t event_id) {
    if (!core) {
        return 0;
    }
    // The period stands as given: 0 finishes at the next update.
    ApplyParams params;
    InitApplyParams(&params, period, code, data, target);
    // With an event id the call goes through AddApply, which refuses ids above the core's event
    // counter. Both branches go straight to the core and so pass by the default for period 0.
    if (event_id != 0) {
        return core->AddApply(0, &params, NoAction, event_id, 0, 0, kApiLevel);
    }
    return core->AddApplyArgs(0, params, NoAction, 0, 0, 0, kApiLevel);
}

// Applies above the given level go on running: those made at this file's default level 2 are not
// touched by a call with level 1.
void MorvaneSystem::CancelApplies(int32_t entity_id, int32_t level, int32_t mode) {
    if (core) {
        engine_api::CancelApplies(*core, entity_id, level, mode);
    }
}

int32_t MorvaneSystem::SuspendApply(int32_t apply_id, int32_t hold_value) {
    return core ? engine_api::SuspendApply(*core, apply_id, hold_value) : 0;
}

int32_t MorvaneSystem::NewEventId() {
    return core ? core->NewEventId() : 0;
}

// Looks at applies already taken into the active list, so one scheduled since the last update does
// not count yet. IsAnimating covers the waiting ones as well.
int MorvaneSystem::IsEventRunning(int32_t event_id) {
    return core ? core->HasEventApply(event_id) : 0;
}

int MorvaneSystem::IsAnimating(const Entity* entity, int32_t event_id) {
    if (!core) {
        return 0;
    }
    // The entity wins when both are given; event_id is read for a null entity. A null entity with
    // event 0 answers 0.
    return entity ? core->HasLiveApply(entity->id, 0) : core->HasLiveApply(0, event_id);
}

// params comes by value and its address is handed on. The core copies the words into its own
// record before it returns, so the local copy may go right after the call. Level and flags stand
// as the caller gives them.
int32_t MorvaneSystem::AddApply(int32_t entity_id, ApplyParams params, ApplyAction action,
                                int32_t event_id, int32_t flags, int32_t hold_value,
                                int32_t level) {
    return core ? core->AddApply(entity_id, &params, action, event_id, flags, hold_value, level)
                : 0;
}

// On this path the core does not compare event_id with its counter, so callers should pass 0 or an
// id they got from NewEventId.
int32_t MorvaneSystem::AddApplyArgs(int32_t entity_id, const ApplyParams& words, ApplyAction action,
                                    int32_t event_id, int32_t flags, int32_t hold_value,
                                    int32_t level) {
    return core ? core->AddApplyArgs(entity_id, words, action, event_id, flags, hold_value, level)
                : 0;
}

// Commands ----------------------------------------------------------------------------------

int MorvaneSystem::SendCommand(int32_t code, void* data, int32_t target, int32_t mode) {
    if (!core) {
        return 0;
    }
    if (code == kCommandSetCursor) {
        // The cursor number rides in the data word: nobody may free it, also not a registry
        // that goes while the command waits.
        CallbackCommand command{code, data, target, kDataLent};
        // With a target and mode 0 the command is delivered on the spot, otherwise mode 1 queues
        // it. Delivered this way, the return is the handler's own answer; the general path below
        // tells whether the target control was found.
        return core->DispatchCommand(&command, target != 0 && mode == 0 ? 0 : 1);
    }
    return core->SendCommand(target, code, data, mode);
}

// The command may live on the caller's stack, since a queued one is copied. The handler's answer
// is dropped here.
void MorvaneSystem::DispatchCommand(CallbackCommand* command, int32_t mode) {
    if (command && core) {
        core->DispatchCommand(command, mode);
    }
}

// Controls ----------------------------------------------------------------------------------

Control* MorvaneSystem::CreateControl() {
    return core ? core->CreateControl() : nullptr;
}

Control* MorvaneSystem::CreateControlFor(int32_t entity_id, uint32_t flags) {
    return core ? core->CreateBoundControl(entity_id, flags) : nullptr;
}

int MorvaneSystem::BindControl(Control* control, Entity* entity, uint32_t flags) {
    return core ? core->BindControl(control, entity, flags) : 0;
}

int MorvaneSystem::UnbindControl(int32_t control_id) {
    return core ? core->UnbindControl(control_id) : 0;
}

int32_t MorvaneSystem::SetControlEvent(Control* control, int32_t slot, int32_t code) {
    return control ? control->SetEventSlot(slot, code, 0, nullptr) : 0;
}

int32_t MorvaneSystem::SetControlReaction(Control* control, int32_t slot, int32_t base) {
    return control ? control->SetEventCode(slot, base, 0, nullptr) : 0;
}

void MorvaneSystem::ShowControl(Control* control, int32_t show) {
    if (!control) {
        Log("控件操作（显示）错误，控件不存在");
        return;
    }
    // Showing works on the entity bound to the control. A control whose entity has been deleted
    // ends in the second message, just like one that was not bound.
    Entity* entity = core ? core->FindEntity(control->entity_id) : nullptr;
    if (!entity) {
        Log("控件操作（显示）错误，控件未与实体绑定");
        return;
    }
    ShowObject(entity, show);
}

int MorvaneSystem::MoveControl(Control* control, int32_t x, int32_t y) {
    if (!control) {
        Log("控件移动错误，控件不存在");
        return 0;
    }
    // A control without an entity hands a null pointer to MoveObject, which logs the missing
    // object and returns 0, so that case needs no message here.
    return MoveObject(core ? core->FindEntity(control->entity_id) : nullptr, x, y);
}

// Each call shifts the alpha by 0.2 and no state is kept to catch a repeat, so the calls have to
// alternate: disabling takes 1.0 to 0.8 and enabling brings back 1.0, but two disables in a row
// end at 0.6.
void MorvaneSystem::EnableControl(Control* control, int32_t enable) {
    if (!control || !core) {
        return;
    }
    Entity* entity = core->FindEntity(control->entity_id);
    if (enable) {
        if (entity) {
            entity->SetAlpha(entity->GetAlpha() + 0.2);
            entity->Commit();
        }
        // Base code 35 goes to the three press slots. Codes placed there by SetControlEvent are
        // not put back, since the other branch writes 0 without keeping them; callers with codes
        // of their own set them again after enabling.
        control->SetEventCode(kSlotClick, 35, 0, nullptr);
        control->SetEventCode(kSlotLeftDown, 35, 0, nullptr);
        control->SetEventCode(kSlotLeftUp, 35, 0, nullptr);
    } else {
        control->SetEventSlot(kSlotClick, 0, 0, nullptr);
        control->SetEventSlot(kSlotLeftDown, 0, 0, nullptr);
        control->SetEventSlot(kSlotLeftUp, 0, 0, nullptr);
        if (entity) {
            // An alpha above 1 is brought down to 1 before the step, so 1.2 ends at 0.8 just as
            // 1.0 does.
            entity->SetAlpha(std::min(entity->GetAlpha(), 1.0) - 0.2);
            entity->Commit();
        }
    }
    // The slots under a resting mouse may just have changed, so the hover is refreshed without
    // waiting for the mouse to move. This also runs for a control without an entity.
    if (InputDispatcher* input = GetInputDispatcher()) {
        input->RefreshHover();
    }
}

void MorvaneSystem::BT_SetBackColor(Control* control, uint32_t color) {
    if (!control) {
        Log("BT_SetBackColor::error，控件不存在");
        return;
    }
    Entity* entity = core ? core->FindEntity(control->entity_id) : nullptr;
    if (!entity || entity->kind != BIT_SINGLE) {
        Log("BT_SetBackColor::error,Object is not a BIT_SINGLE");
        return;
    }
    entity->SetBackColor(color);
    entity->Commit();
}

void MorvaneSystem::SetMouseEvent(int32_t slot, int32_t code, int32_t target) {
    InputDispatcher* input = GetInputDispatcher();
    // Valid slots are 0 to kControlEventCount - 1. A missing dispatcher is not treated as an error
    // and leaves no log line.
    if (slot < 0 || slot >= kControlEventCount) {
        Log("鼠标控件设置错误，不合理的状态值");
        return;
    }
    if (input && input->own_control) {
        input->own_control->SetEventSlot(slot, code, target, nullptr);
    }
}

void MorvaneSystem::SetHoverDelay(int32_t ms) {
    if (InputDispatcher* input = GetInputDispatcher()) {
        input->SetHoverDelay(ms);
    }
}

// Images and resources ----------------------------------------------------------------------

int32_t MorvaneSystem::LoadImage(const char* file, int32_t flags, const char* name,
                                 uint32_t color_key, int32_t) {
    if (!file) {
        return 0;
    }
    ResourceManager& manager = ResourceManager::Instance();
    // Just the lowest bit of flags reaches the manager: 3 counts as 1, and 2 as 0.
    int32_t id = manager.RegisterFile(file, name, ".imge", flags & 1, 1);
    if (id != 0 && color_key != engine_api::kNoColor) {
        engine_api::ApplyColorKey(GetImageById(id), color_key);
    }
    return id;
}

int32_t MorvaneSystem::RegisterImage(const char* file, const char* name, int32_t, int32_t) {
    if (!file) {
        return 0;
    }
    ResourceManager& manager = ResourceManager::Instance();
    // The lookup uses the given name or else the file title, so "ui/door.png" is searched as
    // "door". An entry found this way is returned without registering the file again; LoadImage
    // makes no such lookup itself.
    std::string key = name ? std::string(name) : SplitTitle(file);
    if (int32_t id = manager.FindImageId(key)) {
        return id;
    }
    return manager.RegisterFile(file, name, ".imge", 1, 1);
}

ImageData* MorvaneSystem::GetImageDataById(int32_t image_id) {
    return GetImageById(image_id);
}

ImageData* MorvaneSystem::GetImageData(ImageData* out, int32_t image_id) {
    if (!out) {
        return out;
    }
    // An unknown id overwrites out with a default ImageData, so no values of an earlier call are
    // left in it.
    ImageData* image = GetImageById(image_id);
    *out = image ? *image : ImageData{};
    return out;
}

// out itself is returned, so the call can stand inside an expression; a null out comes back as
// null.
ImageRect* MorvaneSystem::GetImageRect(ImageRect* out, int32_t image_id, int32_t n) {
    if (out) {
        *out = engine_api::GetImageRect(image_id, n);
    }
    return out;
}

ImageRect* MorvaneSystem::GetImageRectByName(ImageRect* out, const char* name, int32_t n) {
    if (out) {
        *out = engine_api::GetImageRectByName(name, n);
    }
    return out;
}

ImageRectList* MorvaneSystem::NewImageRectList(int32_t flags) {
    return ::NewImageRectList(flags);
}

void* MorvaneSystem::NewMemRes(size_t size, void (*free_function)(void*), int32_t) {
    return ResourceManager::Instance().NewMemRes(size, free_function);
}

void MorvaneSystem::UnloadImages(const int32_t* ids, int32_t first, int32_t end) {
    if (!ids) {
        return;
    }
    // The range runs from first up to, but not including, end, and a negative first starts at 0.
    // Zero ids are skipped, so an array with unused places can be passed whole.
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        if (ids[i] != 0) {
            ResourceManager::Instance().Remove(ids[i]);
        }
    }
}

int MorvaneSystem::SetResourceFolder(const char* name) {
    // The folder must stay inside the program's folder.
    std::string folder = name ? MakeModulePath(name) : std::string();
    // A null name and one refused by MakeModulePath both arrive here as an empty path, and the
    // folder in use stays as it was.
    if (folder.empty()) {
        WriteLog("资源目录设置错误:%s", name ? name : "");
        return 0;
    }
    ResourceManager::Instance().SetBaseDir(folder + "/");
    return 1;
}

// Planes and text ---------------------------------------------------------------------------

int MorvaneSystem::WriteToPlane(int32_t entity_id, int32_t x, int32_t y, const char* text,
                                TextRenderer* renderer) {
    Entity* entity = core ? core->FindEntity(entity_id) : nullptr;
    PlaneSurface* surface = entity ? Plane(*entity).Surface() : nullptr;
    if (!surface) {
        WriteLog("写平面错误,目标不存在!");
        return 0;
    }
    if (!renderer) {
        renderer = SystemTextRenderer();
    }
    // The text comes in as UTF-8 and is handed to the renderer as GBK bytes; a null text counts as
    // an empty one.
    renderer->DrawText(surface->pixels, surface->width, surface->height, x, y,
                       platform::Utf8ToGbk(text ? text : ""));
    // DrawText wrote straight into the surface's pixels, past the Plane object, so the key colour
    // has to be applied afterwards.
    Plane(*entity).ApplyKeyColor();
    return kDone;
}

int MorvaneSystem::DrawOnPlane(int32_t plane_id, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t image_id, int32_t source_x, int32_t source_y,
                               int32_t source_width, int32_t source_height, int32_t, double angle,
                               double alpha, int32_t, int32_t) {
    Entity* entity = core ? core->FindEntity(plane_id) : nullptr;
    PlaneSurface* surface = entity ? Plane(*entity).Surface() : nullptr;
    if (!surface) {
        WriteLog("画平面错误,目标不存在!");
        return 0;
    }
    // A zero stands for the source size, for each side on its own: width 0 with height 50 keeps
    // the source width and still scales the height to 50.
    int32_t w = width != 0 ? width : source_width;
    int32_t h = height != 0 ? height : source_height;
    // box serves the early exit below and is not used for drawing. x and y are the centre: at x 10
    // with w 40 it spans -10 to 30.
    RECT box;
    if (angle != 0) {
        // A turned image can reach past its upright box, so a square with the bounding radius on
        // each side of the centre is tested instead.
        int32_t r = static_cast<int32_t>(BoundingRadius(w, h));
        box = RECT{x - r, y - r, x + r, y + r};
    } else {
        // Right and bottom are counted from left and top, not as x + w / 2, so odd sizes keep
        // their full extent: w 5 at x 10 gives 8 to 13.
        box = RECT{x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h};
    }
    // right and bottom lie just past the image, so 0 there is already outside: x -20 with w 40 has
    // its right edge at 0. The answer is 0 as for a missing plane, but without a log line.
    if (box.right <= 0 || box.bottom <= 0 || box.left >= surface->width ||
        box.top >= surface->height) {
        return 0;
    }
    ImageRect rect{image_id, source_x, source_y, source_width, source_height, nullptr};
    if (ImageData* image = GetImageById(image_id)) {
        rect.pixels = image->pixels;
    }
    Plane(*entity).DrawImage(x - w / 2, y - h / 2, rect, w, h, angle, alpha, engine_api::kNoColor);
    return kDone;
}

int MorvaneSystem::DrawOnPlaneTopLeft(int32_t plane_id, int32_t left, int32_t top, int32_t width,
                                      int32_t height, int32_t image_id, int32_t source_x,
                                      int32_t source_y, int32_t source_width, int32_t source_height,
                                      int32_t reserved, double angle, double alpha, int32_t effect,
                                      int32_t extra) {
    // Turns the corner into the centre that DrawOnPlane expects. Both use the same integer
    // halving, so the steps cancel: left 10 with width 5 gives centre 12, and 12 - 2 is 10 again.
    return DrawOnPlane(plane_id, left + width / 2, top + height / 2, width, height, image_id,
                       source_x, source_y, source_width, source_height, reserved, angle, alpha,
                       effect, extra);
}

void MorvaneSystem::SetFont(int32_t height, int32_t weight, const char* face) {
    // The face name is converted to GBK like the drawn text. The converted string is a temporary,
    // so the pointer from c_str holds until the end of this statement.
    SystemTextRenderer()->SetFont(height, weight, platform::Utf8ToGbk(face ? face : "").c_str(), 0,
                                  0);
}

void MorvaneSystem::SetTextColor(uint32_t color) {
    SystemTextRenderer()->SetColor(color);
}

int32_t MorvaneSystem::GetFontHeight() {
    const TextStyle& style = SystemTextRenderer()->style();
    return style.size + style.row_space;
}

TextRenderer* MorvaneSystem::GetTextRenderer() {
    return SystemTextRenderer();
}

// Screen, view, mouse -----------------------------------------------------------------------

void MorvaneSystem::SetCamera(int32_t x, int32_t y) {
    if (Renderer* renderer = GetRenderer()) {
        renderer->SetViewOrigin(x, y, 1);
    }
}

ViewInfo* MorvaneSystem::GetView(ViewInfo* out) {
    if (out) {
        *out = ViewInfo{};
        // out has just been reset to a default ViewInfo, so without a renderer the size getters
        // below still read defined values.
        if (Renderer* renderer = GetRenderer()) {
            renderer->GetViewInfo(out);
        }
    }
    return out;
}

int32_t MorvaneSystem::GetScreenWidth() {
    ViewInfo view;
    return GetView(&view)->screen_width;
}

int32_t MorvaneSystem::GetScreenHeight() {
    ViewInfo view;
    return GetView(&view)->screen_height;
}

int32_t MorvaneSystem::GetWorldWidth() {
    ViewInfo view;
    return GetView(&view)->world_width;
}

int32_t MorvaneSystem::GetWorldHeight() {
    ViewInfo view;
    return GetView(&view)->world_height;
}

void MorvaneSystem::InvalidateScreen() {
    if (Renderer* renderer = GetRenderer()) {
        renderer->InvalidateAll();
    }
}

void MorvaneSystem::RedrawBackground() {
    Renderer* renderer = GetRenderer();
    if (renderer && renderer->background_mode() != 4) {
        renderer->RefreshBackgroundCache();
    }
}

void MorvaneSystem::SetFullRedraw(int32_t flag) {
    if (Renderer* renderer = GetRenderer()) {
        renderer->SetFullRedraw(flag);
    }
}

POINT* MorvaneSystem::GetMousePos(POINT* out) {
    if (out) {
        InputDispatcher* input = GetInputDispatcher();
        *out = input ? POINT{input->state().x, input->state().y} : POINT{0, 0};
    }
    return out;
}

const InputState* MorvaneSystem::GetMouseState() {
    InputDispatcher* input = GetInputDispatcher();
    // The pointer leads into the dispatcher's own state: it shows later changes and must not
    // outlive the dispatcher. GetMousePos gives a copy instead.
    return input ? &input->state() : nullptr;
}

CoreObject* MorvaneSystem::GetMouseObject() {
    // The core supplies a control id, not a pointer, so a control that has gone meanwhile is not
    // found and the answer is null.
    Control* control = core ? core->FindControl(core->mouse_control()) : nullptr;
    return control ? control->owner : nullptr;
}

ResourceManager* MorvaneSystem::GetResourceManager() {
    return &ResourceManager::Instance();
}

ScriptHost* MorvaneSystem::GetScriptHost() {
    // Searches by type and returns the first match in the registry's order. registry_ is read
    // directly, so this does not depend on core being set.
    for (CoreObject* object : registry_.objects()) {
        if (auto* host = dynamic_cast<ScriptHost*>(object)) {
            return host;
        }
    }
    return nullptr;
}
