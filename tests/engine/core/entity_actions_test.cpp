/*
 * Calls the engine's entity actions tick by tick and compares positions, alpha, sizes, frames and
 * return values with worked results. An action reads its settings from an ApplyParams block and
 * keeps progress there, so a test passes the same block from call to call. A return of 0 asks for
 * another call and 1 means finished; move, fade and resize finish one call after reaching the
 * target. The last test instead lets MorvaneCore schedule the action against the pinned engine
 * clock.
 */
#include "engine/core/entity_actions.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/engine_clock.h"
#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;
using core_test::Heard;
using core_test::RecordingOwner;

// Time stands still at 1000 until At moves it, so results do not depend on how fast the machine
// runs.
class EntityActionsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    EntityActionsTest() : core_(std::make_unique<FakeSceneRenderer>()) { At(1000); }
    // The engine clock is shared by the whole process; without this, later tests would run on
    // frozen time.
    ~EntityActionsTest() override { UseTickCountForEngineTime(); }

    void At(uint32_t now) {
        now_ = now;
        SetEngineTimeForTesting(now);
        GetEngineTime();
    }
    Entity* Make(int32_t x, int32_t y, int32_t w = 10, int32_t h = 10) {
        Entity* e = core_.CreateEntity(kEntityPlain, "", x, y, w, h, 0, 1, 1, 1.0);
        e->AddToLayer(core_.renderer(), 1);
        return e;
    }
    // Words a test leaves alone must read 0: the zero-step fade and frame mode 0 rely on that for
    // Word(7).
    ApplyParams Params() {
        ApplyParams p;
        InitApplyParams(&p, 0, 0, nullptr, 0);
        return p;
    }

    MorvaneCore core_;
    uint32_t now_ = 0;
};

// Speeds are hundredths of a pixel per call, so 300 moves 3 pixels and the last pixel from 9 to 10
// is a snap. From (1, 2) the distance left to (3, 4) is about 2.83, more than the step of 2, yet
// that call snaps too.
TEST_F(EntityActionsTest, MoveStepsSnapAndFinishOnTheNextCall) {
    struct Case {
        POINT to;
        int32_t speed;
        std::vector<POINT> path;  // centre after each call until it returns 1
    };
    const Case cases[] = {
        {{10, 0}, 300, {{3, 0}, {6, 0}, {9, 0}, {10, 0}}},
        {{3, 4}, 200, {{1, 2}, {3, 4}}},
        {{0, -7}, 500, {{0, -5}, {0, -7}}},
        {{-10, 0}, 400, {{-4, 0}, {-8, 0}, {-10, 0}}},
    };
    for (const Case& c : cases) {
        Entity* e = Make(0, 0);
        ApplyParams p = Params();
        p.target_x = c.to.x;
        p.target_y = c.to.y;
        p.Word(7) = c.speed;
        for (const POINT& at : c.path) {
            ASSERT_EQ(MoveToAction(e, &p, &core_, now_), 0);
            EXPECT_EQ(e->GetX(), at.x);
            EXPECT_EQ(e->GetY(), at.y);
        }
        // Arrival is reported by the call after the snap: the fifth call for four steps.
        EXPECT_EQ(MoveToAction(e, &p, &core_, now_), 1) << c.to.x << "," << c.to.y;
    }
}

TEST_F(EntityActionsTest, MoveSpeedGrowsAndIsCapped) {
    Entity* e = Make(0, 0);
    ApplyParams p = Params();
    p.target_x = 100000;
    p.target_y = 0;
    // Word(7) is the speed, rewritten by each call, Word(8) its cap and Word(10) the growth in
    // thousandths. 500 adds half and drops fractions: 225 becomes 337, and 337 would become 505
    // but stops at 400.
    p.Word(7) = 100;
    p.Word(8) = 400;
    p.Word(10) = 500;
    std::vector<int32_t> speeds;
    for (int i = 0; i < 5; ++i) {
        speeds.push_back(p.Word(7));
        MoveToAction(e, &p, &core_, now_);
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{100, 150, 225, 337, 400}));
    // A speed added per tick, and a cap that holds the sign.
    ApplyParams q = Params();
    q.target_x = -100000;
    q.target_y = 0;
    q.Word(7) = -100;
    q.Word(8) = 250;
    q.Word(9) = -100;
    // The cap is given without a sign: -100 becomes -200, then -300 is held at -250.
    MoveToAction(e, &q, &core_, now_);
    EXPECT_EQ(q.Word(7), -200);
    MoveToAction(e, &q, &core_, now_);
    EXPECT_EQ(q.Word(7), -250);
}

