// The real client against the hall stand-in, headless: start-up, the hello and the enter
// data, the enter steps in the day log, the close with its exit notice, the hall watchdog,
// the start outside the hall, and malformed payloads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/message_record.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/codepage.h"
#include "testbed/hall/hall_stand_in.h"
#include "testbed/server/test_server.h"

namespace {

using namespace testbed;
using namespace platform;
namespace fs = std::filesystem;

// Read from the steady clock, so a change of the system time cannot stretch or cut a deadline.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class HallEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelo-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Set before the hall and its client start, so the runtime directory belongs to this test
        // alone.
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        // The game server: the version and the enter request answered as a real one does.
        server_ = std::make_unique<TestServer>(Bytes(kPacketKey, kPacketKey + 16));
        // The payload is two little-endian 32-bit words, major then minor, here 2 and 0, which the
        // client accepts. The failure cases below replace this handler.
        server_->SetHandler(201001, [](const ReceivedRequest&) {
            return Reply::With(10, Bytes{2, 0, 0, 0, 0, 0, 0, 0});
        });
        server_->SetHandler(200110, [](const ReceivedRequest&) { return Reply::With(200500); });
        // The close asks whether a hand runs: none does.
        server_->SetHandler(201130, [](const ReceivedRequest&) { return Reply::With(0); });
        // Port 0 lets the system pick a free port. Options() reads the chosen one, so it may only
        // be called after this.
        ASSERT_TRUE(server_->Start(0));
    }
    void TearDown() override {
        // Must come before the resets, since both texts are found through hall_. The pointer is
        // still null when a test fails before its Start.
        if (HasFailure() && hall_) {
            std::fprintf(stderr, "--- client output:\n%s\n--- day log:\n%s\n",
                         Read(hall_->client_output()).c_str(), DayLog().c_str());
        }
        // The hall goes first, then the server its client talks to, and the folder they use last.
        hall_.reset();
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A valid start line for user 1001 at table 6, chair 1. The expectations further down repeat
    // these numbers, so a change here must be carried there too.
    HallOptions Options() {
        HallOptions options;
        options.client = PELO_CLIENT;
        options.root = root_ + "/run";
        options.line.game_id = 3;
        options.line.server_host = "127.0.0.1";
        options.line.room_id = 4;
        options.line.user_id = 1001;
        options.line.table_no = 6;
        options.line.chair = 1;
        // Passed in GBK, while the day log is searched for the same title in UTF-8.
        options.line.title = Utf8ToGbk("雀馆 · 六号桌");
        options.line.port = server_->port();
        // The hexadecimal form of kPacketKey. Client and server need the same key, so change both
        // together.
        options.packet_key = "000102030405060708090a0b0c0d0e0f";
        // Qt's offscreen platform and SDL's dummy driver let the client run without a display or a
        // sound device.
        options.client_environment = {{"QT_QPA_PLATFORM", "offscreen"},
                                      {"SDL_AUDIODRIVER", "dummy"}};
        return options;
    }

    // Returns void because the ASSERT macros can only be used in such functions.
    void Start(HallOptions options) {
        hall_ = std::make_unique<HallStandIn>(std::move(options));
        std::string error;
        ASSERT_TRUE(hall_->Start(&error)) << error;
    }

    // A file that cannot be opened yields an empty string, so callers may poll before it exists.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Every day log of the run (a run over midnight writes two).
    std::string DayLog() const {
        std::string text;
        std::error_code error;
        // With the error code given, a folder that does not exist yet makes an empty loop instead
        // of an exception. The iterator promises no order, so two logs may be joined in either
        // order.
        for (const auto& entry : fs::directory_iterator(hall_->program_folder(), error)) {
            std::string name = entry.path().filename().string();
            // rfind from position 0 tests the prefix only, and the length check keeps the suffix
            // subtraction from wrapping.
            if (name.rfind("Game", 0) == 0 && name.size() > 4 &&
                name.substr(name.size() - 4) == ".log") {
                text += Read(entry.path().string());
            }
        }
        return text;
    }

    // Reads the whole log again every 20 ms. The text may therefore have been written before the
    // call, and a needle that occurs repeatedly matches its first occurrence.
    bool WaitForLog(const std::string& needle, int timeout_ms = 8000) const {
        const int64_t deadline = NowMs() + timeout_ms;
        while (NowMs() < deadline) {
            if (DayLog().find(needle) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The hello arrived and the enter data went.
    void ExpectHelloAndEnter() {
        // The wait returns an index into Events(), or a negative number on timeout. The long limit
        // includes the start of the client process.
        int hello = hall_->WaitForMessage(0x9105, 15000);
        ASSERT_GE(hello, 0);
        HallEvent event = hall_->Events()[hello];
        EXPECT_EQ(event.wParam, hall_->client_window());
        EXPECT_NE(event.wParam, 0u);
        // The hello carries the client's window in wParam and the table number from the start line
        // in lParam.
        EXPECT_EQ(event.lParam, 6);
        // Searching from the index of the hello keeps anything recorded before it from counting as
        // the answer.
        int enter = hall_->WaitForEvent(
            [](const HallEvent& e) {
                return e.kind == HallEvent::Kind::kSent && e.copy_type == kCopyEnterInfo;
            },
            8000, hello);
        ASSERT_GE(enter, 0);
        EXPECT_TRUE(hall_->Events()[enter].ok);
    }

    void CloseAndExpectNotice() {
        // Posted rather than sent, so the test does not block while the client asks the server and
        // leaves.
        ASSERT_TRUE(PostMessage(hall_->client_window(), WM_CLOSE, 0, 0));
        int notice = hall_->WaitForCopyData(kCopyExitNotice, 8000);
        ASSERT_GE(notice, 0);
        HallEvent event = hall_->Events()[notice];
        ASSERT_EQ(event.data.size(), 188u);
        HALL_EXIT_NOTICE record;
        ASSERT_TRUE(ParseRecord(event.data.data(), event.data.size(), &record));
        EXPECT_EQ(record.window, hall_->client_window());
        EXPECT_EQ(record.user_id, 1001);
        EXPECT_EQ(record.table_no, 6);
        EXPECT_EQ(record.chair, 1);
        EXPECT_EQ(record.game_id, 3);
        // No hand is lost because the server answered 201130 with 0, meaning that none runs.
        EXPECT_EQ(record.hand_lost, 0);
        int code = -1;
        // The notice goes out before the process ends, so the exit needs a wait of its own. Code 0
        // marks an orderly close; a failed start ends with 1.
        ASSERT_TRUE(hall_->WaitClientExit(10000, &code));
        EXPECT_EQ(code, 0);
    }

    // The requests of one id the server got.
    std::vector<ReceivedRequest> RequestsOf(uint32_t id) {
        // Keeps the order of the server's list, which lets tests tell the first request of an id
        // from the second.
        std::vector<ReceivedRequest> found;
        for (const ReceivedRequest& request : server_->Requests()) {
            if (request.request_id == id) {
                found.push_back(request);
            }
        }
        return found;
    }
    bool WaitForRequestOf(uint32_t id, int timeout_ms = 8000) {
        const int64_t deadline = NowMs() + timeout_ms;
        while (NowMs() < deadline) {
            if (!RequestsOf(id).empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Takes a byte offset and reads a little-endian word. Data too short for it gives -1, which
    // differs from the values the tests expect, so the comparison fails without reading past the
    // end.
    static int32_t WordAt(const Bytes& bytes, size_t offset) {
        return bytes.size() >= offset + 4 ? static_cast<int32_t>(LoadU32Le(bytes.data() + offset))
                                          : -1;
    }

    static constexpr uint8_t kPacketKey[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                               8, 9, 10, 11, 12, 13, 14, 15};

    // Members are destroyed in reverse order, so the hall also goes before the server if TearDown
    // did not reset them.
    std::string root_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<HallStandIn> hall_;
};

TEST_F(HallEndToEndTest, StartsEntersAndClosesWithTheExitNotice) {
    Start(Options());
    ExpectHelloAndEnter();
    EXPECT_TRUE(WaitForLog("enter step 0x8615"));
    EXPECT_TRUE(WaitForLog("enter step 0x8616"));
    // The same title that went out in GBK, so this also checks its conversion on the way to the
    // log.
    EXPECT_TRUE(WaitForLog("shown maximised: 雀馆 · 六号桌"));
    CloseAndExpectNotice();
}

TEST_F(HallEndToEndTest, ConnectsChecksTheVersionAndEntersTheTable) {
    Start(Options());
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("enter step 0x8616"));
    ASSERT_TRUE(server_->WaitForRequests(2, 8000));
    std::vector<ReceivedRequest> requests = server_->Requests();
    // A single greeting shows that the version check and the enter request share one connection.
    EXPECT_EQ(server_->Greetings().size(), 1u);
    // The version has to be asked first and without data; the enter request follows only after it
    // was accepted.
    EXPECT_EQ(requests[0].request_id, 201001u);
    EXPECT_TRUE(requests[0].data.empty());
    EXPECT_EQ(requests[1].request_id, 200110u);
    EXPECT_EQ(requests[1].data.size(), 108u);
    CloseAndExpectNotice();
}

// A start that cannot connect: after 3 s the exit notice without a window, and exit code 1.
TEST_F(HallEndToEndTest, FailedConnectionsEndTheStartWithTheExitNotice) {
    // One way for a start to fail: whether the server and a proxy are used, the version data
    // answered, a piece of the expected log line, and the version the exit notice should ask for.
    struct Case {
        const char* name;
        bool server;
        bool proxy;
        Bytes version;
        const char* log;
        int major, minor;
    };
    // Against the accepted 2.0, an answer of 3.0 reports major 3, and 2.1 reports only minor 1. An
    // older 1.5 and an empty answer are refused too, but leave both numbers at 0.
    const Case cases[] = {
        {"no server", false, false, {}, "start-up: no connection to 127.0.0.1", 0, 0},
        {"proxy refused", true, true, {}, "(the proxy failed)", 0, 0},
        {"newer major", true, false, Bytes{3, 0, 0, 0, 0, 0, 0, 0}, "version check failed", 3, 0},
        {"newer minor", true, false, Bytes{2, 0, 0, 0, 1, 0, 0, 0}, "version check failed", 0, 1},
        {"older", true, false, Bytes{1, 0, 0, 0, 5, 0, 0, 0}, "version check failed", 0, 0},
        {"no version data", true, false, {}, "version check failed", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->SetHandler(201001,
                            [&c](const ReceivedRequest&) { return Reply::With(10, c.version); });
        HallOptions options = Options();
        // The index of the case names a folder of its own, so the log of an earlier turn cannot
        // satisfy a later one.
        options.root = root_ + "/run-" + std::to_string(&c - cases);
        int closed = 0;
        {
            // Borrows a free port and gives it up at the end of the block, which leaves a port
            // number where nothing listens.
            TestServer probe(Bytes(kPacketKey, kPacketKey + 16));
            ASSERT_TRUE(probe.Start(0));
            closed = probe.port();
        }
        if (!c.server) {
            options.line.port = closed;
        }
        // The game server itself stays reachable here. Only the proxy points at the closed port,
        // so the failure can come from nowhere else.
        if (c.proxy) {
            options.hall_ini = {{"PROXY", "Need", "1"},
                                {"PROXY", "Host", "127.0.0.1"},
                                {"PROXY", "Port", std::to_string(closed)},
                                {"PROXY", "Sock", "3"}};
        }
        // Taken before the launch, so the lower limit of 3000 ms covers the process start as well
        // as the client's own waiting.
        const int64_t start = NowMs();
        Start(std::move(options));
        int code = -1;
        ASSERT_TRUE(hall_->WaitClientExit(20000, &code));
        EXPECT_EQ(code, 1);
        EXPECT_GE(NowMs() - start, 3000);
        // The log is attached here because hall_ is reset after each turn, which leaves TearDown
        // nothing to print.
        EXPECT_NE(DayLog().find(c.log), std::string::npos) << DayLog();
        // The client has already exited, so a wait of 10 ms is enough to show that no hello came.
        EXPECT_LT(hall_->WaitForMessage(0x9105, 10), 0) << "no window, no hello";
        int notice = hall_->WaitForCopyData(kCopyExitNotice, 10);
        ASSERT_GE(notice, 0);
        HALL_EXIT_NOTICE record;
        HallEvent event = hall_->Events()[notice];
        ASSERT_TRUE(ParseRecord(event.data.data(), event.data.size(), &record));
        EXPECT_EQ(record.window, 0u);
        EXPECT_EQ(record.required_major, c.major);
        EXPECT_EQ(record.required_minor, c.minor);
        // Ends this turn's hall before the next one is started.
        hall_.reset();
    }
}

TEST_F(HallEndToEndTest, OwnRecordThatDisagreesEntersNothing) {
    HallOptions options = Options();
    // The client's own record contradicts the start line about looking on, so the enter steps must
    // not begin, yet the window still has to close normally.
    options.own_record = OwnRecord::kLookerFlagDiffers;
    Start(std::move(options));
    ExpectHelloAndEnter();
    EXPECT_TRUE(WaitForLog("does not agree"));
    // An absence cannot be waited for. Half a second after the refusal was logged gives a wrong
    // enter step time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(DayLog().find("enter step 0x8615"), std::string::npos);
    CloseAndExpectNotice();
}

TEST_F(HallEndToEndTest, TheClientEndsSoonAfterTheHallWithoutANotice) {
    Start(Options());
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("enter step 0x8616"));
    // Remembers where the event list stands, so the later search covers only what arrived after
    // the hall went.
    size_t before = hall_->Events().size();
    const int64_t gone = NowMs();
    hall_->Vanish();
    int code = -1;
    ASSERT_TRUE(hall_->WaitClientExit(5000, &code));
    // A look every second finds the loss within about 1000 ms; the rest of the 2500 is room for
    // the shutdown.
    EXPECT_LE(NowMs() - gone, 2500) << "the watchdog looks every second";
    EXPECT_EQ(code, 0);
    EXPECT_LT(hall_->WaitForCopyData(kCopyExitNotice, 10, before), 0);
    EXPECT_NE(DayLog().find("hall watchdog"), std::string::npos);
}

TEST_F(HallEndToEndTest, EightFieldsAskForTheHallAndYesStartsIt) {
    HallOptions options = Options();
    // A start line cut to eight fields makes the client ask whether to start the hall instead of
    // entering.
    options.fields = 8;
    // Answers the modal box, which nobody could click in a headless run.
    options.client_environment.emplace_back("PELO_BOX_ANSWER", "yes");
    Start(std::move(options));
    int code = -1;
    ASSERT_TRUE(hall_->WaitClientExit(15000, &code));
    EXPECT_EQ(code, 1);
    EXPECT_NE(
        Read(hall_->client_output()).find("该程序必须从游戏大厅中启动,是否启动游戏大厅？ -> yes"),
        std::string::npos);
    // The client may exit before the hall program it launched has written its mark, so the file is
    // polled for.
    const int64_t deadline = NowMs() + 5000;
    while (!fs::exists(hall_->hall_started_log()) && NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(hall_->hall_started_log()));
}

TEST_F(HallEndToEndTest, MalformedPayloadsAreLoggedAndTheClientLivesOn) {
    Start(Options());
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("enter step 0x8616"));
    // A true result means the message was delivered, not that its content was accepted. The last
    // argument chooses whether the payload is enciphered first.
    EXPECT_TRUE(hall_->SendCopyData(kCopyEnterInfo, {}, false));
    // 100 bytes are not a multiple of the 16 byte block, so this is dropped before anything is
    // deciphered.
    EXPECT_TRUE(hall_->SendCopyData(kCopyEnterInfo, Bytes(100, 0x5a), false));
    // Deciphers properly, but the content is too short for the heads it should hold, which reaches
    // a later check than the two sends above.
    EXPECT_TRUE(hall_->SendCopyData(kCopyEnterInfo, Bytes(300, 0), true));
    // Padding makes the lengths in the log differ from those sent: 16 bytes go out as 32 here, and
    // the 40 bytes of player details go out as 48.
    EXPECT_TRUE(hall_->SendCopyData(kCopyLookerJoins, Bytes(16, 0), true));
    EXPECT_TRUE(hall_->SendCopyData(kCopyPlayerLeft, Bytes(8, 0), true));
    EXPECT_TRUE(hall_->SendCopyData(kCopyPlayerDetails, Bytes(40, 0), true));
    EXPECT_TRUE(hall_->SendCopyData(kCopyHallType13, Bytes(0, 0), false));
    EXPECT_TRUE(WaitForLog("type 1 of 0 bytes dropped"));
    EXPECT_TRUE(WaitForLog("type 1 of 100 bytes dropped"));
    EXPECT_TRUE(WaitForLog("too short for its heads"));
    EXPECT_TRUE(WaitForLog("looker joins: 32 bytes"));
    EXPECT_TRUE(WaitForLog("type 7: 48 bytes"));
    // Still there, and still closing as it should.
    EXPECT_TRUE(IsWindow(hall_->client_window()));
    CloseAndExpectNotice();
}

// The welcome broadcast after the enter: the chat, the player list and the table pane in this
// order, then the score board, which frees the advert address it was posted (LSan at exit).
TEST_F(HallEndToEndTest, TheWelcomeReachesThePanesInOrderAndTheAdvertIsFreed) {
    Start(Options());
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("score board stand-in: advert address"));
    // All four positions are taken from one copy of the log, so they can be compared with each
    // other.
    const std::string log = DayLog();
    const size_t chat = log.find("chat stand-in: welcome broadcast");
    const size_t players = log.find("player list stand-in: welcome broadcast");
    const size_t table = log.find("table pane: welcome broadcast");
    const size_t board = log.find("/advert/window/3/zq.htm freed");
    ASSERT_NE(chat, std::string::npos);
    ASSERT_NE(players, std::string::npos);
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(board, std::string::npos) << log;
    EXPECT_LT(chat, players);
    EXPECT_LT(players, table);
    EXPECT_LT(table, board);
    CloseAndExpectNotice();
}

// A looker-on's close asks nothing (no 201130, no quit check) and still leaves.
TEST_F(HallEndToEndTest, ALookerClosesWithoutTheQuestionAndStillLeaves) {
    HallOptions options = Options();
    // Marks the user as a looker-on; the exit notice has to carry the same flag back.
    options.line.look_on = 1;
    Start(std::move(options));
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("enter step 0x8616"));
    ASSERT_TRUE(PostMessage(hall_->client_window(), WM_CLOSE, 0, 0));
    int notice = hall_->WaitForCopyData(kCopyExitNotice, 8000);
    ASSERT_GE(notice, 0);
    HALL_EXIT_NOTICE record;
    HallEvent event = hall_->Events()[notice];
    ASSERT_TRUE(ParseRecord(event.data.data(), event.data.size(), &record));
    EXPECT_EQ(record.look_on, 1);
    int code = -1;
    ASSERT_TRUE(hall_->WaitClientExit(10000, &code));
    EXPECT_EQ(code, 0);
    // Waiting for the leave notice first gives the empty check below its meaning: by then the
    // client has exited and its last request has arrived.
    ASSERT_TRUE(WaitForRequestOf(201120));
    EXPECT_TRUE(RequestsOf(201130).empty());
    EXPECT_EQ(WordAt(RequestsOf(201120)[0].data, 0), 1001);
}

// The hall's player-left record: the server hears of it (201120 for that player), the text
// is shown, and 3 s later the window closes through the close.
TEST_F(HallEndToEndTest, APlayerLeftRecordTellsTheServerAndClosesThreeSecondsLater) {
    Start(Options());
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("enter step 0x8616"));
    const int64_t sent = NowMs();
    // The record names user 1002 at table 6, chair 3. In the request to the server the user is the
    // word at offset 0, the chair the one at 12, and the word at 16 says that it is another
    // player.
    ASSERT_TRUE(hall_->SendPlayerLeft(PLAYER_LEFT_RECORD{hall_->hall_window(), 1002, 6, 3}));
    ASSERT_TRUE(WaitForRequestOf(201120));
    const ReceivedRequest left = RequestsOf(201120)[0];
    EXPECT_EQ(WordAt(left.data, 0), 1002);
    EXPECT_EQ(WordAt(left.data, 12), 3);
    EXPECT_EQ(WordAt(left.data, 16), 1) << "another player";
    EXPECT_TRUE(WaitForLog("已经退出,游戏结束。\" for 3 s"));
    int notice = hall_->WaitForCopyData(kCopyExitNotice, 8000);
    ASSERT_GE(notice, 0);
    // The clock started before the record was sent, and 100 ms are allowed for the coarseness of
    // the timer.
    EXPECT_GE(NowMs() - sent, 2900);
    int code = -1;
    ASSERT_TRUE(hall_->WaitClientExit(10000, &code));
    EXPECT_EQ(code, 0);
    // The close's own leave notice follows the one for the player who left.
    EXPECT_EQ(RequestsOf(201130).size(), 1u);
    ASSERT_EQ(RequestsOf(201120).size(), 2u);
    // The second notice is for the client's own user: 1002 was reported when the record came, 1001
    // when the window closed.
    EXPECT_EQ(WordAt(RequestsOf(201120)[1].data, 0), 1001);
}

// A table closed by the server (211000) before timer 3 fires: the window stays open.
TEST_F(HallEndToEndTest, AfterTheTableClosedTimerThreeLeavesTheWindowOpen) {
    Start(Options());
    ExpectHelloAndEnter();
    ASSERT_TRUE(WaitForLog("enter step 0x8616"));
    // Starts the same 3 s countdown as in the test before; the notification must reach the client
    // while it runs.
    ASSERT_TRUE(hall_->SendPlayerLeft(PLAYER_LEFT_RECORD{hall_->hall_window(), 1002, 6, 3}));
    Bytes aborted(28, 0);
    aborted[4] = 3;  // the chair that left
    ASSERT_TRUE(server_->SendNotification(211000, aborted));
    // Outlasts the 3 s timer by 1.5 s, so it has fired by the time the window is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_TRUE(IsWindow(hall_->client_window()));
    EXPECT_LT(hall_->WaitForCopyData(kCopyExitNotice, 10), 0);
    // Only the automatic close is off: one asked for by hand still runs to its notice.
    CloseAndExpectNotice();
}

}  // namespace
