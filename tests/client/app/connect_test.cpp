// Start-up's connection and the frame's side of it, against the test game server over
// loopback: the connect with its texts and 3 s, the version answers, the connection check's
// table refreshes, notifications through the communication thread to the frame, the loss
// of the connection and the enter request.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/app/comm_thread.h"
#include "client/app/notify_handler.h"
#include "client/ui/comm_status_dlg.h"
#include "client/ui/game_frame_wnd.h"
#include "client/ui/game_msg_box.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/thread.h"
#include "testbed/server/test_server.h"
#include "tests/client/client_test_util.h"
#include "tests/client/fake_hall.h"
#include "tests/support/words.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;
using test_support::Words;
using testbed::Bytes;
using testbed::ReceivedRequest;
using testbed::Reply;
using testbed::TestServer;
using Clock = std::chrono::steady_clock;

// The client reads the key as this hex text and the test server gets it as the bytes below: 0f is
// 15, 0e is 14, down to 00. Change one and the other has to follow, or the two sides no longer
// share a key.
constexpr char kPacketKeyText[] = "0f0e0d0c0b0a09080706050403020100";
const Bytes kPacketKey = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

using client_test::FakeHall;

// A live window of the UI thread whose timer runs while the UI thread sleeps or waits.
class LiveProbe {
public:
    // The window procedure holds this, and the ticks in these tests hold locals by reference.
    // Declare a probe after everything its tick touches, so that it is destroyed first and its
    // window is gone before those locals are.
    LiveProbe(uint32_t period_ms, std::function<void()> tick) : tick_(std::move(tick)) {
        hwnd_ = ui_test::MakeWindow([this](HWND, uint32_t message, WPARAM, LPARAM) {
            if (message == WM_TIMER) {
                tick_();
            }
            return LRESULT{0};
        });
        // ConnectServer gives control back to the test only when it has finished. The live mark is
        // what lets the tick look at the status window in the middle of that call.
        SetWindowLive(hwnd_, true);
        SetTimer(hwnd_, 1, period_ms, nullptr);
    }
    ~LiveProbe() { DestroyWindow(hwnd_); }

private:
    std::function<void()> tick_;
    HWND hwnd_ = 0;
};

// What reaches the notification handler.
class RecordingHandler : public CMainNotifyHandler {
public:
    void OnNotify(uint32_t id, const uint8_t* record, size_t size) override {
        ids.push_back(id);
        sizes.push_back(size);
        // A notification without a body has no byte to read, so it adds an id and a size but
        // nothing to first_bytes. The three vectors therefore need not have the same length, and
        // an index into ids does not fit first_bytes.
        if (size > 0) {
            first_bytes.push_back(record[0]);
        }
    }
    std::vector<uint32_t> ids;
    std::vector<size_t> sizes;
    std::vector<uint8_t> first_bytes;
};

// An app whose notifications end in a recorder and whose running hand is set by the test. The
// recorder is a member, so the pointer handed out is good as long as the app lives. Setting
// running to 1 is what turns the short loss text into the long one.
class ConnectApp : public TestApp {
public:
    using TestApp::TestApp;
    CGameNotifyHandler* GetNotifyHandler() override { return &recorder; }
    int IsGameRunning() override { return running; }
    RecordingHandler recorder;
    int running = 0;
};

