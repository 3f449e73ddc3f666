/*
 * Keeps a per-thread hook running during waits: HookedPoll alternates polls that do not block with
 * calls to PumpWaitHook, whose t_pumping flag hides the hook from waits made inside Pump.
 */
#include "platform/sys/wait_hook.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

thread_local WaitHook* t_hook = nullptr;
thread_local bool t_pumping = false;

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

WaitHook* SetThreadWaitHook(WaitHook* hook) {
    WaitHook* old = t_hook;
    t_hook = hook;
    return old;
}

WaitHook* ActiveWaitHook() {
    return t_pumping ? nullptr : t_hook;
}

bool PumpWaitHook(uint32_t max_ms) {
    WaitHook* hook = ActiveWaitHook();
    if (!hook) {
        return false;
    }
    t_pumping = true;
    hook->Pump(std::min(max_ms, kWaitHookSliceMs));
    t_pumping = false;
    return true;
}

int HookedPoll(pollfd* fds, nfds_t count, int timeout_ms) {
    if (!ActiveWaitHook() || timeout_ms == 0) {
        return poll(fds, count, timeout_ms);
    }
    // A negative timeout waits without end; the deadline computed for it is not read.
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeout_ms, 0));
    for (;;) {
        int ready = poll(fds, count, 0);
        // An error (-1) ends the wait too, as it would in a plain poll.
        if (ready != 0) {
            return ready;
        }
        // With 25 ms left, the hook gets at most 10 ms, so input is noticed between slices.
        uint32_t left = kWaitHookSliceMs;
        if (timeout_ms > 0) {
            uint64_t now = NowMs();
            if (now >= deadline) {
                return 0;
            }
            left = static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kWaitHookSliceMs));
        }
        PumpWaitHook(left);
    }
}

}  // namespace platform
