/*
 * Tests the engine's applies, which are timed actions that may be tied to an entity, an event or a
 * scope, and the command queue that carries their completions. Time is set by hand: CallsAt moves
 * the clock, runs one update and returns the tags of the actions that ran, so each expectation
 * reads as what happens at a given millisecond. A new or changed apply first waits in a pending
 * list, and UpdateApplies or FlushPendingApplies takes it from there. When an apply ends, its
 * completion code is queued and PumpMessages hands it to the Router, which notes whether it came
 * as a system or a game callback.
 */
#include "engine/core/apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "engine/core/engine_clock.h"
#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;
using core_test::Heard;
using core_test::RecordingOwner;

// Every call of the recording action: (apply's tag word 6, entity id or 0, now).
struct ActionCall {
    int32_t tag;
    int32_t entity;
    uint32_t now;
};
// Global because the action is a plain function without an object to write to. The fixture's
// constructor and CallsAt clear it.
std::vector<ActionCall> g_calls;
// Finishes when word 7 calls have been made (0 = never).
int32_t RecordingAction(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t now) {
    g_calls.push_back(ActionCall{params->effect[0], entity ? entity->id : 0, now});
    // The count is kept in the apply's own parameters and not in a static, so applies running side
    // by side count separately. With a limit of 2 the first call returns 0 and the second returns
    // 1, which ends the apply.
    int32_t& count = params->effect[2];
    ++count;
    return params->effect[1] != 0 && count >= params->effect[1] ? 1 : 0;
}

// Stands in for the application's command handler and answers every command alike. Data it refuses
// is collected and freed in the destructor; with answer 1 it leaves the data alone.
class Router : public CommandRouter {
public:
    int OnSystemCallback(int32_t code, void* data, int32_t) override {
        system.push_back(code);
        return Take(data);
    }
    int OnGameCallback(int32_t code, void* data, int32_t) override {
        game.push_back(code);
        return Take(data);
    }
    int Take(void* data) {
        if (data && !answer) {
            kept.push_back(data);  // answered 0: the data stays ours
        }
        return answer;
    }
    ~Router() override {
        for (void* p : kept) {
            std::free(p);
        }
    }
    std::vector<int32_t> system, game;
    std::vector<void*> kept;
    int answer = 1;
};

class ApplyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    ApplyTest() : core_(std::make_unique<FakeSceneRenderer>()) {
        g_calls.clear();
        At(1000);
    }
    // Gives the engine its real clock back, so that the set time doesn't leak into other tests.
    ~ApplyTest() override { UseTickCountForEngineTime(); }

    void At(uint32_t now) {
        SetEngineTimeForTesting(now);
        GetEngineTime();  // the reading InitApplyParams takes
    }
    // The entity is put on a layer because an apply on an entity that isn't on one is refused.
    Entity* Make() {
        Entity* e = core_.CreateEntity(kEntityPlain, "", 0, 0, 4, 4, 0, 1, 1, 1.0);
        e->AddToLayer(core_.renderer(), 1);
        return e;
    }
    // An apply of the recording action; `finish_after` calls (0 = runs on).
    int32_t Add(int32_t entity, int32_t tag, int32_t period, int32_t finish_after,
                int32_t event = 0, int32_t flags = 0, int32_t level = 2, int32_t code = 0,
                void* data = nullptr) {
        // The period counts from the clock's last reading, so the time must be set before Add. The
        // parameters are a local that is gone on return; the core works on its own copy.
        ApplyParams p;
        InitApplyParams(&p, period, code, data, 0);
        p.effect[0] = tag;
        p.effect[1] = finish_after;
        return core_.AddApply(entity, &p, RecordingAction, event, flags, 0, level);
    }
    // One update at the given time, with the tags in the order of the calls. The update also takes
    // in pending applies and stop or suspend records, so an empty result may still have changed
    // the state.
    std::vector<int32_t> CallsAt(uint32_t now) {
        At(now);
        g_calls.clear();
        core_.UpdateApplies();
        std::vector<int32_t> tags;
        for (const ActionCall& c : g_calls) {
            tags.push_back(c.tag);
        }
        return tags;
    }

    MorvaneCore core_;
};

