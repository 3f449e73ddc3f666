// The communication thread: relaying notifications (or freeing them), status texts on the
// live status window, the hall's sign answers on the thread while the UI thread waits, and
// the stop with its 1000 ms bound. Leaks of undelivered notifications are LSan's to find.
#include "client/app/comm_thread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/ui/comm_status_dlg.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/thread.h"
#include "platform/ui/ui_window.h"
#include "tests/client/client_test_util.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;

// A notification as the socket's worker posts it; freed by whoever takes it last.
bool PostNotification(uint32_t thread_id, uint32_t id, int length, uint32_t connection = 1) {
    RouteHeader* route = NewRouteHeader();
    MessageRecord* record = NewMessageRecord();
    route->connection_id = connection;
    record->header.message_id = id;
    record->length = length;
    record->data = AllocMessageData(length);
    if (!PostThreadMessage(thread_id, WM_SOCKET_MESSAGE, reinterpret_cast<WPARAM>(route),
                           reinterpret_cast<LPARAM>(record))) {
        FreePostedMessage(route, record);
        return false;
    }
    return true;
}

// Stands for the frame: notes the ids that reach it and frees them, as the frame does.
class FrameStandIn {
public:
    FrameStandIn() {
        hwnd_ = ui_test::MakeWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_SOCKET_MESSAGE) {
                auto* record = reinterpret_cast<MessageRecord*>(lParam);
                ids_.push_back(record->header.message_id);
                lengths_.push_back(record->length);
                FreePostedMessage(reinterpret_cast<RouteHeader*>(wParam), record);
            }
            return LRESULT{0};
        });
    }
    ~FrameStandIn() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    const std::vector<uint32_t>& ids() const { return ids_; }
    const std::vector<int>& lengths() const { return lengths_; }

private:
    HWND hwnd_ = 0;
    std::vector<uint32_t> ids_;
    std::vector<int> lengths_;
};

class CommTest : public ClientTest {
protected:
    void TearDown() override {
        // Whatever is still queued for the UI thread goes through its handlers or freers.
        ui_test::RunUntil([] { return DrainUiQueue() == 0; }, 2000);
        ClientTest::TearDown();
    }
    CCommStatusDlg* Status(TestApp& app) {
        return dynamic_cast<CCommStatusDlg*>(app.GetCommThread()->GetStatusDlg());
    }
    bool Shows(TestApp& app, const std::string& text) {
        return ui_test::RunUntil([&] {
            return IsWindowVisible(Status(app)->GetSafeHwnd()) && Status(app)->GetText() == text;
        });
    }
    // Everything posted to the thread before this has been handled once the text shows.
    void Sync(TestApp& app, const std::string& mark) {
        ASSERT_EQ(app.ShowStatusText(mark, 0), 1);
        ASSERT_TRUE(Shows(app, mark));
    }
};

