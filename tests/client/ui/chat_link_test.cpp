// Chat links through the application's URL opener, with a desktop opener first on PATH that
// notes what it is given: targets and detected addresses open, "www." gains "http://", other
// schemes and paths start nothing and leave a log line, and a signed link opens unsigned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "client/ui/chat_rich_edit.h"
#include "client/ui/game_frame_wnd.h"
#include "tests/client/client_test_util.h"
#include "tests/client/recording_opener.h"

namespace {

// Follows chat links from their markup to the program they start: the edit control takes the
// markup, OpenChatLink is given the shown text, and RecordingOpener notes each address that
// arrives. Refused links start nothing, so the fixture sends the log to a file named after the
// process and the test counts lines in it.
class ChatLinkTest : public client_test::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        prefix_ = "ChatLink_" + std::to_string(getpid()) + "_";
        LogInit(prefix_.c_str(), kLogCrLf | kLogToFile);
        const std::tm now = LogLocalTime();
        char day[16];
        std::snprintf(day, sizeof(day), "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                      now.tm_mday);
        log_path_ = platform::ProgramFolder() + prefix_ + day + ".log";
    }
    void TearDown() override {
        // Moves logging off the test's own file before that file is removed.
        LogInit("Game", 0);
        std::filesystem::remove(log_path_);
        ClientTest::TearDown();
    }
    int LogLines(const std::string& text) const {
        std::ifstream in(log_path_, std::ios::binary);
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            // Adds one per matching line, however often the text occurs in it.
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    std::string prefix_;
    std::string log_path_;
};

TEST_F(ChatLinkTest, LinksOpenOnlyWebAddresses) {
    ui_test::Watchdog watchdog(30);
    RecordingOpener opener(root_);
    client_test::TestApp app(program_);
    app.SetCommandLine("7|h|3|4|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    auto* frame = new CGameFrameWnd(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);

    CChatRichEdit chat;
    chat.SetDefaultFont();
    chat.SetLinkMode(true);
    chat.EnableAutoUrlDetect(true);
    chat.AppendMarkup("<e=l,l=http://t.test/a>目标<> http://a.test/x www.a.test\r\n");
    chat.AppendMarkup(
        "<e=l,l=file:///etc/passwd>文件<e=l,l=/usr/bin/xterm>终端<e=l,l=javascript:alert(1)>脚本"
        "<e=lp,l=http://off.test/p>签名<>\r\n");
    // The refused links go first, so an opener they wrongly started has had time to leave its line
    // when the list is compared.
    for (const char* shown : {"文件", "终端", "脚本"}) {
        OpenChatLink(chat, shown, app);
    }
    for (const char* shown : {"目标", "http://a.test/x", "www.a.test", "签名"}) {
        OpenChatLink(chat, shown, app);
    }
    std::vector<std::string> opened = opener.WaitForLines(4);
    // The openers may finish in any order, so the lines are sorted before the comparison.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://a.test/x", "http://off.test/p",
                                                "http://t.test/a", "http://www.a.test"}));
    // One refusal each for the file: address, the bare path and the javascript: text.
    EXPECT_EQ(LogLines("open url: refused"), 3);
    EXPECT_EQ(LogLines("a signed link opens unsigned"), 1);
    // The signed link was opened as it stands, so no sign request may be left waiting.
    EXPECT_EQ(app.KeptSignRequestCount(), 0u);
    frame->DestroyWindow();
}

}  // namespace
