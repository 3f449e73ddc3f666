/*
 * Tests events, waits on one or several objects, a re-entrant critical section and atomic 32-bit
 * operations. Table-driven cases first fix the single-threaded rules: what a wait returns and
 * which event it consumes. Threaded tests then run the same calls under contention, with events as
 * gates between the test thread and its workers. Locals are shared with the workers by reference,
 * so those threads are joined before the results are read and the locals go away.
 */
#include "platform/sys/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/sys/thread.h"

namespace platform {
namespace {

// Long enough that only a hang reaches it.
constexpr uint32_t kBound = 5000;

using Steady = std::chrono::steady_clock;

enum class Op { kSet, kReset, kWait, kIsSet };
struct Step {
    Op op;
    uint32_t expect = 0;  // kWait: the wait's result; kIsSet: 1 when set
};

// One fresh event and a script run against it in order, so each step sees the state left by the
// steps before it.
struct EventCase {
    const char* name;
    bool manual;
    bool initially_set;
    std::vector<Step> steps;
};

TEST(EventTest, ManualAndAutoReset) {
    const Step set{Op::kSet}, reset{Op::kReset};
    const Step hit{Op::kWait, kWaitObject0}, miss{Op::kWait, kWaitTimeout};
    // IsSet only looks: in "auto consumed by one wait" it runs twice and the wait that follows
    // still hits.
    const Step is_set{Op::kIsSet, 1}, is_clear{Op::kIsSet, 0};
    const EventCase cases[] = {
        {"manual set stays set", true, true, {hit, hit, is_set, reset, miss, is_clear}},
        {"manual starts clear", true, false, {miss, set, hit, hit, is_set}},
        {"manual reset when clear", true, false, {reset, miss, set, set, reset, miss}},
        {"auto consumed by one wait", false, true, {is_set, is_set, hit, miss, is_clear}},
        {"auto sets do not count", false, false, {set, set, hit, miss}},
        {"auto reset before wait", false, false, {set, reset, miss}},
        {"auto set again after consume", false, false, {set, hit, set, hit, miss}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        Event event(c.manual, c.initially_set);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.op) {
                case Op::kSet:
                    event.Set();
                    break;
                case Op::kReset:
                    event.Reset();
                    break;
                case Op::kWait:
                    // A zero timeout polls, so a miss returns without delay. A hit still consumes
                    // an auto-reset event: with {set, set, hit, miss} the second wait misses
                    // because two sets leave one signal, not two.
                    EXPECT_EQ(WaitForSingle(event, 0), step.expect);
                    break;
                case Op::kIsSet:
                    EXPECT_EQ(event.IsSet(), step.expect == 1);
                    break;
            }
        }
    }
}

// The three vectors run in parallel, one entry per event, and must have equal length. expect is
// the zero-based index of the winner, or kWaitTimeout when no event is set.
struct MultiCase {
    const char* name;
    std::vector<bool> manual;
    std::vector<bool> set_before;
    uint32_t expect;
    std::vector<bool> set_after;
};

TEST(WaitForMultipleTest, LowestSignalledWinsAndOnlyItIsConsumed) {
    const MultiCase cases[] = {
        {"manual: lowest set index",
         {true, true, true},
         {false, true, true},
         1,
         {false, true, true}},
        {"two auto set: second stays set", {false, false}, {true, true}, 0, {false, true}},
        {"manual first: auto behind it untouched", {true, false}, {true, true}, 0, {true, true}},
        {"auto behind clear manual is consumed", {true, false}, {false, true}, 1, {false, false}},
        {"none set", {false, true}, {false, false}, kWaitTimeout, {false, false}},
        {"last of many",
         std::vector<bool>(12, false),
         {false, false, false, false, false, false, false, false, false, false, false, true},
         11,
         std::vector<bool>(12, false)},
    };
    // Runs the table once as a pure poll and once with time to block; an event that is already set
    // must give the same answer both ways. Only "none set" uses up the 20 ms.
    for (const uint32_t timeout : {0u, 20u}) {
        for (const MultiCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", timeout " << timeout);
            // objects holds raw pointers into events. Each event has its own allocation, so its
            // address stays put when the vector grows.
            std::vector<std::unique_ptr<Event>> events;
            std::vector<Waitable*> objects;
            for (size_t i = 0; i < c.manual.size(); ++i) {
                events.push_back(std::make_unique<Event>(c.manual[i], c.set_before[i]));
                objects.push_back(events.back().get());
            }
            EXPECT_EQ(WaitForMultiple(objects, timeout), c.expect);
            for (size_t i = 0; i < events.size(); ++i) {
                // Looks at the losers as well as the winner. With two auto-reset events set, the
                // wait returns 0 and leaves {false, true}; a wait that consumed everything it
                // found signalled would leave both clear.
                EXPECT_EQ(events[i]->IsSet(), c.set_after[i]) << "event " << i;
            }
        }
    }
}

