#include "platform/ui/ui_loop.h"

#include <time.h>

#include <QEventLoop>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/sys/thread.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_window.h"
#include "ui_test_util.h"

namespace {

using namespace platform;
using ui_test::RunUntil;
using ui_test::UiTest;
using ui_test::Watchdog;

constexpr uint32_t kNote = WM_USER + 10;
constexpr uint32_t kNest = WM_USER + 11;
constexpr uint32_t kBlock = WM_USER + 12;

// Posted messages are taken in order even when a handler runs a nested loop: the nested loop
// takes the messages that follow, the outer drain goes on after them.
TEST_F(UiTest, NestedLoopsKeepPostingOrder) {
    Watchdog watchdog(20);
    std::vector<int> seen;
    bool nested_done = false;
    HWND hwnd = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == kNote) {
            seen.push_back(static_cast<int>(wParam));
        } else if (message == kNest) {
            seen.push_back(-1);
            QEventLoop loop;
            // The nested loop ends once note 3 has been seen, by a message of the queue.
            PostMessage(0, WM_NULL, 0, 0);
            while (std::find(seen.begin(), seen.end(), 3) == seen.end()) {
                loop.processEvents(QEventLoop::WaitForMoreEvents);
            }
            seen.push_back(-2);
            nested_done = true;
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    PostMessage(hwnd, kNote, 1, 0);
    PostMessage(hwnd, kNest, 0, 0);
    PostMessage(hwnd, kNote, 2, 0);
    PostMessage(hwnd, kNote, 3, 0);
    PostMessage(hwnd, kNote, 4, 0);
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 6; }));
    // The nested loop's drain took 2, 3 and 4 in one batch, in order.
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, 3, 4, -2}));
    EXPECT_TRUE(nested_done);
    DestroyWindow(hwnd);
}

TEST_F(UiTest, TimersFireThroughTheQtLoop) {
    Watchdog watchdog(20);
    int ticks = 0;
    HWND hwnd =
        ui_test::MakeWindow([&](HWND h, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == WM_TIMER && wParam == 5 && ++ticks == 3) {
                KillTimer(h, 5);
            }
            return 0;
        });
    ASSERT_NE(SetTimer(hwnd, 5, 20, nullptr), 0u);
    uint32_t start = GetTickCount();
    ASSERT_TRUE(RunUntil([&] { return ticks == 3; }));
    EXPECT_GE(GetTickCount() - start, 55u);
    DestroyWindow(hwnd);
}

// A window that destroys itself in its own handler: the handle is invalid at once, the object
// lives until the handler returns, and what was still queued for it is dropped, blocks freed.
int g_freed = 0;

struct SelfClosingRecord {
    bool handle_gone_inside = false;
    bool object_alive_inside = false;
    bool deleted = false;
};

class SelfClosing : public UiWindow {
public:
    explicit SelfClosing(SelfClosingRecord* record) : record_(record) {}
    ~SelfClosing() override { record_->deleted = true; }

protected:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == kNote) {
            HWND self = GetSafeHwnd();
            DestroyWindow();
            record_->handle_gone_inside = !IsWindow(self) && !IsWindowVisible(self);
            record_->object_alive_inside = !record_->deleted;  // a member read after destroy
            return 0;
        }
        return Default(message, wParam, lParam);
    }
    void PostNcDestroy() override { delete this; }

private:
    SelfClosingRecord* record_;
};

TEST_F(UiTest, WindowDestroyedInItsHandlerGoesWhenTheHandlerReturns) {
    Watchdog watchdog(20);
    g_freed = 0;
    SetPostedBlockFreer(kBlock, [](uint32_t, WPARAM wParam, LPARAM) {
        delete reinterpret_cast<std::string*>(wParam);
        ++g_freed;
    });
    SelfClosingRecord record;
    auto* window = new SelfClosing(&record);
    ASSERT_TRUE(window->CreateUi(new QWidget, "self", WS_POPUP | WS_VISIBLE, 0));
    HWND hwnd = window->GetSafeHwnd();
    PostMessage(hwnd, kNote, 0, 0);
    PostMessage(hwnd, kBlock, reinterpret_cast<WPARAM>(new std::string("block")), 0);
    ASSERT_TRUE(RunUntil([&] { return record.deleted && g_freed == 1; }));
    EXPECT_TRUE(record.handle_gone_inside);
    EXPECT_TRUE(record.object_alive_inside);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(UiWindow::FromHandle(hwnd), nullptr);
    SetPostedBlockFreer(kBlock, nullptr);
}

