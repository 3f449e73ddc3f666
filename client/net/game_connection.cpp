/*
 * Runs the game's side of the server conversation: it opens the socket directly or through a
 * proxy, builds little-endian request bodies from the session, and turns replies into return
 * values, player texts and calls on the host. Requests funnel through SendRequest, most by way of
 * SendHeadBody, which puts the session head in front. The proxy settings, the session and the
 * notify thread are read when used, so they must be in place before Connect or a request needs
 * them. Waited requests also feed the response times that ReportRequestTimes later sends and
 * clears.
 */
#include "client/net/game_connection.h"

#include <algorithm>
#include <cstring>

#include "base/codec_flags.h"
#include "base/log.h"
#include "base/machine_id.h"
#include "client/hall/hall_records.h"
#include "platform/sys/codepage.h"
#include "platform/sys/profile.h"
#include "platform/sys/thread.h"

const char kTextServerBusy[] = "服务器繁忙，请稍候再试。";
const char kTextNotConnected[] = "与服务器连接断开。";
const char kTextTimedOut[] = "请求处理超时。";
const char kTextSendFailed[] = "请求发送失败。";
const char kTextNoObject[] = "对象不存在。";
const char kTextProgramTooOld[] = "您的游戏程序太旧了,必须下载新的程序才能玩游戏。";
const char kTextServerUpdating[] = "服务正在更新中，请稍候再试。";
const char kTextProgramUpdate[] = "您的游戏程序需要更新。";
const char kTextKeepPlaying[] =
    "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)";
const char kTextRandomTable[] = "系统已经为您分配了随机桌位，\r\n\r\n必须再等 %d 秒钟才能离开。";

namespace {

// Passed with sizeof, so the terminating zero counts as part of the greeting: 16 bytes in all.
constexpr char kGreeting[] = "Emoov! Wnhrhoe.";
constexpr int kGreetingWaitMs = 10000;
constexpr int kConnectSeconds = 10;
constexpr int kAttachSeconds = 5;
constexpr int kProxySeconds = 10;
constexpr int kMaxChunk = 4000;
constexpr int kFieldMax = 31;  // bytes of a [PROXY] text

void PutWord(uint8_t* body, int offset, int32_t value) {
    StoreU32Le(body + offset, static_cast<uint32_t>(value));
}

// Gives 0 when the reply is too short for the word: with 6 bytes of data, offset 0 reads normally
// but offset 4 needs 8 bytes and yields 0. A caller that must tell a missing word from a real zero
// has to check the size first.
int32_t Word(const std::vector<uint8_t>& data, size_t offset) {
    return data.size() >= offset + 4 ? static_cast<int32_t>(LoadU32Le(data.data() + offset)) : 0;
}

// A missing key gives an empty text. The cut goes through GbkCutLength, so the limit of 31 is
// measured by that function and not by a plain resize.
std::string ReadIniText(const char* key, const std::string& path) {
    std::string value = platform::GetPrivateProfileString("PROXY", key, "", path);
    value.resize(GbkCutLength(value, kFieldMax));
    return value;
}

// The host's wait cursor while it lives.
class HostWaitCursor {
public:
    // A null host is accepted and makes the guard do nothing, so callers need no test of their
    // own.
    explicit HostWaitCursor(IConnectionHost* host) : host_(host) {
        if (host_) {
            host_->SetWaitCursor(true);
        }
    }
    ~HostWaitCursor() {
        if (host_) {
            host_->SetWaitCursor(false);
        }
    }
    // A copy would call SetWaitCursor(false) a second time, while the original is still alive.
    HostWaitCursor(const HostWaitCursor&) = delete;
    HostWaitCursor& operator=(const HostWaitCursor&) = delete;

private:
    IConnectionHost* host_;
};

}  // namespace

CGameConnection::CGameConnection() : CMsgSocket(nullptr, 0, 0, 0, 1, kMaxChunk) {}

CGameConnection::~CGameConnection() {
    // The worker must be gone before this level is.
    Disconnect();
}

// ---- set-up ----

