// The application's side of the hall hand-over: the command line, the enter data, the
// players, the hello and the exit notice, and signed addresses.
#include <cstdio>

#include "base/log.h"
#include "client/app/comm_thread.h"
#include "client/app/game_app.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/codepage.h"

using namespace platform;

namespace {

// An empty text counts as UTF-8, so an empty field passes through CommandLineText unchanged.
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        // need is the number of continuation bytes the lead byte announces; 4 marks a byte that
        // can't start a character, such as a stray 0x80.
        size_t need = lead < 0x80             ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : 4;
        // Leads 0xC0 and 0xC1 could only encode ASCII in two bytes, so they are refused. The end
        // test finds a character cut short: with 2 bytes left and lead 0xE4, i + 2 equals the size
        // and fails. For ASCII the added 1 keeps the last byte valid.
        if (need == 4 || (need == 1 && lead < 0xC2) || i + need >= text.size() + (need ? 0 : 1)) {
            return false;
        }
        for (size_t k = 1; k <= need; ++k) {
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += need + 1;
    }
    return true;
}

// The hall writes its texts in GBK; a text that is UTF-8 already (a hall of this system)
// stays as it is. A cut at the field's limit may have split the last UTF-8 character.
std::string CommandLineText(const std::string& bytes) {
    if (IsUtf8(bytes)) {
        return bytes;
    }
    std::string text = bytes;
    // A split character leaves at most three bytes behind, so up to three are dropped, and the
    // first dropped byte must be a lead byte. For 41 E4 B8, dropping one leaves 41 E4, which is
    // still cut short; dropping two leaves 41, and E4 is a lead, so "A" is returned.
    for (int drop = 1; drop <= 3 && !text.empty(); ++drop) {
        text.pop_back();
        if (IsUtf8(text) && text.size() + 3 >= bytes.size() &&
            (static_cast<uint8_t>(bytes[text.size()]) & 0xC0) == 0xC0) {
            return text;
        }
    }
    return GbkToUtf8(bytes);
}

}  // namespace

// Returns 1 when the program may go on. Stand-alone, nothing is parsed and hall_line_ keeps its
// values; with too few fields it returns 0, also after StartHall, and hall_line_ is untouched.
int CGameApp::ParseCommandLine() {
    if (stand_alone_) {
        return 1;
    }
    HallCommandLine line;
    int fields = ParseHallCommandLine(command_line_, default_port_, &line);
    if (fields < kHallFieldsMin) {
        LogPrintf("command line: %d fields, at least %d needed: not started by the hall", fields,
                  kHallFieldsMin);
        if (windows_.SystemMessageBox(0, kTextStartFromHall, short_name_,
                                      kBoxYesNo | kBoxIconInformation) == kBoxAnswerYes) {
            StartHall();
        }
        return 0;
    }
    if (line.port == 0) {
        line.port = default_port_;
    }
    hall_line_ = line;
    // The later fields are optional, and each is taken only when the count reaches it. A line of
    // 13 fields sets the title and room_options but leaves room_configs and second_hall_number as
    // they were.
    if (fields >= 11) {
        title_ = CommandLineText(line.title);
    }
    if (fields >= 13) {
        tables_.enter.room_options = line.room_options;
    }
    if (fields >= 14) {
        tables_.enter.room_configs = line.room_configs;
    }
    if (fields >= 15) {
        tables_.enter.second_hall_number = line.second_hall_number;
    }
    UpdateConnectionSession();
    LogPrintf("command line: %d fields, game %d, room %d, table %d, chair %d, user %d, look-on %d",
              fields, GetGameID(), GetRoomID(), GetTableNo(), GetChairNo(), GetOwnUserId(),
              IsLookOn());
    return 1;
}

// Returns 0 both for data that is too short and for an own record that doesn't match. In the
// second case tables_ has already taken the new data.
int CGameApp::ApplyEnterInfo(const uint8_t* data, size_t size) {
    EnterRecordSummary summary;
    if (!ApplyEnterRecord(data, size, &tables_, &summary)) {
        LogPrintf("enter data: %zu bytes, too short for its heads: dropped", size);
        return 0;
    }
    if (summary.chairs_skipped || summary.chairs_missing || summary.lookers_dropped) {
        LogPrintf(
            "enter data: chairs taken %d, outside 0..7 %d, missing %d; lookers taken %d, "
            "dropped %d",
            summary.chairs_taken, summary.chairs_skipped, summary.chairs_missing,
            summary.lookers_taken, summary.lookers_dropped);
    }
    // This must follow ApplyEnterRecord, because it looks for the own record in the tables just
    // filled.
    int agrees = OwnRecordAgrees(tables_, hall_line_.user_id, hall_line_.look_on, hall_line_.chair);
    if (!agrees) {
        LogPrintf("enter data: the own record does not agree with the command line: waiting");
    }
    return agrees;
}

