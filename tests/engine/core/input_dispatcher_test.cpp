/*
 * Feeds mouse, wheel, key and tick calls to an input dispatcher and checks which numbered events
 * reach which owner, and in what order. A registry holds the dispatcher, two entities with
 * recording owners, and one more owner wired to the dispatcher's own control, which acts as the
 * global table. An event passes through a control's slot to the target named there, or into the
 * registry's queue when the target is 0. Slot numbers double as event codes here, so the recorded
 * lists read as slot numbers.
 */
#include "engine/core/input_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/core/morvane_core.h"
#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;
using core_test::Heard;
using core_test::RecordingOwner;

constexpr int32_t kGlobal = 100;  // tag of the owner that hears the global table

class DispatcherTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    // Registration order fixes the control ids: dispatcher 1, global owner 2, then A 3 and B 4.
    // The registry takes over the raw pointers and deletes them, so the fixture frees nothing
    // itself.
    DispatcherTest() : core_(std::make_unique<FakeSceneRenderer>()) {
        dispatcher_ = new InputDispatcher;
        core_.RegisterInteractive(dispatcher_);
        auto* global = new RecordingOwner(kGlobal, &heard_, nullptr);
        core_.RegisterInteractive(global);
        // The null data makes the dispatcher attach a copy of its input state to the event.
        for (int32_t slot = 1; slot < kControlEventCount; ++slot) {
            dispatcher_->own_control->SetEventSlot(slot, slot, global->GetControlId(), nullptr);
        }
        a_ = Target(1, 50);
        b_ = Target(2, 150);
    }

    // An entity at (x, 50), 20 x 20 on layer 4, whose control routes every slot to its owner.
    RecordingOwner* Target(int32_t tag, int32_t x) {
        // Positions are centres, so x = 50 covers about 40 to 60 and x = 150 about 140 to 160,
        // which leaves (400, 400) empty.
        Entity* e = core_.CreateEntity(kEntityPlain, "", x, 50, 20, 20, 0, 1, 1, 1.0);
        e->AddToLayer(core_.renderer(), 4);
        auto* owner = new RecordingOwner(tag, &heard_, nullptr);
        core_.RegisterInteractive(owner);
        core_.BindControl(owner->own_control, e, 0);
        for (int32_t slot = 1; slot < kControlEventCount; ++slot) {
            owner->own_control->SetEventSlot(slot, slot, owner->GetControlId(), nullptr);
        }
        return owner;
    }

    std::vector<int32_t> Codes(int32_t tag, const std::set<int32_t>& skip) const {
        std::vector<int32_t> out;
        for (const Heard& h : heard_) {
            if (h.owner == tag && !skip.count(h.code)) {
                out.push_back(h.code);
            }
        }
        return out;
    }

    MorvaneCore core_;
    InputDispatcher* dispatcher_;
    RecordingOwner* a_;
    RecordingOwner* b_;
    std::vector<Heard> heard_;
};

