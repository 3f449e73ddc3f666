// Lock helpers of the base library.
#pragma once

#include "platform/sys/sync.h"

// A recursive critical section owned by its holder.
class CLock {
public:
    void Lock() { section_.Enter(); }
    void Unlock() { section_.Leave(); }
    platform::CriticalSection* Section() { return &section_; }

private:
    platform::CriticalSection section_;
};

// Enters the section on construction and leaves it on every way out of the scope.
class CLockGuard {
public:
    explicit CLockGuard(platform::CriticalSection* section);
    explicit CLockGuard(CLock& lock) : CLockGuard(lock.Section()) {}
    ~CLockGuard();
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    platform::CriticalSection* section_;
};

// Increments the counter on construction and decrements it on every way out of the scope.
class CCountGuard {
public:
    explicit CCountGuard(platform::AtomicLong* counter);
    ~CCountGuard();
    CCountGuard(const CCountGuard&) = delete;
    CCountGuard& operator=(const CCountGuard&) = delete;

private:
    platform::AtomicLong* counter_;
};
