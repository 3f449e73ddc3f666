/*
 * Plays the hall's side for a client under test: it builds the folders of one run, opens a channel
 * window on a thread of its own, starts the client, then answers its messages and logs the
 * traffic. Start keeps that order because the client's command line carries the window's handle.
 * Copy-data goes out through SendNow on the hall thread: the public senders hand it closures
 * through RunOnHall, while the window posts its own replies to itself. The event log, the client's
 * window and the sign settings are shared between threads under mu_; waiting calls sleep on
 * changed_ until Record adds an event.
 */
#include "testbed/hall/hall_stand_in.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/helpers.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/codepage.h"
#include "platform/sys/process.h"
#include "platform/sys/profile.h"
#include "platform/sys/temp_folder.h"
#include "platform/sys/thread.h"

namespace testbed {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// The stand-in's own messages to its window.
constexpr uint32_t kRunWork = WM_APP + 1;
// This and the next two put a reply off to a later turn of the message loop, so the client's own
// message has been answered before copy-data goes back to it.
constexpr uint32_t kSendEnter = WM_APP + 2;
constexpr uint32_t kSendDetails = WM_APP + 3;
constexpr uint32_t kSendSign = WM_APP + 4;

// One send to a stuck client gives up after 5 s, well inside the 30 s that RunOnHall waits, so the
// caller still gets the send's own result.
constexpr uint32_t kSendTimeoutMs = 5000;
constexpr uint32_t kWorkTimeoutMs = 30000;

// One closure on its way to the hall thread. Caller and hall thread each hold it by shared_ptr, so
// a caller that has given up waiting leaves valid memory behind for the result. done and result
// are guarded by mu; fn is set before the item is posted.
struct Work {
    std::function<bool()> fn;
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    bool result = false;
};

std::string Gbk(std::string_view utf8) {
    return Utf8ToGbk(utf8);
}

// 16 bytes make 32 hex digits, the length PrepareFolders demands of a key given in the options.
std::string RandomKeyHex() {
    uint8_t key[16];
    if (!RandomBytes(key, sizeof key)) {
        std::memset(key, 0x5A, sizeof key);  // no randomness: still a key of this run
    }
    std::string hex;
    BytesToHex(key, sizeof key, &hex);
    return hex;
}

// A 32 x 32 picture of one colour, in the BMP format the client loads portraits from.
Bytes PortraitBitmap(uint32_t seed) {
    // BMP rows are padded to a multiple of four bytes. 32 pixels of 3 bytes are 96, so no padding
    // is written; another side could need it.
    const int side = 32;
    const uint32_t pixels = side * side * 3;
    Bytes bmp(54 + pixels, 0);
    // BMP numbers are little-endian: the low byte goes first, and put32 writes the low half before
    // the high one.
    auto put16 = [&](size_t at, uint32_t v) {
        bmp[at] = static_cast<uint8_t>(v);
        bmp[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // The file header takes 14 bytes and the info header 40, so the pixels start at 54 and the
    // file has 54 + 3072 = 3126 bytes. Fields not written stay zero, which for the compression
    // field means plain pixels.
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    put16(26, 1);
    put16(28, 24);
    put32(34, pixels);
    for (uint32_t i = 0; i < side * side; ++i) {
        // The products wrap at 256, so the colour depends on the seed alone: seed 3 gives the
        // bytes 111, 17 (273 - 256) and 159, in the order blue, green, red.
        bmp[54 + 3 * i] = static_cast<uint8_t>(seed * 37);
        bmp[54 + 3 * i + 1] = static_cast<uint8_t>(seed * 91);
        bmp[54 + 3 * i + 2] = static_cast<uint8_t>(seed * 53);
    }
    return bmp;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Hard links where the file system allows them (fast, and the client still finds its own
// folder through them), copies elsewhere.
bool CopyInto(const fs::path& from, const fs::path& to, std::string* error) {
    // A failed link, for instance to another file system, is not an error yet: the code is cleared
    // and the same copy tried with real files. Only the second attempt's failure is reported. A
    // linked file shares its contents with the source, so writing into it in place would change
    // both.
    std::error_code code;
    if (fs::is_directory(from)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, code);
        if (code) {
            code.clear();
            fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                     code);
        }
    } else {
        fs::create_hard_link(from, to, code);
        if (code) {
            code.clear();
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, code);
        }
    }
    if (code) {
        *error = "cannot copy " + from.string() + ": " + code.message();
        return false;
    }
    return true;
}

bool WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value, std::string* error) {
    if (!WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file)) {
        *error = "cannot write [" + section + "] " + key + " to " + file;
        return false;
    }
    return true;
}

