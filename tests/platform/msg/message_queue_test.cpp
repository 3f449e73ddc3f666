#include "platform/msg/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

#include "msg_test_util.h"
#include "platform/msg/window.h"
#include "platform/sys/sync.h"

namespace {

using namespace platform;
using namespace msg_test;

bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

// Sent messages are handled before anything posted, posted ones come in order (window and
// thread messages mixed), and a due timer only when nothing else waits.
TEST(MessageQueue, RetrievalOrder) {
    Watchdog watchdog(20);
    std::vector<uint32_t> seen;
    HWND hwnd = MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 9) {
            seen.push_back(message);  // handled inside GetMessage, never returned
            return 42;
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    ASSERT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 3, 0, 0));
    LRESULT sent_result = 0;
    std::thread sender([&] { sent_result = SendMessage(hwnd, WM_USER + 9, 0, 0); });
    const int64_t deadline = NowMs() + 5000;
    while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) && NowMs() < deadline) {
        Sleep(1);
    }
    Sleep(30);  // the timer is due by now
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT) & 0xFFFF, QS_SENDMESSAGE | QS_POSTMESSAGE | QS_TIMER);
    for (int i = 0; i < 4; ++i) {
        MSG msg;
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
        seen.push_back(msg.message);
        if (msg.message == WM_TIMER) {
            EXPECT_EQ(msg.hwnd, hwnd);
            EXPECT_EQ(msg.wParam, 1u);
        }
    }
    sender.join();
    EXPECT_EQ(sent_result, 42);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_USER + 3,
                                           WM_TIMER}));
    KillTimer(hwnd, 1);
    DestroyWindow(hwnd);
}

// WM_QUIT comes after whatever was posted before it, in each way it can be asked for.
TEST(MessageQueue, QuitComesAfterWhatWasPostedBefore) {
    Watchdog watchdog(20);
    ASSERT_TRUE(EnsureMessageQueue());  // thread messages to this thread need its queue
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<int> results;       // GetMessage results in order
        std::vector<uint32_t> numbers;  // the messages retrieved
    };
    const uint32_t self = CurrentThreadId();
    std::vector<Case> cases = {
        {"posted quit is fifo",
         [&] {
             PostThreadMessage(self, WM_USER + 1, 0, 0);
             PostThreadMessage(self, WM_QUIT, 5, 0);
             PostThreadMessage(self, WM_USER + 2, 0, 0);
         },
         {1, 0, 1},
         {WM_USER + 1, WM_QUIT, WM_USER + 2}},
        {"quit request waits for posted messages",
         [&] {
             PostQuitMessage(7);
             PostThreadMessage(self, WM_USER + 3, 0, 0);
         },
         {1, 0},
         {WM_USER + 3, WM_QUIT}},
        {"quit request before a due timer",
         [&] {
             SetTimer(0, 0, 10, nullptr);
             Sleep(30);
             PostQuitMessage(0);
         },
         {0, 1},
         {WM_QUIT, WM_TIMER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        std::vector<int> results;
        std::vector<uint32_t> numbers;
        for (size_t i = 0; i < c.results.size(); ++i) {
            MSG msg;
            results.push_back(GetMessage(&msg, 0, 0, 0));
            numbers.push_back(msg.message);
            if (msg.message == WM_TIMER) {
                KillTimer(0, msg.wParam);
            }
            if (results.back() == 0 && c.numbers[0] == WM_USER + 3) {
                EXPECT_EQ(msg.wParam, 7u);  // the exit code
            }
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(numbers, c.numbers);
        MSG rest;
        EXPECT_FALSE(PeekMessage(&rest, 0, 0, 0, PM_REMOVE));
    }
}

TEST(MessageQueue, SendToAnotherThreadBlocksUntilHandled) {
    Watchdog watchdog(20);
    std::atomic<uint32_t> handler_thread{0};
    PumpThread pump([&](HWND, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_USER) {
            handler_thread = CurrentThreadId();
            Sleep(50);
            return static_cast<LRESULT>(wParam * 2);
        }
        return 0;
    });
    const int64_t start = NowMs();
    EXPECT_EQ(SendMessage(pump.hwnd(), WM_USER, 21, 0), 42);
    EXPECT_GE(NowMs() - start, 45);
    EXPECT_EQ(handler_thread.load(), pump.thread_id());
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(pump.hwnd(), WM_USER, 5, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 10);
}

// A handler that sends back to the thread waiting for it: the waiting thread handles the
// nested send, so the chain test -> B -> A -> B completes.
TEST(MessageQueue, SendBackToTheWaitingThread) {
    Watchdog watchdog(20);
    std::atomic<HWND> window_a{0}, window_b{0};
    std::atomic<uint32_t> inner_thread{0};
    PumpThread a([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_USER + 2 ? 100 + SendMessage(window_b, WM_USER + 1, 0, 0) : 0;
    });
    PumpThread b([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1) {
            inner_thread = CurrentThreadId();
            return 1;
        }
        return message == WM_USER + 2 ? 1000 + SendMessage(window_a, WM_USER + 2, 0, 0) : 0;
    });
    window_a = a.hwnd();
    window_b = b.hwnd();
    EXPECT_EQ(SendMessage(b.hwnd(), WM_USER + 2, 0, 0), 1101);
    EXPECT_EQ(inner_thread.load(), b.thread_id());  // handled on B's thread, inside its send
}

