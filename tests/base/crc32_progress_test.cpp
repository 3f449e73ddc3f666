/*
 * Runs the threaded CRC computation on a memory buffer and on a temporary file and checks the
 * messages it posts. A pair of windows records them: the progress steps go to the child window,
 * and the final message with the CRC goes to its parent. Each test starts the computation, pumps
 * the message queue until the parent has received something, and then compares the records with
 * the expected percentages and with a CRC computed directly.
 */
#include "base/crc32_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/crc32.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "tests/base/socket_test_util.h"

namespace {

using namespace platform;
using socket_test::Bytes;

struct Seen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// A progress window with a parent, both recording what they are posted.
class ProgressWindows {
public:
    ProgressWindows() {
        // The window procedure captures this, so each instance registers its own class name; with
        // a shared name, messages could end up in the vectors of another instance.
        static int counter = 0;
        std::string name = "Crc Progress Test " + std::to_string(++counter);
        RegisterWindowClass(
            WindowClass{name, [this](HWND hwnd, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
                            // Messages below WM_USER, such as those a window gets on creation, are
                            // dropped. While the first window is being created parent is still 0,
                            // so the comparison with hwnd could not sort them yet.
                            if (m >= WM_USER) {
                                (hwnd == parent ? to_parent : to_window).push_back({m, w, l});
                            }
                            return 0;
                        }});
        parent = CreateWindowEx(0, name, "", 0, 0, 0, 0, 0, 0, 0, nullptr);
        window = CreateWindowEx(0, name, "", WS_CHILD, 0, 0, 0, 0, parent, 0, nullptr);
    }
    ~ProgressWindows() { DestroyWindow(parent); }
    bool PumpUntilDone() {
        const int64_t deadline = socket_test::NowMs() + 10000;
        // The inner loop empties the queue before this condition is tested again, so child
        // messages queued ahead of the final one are recorded too. The deadline ends the wait
        // after 10 seconds if nothing arrives.
        while (to_parent.empty() && socket_test::NowMs() < deadline) {
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
                DispatchMessage(&msg);
            }
            MsgWaitForMultipleObjects({}, 10);
        }
        return !to_parent.empty();
    }
    std::vector<uint32_t> Positions() const {
        std::vector<uint32_t> out;
        for (const Seen& s : to_window) {
            if (s.message == kCrcProgressPosition) {
                out.push_back(static_cast<uint32_t>(s.wParam));
            }
        }
        return out;
    }
    HWND parent = 0, window = 0;
    std::vector<Seen> to_window, to_parent;
};

TEST(CrcProgress, BufferReportsStepsAndTheCrc) {
    Bytes data(300000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    ProgressWindows windows;
    std::shared_ptr<Thread> thread =
        ComputeCrcWithProgress(data.data(), static_cast<int>(data.size()), windows.window);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(windows.PumpUntilDone());
    ASSERT_GE(windows.to_window.size(), 2u);
    EXPECT_EQ(windows.to_window[0].message, kCrcProgressPosition);
    EXPECT_EQ(windows.to_window[0].wParam, 0u);
    EXPECT_EQ(windows.to_window[1].message, kCrcProgressRange);
    EXPECT_EQ(windows.to_window[1].lParam, 100);
    // Three steps of 102,400 bytes: the data before each step are 0 %, 34 %, 68 %.
    EXPECT_EQ(windows.Positions(), (std::vector<uint32_t>{0, 0, 34, 68}));
    ASSERT_EQ(windows.to_parent.size(), 1u);
    EXPECT_EQ(windows.to_parent[0].message, kCrcProgressDone);
    EXPECT_EQ(windows.to_parent[0].wParam, reinterpret_cast<WPARAM>(thread.get()));
    // LPARAM may be wider than the CRC, so its low 32 bits are compared.
    EXPECT_EQ(static_cast<uint32_t>(windows.to_parent[0].lParam),
              CCrc32().Compute(data.data(), static_cast<int>(data.size())));
    EXPECT_TRUE(thread->Join(5000));
}

TEST(CrcProgress, FileReportsWhatWasReadAndTheCrc) {
    char path[] = "/tmp/pelo-crc-progress-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Bytes data(250000, 0x3c);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    ProgressWindows windows;
    std::shared_ptr<Thread> thread = ComputeFileCrcWithProgress(path, windows.window);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(windows.PumpUntilDone());
    // Here the percentage counts the bytes already read, rounded down: 102,400 of 250,000 is 40.96
    // and gives 40, 204,800 gives 81, and the short last read reaches 100.
    EXPECT_EQ(windows.Positions(), (std::vector<uint32_t>{0, 40, 81, 100}));
    EXPECT_EQ(static_cast<uint32_t>(windows.to_parent[0].lParam),
              CCrc32().Compute(data.data(), static_cast<int>(data.size())));
    thread->Join(5000);
    unlink(path);
    EXPECT_FALSE(ComputeFileCrcWithProgress(path, windows.window));  // gone now
    EXPECT_FALSE(ComputeCrcWithProgress(data.data(), 10, 0));        // no window
}

}  // namespace