// Gives each test a server and a hall window of its own. Prepare brings an app to the point where
// ConnectServer can be called; the test makes the call itself, so that it can first set the
// server's answers and put up a probe.
class ConnectTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Written before any test prepares an app, so the key is in the ini by the time the client
        // needs it.
        WritePrivateProfileString("KEYS", "PacketKey", kPacketKeyText, GameIni());
        server_ = std::make_unique<TestServer>(kPacketKey);
        // Started with 0 and asked for its port() afterwards, so no test depends on a fixed number
        // being free.
        ASSERT_TRUE(server_->Start(0));
        fake_hall_ = std::make_unique<FakeHall>();
    }
    void TearDown() override {
        // Handling a message can post another, so the queue is drained until a pass finds nothing,
        // for 2 s at most. This comes before the resets, while the server and the hall's window
        // still exist for whatever is handled.
        ui_test::RunUntil([] { return DrainUiQueue() == 0; }, 2000);
        server_.reset();
        fake_hall_.reset();
        ClientTest::TearDown();
    }
    void SetVersion(Bytes data) {
        // The handler is called long after this function has returned, so it keeps its own copy of
        // data. Empty data still answers with code 10, only without a version in it, which is the
        // "no data" failure below.
        server_->SetHandler(201001,
                            [data](const ReceivedRequest&) { return Reply::With(10, data); });
    }
    // The app from the command line, with its communication thread, connecting to `port`.
    void Prepare(TestApp& app, int port) {
        // The hall's window number is the fourth field, and that window is where the exit notices
        // arrive. The user id 88, table 12 and chair 2 follow later in the line, and the port is
        // the twelfth field.
        app.SetCommandLine("7|127.0.0.1|3|" + std::to_string(fake_hall_->hwnd()) +
                           "|5|88|12|2|0|0|t|" + std::to_string(port));
        ASSERT_EQ(app.ParseCommandLine(), 1);
        ASSERT_TRUE(app.LoadHallKey());
        RegisterSocketWindowClass();
        ASSERT_TRUE(app.StartCommThread());
    }
    // A port nothing listens on.
    static int ClosedPort() {
        // A server is started only to be given a port number and is stopped again before the
        // number is returned, so a connect to it finds no listener.
        TestServer probe(kPacketKey);
        EXPECT_TRUE(probe.Start(0));
        int port = probe.port();
        probe.Stop();
        return port;
    }
    // Null without a communication thread, as after ExitInstance, and null as well when the
    // thread's dialog is of another type. Callers that may run at such a time have to check, as
    // ShownText does.
    static CCommStatusDlg* Status(TestApp& app) {
        return app.GetCommThread()
                   ? dynamic_cast<CCommStatusDlg*>(app.GetCommThread()->GetStatusDlg())
                   : nullptr;
    }
    // The status text while the window is shown; empty otherwise.
    static std::string ShownText(TestApp& app) {
        CCommStatusDlg* status = Status(app);
        // A missing dialog and a hidden one both give the empty string. A probe can therefore tick
        // before the text appears and after it is hidden without recording anything.
        return status && IsWindowVisible(status->GetSafeHwnd()) ? status->GetText() : "";
    }
    // The game boxes on the screen now.
    static std::vector<CGameBoxBase*> Boxes() {
        std::vector<CGameBoxBase*> boxes;
        // Not every widget belongs to a box: the cast gives null for the others and they are
        // passed over. The result is a snapshot of plain pointers in no promised order, so the
        // tests check that there is exactly one and take a new list after a box is destroyed.
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = dynamic_cast<CGameBoxBase*>(UiWindow::FromWidget(widget));
            if (box && box->GetSafeHwnd() != 0 && widget->isVisible()) {
                boxes.push_back(box);
            }
        }
        return boxes;
    }

    std::unique_ptr<TestServer> server_;
    std::unique_ptr<FakeHall> fake_hall_;
};

TEST_F(ConnectTest, ConnectsWithTheTextShownThenHidden) {
    ui_test::Watchdog watchdog(60);
    // The answer takes a while, so the text is seen while the UI thread waits for it.
    server_->SetHandler(201001, [](const ReceivedRequest&) {
        return Reply::Delayed(300, 10, Words({2, 0}));
    });
    TestApp app(program_);
    Prepare(app, server_->port());
    std::string seen;
    // At 20 ms a tick, the 300 ms of the delayed answer leave room for about fifteen looks at the
    // window. The last text that was not empty stays in seen, even after the window is hidden.
    LiveProbe probe(20, [&] {
        if (!ShownText(app).empty()) {
            seen = ShownText(app);
        }
    });
    ASSERT_EQ(app.ConnectServer(), 1);
    EXPECT_EQ(seen, "正在连接游戏服务器......");
    // The window may still be on the screen when ConnectServer returns, so its hiding is waited
    // for and not just checked once.
    ASSERT_TRUE(ui_test::RunUntil([&] { return !IsWindowVisible(Status(app)->GetSafeHwnd()); }));
    EXPECT_TRUE(app.Connection().IsConnected());
    EXPECT_EQ(app.Connection().GetNotifyThread(), app.GetCommThread()->GetThreadId());
    ASSERT_EQ(server_->Greetings().size(), 1u);
    ASSERT_TRUE(server_->WaitForRequests(1, 2000));
    EXPECT_EQ(server_->Requests()[0].request_id, 201001u);
    EXPECT_TRUE(server_->Requests()[0].data.empty()) << "201001 has no body";
    EXPECT_TRUE(fake_hall_->Copies().empty()) << "no exit notice";
    app.ExitInstance();
    EXPECT_FALSE(app.Connection().IsConnected());
    EXPECT_EQ(app.GetCommThread(), nullptr);
}