const char* MessageName(uint32_t message) {
    switch (message) {
        case kMsgHallHello:
            return "hello";
        case kMsgHallRelayNotice:
            return "relayed notice";
        case kMsgHallPlayerDetails:
            return "player details";
        case kMsgHallSignRequest:
            return "sign request";
        case WM_COPYDATA:
            return "copy-data";
        default:
            return "message";
    }
}

}  // namespace

// Builds one log line: a head common to all events, then details by message. A sent copy-data
// event of type 5 with 20 bytes ends in " type 5, 20 bytes: taken".
std::string DescribeEvent(const HallEvent& event) {
    char head[160];
    std::snprintf(head, sizeof head, "%6u ms  %s %s 0x%04X", event.ms,
                  event.kind == HallEvent::Kind::kSent ? "sent" : "received",
                  MessageName(event.message), event.message);
    std::string line = head;
    char more[256];
    if (event.message == WM_COPYDATA) {
        std::snprintf(more, sizeof more, " type %" PRIu64 ", %zu bytes", event.copy_type,
                      event.data.size());
        line += more;
        // The fields are shown only for a received notice that ParseRecord accepts; otherwise the
        // line keeps just type and size.
        HALL_EXIT_NOTICE notice;
        if (event.kind == HallEvent::Kind::kReceived &&
            (event.copy_type == kCopyExitNotice || event.copy_type == kCopyExitNoticeLost) &&
            ParseRecord(event.data.data(), event.data.size(), &notice)) {
            std::snprintf(more, sizeof more,
                          ": window %u, user %d, table %d, chair %d, look-on %d, hand lost %d, "
                          "game %d, required version %d.%d",
                          notice.window, notice.user_id, notice.table_no, notice.chair,
                          notice.look_on, notice.hand_lost, notice.game_id, notice.required_major,
                          notice.required_minor);
            line += more;
        }
        if (event.kind == HallEvent::Kind::kSent) {
            line += event.ok ? ": taken" : ": not taken";
        }
    } else {
        std::snprintf(more, sizeof more, " wParam %" PRIu64 ", lParam %" PRId64, event.wParam,
                      event.lParam);
        line += more;
    }
    return line;
}

// Copied out of the options because SetSignAnswer may change them during the run, while the hall
// thread reads them under mu_.
HallStandIn::HallStandIn(HallOptions options) : options_(std::move(options)) {
    sign_answer_ = options_.sign_answer;
    sign_delay_ms_ = options_.sign_delay_ms;
}

// The order matters: the client goes first, so nothing still runs from the run folder; then the
// hall thread is joined, since its handler uses this object; the folder goes last. A folder given
// as root is left alone.
HallStandIn::~HallStandIn() {
    KillClient();
    Vanish();
    if (made_run_ && !options_.keep_run_folder && !run_.empty()) {
        std::error_code ignored;
        fs::remove_all(run_, ignored);
    }
}

// Stops at the first step that fails and leaves what was already made to the destructor. A null
// error is pointed at a local string, so the steps can write to it unchecked.
bool HallStandIn::Start(std::string* error) {
    std::string ignored;
    if (error == nullptr) {
        error = &ignored;
    }
    // Event times count from here, so this comes before any thread can record one.
    start_tick_ = GetTickCount();
    return PrepareFolders(error) && StartHallThread(error) && StartClient(error);
}

