// Addresses opened from the game's boxes, with a desktop opener that notes what it is given:
// a signed address takes its signature from the hall stand-in, whose answer reaches the
// communication thread while the UI thread waits for it; the result link opens unsigned,
// and nothing but an http(s) address is ever opened.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/app/comm_thread.h"
#include "platform/sys/thread.h"
#include "testbed/hall/hall_stand_in.h"
#include "tests/client/app/notify_test_util.h"
#include "tests/client/recording_opener.h"

namespace {

using namespace platform;

std::vector<CGameNoticeDlg*> OpenBoxes() {
    std::vector<CGameNoticeDlg*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<CGameNoticeDlg*>(UiWindow::FromWidget(widget));
        if (box && IsWindow(box->GetSafeHwnd())) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Presses OK on the one box open and waits until it has gone.
void PressOk() {
    std::vector<CGameNoticeDlg*> boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(PostMessage(boxes[0]->GetSafeHwnd(), WM_COMMAND, IDOK, 0));
    ASSERT_TRUE(ui_test::RunUntil([] { return OpenBoxes().empty(); }, 10000));
    ui_test::FlushDeletes();
}

// Notes the thread each sign answer is handled on.
class NotingThread : public CGameCommThread {
public:
    using CGameCommThread::CGameCommThread;
    std::atomic<uint32_t> answered_on{0};

protected:
    void OnSignAnswer(const uint8_t* payload, size_t size) override {
        answered_on = CurrentThreadId();
        CGameCommThread::OnSignAnswer(payload, size);
    }
};

class SignApp : public client_test::TestApp {
public:
    using TestApp::TestApp;
    std::shared_ptr<NotingThread> thread;

protected:
    std::shared_ptr<CGameCommThread> MakeCommThread() override {
        thread = std::make_shared<NotingThread>(*this);
        return thread;
    }
};

using LinkOpenTest = client_test::ClientTest;

TEST_F(LinkOpenTest, SignedAddressTakesTheStandInsSignatureThroughTheCommThread) {
    ui_test::Watchdog watchdog(60);
    RecordingOpener opener(root_);
    // The stand-in's hall, with a stub in place of the client (this process is the client).
    const std::string stub = root_ + "stub/client.sh";
    std::filesystem::create_directories(root_ + "stub");
    {
        std::ofstream script(stub);
        script << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    testbed::HallOptions options;
    options.client = stub;
    options.root = root_ + "run";
    options.hall_key = client_test::kTestHallKey;
    options.line.user_id = 88;
    testbed::HallStandIn hall(options);
    std::string error;
    ASSERT_TRUE(hall.Start(&error)) << error;

    SignApp app(program_);
    app.SetCommandLine("7|h|3|" + std::to_string(hall.hall_window()) + "|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    ASSERT_TRUE(app.LoadHallKey());
    ASSERT_TRUE(app.StartCommThread());
    const HWND endpoint = app.GetCommThread()->GetStatusEndpoint();
    app.sign_window = app.CGameApp::GetSignAnswerWindow();
    ASSERT_EQ(app.sign_window, endpoint);

    int seconds = 60;
    app.MessageBoxWithUrl("本局成绩", "查看成绩", "退出", "http://127.0.0.1/r?a=1", 1, seconds, 65,
                          0, 0, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    PressOk();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kSignWaitMs))
        << "answered, not waited out";

    // The request went to the hall with the endpoint; its answer came back there.
    const int asked = hall.WaitForMessage(kMsgHallSignRequest, 2000);
    ASSERT_GE(asked, 0);
    const testbed::HallEvent request = hall.Events()[asked];
    EXPECT_EQ(request.wParam, endpoint);
    const int answered = hall.WaitForEvent(
        [](const testbed::HallEvent& e) {
            return e.kind == testbed::HallEvent::Kind::kSent && e.copy_type == kCopySignAnswer;
        },
        2000, asked);
    ASSERT_GE(answered, 0);
    EXPECT_TRUE(hall.Events()[answered].ok);
    EXPECT_EQ(app.thread->answered_on.load(), app.GetCommThread()->GetThreadId());
    EXPECT_NE(app.thread->answered_on.load(), CurrentThreadId());

    EXPECT_EQ(opener.WaitForLines(1),
              std::vector<std::string>{"http://127.0.0.1/r?a=1&uid=88&sign=sig-" +
                                       std::to_string(request.lParam)});
    app.StopCommThread();
}

using notify_test::NotifyTest;
namespace rec = testbed::notify;

TEST_F(NotifyTest, ResultLinkOkOpensItsAddressUnsignedAndNeverAnotherScheme) {
    ui_test::Watchdog watchdog(60);
    RecordingOpener opener(root_);
    // Not a web address: the box holds none, and OK opens nothing.
    Send(211410, rec::ResultLink("本局成绩", "file:///etc/passwd"));
    PressOk();
    // Nor does a box given such an address directly, signed or not.
    for (int sign : {0, 1}) {
        int seconds = 60;
        app_->MessageBoxWithUrl("x", "确定", "取消", "javascript:alert(1)", sign, seconds, 65, 0, 0,
                                0, 0);
        PressOk();
    }
    EXPECT_TRUE(opener.WaitForLines(0).empty());
    const int closes = frame_->closes;

    Send(211410, rec::ResultLink("本局成绩", "https://127.0.0.1/r?a=1"));
    PressOk();
    EXPECT_EQ(opener.WaitForLines(1), std::vector<std::string>{"https://127.0.0.1/r?a=1"});
    EXPECT_EQ(frame_->closes, closes + 1) << "the box closing closes the main window";
}

}  // namespace
