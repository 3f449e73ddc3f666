// MorvaneCore: the registry inside the engine's system object. It owns every entity and every
// control by value under its id, hands out the ids, binds controls to entities, keeps the
// objects that own controls, focus and capture, the engine time and frame gate, the timed
// effects and the callback-command queue. UI thread only.
//
// Pointers it hands out point into its maps and stay valid until their own entry is erased;
// they must not be kept across an operation that may delete that entry.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/apply.h"
#include "engine/core/control.h"
#include "engine/core/core_object.h"
#include "engine/core/entity.h"
#include "engine/core/entity_renderer.h"
#include "engine/core/scene_renderer.h"
#include "engine/sound/sound_player.h"

// The two routes of queued commands without target (the system object implements them).
class CommandRouter {
public:
    virtual ~CommandRouter() = default;
    virtual int OnSystemCallback(int32_t code, void* data, int32_t target) = 0;
    virtual int OnGameCallback(int32_t code, void* data, int32_t target) = 0;
};

class MorvaneCore {
public:
    static constexpr int32_t kFocusLayer = 4;
    static constexpr uint32_t kIdWarning = 2000000000u;

    // The registry owns the renderer. Deletes "GameLog.ini" in the current folder.
    explicit MorvaneCore(std::unique_ptr<SceneRenderer> renderer);
    ~MorvaneCore();
    MorvaneCore(const MorvaneCore&) = delete;
    MorvaneCore& operator=(const MorvaneCore&) = delete;

    SceneRenderer* renderer() { return renderer_.get(); }
    SoundPlayer& sound_player() { return sound_player_; }

    // Entities ---------------------------------------------------------------------------
    Entity* CreateEntity(uint32_t kind, const char* name, int32_t x, int32_t y, int32_t width,
                         int32_t height, double angle, int32_t depth, int32_t visible,
                         double alpha);
    Entity* FindEntity(int32_t id);
    void DeleteEntity(int32_t id);
    void DestroyEntity(Entity* entity);
    int AddChild(int32_t parent_id, int32_t child_id, uint32_t flags);
    int AttachChildEntity(Entity* parent, Entity* child, uint32_t flags);
    void RemoveChild(int32_t parent_id, int32_t child_id);

    // Controls ---------------------------------------------------------------------------
    Control* CreateControl();
    Control* CreateBoundControl(int32_t entity_id, uint32_t flags);
    int BindControl(Control* control, Entity* entity, uint32_t flags);
    int UnbindControl(int32_t control_id);
    int UnbindControlRecord(Control* control);
    Control* FindControl(int32_t id);
    int DeleteControl(int32_t id);
    int DestroyControl(Control* control);
    void DeleteAllControls();
    int AddChildControl(int32_t parent_id, int32_t child_id);
    int LinkControls(Control* parent, Control* child);

    // Focus, capture, objects ------------------------------------------------------------
    void SetFocus(int32_t control_id);
    void KillFocus(int32_t control_id);
    int32_t GetFocusControl();
    int32_t SetCaptureControl(int32_t control_id);
    int32_t GetCaptureControl() const { return capture_control_; }
    CoreObject* AddObject(CoreObject* object);
    // Deletes a listed object after its OnRemove; an object not in the list is left alone
    // (it may not be ours to delete, such as the system object itself).
    void RemoveObject(CoreObject* object);
    // Adds the object to the list, attaches it, gives it its own control (owner = the object)
    // and runs its OnCreate. Returns the object.
    InteractiveObject* RegisterInteractive(InteractiveObject* object);
    void Reset();

    int32_t NewEntityId() { return ++entity_counter_; }
    int32_t NewControlId() { return ++control_counter_; }
    int32_t NewApplyId();
    int32_t NewEventId();
    // For tests of the id warnings.
    void SetIdCountersForTesting(int32_t apply, int32_t event) {
        apply_counter_ = apply;
        event_counter_ = event;
    }