TEST_F(CommTest, NotificationsReachTheTargetOrAreFreed) {
    ui_test::Watchdog watchdog(60);
    TestApp app(program_);
    ASSERT_TRUE(app.StartCommThread());
    const uint32_t thread = app.GetCommThread()->GetThreadId();
    FrameStandIn frame;

    // Before 0x854D: freed on the thread, nothing reaches the frame.
    ASSERT_TRUE(PostNotification(thread, 100, 16));
    Sync(app, "before");
    EXPECT_TRUE(frame.ids().empty());

    // With the target set, the same records reach it.
    ASSERT_TRUE(PostThreadMessage(thread, kMsgCommSetNotifyWindow, frame.hwnd(), 0));
    ASSERT_TRUE(PostNotification(thread, 101, 40));
    ASSERT_TRUE(PostNotification(thread, 102, 0));
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame.ids().size() == 2; }));
    EXPECT_EQ(frame.ids(), (std::vector<uint32_t>{101, 102}));
    EXPECT_EQ(frame.lengths(), (std::vector<int>{40, 0}));
    EXPECT_EQ(app.GetCommThread()->GetTargetWindow(), frame.hwnd());

    // The target window goes while a notification waits in the UI queue for it.
    HWND doomed = ui_test::MakeWindow([](HWND, uint32_t message, WPARAM, LPARAM) {
        EXPECT_NE(message, WM_SOCKET_MESSAGE) << "a gone window gets nothing";
        return LRESULT{0};
    });
    ASSERT_TRUE(PostThreadMessage(thread, kMsgCommSetNotifyWindow, doomed, 0));
    ASSERT_TRUE(PostNotification(thread, 103, 8));
    MSG msg;
    auto start = std::chrono::steady_clock::now();
    while (!PeekMessage(&msg, doomed, WM_SOCKET_MESSAGE, WM_SOCKET_MESSAGE, PM_NOREMOVE)) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DestroyWindow(doomed);
    DrainUiQueue();
    // Now the target is gone before the thread posts: the thread frees it.
    ASSERT_TRUE(PostNotification(thread, 104, 8));
    Sync(app, "gone");
    EXPECT_EQ(frame.ids().size(), 2u);

    app.StopCommThread();
    EXPECT_EQ(app.GetCommThread(), nullptr);
    // A thread that has ended takes no more posts; the sender keeps (and frees) its blocks.
    EXPECT_FALSE(PostNotification(thread, 105, 8));
}

TEST_F(CommTest, NotificationsStillQueuedAtTheEndAreFreed) {
    ui_test::Watchdog watchdog(60);
    for (int round = 0; round < 5; ++round) {
        TestApp app(program_);
        ASSERT_TRUE(app.StartCommThread());
        const uint32_t thread = app.GetCommThread()->GetThreadId();
        std::weak_ptr<CGameCommThread> object = app.GetCommThread()->shared_from_this();
        FrameStandIn frame;
        ASSERT_TRUE(PostThreadMessage(thread, kMsgCommSetNotifyWindow, frame.hwnd(), 0));
        // A worker that keeps posting while the thread is told to end.
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        std::thread worker([&] {
            while (!stop) {
                if (PostNotification(thread, 200, 64)) {
                    ++posted;
                }
            }
        });
        while (posted < 50) {
            std::this_thread::yield();
        }
        // The quit comes while notifications and status texts wait behind and before it.
        app.ShowStatusText("x", 0);
        app.StopCommThread();
        stop = true;
        worker.join();
        EXPECT_GT(posted.load(), 0);
        // The thread has ended: it takes no more posts, and its object goes with it.
        EXPECT_FALSE(PostNotification(thread, 201, 8));
        EXPECT_TRUE(ui_test::RunUntil([&] { return object.expired(); }, 5000));
        ui_test::RunUntil([] { return DrainUiQueue() == 0; }, 2000);
        // What was relayed before the end arrived whole; nothing more than was posted.
        EXPECT_LE(frame.ids().size(), static_cast<size_t>(posted.load()));
        for (size_t i = 0; i < frame.ids().size(); ++i) {
            ASSERT_EQ(frame.ids()[i], 200u) << i;
            ASSERT_EQ(frame.lengths()[i], 64) << i;
        }
    }
}