// While the UI thread sleeps, a live window's timer keeps running and its widget keeps
// painting; a message for another window waits until the sleep is over.
class Animated : public UiWindow {
public:
    int ticks = 0;

protected:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) {
            ++ticks;
            InvalidateRect(GetSafeHwnd());
            return 0;
        }
        return Default(message, wParam, lParam);
    }
};

TEST_F(UiTest, LiveWindowAnimatesThroughASleepWhileOthersWait) {
    Watchdog watchdog(30);
    Animated animated;
    ASSERT_TRUE(animated.CreateUi(new QWidget, "live", WS_POPUP | WS_VISIBLE, 0));
    SetWindowLive(animated.GetSafeHwnd(), true);
    EXPECT_TRUE(IsWindowLive(animated.GetSafeHwnd()));
    SetTimer(animated.GetSafeHwnd(), 1, 100, nullptr);

    std::vector<std::string> order;
    int ticks_when_other_ran = -1;
    HWND other = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == kNote) {
            order.push_back("other");
            ticks_when_other_ran = animated.ticks;
        }
        return 0;
    });
    HWND sleeper = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == kNote) {
            order.push_back("sleep begins");
            PostMessage(other, kNote, 0, 0);
            Sleep(3000);
            order.push_back("sleep ends");
        }
        return 0;
    });
    PostMessage(sleeper, kNote, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, (std::vector<std::string>{"sleep begins", "sleep ends", "other"}));
    EXPECT_GE(ticks_when_other_ran, 20) << "the live window's timer ran during the sleep";
    SetWindowLive(animated.GetSafeHwnd(), false);
    DestroyWindow(sleeper);
    DestroyWindow(other);
}

// What a wait holds back (a due timer, a posted message of a window that is not live) does not
// wake the wait again and again: the thread sleeps between the slices of the wait.
TEST_F(UiTest, HeldBackInputDoesNotSpinAWait) {
    Watchdog watchdog(30);
    int taken = 0;
    HWND other = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        taken += message == WM_TIMER || message == kNote ? 1 : 0;
        return 0;
    });
    SetTimer(other, 1, 10, nullptr);
    PostMessage(other, kNote, 0, 0);
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    const double before = cpu();
    Sleep(500);
    const double used = cpu() - before;
    EXPECT_EQ(taken, 0) << "held back until the wait is over";
    // A spinning wait uses the whole half second; a sleeping one a few milliseconds.
    EXPECT_LT(used, 0.25);
    ASSERT_TRUE(RunUntil([&] { return taken >= 2; }, 5000));
    DestroyWindow(other);
}

// A message posted while a modal dialog is up runs before the dialog closes.
class ClosingDialog : public UiDialog {
public:
    explicit ClosingDialog(HWND other)
        : UiDialog(DialogTemplate{1,
                                  "modal",
                                  "宋体",
                                  9,
                                  100,
                                  50,
                                  {{IDOK, DialogItemKind::kDefaultButton, "OK", 10, 10, 40, 14}}}),
          other_(other) {}

protected:
    bool OnInitDialog() override {
        PostMessage(other_, kNote, 0, 0);
        PostMessage(GetSafeHwnd(), WM_COMMAND, IDOK, 0);
        return true;
    }

private:
    HWND other_;
};

TEST_F(UiTest, MessagePostedDuringAModalDialogRunsBeforeItCloses) {
    Watchdog watchdog(20);
    std::vector<std::string> order;
    HWND other = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == kNote) {
            order.push_back("posted");
        }
        return 0;
    });
    HWND opener = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == kNote) {
            ClosingDialog dialog(other);
            int result = dialog.DoModal(0);
            order.push_back("closed " + std::to_string(result));
        }
        return 0;
    });
    PostMessage(opener, kNote, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "closed 1"}));
    DestroyWindow(opener);
    DestroyWindow(other);
}

TEST_F(UiTest, QuitEndsTheLoopWithItsCode) {
    Watchdog watchdog(20);
    HWND hwnd = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == kNote) {
            PostQuitMessage(7);
        }
        return 0;
    });
    PostMessage(hwnd, kNote, 0, 0);
    EXPECT_EQ(RunUiLoop(), 7);
    EXPECT_TRUE(UiQuitRequested());
    DestroyWindow(hwnd);
}

}  // namespace