void CGameConnection::ReadProxySettings(const std::string& ini_path) {
    // Without the keys the client connects directly: Need falls back to 0, which is the value
    // Connect tests. The settings are only stored here and take effect at the next Connect.
    proxy_.need = platform::GetPrivateProfileInt("PROXY", "Need", 0, ini_path);
    proxy_.port = platform::GetPrivateProfileInt("PROXY", "Port", 1080, ini_path);
    proxy_.type = platform::GetPrivateProfileInt("PROXY", "Sock", 3, ini_path);
    proxy_.host = ReadIniText("Host", ini_path);
    proxy_.user = ReadIniText("User", ini_path);
    proxy_.password = ReadIniText("pwd", ini_path);
    // The log says only whether a password is present; its text must stay out of the log.
    LogPrintf("proxy settings: need %d, type %d, %s:%d, user %s, %s", proxy_.need, proxy_.type,
              proxy_.host.c_str(), proxy_.port, proxy_.user.c_str(),
              proxy_.password.empty() ? "no password" : "with a password");
}

// Reads the key from the ini named in the session, so the session's path must be filled in first.
// The 32 hex digits give 16 bytes, the 128 bits passed to SetTransform. On a missing path or an
// unparsable key it returns 0 before SetTransform, leaving the current transform as it was.
int CGameConnection::SetCipherKey() {
    const std::string& path = session_.game_ini_path;
    if (path.empty()) {
        LogPrintf("connection: no game ini for [KEYS] PacketKey");
        return 0;
    }
    const std::string text = platform::GetPrivateProfileString("KEYS", "PacketKey", "", path);
    uint8_t key[16];
    if (!ParseHexKey(text, key)) {
        LogPrintf("connection: [KEYS] PacketKey of %s is %s (32 hex digits needed)", path.c_str(),
                  text.empty() ? "missing" : "malformed");
        return 0;
    }
    SetTransform(key, 128, kCipherOn, 0);
    std::memset(key, 0, sizeof key);
    return 1;
}

// Connect hands this id to the socket, so it has to be set before connecting; a later change is
// read only by the next Connect.
void CGameConnection::SetNotifyThread(uint32_t thread_id) {
    notify_thread_id_ = thread_id;
}

// Closes the old connection, then connects either straight to the server or through the proxy,
// with the greeting exchanged by the message socket in both cases. Returns 0 on failure. A set
// proxy_failed lets the caller tell a proxy problem from a server problem.
int CGameConnection::Connect(const char* name, const char* host, int port, int* proxy_failed) {
    HostWaitCursor wait(host_);
    if (proxy_failed) {
        *proxy_failed = 0;
    }
    // Comes before the host check, so a call with a null host still ends the existing connection.
    Close();
    if (!host) {
        return 0;
    }
    int result = 0;
    if (proxy_.need == 0) {
        result = CMsgSocket::Connect(host, port, kConnectSeconds, 0, notify_thread_id_, 0,
                                     kGreeting, sizeof kGreeting, kGreetingWaitMs, 0);
    } else {
        proxy_socket_.Close();
        // This stage only builds the path to the server through the proxy; the greeting waits for
        // Attach, once the message socket holds the descriptor.
        if (!proxy_socket_.ConnectWithTimeout(host, port, proxy_.type, proxy_.host.c_str(),
                                              proxy_.port, proxy_.user.c_str(),
                                              proxy_.password.c_str(), kProxySeconds, 0)) {
            LogPrintf("connection: proxy %s:%d (type %d) failed with %d", proxy_.host.c_str(),
                      proxy_.port, proxy_.type, proxy_socket_.GetProxyError());
            proxy_socket_.Close();
            // Set for this stage alone. If the proxy works but Attach then fails, the result is 0
            // while proxy_failed stays 0.
            if (proxy_failed) {
                *proxy_failed = 1;
            }
            return 0;
        }
        // The message socket owns the descriptor from here; the proxy socket forgets it.
        platform::SOCKET socket = proxy_socket_.Detach();
        result = Attach(socket, 0, notify_thread_id_, 0, kGreeting, sizeof kGreeting,
                        kGreetingWaitMs, nullptr, 0, kAttachSeconds);
    }
    // The server's details are replaced only after success, so a failed attempt leaves those of
    // the last good connection. The name is limited to 31 bytes and the host to 103; a null name
    // is stored as empty.
    if (result) {
        server_port_ = port;
        connect_name_ = name ? name : "";
        connect_name_.resize(std::min<size_t>(connect_name_.size(), 31));
        server_host_ = host;
        server_host_.resize(std::min<size_t>(server_host_.size(), 103));
    }
    return result;
}

std::string CGameConnection::GetProxyHost() {
    return proxy_.host;
}

