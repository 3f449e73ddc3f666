// Waitable objects, waits on several of them, recursive critical sections and interlocked
// counters, with the results the Windows calls give, so code written against that model
// keeps its behaviour.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;   // INFINITE
constexpr uint32_t kWaitObject0 = 0;          // WAIT_OBJECT_0 (+ index)
constexpr uint32_t kWaitTimeout = 258;        // WAIT_TIMEOUT
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu; // WAIT_FAILED

// Base of everything a wait can name (events, thread handles). All state changes and waits
// go through one process-wide lock, so a wait on several objects sees one consistent state.
class Waitable {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();

protected:
    friend uint32_t WaitForMultiple(std::span<Waitable* const> objects, uint32_t timeout_ms);
    // Both are called with the process-wide wait lock held.
    virtual bool IsSignalledLocked() const = 0;
    virtual void ConsumeLocked() {}  // an auto-reset object resets itself here
    // Wakes every waiter so it re-checks its objects; call after a state change that may
    // signal, with or without the wait lock held.
    static void NotifyAll();
    static std::mutex& WaitLock();
};

// Manual-reset events stay signalled until Reset; auto-reset events are consumed by exactly
// the one wait they satisfy.
class Event : public Waitable {
public:
    Event(bool manual_reset, bool initially_set);
    void Set();
    void Reset();
    bool IsSet() const;

protected:
    bool IsSignalledLocked() const override;
    void ConsumeLocked() override;

private:
    const bool manual_reset_;
    bool signalled_;
};

// Any-of wait: the lowest signalled index wins (kWaitObject0 + index); kWaitTimeout when none
// became signalled in time; kWaitFailed for an empty list or a null entry.
uint32_t WaitForMultiple(std::span<Waitable* const> objects, uint32_t timeout_ms);
uint32_t WaitForSingle(Waitable& object, uint32_t timeout_ms);

// Recursive, as a Windows critical section: the owner may enter again.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// The counters callers keep as LONG.
using AtomicLong = std::atomic<int32_t>;

int32_t InterlockedIncrement(AtomicLong& value);  // returns the new value
int32_t InterlockedDecrement(AtomicLong& value);  // returns the new value
int32_t InterlockedExchange(AtomicLong& value, int32_t new_value);  // returns the old value
// Stores exchange when the value equals comparand; returns the old value either way.
int32_t InterlockedCompareExchange(AtomicLong& value, int32_t exchange, int32_t comparand);

}  // namespace platform