// One auto-reset event serves all four rows, so a failed call that consumed it would show up in
// the check straight after.
TEST(WaitForMultipleTest, BadListsFailWithoutConsuming) {
    Event set_auto(false, true);
    struct Case {
        const char* name;
        std::vector<Waitable*> objects;
    };
    const Case cases[] = {
        {"empty", {}},
        {"only null", {nullptr}},
        {"null after a set event", {&set_auto, nullptr}},
        {"null before a set event", {nullptr, &set_auto}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null anywhere fails the whole call, even behind an event that is ready: {&set_auto,
        // nullptr} gives kWaitFailed, not index 0. The list therefore has to be checked before any
        // object is consumed.
        EXPECT_EQ(WaitForMultiple(c.objects, 20), kWaitFailed);
        EXPECT_TRUE(set_auto.IsSet());
    }
}

TEST(WaitForMultipleTest, TimesOutAfterTheTimeout) {
    // One event of each kind, neither ever set, so both waits below can end only by running out of
    // time.
    Event manual(true, false), automatic(false, false);
    Waitable* const objects[] = {&manual, &automatic};
    for (const uint32_t timeout : {1u, 20u, 50u}) {
        SCOPED_TRACE(timeout);
        const auto start = Steady::now();
        EXPECT_EQ(WaitForMultiple(objects, timeout), kWaitTimeout);
        EXPECT_EQ(WaitForSingle(automatic, timeout), kWaitTimeout);
        // Two waits of `timeout` each; only the lower bound is checked.
        EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(2 * timeout));
    }
}

TEST(WaitForMultipleTest, WakesWhenAnotherThreadSets) {
    // Covers the wait with a deadline and the wait without one. With kInfinite a missed wake-up is
    // caught by the bounded Join below, not by the wait itself.
    for (const uint32_t timeout : {kBound, kInfinite}) {
        SCOPED_TRACE(timeout);
        Event a(false, false), b(true, false), c(false, false);
        // The start value differs from the expected index, so a waiter that stored nothing cannot
        // pass.
        std::atomic<uint32_t> result{0xDEAD};
        auto waiter = Thread::Start([&] {
            Waitable* const objects[] = {&a, &b, &c};
            result = WaitForMultiple(objects, timeout);
            return 0u;
        });
        ASSERT_NE(waiter, nullptr);
        Sleep(20);  // most likely blocked by now; the result must not depend on it
        c.Set();
        // Join comes before the checks: it ensures that result has been written and that the
        // waiter no longer uses the events of this loop pass.
        ASSERT_TRUE(waiter->Join(kBound));
        EXPECT_EQ(result.load(), kWaitObject0 + 2);
        // c is auto-reset, so the wait that returned its index must also have cleared it.
        EXPECT_FALSE(c.IsSet());
        EXPECT_FALSE(a.IsSet());
    }
}

// Four waiters compete for one auto-reset event. Each round sets work once, one waiter counts it
// and answers through ack, and only then does the next round begin. Without that handshake two
// sets could merge into one signal and the count would fall short of 200.
TEST(WaitForMultipleTest, EachAutoSetReleasesExactlyOneWaiter) {
    constexpr int kWaiters = 4;
    constexpr int kRounds = 200;
    // stop is manual-reset so that one Set releases all four waiters; an auto-reset event would
    // let just one of them go.
    Event work(false, false), ack(false, false), stop(true, false);
    std::atomic<int> consumed{0};
    std::vector<std::shared_ptr<Thread>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(Thread::Start([&] {
            Waitable* const objects[] = {&work, &stop};
            for (;;) {
                const uint32_t r = WaitForMultiple(objects, kBound);
                // Anything but work ends the loop, and the wait result becomes the exit code. That
                // lets the test thread tell a stop (index 1) from a time-out.
                if (r != kWaitObject0)
                    return r;
                // Counted before ack is set, so a round that has been acknowledged is already in
                // the total.
                ++consumed;
                ack.Set();
            }
        }));
        ASSERT_NE(waiters.back(), nullptr);
    }
    for (int round = 0; round < kRounds; ++round) {
        work.Set();
        ASSERT_EQ(WaitForSingle(ack, kBound), kWaitObject0) << "round " << round;
    }
    stop.Set();
    for (auto& waiter : waiters) {
        ASSERT_TRUE(waiter->Join(kBound));
        EXPECT_EQ(waiter->ExitCode(), kWaitObject0 + 1);  // ended by stop, not a time-out
    }
    EXPECT_EQ(consumed.load(), kRounds);
    // A leftover ack would mean that a second waiter had woken for the same Set.
    EXPECT_EQ(WaitForSingle(ack, 0), kWaitTimeout);
    EXPECT_FALSE(work.IsSet());
}

