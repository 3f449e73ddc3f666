/*
 * Checks that blocking calls hand their waiting time to a hook installed for the calling thread.
 * Each test puts a counting hook in place through a scope object, makes a real wait (sleep, event,
 * thread join or poll), then reads the hook's counters on that same thread. Helper threads end
 * some of the waits from outside. The timings are real, so the checks use bounds rather than exact
 * durations.
 */
#include "platform/sys/wait_hook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/sys/sync.h"
#include "platform/sys/thread.h"

namespace {

using namespace platform;

// Counts its calls and the longest slice it was given; optionally does work of its own.
class CountingHook : public WaitHook {
public:
    void Pump(uint32_t max_ms) override {
        ++calls;
        longest = std::max(longest, max_ms);
        if (inside) {
            inside();
        }
        // Uses up the slice it was granted, so the number of calls follows the time that passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
    }
    int calls = 0;
    uint32_t longest = 0;
    std::function<void()> inside;
};

// Declare it after the hook: locals are destroyed in reverse order, so the hook is uninstalled
// before it dies, also when an ASSERT returns early.
struct HookScope {
    explicit HookScope(WaitHook* hook) { SetThreadWaitHook(hook); }
    ~HookScope() { SetThreadWaitHook(nullptr); }
};

TEST(WaitHookTest, SleepPumpsInSlicesForTheWholeTime) {
    CountingHook hook;
    HookScope scope(&hook);
    uint32_t start = GetTickCount();
    Sleep(100);
    // The unsigned difference stays right even if the tick counter wraps during the sleep.
    EXPECT_GE(GetTickCount() - start, 100u);
    EXPECT_GE(hook.calls, 5);
    EXPECT_LE(hook.longest, kWaitHookSliceMs);
}

TEST(WaitHookTest, EventWaitEndsWhenAnotherThreadSetsIt) {
    CountingHook hook;
    HookScope scope(&hook);
    Event event(false, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        event.Set();
    });
    EXPECT_EQ(WaitForSingle(event, 5000), kWaitObject0);
    setter.join();
    EXPECT_GE(hook.calls, 1);
    EXPECT_FALSE(event.IsSet()) << "the auto-reset event is consumed by the wait it ends";
    uint32_t start = GetTickCount();
    EXPECT_EQ(WaitForSingle(event, 50), kWaitTimeout);
    EXPECT_GE(GetTickCount() - start, 45u);  // tick and clock round differently
}

TEST(WaitHookTest, AZeroWaitNeverPumps) {
    CountingHook hook;
    HookScope scope(&hook);
    Event event(true, false);
    EXPECT_EQ(WaitForSingle(event, 0), kWaitTimeout);
    EXPECT_EQ(hook.calls, 0);
}

TEST(WaitHookTest, WaitsInsideThePumpBlockPlainly) {
    CountingHook hook;
    // -1 tells "the pump never ran" apart from the expected 0.
    int nested_pumps = -1;
    hook.inside = [&] {
        // Pump has already counted the outer call here, so the difference holds nested calls only.
        int before = hook.calls;
        Sleep(15);
        nested_pumps = hook.calls - before;
    };
    HookScope scope(&hook);
    Sleep(5);
    EXPECT_EQ(nested_pumps, 0);
}

TEST(WaitHookTest, ThreadJoinAndPollPump) {
    CountingHook hook;
    HookScope scope(&hook);
    auto thread = Thread::Start([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return 7u;
    });
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->Join(5000));
    EXPECT_EQ(thread->ExitCode(), 7u);
    int after_join = hook.calls;
    EXPECT_GE(after_join, 1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    pollfd entry{fds[0], POLLIN, 0};
    EXPECT_EQ(HookedPoll(&entry, 1, 5000), 1);
    writer.join();
    EXPECT_GT(hook.calls, after_join);
    entry.revents = 0;
    char c;
    // Taking the one byte empties the pipe, so the next poll has nothing to report and runs into
    // its 30 ms limit, giving 0.
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    EXPECT_EQ(HookedPoll(&entry, 1, 30), 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