// Each row gets its own registry and dispatcher, because hover, held buttons, tick counts and
// control ids would otherwise carry over from the row before.
TEST_F(DispatcherTest, Scenarios) {
    using Steps = std::function<void(InputDispatcher&, MorvaneCore&)>;
    struct Case {
        const char* name;
        Steps steps;
        std::set<int32_t> skip;  // codes left out of the comparison
        std::vector<int32_t> a, b, global;
    };
    // Rows about presses leave these out, so that the number of move and drag reports does not
    // matter to them.
    const std::set<int32_t> moves{1, 10, 11, 13};
    const std::vector<Case> cases = {
        {"press A, release over B: no click, B entered afresh",
         [](InputDispatcher& d, MorvaneCore&) {
             // A hears 2 and 4, then the move to 150 gives A its 3 and B its 2. At the release the
             // hover is on B and not on the pressed A, so neither hears 5 or 8, while the global
             // owner hears both.
             d.OnMouseMove(50, 50, 0);
             d.OnLeftDown(50, 50, 0);
             d.OnMouseMove(150, 50, 0);
             d.OnLeftUp(150, 50, 0);
         },
         moves,
         {2, 4, 3},
         {2},
         {4, 3, 5, 8}},
        {"release over empty space still clicks globally",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(400, 400, 0);
             d.OnLeftDown(400, 400, 0);
             d.OnLeftUp(400, 400, 0);
         },
         moves,
         {},
         {},
         {4, 5, 8}},
        {"two presses four ticks apart: a double click",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(50, 50, 0);
             d.OnLeftDown(50, 50, 0);
             d.OnLeftUp(50, 50, 0);
             // A tick stands for 100 ms, so the second press comes after 400 ms and is reported as
             // 9 in place of another 4.
             for (int i = 0; i < 4; ++i)
                 d.OnTick();
             d.OnLeftDown(50, 50, 0);
         },
         moves,
         {2, 4, 5, 8, 9},
         {},
         {4, 5, 8, 9}},
        {"a move between the presses makes a single press",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(50, 50, 0);
             d.OnLeftDown(50, 50, 0);
             d.OnLeftUp(50, 50, 0);
             // The cursor returns to the same pixel with no tick in between, so it is the move
             // itself that rules out the double click, not distance or time.
             d.OnMouseMove(51, 50, 0);
             d.OnMouseMove(50, 50, 0);
             d.OnLeftDown(50, 50, 0);
         },
         moves,
         {2, 4, 5, 8, 4},
         {},
         {4, 5, 8, 4}},
        {"resting 1600 ms hovers; leaving then gives 3 and 13",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(50, 50, 0);
             // Fifteen ticks are 1500 ms, one tick short of a hover, so the next move gives A 3
             // without 13.
             for (int i = 0; i < 15; ++i)
                 d.OnTick();
             d.OnMouseMove(150, 50, 0);  // too early: no hover
             d.OnMouseMove(50, 50, 0);
             // Counting starts over on re-entry, and the sixteenth tick gives 12. On the last move
             // A hears 3 before 13, but the global owner hears 13 before 3.
             for (int i = 0; i < 16; ++i)
                 d.OnTick();
             d.OnMouseMove(400, 400, 0);
         },
         {1},
         {2, 3, 2, 12, 3, 13},
         {2, 3},
         {3, 3, 12, 13, 3}},
        {"a held key repeats from 600 ms on, every tick",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnKeyDown(65, 1, 0);
             // The press gives 22, ticks one to five are silent, and ticks six and seven (600 and
             // 700 ms) give 21 each. The tick after the release must add nothing, which shows that
             // the repeat has ended.
             for (int i = 0; i < 7; ++i)
                 d.OnTick();
             d.OnKeyUp(65, 1, 0);
             d.OnTick();
         },
         {},
         {},
         {},
         {22, 21, 21, 23}},
        {"wheel away, toward, and no turn",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnWheel(120);
             d.OnWheel(-120);
             // The low sixteen bits are zero, so this counts as no turn although the whole number
             // is positive.
             d.OnWheel(0x10000);
         },
         {},
         {},
         {},
         {17, 18}},
        {"leaving the window during a left drag",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(50, 50, 0);
             d.OnLeftDown(50, 50, 0);
             // 52 is still over A. ReleaseButtons then gives 5, 8 and finally 3. Code 13 is not
             // skipped in this row, so its absence shows that no hover had begun.
             d.OnMouseMove(52, 50, 0);
             d.ReleaseButtons();
         },
         {1, 10, 11},
         {2, 4, 5, 8, 3},
         {},
         {4, 5, 8, 3}},
        {"a miss enters nothing; the next move enters with a move",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(400, 400, 0);
             d.OnMouseMove(50, 50, 0);
         },
         {},
         {2, 1},
         {},
         {1, 1}},
        {"a drag handler keeps the hover on the pressed entity",
         [](InputDispatcher& d, MorvaneCore& core) {
             // With A's drag slot filled, the move to 150 is a drag for A: neither A's 3 nor B's 2
             // comes, and the release over B still clicks A.
             Control* a = core.FindControl(3);
             a->SetEventSlot(kSlotLeftDrag, 10, a->id, nullptr);
             d.OnMouseMove(50, 50, 0);
             d.OnLeftDown(50, 50, 0);
             d.OnMouseMove(150, 50, 0);
             d.OnLeftUp(150, 50, 0);
         },
         {1},
         {2, 4, 10, 5, 8},
         {},
         {4, 10, 5, 8}},
        {"right button: down and up, no click",
         [](InputDispatcher& d, MorvaneCore&) {
             d.OnMouseMove(50, 50, 0);
             d.OnRightDown(50, 50, 0);
             d.OnRightUp(50, 50, 0);
         },
         moves,
         {2, 6, 7},
         {},
         {6, 7}},
        {"a deleted hovered control is skipped",
         [](InputDispatcher& d, MorvaneCore& core) {
             d.OnMouseMove(50, 50, 0);
             core.DeleteControl(3);  // A's control, with its owner
             // The entity was bound with flags 0 and outlives its control. The presses over it
             // reach the global owner alone, and the later move to B sends no 3 for the lost
             // control.
             d.OnLeftDown(50, 50, 0);
             d.OnLeftUp(50, 50, 0);
             d.OnMouseMove(150, 50, 0);
         },
         moves,
         {2},
         {2},
         {4, 5, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built in the same order as in the fixture, so that A's control has id 3 in the rows that
        // look it up.
        MorvaneCore core(std::make_unique<FakeSceneRenderer>());
        std::vector<Heard> heard;
        auto* d = new InputDispatcher;
        core.RegisterInteractive(d);
        auto* global = new RecordingOwner(kGlobal, &heard, nullptr);
        core.RegisterInteractive(global);
        for (int32_t slot = 1; slot < kControlEventCount; ++slot) {
            d->own_control->SetEventSlot(slot, slot, global->GetControlId(), nullptr);
        }
        for (auto [tag, x] : {std::pair{1, 50}, std::pair{2, 150}}) {
            Entity* e = core.CreateEntity(kEntityPlain, "", x, 50, 20, 20, 0, 1, 1, 1.0);
            e->AddToLayer(core.renderer(), 4);
            auto* owner = new RecordingOwner(tag, &heard, nullptr);
            core.RegisterInteractive(owner);
            core.BindControl(owner->own_control, e, 0);
            for (int32_t slot = 1; slot < kControlEventCount; ++slot) {
                // A filled drag slot would hold the hover on the pressed entity, and the first row
                // could not show A being left while the button is down.
                if (slot != kSlotLeftDrag && slot != kSlotRightDrag) {
                    owner->own_control->SetEventSlot(slot, slot, owner->GetControlId(), nullptr);
                }
            }
        }
        c.steps(*d, core);
        // Codes reads heard_, so the row's record is swapped in for the comparisons and out again
        // afterwards.
        heard_.swap(heard);
        EXPECT_EQ(Codes(1, c.skip), c.a);
        EXPECT_EQ(Codes(2, c.skip), c.b);
        EXPECT_EQ(Codes(kGlobal, c.skip), c.global);
        heard_.swap(heard);
    }
}

