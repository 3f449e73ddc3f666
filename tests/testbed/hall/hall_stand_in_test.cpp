// The hall stand-in against fake_client, a small client that speaks the window channel (see
// there for what it does and notes).
#include "testbed/hall/hall_stand_in.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/msg/window.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/profile.h"
#include "platform/sys/thread.h"

namespace {

using namespace testbed;
using platform::WM_COPYDATA;
namespace fs = std::filesystem;

// The steady clock never jumps when the system time is set, so deadlines and measured spans hold;
// its value means something only as the difference of two calls.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A file that cannot be opened gives an empty string, not an error. WaitForNote relies on this to
// poll for a log the client has not created yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own temporary folder and starts a hall in it with Start. A run is then
// watched from two sides: the hall's event list, where a wait returns an index that can be
// compared to prove order, and the client's log, which WaitForNote searches.
class HallStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/pelo-hall-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Set before a hall is started, so whatever looks up the runtime folder in this process or
        // in a child finds the test's own one. The value stays set after the test until the next
        // SetUp replaces it.
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        // The hall goes first because its run folder lies below root_. The error_code overload
        // keeps a failed removal from throwing out of the teardown.
        hall_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The tests check these values where they come back: table 6 in the hello, user 1001 in the
    // details request, and all the ids in the exit notice. The run folder is one level below
    // root_, so a test can delete it and start again while root_ stays.
    HallOptions Options() {
        HallOptions options;
        options.client = FAKE_CLIENT;
        options.root = root_ + "/run";
        options.line.game_id = 3;
        options.line.server_host = "127.0.0.1";
        options.line.room_id = 4;
        options.line.user_id = 1001;
        options.line.table_no = 6;
        options.line.chair = 2;
        options.line.title = "Pelo";
        options.line.port = 21417;
        options.level_list = "a|b";
        return options;
    }
    // EXPECT is used because ASSERT returns without a value and does not compile here, so a test
    // goes on after a failed start. The new hall is built before the assignment destroys the old
    // one; a test that starts several therefore resets hall_ between them.
    HallStandIn& Start(HallOptions options) {
        hall_ = std::make_unique<HallStandIn>(std::move(options));
        std::string error;
        EXPECT_TRUE(hall_->Start(&error)) << error;
        return *hall_;
    }
    std::string Notes() { return ReadFile(hall_->program_folder() + "fake.log"); }
    // Waits until the fake client noted a line holding `text`.
    bool WaitForNote(const std::string& text, int timeout_ms = 5000) {
        // The log is searched from its beginning each time, so a note written before the call also
        // counts. A test that waits for a second event needs a text that the first did not
        // produce.
        const int64_t deadline = NowMs() + timeout_ms;
        while (Notes().find(text) == std::string::npos) {
            if (NowMs() > deadline) {
                return false;
            }
            platform::Sleep(10);
        }
        return true;
    }
    // Gives the index of the found event, or a negative number when none came in time. Passing the
    // index of an earlier event as `from` leaves out what was sent before it.
    int WaitForSent(uint64_t type, size_t from = 0, uint32_t timeout_ms = 5000) {
        return hall_->WaitForEvent(
            [type](const HallEvent& e) {
                return e.kind == HallEvent::Kind::kSent && e.copy_type == type;
            },
            timeout_ms, from);
    }

    std::string root_;
    std::unique_ptr<HallStandIn> hall_;
};

