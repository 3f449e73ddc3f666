// The notice download against a loopback HTTP server that the test controls: what is taken,
// what is refused, stalls, an oversized body, redirects and a destroy mid-download.
#include "client/ui/notice_download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/message_queue.h"
#include "tests/client/ui/loopback_http.h"
#include "platform/msg/window.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using ui_test::RunUntil;
using ui_test::UiTest;
using ui_test::Watchdog;

using http_test::HttpServer;
using http_test::Ok;
using http_test::Redirect;

// Fixture that owns the scratch directory, the frame window and one download. The window's handler
// appends the serial number of each end message to `ended`, and the tests hand that number to
// TakeNotice.
class NoticeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's files.
        // Clearing the directory first means `file` doesn't exist when a test begins, which the
        // stall test relies on.
        dir = fs::temp_directory_path() / ("pelo_notice_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "5_7.txt").string();
        frame = ui_test::MakeWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM) {
            if (message == CNoticeDownload::kMsgNoticeDone) {
                ended.push_back(wParam);
            }
            return LRESULT{0};
        });
        // Both values are below the 8000 that RunOne waits, so a stalled download can end by its
        // own time-out before the wait gives up.
        download.SetTimeouts({400, 5000});
    }
    void TearDown() override {
        // Stop comes first because a running download still uses the frame as its message target
        // and `file` as its output path.
        download.Stop();
        DestroyWindow(frame);
        fs::remove_all(dir);
        UiTest::TearDown();
    }
    // Runs one download to its end message; its serial number.
    WPARAM RunOne(const std::string& host, int game_id = 7) {
        // Counting from the current size lets a test call RunOne repeatedly: an end message left
        // from an earlier round doesn't satisfy the wait.
        const size_t before = ended.size();
        EXPECT_TRUE(download.Start(frame, host, game_id, file));
        EXPECT_TRUE(RunUntil([&] { return ended.size() > before; }, 8000));
        return ended.empty() ? 0 : ended.back();
    }
    // A missing file reads as an empty string, so a comparison with "kept" also catches a deleted
    // file.
    std::string FileText() {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    std::string file;
    HWND frame = 0;
    std::vector<WPARAM> ended;
    CNoticeDownload download;
};

TEST(NoticeAddress, DoublesTheSlashAndAddsTheScheme) {
    EXPECT_EQ(CNoticeDownload::NoticeAddress("notice.example", 12),
              "http://notice.example//notify/game/12.txt");
    // A scheme already present is recognised in upper case and kept as written, with no second one
    // put in front.
    EXPECT_EQ(CNoticeDownload::NoticeAddress("HTTPS://n.example", 3),
              "HTTPS://n.example//notify/game/3.txt");
}

TEST_F(NoticeTest, ATaggedNoticeIsTakenAndItsFileDeleted) {
    Watchdog watchdog(30);
    // The text must come back byte for byte, still in GBK and with its tag in capitals.
    const std::string body = "<NOTIFY>\xc4\xe3\xba\xc3</NOTIFY>";  // "你好" in GBK
    HttpServer server([&](const std::string&) { return Ok(body); });
    WPARAM serial = RunOne(server.host());
    EXPECT_EQ(server.RequestLines(),
              std::vector<std::string>{"GET //notify/game/7.txt HTTP/1.1"});
    std::string text;
    ASSERT_TRUE(download.TakeNotice(serial, &text));
    EXPECT_EQ(text, body);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(download.TakeNotice(serial, &text)) << "taken once";
}

