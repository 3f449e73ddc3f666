// The UI thread's hook during sends, and peeks that leave sent messages waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "msg_test_util.h"
#include "platform/sys/wait_hook.h"

namespace {

using namespace msg_test;

// Waits with an empty handle list, so a call ends on queue activity or after max_ms, and counts
// each call.
class CountingHook : public WaitHook {
public:
    void Pump(uint32_t max_ms) override {
        ++calls;
        MsgWaitForMultipleObjects({}, max_ms);
    }
    std::atomic<int> calls{0};
};

TEST(WaitHookQueueTest, SendWithTimeoutPumpsAndStillHandlesSendsToItself) {
    Watchdog watchdog(20);
    std::atomic<int> handled_here{0};
    HWND mine = MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 2) {
            ++handled_here;
            return 5;
        }
        return 0;
    });
    ASSERT_NE(mine, 0u);
    // The other thread, while handling our send, sends back to us and waits for that.
    PumpThread other([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1) {
            // Holds back the answer so that the sending thread really has to wait and its hook
            // gets called.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            return SendMessage(mine, WM_USER + 2, 0, 0) + 1;
        }
        return 0;
    });
    CountingHook hook;
    // The hook is a local object, so it must be unset before it goes out of scope.
    SetThreadWaitHook(&hook);
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(other.hwnd(), WM_USER + 1, 0, 0, SMTO_NORMAL, 5000, &result));
    SetThreadWaitHook(nullptr);
    // The nested send returns 5 from our window and the other thread adds 1.
    EXPECT_EQ(result, 6);
    EXPECT_EQ(handled_here.load(), 1);
    EXPECT_GE(hook.calls.load(), 1);
    DestroyWindow(mine);
}

TEST(WaitHookQueueTest, PostedOnlyPeekLeavesSentMessagesWaiting) {
    Watchdog watchdog(20);
    std::atomic<int> sent_handled{0};
    HWND mine = MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 3) {
            ++sent_handled;
        }
        return 0;
    });
    ASSERT_TRUE(PostMessage(mine, WM_USER + 4, 0, 0));
    // A send blocks until this thread handles it, so it needs a thread of its own.
    std::thread sender([&] { SendMessage(mine, WM_USER + 3, 0, 0); });
    // Wait until the send sits in our queue.
    const int64_t deadline = NowMs() + 5000;
    // Sleeps rather than pumps, since pumping would handle the send too early.
    while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) && NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, mine, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE));
    EXPECT_EQ(msg.message, WM_USER + 4);
    // The one posted message is gone, so this finds nothing although a send is waiting.
    EXPECT_FALSE(PeekMessage(&msg, mine, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE));
    EXPECT_EQ(sent_handled.load(), 0);
    // Without the filter the peek runs the window procedure for the send, yet returns false
    // because sent messages are never handed out.
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(sent_handled.load(), 1);
    // Joining before that peek would deadlock, as the sender still waits for its answer.
    sender.join();
    DestroyWindow(mine);
}

}  // namespace