    // Applies ----------------------------------------------------------------------------
    int32_t AddApply(int32_t entity_id, const ApplyParams* params, ApplyAction action,
                     int32_t event_id, int32_t flags, int32_t hold_value, int32_t level);
    int32_t AddApplyArgs(int32_t entity_id, const ApplyParams& words, ApplyAction action,
                         int32_t event_id, int32_t flags, int32_t hold_value, int32_t level);
    int UpdateApplies();
    void FlushPendingApplies();
    int HasWork() const { return !active_.empty() || !pending_.empty(); }
    int HasEventApply(int32_t event_id) const;
    void StopApply(int32_t apply_id, int32_t level, int32_t mode);
    void StopEntityApplies(int32_t entity_id, int32_t level, int32_t mode);
    void StopEventApplies(int32_t event_id, int32_t level, int32_t mode);
    int32_t SuspendApply(int32_t apply_id, int32_t hold_value);
    int32_t SuspendEntityApplies(int32_t entity_id, int32_t hold_value);
    int ResumeApply(int32_t apply_id);
    int32_t ResumeEntityApplies(int32_t entity_id);
    // Resumes the entity's first timed effect when it is held; 1 when it was.
    int RestartEntityApply(int32_t entity_id);
    // Whether a timed effect of the entity (entity id nonzero) or else of the event is still
    // there, pending or running, held or not.
    int HasLiveApply(int32_t entity_id, int32_t event_id) const;
    void ResumeEventApply(int32_t event_id);
    void QueueApplyCommand(const ApplyRecord& record);

    // Events and scopes ------------------------------------------------------------------
    int32_t CreateEvent();  // a new event record under a fresh event id
    EventRecord* FindEvent(int32_t id);
    void ReleaseEvent(int32_t id);
    void StartEvent(int32_t id);
    void DeleteEvent(int32_t id, int fire);
    void LinkEvents(int32_t parent, int32_t child);
    void ChainEvents(int32_t first, int32_t second);
    int32_t open_scope() const { return open_scope_; }
    std::vector<EffectGroup*>& effect_groups() { return effect_groups_; }

    // Commands ---------------------------------------------------------------------------
    int PostCommand(int32_t code, void* data);
    int SendCommand(int32_t target, int32_t code, void* data, int32_t mode);
    // Immediate delivery gives the owner's answer (0 for an unknown target).
    int DispatchCommand(const CallbackCommand* command, int32_t mode);
    CallbackCommand PopCommand();
    // Drains the queue (commands queued meanwhile included): targeted ones to their owners,
    // codes 31..96 to the engine's handler, others to the game; then the music watchdog.
    void PumpMessages(CommandRouter* router);
    int FrameDue();

    // State ------------------------------------------------------------------------------
    uint32_t engine_time() const { return engine_time_; }
    int32_t frame_interval() const { return frame_interval_; }
    void set_frame_interval(int32_t ms) { frame_interval_ = ms; }
    int32_t mouse_control() const { return mouse_control_; }
    void set_mouse_control(int32_t id) { mouse_control_ = id; }
    const std::string& game_log_path() const { return game_log_path_; }

    // Statistics.
    size_t EntityCount() const { return entities_.size(); }
    size_t ControlCount() const { return controls_.size(); }
    size_t ApplyCount() const { return active_.size() + events_.size(); }
    size_t CommandCount() const { return commands_.size(); }
    size_t ObjectCount() const { return objects_.size(); }
    // Data blocks that pending and running applies own (each freed when its apply ends).
    size_t OwnedDataCount() const;
    const std::list<CoreObject*>& objects() const { return objects_; }
    const std::map<int32_t, Entity>& entities() const { return entities_; }
    const std::map<int32_t, Control>& controls() const { return controls_; }

private:
    ApplyRecord* FindActive(int32_t apply_id);
    void Stop(ApplyRecord& record, int32_t mode);
    void RestartApply(ApplyRecord& record);
    void FinishApply(ApplyRecord& record, bool completion, bool delete_entity);
    void RunApplyControl(const ApplyRecord& record);
    // 1 when the target is registered; the owner's answer in *answer (1 without owner).
    int Deliver(const CallbackCommand& command, int* answer);
    void ClaimEntity(Control* control, Entity* entity);
    void FreeQueued();

    std::unique_ptr<SceneRenderer> renderer_;
    std::map<int32_t, Entity> entities_;
    std::map<int32_t, Control> controls_;
    std::vector<EffectGroup*> effect_groups_;
    std::list<ApplyRecord> active_;
    std::list<ApplyRecord> pending_;
    std::map<int32_t, EventRecord> events_;
    std::deque<CallbackCommand> commands_;
    std::list<CoreObject*> objects_;
    int32_t entity_counter_ = 0;
    int32_t apply_counter_ = 0;
    int32_t event_counter_ = 0;
    int32_t control_counter_ = 0;
    int32_t capture_control_ = 0;
    uint32_t engine_time_ = 0;
    int32_t frame_interval_ = 40;
    uint32_t last_frame_time_ = 0;
    std::string game_log_path_;
    int32_t outer_scope_ = 0;
    int32_t open_scope_ = 0;
    int32_t mouse_control_ = 0;
    SoundPlayer sound_player_;
};