TEST_F(CommTest, StatusTextsShowHideAndTimeOut) {
    ui_test::Watchdog watchdog(60);
    TestApp app(program_);
    // Nothing before the thread exists.
    EXPECT_EQ(app.ShowStatusText("x", 0), 0);
    app.PostStatusText("x", 1);
    ASSERT_TRUE(app.StartCommThread());
    CCommStatusDlg* status = Status(app);
    HWND hwnd = status->GetSafeHwnd();
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "hidden until a text comes";
    EXPECT_TRUE(IsWindowLive(hwnd));
    EXPECT_FALSE(status->WaitBar().IsRunning());

    app.PostStatusText("正在连接游戏服务器......", 1);
    ASSERT_TRUE(Shows(app, "正在连接游戏服务器......"));
    EXPECT_TRUE(status->WaitBar().IsRunning());
    EXPECT_EQ(status->GetAutoHideTimer(), 0u);

    // Show 0 hides the window and stops the bar.
    app.PostStatusText("", 0);
    ASSERT_TRUE(ui_test::RunUntil([&] { return !IsWindowVisible(hwnd); }));
    EXPECT_FALSE(status->WaitBar().IsRunning());

    // A text with seconds, then one without: the first one's timer still hides the second.
    ASSERT_EQ(app.ShowStatusText("first", 1), 1);
    ASSERT_EQ(app.ShowStatusText("second", 0), 1);
    ASSERT_TRUE(Shows(app, "second"));
    auto shown = std::chrono::steady_clock::now();
    EXPECT_NE(status->GetAutoHideTimer(), 0u);
    ASSERT_TRUE(ui_test::RunUntil([&] { return !IsWindowVisible(hwnd); }, 5000));
    EXPECT_GT(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(500));
    EXPECT_EQ(status->GetAutoHideTimer(), 0u);
    EXPECT_FALSE(status->WaitBar().IsRunning());

    // A new skin reaches the window before the call returns.
    app.GetCommThread()->SetStatusSkinPath(root_ + "none/skin.ini");
    EXPECT_EQ(status->GetSkinPath(), root_ + "none/skin.ini");

    app.StopCommThread();
    EXPECT_FALSE(IsWindow(hwnd)) << "the status window goes with the thread";
    app.StopCommThread();  // a second time: nothing
}

TEST_F(CommTest, WaitBarMovesWhileTheUiThreadSleeps) {
    ui_test::Watchdog watchdog(60);
    TestApp app(program_);
    ASSERT_TRUE(app.StartCommThread());
    FrameStandIn other;  // not live: its messages wait for the loop
    ASSERT_EQ(app.ShowStatusText("稍候", 0), 1);
    ASSERT_TRUE(Shows(app, "稍候"));
    CWaitBarCtrl& bar = Status(app)->WaitBar();
    int before = bar.GetPeakBand();
    RouteHeader* route = NewRouteHeader();
    MessageRecord* record = NewMessageRecord();
    ASSERT_TRUE(PostMessage(other.hwnd(), WM_SOCKET_MESSAGE, reinterpret_cast<WPARAM>(route),
                            reinterpret_cast<LPARAM>(record)));
    // A live window of its own watches the bar and sets the event once it has moved; the UI
    // thread waits for that event, as it waits for a request.
    Event moved_event(true, false);
    HWND watcher = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) {
        if (message == WM_TIMER && bar.GetPeakBand() != before) {
            moved_event.Set();
        }
        return LRESULT{0};
    });
    SetWindowLive(watcher, true);
    SetTimer(watcher, 1, 20, nullptr);
    EXPECT_EQ(WaitForSingle(moved_event, 5000), kWaitObject0)
        << "the live bar animated while the UI thread waited";
    int moved = (bar.GetPeakBand() - before + CWaitBarCtrl::kBands) % CWaitBarCtrl::kBands;
    EXPECT_NE(moved, 0) << "the live bar animated during the wait";
    DestroyWindow(watcher);
    EXPECT_TRUE(other.ids().empty()) << "other windows waited";
    ASSERT_TRUE(ui_test::RunUntil([&] { return !other.ids().empty(); }));
    app.StopCommThread();
}