// The proxy socket is closed as well because it may hold a descriptor that was never handed over
// to the message socket.
int CGameConnection::Disconnect() {
    proxy_socket_.Close();
    return Close();
}

// ---- the request path ----

int CGameConnection::SendRequest(std::string& error, int id, int& length, const void* body,
                                 int& reply_code, std::vector<uint8_t>& reply_data, int wait) {
    // Here length goes in as the size of the body and comes out as the size of the reply. A return
    // of 1 means the exchange worked, not that the server agreed: callers must still compare
    // reply_code. Without wait, 1 says only that the request went out, and reply_code stays 0.
    HostWaitCursor cursor(host_);
    // Saved before length is cleared below; the outputs are reset first so that the early returns
    // leave no values from a previous call.
    const int body_length = length;
    reply_code = 0;
    length = 0;
    reply_data.clear();
    if (!IsConnected()) {
        reply_code = kReplyNotConnected;
        error = kTextNotConnected;
        return 0;
    }
    // A null body is allowed only with length 0, as CheckVersion uses it.
    if (body_length < 0 || (body_length > 0 && !body)) {
        error = kTextSendFailed;
        return 0;
    }
    MessageRecord request{};
    request.header.message_id = static_cast<uint32_t>(id);
    request.length = body_length;
    // The cast is needed because the record's pointer is not const. The body still belongs to the
    // caller; only the response is freed here.
    request.data =
        body_length > 0 ? const_cast<uint8_t*>(static_cast<const uint8_t*>(body)) : nullptr;
    RouteHeader route{};
    route.socket = static_cast<uint32_t>(GetSocket());
    route.response_expected = wait ? 1 : 0;
    // The table of timeouts is in seconds and Request takes milliseconds: 30 for entering the game
    // becomes 30000.
    const int timeout_ms = GetRequestTimeout(id) * 1000;
    const uint32_t start = platform::GetTickCount();
    // Zeroed first, because it is passed to FreeMessageData on the failure path too, when Request
    // may have filled in nothing.
    MessageRecord response{};
    int timed_out = 0;
    if (!Request(&route, &request, &response, &timed_out, timeout_ms, 0, 0, 1, nullptr, 0)) {
        FreeMessageData(&response);
        if (timed_out) {
            reply_code = kReplyTimedOut;
            error = kTextTimedOut;
        } else {
            error = kTextSendFailed;
        }
        return 0;
    }
    if (wait) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. Requests that failed or timed out have already returned, so they don't
        // enter the statistics.
        AddResponseTime(platform::GetTickCount() - start);
        reply_code = static_cast<int>(response.header.message_id);
        if (response.length > 0 && response.data) {
            // Copied out because the response's own buffer is freed a few lines below.
            reply_data.assign(response.data, response.data + response.length);
        }
        length = static_cast<int>(reply_data.size());
        GetErrorText(error, reply_code);
    }
    FreeMessageData(&response);
    return 1;
}

void CGameConnection::AddResponseTime(unsigned elapsed_ms) {
    ++time_count_;
    time_total_ += elapsed_ms;
    time_max_ = std::max(time_max_, elapsed_ms);
}

// Returns seconds; an id not listed gets 10.
int CGameConnection::GetRequestTimeout(int id) {
    switch (id) {
        case kReqEnterGame:
            return 30;
        case kReqCheckVersion:
            return 15;
        case kReqRequestLeave:
        case kReqQueryGameRunning:
            return 5;
        default:
            return 10;
    }
}

void CGameConnection::GetErrorText(std::string& text, int code) {
    switch (code) {
        case kReplyNoObject:
            text = kTextNoObject;
            break;
        case kReplyObjectExists:
            text = "对象已存在。";
            break;
        case kReplyRequestFailed:
            text = "请求处理失败。";
            break;
        case kReplyUnsupported:
            text = "不支持的请求。";
            break;
        case kReplyAuthFailed:
            text = "用户认证失败。";
            break;
        case kReplyNotReadyToWatch:
            text = "游戏还没有准备好,请稍候再旁观。";
            break;
        case kReplyNoWatchSeat:
            text = "没有空余的旁观位置。";
            break;
        case kReplyEnterFailed1:
        case kReplyEnterFailed2:
        case kReplyEnterFailed3:
            text = "进入游戏失败，请重新开始。";
            break;
        // A code without a text, such as a success code, leaves the caller's string untouched, so
        // a non-empty string is no sign of failure by itself.
        default:
            break;
    }
}

