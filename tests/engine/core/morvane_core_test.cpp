/*
 * Checks the registry that creates, links and deletes entities, controls and owner objects, with
 * the renderer faked and the log captured. Mostly a test builds a small graph, deletes one part of
 * it, and looks at what went along, what was only unlinked and which log lines appeared. Link and
 * binding flags decide how far a deletion spreads. Pointers into the graph may die on the way, so
 * ids are saved first and looked up again afterwards. Owners add to a shared deletion counter,
 * which exposes both leaks and double deletions.
 */
#include "engine/core/morvane_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/core/engine_clock.h"
#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;
using core_test::Heard;
using core_test::LogCapture;
using core_test::RecordingOwner;

class RegistryTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    RegistryTest() : core_(std::make_unique<FakeSceneRenderer>()) {
        // The core owns the renderer. This typed pointer is borrowed and valid as long as core_
        // is.
        renderer_ = static_cast<FakeSceneRenderer*>(core_.renderer());
    }

    // A negative layer leaves the entity on no layer at all.
    Entity* Make(int32_t layer = 1, int32_t x = 50, int32_t y = 50) {
        Entity* e = core_.CreateEntity(kEntityPlain, "", x, y, 20, 20, 0, 1, 1, 1.0);
        if (layer >= 0) {
            e->AddToLayer(renderer_, layer);
        }
        return e;
    }
    // A registered owner whose own control is bound to `entity` with `flags`.
    RecordingOwner* Owned(Entity* entity, uint32_t flags) {
        // The tag is the number of objects already registered plus one, so the first owner in an
        // empty registry gets 1. The registry deletes the owner, and deleted_ counts it.
        auto* owner =
            new RecordingOwner(static_cast<int32_t>(core_.ObjectCount()) + 1, &heard_, &deleted_);
        core_.RegisterInteractive(owner);
        core_.BindControl(owner->own_control, entity, flags);
        return owner;
    }

    // Declared before core_, so it is built first and destroyed last and also captures what the
    // core logs while being built or torn down.
    LogCapture log_;
    MorvaneCore core_;
    FakeSceneRenderer* renderer_;
    std::vector<Heard> heard_;
    int deleted_ = 0;
};

TEST_F(RegistryTest, ConstructionDeletesTheGameLogFileOfTheCurrentFolder) {
    { std::ofstream("GameLog.ini") << "x"; }
    MorvaneCore other(std::make_unique<FakeSceneRenderer>());
    // The path carries a folder in front of the file name, although the file is created and
    // checked by its bare name.
    EXPECT_NE(other.game_log_path().find("/GameLog.ini"), std::string::npos);
    EXPECT_FALSE(std::ifstream("GameLog.ini").good());
    EXPECT_EQ(other.frame_interval(), 40);
}

TEST_F(RegistryTest, IdsStartAtOneAndUnknownKindsConsumeNone) {
    // Kind 2 is refused before an id is taken, which is why the next entity still gets 1.
    // Entities, controls, applies and events each count from 1 separately.
    EXPECT_EQ(core_.CreateEntity(2, "", 0, 0, 1, 1, 0, 0, 1, 1.0), nullptr);
    EXPECT_EQ(Make()->id, 1);
    EXPECT_EQ(core_.CreateControl()->id, 1);
    EXPECT_EQ(core_.NewApplyId(), 1);
    EXPECT_EQ(core_.NewEventId(), 1);
    for (uint32_t kind : {1u, 16u, 256u, 512u, 1024u, 4096u, 0x10000u}) {
        EXPECT_NE(core_.CreateEntity(kind, "", 0, 0, 1, 1, 0, 0, 1, 1.0), nullptr) << kind;
    }
    EXPECT_EQ(log_.Count("警戒"), 0);
}

TEST_F(RegistryTest, ApplyAndEventIdsAboveTwoBillionWarnEachTime) {
    // The counters hold the last id given out, so the first apply id is 2000000000. That value is
    // still silent, and the two above it log one line each. The event counter starts one higher,
    // so its first id already warns.
    core_.SetIdCountersForTesting(1999999999, 2000000000);
    EXPECT_EQ(core_.NewApplyId(), 2000000000);
    EXPECT_EQ(log_.Count("Apply数量超过2亿，警戒!"), 0);
    EXPECT_EQ(core_.NewApplyId(), 2000000001);
    EXPECT_EQ(core_.NewApplyId(), 2000000002);
    EXPECT_EQ(log_.Count("Apply数量超过2亿，警戒!"), 2);
    EXPECT_EQ(core_.NewEventId(), 2000000001);
    EXPECT_EQ(log_.Count("Event数量超过2亿，警戒!"), 1);
}