bool HallStandIn::PrepareFolders(std::string* error) {
    if (options_.client.empty() || !fs::is_regular_file(options_.client)) {
        *error = "no client program at '" + options_.client + "'";
        return false;
    }
    for (std::string* key : {&options_.hall_key, &options_.packet_key, &options_.host_list_key}) {
        uint8_t bytes[16];
        if (key->empty()) {
            *key = RandomKeyHex();
        } else if (!ParseHexKey(*key, bytes)) {
            *error = "a key is not 32 hex digits: '" + *key + "'";
            return false;
        }
    }
    // The byte form is what SendNow enciphers with; the client gets the same key as text in its
    // ini below.
    ParseHexKey(options_.hall_key, hall_key_);

    if (options_.root.empty()) {
        // mkdtemp replaces the six X in place, so afterwards pattern holds the real folder name.
        std::string pattern = TempFolder() + "pelo-hall-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a run folder in " + TempFolder();
            return false;
        }
        run_ = pattern;
        // Set only once the folder exists, because the destructor deletes the run folder on the
        // strength of this flag.
        made_run_ = true;
    } else {
        run_ = options_.root;
    }
    if (run_.back() != '/') {
        run_.push_back('/');
    }
    std::error_code code;
    for (const std::string& folder :
         {program_folder(), hall_folder() + "Share/Image/portrait",
          hall_folder() + "Share/Image/face", hall_folder() + "users", system_folder()}) {
        // A folder that is already there gives no error, so a root used before passes; that is why
        // the code is tested and not the return value.
        fs::create_directories(folder, code);
        if (code) {
            *error = "cannot make " + folder + ": " + code.message();
            return false;
        }
    }

    // The program folder: the client and its assets, and the game's ini with this run's keys.
    const fs::path client(options_.client);
    const std::string program = program_folder() + client.filename().string();
    // A root used before may still hold the last run's link. It has to go first: a link cannot be
    // made over an existing name, and copying a file onto a link to itself fails.
    fs::remove(program, code);
    if (!CopyInto(client, program, error)) {
        return false;
    }
    std::vector<std::string> assets = options_.asset_folders;
    // With no list given, each folder beside the client program counts as an asset, except the
    // build's own folders, temp and hidden ones. Plain files there are not taken.
    if (assets.empty()) {
        for (const auto& entry : fs::directory_iterator(client.parent_path(), code)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && name != "CMakeFiles" && name != "Testing" &&
                name != "temp" && name[0] != '.') {
                assets.push_back(name);
            }
        }
    }
    for (const std::string& name : assets) {
        fs::remove_all(program_folder() + name, code);
        if (!CopyInto(client.parent_path() / name, program_folder() + name, error)) {
            return false;
        }
    }
    const std::string game_ini = program_folder() + "Pelo.ini";
    if (!WriteIni(game_ini, "KEYS", "HallKey", options_.hall_key, error) ||
        !WriteIni(game_ini, "KEYS", "PacketKey", options_.packet_key, error) ||
        !WriteIni(game_ini, "KEYS", "HostListKey", options_.host_list_key, error) ||
        !WriteIni(game_ini, "PLATFORM", "WebBase", options_.web_base, error)) {
        return false;
    }
    // Written after the entries above, so a test can replace one of them by naming the same
    // section and key.
    for (const auto& [section, key, value] : options_.game_ini) {
        if (!WriteIni(game_ini, section, key, value, error)) {
            return false;
        }
    }

    // The hall folder: its ini without a proxy, portraits, and the script standing for the
    // hall's program.
    const std::string hall_ini = hall_folder() + "RiduVozo.ini";
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"Need", "0"},
                                                          {"Port", "1080"},
                                                          {"Sock", "3"},
                                                          {"Host", ""},
                                                          {"User", ""},
                                                          {"pwd", ""}}) {
        if (!WriteIni(hall_ini, "PROXY", key, value, error)) {
            return false;
        }
    }
    for (const auto& [section, key, value] : options_.hall_ini) {
        if (!WriteIni(hall_ini, section, key, value, error)) {
            return false;
        }
    }
    // Portraits are made for the other players, the lookers and the own player. User 1234 has
    // portrait 1 + 4 = 5 and so the file 5_0.bmp. Players sharing a portrait id write the same
    // picture twice, which does no harm.
    std::vector<PLAYER_INFO> everyone = options_.other_players;
    everyone.insert(everyone.end(), options_.lookers.begin(), options_.lookers.end());
    everyone.push_back(OwnPlayer());
    for (const PLAYER_INFO& player : everyone) {
        const std::string path =
            hall_folder() + "Share/Image/portrait/" + std::to_string(player.portrait_id) + "_0.bmp";
        if (!WriteFile(path, PortraitBitmap(static_cast<uint32_t>(player.portrait_id)))) {
            *error = "cannot write " + path;
            return false;
        }
    }
    const std::string hall_exe = hall_folder() + "hall.sh";
    {
        // The inner block closes the stream, so the script is complete on disk before it is made
        // executable.
        std::ofstream script(hall_exe, std::ios::trunc);
        script << "#!/bin/sh\n"
               << "# Stands for the hall's program: notes each start and its arguments.\n"
               << "printf 'started with %d arguments\\n' \"$#\" >> '" << hall_started_log()
               << "'\n";
        if (!script) {
            *error = "cannot write " + hall_exe;
            return false;
        }
    }
    chmod(hall_exe.c_str(), 0755);

    // The system folder.
    char unique[32] = {};
    MakeRandomId(unique);
    // StartClient points the client at this folder through PELO_SYSTEM_DIR; ExePath then names the
    // script written above.
    const std::string qoan = system_folder() + "qoan.ini";
    return WriteIni(qoan, "SYSTEM", "ExePath", hall_exe, error) &&
           WriteIni(qoan, "SYSTEM", "UniqueID", unique, error);
}

