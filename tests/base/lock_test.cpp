/*
 * Tests the scope guards for a recursive lock and for an atomic counter. The main concern is that
 * both are undone however a scope ends: at its end, by an early return or by an exception.
 * FreeForOthers is the probe for the lock, while the counter is simply read. Two further tests run
 * four threads at once to check exclusion and counting under load.
 */
#include "base/lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Whether another thread can take the section right now.
bool FreeForOthers(CLock& lock) {
    // The try has to come from a second thread, because a recursive section would let its owner in
    // again. The join makes the result safe to read here.
    bool taken = false;
    std::thread other([&] {
        taken = lock.Section()->TryEnter();
        if (taken) {
            // Leaves again on the same thread that entered, so the probe does not change the state
            // it measures.
            lock.Unlock();
        }
    });
    other.join();
    return taken;
}

// The depth goes 1, 2, 3 with the guard, then back to 2 when the guard ends. One Unlock leaves 1,
// which still keeps others out, and only the last one frees the section.
TEST(Lock, RecursiveReentryIsHeldUntilTheLastLeave) {
    CLock lock;
    lock.Lock();
    lock.Lock();
    {
        CLockGuard guard(lock);  // a third level by the same thread
        EXPECT_FALSE(FreeForOthers(lock));
    }
    lock.Unlock();
    EXPECT_FALSE(FreeForOthers(lock));
    lock.Unlock();
    EXPECT_TRUE(FreeForOthers(lock));
}

TEST(Lock, GuardLeavesOnEveryWayOut) {
    CLock lock;
    auto early_return = [&](bool leave_early) {
        CLockGuard guard(lock);
        if (leave_early) {
            return 1;
        }
        return 2;
    };
    EXPECT_EQ(early_return(true), 1);
    EXPECT_TRUE(FreeForOthers(lock));
    EXPECT_EQ(early_return(false), 2);
    EXPECT_TRUE(FreeForOthers(lock));
    try {
        CLockGuard guard(lock.Section());
        // Unwinding destroys the guard before the handler runs, so the section must be free after
        // the catch.
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOthers(lock));
    CLockGuard none(static_cast<platform::CriticalSection*>(nullptr));  // guards nothing
}

TEST(Lock, GuardSerialisesThreads) {
    CLock lock;
    long shared = 0;  // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CLockGuard guard(lock);
                ++shared;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Four threads with 10000 steps each; if two steps overlapped, an update could be lost and the
    // sum would fall short.
    EXPECT_EQ(shared, 40000);
}

// Each way out uses the same counter, so a decrement missed by one would also show in the next.
// Nested guards add up: 2 is seen inside, and 0 must remain.
TEST(CountGuard, DecrementsOnEveryWayOut) {
    platform::AtomicLong in_flight{0};
    enum Way { kEnd, kReturn, kThrow, kNested };
    for (Way way : {kEnd, kReturn, kThrow, kNested}) {
        SCOPED_TRACE(way);
        int seen_inside = 0;
        auto body = [&]() -> int {
            CCountGuard guard(&in_flight);
            seen_inside = in_flight.load();
            if (way == kReturn) {
                return 1;
            }
            if (way == kThrow) {
                throw std::runtime_error("request failed");
            }
            if (way == kNested) {
                CCountGuard inner(&in_flight);
                seen_inside = in_flight.load();
            }
            return 0;
        };
        try {
            body();
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(seen_inside, way == kNested ? 2 : 1);
        EXPECT_EQ(in_flight.load(), 0);
    }
}

TEST(CountGuard, CountsConcurrentHolders) {
    platform::AtomicLong in_flight{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CCountGuard guard(&in_flight);
                // The thread's own guard is already counted, so at least 1 is certain whatever the
                // other threads do.
                EXPECT_GE(in_flight.load(), 1);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(in_flight.load(), 0);
}

}  // namespace