// Returns the looker's slot, or a negative value when the data is too short or no slot is free.
int CGameApp::ApplyLookerJoins(const uint8_t* data, size_t size) {
    PLAYER_INFO record;
    if (!ParseRecord(data, size, &record)) {
        LogPrintf("looker joins: %zu bytes, shorter than a player record: dropped", size);
        return -1;
    }
    int slot = AddLooker(&tables_, record);
    if (slot < 0) {
        LogPrintf("looker joins: all %d looker records are taken: dropped", kLookerRecords);
    }
    // The player list and the chat of this program show no lookers.
    return slot;
}

int CGameApp::HallToPlayerInfo(PLAYER_INFO& out, const HALL_PLAYER& in) const {
    // The leading :: picks the free function; without it the name would find this member, whose
    // parameters differ.
    return ::HallToPlayerInfo(&out, in, tables_.level_names);
}

void CGameApp::PlayerInfoToHall(HALL_PLAYER& out, const PLAYER_INFO& in) const {
    ::PlayerInfoToHall(&out, in);
}

// The notify window is set before the checks, so it reaches the communication thread even when
// running stand-alone or without a hall window.
void CGameApp::GreetHall(HWND main_window) {
    // From now on the server's notifications go to this window.
    if (comm_thread_) {
        PostThreadMessage(comm_thread_->GetThreadId(), kMsgCommSetNotifyWindow, main_window, 0);
    }
    if (stand_alone_ || !IsWindow(hall_line_.hall_window)) {
        LogPrintf("hello: the hall's window %u is not there", hall_line_.hall_window);
        return;
    }
    LRESULT result = 0;
    // The hall gets the main window and the table number. The wait is bounded, so a hall that
    // hangs can't block the program for good; its reply value isn't used.
    if (!SendMessageTimeout(hall_line_.hall_window, kMsgHallHello, main_window,
                            static_cast<LPARAM>(hall_line_.table_no), SMTO_NORMAL, kHallSendTimeoutMs,
                            &result)) {
        LogPrintf("hello: the hall did not answer within %u ms", kHallSendTimeoutMs);
    }
}

// Sends nothing when the program is about to restart or runs stand-alone.
void CGameApp::NotifyHallExit(HWND main_window) {
    if (restart_on_exit_ || stand_alone_) {
        return;
    }
    if (!IsWindow(hall_line_.hall_window)) {
        LogPrintf("exit notice: the hall's window %u is not there", hall_line_.hall_window);
        return;
    }
    // Zeroed first, so a field that isn't assigned below goes out as 0.
    HALL_EXIT_NOTICE notice{};
    notice.window = main_window;
    notice.user_id = hall_line_.user_id;
    notice.table_no = hall_line_.table_no;
    notice.chair = hall_line_.chair;
    notice.required_major = required_major_;
    notice.look_on = hall_line_.look_on;
    notice.hand_lost = hand_lost_;
    notice.game_id = hall_line_.game_id;
    notice.required_minor = required_minor_;
    std::vector<uint8_t> bytes = RecordBytes(notice);
    // copy and bytes are locals that the message only points to, so it has to be sent, not posted:
    // a posted message could be read after this function has returned. A lost hand shows both in
    // the message's kind and in the notice itself.
    COPYDATASTRUCT copy{hand_lost_ ? kCopyExitNoticeLost : kCopyExitNotice,
                        static_cast<uint32_t>(bytes.size()), bytes.data()};
    LRESULT result = 0;
    if (!SendMessageTimeout(hall_line_.hall_window, WM_COPYDATA, main_window, reinterpret_cast<LPARAM>(&copy),
                            SMTO_NORMAL, kHallSendTimeoutMs, &result)) {
        LogPrintf("exit notice: the hall did not answer within %u ms", kHallSendTimeoutMs);
    }
}

// Gives 0 without a communication thread, and RequestSign then returns an empty text without
// asking the hall.
HWND CGameApp::GetSignAnswerWindow() const {
    // The communication thread's status endpoint receives the answers.
    return comm_thread_ ? comm_thread_->GetStatusEndpoint() : 0;
}