// What a run is given before the client starts.
TEST_F(HallStandInTest, FoldersAndFilesOfARun) {
    HallStandIn& hall = Start(Options());
    ASSERT_TRUE(fs::is_regular_file(hall.program_folder() + "fake_client"));
    const std::string game_ini = hall.program_folder() + "Pelo.ini";
    uint8_t key[16];
    for (const char* name : {"HallKey", "PacketKey", "HostListKey"}) {
        EXPECT_TRUE(ParseHexKey(platform::GetPrivateProfileString("KEYS", name, "", game_ini), key))
            << name;
    }
    EXPECT_NE(hall.hall_key(), hall.packet_key());
    EXPECT_EQ(platform::GetPrivateProfileString("KEYS", "HallKey", "", game_ini), hall.hall_key());
    // The default of 7 makes a missing entry fail, where a default of 0 would pass unnoticed.
    EXPECT_EQ(
        platform::GetPrivateProfileInt("PROXY", "Need", 7, hall.hall_folder() + "RiduVozo.ini"), 0);
    const std::string exe = platform::GetPrivateProfileString("SYSTEM", "ExePath", "",
                                                              hall.system_folder() + "qoan.ini");
    EXPECT_EQ(exe, hall.hall_folder() + "hall.sh");
    struct stat st;
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    const std::string portrait = hall.hall_folder() + "Share/Image/portrait/" +
                                 std::to_string(hall.OwnPlayer().portrait_id) + "_0.bmp";
    EXPECT_EQ(ReadFile(portrait).substr(0, 2), "BM");
    // 54 bytes are the 14-byte file header and the 40-byte info header of a bitmap. A row of 32
    // pixels takes 96 bytes, a multiple of four, so no padding is added and the file has 54 + 3072
    // = 3126 bytes.
    EXPECT_EQ(fs::file_size(portrait), 54u + 32 * 32 * 3);
    EXPECT_TRUE(platform::IsChannelHandle(hall.hall_window()));
    // These are 15 fields, the number the client notes as "fields 15" in FullRun. The fourth is
    // the hall's window, known only once the hall runs.
    EXPECT_EQ(hall.command_line(), "3|127.0.0.1|4|" + std::to_string(hall.hall_window()) +
                                       "|0|1001|6|2|0|0|Pelo|21417|0|0|0");
}

// The whole hand-over: hello, enter data, details and signature answers, the hall's records
// on demand, and the exit notice when the client ends.
TEST_F(HallStandInTest, FullRun) {
    HallStandIn& hall = Start(Options());
    const int hello = hall.WaitForMessage(kMsgHallHello, 5000);
    ASSERT_GE(hello, 0);
    // Held as a copy, so the checks below do not depend on the list while further events come in.
    const HallEvent hello_event = hall.Events()[static_cast<size_t>(hello)];
    EXPECT_TRUE(platform::IsChannelHandle(static_cast<platform::HWND>(hello_event.wParam)));
    EXPECT_EQ(hello_event.lParam, 6);
    EXPECT_EQ(hall.client_window(), hello_event.wParam);
    const int enter = WaitForSent(kCopyEnterInfo, static_cast<size_t>(hello));
    ASSERT_GT(enter, hello);
    EXPECT_TRUE(hall.Events()[static_cast<size_t>(enter)].ok);
    ASSERT_TRUE(WaitForNote("own record agrees")) << Notes();
    EXPECT_NE(Notes().find("fields 15"), std::string::npos);
    EXPECT_NE(Notes().find("hello answered 1"), std::string::npos);
    EXPECT_NE(Notes().find("levels 2"), std::string::npos);

    const int details = hall.WaitForMessage(kMsgHallPlayerDetails, 5000);
    // Both requests must come after the enter data. Which of the two comes first is left open,
    // since their indices are not compared with each other.
    ASSERT_GT(details, enter);
    EXPECT_EQ(hall.Events()[static_cast<size_t>(details)].lParam, 1001);
    const int sign = hall.WaitForMessage(kMsgHallSignRequest, 5000);
    ASSERT_GT(sign, enter);
    EXPECT_EQ(hall.Events()[static_cast<size_t>(sign)].wParam, hall.client_window());
    EXPECT_EQ(hall.Events()[static_cast<size_t>(sign)].lParam, 1);
    EXPECT_GT(WaitForSent(kCopyPlayerDetails), details);
    EXPECT_GT(WaitForSent(kCopySignAnswer), sign);
    EXPECT_TRUE(WaitForNote("details 1001"));
    EXPECT_TRUE(WaitForNote("sign answer 1 'sig-1'"));

    PLAYER_INFO looker = hall.OwnPlayer();
    looker.user_id = 2002;
    looker.look_on = 1;
    EXPECT_TRUE(hall.SendLooker(looker));
    EXPECT_TRUE(WaitForNote("looker 2002 in slot 0"));
    // The client notes the enciphered length: 40 bytes become 48, as 300 become 304 in the
    // malformed cases, each the next multiple of 16.
    EXPECT_TRUE(hall.SendType13(Bytes(40, 1)));
    EXPECT_TRUE(WaitForNote("type 13: 48 bytes"));
    // Only the table number differs between the two records. The one for table 7 has to go first,
    // because the one for table 6 makes the client send its exit notice and end.
    EXPECT_TRUE(hall.SendPlayerLeft({hall.hall_window(), 1002, 7, 1}));  // another table
    EXPECT_TRUE(WaitForNote("player left ignored"));
    EXPECT_TRUE(hall.SendPlayerLeft({hall.hall_window(), 1002, 6, 1}));
    const int notice = hall.WaitForCopyData(kCopyExitNotice, 5000);
    ASSERT_GE(notice, 0);
    const HallEvent notice_event = hall.Events()[static_cast<size_t>(notice)];
    ASSERT_EQ(notice_event.data.size(), 188u);
    HALL_EXIT_NOTICE record;
    ASSERT_TRUE(ParseRecord(notice_event.data.data(), notice_event.data.size(), &record));
    EXPECT_EQ(record.window, hall.client_window());
    EXPECT_EQ(record.user_id, 1001);
    EXPECT_EQ(record.table_no, 6);
    EXPECT_EQ(record.chair, 2);
    EXPECT_EQ(record.game_id, 3);
    EXPECT_NE(DescribeEvent(notice_event).find("user 1001, table 6, chair 2"), std::string::npos);
    int code = -1;
    ASSERT_TRUE(hall.WaitClientExit(5000, &code));
    EXPECT_EQ(code, 0);
}