// Half a pixel towards (10, 5) is about (0.45, 0.22), which rounds to no movement. No remainder is
// carried over, so repeated calls get no nearer.
TEST_F(EntityActionsTest, SlowMoveNeverMovesOrFinishes) {
    Entity* e = Make(0, 0);
    ApplyParams p = Params();
    p.target_x = 10;
    p.target_y = 5;
    p.Word(7) = 50;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(MoveToAction(e, &p, &core_, now_), 0);
    }
    EXPECT_EQ(e->GetX(), 0);
    EXPECT_EQ(e->GetY(), 0);
}

// Steps and targets are hundredths of full alpha. The third case runs 0.03, 0.06, 0.09 and stops
// at 0.10 rather than 0.12. The exact comparison needs the last step to assign the target, since
// repeated additions gather rounding errors.
TEST_F(EntityActionsTest, FadeEndsExactlyAtTheTarget) {
    struct Case {
        double from;
        int32_t step;
        int32_t target;
    };
    for (const Case& c : {Case{1.0, -10, 30}, Case{0.1, 10, 100}, Case{0.0, 3, 10}}) {
        Entity* e = Make(0, 0);
        e->SetAlpha(c.from);
        ApplyParams p = Params();
        p.Word(7) = c.step;
        p.Word(8) = c.target;
        int calls = 0;
        bool reached_before_end = false;
        while (FadeAction(e, &p, &core_, now_) == 0) {
            ASSERT_LT(++calls, 100);
            reached_before_end = e->GetAlpha() == c.target / 100.0;
        }
        EXPECT_TRUE(reached_before_end) << "finishes on the call after the target";
        EXPECT_EQ(e->GetAlpha(), c.target / 100.0);
    }
    Entity* e = Make(0, 0);
    ApplyParams p = Params();
    p.Word(8) = 50;
    EXPECT_EQ(FadeAction(e, &p, &core_, now_), 1) << "a step of 0 ends at once";
    EXPECT_EQ(e->GetAlpha(), 1.0);
}

TEST_F(EntityActionsTest, ResizeShowAndWait) {
    Entity* e = Make(0, 0, 10, 10);
    ApplyParams p = Params();
    // Words 7, 8 and 9 are target width, target height and step. The height already fits; the
    // width would pass from 19 to 22 and is cut to 20.
    p.Word(7) = 20;
    p.Word(8) = 10;
    p.Word(9) = 3;
    std::vector<int32_t> widths;
    while (ResizeAction(e, &p, &core_, now_) == 0) {
        widths.push_back(e->GetWidth());
        ASSERT_LT(widths.size(), 10u);
    }
    EXPECT_EQ(widths, (std::vector<int32_t>{13, 16, 19, 20}));
    // A step of 0 snaps a smaller size up at once and leaves a larger one.
    Entity* f = Make(0, 0, 10, 30);
    ApplyParams q = Params();
    q.Word(7) = 20;
    q.Word(8) = 20;
    ResizeAction(f, &q, &core_, now_);
    EXPECT_EQ(f->GetWidth(), 20);
    EXPECT_EQ(f->GetHeight(), 30);

    ApplyParams show = Params();
    show.Word(7) = 0;
    EXPECT_EQ(ShowAction(e, &show, &core_, now_), 1);
    EXPECT_EQ(e->visible, 0);
    show.Word(7) = 1;
    ShowAction(e, &show, &core_, now_);
    EXPECT_EQ(e->visible, 1);

    ApplyParams wait = Params();
    wait.delay = 100;
    // The first call marks the start. Unsigned subtraction gives 0x24 - 0xFFFFFFC0 = 0x64, exactly
    // the delay of 100, although the clock passed zero.
    EXPECT_EQ(WaitAction(nullptr, &wait, &core_, 0xFFFFFFC0u), 0);
    EXPECT_EQ(WaitAction(nullptr, &wait, &core_, 0x00000024u), 1) << "across the wrap";
    ApplyParams zero = Params();
    EXPECT_EQ(WaitAction(nullptr, &zero, &core_, 5), 1);
    EXPECT_EQ(NoAction(nullptr, &zero, &core_, 5), 1);
}