TEST_F(NoticeTest, RefusedBodiesLeaveTheFileAsItWas) {
    Watchdog watchdog(60);
    // The 8 bytes of the tag plus kMaxBody put this just over the limit. The chunked case below
    // spells the same length in hex: 100008 is 1,048,584, or 1,048,576 + 8. If kMaxBody changes,
    // that chunk header must change too.
    std::string big = "<notify>" + std::string(CNoticeDownload::kMaxBody, 'x');
    struct Case {
        const char* name;
        std::string reply;
    };
    // Each reply should fail for one reason. The 404 carries a well-tagged body, so only its
    // status can refuse it, and "hello <notify>" has the tag, but not at the start.
    const std::vector<Case> cases = {
        {"no tag", Ok("hello <notify>")},
        {"shorter than the tag", Ok("<noti")},
        {"a body over 1 MiB", Ok(big)},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\n<notify>"},
        {"a redirect to another scheme", Redirect("ftp://127.0.0.1/notice.txt")},
        {"over 1 MiB without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big},
        {"over 1 MiB in chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100008\r\n" + big +
             "\r\n0\r\n\r\n"},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"cut short of its length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<notify>short"},
        {"no HTTP at all", "<notify>\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so "kept" is on disk before
        // the download starts.
        std::ofstream(file, std::ios::binary) << "kept";
        HttpServer server([&](const std::string&) { return c.reply; });
        // A refused download still posts its end message; the refusal shows only when TakeNotice
        // returns false.
        WPARAM serial = RunOne(server.host());
        std::string text;
        EXPECT_FALSE(download.TakeNotice(serial, &text));
        EXPECT_EQ(FileText(), "kept");
    }
}

TEST_F(NoticeTest, EveryFormOfBodyIsRead) {
    Watchdog watchdog(30);
    // All three give the same 12 bytes. The chunks are 5 + 7, with an extension after the first
    // size to be ignored; the second reply has no length; the third has a lower-case header name
    // and extra bytes past its length that must be dropped.
    const std::vector<std::string> replies = {
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;x=y\r\n<noti\r\n7\r\nfy>news\r\n0\r\n\r\n",
        "HTTP/1.0 200 OK\r\n\r\n<notify>news",  // to the end of the connection
        "HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n<notify>newsTRAILING",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        HttpServer server([&](const std::string&) { return reply; });
        WPARAM serial = RunOne(server.host());
        std::string text;
        ASSERT_TRUE(download.TakeNotice(serial, &text));
        EXPECT_EQ(text, "<notify>news");
    }
}

TEST_F(NoticeTest, AnHttpRedirectIsFollowed) {
    Watchdog watchdog(30);
    // The handler reads `base` by reference, since the host is known only once the server exists.
    // It must be set before RunOne sends the first request.
    std::string base;
    HttpServer server([&](const std::string& path) {
        return path == "/moved.txt" ? Ok("<Notify>moved") : Redirect(base + "/moved.txt");
    });
    base = "http://" + server.host();
    WPARAM serial = RunOne(server.host());
    std::string text;
    ASSERT_TRUE(download.TakeNotice(serial, &text));
    EXPECT_EQ(text, "<Notify>moved");
    // One request for the notice address and one for /moved.txt.
    EXPECT_EQ(server.RequestLines().size(), 2u);
}

TEST_F(NoticeTest, AStalledServerEndsByItsTimeOutAndTheNextPollIsSkipped) {
    Watchdog watchdog(30);
    HttpServer server([](const std::string&) { return std::string(); });
    ASSERT_TRUE(download.Start(frame, server.host(), 7, file));
    EXPECT_TRUE(download.InFlight());
    EXPECT_FALSE(download.Start(frame, server.host(), 7, file)) << "one at a time";
    ASSERT_TRUE(RunUntil([&] { return !ended.empty(); }, 8000));
    EXPECT_FALSE(download.InFlight());
    std::string text;
    EXPECT_FALSE(download.TakeNotice(ended.back(), &text));
    // There was no file beforehand, and a failed download must not leave a partial one.
    EXPECT_FALSE(fs::exists(file));
    // The next poll starts again.
    EXPECT_TRUE(download.Start(frame, server.host(), 7, file));
}

TEST_F(NoticeTest, DestroyedMidDownloadEndsSoonAndPostsNothing) {
    Watchdog watchdog(30);
    HttpServer server([](const std::string&) { return std::string(); });
    download.SetTimeouts({20000, 60000});  // only the cancel can end it soon
    {
        CNoticeDownload doomed;
        doomed.SetTimeouts({20000, 60000});
        ASSERT_TRUE(doomed.Start(frame, server.host(), 7, file));
        // Waiting for the request to reach the server ensures that Stop interrupts a download
        // already under way, not one still starting.
        ASSERT_TRUE(RunUntil([&] { return !server.RequestLines().empty(); }, 5000));
        const auto start = std::chrono::steady_clock::now();
        // The frame's WM_DESTROY: the cancel word and the join.
        doomed.Stop();
        // Three seconds is far below the 20000 and 60000 time-outs, so a pass means Stop itself
        // ended the download.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    // The condition never holds, so this runs for the full 200 and gives a late end message time
    // to arrive before the check.
    RunUntil([] { return false; }, 200);
    EXPECT_TRUE(ended.empty());
}

}  // namespace