// Returns only when the thread has made its window or failed to. The window is created on that
// thread because a window's messages go to the thread that created it.
bool HallStandIn::StartHallThread(std::string* error) {
    static std::atomic<int> counter{0};
    class_name_ = "Pelo Hall Stand-in " + std::to_string(++counter);
    if (!RegisterWindowClass(WindowClass{
            class_name_, [this](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
                return OnMessage(hwnd, message, wParam, lParam);
            }})) {
        *error = "cannot register the hall's window class";
        return false;
    }
    std::mutex ready_mu;
    std::condition_variable ready_cv;
    bool ready = false;
    // The closure borrows this function's locals, so it must not touch them after the block that
    // sets ready; from there on it uses only hwnd and msg.
    thread_ = std::thread([&] {
        HWND hwnd =
            CreateWindowEx(WS_EX_CHANNEL, class_name_, "Hall", WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
        {
            // Notified under the lock: the waiter's stack holds the condition.
            std::lock_guard lock(ready_mu);
            // Both members are set before ready and under the same lock, so the waiting thread
            // sees them once its wait returns.
            hall_window_ = hwnd;
            hall_thread_id_ = CurrentThreadId();
            ready = true;
            ready_cv.notify_all();
        }
        if (hwnd == 0) {
            return;
        }
        MSG msg;
        // GetMessage gives 0 for WM_QUIT and -1 on an error; either ends the loop and with it the
        // thread.
        while (GetMessage(&msg, 0, 0, 0) > 0) {
            DispatchMessage(&msg);
        }
    });
    std::unique_lock lock(ready_mu);
    ready_cv.wait(lock, [&] { return ready; });
    if (hall_window_ == 0) {
        lock.unlock();
        // Once joined, thread_ is no longer joinable, so later calls of RunOnHall and Vanish turn
        // back at once.
        thread_.join();
        *error = "cannot make the hall's channel window";
        return false;
    }
    return true;
}

bool HallStandIn::StartClient(std::string* error) {
    options_.line.hall_window = hall_window_;
    // A count of 0 starts the client without any argument. A count above 15, such as 20, gives the
    // line built for 15 with one more piece, "|16", at its end.
    if (options_.fields > 0) {
        command_line_ = BuildHallCommandLine(options_.line, std::min(options_.fields, 15));
        if (options_.fields > 15) {
            command_line_ += "|16";
        }
    }
    ProcessStart start;
    start.program = program_folder() + fs::path(options_.client).filename().string();
    if (options_.fields > 0) {
        start.args.push_back(options_.quote ? "\"" + command_line_ + "\"" : command_line_);
    }
    start.set_environment = options_.client_environment;
    start.set_environment.emplace_back("PELO_SYSTEM_DIR", system_folder());
    start.output_file = client_output();
    pid_ = StartProcess(start);
    // A pid_ of 0 or less also tells WaitClientExit and KillClient that there is no client to deal
    // with.
    if (pid_ <= 0) {
        *error = "cannot start " + start.program;
        return false;
    }
    return true;
}

HWND HallStandIn::client_window() const {
    std::lock_guard lock(mu_);
    return client_window_;
}

// The own player's record follows the command line, except where own_record asks for a deliberate
// mismatch between the two.
PLAYER_INFO HallStandIn::OwnPlayer() const {
    const HallCommandLine& line = options_.line;
    PLAYER_INFO own{};
    own.user_id = line.user_id;
    own.table_no = line.table_no;
    own.chair = line.chair;
    own.look_on = line.look_on;
    if (options_.own_record == OwnRecord::kLookerFlagDiffers) {
        own.look_on = line.look_on ? 0 : 1;
    } else if (options_.own_record == OwnRecord::kChairDiffers) {
        // Moves to the next chair and wraps round: chair 3 becomes 0.
        own.chair = (line.chair + 1) % 4;
    }
    SetFieldText(own.name, Gbk("玩家" + std::to_string(line.user_id)));
    SetFieldText(own.nickname, Gbk("自己"));
    own.portrait_id = 1 + line.user_id % 10;
    own.silver = 1000;
    own.level = 1;
    own.score = 100;
    own.play_seconds = 3600;
    own.experience_minutes = 60;
    return own;
}

// Lays the records end to end: ENTER_DATA, TABLE_DATA, the players in chairs, the lookers, then
// the level list if there is one. The two counts in TABLE_DATA say where the chairs end and the
// lookers begin, so they must match what is appended.
Bytes HallStandIn::EnterRecord() const {
    const HallCommandLine& line = options_.line;
    ENTER_DATA enter{};
    enter.notice_no = 1;
    enter.room_options = line.room_options;
    enter.room_configs = line.room_configs;
    enter.second_hall_number = line.second_hall_number;
    SetFieldText(enter.place_name, Gbk("测试大厅"));
    SetFieldText(enter.advert_host, "127.0.0.1");
    SetFieldText(enter.notice_host, "127.0.0.1");
    SetFieldText(enter.position_text, Gbk("测试房间"));
    enter.has_level_list = options_.level_list.empty() ? 0 : 1;

    std::vector<PLAYER_INFO> chairs = options_.other_players;
    std::vector<PLAYER_INFO> lookers = options_.lookers;
    // The own record goes to the front of the list its look_on flag selects, so a flipped flag
    // also moves it to the other list. The counts are taken after this.
    if (options_.own_record != OwnRecord::kMissing) {
        PLAYER_INFO own = OwnPlayer();
        (own.look_on ? lookers : chairs).insert((own.look_on ? lookers : chairs).begin(), own);
    }
    TABLE_DATA table{};
    table.table_no = line.table_no;
    table.chair_count = static_cast<int32_t>(chairs.size());
    table.looker_count = static_cast<int32_t>(lookers.size());

    Bytes bytes = RecordBytes(enter);
    auto append = [&bytes](const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    };
    append(RecordBytes(table));
    for (const PLAYER_INFO& p : chairs) {
        append(RecordBytes(p));
    }
    for (const PLAYER_INFO& p : lookers) {
        append(RecordBytes(p));
    }
    if (!options_.level_list.empty()) {
        // The list is a block of fixed size. Longer text is cut one byte short of it, so the last
        // byte stays zero.
        Bytes list(kLevelListSize, 0);
        std::memcpy(list.data(), options_.level_list.data(),
                    std::min(options_.level_list.size(), kLevelListSize - 1));
        append(list);
    }
    return bytes;
}

// Returns a copy, so the caller can read it without the lock while the log grows.
std::vector<HallEvent> HallStandIn::Events() const {
    std::lock_guard lock(mu_);
    return events_;
}

// Gives the index of the first match at or after from, or -1 when the time runs out. Events
// already logged count, so nothing is missed between an action and the wait; pass the found index
// + 1 to wait for the next one. match runs with mu_ held and must not call methods here that lock
// it.
int HallStandIn::WaitForEvent(const std::function<bool(const HallEvent&)>& match,
                              uint32_t timeout_ms, size_t from) const {
    std::unique_lock lock(mu_);
    int found = -1;
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (size_t i = from; i < events_.size(); ++i) {
            if (match(events_[i])) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

int HallStandIn::WaitForMessage(uint32_t message, uint32_t timeout_ms, size_t from) const {
    return WaitForEvent(
        [message](const HallEvent& e) {
            return e.kind == HallEvent::Kind::kReceived && e.message == message;
        },
        timeout_ms, from);
}

int HallStandIn::WaitForCopyData(uint64_t type, uint32_t timeout_ms, size_t from) const {
    return WaitForEvent(
        [type](const HallEvent& e) {
            return e.kind == HallEvent::Kind::kReceived && e.message == WM_COPYDATA &&
                   e.copy_type == type;
        },
        timeout_ms, from);
}

// Runs on the hall thread, from OnMessage and SendNow.
void HallStandIn::Record(HallEvent event) {
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 is 16
    // ms.
    event.ms = GetTickCount() - start_tick_;
    {
        std::lock_guard lock(mu_);
        events_.push_back(event);
    }
    changed_.notify_all();
    // Called without the lock, so the callback may read Events. It must not use the public
    // senders: they would wait for the very thread it is running on.
    if (options_.on_event) {
        options_.on_event(event);
    }
}

// Runs work on the hall thread and waits for its result. A false can also mean that the wait timed
// out, in which case the work may still run later; closures must therefore own their data. Calling
// this from the hall thread would block until the timeout.
bool HallStandIn::RunOnHall(std::function<bool()> work) {
    if (!thread_.joinable() || hall_window_ == 0) {
        return false;
    }
    auto item = std::make_shared<Work>();
    item->fn = std::move(work);
    // A message carries only a number, so a shared_ptr on the heap travels as lParam. After a
    // successful post the hall thread deletes it; after a failed one it is deleted here.
    auto* carried = new std::shared_ptr<Work>(item);
    if (!PostMessage(hall_window_, kRunWork, 0, reinterpret_cast<LPARAM>(carried))) {
        delete carried;
        return false;
    }
    std::unique_lock lock(item->mu);
    if (!item->done_cv.wait_for(lock, std::chrono::milliseconds(kWorkTimeoutMs),
                                [&] { return item->done; })) {
        return false;
    }
    return item->result;
}

// Must run on the hall thread. A target of 0, as before the client's hello, is not sent to but
// still logged as not taken.
bool HallStandIn::SendNow(HWND target, uint64_t type, const Bytes& payload, bool encipher) {
    Bytes wire =
        encipher ? EncipherHallPayload(hall_key_, payload.data(), payload.size()) : payload;
    // The record points into wire, which stays alive until the synchronous send has returned.
    COPYDATASTRUCT copy{static_cast<uintptr_t>(type), static_cast<uint32_t>(wire.size()),
                        wire.empty() ? nullptr : wire.data()};
    LRESULT result = 0;
    bool ok = target != 0 &&
              SendMessageTimeout(target, WM_COPYDATA, hall_window_, reinterpret_cast<LPARAM>(&copy),
                                 SMTO_NORMAL, kSendTimeoutMs, &result);
    // Logged after the send, when ok is known. The log keeps the plain payload even if enciphered
    // bytes went out, so tests can parse it.
    HallEvent event;
    event.kind = HallEvent::Kind::kSent;
    event.message = WM_COPYDATA;
    event.wParam = hall_window_;
    event.copy_type = type;
    event.data = payload;
    event.ok = ok;
    Record(std::move(event));
    return ok;
}

void HallStandIn::AnswerSign(HWND target, uint32_t token) {
    SignAnswer mode;
    {
        std::lock_guard lock(mu_);
        // Read when the answer is made, not when the request came, so a change in between takes
        // effect. For user 1234 and token 7, kOtherUser answers 1235 and 7, kWrongToken 1234 and
        // 8; the signature is "sig-7" in both cases.
        mode = sign_answer_;
    }
    SIGN_REQUEST answer{};
    answer.user_id = options_.line.user_id + (mode == SignAnswer::kOtherUser ? 1 : 0);
    answer.token = token + (mode == SignAnswer::kWrongToken ? 1 : 0);
    SetFieldText(answer.signature, "sig-" + std::to_string(token));
    SendNow(target, kCopySignAnswer, RecordBytes(answer), true);
}

LRESULT HallStandIn::OnMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
        case WM_DESTROY:
            return 0;
        case kRunWork: {
            auto* carried = reinterpret_cast<std::shared_ptr<Work>*>(lParam);
            std::shared_ptr<Work> item = std::move(*carried);
            delete carried;
            // Runs without the item's lock, so the caller's wait can still time out meanwhile.
            bool result = item->fn();
            {
                std::lock_guard lock(item->mu);
                item->done = true;
                item->result = result;
            }
            item->done_cv.notify_all();
            return 0;
        }
        case kSendEnter:
            SendNow(client_window(), kCopyEnterInfo, EnterRecord(), true);
            return 0;
        // Starts from the own record and replaces it by that of a known player with the asked id.
        // An unknown user thus gets the own player's details under the asked id.
        case kSendDetails: {
            const int32_t user = static_cast<int32_t>(lParam);
            PLAYER_INFO record = OwnPlayer();
            std::vector<PLAYER_INFO> known = options_.other_players;
            known.insert(known.end(), options_.lookers.begin(), options_.lookers.end());
            for (const PLAYER_INFO& p : known) {
                if (p.user_id == user) {
                    record = p;
                }
            }
            record.user_id = user;
            SendNow(client_window(), kCopyPlayerDetails, RecordBytes(record), true);
            return 0;
        }
        case kSendSign:
            AnswerSign(static_cast<HWND>(wParam), static_cast<uint32_t>(lParam));
            return 0;
        case WM_TIMER: {
            auto it = late_signs_.find(wParam);
            if (it != late_signs_.end()) {
                // A window timer repeats until killed, so this makes it fire once. The entry is
                // copied out before it is erased. Timers not in the map go on to the log.
                KillTimer(hwnd, wParam);
                auto [target, token] = it->second;
                late_signs_.erase(it);
                AnswerSign(target, token);
                return 0;
            }
            break;
        }
        default:
            break;
    }

    if (message == kMsgHallHello) {
        std::lock_guard lock(mu_);
        client_window_ = static_cast<HWND>(wParam);  // known before the hello is seen
    }
    HallEvent event;
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    // The sender's data is valid only while this message is handled, so the bytes are copied.
    // lParam is logged as 0 rather than as a pointer that will soon be stale.
    if (message == WM_COPYDATA && lParam != 0) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const uint8_t*>(copy->lpData);
        event.copy_type = copy->dwData;
        event.lParam = 0;
        if (bytes != nullptr) {
            event.data.assign(bytes, bytes + copy->cbData);
        }
    }
    Record(std::move(event));

    switch (message) {
        case kMsgHallHello:
            // The enter data follow the answer, as a message of their own.
            if (options_.send_enter) {
                PostMessage(hwnd, kSendEnter, 0, 0);
            }
            return 1;
        case kMsgHallPlayerDetails:
            if (options_.answer_details) {
                PostMessage(hwnd, kSendDetails, wParam, lParam);
            }
            return 0;
        case kMsgHallSignRequest: {
            SignAnswer mode;
            uint32_t delay;
            {
                std::lock_guard lock(mu_);
                mode = sign_answer_;
                delay = sign_delay_ms_;
            }
            // Each late request gets its own timer id, so several can wait at once with their own
            // window and token. kMute sends nothing; the remaining modes answer through kSendSign.
            // The map is used on the hall thread only and needs no lock.
            if (mode == SignAnswer::kLate) {
                uintptr_t id = next_timer_++;
                late_signs_[id] = {static_cast<HWND>(wParam), static_cast<uint32_t>(lParam)};
                SetTimer(hwnd, id, delay, nullptr);
            } else if (mode != SignAnswer::kMute) {
                PostMessage(hwnd, kSendSign, wParam, lParam);
            }
            return 0;
        }
        case WM_COPYDATA:
            return 1;
        default:
            return 0;
    }
}