// Each pump thread sends to the other from inside a handler, at the same time.
TEST(MessageQueue, SimultaneousSendsBetweenPumpingThreads) {
    Watchdog watchdog(30);
    std::atomic<HWND> peer_of_a{0}, peer_of_b{0};
    std::atomic<int> arrived{0};
    auto proc = [&](std::atomic<HWND>* peer, LRESULT mine) {
        return [&, peer, mine](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_USER + 1) {
                return mine;
            }
            if (message == WM_USER + 2) {
                ++arrived;
                while (arrived.load() < 2) {
                    std::this_thread::yield();  // both threads are now inside a handler
                }
                return SendMessage(peer->load(), WM_USER + 1, 0, 0);
            }
            return 0;
        };
    };
    PumpThread a(proc(&peer_of_a, 10));
    PumpThread b(proc(&peer_of_b, 20));
    peer_of_a = b.hwnd();
    peer_of_b = a.hwnd();
    for (int round = 0; round < 100; ++round) {
        arrived = 0;
        LRESULT from_a = 0, from_b = 0;
        std::thread ta([&] { from_a = SendMessage(a.hwnd(), WM_USER + 2, 0, 0); });
        std::thread tb([&] { from_b = SendMessage(b.hwnd(), WM_USER + 2, 0, 0); });
        ta.join();
        tb.join();
        ASSERT_EQ(from_a, 20);
        ASSERT_EQ(from_b, 10);
    }
}

// A receiver that does not pump makes SendMessageTimeout give 0 in time; the message is
// withdrawn, so the receiver never handles it later.
TEST(MessageQueue, SendMessageTimeoutGivesUp) {
    Watchdog watchdog(20);
    Event resume(true, false);
    std::atomic<int> handled{0};
    std::atomic<HWND> hwnd{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        hwnd = MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_USER) {
                ++handled;
                return 9;
            }
            return 0;
        });
        WaitForSingle(resume, 10000);
        while (!stop) {
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
                DispatchMessage(&msg);
            }
            Sleep(1);
        }
    });
    while (hwnd.load() == 0) {
        Sleep(1);
    }
    LRESULT result = -1;
    int64_t start = NowMs();
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 100, &result));
    int64_t elapsed = NowMs() - start;
    EXPECT_GE(elapsed, 95);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(result, -1);
    resume.Set();
    Sleep(100);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_TRUE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 9);
    EXPECT_EQ(handled.load(), 1);
    stop = true;
    receiver.join();
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 5000, &result));
}