TEST_F(EntityActionsTest, FrameAnimationModes) {
    int32_t id = scene_test::RegisterImage(2, 2, 4, 0, scene_test::Fill32(16, 0xFF0000FF),
                                           {100, 100, 100, 100});
    auto make = [&] {
        Entity* e = core_.CreateEntity(BIT_SINGLE, "", 0, 0, 2, 2, 0, 1, 1, 1.0);
        e->SetImage(id, 0, 0, 2, 2, 0xff00ff);
        e->AddToLayer(core_.renderer(), 1);
        return e;
    };
    // Mode 1 (step) with count 3: three frames, finishing with the third.
    Entity* e = make();
    ApplyParams p = Params();
    p.Word(7) = 1;
    p.Word(8) = 3;
    EXPECT_EQ(FrameAnimAction(e, &p, &core_, now_), 0);
    EXPECT_EQ(FrameAnimAction(e, &p, &core_, now_), 0);
    EXPECT_EQ(FrameAnimAction(e, &p, &core_, now_), 1);
    EXPECT_EQ(e->GetFrame(), 3u);
    // The action has taken over the frame's delay as its period.
    EXPECT_EQ(p.period, 100);
    // Mode 3 shows the frame named by the count and finishes at once.
    Entity* f = make();
    ApplyParams q = Params();
    q.Word(7) = 3;
    q.Word(8) = 2;
    EXPECT_EQ(FrameAnimAction(f, &q, &core_, now_), 1);
    EXPECT_EQ(f->GetFrame(), 2u);
    // Mode 0 with a time limit ends on the last frame.
    Entity* g = make();
    ApplyParams r = Params();
    r.delay = 250;
    EXPECT_EQ(FrameAnimAction(g, &r, &core_, 1000), 0);
    // At 100 per frame, 150 elapsed is frame 1. At 251 the limit of 250 has passed, so the action
    // jumps to frame 3 although time alone would give frame 2.
    EXPECT_EQ(FrameAnimAction(g, &r, &core_, 1150), 0);
    EXPECT_EQ(g->GetFrame(), 1u);
    EXPECT_EQ(FrameAnimAction(g, &r, &core_, 1251), 1);
    EXPECT_EQ(g->GetFrame(), 3u);
    // Mode 0 counting loops: each call on the last frame counts once.
    Entity* h = make();
    ApplyParams s = Params();
    s.Word(8) = 2;
    EXPECT_EQ(FrameAnimAction(h, &s, &core_, 2000), 0);
    // The count drops only on a call that finds the last frame already showing, so this one is not
    // counted.
    EXPECT_EQ(FrameAnimAction(h, &s, &core_, 2350), 0);  // shows frame 3
    EXPECT_EQ(FrameAnimAction(h, &s, &core_, 2360), 0);  // count 2 -> 1
    EXPECT_EQ(FrameAnimAction(h, &s, &core_, 2370), 1);  // count 1 -> 0
    // Mode 2 writes the elapsed time and ends once it exceeds the count.
    Entity* k = make();
    ApplyParams t = Params();
    t.Word(7) = 2;
    t.Word(8) = 300;
    EXPECT_EQ(FrameAnimAction(k, &t, &core_, 5000), 0);
    EXPECT_EQ(FrameAnimAction(k, &t, &core_, 5200), 0);
    // In this mode delay is a result, 5200 - 5000, and not a limit.
    EXPECT_EQ(t.delay, 200);
    EXPECT_EQ(FrameAnimAction(k, &t, &core_, 5301), 1);
    // Without an image mode 0 ends at once.
    Entity* plain = Make(0, 0);
    ApplyParams u = Params();
    EXPECT_EQ(FrameAnimAction(plain, &u, &core_, now_), 1);
}

TEST_F(EntityActionsTest, RepeatDeliversFourTimesAndLendsItsData) {
    std::vector<Heard> log;
    auto* owner = new RecordingOwner(1, &log, nullptr);
    core_.RegisterInteractive(owner);
    int record = 42;  // the data stays its maker's: a free of it would fail under ASan
    ApplyParams p;
    InitApplyParams(&p, 30, 210003, &record, owner->GetControlId());
    // For this action delay is the number of deliveries, not a time.
    p.delay = 4;
    int32_t apply = core_.AddApplyArgs(0, p, RepeatCommandAction, 0, 0, 0, 2);
    ASSERT_NE(apply, 0);
    int ticks = 0;
    // Deliveries fall at 1030, 1060, 1090 and 1120, and the tick at 1150 ends the apply. The limit
    // of 20 keeps an endless run from hanging the test.
    for (uint32_t t = 1030; core_.HasWork() && ticks < 20; t += 30, ++ticks) {
        At(t);
        core_.UpdateApplies();
    }
    ASSERT_EQ(log.size(), 4u);
    for (const Heard& h : log) {
        EXPECT_EQ(h.code, 210003);
        EXPECT_TRUE(h.had_data);
    }
    EXPECT_EQ(ticks, 5) << "four deliveries, then the end one tick later";
    EXPECT_EQ(record, 42);
}

}  // namespace