// Writes bytes 0 to 15 only; the caller supplies a zeroed buffer, so what follows in the head goes
// out as zeros.
void CGameConnection::FillRequestHead(uint8_t* body) {
    PutWord(body, 0, session_.user_id);
    PutWord(body, 4, session_.room_id);
    PutWord(body, 8, session_.table_no);
    PutWord(body, 12, session_.chair);
}

// Builds a zeroed body of exactly size bytes, with the session words first and extra right after
// the head. The size must be at least kRequestHeadSize. Extra bytes beyond the body are dropped.
// Both reply pointers may be null when the caller has no use for the answer.
int CGameConnection::SendHeadBody(std::string& error, int id, int size, const uint8_t* extra,
                                  int extra_size, int wait, int* reply_code,
                                  std::vector<uint8_t>* reply_data) {
    std::vector<uint8_t> body(static_cast<size_t>(size), 0);
    FillRequestHead(body.data());
    if (extra && extra_size > 0) {
        std::memcpy(body.data() + kRequestHeadSize, extra,
                    static_cast<size_t>(std::min(extra_size, size - kRequestHeadSize)));
    }
    int length = size;
    int code = 0;
    std::vector<uint8_t> data;
    int result = SendRequest(error, id, length, body.data(), code, data, wait);
    if (reply_code) {
        *reply_code = code;
    }
    if (reply_data) {
        *reply_data = std::move(data);
    }
    return result;
}

// ---- typed requests ----

int CGameConnection::QueryGameRunning() {
    std::string error;
    int code = 0;
    std::vector<uint8_t> data;
    if (!SendHeadBody(error, kReqQueryGameRunning, 32, nullptr, 0, 1, &code, &data)) {
        return 0;
    }
    // The room options are taken from a long enough reply whatever its code, before the code
    // decides the result.
    if (data.size() >= 4 && host_) {
        host_->SetRoomOptions(Word(data, 0));
    }
    // A failed request also ends in 0, so 0 covers both no running hand and no answer.
    return code == kReplyHandRunning ? 1 : 0;
}

int CGameConnection::RefreshTableState() {
    std::string error;
    int code = 0;
    std::vector<uint8_t> data;
    if (!SendHeadBody(error, kReqRefreshTableState, 32, nullptr, 0, 1, &code, &data)) {
        return 0;
    }
    if (code != kReplySuccess || data.empty()) {
        return 0;
    }
    // The host's verdict on the bytes is not passed on: the 1 below means a table state arrived,
    // not that it was kept.
    StoreEnterReply(data.data(), static_cast<int>(data.size()));
    return 1;
}

// Returns 1 only when both numbers match. With an own version 3.5, a server answer of 3.7 asks for
// an update and sets required_minor to 7; 4.0 says the program is too old and sets required_major
// to 4 alone; 3.4 or 2.9 says the server is being updated and sets neither.
int CGameConnection::CheckVersion(std::string& message, int* required_major, int* required_minor) {
    int length = 0;
    int code = 0;
    std::vector<uint8_t> data;
    std::string error;
    // Both words are needed; a shorter answer is a server that cannot say.
    if (!SendRequest(error, kReqCheckVersion, length, nullptr, code, data, 1) || data.size() < 8) {
        message = kTextServerBusy;
        return 0;
    }
    const int major = Word(data, 0);
    const int minor = Word(data, 4);
    const int own_major = session_.version_major;
    const int own_minor = session_.version_minor;
    if (major == own_major && minor == own_minor) {
        return 1;
    }
    // The major number decides first; the minor one counts only when the majors are equal.
    if (major > own_major) {
        message = kTextProgramTooOld;
        if (required_major) {
            *required_major = major;
        }
    } else if (major < own_major) {
        message = kTextServerUpdating;
    } else if (minor > own_minor) {
        message = kTextProgramUpdate;
        if (required_minor) {
            *required_minor = minor;
        }
    } else {
        message = kTextServerUpdating;
    }
    return 0;
}