// The exit steps with a live connection that keeps sending: everything posted on the way
// is freed, nothing outlives the steps (ASan, LSan and TSan watch).
TEST_F(ConnectTest, ExitWithALiveConnectionWhileNotificationsArrive) {
    ui_test::Watchdog watchdog(60);
    SetVersion(Words({2, 0}));
    // Each round builds a new app against the same server, so the server also has to accept a
    // connection after the one before was ended in the middle of a flood.
    for (int round = 0; round < 3; ++round) {
        ConnectApp app(program_);
        Prepare(app, server_->port());
        ASSERT_EQ(app.ConnectServer(), 1);
        auto* frame = new CGameFrameWnd(app);
        ASSERT_TRUE(frame->CreateFrame("t"));
        app.SetMainWnd(frame);
        app.GreetHall(frame->GetSafeHwnd());
        ASSERT_TRUE(server_->StartFlood(201210, 300));
        // Twenty recorded ids show that the path from server to handler is busy. The flood is
        // stopped only after ExitInstance, so the exit steps run while more is still arriving.
        ASSERT_TRUE(ui_test::RunUntil([&] { return app.recorder.ids.size() >= 20; }));
        app.ExitInstance();
        EXPECT_FALSE(app.Connection().IsConnected());
        EXPECT_EQ(app.GetCommThread(), nullptr);
        server_->StopFlood();
        // Here the frame outlives ExitInstance, whereas the other tests in this file that have a
        // frame destroy it first. Messages already posted to the frame still find a window during
        // the exit steps.
        frame->DestroyWindow();
        DrainUiQueue();
    }
}