TEST(MessageQueue, FailingPosts) {
    Watchdog watchdog(20);
    // A thread without a queue refuses posts until it makes one.
    Event made(true, false), finish(true, false);
    std::atomic<uint32_t> id{0};
    std::thread bare([&] {
        id = CurrentThreadId();
        WaitForSingle(made, 10000);
        EnsureMessageQueue();
        made.Reset();
        WaitForSingle(finish, 10000);
    });
    while (id.load() == 0) {
        Sleep(1);
    }
    EXPECT_FALSE(HasMessageQueue(id));
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
    made.Set();
    int64_t deadline = NowMs() + 5000;
    while (!HasMessageQueue(id) && NowMs() < deadline) {
        Sleep(1);
    }
    EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
    finish.Set();
    bare.join();
    // The thread has ended: its queue and what was posted to it are gone.
    EXPECT_FALSE(HasMessageQueue(id));
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));

    // A destroyed window, and a window whose thread ended.
    HWND local = MakeWindow(DefWindowProc);
    ASSERT_TRUE(DestroyWindow(local));
    EXPECT_FALSE(IsWindow(local));
    EXPECT_FALSE(PostMessage(local, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(local, WM_USER, 0, 0), 0);
    HWND orphan = 0;
    std::thread owner([&] { orphan = MakeWindow(DefWindowProc); });
    owner.join();
    EXPECT_NE(orphan, 0u);
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));

    // A full queue.
    for (int i = 0; i < kPostedMessageLimit; ++i) {
        ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), WM_USER, 0, 0)) << i;
    }
    EXPECT_FALSE(PostThreadMessage(CurrentThreadId(), WM_USER, 0, 0));
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
    EXPECT_TRUE(PostThreadMessage(CurrentThreadId(), WM_USER, 0, 0));
    EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

std::atomic<int> g_timer_proc_calls{0};
std::atomic<uintptr_t> g_timer_proc_id{0};
void CountingTimerProc(HWND, uint32_t message, uintptr_t id, uint32_t) {
    EXPECT_EQ(message, WM_TIMER);
    g_timer_proc_id = id;
    ++g_timer_proc_calls;
}
void ForgedTimerProc(HWND, uint32_t, uintptr_t, uint32_t) {
    ADD_FAILURE() << "called";
}