// Returns the player's own user id, and 0 when there is no host or no record, which EnterGame
// takes as failure. The buffer must hold kEnterHeadSize bytes; those not written below go out as
// zeros.
int CGameConnection::FillEnterHead(uint8_t* head) {
    std::memset(head, 0, kEnterHeadSize);
    if (!host_) {
        return 0;
    }
    const PLAYER_INFO* own = host_->GetPlayerRecord(session_.user_id);
    if (!own) {
        return 0;
    }
    PutWord(head, 0, own->user_id);
    PutWord(head, 4, own->hall_value_4);
    PutWord(head, 8, session_.game_id);
    PutWord(head, 12, session_.room_id);
    PutWord(head, 16, session_.table_no);
    PutWord(head, 20, session_.chair);
    char machine[kMachineIdSize] = {};
    GetMachineId(machine);
    // Guarantees a terminator in the last byte whatever GetMachineId wrote. The id starts at 24
    // and the next word at 56, so kMachineIdSize must not exceed 32 or its end would be
    // overwritten.
    machine[kMachineIdSize - 1] = '\0';
    std::memcpy(head + 24, machine, kMachineIdSize);
    PutWord(head, 56, session_.look_on);
    PutWord(head, 72, host_->IsQuickCatch());
    PutWord(head, 88, host_->GetEnterData().enter_request_number);
    return own->user_id;
}

int CGameConnection::FillEnterPlayer(uint8_t* record) {
    // Room configuration bit 6: the new leave protocol, whose enter request carries it.
    if (!host_ || !((host_->GetEnterData().room_configs >> 6) & 1)) {
        return 0;
    }
    const PLAYER_INFO* own = host_->GetPlayerRecord(session_.user_id);
    if (!own) {
        return 0;
    }
    // Starts from a zeroed record, so fields the conversion does not set don't carry stray memory
    // to the server.
    HALL_PLAYER player{};
    ::PlayerInfoToHall(&player, *own);
    WriteRecord(player, record);
    return 1;
}

void CGameConnection::StoreEnterReply(const uint8_t* data, int length) {
    // The reply is a whole table state: a short one must not leave parts of the old one,
    // and the host checks it before keeping it.
    if (!host_) {
        LogPrintf("connection: no table state to keep a reply of %d bytes in", length);
        return;
    }
    // Null data or a negative length reaches the host as size 0.
    host_->StoreTableState(data, data ? static_cast<size_t>(std::max(length, 0)) : 0);
}

int CGameConnection::EnterGame(std::string& error) {
    // Sized for the longer form; the length chosen below decides whether the player record is sent
    // or only the head.
    std::vector<uint8_t> body(kEnterBodyWithPlayer, 0);
    if (FillEnterHead(body.data()) == 0) {
        error = kTextNoObject;
        return 0;
    }
    int length =
        FillEnterPlayer(body.data() + kEnterHeadSize) ? kEnterBodyWithPlayer : kEnterHeadSize;
    int code = 0;
    std::vector<uint8_t> data;
    if (!SendRequest(error, kReqEnterGame, length, body.data(), code, data, 1) ||
        code != kReplyEntered) {
        return 0;
    }
    // Data in the reply is the state of a table in play, so a seated player counts as resuming and
    // the flag is set before the state is stored. A looker gets the state but leaves the flag
    // alone. An empty reply clears it for both.
    if (!data.empty()) {
        if (host_ && !session_.look_on) {
            host_->SetGameResumed(1);
        }
        StoreEnterReply(data.data(), static_cast<int>(data.size()));
    } else if (host_) {
        host_->SetGameResumed(0);
    }
    return 1;
}

// Not waited for: 1 means sent, and a refusal by the server would not show here.
int CGameConnection::SendReady(std::string& error) {
    return SendHeadBody(error, kReqReady, 32, nullptr, 0, 0, nullptr, nullptr);
}

namespace {

// Names two players: the one leaving at 0 and 12, and the sender at 28 and 24. The word at 16
// tells whether they differ: with own id 7, user 9 gives 1 and user 7 gives 0.
void FillLeaveBody(const GameSession& session, uint8_t* body, int user_id, int chair) {
    std::memset(body, 0, kLeaveBodySize);
    const int own = session.user_id;
    const int table = session.table_no;
    PutWord(body, 0, user_id);
    PutWord(body, 4, session.room_id);
    PutWord(body, 8, table);
    PutWord(body, 12, chair);
    PutWord(body, 16, user_id != own ? 1 : 0);
    PutWord(body, 20, table);
    PutWord(body, 24, session.chair);
    PutWord(body, 28, own);
    char machine[kMachineIdSize] = {};
    GetMachineId(machine);
    machine[kMachineIdSize - 1] = '\0';
    std::memcpy(body + 32, machine, kMachineIdSize);
}

}  // namespace