// Each failure: its text shown through the 3 s sleep, then the exit notice with the versions.
TEST_F(ConnectTest, FailuresShowTheirTextForThreeSecondsAndTellTheHall) {
    ui_test::Watchdog watchdog(120);
    struct Case {
        const char* name;
        int port;  // 0: the server
        bool proxy;
        Bytes version;
        std::string text;
        int major, minor;
    };
    const int closed = ClosedPort();
    // Version {2, 0} is the one that connects, and these are compared with it major first. {3, 0}
    // is told to the hall as 3 and 0 and {2, 1} as 0 and 1, while {1, 5} counts as older in spite
    // of its larger minor and is told as 0 and 0.
    const Case cases[] = {
        {"no server", closed, false, {}, "无法连接游戏服务器，请稍后再试。", 0, 0},
        {"proxy refused",
         0,
         true,
         {},
         "无法连接代理服务器【127.0.0.1】，请检查设置是否正确。",
         0,
         0},
        {"newer major", 0, false, Words({3, 0}), "您的游戏程序太旧了,必须下载新的程序才能玩游戏。",
         3, 0},
        {"newer minor", 0, false, Words({2, 1}), "您的游戏程序需要更新。", 0, 1},
        {"older", 0, false, Words({1, 5}), "服务正在更新中，请稍候再试。", 0, 0},
        {"no data", 0, false, {}, "服务器繁忙，请稍候再试。", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetVersion(c.version);
        std::string hall_ini = hall_ + "RiduVozo.ini";
        // The proxy case writes its settings into this file. Without the removal the cases after
        // it would still go through the refused proxy and never get a version answer.
        std::filesystem::remove(hall_ini);
        if (c.proxy) {
            WritePrivateProfileString("PROXY", "Need", "1", hall_ini);
            WritePrivateProfileString("PROXY", "Host", "127.0.0.1", hall_ini);
            WritePrivateProfileString("PROXY", "Port", std::to_string(closed).c_str(), hall_ini);
            WritePrivateProfileString("PROXY", "Sock", "3", hall_ini);
        }
        // The hall's window serves all the cases, so its list keeps growing. Counting first lets
        // the check below demand exactly one new notice from this case.
        size_t copies = fake_hall_->Copies().size();
        TestApp app(program_);
        Prepare(app, c.port ? c.port : server_->port());
        std::string seen;
        LiveProbe probe(50, [&] {
            if (!ShownText(app).empty()) {
                seen = ShownText(app);
            }
        });
        auto start = Clock::now();
        EXPECT_EQ(app.ConnectServer(), 0);
        // The 50 ms below the full 3 s allow for coarse timers. The time for the connect attempt
        // is inside the measured span too, so there is only a lower limit.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2950));
        EXPECT_EQ(seen, c.text);
        auto all = fake_hall_->Copies();
        ASSERT_EQ(all.size(), copies + 1);
        EXPECT_EQ(all.back().first, kCopyExitNotice);
        HALL_EXIT_NOTICE notice;
        ASSERT_TRUE(ParseRecord(all.back().second.data(), all.back().second.size(), &notice));
        EXPECT_EQ(notice.window, 0u) << "no window yet";
        EXPECT_EQ(notice.required_major, c.major);
        EXPECT_EQ(notice.required_minor, c.minor);
        EXPECT_EQ(notice.hand_lost, 0);
        app.ExitInstance();
    }
}

// Two frames of the status window taken during the 3 s sleep: the text, and the wait bar's
// peak moved between them. PELO_SHOT_DIR keeps the pictures (under xvfb: the real window).
TEST_F(ConnectTest, TwoFramesDuringTheSleepShowTheTextAndTheBarMoving) {
    ui_test::Watchdog watchdog(60);
    TestApp app(program_);
    Prepare(app, ClosedPort());
    std::vector<QImage> shots;
    std::vector<int> peaks;
    std::vector<std::string> texts;
    auto start = Clock::now();
    LiveProbe probe(100, [&] {
        // One frame after a second, another half a second or more later once the peak
        // stands elsewhere (a whole pass brings it back in 1.2 s).
        auto since = Clock::now() - start;
        CCommStatusDlg* status = Status(app);
        // The order of these conditions matters. An empty ShownText ends the check before status,
        // which may be null, is used, and peaks[0] is read only when the first frame has filled
        // it. Text, peak and picture are then stored in the same tick, so equal indexes belong
        // together.
        if (ShownText(app).empty() || shots.size() == 2 ||
            since < std::chrono::milliseconds(shots.empty() ? 1000 : 1500) ||
            (!shots.empty() && status->WaitBar().GetPeakBand() == peaks[0])) {
            return;
        }
        shots.push_back(status->widget()->grab().toImage());
        peaks.push_back(status->WaitBar().GetPeakBand());
        texts.push_back(status->GetText());
    });
    EXPECT_EQ(app.ConnectServer(), 0);
    ASSERT_EQ(shots.size(), 2u);
    for (const std::string& text : texts) {
        EXPECT_EQ(text, "无法连接游戏服务器，请稍后再试。");
    }
    EXPECT_NE(peaks[0], peaks[1]) << "the peak moved during the sleep";
    EXPECT_NE(shots[0], shots[1]) << "and the pictures differ";
    const char* folder = std::getenv("PELO_SHOT_DIR");
    // An unset and an empty variable both lead to the test's own folder. File names are appended
    // directly, so the folder from the environment gets its slash here.
    std::string out = folder && *folder ? std::string(folder) + "/" : root_;
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_TRUE(shots[i].save(
            QString::fromStdString(out + "status_sleep_" + std::to_string(i + 1) + ".png")));
    }
    app.ExitInstance();
}