TEST_F(DispatcherTest, EventsCarryACopyOfTheStateUnlessTheEntryHoldsData) {
    static char lent[4];
    a_->own_control->SetEventSlot(kSlotEnter, 2, a_->GetControlId(), lent);
    std::vector<const void*> seen;
    InputState at_press{};
    a_->on_event = [&](const CallbackCommand& record) {
        seen.push_back(record.data);
        if (record.code == kSlotLeftDown) {
            // Taken by value, because the event's copy of the state does not outlive the delivery.
            // The pointers kept in seen may be compared but not read.
            at_press = *static_cast<const InputState*>(record.data);
        }
        return 0;  // refusing does not leak the copies (LSan)
    };
    dispatcher_->OnMouseMove(48, 51, 0);
    dispatcher_->OnLeftDown(48, 51, 0);
    // A lower bound, since move events may be recorded too. The enter comes first, and the press
    // is picked out by its code.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], lent);
    EXPECT_EQ(at_press.x, 48);
    EXPECT_EQ(at_press.y, 51);
    // A's entity is the first one created, hence id 1. The cursor is at 48 and the entity at 50,
    // so the checks on x tell the two positions apart.
    EXPECT_EQ(at_press.hovered_entity, 1);
    EXPECT_EQ(at_press.hovered_control, a_->GetControlId());
    EXPECT_EQ(at_press.flags & kInputLeftHeld, kInputLeftHeld);
    EXPECT_EQ(at_press.hovered_properties.x, 50);
    // Copies for the game's queue are freed by the pump whatever the game answers.
    dispatcher_->own_control->SetEventSlot(kSlotLeftUp, 210000, 0, nullptr);
    // Target 0 sends the global release to the game's queue. The click slot still names the global
    // owner, so one command waits and not two.
    dispatcher_->OnLeftUp(48, 51, 0);
    EXPECT_EQ(core_.CommandCount(), 1u);
    struct Refuse : CommandRouter {
        int OnSystemCallback(int32_t, void*, int32_t) override { return 0; }
        int OnGameCallback(int32_t, void*, int32_t) override { return 0; }
    } refuse;
    core_.PumpMessages(&refuse);
}

