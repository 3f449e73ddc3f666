// The game connection, generic level: the client's one link to the game server, on the
// message socket. It chooses between a direct connection and one through the player's proxy,
// sends the greeting, sets the packet key, names the thread that receives notifications, and
// offers one typed operation per request id: it fills the body, sends it, waits for the reply
// where the request needs one and turns the reply into a result.
//
// Threads: every operation runs on the UI thread; replies arrive on the socket's worker,
// which completes the waiting request (msg_socket.h). The response-time statistics are
// touched by the UI thread only.
//
// Bodies are little-endian 32-bit words. Most begin with the request head (own user id,
// room, table, own chair, taken from the session when sending); every other word is
// zero unless the operation names it. Texts go out as GBK, NUL-terminated and zero-filled
// inside their field.
//
// Reply data: SendRequest hands the reply's bytes to the caller in a vector, so nothing
// can leak or be freed twice. An operation that copies a reply into a block of fixed size
// copies what the server sent, at most the block's size, and zeroes the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/msg_socket.h"
#include "base/proxy_socket.h"
#include "client/net/connection_host.h"
#include "client/net/game_session.h"

// Reply codes.
constexpr int kReplySuccess = 10;
constexpr int kReplyNoObject = 1000;
constexpr int kReplyObjectExists = 1001;
constexpr int kReplyRequestFailed = 1010;
constexpr int kReplyTimedOut = 1030;      // the connection's own: no answer in time
constexpr int kReplyNotConnected = 1031;  // the connection's own: no connection
constexpr int kReplyUnsupported = 10000;
constexpr int kReplyDiscardFailed = 10100;
constexpr int kReplyEntered = 200500;
constexpr int kReplyAuthFailed = 210008;
constexpr int kReplyNotReadyToWatch = 210010;
constexpr int kReplyNoWatchSeat = 210020;
constexpr int kReplyHandRunning = 210030;
constexpr int kReplyClaimWaiting = 210050;
constexpr int kReplyEnterFailed1 = 210060;
constexpr int kReplyEnterFailed2 = 210070;
constexpr int kReplyEnterFailed3 = 210078;
constexpr int kReplyLeaveRandomTable = 210085;
constexpr int kReplyLeaveKeepPlaying = 210086;
constexpr int kReplyDrawRefused = 229101;
constexpr int kReplyDiscardRefused = 229450;

// Request ids of the generic level.
constexpr int kReqEnterGame = 200110;
constexpr int kReqCheckVersion = 201001;
constexpr int kReqReportRequestTimes = 201020;
constexpr int kReqReportPlayerLeft = 201120;
constexpr int kReqRequestLeave = 201125;
constexpr int kReqQueryGameRunning = 201130;
constexpr int kReqRefreshTableState = 201140;
constexpr int kReqReady = 201160;
constexpr int kReq201180 = 201180;
constexpr int kReqCallPlayer = 201200;
constexpr int kReqChat = 201210;
constexpr int kReqChatNoEcho = 201211;

constexpr int kRequestHeadSize = 16;
constexpr int kEnterHeadSize = 108;
constexpr int kEnterBodyWithPlayer = 108 + 136;
constexpr int kLeaveBodySize = 96;
constexpr int kChatBodySize = 128;
constexpr int kChatTextOffset = 48;
constexpr int kChatTextMax = 61;  // bytes of chat text; a NUL follows
constexpr int kTableStateSize = 6712;
constexpr int kStatisticsCapMs = 60000;

extern const char kTextServerBusy[];     // "服务器繁忙，请稍候再试。"
extern const char kTextNotConnected[];   // "与服务器连接断开。"
extern const char kTextTimedOut[];       // "请求处理超时。"
extern const char kTextSendFailed[];     // "请求发送失败。"
extern const char kTextNoObject[];       // "对象不存在。"
extern const char kTextProgramTooOld[];  // server major greater
extern const char kTextServerUpdating[];
extern const char kTextProgramUpdate[];  // server minor greater
extern const char kTextKeepPlaying[];    // 210086
extern const char kTextRandomTable[];    // 210085, a format with one %d

// [PROXY] of the hall's ini.
struct ProxySettings {
    int need = 0;          // non-zero: connect through the proxy
    int port = 1080;       // Port
    int type = 3;          // Sock: 0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, 4 HTTP CONNECT
    std::string host;      // at most 31 bytes
    std::string user;      // at most 31 bytes
    std::string password;  // at most 31 bytes; never logged
};

class CGameConnection : public CMsgSocket {
public:
    CGameConnection();
    ~CGameConnection() override;