TEST_F(ConnectTest, ConnectionCheckTriesThreeTimesThreeSecondsApart) {
    ui_test::Watchdog watchdog(120);
    SetVersion(Words({2, 0}));
    for (int good_try : {3, 0}) {  // 0: none succeeds
        SCOPED_TRACE(good_try);
        std::atomic<int> tries{0};
        server_->SetHandler(201140, [&tries, good_try](const ReceivedRequest&) {
            // Counting starts at 1, so a good_try of 0 never matches and all three tries fail.
            // With 3, two failures are followed by a success: two sleeps of 3 s, about 6 s in all.
            // With 0 the third failure is slept on as well, which makes about 9 s.
            return ++tries == good_try ? Reply::With(10, Bytes(6712, 1)) : Reply::With(1010);
        });
        TestApp app(program_);
        Prepare(app, server_->port());
        ASSERT_EQ(app.ConnectServer(), 1);
        auto* frame = new CGameFrameWnd(app);
        ASSERT_TRUE(frame->CreateFrame("t"));
        app.SetMainWnd(frame);
        // Waits in the queue through the sleeps; the box's own loop takes it.
        std::string box_text;
        int box_type = -1;
        int box_seconds = -1;
        // CheckConnection does not return while its box is up, so the box has to be answered from
        // inside its own message loop. The message posts itself again until a box is on the
        // screen, then reads the box and ends it.
        HWND closer = ui_test::MakeWindow([&](HWND self, uint32_t message, WPARAM, LPARAM) {
            if (message == WM_USER) {
                std::vector<CGameBoxBase*> boxes = Boxes();
                if (boxes.empty()) {
                    PostMessage(self, WM_USER, 0, 0);
                } else {
                    // Everything is copied out before EndDialog, because the box is not there to
                    // be asked once CheckConnection has returned.
                    box_text = boxes[0]->Text();
                    box_type = boxes[0]->BoxType();
                    box_seconds = boxes[0]->SecondsLeft();
                    boxes[0]->EndDialog(IDOK);
                }
            }
            return LRESULT{0};
        });
        // Posted only in the round that ends with a box. In the other round no box would appear,
        // and the message would go on posting itself.
        if (good_try == 0) {
            PostMessage(closer, WM_USER, 0, 0);
        }
        auto start = Clock::now();
        app.CheckConnection();
        auto took = Clock::now() - start;
        EXPECT_EQ(tries.load(), 3);
        MSG msg;
        // Taking WM_CLOSE out of the queue shows that it was posted and also keeps it from being
        // handled, so the frame is still there for the DestroyWindow below.
        bool closing = PeekMessage(&msg, frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE);
        if (good_try == 3) {
            EXPECT_GE(took, std::chrono::milliseconds(5900)) << "slept twice";
            EXPECT_LT(took, std::chrono::milliseconds(8900));
            EXPECT_TRUE(box_text.empty());
            EXPECT_FALSE(closing);
            EXPECT_TRUE(app.Connection().IsConnected());
            EXPECT_EQ(app.GetGameData()->GetTableState() != nullptr, true);
        } else {
            EXPECT_GE(took, std::chrono::milliseconds(8900)) << "slept three times";
            EXPECT_EQ(box_text, "您的网络出现了异常，请重新登录大厅。");
            EXPECT_EQ(box_type, 65);
            // A lower limit and not an exact count, since the countdown may already have moved on
            // when the closer reads it.
            EXPECT_GE(box_seconds, 9);
            EXPECT_TRUE(closing) << "the main window is closed";
            EXPECT_FALSE(app.Connection().IsConnected());
        }
        DestroyWindow(closer);
        frame->DestroyWindow();
        app.ExitInstance();
    }
}