// Sends the same body as RequestLeave but waits for no answer.
int CGameConnection::ReportPlayerLeft(int user_id, int chair) {
    uint8_t body[kLeaveBodySize];
    FillLeaveBody(session_, body, user_id, chair);
    std::string error;
    int length = kLeaveBodySize;
    int code = 0;
    std::vector<uint8_t> data;
    return SendRequest(error, kReqReportPlayerLeft, length, body, code, data, 0);
}

// Returns 1 only when the server's answer comes with a message for the player. Any other code, a
// timeout and a failed send all give 0 with message unchanged, so 0 alone does not prove that the
// server answered.
int CGameConnection::RequestLeave(std::string& message, int user_id, int chair) {
    uint8_t body[kLeaveBodySize];
    FillLeaveBody(session_, body, user_id, chair);
    std::string error;
    int length = kLeaveBodySize;
    int code = 0;
    std::vector<uint8_t> data;
    if (!SendRequest(error, kReqRequestLeave, length, body, code, data, 1)) {
        return 0;
    }
    if (code == kReplyLeaveKeepPlaying) {
        message = kTextKeepPlaying;
        return 1;
    }
    if (code == kReplyLeaveRandomTable) {
        // Without the word there is nothing to wait for.
        char text[256];
        std::snprintf(text, sizeof text, kTextRandomTable, Word(data, 0));
        message = text;
        return 1;
    }
    return 0;
}

int CGameConnection::SendChatAs(int id, const std::string& text) {
    uint8_t extra[kChatBodySize - kRequestHeadSize] = {};
    char machine[kMachineIdSize] = {};
    GetMachineId(machine);
    machine[kMachineIdSize - 1] = '\0';
    std::memcpy(extra, machine, kMachineIdSize);
    // The extra block starts after the request head, so the text's offset in the whole body is
    // reduced by the head's size. The added 1 leaves room for the terminator.
    platform::Utf8ToGbkField(text,
                             reinterpret_cast<char*>(extra + kChatTextOffset - kRequestHeadSize),
                             kChatTextMax + 1);
    std::string error;
    return SendHeadBody(error, id, kChatBodySize, extra, sizeof extra, 0, nullptr, nullptr);
}

int CGameConnection::SendChat(const std::string& text) {
    return SendChatAs(kReqChat, text);
}

int CGameConnection::SendChatNoEcho(const std::string& text) {
    return SendChatAs(kReqChatNoEcho, text);
}

int CGameConnection::SendCallPlayer(int user_id) {
    const PLAYER_INFO* player = host_ ? host_->GetPlayerRecord(user_id) : nullptr;
    uint8_t extra[8];
    PutWord(extra, 0, user_id);
    // An unknown user, or no host to ask, sends chair -1; the request still goes out.
    PutWord(extra, 4, player ? player->chair : -1);
    std::string error;
    return SendHeadBody(error, kReqCallPlayer, 40, extra, sizeof extra, 0, nullptr, nullptr);
}

int CGameConnection::SendRequest201180(int value) {
    uint8_t extra[4];
    PutWord(extra, 0, value);
    std::string error;
    return SendHeadBody(error, kReq201180, 36, extra, sizeof extra, 0, nullptr, nullptr);
}

// Sends the mean and the longest waited reply, both capped: 900 ms over 3 requests gives 300. With
// no requests counted the mean is 0, which avoids dividing by zero.
int CGameConnection::ReportRequestTimes() {
    const unsigned mean = time_count_ != 0 ? time_total_ / time_count_ : 0;
    const unsigned capped_mean = std::min<unsigned>(mean, kStatisticsCapMs);
    const unsigned capped_max = std::min<unsigned>(time_max_, kStatisticsCapMs);
    // Cleared before sending, so a new period starts even if the send fails, and the figures of
    // the old one are then gone. This request is not waited for and adds nothing to the new count.
    time_total_ = 0;
    time_count_ = 0;
    time_max_ = 0;
    uint8_t body[16] = {};
    PutWord(body, 0, session_.user_id);
    PutWord(body, 4, static_cast<int32_t>(capped_mean));
    PutWord(body, 8, static_cast<int32_t>(capped_max));
    std::string error;
    int length = sizeof body;
    int code = 0;
    std::vector<uint8_t> data;
    return SendRequest(error, kReqReportRequestTimes, length, body, code, data, 0);
}
