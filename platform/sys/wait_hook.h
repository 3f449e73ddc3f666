// A thread's blocking waits can be handed to a hook of that thread, so that a thread which
// must stay responsive (the UI thread: paint, the windows marked live) keeps doing that work
// while it waits. Every wait of this layer and of the message and network layers asks for the
// hook: sleeps, event, thread and multi-object waits, fd polls, send-with-timeout.
//
// With a hook installed, a wait no longer blocks: it checks its condition without waiting and
// calls Pump with the time left, cut to slices of kWaitHookSliceMs, until the condition holds
// or the time is up. A wait made while the hook pumps (a live window's handler that waits)
// blocks plainly: the hook is never entered twice on one thread.
#pragma once

#include <poll.h>

#include <cstdint>

namespace platform {

constexpr uint32_t kWaitHookSliceMs = 10;

class WaitHook {
public:
    virtual ~WaitHook() = default;
    // Does the thread's own work for at most max_ms milliseconds; may return earlier.
    virtual void Pump(uint32_t max_ms) = 0;
};

// The calling thread's hook (not owned; null removes it). Gives the previous one.
WaitHook* SetThreadWaitHook(WaitHook* hook);
// The hook a wait of the calling thread should use now: null when none is installed or when
// the hook is already pumping on this thread.
WaitHook* ActiveWaitHook();

// Calls the active hook's Pump for up to max_ms (cut to one slice), marking the thread as
// pumping meanwhile. False, doing nothing, when there is no active hook.
bool PumpWaitHook(uint32_t max_ms);

// poll() that lets the calling thread's hook run while it waits; same arguments and results.
int HookedPoll(pollfd* fds, nfds_t count, int timeout_ms);

}  // namespace platform
