// A stand-in for the hall: it prepares the folders of one run, starts the client with a real
// command line, answers the client's messages as the hall does, sends the hall's records on
// demand, and records every message it gets.
//
// A run folder holds:
//   program/     the client (hard-linked or copied) with the sub-folders of its own folder
//                (its assets), and the game's ini "Pelo.ini" with [KEYS] HallKey, PacketKey,
//                HostListKey and [PLATFORM] WebBase: the client runs from here, so its day
//                logs and temp folder land here too;
//   hall/        the hall's ini "RiduVozo.ini" ([PROXY]: no proxy), portraits under
//                Share/Image/portrait/ ("<id>_0.bmp" of every player it sends), and hall.sh,
//                a script that stands for the hall's program and only notes that it was
//                started (hall-started.log);
//   system/      "qoan.ini" ([SYSTEM] ExePath = hall/hall.sh, UniqueID), given to the client
//                as $PELO_SYSTEM_DIR;
//   client.out   the client's standard output and error.
//
// The hall's window is a channel window (platform/msg/window_channel.h) on a thread of the
// stand-in; its handle is command-line field 4. It answers:
//   0x9105 (hello)         1, then WM_COPYDATA type 1 to the hello's window: the enter
//                          record (own record as the options say, the other players, the
//                          lookers and the level list), enciphered with the hall key;
//   0x9108 (details)       WM_COPYDATA type 7 with that player's record, when asked to;
//   0x910C (sign request)  WM_COPYDATA type 14 to wParam's window, the token of lParam echoed,
//                          or a wrong token, another user, nothing, or the answer late;
//   WM_COPYDATA            1 (the exit notice, types 2 and 5, is plain).
// Sends to the client use SendMessageTimeout with 5000 ms, as the hall does.
//
// Texts of records and of the command line are GBK bytes, as they go to the client.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/hall/hall_records.h"
#include "platform/msg/types.h"

namespace testbed {

using Bytes = std::vector<uint8_t>;

// How the own player's record in the enter data relates to the command line.
enum class OwnRecord { kMatching, kLookerFlagDiffers, kChairDiffers, kMissing };
// How sign requests are answered.
enum class SignAnswer { kEcho, kWrongToken, kOtherUser, kMute, kLate };

struct HallOptions {
    std::string client;            // the client program (required)
    std::string root;              // the run folder; empty: a new one in the temp folder
    bool keep_run_folder = false;  // else a folder made here is removed at the end
    // Sub-folders of the client's folder copied beside it; empty: every one but build
    // leftovers (CMakeFiles, Testing, temp, hidden ones).
    std::vector<std::string> asset_folders;
    // The command line: fields as the client gets them (field 4 becomes the hall's window);
    // `fields` of them (0: no argument at all; 16: one more field after the 15th), the text
    // in double quotes when `quote`.
    HallCommandLine line;
    int fields = 15;
    bool quote = true;
    // 32 hex digits each; empty: random for this run.
    std::string hall_key, packet_key, host_list_key;
    std::string web_base;
    // Further settings: (section, key, value) for the game's ini and the hall's ini.
    std::vector<std::tuple<std::string, std::string, std::string>> game_ini, hall_ini;
    // The enter data.
    bool send_enter = true;  // answer the hello with it
    OwnRecord own_record = OwnRecord::kMatching;
    std::vector<PLAYER_INFO> other_players;  // chair records beside the own one
    std::vector<PLAYER_INFO> lookers;
    std::string level_list;  // GBK, '|'-separated; empty: no level list
    // Answers.
    bool answer_details = true;
    SignAnswer sign_answer = SignAnswer::kEcho;
    uint32_t sign_delay_ms = 7000;  // for kLate
    // The client's environment beyond $PELO_SYSTEM_DIR.
    std::vector<std::pair<std::string, std::string>> client_environment;
    // Called on the hall's thread for every event as it is recorded.
    std::function<void(const struct HallEvent&)> on_event;
};

struct HallEvent {
    enum class Kind {
        kReceived,  // a message to the hall's window
        kSent,      // copy-data the hall sent; `ok`: the client's window took it
    };
    Kind kind = Kind::kReceived;
    uint32_t ms = 0;  // since the stand-in started
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t copy_type = 0;  // WM_COPYDATA
    Bytes data;              // WM_COPYDATA: as received, or (sent) before enciphering
    bool ok = false;
};

// One line for a log: what arrived or went, with the exit notice's fields spelled out.
std::string DescribeEvent(const HallEvent& event);

class HallStandIn {
public:
    explicit HallStandIn(HallOptions options);
    ~HallStandIn();  // kills a client still running, closes the window, cleans up
    HallStandIn(const HallStandIn&) = delete;
    HallStandIn& operator=(const HallStandIn&) = delete;