TEST_F(DispatcherTest, AHandlerDeletingItsOwnWidgetStopsNothingElse) {
    int deleted = 0;
    auto* owner = new RecordingOwner(3, &heard_, &deleted);
    core_.RegisterInteractive(owner);
    Entity* e = core_.CreateEntity(kEntityPlain, "", 250, 50, 20, 20, 0, 1, 1, 1.0);
    e->AddToLayer(core_.renderer(), 4);
    core_.BindControl(owner->own_control, e, kControlWidget);
    owner->own_control->SetEventSlot(kSlotLeftUp, 5, owner->GetControlId(), nullptr);
    owner->own_control->SetEventSlot(kSlotClick, 8, owner->GetControlId(), nullptr);
    owner->own_control->SetEventSlot(kSlotLeftDown, 4, owner->GetControlId(), nullptr);
    owner->on_event = [owner](const CallbackCommand& record) {
        if (record.code == kSlotLeftUp) {
            // Deletes the owner in the middle of its own event. The lambda is stored in that
            // owner, so nothing it captured may be used after this call.
            owner->Release();
        }
        return 1;
    };
    dispatcher_->OnMouseMove(250, 50, 0);
    dispatcher_->OnLeftDown(250, 50, 0);
    dispatcher_->OnLeftUp(250, 50, 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Codes(3, {}), (std::vector<int32_t>{4, 5}));  // no click to a deleted control
    // The dispatcher was hovering the entity that went with the widget, and must still enter A
    // normally.
    dispatcher_->OnMouseMove(50, 50, 0);
    EXPECT_EQ(Codes(1, {1}), std::vector<int32_t>{2});
}

TEST_F(DispatcherTest, CursorsAreTheKnownSystemNumbersOrTheArrow) {
    EXPECT_EQ(dispatcher_->cursor(), kCursorArrow);
    // The unknown 12 comes after the wait cursor, so the last pair shows that it sets the arrow
    // and does not just leave the previous cursor in place.
    for (auto [asked, shown] : {std::pair{kCursorHand, kCursorHand}, std::pair{32646, 32646},
                                std::pair{kCursorWait, kCursorWait}, std::pair{12, kCursorArrow}}) {
        dispatcher_->SetSystemCursor(asked);
        EXPECT_EQ(dispatcher_->cursor(), shown);
    }
}

}  // namespace
