/*
 * Puts the application object and its main frame through what the hall hands them, and through the
 * settings, folders, addresses and portraits they find on disk. A typical test makes a TestApp,
 * parses a command line, loads the hall key where enciphered data is involved, and then calls the
 * app directly or sends copy-data to a frame made the main window. Hall records are built in plain
 * form and enciphered with the test key, so the frame has to decipher and check them before it
 * acts. For sign requests the hall runs on a second thread, because RequestSign blocks its caller
 * until an answer comes or the wait runs out.
 */
#include "client/app/game_app.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/ui/game_frame_wnd.h"
#include "client/ui/portrait_images.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/codepage.h"
#include "platform/sys/thread.h"
#include "platform/ui/screen.h"
#include "platform/ui/system_box.h"
#include "tests/client/client_test_util.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

TEST_F(ClientTest, CommandLineFieldsAndLimits) {
    // The title is taken in either encoding: one case passes these GBK bytes, another the plain
    // UTF-8 text, and GetTitle gives UTF-8 for both.
    const std::string gbk_title = Utf8ToGbk("麻将馆");
    struct Case {
        std::string line;
        int result;
        int port;
        std::string title;  // UTF-8
        int reconnect;
        int room_options;
        int second_hall_number;
    };
    // Nine fields are the fewest that parse. The cases add reconnect as the tenth, title as the
    // eleventh, port as the twelfth, room options as the thirteenth and the second hall number as
    // the fifteenth. Left out, they are 0 or empty, except for the port: both a missing one and a
    // 0 give 21417.
    const std::string nine = "7|game.example|3|1234567|5|88|12|2|0";
    const Case cases[] = {
        {nine, 1, 21417, "", 0, 0, 0},
        {nine + "|1", 1, 21417, "", 1, 0, 0},
        {"\"" + nine + "|0|" + gbk_title + "|0\"", 1, 21417, "麻将馆", 0, 0, 0},
        {nine + "|0|标题|3000|4|64|9", 1, 3000, "标题", 0, 4, 9},
        // A 16th field is not read.
        {nine + "|0|t|3000|4|64|9|99", 1, 3000, "t", 0, 4, 9},
        {nine + "|0|" + Repeat('x', 200), 1, 21417, Repeat('x', 127), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TestApp app(program_);
        app.SetCommandLine(c.line);
        ASSERT_EQ(app.ParseCommandLine(), c.result);
        EXPECT_EQ(app.GetGameID(), 7);
        EXPECT_EQ(app.GetServerHost(), "game.example");
        EXPECT_EQ(app.GetHallWnd(), 1234567u);
        EXPECT_EQ(app.GetOwnUserId(), 88);
        EXPECT_EQ(app.GetTableNo(), 12);
        EXPECT_EQ(app.GetChairNo(), 2);
        EXPECT_EQ(app.GetPort(), c.port);
        EXPECT_EQ(app.GetTitle(), c.title);
        EXPECT_EQ(app.IsReconnect(), c.reconnect);
        EXPECT_EQ(app.GetRoomOptions(), c.room_options);
        EXPECT_EQ(app.Tables().enter.second_hall_number, c.second_hall_number);
    }
    // A long host keeps 31 bytes; a long GBK title is cut at a character boundary.
    TestApp app(program_);
    // The title is 100 spaces and 16 Chinese characters of two bytes each, 132 bytes in GBK
    // against a limit of 127. The 27 bytes after the spaces hold 13 characters and half of the
    // next, so a plain cut at 127 would split the fourteenth.
    app.SetCommandLine("1|" + Repeat('h', 40) + "|3|4|5|6|7|1|0|0|" +
                       Utf8ToGbk(std::string(100 * 1, ' ') + "中文中文中文中文中文中文中文中文"));
    ASSERT_EQ(app.ParseCommandLine(), 1);
    EXPECT_EQ(app.GetServerHost(), Repeat('h', 31));
    EXPECT_LE(Utf8ToGbk(app.GetTitle()).size(), 127u);
    EXPECT_EQ(app.GetTitle().substr(0, 100), std::string(100, ' '));
    // These three bytes are the UTF-8 form of the replacement character U+FFFD, which is what half
    // a GBK character would typically turn into on conversion.
    EXPECT_EQ(app.GetTitle().find("\xEF\xBF\xBD"), std::string::npos) << "no broken character";
}

TEST_F(ClientTest, EightFieldsAskAndYesStartsTheHall) {
    WriteHallScript();
    std::string asked;
    SetBoxAnswerer([&](std::string_view text, std::string_view, uint32_t type) {
        asked = std::string(text);
        EXPECT_EQ(type, MB_YESNO | MB_ICONINFORMATION);
        return IDNO;
    });
    {
        TestApp app(program_);
        // One field fewer than the minimum. ParseCommandLine puts the question itself, and the
        // answer no leaves the result at 0 without starting the hall.
        app.SetCommandLine("1|h|3|4|5|6|7|1");
        EXPECT_EQ(app.ParseCommandLine(), 0);
        EXPECT_EQ(asked, kTextStartFromHall);
        EXPECT_FALSE(HallStarted(300));
    }
    SetBoxAnswerer([](std::string_view, std::string_view, uint32_t) { return IDYES; });
    {
        TestApp app(program_);
        // An empty line goes the same way through InitInstance. Start-up ends with false even
        // after a yes, because the game is then meant to be started again from the hall.
        app.SetCommandLine("");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(HallStarted());
        app.ExitInstance();
    }
    // The answerer is not tied to an app object and would go on answering boxes in later tests, so
    // it is taken out before this one ends.
    SetBoxAnswerer(nullptr);
}

TEST_F(ClientTest, MissingOrMalformedHallKeyEndsStartUp) {
    // Four ways to be wrong: empty, too short, the right length with letters that are not hex
    // digits, and one byte too long.
    for (const char* key :
         {"", "0011", "zz112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff00"}) {
        SCOPED_TRACE(key);
        WritePrivateProfileString("KEYS", "HallKey", key, GameIni());
        std::string said;
        SetBoxAnswerer([&](std::string_view text, std::string_view, uint32_t) {
            said = std::string(text);
            return IDOK;
        });
        TestApp app(program_);
        app.SetCommandLine("1|h|3|4|5|6|7|1|0|0");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_NE(said.find("[KEYS] HallKey"), std::string::npos);
        EXPECT_FALSE(app.HasHallKey());
        app.ExitInstance();
    }
    SetBoxAnswerer(nullptr);
    // Blanks around the key and capital letters are accepted. Its 32 digits make 16 bytes, so
    // index 15 is the last one, FF.
    WritePrivateProfileString("KEYS", "HallKey", " 00112233445566778899AABBCCDDEEFF ", GameIni());
    TestApp app(program_);
    EXPECT_TRUE(app.LoadHallKey());
    EXPECT_EQ(app.HallKey()[15], 0xff);
}

// An enter record: own player at chair 2 unless told otherwise.
std::vector<uint8_t> EnterRecord(const std::vector<PLAYER_INFO>& chairs,
                                 const std::vector<PLAYER_INFO>& lookers, int32_t level_flag,
                                 const std::string& levels = "") {
    // The parts lie back to back: ENTER_DATA, TABLE_DATA, the chair players, the lookers and, if
    // given, the level list. The counts in TABLE_DATA come from the two lists, so they always
    // agree with the number of player records that follow.
    ENTER_DATA enter{};
    // The flag is set apart from the bytes, so a test can append a level list and still declare
    // that there is none.
    enter.has_level_list = level_flag;
    SetFieldText(enter.place_name, Utf8ToGbk("一号厅"));
    TABLE_DATA table{};
    table.table_no = 12;
    table.chair_count = static_cast<int32_t>(chairs.size());
    table.looker_count = static_cast<int32_t>(lookers.size());
    std::vector<uint8_t> bytes = RecordBytes(enter);
    auto append = [&](const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    };
    append(RecordBytes(table));
    for (const PLAYER_INFO& p : chairs) {
        append(RecordBytes(p));
    }
    for (const PLAYER_INFO& p : lookers) {
        append(RecordBytes(p));
    }
    if (!levels.empty()) {
        // The list has a fixed size and is filled up with zeros; levels must not be longer than
        // kLevelListSize.
        std::vector<uint8_t> list(kLevelListSize, 0);
        std::copy(levels.begin(), levels.end(), list.begin());
        append(list);
    }
    return bytes;
}

// Names are given in UTF-8 and stored in GBK, as the hall's records hold them. The table is 12,
// the same as in the command lines of the tests that use these records.
PLAYER_INFO Player(int32_t user, int32_t chair, int32_t look_on = 0, const char* name = "p",
                   const char* nickname = "") {
    PLAYER_INFO p{};
    p.user_id = user;
    p.chair = chair;
    p.look_on = look_on;
    p.table_no = 12;
    SetFieldText(p.name, Utf8ToGbk(name));
    SetFieldText(p.nickname, Utf8ToGbk(nickname));
    return p;
}

TEST_F(ClientTest, EnterInfoAgreesOnlyWithTheOwnRecord) {
    TestApp app(program_);
    app.SetCommandLine("7|h|3|4|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    // Chairs outside 0..7 are ignored; 65 lookers: the 65th is dropped; no level list.
    std::vector<PLAYER_INFO> chairs = {Player(88, 2, 0, "我", "小我"), Player(5, 8), Player(6, -1),
                                       Player(7, 0, 0, "甲")};
    std::vector<PLAYER_INFO> lookers;
    for (int i = 0; i < 65; ++i) {
        lookers.push_back(Player(1000 + i, i % 4, 1));
    }
    std::vector<uint8_t> record = EnterRecord(chairs, lookers, 0, "levels|ignored");
    EXPECT_EQ(app.ApplyEnterInfo(record.data(), record.size()), 1);
    EXPECT_EQ(app.GetChairUserId(2), 88);
    EXPECT_EQ(app.GetChairUserId(0), 7);
    EXPECT_EQ(app.GetPlayerRecord(5), nullptr);
    EXPECT_EQ(app.GetPlayerRecord(6), nullptr);
    // The ids start at 1000, so the 64th looker is 1063, the last one kept, and the 65th is 1064.
    EXPECT_EQ(app.IsLooker(1063), 1);
    EXPECT_EQ(app.IsLooker(1064), 0);
    EXPECT_EQ(app.IsLooker(88), 0);
    EXPECT_EQ(app.GetLevelName(0), "");
    // A nickname is added in brackets after the name; without one the name stands alone. A user
    // who is not at the table gives an empty name and chair -1, not an error.
    EXPECT_EQ(app.GetChairDisplayName(2), "我[小我]");
    EXPECT_EQ(app.GetPlayerDisplayName(7), "甲");
    EXPECT_EQ(app.GetPlayerDisplayName(4242), "");
    EXPECT_EQ(app.GetPlayerChair(4242), -1);
    EXPECT_EQ(app.GetWelcomeName(), "一号厅");

    // The own record says looker-on 1 while the command line says 0.
    TestApp other(program_);
    other.SetCommandLine("7|h|3|4|5|88|12|2|0|0");
    ASSERT_EQ(other.ParseCommandLine(), 1);
    std::vector<uint8_t> looking = EnterRecord({Player(88, 2, 1)}, {}, 0);
    EXPECT_EQ(other.ApplyEnterInfo(looking.data(), looking.size()), 0);
    // Cut short: nothing happens.
    EXPECT_EQ(other.ApplyEnterInfo(looking.data(), 100), 0);
}

// The frame acts on the hall's enciphered copy-data.
class FrameTest : public ClientTest {
protected:
    // Uses the same key that the app gets from LoadHallKey. A test therefore has to load the key
    // before it sends such a payload, or the frame could not read it.
    std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain) {
        uint8_t key[16];
        EXPECT_TRUE(ParseHexKey(client_test::kTestHallKey, key));
        return EncipherHallPayload(key, plain.data(), plain.size());
    }
    LRESULT Copy(HWND frame, uint64_t type, const std::vector<uint8_t>& payload) {
        // The structure only points into payload. That is enough because SendMessage returns after
        // the frame has handled the message. An empty payload is sent as a null pointer with size
        // 0.
        COPYDATASTRUCT copy{static_cast<uintptr_t>(type), static_cast<uint32_t>(payload.size()),
                            payload.empty() ? nullptr : payload.data()};
        return SendMessage(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    }
};

TEST_F(FrameTest, PlayerLeftActsOnlyForOurTableAndHall) {
    TestApp app(program_);
    app.SetCommandLine("7|h|3|4444|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    ASSERT_TRUE(app.LoadHallKey());
    auto* frame = new CGameFrameWnd(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);
    HWND hwnd = frame->GetSafeHwnd();
    struct Case {
        uint32_t hall;
        int32_t table;
        bool acts;
    };
    // The first two cases each have one wrong value, table 13 or hall 4445, and the last has both
    // right. This shows that neither match is enough alone.
    for (const Case& c : {Case{4444, 13, false}, Case{4445, 12, false}, Case{4444, 12, true}}) {
        PLAYER_LEFT_RECORD left{c.hall, 7, c.table, 0};
        Copy(hwnd, kCopyPlayerLeft, Encipher(RecordBytes(left)));
        // KillTimer tells whether the close timer was set and removes it in the same call. The
        // check after the loop therefore does not find a timer left over from the case that acted.
        EXPECT_EQ(KillTimer(hwnd, CGameFrameWnd::kCloseTimer), c.acts) << c.hall << " " << c.table;
    }
    // With the table closed by the server nothing happens either.
    frame->SetTableOpen(0);
    PLAYER_LEFT_RECORD left{4444, 7, 12, 0};
    Copy(hwnd, kCopyPlayerLeft, Encipher(RecordBytes(left)));
    EXPECT_FALSE(KillTimer(hwnd, CGameFrameWnd::kCloseTimer));
    frame->DestroyWindow();
    // Destroying the frame also clears the app's pointer to it, so the app is not left with the
    // address of a window that is gone.
    EXPECT_EQ(app.GetMainWnd(), nullptr);
}

TEST_F(FrameTest, BadPayloadsAreDroppedAndTheEnterStepsRun) {
    TestApp app(program_);
    app.SetCommandLine("7|h|3|4444|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    ASSERT_TRUE(app.LoadHallKey());
    auto* frame = new CGameFrameWnd(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);
    HWND hwnd = frame->GetSafeHwnd();
    // Empty, a partial block, a short record: dropped, nothing posted.
    Copy(hwnd, kCopyEnterInfo, {});
    Copy(hwnd, kCopyEnterInfo, std::vector<uint8_t>(100, 1));
    Copy(hwnd, kCopyEnterInfo, Encipher(std::vector<uint8_t>(300, 0)));
    Copy(hwnd, kCopyLookerJoins, Encipher(std::vector<uint8_t>(16, 0)));
    Copy(hwnd, kCopyPlayerDetails, Encipher(std::vector<uint8_t>(32, 0)));
    Copy(hwnd, kCopyHallType13, Encipher({1, 2, 3}));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, hwnd, kMsgFrameEnterStep1, kMsgFrameEnterStep1, PM_NOREMOVE));
    // A good record posts 0x8615, whose handler posts 0x8616.
    std::vector<uint8_t> record = EnterRecord({Player(88, 2, 0, "我")}, {}, 0);
    Copy(hwnd, kCopyEnterInfo, Encipher(record));
    // Each message is taken out and dispatched by hand, so that the step it posts can be seen
    // before it runs. Draining the queue would run the whole chain at once, the closing of the
    // frame included.
    ASSERT_TRUE(PeekMessage(&msg, hwnd, kMsgFrameEnterStep1, kMsgFrameEnterStep1, PM_REMOVE));
    DispatchMessage(&msg);
    ASSERT_TRUE(PeekMessage(&msg, hwnd, kMsgFrameEnterStep2, kMsgFrameEnterStep2, PM_REMOVE));
    // Not connected: the enter request fails, and after 3 s the frame closes itself.
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_TRUE(PeekMessage(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(app.GetPortraitIndex(0), 0) << "the own chair's portrait was loaded";
    // A looker joining takes the first free slot.
    Copy(hwnd, kCopyLookerJoins, Encipher(RecordBytes(Player(500, 1, 1))));
    EXPECT_EQ(app.IsLooker(500), 1);
    frame->DestroyWindow();
}

// The hall's window for sign requests lives on a thread of its own and answers through the
// application's type-14 handler, as the communication thread will.
class SignTest : public ClientTest {
protected:
    // What the hall does with a request: kEcho answers correctly, kWrongToken answers with the
    // token plus one, and kOtherUser answers with the right token but for user 99. kMute does not
    // answer, and kLate puts the answer aside for the test to deliver when the wait is over.
    enum class Mode { kEcho, kWrongToken, kOtherUser, kMute, kLate };

    // The window is made on the new thread, because its messages are handled by the thread that
    // created it. The function waits for ready before it returns: hall_ is set by then, and the
    // flag is a local that the thread must not touch later.
    void StartHall(TestApp* app, Mode mode) {
        app_ = app;
        mode_ = mode;
        std::atomic<bool> ready{false};
        thread_ = std::thread([this, &ready] {
            hall_ = ui_test::MakeWindow([this](HWND, uint32_t message, WPARAM, LPARAM lParam) {
                if (message == kMsgHallSignRequest) {
                    ++requests_;
                    Answer(static_cast<uint32_t>(lParam));
                }
                return LRESULT{0};
            });
            ready = true;
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0) > 0) {
                DispatchMessage(&msg);
            }
            DestroyWindow(hall_);
        });
        while (!ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        hall_thread_ = GetWindowThreadId(hall_);
    }
    void TearDown() override {
        if (thread_.joinable()) {
            // WM_QUIT ends the GetMessage loop, after which the thread destroys its own window.
            // The join is needed because destroying a std::thread that is still joinable ends the
            // program.
            PostThreadMessage(hall_thread_, WM_QUIT, 0, 0);
            thread_.join();
        }
        ClientTest::TearDown();
    }
    // Runs on the hall's thread while the test's thread is blocked in RequestSign, so the call to
    // OnSignAnswer at the end is what wakes the other thread.
    void Answer(uint32_t token) {
        SIGN_REQUEST answer{};
        answer.user_id = mode_ == Mode::kOtherUser ? 99 : 88;
        answer.token = mode_ == Mode::kWrongToken ? token + 1 : token;
        SetFieldText(answer.signature, "c0ffee");
        uint8_t key[16];
        ParseHexKey(client_test::kTestHallKey, key);
        std::vector<uint8_t> plain = RecordBytes(answer);
        std::vector<uint8_t> payload = EncipherHallPayload(key, plain.data(), plain.size());
        if (mode_ == Mode::kMute) {
            return;
        }
        if (mode_ == Mode::kLate) {
            late_ = payload;
            return;
        }
        app_->OnSignAnswer(payload.data(), payload.size());
    }

    TestApp* app_ = nullptr;
    Mode mode_ = Mode::kEcho;
    std::thread thread_;
    HWND hall_ = 0;
    uint32_t hall_thread_ = 0;
    std::atomic<int> requests_{0};
    std::vector<uint8_t> late_;
};

TEST_F(SignTest, AnswersAreTakenOnlyForThePendingRequest) {
    ui_test::Watchdog watchdog(60);
    TestApp app(program_);
    std::vector<HWND> dummy;
    for (Mode mode : {Mode::kEcho, Mode::kOtherUser, Mode::kWrongToken, Mode::kMute, Mode::kLate}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The hall of the round before has to be stopped first: assigning to a std::thread that is
        // still joinable ends the program.
        if (thread_.joinable()) {
            PostThreadMessage(hall_thread_, WM_QUIT, 0, 0);
            thread_.join();
        }
        StartHall(&app, mode);
        // Each round has a new hall window with a new number, so the command line is built and
        // parsed again.
        app.SetCommandLine("7|h|3|" + std::to_string(hall_) + "|5|88|12|2|0|0");
        ASSERT_EQ(app.ParseCommandLine(), 1);
        ASSERT_TRUE(app.LoadHallKey());
        app.sign_window = hall_;  // any window: the hall answers to the application directly
        uint32_t start = GetTickCount();
        std::string signature = app.RequestSign();
        // The unsigned difference stays right even if the tick count wraps round to 0 between the
        // two readings.
        uint32_t took = GetTickCount() - start;
        switch (mode) {
            case Mode::kEcho:
                EXPECT_EQ(signature, "c0ffee");
                EXPECT_LT(took, 3000u);
                // The signature is joined with & when the address already has a question mark and
                // with ? when it has none. With 0 as the second argument the address comes back
                // unchanged and no request is made.
                EXPECT_EQ(app.MakeSignedUrl("http://a/b?x=1", 1),
                          "http://a/b?x=1&uid=88&sign=c0ffee");
                EXPECT_EQ(app.MakeSignedUrl("http://a/b", 1), "http://a/b?uid=88&sign=c0ffee");
                EXPECT_EQ(app.MakeSignedUrl("http://a/b", 0), "http://a/b");
                break;
            case Mode::kOtherUser:
                EXPECT_EQ(signature, "");
                EXPECT_LT(took, 3000u) << "the wait ends without a signature";
                break;
            // A wrong token does not end the wait, so it takes as long as no answer or a late one.
            // An answer for another user does end it, since its token fits. The 50 ms allow for
            // coarse timers.
            default:
                EXPECT_EQ(signature, "");
                EXPECT_GE(took, kSignWaitMs - 50);
                break;
        }
        if (mode == Mode::kLate) {
            // After the wait has ended the answer changes nothing.
            ASSERT_FALSE(late_.empty());
            app.OnSignAnswer(late_.data(), late_.size());
        }
    }
    // Five rounds with one RequestSign each, and two more requests from the signed addresses in
    // the kEcho round, make 7.
    EXPECT_EQ(app.KeptSignRequestCount(), 7u);  // every request is kept
    // Without the communication thread's window there is no request at all.
    app.sign_window = 0;
    EXPECT_EQ(app.RequestSign(), "");
    // The address still gets the user id, with an empty sign after it, so a failed signature does
    // not keep the address from being built.
    EXPECT_EQ(app.MakeSignedUrl("http://a", 1), "http://a?uid=88&sign=");
}

TEST_F(ClientTest, OpenUrlHandsOnlyWebAddressesToTheOpener) {
    ui_test::Watchdog watchdog(30);
    // A desktop opener that notes its argument.
    std::string bin = root_ + "bin/";
    std::filesystem::create_directories(bin);
    {
        // The inner block closes the file before it is made executable and run. The script appends
        // its first argument as one line, so an address with a blank in it stays whole and several
        // openings would show as several lines.
        std::ofstream script(bin + "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << root_ << "opened'\n";
    }
    std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front of the old path, so this xdg-open is found before any installed
    // one. The environment belongs to the whole process, which is why the old value is put back at
    // the end.
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);

    TestApp app(program_);
    app.SetCommandLine("7|h|3|4|5|88|12|2|0|0");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    auto* frame = new CGameFrameWnd(app);
    ASSERT_TRUE(frame->CreateFrame("t"));
    app.SetMainWnd(frame);
    // Two schemes that are not for the web and one web address with a control character, all of
    // which must be refused. The fourth address shows that a blank alone is no reason for refusal.
    app.OpenUrl("javascript:alert(1)", 0);
    app.OpenUrl("file:///etc/passwd", 0);
    app.OpenUrl("http://x/\x01", 0);
    app.OpenUrl("https://example.test/a b", 0);
    bool opened = false;
    ASSERT_TRUE(ui_test::RunUntil([&] {
        std::ifstream in(root_ + "opened");
        std::string line;
        opened = static_cast<bool>(std::getline(in, line));
        return opened;
    }));
    // Give a refused address time to show up if it were opened.
    ui_test::RunUntil([] { return false; }, 300);
    std::ifstream in(root_ + "opened");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"https://example.test/a b"});
    setenv("PATH", old_path.c_str(), 1);
    frame->DestroyWindow();
}

TEST_F(ClientTest, SettingsSoundsScreenAndFolders) {
    WritePrivateProfileString("GAMESET", "Silence", "1", GameIni());
    {
        TestApp app(program_);
        app.LoadGameSettings();
        EXPECT_EQ(app.IsSilent(), 1);
        EXPECT_EQ(app.IsQuickCatch(), 1);  // default 1
        EXPECT_EQ(app.PlaySound(29014, 0), 1) << "silent: nothing plays, the setting is given";
        app.SaveGameSettings();
    }
    // The ini held only Silence, so saving also wrote the values that had come from defaults.
    // Reading with -1 as the fallback tells a key that was written from one that is missing.
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "QuickCatch", -1, GameIni()), 1);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Language", -1, GameIni()), 0);

    // These heights lie on either side of the limit: 600 still counts as small, 601 does not. The
    // override is set before the app is made.
    for (int height : {600, 601}) {
        SetScreenOverride(1024, height, 0, 0);
        TestApp app(program_);
        EXPECT_EQ(app.IsSmallScreen(), height == 600 ? 1 : 0) << height;
    }
    SetScreenOverride(0, 0, 0, 0);

    for (const char* name : {"10", "01", "00", "x", "11"}) {
        // The first digit decides the list: 00 and 01 go to the first, 10 and 11 to the second,
        // and x to neither. They are created out of order, so the sorted result does not come from
        // the order of creation.
        std::filesystem::create_directories(program_ + "sound/" + name);
    }
    TestApp app(program_);
    std::list<std::string> a, b;
    app.ListSoundFolders(a, b);
    EXPECT_EQ(a, (std::list<std::string>{"00", "01"}));
    EXPECT_EQ(b, (std::list<std::string>{"10", "11"}));

    WritePrivateProfileString("PLATFORM", "WebBase", "https://web.example", GameIni());
    EXPECT_EQ(app.GetRulesUrl(), "https://web.example/rules/Pelo.html");
    EXPECT_EQ(app.GetSkinPageUrl(), "https://web.example/skin/Pelo/");
    // A null value deletes the key. The same app then gives an empty address, so the setting is
    // read again on each call and not kept from before.
    WritePrivateProfileString("PLATFORM", "WebBase", nullptr, GameIni());
    EXPECT_EQ(app.GetRulesUrl(), "");
    EXPECT_EQ(app.GetHallIniPath(), hall_ + "RiduVozo.ini");
    EXPECT_TRUE(std::filesystem::is_directory(app.GetTempDir()));
    app.StopCommThread();
    app.StopCommThread();  // a second time does nothing
}

