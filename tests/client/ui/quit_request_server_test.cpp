// The quit request from the dialog's button to the test server, over loopback.
#include <QPushButton>

#include "client/res/dialog_templates.h"
#include "client/ui/quit_request_dlg.h"
#include "tests/client/net/connection_test_util.h"
#include "tests/client/ui/dialogs_test_util.h"

namespace {

using namespace connection_test;
using namespace platform;

// Registered while statics are initialised, so it is in place before any test body runs. gtest
// takes ownership of the object, so nothing here deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

constexpr uint32_t kProbe = WM_USER + 9;

class ClickingQuit : public CQuitRequestDlg {
public:
    using CQuitRequestDlg::CQuitRequestDlg;
    std::string reason;

protected:
    bool OnInitDialog() override {
        bool result = CQuitRequestDlg::OnInitDialog();
        // Posted, not sent: the click has to wait until initialisation has returned and the modal
        // loop is taking messages.
        PostMessage(GetSafeHwnd(), kProbe, 0, 0);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == kProbe) {
            SetWindowText(GetDlgItem(kIdQuitReason), reason);
            auto* button = static_cast<QPushButton*>(UiWindow::FromHandle(GetDlgItem(kIdQuitAsk))->widget());
            button->click();
            return 0;
        }
        return CQuitRequestDlg::WindowProc(message, wParam, lParam);
    }
};

TEST_F(ConnectionTest, TheRequestButtonSendsTheQuitRequestToTheServer) {
    ui_test::Watchdog watchdog(60);
    TestConnection* c = Enter();
    dialogs_test::FakeStore store;
    dialogs_test::RecordingChat chat;
    dialogs_test::RecordingSender sender;
    // Connects the recording sender to the live connection, so a click in the dialog goes out
    // through the socket.
    sender.forward = [c](const std::string& reason) { return c->SendQuitRequest(reason); };
    const std::vector<std::string> reasons = {"牌友等我\r\n马上走", ""};
    for (const std::string& reason : reasons) {
        ClickingQuit dialog(store, sender, chat, 2, "p88");
        dialog.reason = reason;
        // Asking closes the dialog with IDCANCEL, the same answer as backing out; the empty reason
        // goes the same way.
        EXPECT_EQ(dialog.DoModal(0), IDCANCEL);
    }
    // Both requests must have arrived before sent[0] and sent[1] are read below.
    ASSERT_TRUE(WaitForRequestId(400006, 2));
    ExpectNoViolations();
    std::vector<testbed::ReceivedRequest> sent = RequestsOf(400006);
    for (size_t i = 0; i < reasons.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& body = sent[i].data;
        // This guards the reads that follow: the reason starts at byte 16 and is compared in GBK
        // up to its first zero byte.
        ASSERT_GE(body.size(), 16u + 64u);
        EXPECT_EQ(WordAt(body, 0), 88);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()) + 16),
                  Utf8ToGbk(reasons[i]));
    }
    EXPECT_EQ(store.QuitCount(2), 2);
    EXPECT_EQ(chat.lines.size(), 2u);
}

}  // namespace