TEST(MessageQueue, TimersReplaceAndKill) {
    Watchdog watchdog(20);
    HWND hwnd = MakeWindow(DefWindowProc);
    auto next_timer = [&](int timeout_ms) -> MSG {
        MSG msg{};
        const int64_t deadline = NowMs() + timeout_ms;
        while (NowMs() < deadline) {
            if (PeekMessage(&msg, 0, WM_TIMER, WM_TIMER, PM_REMOVE)) {
                return msg;
            }
            Sleep(1);
        }
        return MSG{};
    };
    // Replacing keeps one timer under the id, with the new interval.
    EXPECT_EQ(SetTimer(hwnd, 5, 60000, nullptr), 5u);
    EXPECT_EQ(SetTimer(hwnd, 5, 20, nullptr), 5u);
    int32_t delay = GetNextTimerDelay();
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 20);
    MSG msg = next_timer(2000);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_TRUE(KillTimer(hwnd, 5));
    EXPECT_FALSE(KillTimer(hwnd, 5));
    EXPECT_FALSE(KillTimer(hwnd, 99));
    EXPECT_EQ(GetNextTimerDelay(), -1);

    // Missed intervals do not pile up: one WM_TIMER waits, however long nobody looked.
    SetTimer(hwnd, 6, 10, nullptr);
    Sleep(120);
    EXPECT_EQ(next_timer(10).wParam, 6u);
    EXPECT_FALSE(PeekMessage(&msg, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
    KillTimer(hwnd, 6);

    // A timer procedure is called by DispatchMessage.
    g_timer_proc_calls = 0;
    SetTimer(hwnd, 7, 10, CountingTimerProc);
    msg = next_timer(2000);
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&CountingTimerProc));
    DispatchMessage(&msg);
    EXPECT_EQ(g_timer_proc_calls.load(), 1);
    EXPECT_EQ(g_timer_proc_id.load(), 7u);
    KillTimer(hwnd, 7);
    // A posted WM_TIMER naming a procedure is not trusted: no live timer, no call.
    PostMessage(hwnd, WM_TIMER, 7, reinterpret_cast<LPARAM>(&ForgedTimerProc));
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);

    // Thread timers get their own ids and arrive without a window.
    uintptr_t first = SetTimer(0, 0, 10, nullptr);
    uintptr_t second = SetTimer(0, 0, 10, nullptr);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(SetTimer(0, first, 15, nullptr), first);  // names an existing one: replaced
    msg = next_timer(2000);
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_TRUE(msg.wParam == first || msg.wParam == second);
    EXPECT_TRUE(KillTimer(0, first));
    EXPECT_TRUE(KillTimer(0, second));

    // A destroyed window's timers go with it.
    SetTimer(hwnd, 8, 10, nullptr);
    DestroyWindow(hwnd);
    EXPECT_FALSE(KillTimer(hwnd, 8));
    EXPECT_EQ(SetTimer(hwnd, 8, 10, nullptr), 0u);
    Sleep(30);
    EXPECT_FALSE(PeekMessage(&msg, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// The UI loop's descriptor is readable exactly while input waits, and wakes for posts from
// other threads.
TEST(MessageQueue, WakeDescriptorForTheUiLoop) {
    Watchdog watchdog(20);
    int fd = GetQueueWakeDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(GetQueueWakeDescriptor(), fd);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
    EXPECT_FALSE(Readable(fd));
    PostThreadMessage(CurrentThreadId(), WM_USER, 0, 0);
    PostThreadMessage(CurrentThreadId(), WM_USER + 1, 0, 0);
    EXPECT_TRUE(Readable(fd));
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(Readable(fd));  // one is still waiting
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(Readable(fd));

    const uint32_t self = CurrentThreadId();
    std::thread poster([self] {
        Sleep(50);
        PostThreadMessage(self, WM_USER + 2, 0, 0);
    });
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 5000), 1);
    poster.join();
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_FALSE(Readable(fd));

    // A timer set from another thread on this thread's window wakes the loop so it can
    // re-arm its own timer.
    HWND hwnd = MakeWindow(DefWindowProc);
    std::thread setter([hwnd] { SetTimer(hwnd, 3, 500, nullptr); });
    setter.join();
    EXPECT_TRUE(Readable(fd));
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(Readable(fd));
    int32_t delay = GetNextTimerDelay();
    EXPECT_GT(delay, 400);
    EXPECT_LE(delay, 500);
    DestroyWindow(hwnd);
}

TEST(MessageQueue, MsgWaitForObjectsOrInput) {
    Watchdog watchdog(20);
    Event manual(true, false), automatic(false, false);
    Waitable* objects[] = {&manual, &automatic};
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
    int64_t start = NowMs();
    EXPECT_EQ(MsgWaitForMultipleObjects(objects, 50), kWaitTimeout);
    EXPECT_GE(NowMs() - start, 45);

    automatic.Set();
    EXPECT_EQ(MsgWaitForMultipleObjects(objects, 0), kWaitObject0 + 1);
    EXPECT_FALSE(automatic.IsSet());  // consumed by the wait it satisfied

    PostThreadMessage(CurrentThreadId(), WM_USER, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(objects, 1000), kWaitObject0 + 2);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));

    // Wakes for an object set or a message posted by another thread during the wait.
    std::thread setter([&] {
        Sleep(30);
        automatic.Set();
    });
    start = NowMs();
    EXPECT_EQ(MsgWaitForMultipleObjects(objects, 5000), kWaitObject0 + 1);
    EXPECT_LT(NowMs() - start, 2000);
    setter.join();
    const uint32_t self = CurrentThreadId();
    std::thread poster([self] {
        Sleep(30);
        PostThreadMessage(self, WM_USER, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(objects, 5000), kWaitObject0 + 2);
    poster.join();
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    // An object set after input ended the wait is still set.
    automatic.Set();
    EXPECT_TRUE(automatic.IsSet());
    automatic.Reset();

    // No objects: input or time-out only; a due timer is input.
    SetTimer(0, 0, 20, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects({}, 5000), kWaitObject0);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    KillTimer(0, msg.wParam);
}

}  // namespace