// Counts each request that got past RequestSign's first checks, answered or not.
size_t CGameApp::KeptSignRequestCount() const {
    return sign_requests_.size();
}

// Asks the hall for a signature and blocks the caller until OnSignAnswer signals or kSignWaitMs
// runs out. Empty when there is no hall, the post fails or no answer comes in time.
std::string CGameApp::RequestSign() {
    HWND answer_window = GetSignAnswerWindow();
    if (answer_window == 0 || stand_alone_ || !IsWindow(hall_line_.hall_window)) {
        return std::string();
    }
    AppWaitCursor wait(ui_);
    auto request = std::make_unique<SignRequest>();
    request->record.user_id = hall_line_.user_id;
    // raw stays valid after the move below, since moving the unique_ptr doesn't move the request
    // it owns.
    SignRequest* raw = request.get();
    {
        std::lock_guard lock(sign_lock_);
        raw->record.token = next_sign_token_++;
        if (next_sign_token_ == 0) {
            next_sign_token_ = 1;  // 0 is never a token
        }
        // Set before the message is posted, because an answer that finds no pending request is
        // ignored.
        pending_sign_ = raw;
    }
    sign_requests_.push_back(std::move(request));
    bool answered = false;
    if (PostMessage(hall_line_.hall_window, kMsgHallSignRequest, answer_window,
                    static_cast<LPARAM>(raw->record.token))) {
        // The wait holds no lock: OnSignAnswer needs sign_lock_ to reach the request and signal
        // it, so waiting under the lock would always time out.
        answered = WaitForSingle(raw->answered, kSignWaitMs) == kWaitObject0;
    } else {
        LogPrintf("sign request: the hall did not take it");
    }
    std::string signature;
    {
        std::lock_guard lock(sign_lock_);
        // From here a late answer finds nothing pending. One that slips in between the timeout and
        // this lock is stored in the record but not returned, as answered is already false.
        pending_sign_ = nullptr;
        if (answered) {
            signature = FieldText(raw->record.signature);
        }
    }
    if (!answered) {
        LogPrintf("sign request: no answer within %u ms", kSignWaitMs);
    }
    return signature;
}

// Deciphers and parses before taking the lock, then matches the answer to the pending request by
// token and user. An answer dropped on the way doesn't signal, so RequestSign keeps waiting for a
// good one.
void CGameApp::OnSignAnswer(const uint8_t* payload, size_t size) {
    std::vector<uint8_t> plain;
    std::string why;
    if (!hall_key_loaded_ || !DecipherHallPayload(hall_key_, payload, size, &plain, &why)) {
        LogPrintf("sign answer: %zu bytes dropped: %s", size,
                  hall_key_loaded_ ? why.c_str() : "no hall key");
        return;
    }
    SIGN_REQUEST answer;
    if (!ParseRecord(plain.data(), plain.size(), &answer)) {
        LogPrintf("sign answer: %zu bytes, shorter than its record: dropped", plain.size());
        return;
    }
    std::lock_guard lock(sign_lock_);
    if (!pending_sign_) {
        LogPrintf("sign answer: no request is waiting: ignored");
        return;
    }
    std::string signature;
    // 0 means the answer belongs to another request, 1 that it carries a signature; any other
    // value means the wrong user.
    int verdict = ReadSignAnswer(answer, pending_sign_->record.token, pending_sign_->record.user_id,
                                 &signature);
    if (verdict == 0) {
        LogPrintf("sign answer: not for the waiting request: ignored");
        return;
    }
    if (verdict == 1) {
        SetFieldText(pending_sign_->record.signature, signature);
    } else {
        LogPrintf("sign answer: for another user: no signature");
    }
    // Signalled for a wrong user too, so the caller doesn't sit out the whole wait. The signature
    // must be stored before this, since RequestSign reads it once woken.
    pending_sign_->answered.Set();
}

// With sign 0 the address comes back unchanged; otherwise this can block as long as RequestSign
// does. When no signature is obtained, the query still ends in "&sign=" with nothing after it.
std::string CGameApp::MakeSignedUrl(const std::string& url, int sign) {
    if (!sign) {
        return url;
    }
    std::string signature = RequestSign();
    std::string query = "uid=" + std::to_string(hall_line_.user_id) + "&sign=" + signature;
    // For user 7, "page" becomes "page?uid=7&sign=..." and "page?a=1" becomes
    // "page?a=1&uid=7&sign=...".
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}
