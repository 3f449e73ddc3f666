#include "platform/sys/thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sys/wait_hook.h"

namespace platform {

namespace {

thread_local uint32_t t_thread_id = 0;

// Ids come from one counter, so an id is not handed out again while its thread lives (it
// would take 2^32 threads to wrap).
uint32_t NewThreadId() {
    static std::atomic<uint32_t> next{1};
    uint32_t id;
    do {
        id = next.fetch_add(1, std::memory_order_relaxed);
    } while (id == 0);
    return id;
}

// Destroyed with the thread's thread-local objects; constructed first on a started thread,
// so it runs after every thread-local the body created has been destroyed, and also when the
// thread is unwound without returning.
struct ExitHook {
    std::function<void(uint32_t)> on_exit;
    uint32_t code = kStillActive;
    ~ExitHook() {
        if (on_exit)
            on_exit(code);
    }
};

}  // namespace

// Shared by the handle and the running thread, so either may go first.
struct Thread::State {
    bool done = false;                  // guarded by the wait lock
    uint32_t exit_code = kStillActive;  // guarded by the wait lock

    void Finish(uint32_t code) {
        {
            std::lock_guard<std::mutex> lock(WaitLock());
            exit_code = code;
            done = true;
        }
        NotifyAll();
    }
};

std::shared_ptr<Thread> Thread::Start(std::function<uint32_t()> body) {
    if (!body)
        return nullptr;
    try {
        std::shared_ptr<Thread> thread(new Thread());
        thread->state_ = std::make_shared<State>();
        thread->id_ = NewThreadId();
        // Detached: the handle only observes the end, so dropping it (even from the thread
        // itself) never joins or blocks.
        std::thread([state = thread->state_, id = thread->id_, body = std::move(body)]() mutable {
            t_thread_id = id;
            thread_local ExitHook hook;
            hook.on_exit = [state = std::move(state)](uint32_t code) { state->Finish(code); };
            hook.code = body();
            body = nullptr;  // what the body captured is gone before anyone sees the end
        }).detach();
        return thread;
    } catch (const std::system_error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Thread::~Thread() = default;

bool Thread::Join(uint32_t timeout_ms) {
    // A thread cannot see its own end: answer at once instead of waiting in vain.
    if (CurrentThreadId() == id_)
        return false;
    return WaitForSingle(*this, timeout_ms) == kWaitObject0;
}

uint32_t Thread::ExitCode() const {
    std::lock_guard<std::mutex> lock(WaitLock());
    return state_->exit_code;
}

bool Thread::IsSignalledLocked() const {
    return state_->done;
}

uint32_t CurrentThreadId() {
    if (t_thread_id == 0)
        t_thread_id = NewThreadId();
    return t_thread_id;
}

uint32_t GetTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void Sleep(uint32_t ms) {
    if (ms == kInfinite) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    if (ActiveWaitHook()) {
        // The thread's hook works while the time passes.
        const uint32_t start = GetTickCount();
        for (uint32_t passed = 0; passed < ms; passed = GetTickCount() - start) {
            PumpWaitHook(ms - passed);
        }
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
