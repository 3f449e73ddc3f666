// Threads with numeric ids and waitable handles, the millisecond tick and sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sys/sync.h"

namespace platform {

constexpr uint32_t kStillActive = 259;  // STILL_ACTIVE: exit code of a running thread

// A thread handle: signalled once the thread's body has returned. Dropping the last
// reference to a running thread lets it run on to its end (as closing a Windows handle does).
class Thread : public Waitable {
public:
    // Starts `body` on a new thread; null when the system refuses a thread.
    static std::shared_ptr<Thread> Start(std::function<uint32_t()> body);
    ~Thread() override;

    uint32_t Id() const { return id_; }
    // Waits for the end; true when the thread has ended (or had ended). Called from the
    // thread itself it returns false at once, since that end cannot come during the wait.
    bool Join(uint32_t timeout_ms = kInfinite);
    // The body's result, or kStillActive while it runs.
    uint32_t ExitCode() const;

protected:
    bool IsSignalledLocked() const override;

private:
    Thread() = default;
    struct State;
    std::shared_ptr<State> state_;
    uint32_t id_ = 0;
};

// Id of the calling thread: unique among live threads of the process, never 0.
uint32_t CurrentThreadId();

// Milliseconds of the monotonic clock, wrapping at 2^32; callers subtract modulo 2^32.
uint32_t GetTickCount();
void Sleep(uint32_t ms);

}  // namespace platform