// Two threads take turns: each sets the other's event and then waits for its own. A Set can land
// just before the other side blocks, and the signal has to be kept for it. One lost signal would
// stall both sides until kBound runs out, which fails the round here and makes the partner return
// 1. The 2000 rounds give that narrow timing many chances to occur.
TEST(WaitForMultipleTest, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 2000;
    Event ping(false, false), pong(false, false);
    auto partner = Thread::Start([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingle(ping, kBound) != kWaitObject0)
                return 1u;
            pong.Set();
        }
        return 0u;
    });
    ASSERT_NE(partner, nullptr);
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        ASSERT_EQ(WaitForSingle(pong, kBound), kWaitObject0) << "round " << i;
    }
    ASSERT_TRUE(partner->Join(kBound));
    EXPECT_EQ(partner->ExitCode(), 0u);
}

TEST(CriticalSectionTest, OwnerReentersOthersWaitForTheLastLeave) {
    CriticalSection cs;
    // Probes from a new thread, because TryEnter on the owning thread succeeds by re-entry and
    // would prove nothing. The Join also keeps entered alive for as long as the probe uses it.
    auto other_can_enter = [&cs] {
        std::atomic<bool> entered{false};
        auto t = Thread::Start([&] {
            entered = cs.TryEnter();
            // Gives back what the probe took, so that probing leaves the section as it was.
            if (entered)
                cs.Leave();
            return 0u;
        });
        EXPECT_TRUE(t && t->Join(kBound));
        return entered.load();
    };
    cs.Enter();
    cs.Enter();
    // A successful TryEnter adds a level and needs its own Leave. The depth goes 1, 2, 3 here,
    // back to 1 after two leaves, and reaches 0 at the third, when another thread can get in.
    EXPECT_TRUE(cs.TryEnter());  // third level
    EXPECT_FALSE(other_can_enter());
    cs.Leave();
    cs.Leave();
    EXPECT_FALSE(other_can_enter());  // still one level held
    cs.Leave();
    EXPECT_TRUE(other_can_enter());
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kLoops = 5000;
    CriticalSection cs;
    int counter = 0;  // plain on purpose: only the section guards it
    int inside = 0;
    bool overlap = false;
    std::vector<std::shared_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(Thread::Start([&] {
            for (int i = 0; i < kLoops; ++i) {
                cs.Enter();
                // inside is touched only while the section is held, so it must go from 0 to 1
                // here. A value of 2 means that two threads are in at once.
                if (++inside != 1)
                    overlap = true;
                cs.Enter();  // nested entry by the owner
                ++counter;
                // This inner Leave drops one level only. If it released the section, the --inside
                // below would run unguarded.
                cs.Leave();
                --inside;
                cs.Leave();
            }
            return 0u;
        }));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto& t : threads)
        ASSERT_TRUE(t->Join(kBound * 4));
    // 4 threads times 5000 loops gives 20000; a lower value means that two unguarded increments
    // overlapped. The joins above make the plain int readable here.
    EXPECT_EQ(counter, kThreads * kLoops);
    EXPECT_FALSE(overlap);
}