// In each mode the client must note the mismatch and then ask the hall for neither player details
// nor a signature.
TEST_F(HallStandInTest, OwnRecordThatDisagreesStartsNothing) {
    for (OwnRecord mode :
         {OwnRecord::kLookerFlagDiffers, OwnRecord::kChairDiffers, OwnRecord::kMissing}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::error_code ignored;
        // Without a fresh folder, the note left by the round before would satisfy WaitForNote at
        // once.
        fs::remove_all(root_ + "/run", ignored);
        HallOptions options = Options();
        options.own_record = mode;
        HallStandIn& hall = Start(options);
        ASSERT_TRUE(WaitForNote("own record disagrees")) << Notes();
        // The first wait leaves 300 ms for a stray request; the second only looks at what has
        // arrived by then.
        EXPECT_LT(hall.WaitForMessage(kMsgHallPlayerDetails, 300), 0);
        EXPECT_LT(hall.WaitForMessage(kMsgHallSignRequest, 0), 0);
        hall_.reset();
    }
}

// Command lines of other shapes: too few fields make the client start the hall's program
// and end with 1; ten and sixteen fields are taken.
TEST_F(HallStandInTest, CommandLineShapes) {
    {
        HallOptions options = Options();
        options.fields = 8;
        HallStandIn& hall = Start(options);
        // Starts as -1, a value no case expects, so a code that was never filled in cannot pass
        // for a real one.
        int code = -1;
        ASSERT_TRUE(hall.WaitClientExit(10000, &code));
        EXPECT_EQ(code, 1);
        EXPECT_EQ(ReadFile(hall.hall_started_log()), "started with 0 arguments\n");
        EXPECT_LT(hall.WaitForMessage(kMsgHallHello, 0), 0);
        hall_.reset();
    }
    for (int fields : {10, 16}) {
        SCOPED_TRACE(fields);
        std::error_code ignored;
        fs::remove_all(root_ + "/run", ignored);
        HallOptions options = Options();
        options.fields = fields;
        // Quoting is tried together with the ten-field line only; the sixteen-field line goes
        // without.
        options.quote = fields == 10;
        HallStandIn& hall = Start(options);
        ASSERT_GE(hall.WaitForMessage(kMsgHallHello, 5000), 0);
        EXPECT_TRUE(WaitForNote("fields " + std::to_string(fields))) << Notes();
        hall_.reset();
    }
}

// The hall's window going away ends the client within its watchdog's time, without an exit
// notice.
TEST_F(HallStandInTest, ClientEndsWhenTheHallVanishes) {
    HallStandIn& hall = Start(Options());
    ASSERT_GE(hall.WaitForMessage(kMsgHallHello, 5000), 0);
    ASSERT_TRUE(WaitForNote("own record agrees"));
    // Taken before Vanish, so the measured span includes the call itself. The wait below allows
    // 5000 ms, more than the 2000 ms limit, so a client that is merely slow fails on the time and
    // not as one that never ended.
    const int64_t start = NowMs();
    hall.Vanish();
    EXPECT_FALSE(platform::IsWindow(hall.hall_window()));
    int code = -1;
    ASSERT_TRUE(hall.WaitClientExit(5000, &code));
    EXPECT_LT(NowMs() - start, 2000);
    // Code 4 tells this end apart from 0 after an exit notice and 1 after a short command line.
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(WaitForNote("hall gone"));
    EXPECT_LT(hall.WaitForCopyData(kCopyExitNotice, 0), 0);
    EXPECT_FALSE(hall.SendLooker(hall.OwnPlayer()));  // nobody left to send from
}

