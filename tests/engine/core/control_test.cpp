/*
 * Checks the event table, the enabled state and the binding of a Control. The fixture binds the
 * control of a RecordingOwner to a plain entity, in the order the core needs: the owner is
 * registered, its own control is then taken from it and bound. Writes to the event table show up
 * in the entity's active word, and changes of the enabled state arrive as codes in the list that
 * the owner fills.
 */
#include "engine/core/control.h"

#include <gtest/gtest.h>

#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;
using core_test::Heard;
using core_test::RecordingOwner;

class ControlTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    ControlTest() : core_(std::make_unique<FakeSceneRenderer>()) {
        entity_ = core_.CreateEntity(kEntityPlain, "", 10, 10, 4, 4, 0, 1, 1, 1.0);
        entity_->AddToLayer(core_.renderer(), 3);
        owner_ = new RecordingOwner(1, &heard_, nullptr);
        core_.RegisterInteractive(owner_);
        control_ = owner_->own_control;
        core_.BindControl(control_, entity_, 0);
    }

    MorvaneCore core_;
    Entity* entity_;
    RecordingOwner* owner_;
    Control* control_;
    std::vector<Heard> heard_;
};

TEST_F(ControlTest, SlotsOutsideTheTableAreRefused) {
    struct Case {
        int32_t slot;
        int32_t stored;  // 0 = refused
    };
    // The table has slots 0 to 29. SetEventSlot returns the code stored before, so the second call
    // gives 5 for an accepted slot and 0 for a refused one, and SetEventCode then gives 6.
    for (Case c : {Case{0, 1}, Case{29, 1}, Case{30, 0}, Case{-1, 0}, Case{-30, 0}}) {
        Control control;
        EXPECT_EQ(control.SetEventSlot(c.slot, 5, 0, nullptr), 0) << c.slot;
        EXPECT_EQ(control.SetEventSlot(c.slot, 6, 0, nullptr), c.stored ? 5 : 0) << c.slot;
        EXPECT_EQ(control.FindEventSlot(c.slot) != nullptr, c.stored != 0) << c.slot;
        EXPECT_EQ(control.SetEventCode(c.slot, 35, 0, nullptr), c.stored ? 6 : 0) << c.slot;
    }
    Control control;
    // SetEventCode stores the base plus the slot number: 35 + 3 = 38.
    control.SetEventCode(3, 35, 4, nullptr);
    EXPECT_EQ(control.FindEventSlot(3)->code, 38);
    EXPECT_EQ(control.FindEventSlot(3)->target, 4);
}

TEST_F(ControlTest, EntriesDriveTheEntityActiveWord) {
    EXPECT_EQ(entity_->active, 0);
    // Writing a slot other than 0 sets the active word to 1 whatever the code. Writing slot 0
    // instead recomputes it from the codes still stored, so it falls to 0 only after the click
    // code has been cleared.
    control_->SetEventSlot(kSlotEnter, 0, 0, nullptr);  // any slot but 0, even code 0
    EXPECT_EQ(entity_->active, 1);
    control_->SetEventSlot(kSlotClick, 7, 0, nullptr);
    control_->SetEventSlot(0, 0, 0, nullptr);
    EXPECT_EQ(entity_->active, 1);  // the click entry still holds a code
    control_->SetEventSlot(kSlotClick, 0, 0, nullptr);
    EXPECT_EQ(entity_->active, 1);
    control_->SetEventSlot(0, 0, 0, nullptr);
    EXPECT_EQ(entity_->active, 0);
    EXPECT_EQ(control_->GetEntityActive(), 0);
}

TEST_F(ControlTest, DisabledControlsGiveNoEntriesAndTellTheOwnerEveryTime) {
    EXPECT_EQ(control_->IsClickEnabled(), 0);
    control_->SetEventSlot(kSlotClick, 9, 0, nullptr);
    EXPECT_EQ(control_->IsClickEnabled(), 1);
    // The owner is told on each call, even when the state does not change, so the repeated disable
    // yields a second 69. The entry is hidden while disabled, not erased, and is found again after
    // enabling.
    control_->SetEnabled(0);
    control_->SetEnabled(0);
    EXPECT_EQ(control_->IsClickEnabled(), 0);
    EXPECT_EQ(control_->FindEventSlot(kSlotClick), nullptr);
    control_->SetEnabled(1);
    ASSERT_EQ(heard_.size(), 3u);
    EXPECT_EQ(heard_[0].code, 69);
    EXPECT_EQ(heard_[1].code, 69);
    EXPECT_EQ(heard_[2].code, 70);
    EXPECT_EQ(heard_[2].target, 0);
    EXPECT_NE(control_->FindEventSlot(kSlotClick), nullptr);

    Control lone;
    EXPECT_EQ(lone.SendEvent(14, nullptr), 0);  // no owner
}

TEST_F(ControlTest, ResetClearsTheBindingButKeepsEntriesAndOwner) {
    control_->SetEventSlot(kSlotClick, 9, 0, nullptr);
    // With this flag set, Reset has to release the block; it also unlinks both sides, so the
    // entity no longer names the control.
    control_->flags = kControlOwnsData;
    control_->owned_data = std::malloc(4);  // freed by Reset (LSan)
    control_->Reset();
    EXPECT_EQ(control_->id, 0);
    EXPECT_EQ(control_->entity, nullptr);
    EXPECT_EQ(entity_->control_id, 0);
    EXPECT_EQ(entity_->active, 0);
    EXPECT_EQ(control_->owned_data, nullptr);
    EXPECT_EQ(control_->owner, owner_);
    EXPECT_NE(control_->FindEventSlot(kSlotClick), nullptr);
}

}  // namespace
