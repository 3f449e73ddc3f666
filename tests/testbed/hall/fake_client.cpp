// A small client for the hall stand-in's tests: it reads its command line and the hall key
// as the real client does, greets the hall over the window channel, and notes in
// "fake.log" of its program folder what it makes of each record of the hall.
//
// It does, in order: fewer than 9 fields -> starts [SYSTEM] ExePath of qoan.ini in
// $PELO_SYSTEM_DIR and exits 1; no hall key -> exits 1; else sends the hello and waits. When
// the enter data agree with the command line it asks the hall for its own details (0x9108)
// and for a signature (0x910C, token 1). A player-left record for its table makes it send the
// exit notice (type 2) and exit 0; the hall's window going away makes it exit 4 without one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/hall/hall_records.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/folders.h"
#include "platform/sys/process.h"
#include "platform/sys/profile.h"

using namespace platform;

namespace {

// Waits in one message loop for what the hall sends and logs how it took it. The main function
// fills the command line and the key before it makes the window, because Proc and OnCopyData use
// both without checking them. A record comes in as WM_COPYDATA, is deciphered with the key, is
// handled by its type and may change the tables shared here. The loop ends through
// PostQuitMessage, called for a player who left or by the timer that watches the hall's window,
// and the code given there becomes the exit code.
HallCommandLine g_line;
uint8_t g_key[16];
// Filled by the enter record; lookers who join later are added to it.
HallTables g_tables;

// Opened for appending and closed again for each line, so a test can read the log while the client
// runs and nothing is lost at exit. Runs in the same folder add to one log. If the file cannot be
// opened the line is dropped.
void Note(const std::string& text) {
    FILE* log = std::fopen((ProgramFolder() + "fake.log").c_str(), "a");
    if (log != nullptr) {
        std::fprintf(log, "%s\n", text.c_str());
        std::fclose(log);
    }
}

void SendExitNotice(HWND self) {
    HALL_EXIT_NOTICE notice{};
    notice.window = self;
    notice.user_id = g_line.user_id;
    notice.table_no = g_line.table_no;
    notice.chair = g_line.chair;
    notice.look_on = g_line.look_on;
    notice.game_id = g_line.game_id;
    // The copy structure holds a bare pointer to these bytes, so they have to live until the send
    // returns.
    std::vector<uint8_t> bytes = RecordBytes(notice);
    COPYDATASTRUCT copy{kCopyExitNotice, static_cast<uint32_t>(bytes.size()), bytes.data()};
    LRESULT result = 0;
    // Waits at most five seconds. The outcome is not looked at: the client ends whether or not the
    // hall took the notice.
    SendMessageTimeout(g_line.hall_window, WM_COPYDATA, self, reinterpret_cast<LPARAM>(&copy),
                       SMTO_NORMAL, 5000, &result);
}

void OnCopyData(HWND self, const COPYDATASTRUCT& copy) {
    const auto type = static_cast<uint32_t>(copy.dwData);
    std::vector<uint8_t> plain;
    std::string why;
    // Deciphering comes before the type is looked at, so a payload that fails it changes no table
    // and leaves just the reason in the log.
    if (!DecipherHallPayload(g_key, static_cast<const uint8_t*>(copy.lpData), copy.cbData, &plain,
                             &why)) {
        Note("type " + std::to_string(type) + " dropped: " + why);
        return;
    }
    switch (type) {
        case kCopyEnterInfo: {
            EnterRecordSummary summary;
            // Has to succeed before the next check, which looks for the own record in the tables
            // filled here.
            if (!ApplyEnterRecord(plain.data(), plain.size(), &g_tables, &summary)) {
                Note("enter record refused: " + std::to_string(plain.size()) + " bytes");
                return;
            }
            Note("enter record: " + std::to_string(summary.chairs_taken) + " chairs, " +
                 std::to_string(summary.lookers_taken) + " lookers, levels " +
                 std::to_string(g_tables.level_names.size()));
            // A disagreement is noted and nothing is asked of the hall, but the client keeps
            // running.
            if (!OwnRecordAgrees(g_tables, g_line.user_id, g_line.look_on, g_line.chair)) {
                Note("own record disagrees");
                return;
            }
            Note("own record agrees");
            // Both questions are posted and not sent, so this handler returns to the hall without
            // waiting for it.
            PostMessage(g_line.hall_window, kMsgHallPlayerDetails, self, g_line.user_id);
            PostMessage(g_line.hall_window, kMsgHallSignRequest, self, 1);
            return;
        }
        case kCopyLookerJoins: {
            PLAYER_INFO looker;
            if (!ParseRecord(plain.data(), plain.size(), &looker)) {
                Note("looker cut short");
                return;
            }
            // The looker is added while the text is being put together; the slot in the log is
            // AddLooker's return value.
            Note("looker " + std::to_string(looker.user_id) + " in slot " +
                 std::to_string(AddLooker(&g_tables, looker)));
            return;
        }
        case kCopyPlayerLeft: {
            PLAYER_LEFT_RECORD left;
            if (!ParseRecord(plain.data(), plain.size(), &left)) {
                Note("player left cut short");
                return;
            }
            // A record that does not apply to this table and hall is noted, and the client stays.
            if (!PlayerLeftApplies(left, true, g_line.table_no, g_line.hall_window)) {
                Note("player left ignored");
                return;
            }
            Note("player left: ending");
            // The notice goes out first, while the window named in it still exists; the quit code
            // 0 then ends the loop.
            SendExitNotice(self);
            PostQuitMessage(0);
            return;
        }
        case kCopyPlayerDetails: {
            PLAYER_INFO player;
            // Details that do not parse leave no line in the log.
            if (ParseRecord(plain.data(), plain.size(), &player)) {
                Note("details " + std::to_string(player.user_id));
            }
            return;
        }
        case kCopyHallType13:
            Note("type 13: " + std::to_string(plain.size()) + " bytes");
            return;
        case kCopySignAnswer: {
            SIGN_REQUEST answer;
            std::string signature;
            if (ParseRecord(plain.data(), plain.size(), &answer)) {
                // Token 1 is the one posted with the request after the enter record; the result is
                // noted whatever it is.
                int result = ReadSignAnswer(answer, 1, g_line.user_id, &signature);
                Note("sign answer " + std::to_string(result) + " '" + signature + "'");
            }
            return;
        }
        default:
            Note("type " + std::to_string(type) + " unknown");
    }
}

LRESULT Proc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        OnCopyData(hwnd, *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        // The answer is 1 even for a record that was dropped or refused, so it tells the hall no
        // more than that the message arrived.
        return 1;
    }
    // The timer fires every 100 ms; a tick while the hall's window exists falls through to the
    // default handling.
    if (message == WM_TIMER && wParam == 1 && !IsWindow(g_line.hall_window)) {
        Note("hall gone");
        // Stopped first, so the end of the hall is noted once.
        KillTimer(hwnd, 1);
        PostQuitMessage(4);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        // Joined with single spaces, because the parser takes one text: the words 7 and 12 become
        // "7 12".
        text += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    const int fields = ParseHallCommandLine(text, 21417, &g_line);
    Note("fields " + std::to_string(fields));
    if (fields < kHallFieldsMin) {
        const char* system = std::getenv("PELO_SYSTEM_DIR");
        std::string hall = GetPrivateProfileString("SYSTEM", "ExePath", "",
                                                   std::string(system ? system : "") + "/qoan.ini");
        Note("starting the hall: " + hall);
        int pid = StartProcess({hall, {}, {}, {}, "", ""});
        // Gives the started hall up to ten seconds; the exit code is 1 either way.
        WaitProcess(pid, 10000, nullptr);
        return 1;
    }
    std::string key = GetPrivateProfileString("KEYS", "HallKey", "", ProgramFolder() + "Pelo.ini");
    // Checked before any window exists, since no record could be deciphered without the key.
    if (!ParseHexKey(key, g_key)) {
        Note("no hall key");
        return 1;
    }
    if (!RegisterWindowClass(WindowClass{"Fake Client", Proc})) {
        return 2;
    }
    // Made before the hello, which carries this handle so that the hall knows where to send its
    // records.
    HWND self =
        CreateWindowEx(WS_EX_CHANNEL, "Fake Client", "", WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
    if (self == 0) {
        Note("no window");
        return 2;
    }
    // An unanswered hello does not end the client; this timer does, once the hall's window is
    // gone.
    SetTimer(self, 1, 100, nullptr);
    LRESULT answer = 0;
    if (SendMessageTimeout(g_line.hall_window, kMsgHallHello, self, g_line.table_no, SMTO_NORMAL,
                           5000, &answer)) {
        Note("hello answered " + std::to_string(answer));
    } else {
        Note("hello not answered");
    }
    MSG msg;
    int result;
    // GetMessage gives 0 for the quit message and a negative number for an error, so the loop
    // stops on both.
    while ((result = GetMessage(&msg, 0, 0, 0)) > 0) {
        DispatchMessage(&msg);
    }
    // After a quit, wParam holds the code given to PostQuitMessage, so 4 exits with 4; an error
    // exits with 2.
    return result == 0 ? static_cast<int>(msg.wParam) : 2;
}