TEST_F(ApplyTest, SchedulingRefusesUnknownEntitiesEntitiesOffAPlaneAndFutureEvents) {
    Entity* off = core_.CreateEntity(kEntityPlain, "", 0, 0, 4, 4, 0, 1, 1, 1.0);
    EXPECT_EQ(Add(off->id, 1, 30, 0), 0);
    EXPECT_EQ(Add(999, 1, 30, 0), 0);
    EXPECT_EQ(Add(0, 1, 30, 0, /*event=*/1), 0);  // no event id handed out yet
    // The first apply accepted gets number 1, which shows that the three refusals used up none.
    EXPECT_EQ(Add(0, 1, 30, 0), 1);
    EXPECT_EQ(core_.HasWork(), 1);
    ApplyParams p{};
    // This way in takes an event number that was never handed out, where Add above was refused.
    EXPECT_EQ(core_.AddApplyArgs(0, p, RecordingAction, 55, 0, 0, 2), 2);  // no event check
}

TEST_F(ApplyTest, PeriodsFollowTheActualCallTimeAndHoldAcrossTheClockWrap) {
    Add(0, 1, 30, 0);
    EXPECT_TRUE(CallsAt(1029).empty());
    // The update comes five milliseconds late, and the next call is due 30 ms after 1035, at 1065
    // and not at 1060. Lateness is kept, not caught up.
    EXPECT_EQ(CallsAt(1035), std::vector<int32_t>{1});
    EXPECT_TRUE(CallsAt(1064).empty());  // due 30 ms after 1035
    EXPECT_EQ(CallsAt(1065), std::vector<int32_t>{1});

    struct Case {
        uint32_t last, now, period;
        bool due;
    };
    for (Case c :
         {Case{0xFFFFFFF0u, 0x0000000Eu, 30, true}, Case{0xFFFFFFF0u, 0x0000000Cu, 30, false},
          Case{1000, 1030, 30, true}, Case{1000, 1029, 30, false}}) {
        // The difference is taken in unsigned arithmetic, so the wrap does no harm: from
        // 0xFFFFFFF0 to 0x0E is 16 + 14 = 30 ms, which is due, while to 0x0C it is 28.
        EXPECT_EQ(PeriodDue(c.now, c.last, c.period), c.due) << c.last << " " << c.now;
    }
    At(0xFFFFFFF0u);
    // Ends the first apply, which would otherwise run as well and add its tag to the results
    // below.
    core_.StopApply(1, 9, 0);
    core_.UpdateApplies();
    Add(0, 2, 30, 0);
    EXPECT_TRUE(CallsAt(0x0000000Cu).empty());
    EXPECT_EQ(CallsAt(0x0000000Eu), std::vector<int32_t>{2});
}

TEST_F(ApplyTest, AChainedApplyWaitsForItsPredecessorAndRestartsThen) {
    int32_t event = core_.NewEventId();
    // Both share one event, so they run one after the other: the first ends with its second call,
    // the other with its first.
    Add(0, 1, 10, 2, event);
    int32_t second = Add(0, 2, 10, 1, event);
    EXPECT_EQ(CallsAt(1010), std::vector<int32_t>{1});
    // The event counts as busy until its last apply has ended, including the moment when only the
    // waiting one is left.
    EXPECT_EQ(core_.HasEventApply(event), 1);
    EXPECT_EQ(CallsAt(1020), std::vector<int32_t>{1});  // first finishes, second restarted
    EXPECT_TRUE(CallsAt(1025).empty());                 // its timing starts at 1020
    EXPECT_EQ(core_.HasEventApply(event), 1);
    EXPECT_EQ(CallsAt(1030), std::vector<int32_t>{2});
    EXPECT_EQ(core_.HasEventApply(event), 0);
    EXPECT_EQ(core_.ResumeApply(second), 0);  // gone
}