// The whole road of a notification: server, socket worker, communication thread, frame,
// handler; and the two ways of losing the connection.
TEST_F(ConnectTest, NotificationsReachTheHandlerAndLossesShowTheirBox) {
    ui_test::Watchdog watchdog(90);
    SetVersion(Words({2, 0}));
    ConnectApp app(program_);
    Prepare(app, server_->port());
    ASSERT_EQ(app.ConnectServer(), 1);
    auto* frame = new CGameFrameWnd(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);
    app.GreetHall(frame->GetSafeHwnd());

    ASSERT_TRUE(server_->SendNotification(201210, Bytes(20, 7)));
    ASSERT_TRUE(server_->SendNotification(229165, {}));
    ASSERT_TRUE(ui_test::RunUntil([&] { return app.recorder.ids.size() == 2; }));
    EXPECT_EQ(app.recorder.ids, (std::vector<uint32_t>{201210, 229165}));
    EXPECT_EQ(app.recorder.sizes, (std::vector<size_t>{20, 0}));
    EXPECT_EQ(app.recorder.first_bytes, (std::vector<uint8_t>{7}));

    // A notification of an earlier connection is dropped (and freed).
    RouteHeader* route = NewRouteHeader();
    MessageRecord* record = NewMessageRecord();
    // One less than the current id is what a message left over from the connection before would
    // carry. Once posted, route and record belong to the receiver, and the test must not free
    // them.
    route->connection_id = static_cast<uint32_t>(app.Connection().GetConnectionId()) - 1;
    record->header.message_id = 201210;
    ASSERT_TRUE(PostMessage(frame->GetSafeHwnd(), WM_SOCKET_MESSAGE,
                            reinterpret_cast<WPARAM>(route), reinterpret_cast<LPARAM>(record)));
    DrainUiQueue();
    EXPECT_EQ(app.recorder.ids.size(), 2u);

    // Closed by the server, no hand running: the short text, 30 s, the hand not lost.
    ASSERT_TRUE(server_->CloseConnection());
    ASSERT_TRUE(ui_test::RunUntil([&] { return !Boxes().empty(); }, 5000));
    std::vector<CGameBoxBase*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->Text(), "与服务器连接断开。");
    EXPECT_EQ(boxes[0]->BoxType(), 65);
    EXPECT_EQ(boxes[0]->SecondsLeft(), 30);
    EXPECT_EQ(boxes[0]->ExtraHeight(), 0);
    EXPECT_EQ(app.IsHandLost(), 0);
    EXPECT_FALSE(app.Connection().IsConnected());
    // The box closing closes the main window; keep it for the next round.
    MSG msg;
    boxes[0]->DestroyWindow();
    // The close has to be taken out before DrainUiQueue, which would hand it to the frame and end
    // the window that the second half of the test still needs.
    while (PeekMessage(&msg, frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
    }
    DrainUiQueue();

    // Broken during a running hand: the long text with the place, and the exit notice type 5.
    app.running = 1;
    ASSERT_EQ(app.ConnectServer(), 1);
    // The count runs from the server's start, so the first connection is included and 2 means that
    // the new one has arrived. A reset before that could come too early to hit it.
    ASSERT_TRUE(server_->WaitForConnections(2, 5000));
    ASSERT_TRUE(server_->ResetConnection());
    ASSERT_TRUE(ui_test::RunUntil([&] { return !Boxes().empty(); }, 5000));
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // No enter data here: the place and the position are empty. (The box keeps line ends
    // as plain line feeds.)
    EXPECT_EQ(boxes[0]->Text(), "断线了！请尽快重入房间续玩。\n\n您的位置【_】。");
    EXPECT_EQ(boxes[0]->ExtraHeight(), 16);
    EXPECT_EQ(boxes[0]->SecondsLeft(), 30);
    EXPECT_EQ(app.IsHandLost(), 1);
    boxes[0]->DestroyWindow();
    while (PeekMessage(&msg, frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
    }
    DrainUiQueue();
    // The app still remembers the lost hand after the box has gone. That is why this notice goes
    // out under the lost type, and not as the kCopyExitNotice seen after a failed connect.
    app.NotifyHallExit(frame->GetSafeHwnd());
    auto copies = fake_hall_->Copies();
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.back().first, kCopyExitNoticeLost);

    frame->DestroyWindow();
    app.ExitInstance();
}