// The hall answers a sign request to the status endpoint, from its own process in real runs
// and from a thread here; the answer is taken on the communication thread.
TEST_F(CommTest, SignAnswerArrivesOnTheThreadWhileTheUiThreadWaits) {
    ui_test::Watchdog watchdog(60);
    TestApp app(program_);
    ASSERT_TRUE(app.StartCommThread());
    HWND endpoint = app.GetCommThread()->GetStatusEndpoint();
    ASSERT_NE(endpoint, 0u);
    EXPECT_TRUE(IsWindow(endpoint));
    uint8_t key[16];
    ASSERT_TRUE(ParseHexKey(client_test::kTestHallKey, key));

    std::atomic<HWND> hall{0};
    std::atomic<uint32_t> answered_to{0};
    std::thread hall_thread([&] {
        hall = ui_test::MakeWindow([&](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
            if (message == kMsgHallSignRequest) {
                answered_to = static_cast<uint32_t>(wParam);
                SIGN_REQUEST answer{};
                answer.user_id = 88;
                answer.token = static_cast<uint32_t>(lParam);
                SetFieldText(answer.signature, "c0ffee");
                std::vector<uint8_t> plain = RecordBytes(answer);
                std::vector<uint8_t> payload = EncipherHallPayload(key, plain.data(), plain.size());
                COPYDATASTRUCT copy{kCopySignAnswer, static_cast<uint32_t>(payload.size()),
                                    payload.data()};
                SendMessage(static_cast<HWND>(wParam), WM_COPYDATA, 0,
                            reinterpret_cast<LPARAM>(&copy));
            }
            return LRESULT{0};
        });
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) > 0) {
            DispatchMessage(&msg);
        }
        DestroyWindow(hall);
    });
    while (hall == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app.SetCommandLine("7|h|3|" + std::to_string(hall.load()) + "|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    ASSERT_TRUE(app.LoadHallKey());
    app.sign_window = app.CGameApp::GetSignAnswerWindow();
    EXPECT_EQ(app.sign_window, endpoint);
    EXPECT_EQ(app.RequestSign(), "c0ffee");
    EXPECT_EQ(answered_to.load(), endpoint);
    PostThreadMessage(GetWindowThreadId(hall), WM_QUIT, 0, 0);
    hall_thread.join();
    app.StopCommThread();
    EXPECT_FALSE(IsWindow(endpoint));
}

// A thread held up in a handler: the stop gives up after 1000 ms and lets it run on alone.
class StuckThread : public CGameCommThread {
public:
    using CGameCommThread::CGameCommThread;
    std::atomic<bool> entered{false};
    Event release{true, false};

protected:
    void OnSignAnswer(const uint8_t*, size_t) override {
        entered = true;
        WaitForSingle(release, 10000);
    }
};

class StuckApp : public TestApp {
public:
    using TestApp::TestApp;
    std::shared_ptr<StuckThread> made;

protected:
    std::shared_ptr<CGameCommThread> MakeCommThread() override {
        made = std::make_shared<StuckThread>(*this);
        return made;
    }
};

TEST_F(CommTest, StopLetsAStuckThreadRunOnAfterASecond) {
    ui_test::Watchdog watchdog(60);
    StuckApp app(program_);
    ASSERT_TRUE(app.StartCommThread());
    std::weak_ptr<StuckThread> weak = app.made;
    std::shared_ptr<StuckThread> stuck = std::move(app.made);
    HWND endpoint = stuck->GetStatusEndpoint();
    HWND status = stuck->GetStatusWindow();
    std::thread sender([endpoint] {
        uint8_t byte = 0;
        COPYDATASTRUCT copy{kCopySignAnswer, 1, &byte};
        SendMessage(endpoint, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    });
    while (!stuck->entered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto start = std::chrono::steady_clock::now();
    app.StopCommThread();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    EXPECT_EQ(app.GetCommThread(), nullptr);
    EXPECT_FALSE(IsWindow(status));
    EXPECT_FALSE(stuck->HasEnded());
    app.StopCommThread();  // nothing left to stop

    // Released, the thread ends on its own and its object goes with it.
    stuck->release.Set();
    sender.join();
    EXPECT_TRUE(stuck->WaitForEnd(5000));
    stuck.reset();
    ASSERT_TRUE(ui_test::RunUntil([&] { return weak.expired(); }, 5000));
}

}  // namespace