TEST_F(RegistryTest, DeletingAParentDeletesOwnedChildrenAndUnlinksTheOthers) {
    Entity* parent = Make();
    Entity* owned = Make();
    Entity* grandchild = Make();
    Entity* loose = Make();
    // The pointers to the two owned entities die with the parent, so the ids are needed for the
    // lookups below.
    int32_t owned_id = owned->id, grand_id = grandchild->id, loose_id = loose->id;
    // AddChild answers with the parent's number of children: 1 for the first, 1 for the grandchild
    // under its own parent, then 2 for the second child here.
    ASSERT_EQ(core_.AddChild(parent->id, owned_id, kLinkOwned | kLinkMove), 1);
    ASSERT_EQ(core_.AddChild(owned_id, grand_id, kLinkOwned), 1);
    ASSERT_EQ(core_.AddChild(parent->id, loose_id, kLinkMove), 2);
    // Deletion follows the owned links down two levels. The loose child shares only movement, so
    // it stays and just loses its parent pointer.
    core_.DeleteEntity(parent->id);
    EXPECT_EQ(core_.FindEntity(owned_id), nullptr);
    EXPECT_EQ(core_.FindEntity(grand_id), nullptr);
    ASSERT_NE(core_.FindEntity(loose_id), nullptr);
    EXPECT_EQ(core_.FindEntity(loose_id)->parent, nullptr);
    EXPECT_EQ(core_.EntityCount(), 1u);
    core_.DeleteEntity(12345);  // nothing

    // With a missing parent or child, AddChild returns 0, logs which side was missing and leaves
    // the other entity alone.
    EXPECT_EQ(core_.AddChild(99, loose_id, 0), 0);
    EXPECT_EQ(core_.AddChild(loose_id, 99, 0), 0);
    core_.RemoveChild(99, loose_id);
    EXPECT_EQ(log_.Count("添加子实体错误，父体不存在"), 1);
    EXPECT_EQ(log_.Count("添加子实体错误，子体不存在"), 1);
    EXPECT_EQ(log_.Count("去除子实体错误，父体不存在"), 1);
}

TEST_F(RegistryTest, EntityDeletionDeletesOrUnbindsItsControlByFlag) {
    struct Case {
        uint32_t flags;
        bool control_survives;
    };
    // Only the first row carries the flag that takes the control along. The 0x20 row shows that
    // another set bit does not have that effect.
    for (Case c : {Case{kControlDiesWithEntity, false}, Case{0x20, true}, Case{0, true}}) {
        Entity* e = Make();
        RecordingOwner* owner = Owned(e, c.flags);
        int32_t control_id = owner->GetControlId();
        // deleted_ keeps growing over the rows, so each row compares against its own starting
        // value.
        int before = deleted_;
        core_.DeleteEntity(e->id);
        Control* control = core_.FindControl(control_id);
        EXPECT_EQ(control != nullptr, c.control_survives) << c.flags;
        EXPECT_EQ(deleted_ - before, c.control_survives ? 0 : 1);
        if (control) {
            EXPECT_EQ(control->entity_id, 0);
            EXPECT_EQ(control->entity, nullptr);
            // Unbinding clears the flags as well, so the old deletion rules do not stick to a
            // control that is free again.
            EXPECT_EQ(control->flags, 0u);
        }
    }
}

