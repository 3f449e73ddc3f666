#include "platform/sys/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/sys/wait_hook.h"

namespace platform {

namespace {

// One lock and one condition for every waitable object. They are never destroyed, so a
// detached thread that ends during process exit can still signal its handle safely.
struct WaitCore {
    std::mutex mutex;
    std::condition_variable changed;
};

WaitCore& Core() {
    static WaitCore* const core = new WaitCore;
    return *core;
}

}  // namespace

Waitable::~Waitable() = default;

std::mutex& Waitable::WaitLock() {
    return Core().mutex;
}

void Waitable::NotifyAll() {
    Core().changed.notify_all();
}

Event::Event(bool manual_reset, bool initially_set)
    : manual_reset_(manual_reset), signalled_(initially_set) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        if (signalled_)
            return;  // nothing changes, nobody needs to look again
        signalled_ = true;
    }
    NotifyAll();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(WaitLock());
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(WaitLock());
    return signalled_;
}

bool Event::IsSignalledLocked() const {
    return signalled_;
}

void Event::ConsumeLocked() {
    if (!manual_reset_)
        signalled_ = false;
}

uint32_t WaitForMultiple(std::span<Waitable* const> objects, uint32_t timeout_ms) {
    if (objects.empty())
        return kWaitFailed;
    for (Waitable* object : objects) {
        if (object == nullptr)
            return kWaitFailed;
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout_ms == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);

    if (timeout_ms != 0 && ActiveWaitHook()) {
        // The thread's hook works between checks that do not block.
        for (;;) {
            uint32_t result = WaitForMultiple(objects, 0);
            if (result != kWaitTimeout) {
                return result;
            }
            uint32_t slice = kWaitHookSliceMs;
            if (!forever) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count();
                if (left <= 0) {
                    return kWaitTimeout;
                }
                slice = static_cast<uint32_t>(std::min<int64_t>(left, kWaitHookSliceMs));
            }
            PumpWaitHook(slice);
        }
    }

    WaitCore& core = Core();
    std::unique_lock<std::mutex> lock(core.mutex);
    for (;;) {
        // Scan in order under the lock: the lowest signalled index wins, and only the
        // object that satisfies this wait is consumed.
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->IsSignalledLocked()) {
                objects[i]->ConsumeLocked();
                return kWaitObject0 + static_cast<uint32_t>(i);
            }
        }
        if (forever) {
            core.changed.wait(lock);
        } else {
            if (timeout_ms == 0 || Clock::now() >= deadline)
                return kWaitTimeout;
            core.changed.wait_until(lock, deadline);
        }
    }
}

uint32_t WaitForSingle(Waitable& object, uint32_t timeout_ms) {
    Waitable* const one[] = {&object};
    return WaitForMultiple(one, timeout_ms);
}

// Arithmetic goes through uint32_t so that wrapping at the ends of the range is defined, as
// the LONG counters wrap on Windows.
int32_t InterlockedIncrement(AtomicLong& value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value.fetch_add(1)) + 1u);
}

int32_t InterlockedDecrement(AtomicLong& value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value.fetch_sub(1)) - 1u);
}

int32_t InterlockedExchange(AtomicLong& value, int32_t new_value) {
    return value.exchange(new_value);
}

int32_t InterlockedCompareExchange(AtomicLong& value, int32_t exchange, int32_t comparand) {
    int32_t expected = comparand;
    value.compare_exchange_strong(expected, exchange);
    return expected;  // the old value, whether or not it was replaced
}

}  // namespace platform