// Malformed payloads reach the client, which drops them and goes on.
TEST_F(HallStandInTest, MalformedPayloadsAreDroppedByTheClient) {
    HallStandIn& hall = Start(Options());
    // The bad payloads are sent only after the client has accepted its own record, so they meet a
    // client in normal running.
    ASSERT_TRUE(WaitForNote("own record agrees"));
    struct Case {
        uint64_t type;
        Bytes payload;
        bool encipher;
        const char* note;
    };
    // Payloads sent without enciphering fail on their form: empty, or 100 bytes, which is no
    // multiple of 16. The enciphered ones get past that and fail on the size of the record. Each
    // note is different, so an earlier case cannot satisfy a later wait.
    const std::vector<Case> cases = {
        {kCopyEnterInfo, {}, false, "type 1 dropped: empty payload"},
        {kCopyEnterInfo, Bytes(100, 7), false, "type 1 dropped: payload length is not"},
        {kCopyEnterInfo, Bytes(300, 7), true, "enter record refused: 304 bytes"},
        {kCopyLookerJoins, Bytes(100, 7), true, "looker cut short"},
        {kCopyPlayerLeft, Bytes(15, 7), false, "type 6 dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_TRUE(hall.SendCopyData(c.type, c.payload, c.encipher));
        EXPECT_TRUE(WaitForNote(c.note)) << Notes();
    }
    // A good record after the bad ones shows that the client still works. Slot 0 shows that the
    // looker cut short took no place.
    PLAYER_INFO looker = hall.OwnPlayer();
    looker.user_id = 3003;
    EXPECT_TRUE(hall.SendLooker(looker));
    EXPECT_TRUE(WaitForNote("looker 3003 in slot 0"));
}

// Sign requests answered with a wrong token, for another user, not at all, and late.
TEST_F(HallStandInTest, SignAnswers) {
    HallOptions options = Options();
    options.sign_answer = SignAnswer::kMute;
    HallStandIn& hall = Start(options);
    int request = hall.WaitForMessage(kMsgHallSignRequest, 5000);
    ASSERT_GE(request, 0);
    // The request has arrived, so 300 ms without an answer shows the mute mode and not a client
    // that never asked.
    EXPECT_LT(WaitForSent(kCopySignAnswer, 0, 300), 0);

    struct Case {
        SignAnswer mode;
        const char* note;
    };
    for (const Case& c : {Case{SignAnswer::kWrongToken, "sign answer 0"},
                          Case{SignAnswer::kOtherUser, "sign answer 2"}}) {
        SCOPED_TRACE(c.note);
        hall.SetSignAnswer(c.mode, 0);
        // Counted before the enter data goes out, so the wait finds the new request and not one
        // from an earlier round. The answer mode is set before that, because the request can
        // follow at once.
        const size_t from = hall.Events().size();
        ASSERT_TRUE(hall.SendEnterData());  // the fake client asks again after each
        ASSERT_GE(hall.WaitForMessage(kMsgHallSignRequest, 5000, from), 0);
        EXPECT_TRUE(WaitForNote(c.note)) << Notes();
    }

    hall.SetSignAnswer(SignAnswer::kLate, 600);
    const size_t from = hall.Events().size();
    ASSERT_TRUE(hall.SendEnterData());
    request = hall.WaitForMessage(kMsgHallSignRequest, 5000, from);
    ASSERT_GE(request, 0);
    const int answer = WaitForSent(kCopySignAnswer, static_cast<size_t>(request));
    ASSERT_GT(answer, request);
    // Both times are read from one snapshot. The limit of 590 ms leaves 10 ms of tolerance below
    // the delay of 600.
    const std::vector<HallEvent> events = hall.Events();
    EXPECT_GE(events[static_cast<size_t>(answer)].ms - events[static_cast<size_t>(request)].ms,
              590u);
    EXPECT_TRUE(WaitForNote("sign answer 1 'sig-1'"));
}

}  // namespace