TEST_F(RegistryTest, ControlDeletionDeletesItsEntityWithFlagTenAndLogsMissingIds) {
    Entity* e = Make();
    int32_t entity_id = e->id;
    Control* c = core_.CreateBoundControl(entity_id, kControlDeletesEntity);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(e->control_id, c->id);
    EXPECT_EQ(core_.DeleteControl(c->id), 1);
    EXPECT_EQ(core_.FindEntity(entity_id), nullptr);

    Entity* kept = Make();
    Control* plain = core_.CreateBoundControl(kept->id, 0);
    // Filling a slot makes the bound entity active. Deleting the control turns that off again and
    // clears the entity's control id, so the entity is left as if unbound.
    plain->SetEventSlot(kSlotClick, 5, 0, nullptr);
    EXPECT_EQ(kept->active, 1);
    EXPECT_EQ(core_.DeleteControl(plain->id), 1);
    EXPECT_EQ(kept->active, 0);
    EXPECT_EQ(kept->control_id, 0);

    // Missing ids and null arguments are answered with 0 or null and one log line each, not with a
    // crash.
    EXPECT_EQ(core_.DeleteControl(77), 0);
    EXPECT_EQ(core_.CreateBoundControl(77, 0), nullptr);
    EXPECT_EQ(core_.UnbindControl(77), 0);
    EXPECT_EQ(core_.BindControl(nullptr, kept, 0), 0);
    EXPECT_EQ(core_.BindControl(core_.CreateControl(), nullptr, 0), 0);
    EXPECT_EQ(log_.Count("控件删除错误：目标控件不存在"), 1);
    EXPECT_EQ(log_.Count("控件申请失败，未能获取指定实体"), 1);
    EXPECT_EQ(log_.Count("控件解除失败，控件不存在"), 1);
    EXPECT_EQ(log_.Count("控件绑定失败，控件不存在"), 1);
    EXPECT_EQ(log_.Count("控件绑定失败，指定实体不能为空"), 1);
}

TEST_F(RegistryTest, BindingATakenEntityTakesItOverWithTwoLines) {
    Entity* e = Make();
    Control* a = core_.CreateBoundControl(e->id, 0);
    Control* b = core_.CreateControl();
    // Filled before the binding, so the later check on active shows that BindControl looks at
    // events the control already has.
    b->SetEventSlot(kSlotEnter, 9, 0, nullptr);
    EXPECT_EQ(core_.BindControl(b, e, 3), 1);
    EXPECT_EQ(log_.Count("控件申请冲突，申请绑定实体已被其他控件绑定!"), 1);
    EXPECT_EQ(log_.Count("强制解除原有绑定，可能造成逻辑错误，care!"), 1);
    EXPECT_EQ(a->entity_id, 0);
    EXPECT_EQ(a->entity, nullptr);
    EXPECT_EQ(b->entity_id, e->id);
    EXPECT_EQ(e->control_id, b->id);
    EXPECT_EQ(e->active, 1);  // b already had an event
    EXPECT_EQ(b->flags, 3u);
    EXPECT_EQ(core_.BindControl(b, e, 0), 1);  // its own entity again: no conflict
    // The shorter text matches the start of the conflict line, so the count stays 1 after
    // rebinding the same pair and reaches 2 with the next takeover.
    EXPECT_EQ(log_.Count("控件申请冲突"), 1);
    EXPECT_NE(core_.CreateBoundControl(e->id, 0), nullptr);
    EXPECT_EQ(log_.Count("控件申请冲突"), 2);
    EXPECT_EQ(b->entity, nullptr);
}

// A widget's owner, control and entity each take the others along, so a deletion can come back to
// where it started. Each way in must still delete the owner exactly once and leave the registry
// empty for the next round.
TEST_F(RegistryTest, WidgetControlAndEntityDieOnceWhicheverWayTheyGo) {
    enum How { kByControl, kByEntity, kByRelease, kByReset };
    for (How how : {kByControl, kByEntity, kByRelease, kByReset}) {
        Entity* e = Make();
        int32_t entity_id = e->id;
        RecordingOwner* owner = Owned(e, kControlWidget);
        int32_t control_id = owner->GetControlId();
        int before = deleted_;
        switch (how) {
            case kByControl:
                EXPECT_EQ(core_.DeleteControl(control_id), 1);
                break;
            case kByEntity:
                core_.DeleteEntity(entity_id);
                break;
            case kByRelease:
                owner->Release();
                break;
            case kByReset:
                core_.Reset();
                break;
        }
        EXPECT_EQ(deleted_ - before, 1) << how;
        EXPECT_EQ(core_.FindControl(control_id), nullptr) << how;
        EXPECT_EQ(core_.FindEntity(entity_id), nullptr) << how;
        EXPECT_EQ(core_.ObjectCount(), 0u) << how;
    }
}