bool HallStandIn::SendEnterData() {
    return RunOnHall(
        [this] { return SendNow(client_window(), kCopyEnterInfo, EnterRecord(), true); });
}

bool HallStandIn::SendLooker(const PLAYER_INFO& record) {
    // The record is captured by copy, because the closure may outlive the caller's wait.
    return RunOnHall([this, record] {
        return SendNow(client_window(), kCopyLookerJoins, RecordBytes(record), true);
    });
}

bool HallStandIn::SendPlayerLeft(const PLAYER_LEFT_RECORD& record) {
    return RunOnHall([this, record] {
        return SendNow(client_window(), kCopyPlayerLeft, RecordBytes(record), true);
    });
}

bool HallStandIn::SendPlayerDetails(const PLAYER_INFO& record) {
    return RunOnHall([this, record] {
        return SendNow(client_window(), kCopyPlayerDetails, RecordBytes(record), true);
    });
}

bool HallStandIn::SendType13(const Bytes& payload) {
    return RunOnHall(
        [this, payload] { return SendNow(client_window(), kCopyHallType13, payload, true); });
}

// Sends any type and bytes, enciphered or as they are. A target of 0 means the client's window,
// looked up when the work runs.
bool HallStandIn::SendCopyData(uint64_t type, const Bytes& payload, bool encipher, HWND target) {
    return RunOnHall([this, type, payload, encipher, target] {
        return SendNow(target != 0 ? target : client_window(), type, payload, encipher);
    });
}