// Either report of the socket, closed (1) or broken (2), is the loss of the connection.
TEST_F(ConnectTest, ClosedAndBrokenReportsBothRunTheLossHandling) {
    ui_test::Watchdog watchdog(60);
    SetVersion(Words({2, 0}));
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        ConnectApp app(program_);
        Prepare(app, server_->port());
        ASSERT_EQ(app.ConnectServer(), 1);
        auto* frame = new CGameFrameWnd(app);
        ASSERT_TRUE(frame->CreateFrame("t"));
        app.SetMainWnd(frame);
        RouteHeader* route = NewRouteHeader();
        MessageRecord* record = NewMessageRecord();
        // The current id is needed here: with any other, the frame would take the report for one
        // of an earlier connection and drop it. Posting it by hand tests the two ids without
        // having to bring about either kind of loss on the socket.
        route->connection_id = static_cast<uint32_t>(app.Connection().GetConnectionId());
        record->header.message_id = id;
        ASSERT_TRUE(PostMessage(frame->GetSafeHwnd(), WM_SOCKET_MESSAGE,
                                reinterpret_cast<WPARAM>(route), reinterpret_cast<LPARAM>(record)));
        ASSERT_TRUE(ui_test::RunUntil([&] { return !Boxes().empty(); }, 5000));
        std::vector<CGameBoxBase*> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->Text(), "与服务器连接断开。");
        EXPECT_EQ(boxes[0]->SecondsLeft(), 30);
        EXPECT_FALSE(app.Connection().IsConnected());
        EXPECT_TRUE(app.recorder.ids.empty()) << "not a notification for the handler";
        boxes[0]->DestroyWindow();
        MSG msg;
        while (PeekMessage(&msg, frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
        }
        frame->DestroyWindow();
        DrainUiQueue();
        app.ExitInstance();
    }
}

