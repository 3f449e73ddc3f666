/*
 * Pairs an action on construction with its reverse on destruction; a null pointer makes both do
 * nothing.
 */
#include "base/lock.h"

CLockGuard::CLockGuard(platform::CriticalSection* section) : section_(section) {
    if (section_) {
        section_->Enter();
    }
}

CLockGuard::~CLockGuard() {
    if (section_) {
        section_->Leave();
    }
}

CCountGuard::CCountGuard(platform::AtomicLong* counter) : counter_(counter) {
    if (counter_) {
        ++*counter_;
    }
}

CCountGuard::~CCountGuard() {
    if (counter_) {
        --*counter_;
    }
}
