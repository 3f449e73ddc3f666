// Helpers of the message-layer tests: windows of throw-away classes, a thread that pumps its
// queue, and a watchdog that ends a hung test in seconds.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/thread.h"
#include "tests/support/watchdog.h"

namespace msg_test {

using namespace platform;

using test_support::Watchdog;

// Registers a class of its own for `proc` and gives its name.
inline std::string MakeClass(WindowProc proc) {
    static std::atomic<int> counter{0};
    std::string name = "Test Class " + std::to_string(++counter);
    EXPECT_TRUE(RegisterWindowClass(WindowClass{name, std::move(proc)}));
    return name;
}

inline HWND MakeWindow(WindowProc proc, HWND parent = 0) {
    return CreateWindowEx(0, MakeClass(std::move(proc)), "", WS_POPUP, 0, 0, 0, 0, parent, 0,
                          nullptr);
}

inline int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs `done` checks while pumping the calling thread's queue; false after timeout_ms.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
    const int64_t deadline = NowMs() + timeout_ms;
    while (!done()) {
        if (NowMs() > deadline) {
            return false;
        }
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&msg);
        }
        MsgWaitForMultipleObjects({}, 10);
    }
    return true;
}

// A thread with one window that dispatches until WM_QUIT.
class PumpThread {
public:
    explicit PumpThread(WindowProc proc) {
        thread_ = std::thread([this, proc = std::move(proc)]() mutable {
            HWND hwnd = MakeWindow(std::move(proc));
            {
                std::lock_guard lock(mu_);
                hwnd_ = hwnd;
                thread_id_ = CurrentThreadId();
                ready_ = true;
            }
            cv_.notify_all();
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0) > 0) {
                DispatchMessage(&msg);
            }
        });
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~PumpThread() { Stop(); }
    void Stop() {
        if (thread_.joinable()) {
            PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }
    HWND hwnd() const { return hwnd_; }
    uint32_t thread_id() const { return thread_id_; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    HWND hwnd_ = 0;
    uint32_t thread_id_ = 0;
    std::thread thread_;
};

}  // namespace msg_test