TEST_F(ClientTest, MissingPortraitTakesIcon151Once) {
    TestApp app(program_);
    auto& lists = dynamic_cast<CPortraitImages&>(app.Portraits());
    app.LoadPortrait(3);
    EXPECT_EQ(app.GetPortraitIndex(3), 0);
    EXPECT_EQ(lists.List32().GetImageCount(), 1);
    EXPECT_EQ(lists.List16().GetImageCount(), 1);
    // The second call finds portrait 3 already loaded and adds nothing. Otherwise each player with
    // a missing picture would make both lists longer.
    app.LoadPortrait(3);
    EXPECT_EQ(lists.List32().GetImageCount(), 1);
    // A picture that exists is taken.
    std::filesystem::create_directories(hall_ + "Share/Image/portrait");
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The file is named after the portrait's number, 4. BMP keeps the colours exactly, so the
    // pixel can be compared with pure red. The index is 1 because the substitute for portrait 3
    // already holds 0.
    ASSERT_TRUE(picture.save(QString::fromStdString(hall_ + "Share/Image/portrait/4_0.bmp")));
    app.LoadPortrait(4);
    EXPECT_EQ(app.GetPortraitIndex(4), 1);
    EXPECT_EQ(lists.List32().GetImage(1).toImage().pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(ClientTest, RestartLineMakesAReconnectingPlayer) {
    TestApp app(program_);
    app.SetCommandLine("7|h|3|4|5|88|12|2|1|0|标题|3000|4|64|9");
    ASSERT_EQ(app.ParseCommandLine(), 1);
    // Two fields change: the ninth, looker-on, goes from 1 to 0 and the tenth, reconnect, from 0
    // to 1. The rest is repeated as given, and the line is put in quotes, which ParseCommandLine
    // accepts.
    EXPECT_EQ(app.BuildRestartCommandLine(), "\"7|h|3|4|5|88|12|2|0|1|标题|3000|4|64|9\"");
    // The stand-alone paths: nothing to leave, nothing to relaunch into.
    app.LeaveTable();
    EXPECT_EQ(app.IsGameRunning(), 0);
}

}  // namespace
