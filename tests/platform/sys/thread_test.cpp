/*
 * Tests thread handles as waitable objects: their exit codes, joins, lifetime and ids, plus the
 * tick counter. Many bodies first block on a manual-reset event named go, so the test can examine
 * a thread that is surely still running and then choose when it ends. Tests that join share their
 * locals by reference. Those that drop the handle keep their events in shared pointers owned by
 * the body as well, since nothing else holds the locals alive for it.
 */
#include "platform/sys/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace platform {
namespace {

constexpr uint32_t kBound = 5000;

TEST(ThreadTest, HandleIsSignalledAtTheEndWithTheExitCode) {
    // The values span the 32-bit range, so an exit code must come back unchanged even with all
    // bits set.
    for (const uint32_t code : {0u, 1u, 42u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        Event go(true, false);
        auto thread = Thread::Start([&go, code] {
            WaitForSingle(go, kBound);
            return code;
        });
        ASSERT_NE(thread, nullptr);
        // The body is still held at go, so these three checks do not race with its end.
        EXPECT_EQ(thread->ExitCode(), kStillActive);
        EXPECT_EQ(WaitForSingle(*thread, 0), kWaitTimeout);
        EXPECT_FALSE(thread->Join(20));
        go.Set();
        ASSERT_TRUE(thread->Join(kBound));
        EXPECT_EQ(thread->ExitCode(), code);
        // An ended thread stays signalled for every later wait.
        EXPECT_EQ(WaitForSingle(*thread, 0), kWaitObject0);
        EXPECT_TRUE(thread->Join(0));
    }
}

TEST(ThreadTest, EmptyBodyGivesNoThread) {
    // An empty body yields a null handle instead of a thread that would fail later.
    EXPECT_EQ(Thread::Start(nullptr), nullptr);
}

TEST(ThreadTest, WaitOnThreadAndEvent) {
    struct Case {
        const char* name;
        bool thread_first;
        bool end_thread;
        bool set_event;
        uint32_t expect;  // index in the wait list
    };
    const Case cases[] = {
        {"thread ends, event clear", false, true, false, 1},
        {"event set, thread running", false, false, true, 0},
        {"both, thread listed first", true, true, true, 0},
        {"both, event listed first", false, true, true, 0},
        {"neither", true, false, false, kWaitTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event go(true, false);
        Event event(false, false);
        // The thread returns its own wait result; this test reads only the signalled state, not
        // the exit code.
        auto thread = Thread::Start([&go] { return WaitForSingle(go, kBound); });
        ASSERT_NE(thread, nullptr);
        if (c.end_thread) {
            go.Set();
            // Joined first, so the thread is certainly signalled before the wait below and list
            // order alone decides the winner.
            ASSERT_TRUE(thread->Join(kBound));
        }
        if (c.set_event)
            event.Set();
        Waitable* objects[2] = {&event, thread.get()};
        if (c.thread_first)
            std::swap(objects[0], objects[1]);
        // The row that expects a time-out has to sit through its whole wait, so it gets 20 ms; the
        // others return as soon as an object is ready.
        EXPECT_EQ(WaitForMultiple(objects, c.expect == kWaitTimeout ? 20 : kBound), c.expect);
        // The event is consumed only when it was the one returned.
        const bool event_returned = c.expect == (c.thread_first ? 1u : 0u);
        // In "both, thread listed first" the wait returns 0, the thread, and the event at index 1
        // stays set. In "event set, thread running" index 0 is the event, so it ends up clear.
        EXPECT_EQ(event.IsSet(), c.set_event && !event_returned);
        // Releases the thread in rows that left it running. For the others it repeats a Set on a
        // manual-reset event, which changes nothing.
        go.Set();
        ASSERT_TRUE(thread->Join(kBound));
    }
}

TEST(ThreadTest, WaitBlockedOnEventWakesWhenThreadEnds) {
    Event go(true, false), never(false, false);
    auto thread = Thread::Start([&go] {
        WaitForSingle(go, kBound);
        return 7u;
    });
    ASSERT_NE(thread, nullptr);
    // The delay makes it likely that the test thread is already blocked on both objects when the
    // body ends, so the end of a thread has to wake a waiter and not merely be found by a first
    // check.
    auto releaser = Thread::Start([&go] {
        Sleep(20);
        go.Set();
        return 0u;
    });
    ASSERT_NE(releaser, nullptr);
    Waitable* const objects[] = {&never, thread.get()};
    EXPECT_EQ(WaitForMultiple(objects, kBound), kWaitObject0 + 1);
    EXPECT_EQ(thread->ExitCode(), 7u);
    EXPECT_TRUE(releaser->Join(kBound));
}

// The end of a thread acts like a manual-reset event: one joiner does not use it up, so all three
// must succeed.
TEST(ThreadTest, SeveralJoinersAllSeeTheEnd) {
    Event go(true, false);
    auto thread = Thread::Start([&go] { return WaitForSingle(go, kBound); });
    ASSERT_NE(thread, nullptr);
    std::atomic<int> joined{0};
    std::vector<std::shared_ptr<Thread>> joiners;
    for (int i = 0; i < 3; ++i) {
        joiners.push_back(Thread::Start([&] {
            if (thread->Join(kBound))
                ++joined;
            return 0u;
        }));
        ASSERT_NE(joiners.back(), nullptr);
    }
    go.Set();
    for (auto& j : joiners)
        ASSERT_TRUE(j->Join(kBound));
    EXPECT_EQ(joined.load(), 3);
}

TEST(ThreadTest, DroppedHandleLetsTheThreadRunOn) {
    // Nobody joins this thread, so it may outlive the test function. The body holds its own
    // references to both events.
    auto go = std::make_shared<Event>(true, false);
    auto done = std::make_shared<Event>(true, false);
    auto thread = Thread::Start([go, done] {
        WaitForSingle(*go, kBound);
        done->Set();
        return 0u;
    });
    ASSERT_NE(thread, nullptr);
    // Dropped while the body still waits at go, so the thread has its main work ahead of it when
    // the handle goes.
    thread.reset();
    go->Set();
    EXPECT_EQ(WaitForSingle(*done, kBound), kWaitObject0);
}

TEST(ThreadTest, LastHandleDroppedInsideItsOwnThread) {
    // The body is built before its own handle exists. The shared slot lets the test fill the
    // handle in afterwards, and go keeps the body from reading it too early.
    auto slot = std::make_shared<std::shared_ptr<Thread>>();
    auto go = std::make_shared<Event>(true, false);
    auto done = std::make_shared<Event>(true, false);
    // Starts as true so that a result never stored fails the check.
    std::atomic<bool> self_join{true};
    std::atomic<uint32_t> self_join_ms{0};
    auto thread = Thread::Start([slot, go, done, &self_join, &self_join_ms] {
        WaitForSingle(*go, kBound);
        // Joining itself can never succeed; it must say so at once rather than hang.
        const uint32_t start = GetTickCount();
        self_join = (*slot)->Join(kBound);
        self_join_ms = GetTickCount() - start;
        slot->reset();  // the last reference: the handle dies on its own thread
        done->Set();
        return 0u;
    });
    ASSERT_NE(thread, nullptr);
    *slot = thread;
    thread.reset();
    // Set only after the slot is filled and the local handle dropped; that order makes the slot's
    // reference the last one.
    go->Set();
    // Twice the bound, because a self-join that wrongly waited would itself take up to kBound; the
    // checks below can then still report it.
    ASSERT_EQ(WaitForSingle(*done, kBound * 2), kWaitObject0);
    EXPECT_FALSE(self_join.load());
    EXPECT_LT(self_join_ms.load(), kBound / 2);
}

TEST(ThreadTest, BodyOwningItsHandleIsReleasedAtTheEnd) {
    // The body keeps the only handle; it goes when the body is done, on the thread itself.
    auto go = std::make_shared<Event>(true, false);
    auto gone = std::make_shared<Event>(true, false);
    // Lives inside the body's captures and sets gone when it is destroyed, which reveals when the
    // body itself has been released.
    struct Watch {
        explicit Watch(std::shared_ptr<Event> e) : gone(std::move(e)) {}
        ~Watch() { gone->Set(); }
        std::shared_ptr<Event> gone;
    };
    auto slot = std::make_shared<std::shared_ptr<Thread>>();
    // Held through a shared pointer, so copies of the body share one Watch and gone is set when
    // the last copy dies.
    auto thread = Thread::Start([go, slot, watch = std::make_shared<Watch>(gone)] {
        WaitForSingle(*go, kBound);
        // Body and slot would otherwise keep each other alive, since the body owns the slot and
        // the slot holds the handle. Moving the handle into a local empties the slot and releases
        // the handle on return.
        std::shared_ptr<Thread> self = std::move(*slot);
        return self ? 0u : 1u;
    });
    ASSERT_NE(thread, nullptr);
    *slot = std::move(thread);
    go->Set();
    EXPECT_EQ(WaitForSingle(*gone, kBound), kWaitObject0);
}

TEST(ThreadTest, ThreadLocalsAreGoneBeforeTheHandleIsSignalled) {
    // Per-thread objects (a message queue, say) must be torn down before joiners go on.
    static std::atomic<bool> destroyed;
    // Reset here because a static keeps its value if the test is run again in the same process.
    destroyed = false;
    struct PerThread {
        ~PerThread() {
            Sleep(20);  // make a joiner that does not wait for this visible
            destroyed = true;
        }
    };
    auto thread = Thread::Start([] {
        // Constructed when this line runs on the new thread and destroyed at thread exit, after
        // the body has returned. A Join tied to the body's return alone would therefore come back
        // too early.
        thread_local PerThread per_thread;
        (void)per_thread;
        return 0u;
    });
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Join(kBound));
    EXPECT_TRUE(destroyed.load());
}

TEST(ThreadTest, IdsAreNonZeroDistinctAndMatchTheHandle) {
    constexpr int kThreads = 8;
    const uint32_t main_id = CurrentThreadId();
    EXPECT_NE(main_id, 0u);
    EXPECT_EQ(CurrentThreadId(), main_id);

    Event go(true, false);
    std::vector<std::shared_ptr<Thread>> threads;
    // Sized once up front, since atomics cannot be moved when a vector grows.
    std::vector<std::atomic<uint32_t>> seen(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(Thread::Start([&go, &seen, i] {
            seen[i] = CurrentThreadId();
            WaitForSingle(go, kBound);  // all alive at once
            return seen[i] == CurrentThreadId() ? 0u : 1u;
        }));
        ASSERT_NE(threads.back(), nullptr);
    }
    // Opened only after all eight threads have started. An id freed by an early exit could
    // otherwise be handed out again and look like a duplicate.
    go.Set();
    std::set<uint32_t> ids{main_id};
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(threads[i]->Join(kBound));
        EXPECT_EQ(threads[i]->ExitCode(), 0u);
        EXPECT_NE(threads[i]->Id(), 0u);
        EXPECT_EQ(seen[i].load(), threads[i]->Id());
        ids.insert(threads[i]->Id());
    }
    // Eight threads plus the main one: a set of 9 means that no two ids are equal.
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads + 1));
}

TEST(TickTest, FollowsTheMonotonicClockInMilliseconds) {
    using namespace std::chrono;
    auto steady_ms = [] {
        return static_cast<uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    const uint32_t before = steady_ms();
    const uint32_t tick = GetTickCount();
    // The tick lies between two clock readings. The unsigned differences hold across a wrap:
    // before 0xFFFFFFFF, tick 0 and after 1 give 1 <= 2.
    const uint32_t after = steady_ms();
    // Differences modulo 2^32, as callers compute them.
    EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));

    const uint32_t start = GetTickCount();
    Sleep(25);
    const uint32_t elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 24u);  // lower bound only; a loaded machine may sleep longer
    Sleep(0);                 // yields and returns
}

}  // namespace
}  // namespace platform