    using CMsgSocket::Connect;

    // ---- set-up, in the order the application calls them ----
    // Reads [PROXY] of the hall's ini.
    virtual void ReadProxySettings(const std::string& ini_path);
    // The packet key from [KEYS] PacketKey of the game's ini (32 hex digits): AES-128, no
    // compression. 0, with a log line naming the key, when it is missing or malformed.
    virtual int SetCipherKey();
    virtual void SetNotifyThread(uint32_t thread_id);
    // Directly or through the proxy; sends the greeting. 1 when connected; 0 on failure,
    // with *proxy_failed 1 when the proxy handshake failed.
    virtual int Connect(const char* name, const char* host, int port, int* proxy_failed);
    virtual std::string GetProxyHost();
    // Closes the proxy socket, then the message socket; the latter's result.
    virtual int Disconnect();

    // The one path of every typed operation. In: the body (length bytes) and wait (1: wait
    // for the reply). Out: length, reply code and data of the reply, and in error the code's
    // text where it has one (UTF-8). Code, length and data are cleared on entry, so a failure
    // never leaves them as they were. 1 when the exchange completed (or, not waiting, the
    // request was sent); 0 with a failure text in error.
    virtual int SendRequest(std::string& error, int id, int& length, const void* body,
                            int& reply_code, std::vector<uint8_t>& reply_data, int wait);
    virtual int GetRequestTimeout(int id);
    virtual void GetErrorText(std::string& text, int code);
    // The seat and program values of every request head; a new one when the hall or the
    // server moves the player.
    void SetSession(const GameSession& session) { session_ = session; }
    const GameSession& GetSession() const { return session_; }
    // The table's owner (not owned; null: heads from the session alone, replies kept nowhere).
    void SetHost(IConnectionHost* host) { host_ = host; }
    IConnectionHost* GetHost() const { return host_; }

    // ---- typed requests ----
    virtual int QueryGameRunning();
    virtual int RefreshTableState();
    virtual int CheckVersion(std::string& message, int* required_major, int* required_minor);
    virtual int EnterGame(std::string& error);
    virtual int SendReady(std::string& error);
    virtual int ReportPlayerLeft(int user_id, int chair);
    virtual int RequestLeave(std::string& message, int user_id, int chair);
    // Chat texts are UTF-8; they go out as GBK, cut at the last whole character within 61
    // bytes.
    virtual int SendChat(const std::string& text);
    virtual int SendChatNoEcho(const std::string& text);
    virtual int SendCallPlayer(int user_id);
    virtual int SendRequest201180(int value);
    virtual int ReportRequestTimes();
    // The 108-byte enter head; the own user id (0 when the host has no record of it).
    virtual int FillEnterHead(uint8_t* head);
    // The own player record in the 136-byte hall layout; 1 when it belongs in the request
    // (room configuration bit 6), else 0 and nothing written.
    virtual int FillEnterPlayer(uint8_t* record);
    // Copies a table state reply into the kept table state, at most its 6712 bytes.
    virtual void StoreEnterReply(const uint8_t* data, int length);

    // ---- state for the application and tests ----
    const ProxySettings& GetProxySettings() const { return proxy_; }
    int GetServerPort() const { return server_port_; }
    const std::string& GetServerHost() const { return server_host_; }
    uint32_t GetNotifyThread() const { return notify_thread_id_; }
    unsigned GetTimeTotal() const { return time_total_; }
    unsigned GetTimeCount() const { return time_count_; }
    unsigned GetTimeMax() const { return time_max_; }

protected:
    // Sends a body of `size` bytes that begins with the request head and is zero elsewhere
    // but for `extra` (written after the head); waits when `wait`.
    int SendHeadBody(std::string& error, int id, int size, const uint8_t* extra, int extra_size,
                     int wait, int* reply_code, std::vector<uint8_t>* reply_data);
    // The request head at `body`.
    void FillRequestHead(uint8_t* body);
    int SendChatAs(int id, const std::string& text);
    void AddResponseTime(unsigned elapsed_ms);

    GameSession session_;
    IConnectionHost* host_ = nullptr;
    int server_port_ = 0;
    std::string connect_name_;  // at most 31 bytes
    std::string server_host_;   // at most 103 bytes
    ProxySettings proxy_;
    uint32_t notify_thread_id_ = 0;
    CBlockingProxySocket proxy_socket_;
    unsigned time_total_ = 0;
    unsigned time_count_ = 0;
    unsigned time_max_ = 0;
};