TEST_F(RegistryTest, ObjectsOutsideTheListAreNotDeletedAndListedOnesGoAtDestruction) {
    int deleted = 0;
    // Lives on the stack, so RemoveObject must leave an object that is not in the list alone.
    // Deleting it would free memory that was not allocated.
    RecordingOwner outside(1, nullptr, &deleted);
    core_.RemoveObject(&outside);
    EXPECT_EQ(deleted, 0);
    {
        MorvaneCore other(std::make_unique<FakeSceneRenderer>());
        other.RegisterInteractive(new RecordingOwner(2, nullptr, &deleted));
        other.AddObject(new RecordingOwner(3, nullptr, &deleted));
        // Data still owned by queued commands and applies is freed with the registry (LSan).
        other.PostCommand(5, std::malloc(8));
        // The braces zero the remaining fields. Setting owns_data hands the allocated block to the
        // registry, which must free it even though the apply has not ended.
        ApplyParams params{};
        params.owned_data = std::malloc(8);
        params.owns_data = 1;
        EXPECT_NE(other.AddApplyArgs(0, params, nullptr, 0, 0, 0, 2), 0);
    }
    EXPECT_EQ(deleted, 2);
}

TEST_F(RegistryTest, FocusMovesBetweenLayerFourControlsOnly) {
    Entity* low = Make(1);
    Entity* a = Make(4);
    Entity* b = Make(4);
    RecordingOwner* on_low = Owned(low, 0);
    RecordingOwner* owner_a = Owned(a, 0);
    RecordingOwner* owner_b = Owned(b, 0);
    // An entity on layer 1 cannot take the focus: the request changes nothing and sends no event.
    core_.SetFocus(on_low->GetControlId());
    EXPECT_EQ(core_.GetFocusControl(), 0);
    EXPECT_TRUE(heard_.empty());

    core_.SetFocus(owner_a->GetControlId());  // nobody had it: 16 goes to the game's queue
    EXPECT_EQ(core_.CommandCount(), 1u);
    // Popping it empties the queue. The zero at the end of the test then shows that later losses
    // went straight to the owners.
    EXPECT_EQ(core_.PopCommand().code, kEventFocusLost);
    EXPECT_EQ(core_.GetFocusControl(), owner_a->GetControlId());
    core_.SetFocus(owner_b->GetControlId());
    ASSERT_EQ(heard_.size(), 3u);
    EXPECT_EQ(heard_[0].code, 15);  // a gained
    EXPECT_EQ(heard_[1].code, 16);  // a lost, as a delivered command
    EXPECT_EQ(heard_[1].target, owner_a->GetControlId());
    EXPECT_EQ(heard_[2].code, 15);  // b gained
    heard_.clear();
    // Focus goes back from b to a. When a gives it up later, b gets no 15, although its control
    // still exists on layer 4.
    core_.KillFocus(owner_b->GetControlId());
    ASSERT_EQ(heard_.size(), 2u);
    EXPECT_EQ(heard_[0].code, 16);
    EXPECT_EQ(heard_[1].code, 15);
    EXPECT_EQ(heard_[1].target, owner_a->GetControlId());
    heard_.clear();
    core_.KillFocus(owner_a->GetControlId());  // the only one: no 15 for anyone
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].code, 16);
    EXPECT_EQ(core_.CommandCount(), 0u);
}

TEST_F(RegistryTest, ResetKeepsQueuedCommandsCountersAndIsReusable) {
    Make();
    core_.CreateControl();
    core_.PostCommand(7, nullptr);
    core_.Reset();
    EXPECT_EQ(core_.EntityCount(), 0u);
    EXPECT_EQ(core_.ControlCount(), 0u);
    EXPECT_EQ(core_.CommandCount(), 1u);
    // The first entity had id 1, so 2 shows that Reset does not restart the counter and old ids
    // are not handed out again.
    EXPECT_EQ(Make()->id, 2);
    // Control 1 went with the Reset and control 2 does not exist yet, so there is nothing to link.
    EXPECT_EQ(core_.AddChildControl(1, 2), 0);
    Control* p = core_.CreateControl();
    Control* c = core_.CreateControl();
    EXPECT_EQ(core_.LinkControls(p, c), 999999);
    EXPECT_EQ(c->parent, p->id);
    EXPECT_EQ(core_.LinkControls(p, nullptr), 0);
}

}  // namespace