TEST_F(ApplyTest, StopModesAndLevelsDecideTheCompletion) {
    Entity* e = Make();
    RecordingOwner* owner = new RecordingOwner(1, nullptr, nullptr);
    core_.RegisterInteractive(owner);
    Router router;
    struct Case {
        int32_t mode;
        bool completion_sent;
    };
    // Of these modes only 0 lets the completion code out. The data changes hands too: the test
    // frees it for mode 2 only, as in the other modes it is no longer the test's.
    for (Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{0x101, false}}) {
        void* data = std::malloc(8);
        Add(e->id, 1, 10, 0, 0, 0, 2, 210000, data);
        At(1000);
        // The apply has to be active before it can be stopped, so one update runs first. The clock
        // stays at 1000, short of the period of 10.
        core_.UpdateApplies();
        core_.StopEntityApplies(e->id, 2, c.mode);
        core_.UpdateApplies();
        router.game.clear();
        core_.PumpMessages(&router);
        EXPECT_EQ(router.game.size(), c.completion_sent ? 1u : 0u) << c.mode;
        if (c.mode == 2) {
            std::free(data);  // mode 2 keeps the data with its owner
        }
    }
    EXPECT_EQ(core_.HasWork(), 0);
    // A stop given level 2 ended the level 2 applies above but must pass over this one, which has
    // level 3.
    Add(e->id, 3, 10, 0, 0, 0, 3);
    core_.StopEntityApplies(e->id, 2, 0);  // still pending: untouched
    core_.UpdateApplies();
    core_.StopEntityApplies(e->id, 2, 0);  // level 3 keeps running
    EXPECT_EQ(CallsAt(1100), std::vector<int32_t>{3});
}

TEST_F(ApplyTest, SuspendAndResumeThroughApplyControlRecords) {
    Entity* e = Make();
    int32_t id = Add(e->id, 1, 10, 0);
    core_.UpdateApplies();
    ApplyRecord suspend;
    suspend.flags = kApplySuspend;
    // In a control record this field names the target: an apply's number here, an entity's number
    // in the stop record further down.
    suspend.next_apply = id;
    core_.QueueApplyCommand(suspend);
    // The apply would have been due at 1010. The suspend record is taken in before the actions
    // run, so it already holds in this update.
    EXPECT_TRUE(CallsAt(1010).empty());
    // Suspending what is already suspended still answers with its number; 0 is kept for an unknown
    // one.
    EXPECT_EQ(core_.SuspendApply(id, 0), id);
    EXPECT_EQ(core_.SuspendApply(12345, 0), 0);
    EXPECT_EQ(core_.ResumeEntityApplies(e->id), 1);
    EXPECT_TRUE(CallsAt(1015).empty());  // restarted at 1010
    EXPECT_EQ(CallsAt(1020), std::vector<int32_t>{1});
    ApplyRecord cancel;
    cancel.flags = kApplyStopEntity;
    cancel.next_apply = e->id;
    cancel.level = 2;
    core_.QueueApplyCommand(cancel);
    // Long past its period, so silence here means that the record stopped it, not that it wasn't
    // due.
    EXPECT_TRUE(CallsAt(1040).empty());
    EXPECT_EQ(core_.HasWork(), 0);
}

TEST_F(ApplyTest, ADeletedEntityIsNeverActedOnOrDeletedTwice) {
    enum When { kPending, kActive, kStoppedWithDelete, kLevelEight };
    Router router;
    for (When when : {kPending, kActive, kStoppedWithDelete, kLevelEight}) {
        Entity* e = Make();
        int32_t id = e->id;
        int32_t level = when == kLevelEight ? 8 : 2;
        // A period of 0 makes the action due at every update and the flag asks for the entity to
        // be deleted at the end, so a stale apply would show itself by a call or by a second
        // deletion.
        Add(id, 1, 0, 0, 0, kApplyDeletesEntity, level, 210001);
        if (when != kPending) {
            // Makes the apply active without running its action. The pending case skips this, so
            // the deletion finds the apply still waiting.
            At(990);
            core_.FlushPendingApplies();
        }
        if (when == kStoppedWithDelete) {
            core_.StopEntityApplies(id, 2, 0);
        }
        core_.DeleteEntity(id);
        // Counted after the deletion, so an unchanged number after the update shows that the flag
        // didn't delete anything more.
        size_t entities = core_.EntityCount();
        EXPECT_TRUE(CallsAt(1000).empty()) << when;
        EXPECT_EQ(core_.EntityCount(), entities) << when;
        router.game.clear();
        core_.PumpMessages(&router);
        EXPECT_EQ(router.game, std::vector<int32_t>{210001}) << when;  // completion kept
        EXPECT_EQ(core_.HasWork(), 0) << when;
    }
    // A finishing apply with the flag deletes its entity with its owned child.
    Entity* parent = Make();
    Entity* child = Make();
    int32_t parent_id = parent->id, child_id = child->id;
    // An owned child goes with its parent, so the one finishing action must remove both.
    core_.AddChild(parent_id, child_id, kLinkOwned);
    Add(parent_id, 2, 0, 1, 0, kApplyDeletesEntity);
    EXPECT_EQ(CallsAt(1100), std::vector<int32_t>{2});
    EXPECT_EQ(core_.FindEntity(parent_id), nullptr);
    EXPECT_EQ(core_.FindEntity(child_id), nullptr);
}