// A late answer already on its timer keeps its old delay but takes the new mode.
void HallStandIn::SetSignAnswer(SignAnswer mode, uint32_t delay_ms) {
    std::lock_guard lock(mu_);
    sign_answer_ = mode;
    sign_delay_ms_ = delay_ms;
}

// Ends the hall while the client may still be running. A second call does nothing. It must not be
// called on the hall thread, which would then join itself.
void HallStandIn::Vanish() {
    if (!thread_.joinable()) {
        return;
    }
    // Only the thread that made a window may destroy it, and PostQuitMessage ends the loop of the
    // calling thread, so both run there. If the work is not done in time, WM_QUIT is posted
    // straight to the thread.
    if (!RunOnHall([this] {
            DestroyWindow(hall_window_);
            PostQuitMessage(0);
            return true;
        })) {
        PostThreadMessage(hall_thread_id_, WM_QUIT, 0, 0);
    }
    thread_.join();
    UnregisterWindowClass(class_name_);
}

// The exit code is kept, since an ended process can be waited for only once; later calls answer
// from the stored value. exit_code is written only when the client has ended, and a timeout of 0
// just asks.
bool HallStandIn::WaitClientExit(uint32_t timeout_ms, int* exit_code) {
    if (!exited_ && pid_ > 0 && WaitProcess(pid_, timeout_ms, &exit_code_)) {
        exited_ = true;
    }
    if (exited_ && exit_code != nullptr) {
        *exit_code = exit_code_;
    }
    return exited_;
}

void HallStandIn::KillClient() {
    // The wait of 0 ms first collects a client that has already ended, so its pid is not
    // signalled. After the kill, a second wait collects the process.
    if (pid_ > 0 && !exited_ && !WaitClientExit(0, nullptr)) {
        SignalProcess(pid_, SIGKILL);
        WaitClientExit(10000, nullptr);
    }
}

}  // namespace testbed