// 0x8616: entered, the welcome to itself and the report timer; refused, the text, 3 s and
// the close.
class WelcomeFrame : public CGameFrameWnd {
public:
    using CGameFrameWnd::CGameFrameWnd;
    int welcomes = 0;

protected:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // The welcome is counted and goes no further, so the base class does not act on it. All
        // other messages keep their normal handling, the enter step among them.
        if (message == kMsgFrameWelcome) {
            ++welcomes;
            return 0;
        }
        return CGameFrameWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(ConnectTest, EnterStepEntersOrClosesAfterThreeSeconds) {
    ui_test::Watchdog watchdog(90);
    SetVersion(Words({2, 0}));
    // The handler reads the code when a request arrives, so a new value is enough for the next
    // round without another SetHandler. It is atomic because the server answers from another
    // thread while this one waits inside the client.
    std::atomic<int> enter_code{200500};
    server_->SetHandler(200110, [&](const ReceivedRequest&) { return Reply::With(enter_code); });
    server_->SetHandler(201020, [](const ReceivedRequest&) { return Reply::None(); });
    for (int code : {200500, 1000}) {
        SCOPED_TRACE(code);
        enter_code = code;
        TestApp app(program_);
        Prepare(app, server_->port());
        // The own record, as the hall's enter data gives it.
        PLAYER_INFO& own = app.MutableTables().chairs[2];
        own.user_id = 88;
        own.chair = 2;
        ASSERT_EQ(app.ConnectServer(), 1);
        auto* frame = new WelcomeFrame(app);
        ASSERT_TRUE(frame->CreateFrame("t"));
        app.SetMainWnd(frame);
        HWND hwnd = frame->GetSafeHwnd();
        // The list already holds the version request and whatever earlier rounds sent. Its length
        // now is the index of the first request made by the enter step.
        size_t before = server_->Requests().size();
        auto start = Clock::now();
        // SendMessage returns only when the handler is done and gives its result back. The
        // measured time therefore includes the 3 s for which a refusal is shown.
        LRESULT entered = SendMessage(hwnd, kMsgFrameEnterStep2, 0, 0);
        auto took = Clock::now() - start;
        std::vector<ReceivedRequest> requests = server_->Requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(requests[before].request_id, 200110u);
        EXPECT_EQ(requests[before].data.size(), 108u);
        MSG msg;
        if (code == 200500) {
            EXPECT_EQ(entered, 1);
            EXPECT_EQ(frame->welcomes, 1);
            EXPECT_EQ(app.IsGameResumed(), 0) << "no table state in the reply";
            EXPECT_LT(took, std::chrono::milliseconds(2000));
            EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
            // Timer 5 reports the request times; its tick sends 201020.
            SendMessage(hwnd, WM_TIMER, CGameFrameWnd::kReportTimer, 0);
            ASSERT_TRUE(server_->WaitForRequests(requests.size() + 1, 3000));
            EXPECT_EQ(server_->Requests().back().request_id, 201020u);
            // The tick above was sent by hand and would have worked without a timer. KillTimer
            // succeeds only if the timer exists, so this is what proves that entering had set it.
            EXPECT_TRUE(KillTimer(hwnd, CGameFrameWnd::kReportTimer)) << "timer 5 was set";
        } else {
            EXPECT_EQ(entered, 0);
            EXPECT_EQ(frame->welcomes, 0);
            EXPECT_GE(took, std::chrono::milliseconds(2950));
            EXPECT_EQ(Status(app)->GetText(), "对象不存在。");
            EXPECT_TRUE(PeekMessage(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
        }
        frame->DestroyWindow();
        app.ExitInstance();
    }
}

// Timer 5 after an entry: asked for 60 s; run for a second instead, its ticks send 201020
// with the own user id by themselves, one a period after the entry and again after that.
class ReportFrame : public CGameFrameWnd {
public:
    using CGameFrameWnd::CGameFrameWnd;
    std::vector<int> asked;
    int run_seconds = 0;  // 0: as asked
    void SetReportTimer(int seconds) override {
        // The seconds are noted before they are replaced, so asked shows what the frame wanted
        // even when the timer really runs with run_seconds.
        asked.push_back(seconds);
        CGameFrameWnd::SetReportTimer(run_seconds ? run_seconds : seconds);
    }
};

TEST_F(ConnectTest, EnteredTheReportTimerSendsTheRequestTimesEveryPeriod) {
    ui_test::Watchdog watchdog(60);
    SetVersion(Words({2, 0}));
    server_->SetHandler(200110, [](const ReceivedRequest&) { return Reply::With(200500); });
    server_->SetHandler(201020, [](const ReceivedRequest&) { return Reply::None(); });
    TestApp app(program_);
    Prepare(app, server_->port());
    PLAYER_INFO& own = app.MutableTables().chairs[2];
    own.user_id = 88;
    own.chair = 2;
    ASSERT_EQ(app.ConnectServer(), 1);
    auto* frame = new ReportFrame(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);
    // Has to be set before the enter step, since that is what starts the timer.
    frame->run_seconds = 1;
    auto reports = [&] {
        std::vector<ReceivedRequest> found;
        for (const ReceivedRequest& r : server_->Requests()) {
            if (r.request_id == 201020) {
                found.push_back(r);
            }
        }
        return found;
    };
    ASSERT_EQ(SendMessage(frame->GetSafeHwnd(), kMsgFrameEnterStep2, 0, 0), 1);
    auto entered = Clock::now();
    // Comparing the whole vector also shows that the timer was asked for exactly once.
    EXPECT_EQ(frame->asked, std::vector<int>{CGameFrameWnd::kReportSeconds});
    EXPECT_EQ(CGameFrameWnd::kReportSeconds, 60);
    EXPECT_TRUE(reports().empty()) << "nothing before the first period";
    ASSERT_TRUE(ui_test::RunUntil([&] { return reports().size() == 1; }, 3000));
    // The period is 1000 ms; 100 ms are allowed for a timer that fires a little early. The 3 s
    // limit on each wait leaves room for a slow machine.
    EXPECT_GE(Clock::now() - entered, std::chrono::milliseconds(900));
    ASSERT_TRUE(ui_test::RunUntil([&] { return reports().size() == 2; }, 3000));
    for (const ReceivedRequest& r : reports()) {
        ASSERT_EQ(r.data.size(), 16u);
        // 88 fits in one byte and the low byte comes first, so the first byte is enough to
        // recognise the id.
        EXPECT_EQ(r.data[0], 88) << "the own user id";
        EXPECT_EQ(r.response_expected, 0u);
    }
    frame->DestroyWindow();
    app.ExitInstance();
}

}  // namespace