TEST_F(ApplyTest, ResetFinishesAppliesQuietlyAndFreesTheirData) {
    ApplyParams p;
    InitApplyParams(&p, 10, 5, nullptr, 0);
    p.owned_data = std::malloc(16);
    p.owns_data = 1;
    core_.AddApply(0, &p, RecordingAction, 0, 0, 0, 2);
    core_.UpdateApplies();
    // The first block now belongs to the core, so the second apply needs its own; sharing one
    // would free it twice.
    p.owned_data = std::malloc(16);
    core_.AddApply(0, &p, RecordingAction, 0, 0, 0, 2);  // still pending
    core_.Reset();
    EXPECT_EQ(core_.HasWork(), 0);
    // The completion code was 5, yet nothing is queued: a reset ends active and pending applies
    // without reporting them.
    EXPECT_EQ(core_.CommandCount(), 0u);
}

TEST_F(ApplyTest, CommandsRouteByTargetAndCode) {
    EXPECT_EQ(core_.PostCommand(0, nullptr), 0);
    // Taking from an empty queue gives code 0, which is why 0 can't be posted as a command.
    EXPECT_EQ(core_.PopCommand().code, 0);
    EXPECT_EQ(core_.SendCommand(0, 0, nullptr, 0), 0);
    EXPECT_EQ(core_.SendCommand(99, 5, nullptr, 0), 0);  // not registered: nothing queued
    EXPECT_EQ(core_.CommandCount(), 0u);

    std::vector<Heard> heard;
    RecordingOwner* owner = new RecordingOwner(1, &heard, nullptr);
    core_.RegisterInteractive(owner);
    int32_t target = owner->GetControlId();
    // The values on both sides of each limit: 31 and 96 are the first and last of these to go to
    // the system callback, 30 and 97 go to the game.
    for (int32_t code : {30, 31, 96, 97}) {
        core_.PostCommand(code, nullptr);
    }
    EXPECT_EQ(core_.SendCommand(target, 40, nullptr, 1), 1);  // queued with its target
    Router router;
    core_.PumpMessages(&router);
    EXPECT_EQ(router.game, (std::vector<int32_t>{30, 97}));
    EXPECT_EQ(router.system, (std::vector<int32_t>{31, 96}));
    // The queued command reached the control it was addressed to and appears in neither of the
    // router's lists.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, 40);
    EXPECT_EQ(core_.SendCommand(target, 41, nullptr, 0), 1);  // immediate
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ApplyTest, CommandDataFollowsItsRuleWhateverTheHandlerAnswers) {
    std::vector<Heard> heard;
    RecordingOwner* owner = new RecordingOwner(1, &heard, nullptr);
    core_.RegisterInteractive(owner);
    owner->answer = 0;
    int32_t target = owner->GetControlId();
    static char lent[4];
    // Owned copies are freed even when refused or undeliverable; lent data is never freed
    // (LSan and ASan tell); by-result data refused by the handler stays with the caller.
    CallbackCommand owned{5, std::malloc(8), target, kDataOwned};
    EXPECT_EQ(core_.DispatchCommand(&owned, 0), 0);  // the owner's answer
    // No control has this number, so nobody hears the command, but its data must still be freed.
    CallbackCommand stray{5, std::malloc(8), 4242, kDataOwned};
    EXPECT_EQ(core_.DispatchCommand(&stray, 0), 0);
    CallbackCommand borrowed{5, lent, target, kDataLent};
    owner->answer = 1;
    EXPECT_EQ(core_.DispatchCommand(&borrowed, 0), 1);
    void* mine = std::malloc(8);
    owner->answer = 0;
    // The result says that the command was delivered, though the owner answered 0;
    // DispatchCommand, used above, returns the owner's answer itself. Having been refused, the
    // data is still the test's to free.
    EXPECT_EQ(core_.SendCommand(target, 6, mine, 0), 1);
    std::free(mine);
    Router router;
    router.answer = 0;
    core_.PostCommand(210000, std::malloc(8));  // the router keeps it
    core_.PumpMessages(&router);
    EXPECT_EQ(router.kept.size(), 1u);
    // The owned, the borrowed and the by-result command were heard; the stray one and the one for
    // the router weren't.
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(ApplyTest, HandlersMayDeleteTheirOwnControlAndOwner) {
    int deleted = 0;
    RecordingOwner* owner = new RecordingOwner(1, nullptr, &deleted);
    core_.RegisterInteractive(owner);
    // The function is stored in the owner it releases, so after Release it must not touch its
    // capture again; it only returns a constant.
    owner->on_event = [owner](const CallbackCommand&) {
        owner->Release();
        return 1;
    };
    // Read beforehand, because the owner can no longer be asked after the command.
    int32_t target = owner->GetControlId();
    EXPECT_EQ(core_.SendCommand(target, 5, std::malloc(8), 0), 1);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(core_.FindControl(target), nullptr);
}

TEST_F(ApplyTest, TheFrameGateOpensOncePerInterval) {
    core_.set_frame_interval(30);
    std::vector<int> got;
    for (uint32_t t : {1000u, 1010u, 1029u, 1030u}) {
        At(t);
        got.push_back(core_.FrameDue());
    }
    // The gate opens at 1000 and next at 1030. The refused readings between don't move the start
    // of the interval, or 1030 would be only one millisecond after the last.
    EXPECT_EQ(got, (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(core_.engine_time(), 1030u);
    At(0xFFFFFFFFu);
    EXPECT_EQ(core_.FrameDue(), 1);
    At(20);  // 21 ms later across the wrap
    EXPECT_EQ(core_.FrameDue(), 0);
    // One step before the wrap plus 29 after it makes 30 ms, the full interval.
    At(29);
    EXPECT_EQ(core_.FrameDue(), 1);
}

TEST_F(ApplyTest, ScopesHoldTheirMembersUntilStarted) {
    int32_t scope = core_.CreateEvent();
    ApplyRecord open;
    open.flags = kApplyOpenScope;
    open.scope = scope;
    core_.QueueApplyCommand(open);
    // Added without naming the scope: it joins because the record that opens the scope is ahead of
    // it in the queue.
    Add(0, 1, 10, 1);
    core_.UpdateApplies();
    EXPECT_EQ(core_.open_scope(), scope);
    EXPECT_EQ(core_.FindEvent(scope)->pending, 1);
    EXPECT_TRUE(CallsAt(1020).empty());  // suspended in the open scope
    ApplyRecord start;
    start.flags = kApplyStartScope;
    start.scope = scope;
    // Starting and closing are only queued here and take effect in the update at 1030, so the
    // member's period of 10 runs from there to 1040.
    core_.QueueApplyCommand(start);
    ApplyRecord close;
    close.flags = kApplyCloseScope;
    core_.QueueApplyCommand(close);
    EXPECT_TRUE(CallsAt(1030).empty());  // restarted at 1030
    EXPECT_EQ(CallsAt(1040), std::vector<int32_t>{1});
    EXPECT_EQ(core_.FindEvent(scope), nullptr);  // released by its last member
}

}  // namespace

namespace {

TEST_F(ApplyTest, EveryPumpFeedsTheMusicWatchdog) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SoundPlayer& player = core_.sound_player();
    player.OpenMusic("no_such_music.mp3");  // stays marked open
    player.PlayMusic();
    Router router;
    // The first 100 pumps pass without a status query and the next one makes it, so the count is
    // taken on both sides of that step. No command is queued, which shows that empty pumps count
    // too.
    for (int i = 0; i < 100; ++i) {
        core_.PumpMessages(&router);
    }
    EXPECT_EQ(player.status_queries(), 0);
    core_.PumpMessages(&router);
    EXPECT_EQ(player.status_queries(), 1);
}

}  // namespace