TEST(InterlockedTest, ReturnValues) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    enum class Kind { kInc, kDec, kXchg, kCmpXchg };
    struct Case {
        const char* name;
        Kind kind;
        // arg is used by the two exchange kinds and comparand by compare-exchange alone; the other
        // rows put 0 there.
        int32_t initial, arg, comparand;
        int32_t returned, after;
    };
    const Case cases[] = {
        {"increment returns new", Kind::kInc, 0, 0, 0, 1, 1},
        {"increment to zero", Kind::kInc, -1, 0, 0, 0, 0},
        {"increment wraps", Kind::kInc, kMax, 0, 0, kMin, kMin},
        {"decrement returns new", Kind::kDec, 1, 0, 0, 0, 0},
        {"decrement below zero", Kind::kDec, 0, 0, 0, -1, -1},
        {"decrement wraps", Kind::kDec, kMin, 0, 0, kMax, kMax},
        {"exchange returns old", Kind::kXchg, 5, 7, 0, 5, 7},
        {"exchange same value", Kind::kXchg, -3, -3, 0, -3, -3},
        {"compare-exchange match", Kind::kCmpXchg, 5, 9, 5, 5, 9},
        {"compare-exchange mismatch", Kind::kCmpXchg, 5, 9, 4, 5, 5},
        {"compare-exchange negative", Kind::kCmpXchg, -1, kMin, -1, -1, kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh value for each row. The returned value and the stored one are checked
        // separately, because increment and decrement return the new value while both exchanges
        // return the old one.
        AtomicLong value{c.initial};
        int32_t r = 0;
        switch (c.kind) {
            case Kind::kInc:
                r = InterlockedIncrement(value);
                break;
            case Kind::kDec:
                r = InterlockedDecrement(value);
                break;
            case Kind::kXchg:
                r = InterlockedExchange(value, c.arg);
                break;
            case Kind::kCmpXchg:
                // The new value comes before the comparand. Starting from 5, (9, 5) returns 5 and
                // stores 9, while (9, 4) also returns 5 but stores nothing. The caller sees
                // success by comparing the result with the comparand, not from the result alone.
                r = InterlockedCompareExchange(value, c.arg, c.comparand);
                break;
        }
        EXPECT_EQ(r, c.returned);
        EXPECT_EQ(value.load(), c.after);
    }
}

TEST(InterlockedTest, ConcurrentCountersStayExact) {
    constexpr int kThreads = 4;
    constexpr int kLoops = 5000;
    AtomicLong up{0}, up_down{0}, cas{0};
    // Sized before any thread starts, so the outer vector never moves. Each thread appends only to
    // its own seen[t], which needs no lock.
    std::vector<std::vector<int32_t>> seen(kThreads);
    std::vector<std::shared_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(Thread::Start([&, t] {
            seen[t].reserve(kLoops);
            for (int i = 0; i < kLoops; ++i) {
                seen[t].push_back(InterlockedIncrement(up));
                // Even threads count up and odd ones down. Two of each make 10000 steps either way
                // and end at 0, so kThreads has to stay even.
                if (t % 2 == 0) {
                    InterlockedIncrement(up_down);
                } else {
                    InterlockedDecrement(up_down);
                }
                int32_t old = cas.load();
                for (;;) {
                    // On a mismatch the call returns the current value, which becomes the next
                    // guess. If old is 7 and another thread has already stored 8, got is 8,
                    // nothing is written, and the retry goes from 8 to 9.
                    const int32_t got = InterlockedCompareExchange(cas, old + 1, old);
                    if (got == old)
                        break;
                    old = got;
                }
            }
            return 0u;
        }));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto& t : threads)
        ASSERT_TRUE(t->Join(kBound * 4));
    EXPECT_EQ(up.load(), kThreads * kLoops);
    EXPECT_EQ(up_down.load(), 0);
    EXPECT_EQ(cas.load(), kThreads * kLoops);
    // Every increment returned its own new value: together they are exactly 1..N.
    std::vector<int32_t> all;
    for (const auto& s : seen)
        all.insert(all.end(), s.begin(), s.end());
    // After sorting, position i must hold i + 1. A number handed out twice pushes the later ones
    // out of place and is reported at the first wrong index.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kLoops));
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i], static_cast<int32_t>(i + 1));
    }
}

}  // namespace
}  // namespace platform
