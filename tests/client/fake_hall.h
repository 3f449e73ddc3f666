// A hall on a thread of its own for in-process tests: a window that acknowledges every
// message and keeps the copy-data it got.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/thread.h"
#include "tests/platform/ui/ui_test_util.h"

namespace client_test {

// The hall on a thread of its own: acknowledges every message and keeps the copy-data.
class FakeHall {
public:
    FakeHall() {
        std::atomic<bool> ready{false};
        thread_ = std::thread([this, &ready] {
            hwnd_ = ui_test::MakeWindow([this](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM lParam) {
                if (message == platform::WM_COPYDATA && lParam != 0) {
                    const auto& copy = *reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
                    const auto* bytes = static_cast<const uint8_t*>(copy.lpData);
                    std::lock_guard lock(mu_);
                    copies_.push_back({copy.dwData, std::vector<uint8_t>(bytes, bytes + copy.cbData)});
                }
                return platform::LRESULT{1};
            });
            thread_id_ = platform::CurrentThreadId();
            ready = true;
            platform::MSG msg;
            while (platform::GetMessage(&msg, 0, 0, 0) > 0) {
                platform::DispatchMessage(&msg);
            }
            platform::DestroyWindow(hwnd_);
        });
        while (!ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeHall() {
        platform::PostThreadMessage(thread_id_, platform::WM_QUIT, 0, 0);
        thread_.join();
    }
    platform::HWND hwnd() const { return hwnd_; }
    std::vector<std::pair<uintptr_t, std::vector<uint8_t>>> Copies() {
        std::lock_guard lock(mu_);
        return copies_;
    }

private:
    std::thread thread_;
    platform::HWND hwnd_ = 0;
    uint32_t thread_id_ = 0;
    std::mutex mu_;
    std::vector<std::pair<uintptr_t, std::vector<uint8_t>>> copies_;
};

}  // namespace client_test