    // Folders and files, the hall's window, then the client. false with *error on failure.
    bool Start(std::string* error);

    const std::string& run_folder() const { return run_; }
    std::string program_folder() const { return run_ + "program/"; }
    std::string hall_folder() const { return run_ + "hall/"; }
    std::string system_folder() const { return run_ + "system/"; }
    std::string client_output() const { return run_ + "client.out"; }
    std::string hall_started_log() const { return run_ + "hall/hall-started.log"; }
    const std::string& command_line() const { return command_line_; }  // without quotes
    const HallCommandLine& line() const { return options_.line; }
    const std::string& hall_key() const { return options_.hall_key; }
    const std::string& packet_key() const { return options_.packet_key; }
    const std::string& host_list_key() const { return options_.host_list_key; }
    platform::HWND hall_window() const { return hall_window_; }
    platform::HWND client_window() const;  // from the hello; 0 before
    int client_pid() const { return pid_; }

    // The records it sends.
    PLAYER_INFO OwnPlayer() const;
    Bytes EnterRecord() const;

    std::vector<HallEvent> Events() const;
    // Waits for an event at index `from` or later that matches: its index, or -1 after
    // timeout_ms.
    int WaitForEvent(const std::function<bool(const HallEvent&)>& match, uint32_t timeout_ms,
                     size_t from = 0) const;
    int WaitForMessage(uint32_t message, uint32_t timeout_ms, size_t from = 0) const;
    int WaitForCopyData(uint64_t type, uint32_t timeout_ms, size_t from = 0) const;

    // Copy-data on demand, sent from the hall's thread to the client's window (or `target`);
    // true when the window took it.
    bool SendEnterData();
    bool SendLooker(const PLAYER_INFO& record);
    bool SendPlayerLeft(const PLAYER_LEFT_RECORD& record);
    bool SendPlayerDetails(const PLAYER_INFO& record);
    bool SendType13(const Bytes& payload);
    // Any payload: enciphered (whole blocks, zero-padded) or as it stands, which is how
    // malformed ones are made (an empty payload, a partial block).
    bool SendCopyData(uint64_t type, const Bytes& payload, bool encipher,
                      platform::HWND target = 0);
    void SetSignAnswer(SignAnswer mode, uint32_t delay_ms);

    // The hall's window goes away, as when the hall ends.
    void Vanish();
    // true once the client has ended, with its exit code.
    bool WaitClientExit(uint32_t timeout_ms, int* exit_code);
    void KillClient();

private:
    bool PrepareFolders(std::string* error);
    bool StartHallThread(std::string* error);
    bool StartClient(std::string* error);
    platform::LRESULT OnMessage(platform::HWND hwnd, uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);
    void Record(HallEvent event);
    bool RunOnHall(std::function<bool()> work);
    bool SendNow(platform::HWND target, uint64_t type, const Bytes& payload, bool encipher);
    void AnswerSign(platform::HWND target, uint32_t token);

    HallOptions options_;
    uint8_t hall_key_[16] = {};
    std::string run_;
    bool made_run_ = false;
    std::string command_line_;
    uint32_t start_tick_ = 0;

    std::thread thread_;
    platform::HWND hall_window_ = 0;
    uint32_t hall_thread_id_ = 0;
    std::string class_name_;

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::vector<HallEvent> events_;               // guarded by mu_
    platform::HWND client_window_ = 0;            // guarded by mu_
    SignAnswer sign_answer_ = SignAnswer::kEcho;  // guarded by mu_
    uint32_t sign_delay_ms_ = 0;                  // guarded by mu_

    // Hall thread only.
    std::map<uintptr_t, std::pair<platform::HWND, uint32_t>> late_signs_;
    uintptr_t next_timer_ = 100;

    int pid_ = 0;
    bool exited_ = false;
    int exit_code_ = -1;
};

}  // namespace testbed
