/*
 * Ties together the lifetimes of entities, controls and the objects that own controls. Entities
 * and controls live by value in maps, and a bound pair stores each other's ids, so teardown can
 * start from either side: deleting an entity may destroy its control, deleting a control may
 * delete its entity, and destroying a control also removes its owner object. Because these paths
 * call one another, ids are copied first and pointers looked up again after a call that may have
 * erased the entry. Focus is not stored here but read back from the renderer. Reset empties the
 * registry through the normal delete paths, while the destructor frees what is left without
 * running OnRemove.
 */
#include "engine/core/morvane_core.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_clock.h"
#include "engine/core/engine_log.h"

namespace {

// Gate for CreateEntity: a kind missing from this list cannot be created, so a new kind has to be
// added here as well.
bool KnownKind(uint32_t kind) {
    switch (kind) {
        case kEntityPlain:
        case BIT_SINGLE:
        case BIT_SEQUENCE:
        case kEntityPointList:
        case kEntityRecordList:
        case BIT_REFERENCE:
        case kEntityPlane:
        case BIT_PARTICLE:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Maps a flat word index to a named field. Indexes 6 to 16 select effect[0] to effect[10], so 9
// gives effect[3]; an index with no field of its own, such as 17 or 20, lands on effect[0], the
// same word as 6.
int32_t& ApplyParams::Word(int n) {
    switch (n) {
        case 0:
            return last_time;
        case 1:
            return delay;
        case 2:
            return start_time;
        case 3:
            return period;
        case 4:
            return target_x;
        case 5:
            return target_y;
        case 18:
            return owns_data;
        case 19:
            return completion_code;
        case 21:
            return completion_target;
        default:
            return effect[n >= 6 && n <= 16 ? n - 6 : 0];
    }
}

// Overwrites the whole record, so values set before this call are lost. One clock reading serves
// both last_time and start_time, which therefore start out equal.
void InitApplyParams(ApplyParams* params, int32_t period, int32_t code, void* data,
                     int32_t target) {
    *params = ApplyParams{};
    int32_t now = static_cast<int32_t>(GetLastEngineTime());
    params->last_time = now;
    params->start_time = now;
    params->period = period;
    params->target_x = -100;
    params->target_y = -100;
    params->completion_code = code;
    params->completion_data = data;
    params->completion_target = target;
}

MorvaneCore::MorvaneCore(std::unique_ptr<SceneRenderer> renderer) : renderer_(std::move(renderer)) {
    char folder[PATH_MAX];
    // When getcwd fails, the log path stays empty and no file is removed.
    if (getcwd(folder, sizeof folder)) {
        game_log_path_ = std::string(folder) + "/GameLog.ini";
        std::remove(game_log_path_.c_str());
    }
}

MorvaneCore::~MorvaneCore() {
    sound_player_.CloseMusic();
    sound_player_.DisableBass();
    // Objects still listed are ours: delete them (their controls go with the map below).
    std::list<CoreObject*> objects;
    // The list is emptied before the objects are deleted, so an object destructor that calls
    // RemoveObject finds nothing there and cannot cause a second delete.
    objects.swap(objects_);
    for (CoreObject* object : objects) {
        for (auto& [id, control] : controls_) {
            // Clears the back pointer in the controls first, since they stay in the map until
            // after the objects are gone.
            if (control.owner == object) {
                control.owner = nullptr;
            }
        }
        delete object;
    }
    FreeQueued();
    events_.clear();
    for (std::list<ApplyRecord>* list : {&pending_, &active_}) {
        for (ApplyRecord& record : *list) {
            if (record.params.owns_data) {
                std::free(record.params.owned_data);
            }
        }
        list->clear();
    }
    for (EffectGroup* group : effect_groups_) {
        if (group->owns_data) {
            std::free(group->owned_data);
        }
        delete group;
    }
    effect_groups_.clear();
    controls_.clear();
    // Entities are destroyed while the renderer still exists; it is released last.
    for (auto& [id, entity] : entities_) {
        entity.Destroy();
    }
    entities_.clear();
    renderer_.reset();
}

void MorvaneCore::FreeQueued() {
    for (const CallbackCommand& command : commands_) {
        // Nobody will handle them: whatever a handler would have taken is freed here.
        if (command.data && command.data_rule != kDataLent) {
            std::free(command.data);
        }
    }
    commands_.clear();
}

// Entities -------------------------------------------------------------------------------

Entity* MorvaneCore::CreateEntity(uint32_t kind, const char* name, int32_t x, int32_t y,
                                  int32_t width, int32_t height, double angle, int32_t depth,
                                  int32_t visible, double alpha) {
    // An unknown kind is refused before an id is drawn, so it uses up no id and leaves no map
    // entry.
    if (!KnownKind(kind)) {
        return nullptr;
    }
    // The counter is raised before use, so the first id is 1 and 0 can mean "none" in the id
    // fields.
    int32_t id = NewEntityId();
    auto [it, inserted] = entities_.try_emplace(id, static_cast<int32_t>(kind), ReleaseKindRecord);
    Entity& entity = it->second;
    entity.Init(name, x, y, width, height, angle, depth, visible, alpha);
    entity.id = id;
    return &entity;
}

Entity* MorvaneCore::FindEntity(int32_t id) {
    auto it = entities_.find(id);
    return it == entities_.end() ? nullptr : &it->second;
}

void MorvaneCore::DeleteEntity(int32_t id) {
    // Applies keep the entity by id, so those not stopped here find it gone and do nothing.
    StopEntityApplies(id, 7, 0);
    Entity* entity = FindEntity(id);
    if (!entity) {
        return;
    }
    if (renderer_ && entity->layer == kFocusLayer && entity->draw_item) {
        renderer_->DropFocusItem(entity->draw_item);
    }
    DestroyEntity(entity);
}

// Takes the entity down in order: children, then the control, then its own record. An owned child
// goes through DeleteEntity and so loses its own children and control too; a child that is not
// owned is merely detached and lives on.
void MorvaneCore::DestroyEntity(Entity* entity) {
    int32_t id = entity->id;
    while (entity->child_count > 0) {
        // The link is copied because deleting or detaching the child changes the links array. Each
        // pass has to remove the first link, or the loop would not end.
        ChildLink link = entity->links[0];
        if (link.flags & kLinkOwned) {
            DeleteEntity(link.child_id);
            if (entity->child_count > 0 && entity->links[0].child_id == link.child_id) {
                entity->DetachChild(link.child_id);  // the child was not registered
            }
        } else {
            entity->DetachChild(link.child_id);
        }
    }
    if (entity->control_id) {
        Control* control = FindControl(entity->control_id);
        // The link must hold from both sides: a control that has since been bound to another
        // entity is left alone.
        if (control && control->entity_id == id) {
            if (control->flags & kControlDiesWithEntity) {
                DestroyControl(control);
            } else {
                UnbindControlRecord(control);
            }
        }
    }
    // Destroying the control may have deleted the entity already (a widget's owner).
    auto it = entities_.find(id);
    if (it == entities_.end()) {
        return;
    }
    it->second.Destroy();
    entities_.erase(it);
}

// Returns 0 when either id is unknown, otherwise the result of AttachChild.
int MorvaneCore::AddChild(int32_t parent_id, int32_t child_id, uint32_t flags) {
    Entity* parent = FindEntity(parent_id);
    if (!parent) {
        WriteLog("添加子实体错误，父体不存在");
        return 0;
    }
    Entity* child = FindEntity(child_id);
    if (!child) {
        WriteLog("添加子实体错误，子体不存在");
        return 0;
    }
    return static_cast<int>(parent->AttachChild(child, flags));
}

int MorvaneCore::AttachChildEntity(Entity* parent, Entity* child, uint32_t flags) {
    return parent ? static_cast<int>(parent->AttachChild(child, flags)) : 0;
}

void MorvaneCore::RemoveChild(int32_t parent_id, int32_t child_id) {
    Entity* parent = FindEntity(parent_id);
    if (!parent) {
        WriteLog("去除子实体错误，父体不存在");
        return;
    }
    parent->DetachChild(child_id);
}

// Controls -------------------------------------------------------------------------------

Control* MorvaneCore::CreateControl() {
    // The control starts without entity or owner. std::map does not move its entries, so the
    // returned pointer survives the creation of other controls.
    int32_t id = NewControlId();
    Control& control = controls_.try_emplace(id).first->second;
    control.id = id;
    return &control;
}

// Takes the entity away from a control that already holds it. Just the other control's side is
// cleared here; the caller then overwrites entity->control_id with the new id.
void MorvaneCore::ClaimEntity(Control* control, Entity* entity) {
    if (entity->control_id && entity->control_id != control->id) {
        Control* other = FindControl(entity->control_id);
        if (other) {
            WriteLog("控件申请冲突，申请绑定实体已被其他控件绑定!");
            WriteLog("强制解除原有绑定，可能造成逻辑错误，care!");
            other->entity_id = 0;
            other->entity = nullptr;
        }
    }
}

Control* MorvaneCore::CreateBoundControl(int32_t entity_id, uint32_t flags) {
    Entity* entity = FindEntity(entity_id);
    if (!entity) {
        WriteLog("控件申请失败，未能获取指定实体");
        return nullptr;
    }
    Control* control = CreateControl();
    ClaimEntity(control, entity);
    control->entity_id = entity_id;
    control->entity = entity;
    entity->control_id = control->id;
    // The entity is made active for a control that has events; an entity that is already active is
    // left as it is.
    if (!entity->active && control->HasEvents()) {
        entity->SetActive(1);
    }
    control->flags = flags;
    return control;
}

// Returns 0 and changes nothing when either pointer is null. On success the flags replace the
// control's former flags and are not merged with them.
int MorvaneCore::BindControl(Control* control, Entity* entity, uint32_t flags) {
    if (!control) {
        WriteLog("控件绑定失败，控件不存在");
        return 0;
    }
    if (!entity) {
        WriteLog("控件绑定失败，指定实体不能为空");
        return 0;
    }
    control->entity_id = entity->id;
    control->entity = entity;
    ClaimEntity(control, entity);
    entity->control_id = control->id;
    if (!entity->active && control->HasEvents()) {
        entity->SetActive(1);
    }
    control->flags = flags;
    return 1;
}

int MorvaneCore::UnbindControl(int32_t control_id) {
    return UnbindControlRecord(FindControl(control_id));
}

// Cuts both sides of the binding and makes the entity inactive, but keeps the control registered.
// A control without entity also counts as success and has its flags cleared. If the stored entity
// id is no longer known, the result is 0 and the control is left unchanged.
int MorvaneCore::UnbindControlRecord(Control* control) {
    if (!control) {
        WriteLog("控件解除失败，控件不存在");
        return 0;
    }
    if (control->entity_id) {
        Entity* entity = FindEntity(control->entity_id);
        if (!entity) {
            WriteLog("控件解除失败，未能获取指定实体");
            return 0;
        }
        entity->control_id = 0;
        entity->SetActive(0);
    }
    control->entity_id = 0;
    control->entity = nullptr;
    control->flags = 0;
    return 1;
}

Control* MorvaneCore::FindControl(int32_t id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

int MorvaneCore::DeleteControl(int32_t id) {
    Control* control = FindControl(id);
    if (!control) {
        WriteLog("控件删除错误：目标控件不存在");
        return 0;
    }
    // With this flag the entity goes first, and DestroyEntity then decides by the control's own
    // flags whether the control goes with it or is just unbound. DestroyControl never deletes an
    // entity, so the two paths cannot call each other endlessly.
    if ((control->flags & kControlDeletesEntity) && control->entity_id) {
        Entity* entity = FindEntity(control->entity_id);
        if (entity && entity->control_id == id) {
            DeleteEntity(entity->id);
        }
        // Deleting the entity may have destroyed this control (flag 0x80) already.
        control = FindControl(id);
        if (!control) {
            return 1;
        }
    }
    return DestroyControl(control);
}

// Unlike DeleteControl, this leaves the bound entity alive, inactive and unbound. It always
// returns 1.
int MorvaneCore::DestroyControl(Control* control) {
    // Copied now because removing the owner may erase this control, after which the pointer must
    // not be read.
    int32_t id = control->id;
    if (control->entity_id) {
        Entity* entity = FindEntity(control->entity_id);
        if (entity && entity->control_id == id) {
            entity->SetActive(0);
            entity->control_id = 0;
        }
        control->entity = nullptr;
        control->entity_id = 0;
    }
    CoreObject* owner = control->owner;
    // Both directions of the owner link are cut before RemoveObject, so the owner's OnRemove and
    // destructor no longer see this control as theirs.
    control->owner = nullptr;
    if (owner) {
        if (owner->own_control == control) {
            owner->own_control = nullptr;
        }
        RemoveObject(owner);
    }
    // The control is looked up again because code run by the owner's removal may have erased it
    // already; then nothing remains to be released.
    auto it = controls_.find(id);
    if (it != controls_.end() && &it->second == control) {
        control->ReleaseOwnedData();
        controls_.erase(it);
    }
    return 1;
}

void MorvaneCore::DeleteAllControls() {
    // Starts again from the first entry each time, because one deletion may erase other controls
    // and would make a kept iterator invalid.
    while (!controls_.empty()) {
        DeleteControl(controls_.begin()->first);
    }
}

int MorvaneCore::AddChildControl(int32_t parent_id, int32_t child_id) {
    if (!FindControl(parent_id)) {
        WriteLog("控件添加错误：父控件不存在");
        return 0;
    }
    Control* child = FindControl(child_id);
    if (!child) {
        WriteLog("控件添加错误：子控件不存在");
        return 0;
    }
    // The relation is stored in the child alone, as the parent's id; the parent's record is not
    // touched.
    child->parent = parent_id;
    return 999999;
}

int MorvaneCore::LinkControls(Control* parent, Control* child) {
    return parent && child ? AddChildControl(parent->id, child->id) : 0;
}

// Focus, capture, objects ----------------------------------------------------------------

void MorvaneCore::SetFocus(int32_t control_id) {
    Control* control = FindControl(control_id);
    Entity* entity = control ? FindEntity(control->entity_id) : nullptr;
    // Focus needs a bound entity on the focus layer and a renderer; otherwise the call has no
    // effect and no event is sent.
    if (!entity || entity->layer != kFocusLayer || !renderer_) {
        return;
    }
    // The loser is told before the renderer changes its focus item, while GetFocusControl still
    // names the old control.
    SendCommand(GetFocusControl(), kEventFocusLost, nullptr, 0);
    renderer_->SetFocusItem(entity->draw_item);
    control = FindControl(control_id);  // the lost-focus handler may have deleted it
    if (control) {
        control->SendEvent(kEventFocusGained, nullptr);
    }
}

void MorvaneCore::KillFocus(int32_t control_id) {
    Control* control = FindControl(control_id);
    Entity* entity = control ? FindEntity(control->entity_id) : nullptr;
    if (!entity || entity->layer != kFocusLayer || !renderer_) {
        return;
    }
    renderer_->DropFocusItem(entity->draw_item);
    control->SendEvent(kEventFocusLost, nullptr);
    // Asks the renderer again after the drop: if another item holds focus now, its control is told
    // that it gained it.
    int32_t next = GetFocusControl();
    if (next) {
        SendCommand(next, kEventFocusGained, nullptr, 0);
    }
}

// Goes from the renderer's focus item to its entity and on to that entity's control. Returns 0
// when there is no renderer, no focused item, no such entity, or no control bound to it.
int32_t MorvaneCore::GetFocusControl() {
    if (!renderer_) {
        return 0;
    }
    int32_t handle = renderer_->GetFocusItem();
    if (!handle) {
        return 0;
    }
    Entity* entity = FindEntity(renderer_->GetItemEntity(kFocusLayer, handle));
    return entity ? entity->control_id : 0;
}

// The id is stored without a lookup. The former holder is returned, so a caller can restore it
// later.
int32_t MorvaneCore::SetCaptureControl(int32_t control_id) {
    int32_t previous = capture_control_;
    capture_control_ = control_id;
    return previous;
}

// The list takes ownership: the object must come from new and be added once, since each listed
// pointer is deleted later.
CoreObject* MorvaneCore::AddObject(CoreObject* object) {
    objects_.push_back(object);
    return object;
}

void MorvaneCore::RemoveObject(CoreObject* object) {
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
        if (*it == object) {
            // Unlisted before OnRemove runs, so a nested call for the same object finds nothing
            // and it is deleted just once.
            objects_.erase(it);
            object->OnRemove();
            delete object;
            return;
        }
    }
}

InteractiveObject* MorvaneCore::RegisterInteractive(InteractiveObject* object) {
    AddObject(object);
    object->AttachCore(this);
    Control* control = CreateControl();
    // Object and control are linked both ways before OnCreate, which can therefore already use
    // own_control. From here on, destroying the control also deletes the object.
    control->owner = object;
    object->own_control = control;
    object->OnCreate();
    return object;
}

// Clears effect groups, applies, controls and entities, in that order. Id counters are not
// restarted, so later ids continue from the old ones, and the command queue is not cleared.
// Objects that own no control also stay listed.
void MorvaneCore::Reset() {
    std::vector<EffectGroup*> groups;
    // The groups are moved to a local list, so code called in the loop finds effect_groups_ empty
    // and cannot disturb the walk.
    groups.swap(effect_groups_);
    for (EffectGroup* group : groups) {
        if (group->completion_code) {
            // The completion is queued, not called, so its handler runs when the queue is drained,
            // after the group has been deleted.
            commands_.push_back(
                CallbackCommand{group->completion_code, group->completion_data, 0, kDataByResult});
        }
        if (group->owns_data) {
            std::free(group->owned_data);
        }
        if (group->active) {
            for (int32_t id : group->applies) {
                StopApply(id, 3, 0);
            }
        }
        delete group;
    }
    // Pending applies join the running ones so that both end the same way. They are then walked in
    // a local list, which keeps the loop independent of changes to active_.
    active_.splice(active_.end(), pending_);
    std::list<ApplyRecord> finishing;
    finishing.swap(active_);
    for (ApplyRecord& record : finishing) {
        FinishApply(record, false, false);
    }
    // Controls go before the remaining entities, because destroying a control still looks up its
    // entity to make it inactive.
    DeleteAllControls();
    for (auto& [id, entity] : entities_) {
        entity.Destroy();
    }
    entities_.clear();
}

int32_t MorvaneCore::NewApplyId() {
    int32_t id = ++apply_counter_;
    // Only a warning: the id is returned all the same. 2000000000 passes silently and 2000000001
    // logs. The unsigned cast makes negative ids count as large too, so -1 compares as 4294967295.
    if (static_cast<uint32_t>(id) > kIdWarning) {
        WriteLog("Apply数量超过2亿，警戒!");
    }
    return id;
}

int32_t MorvaneCore::NewEventId() {
    int32_t id = ++event_counter_;
    if (static_cast<uint32_t>(id) > kIdWarning) {
        WriteLog("Event数量超过2亿，警戒!");
    }
    return id;
}
