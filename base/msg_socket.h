// The message socket: one TCP connection to a stream peer (the game server), with a worker
// thread that receives, cuts packets (wire_format.h), reassembles and decodes messages
// (data_transform.h), and posts notifications as WM_SOCKET_MESSAGE to a window or a thread;
// requests are sent and their responses awaited on the caller's thread.
//
// Threads: the owner (Connect, Attach, Close, Request; in the game the UI thread) and the
// worker. The worker alone touches the receive and notification state. The response side is
// shared under each context's assembly lock: checking a response packet against the armed
// id, appending it, decoding and storing the response, disarming and signalling happen in one
// section of that lock, and a stored response keeps the id it answers, so a late reply can
// neither disarm nor be handed to a later request. No two locks are ever held at once.
//
// Lifetime: contexts are shared, so a Request still holding one keeps it alive after Close
// removed it; Close wakes the worker and joins it before freeing anything; the destructor
// closes a running socket. A derived class that overrides an operation the worker calls must
// Close in its own destructor, before its part of the object is gone.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/aes.h"
#include "base/byte_buffer.h"
#include "base/lock.h"
#include "base/message_record.h"
#include "base/wire_format.h"
#include "platform/msg/socket_select.h"
#include "platform/msg/types.h"
#include "platform/sys/sync.h"
#include "platform/sys/thread.h"

constexpr uint32_t WM_SOCKET_SELECT = 0x2B11;  // socket readiness to the hidden window
constexpr uint32_t WM_SOCKET_START = 0x2B12;   // start handshake to the worker thread
// Worker to the notify window or thread: wParam a RouteHeader*, lParam a MessageRecord*, both
// owned by the receiver (FreePostedMessage).
constexpr uint32_t WM_SOCKET_MESSAGE = platform::WM_USER + 1001;

// The socket's own reports, in the record's message id word.
constexpr uint32_t SOCKET_MSG_CLOSED = 1;  // the peer closed the connection
constexpr uint32_t SOCKET_MSG_ERROR = 2;   // a socket error or a fault in the received stream

extern const char kSocketWindowClass[];  // "Ovk Socket Window"

// The window class of the worker's hidden window, registered once per process by the
// application at start-up (1 also when it already is) and removed at exit.
int RegisterSocketWindowClass();
int UnregisterSocketWindowClass();
platform::LRESULT SocketWindowProc(platform::HWND hwnd, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);

// "host:port" with at most 31 characters of the host.
std::string MakePeerKey(const char* host, int port);
// Process-wide connection ids 1, 2, 3 ... in the order of Create calls.
int32_t NextConnectionId();

// True while the socket has a connection (GetSocketConnectTime is not -1).
bool IsSocketConnected(platform::SOCKET socket);
// -1 for no socket or no connection; else the seconds the connection has been up.
int GetSocketConnectTime(platform::SOCKET socket);

// One peer's state.
struct PeerContext {
    PeerContext() = default;
    ~PeerContext();
    PeerContext(const PeerContext&) = delete;
    PeerContext& operator=(const PeerContext&) = delete;

    platform::AtomicLong closing_count{0};  // above 0: nothing more is sent
    // Signalled when a response was stored (or, expecting a greeting, the peer's first data
    // arrived).
    platform::Event response_event{true, false};

    // Worker only.
    CByteBuffer receive_buffer;       // bytes read, not yet cut into packets
    CByteBuffer notification_buffer;  // the notification under reassembly
    int32_t notification_id = 0;      // 0: none under reassembly
    int32_t notification_fragment = 0;
    int64_t skip_bytes = 0;  // bytes of a refused packet still to drop as they arrive
    bool stalled = false;    // a length head <= 0: the stream cannot be cut any further

    // Under the assembly lock.
    CLock assembly_lock;
    CByteBuffer response_buffer;  // the awaited response under reassembly
    int32_t armed_id = 0;         // message id of the awaited response, 0 none
    int32_t response_fragment_count = 0;
    MessageRecord stored_response{};  // the last decoded response; its data belong here
    int32_t stored_id = 0;            // the message id it answers, 0 none

    platform::AtomicLong message_id_counter{0};  // incremented before each message sent
    platform::AtomicLong sequence_counter{0};    // incremented before each packet sent
};

class CMsgSocket {
public:
    // The key bytes are copied (at most 256 bits); the game passes (none, 0, 0, 0, 1, 4000)
    // and sets the key with SetTransform.
    CMsgSocket(const uint8_t* key, int key_bits, uint32_t cipher_flags, uint32_t compression_flags,
               int crc_option, int maximum_chunk);
    virtual ~CMsgSocket();
    CMsgSocket(const CMsgSocket&) = delete;
    CMsgSocket& operator=(const CMsgSocket&) = delete;

    // A new socket connected within timeout_seconds; 1 when the connection is up and the
    // worker runs. The greeting is sent unless the peer speaks first (expect_greeting).
    virtual int Connect(const char* host, int port, int timeout_seconds,
                        platform::HWND notify_window, uint32_t notify_thread, int expect_greeting,
                        const void* greeting, int greeting_length, int greeting_wait_ms,
                        int ignored);
    // Ends the connection: stops and joins the worker, lets requests end, closes the socket,
    // frees the contexts. Harmless when nothing is open. Result 1.
    virtual int Close();
    // As Connect with an already connected socket, which this object owns from here on.
    virtual int Attach(platform::SOCKET socket, platform::HWND notify_window,
                       uint32_t notify_thread, int expect_greeting, const void* greeting,
                       int greeting_length, int greeting_wait_ms, const char* host, int port,
                       int timeout_seconds);
    // Sends the request; with context->response_expected waits up to wait_ms for the answer
    // and moves it into *response (a new data block the caller frees with FreeMessageData).
    // 0 on failure, with *timed_out 1 when the wait ended without the answer (time-out or
    // Close). Without a context *timed_out is left as it was.
    virtual int Request(const RouteHeader* context, const MessageRecord* request,
                        MessageRecord* response, int* timed_out, int wait_ms, uint32_t cipher_flags,
                        uint32_t compression_flags, int force_crc, const char* host, int port);
    virtual platform::SOCKET GetSocket();
    virtual int32_t GetConnectionId();
    virtual void SetConnectionId(int32_t id);
    virtual bool IsConnected();
    // Copies the key bytes. Set while no connection runs (the worker decodes with them).
    virtual int SetTransform(const uint8_t* key, int key_bits, uint32_t cipher_flags,
                             uint32_t compression_flags);
    virtual int Create(platform::SOCKET socket, platform::HWND notify_window,
                       uint32_t notify_thread, int expect_greeting, const void* greeting,
                       int greeting_length, int greeting_wait_ms, const char* host, int port,
                       int timeout_seconds, int connected);

    virtual void MarkPeersClosing();
    virtual void RemoveAllPeers();
    virtual int AddPeer(const char* host, int port);
    virtual std::shared_ptr<PeerContext> FindPeer(const char* host, int port, std::string* key);
    virtual std::shared_ptr<PeerContext> GetFirstPeer(std::string* key);
    virtual void SetPeer(const char* host, int port, std::shared_ptr<PeerContext> context);

    virtual platform::SOCKET CreateSocketHandle(int ignored);
    // Resolves the host and connects without blocking longer than `seconds`; with `connected`
    // 1 at once.
    virtual int ConnectSocket(const char* host, int port, int seconds, int connected);
    virtual int Bind(const char* host, int port);
    virtual platform::HWND CreateNotifyWindow();
    virtual int WaitThreadReady(uint32_t thread_id);
    virtual uint32_t ThreadProc();

    // Packet layer over a context (`header` is the byte after L; L is the packet length).
    virtual int CheckPacket(uint8_t* header, int32_t length, PeerContext* context);
    virtual int Reassemble(uint8_t* header, int32_t length, PeerContext* context);
    virtual int PostNotify(const uint8_t* buffer, int length, PeerContext* context);
    // Runs inside the assembly lock section of Reassemble.
    virtual int OnResponse(const uint8_t* buffer, int length, PeerContext* context);
    virtual int PostError();
    virtual int PostClosed();
    virtual int OnReceive();
    virtual int OnSend();
    // Sends one message; *message_id (may be null) gets the id it went out with.
    virtual int SendFragments(const CByteBuffer& chunks, int response_expected, int force_crc,
                              const char* host, int port, int32_t* message_id);
    virtual int SendPacket(const uint8_t* chunk, int length, PacketHeader* header, int force_crc,
                           const char* host, int port);
    virtual int SendBlock(const void* data, int length, const char* host, int port);
    virtual int RecvRaw(platform::SOCKET socket, void* buffer, int size, std::string* host,
                        int* port);
    virtual int SendRaw(platform::SOCKET socket, const void* data, int length, const char* host,
                        int port);
    virtual int ReadAll(std::vector<std::shared_ptr<PeerContext>>* contexts);
    virtual int SendAll(const CByteBuffer& buffer, const char* host, int port);
    virtual int GetReadSize();
    virtual int OnRawData(PeerContext* context, const uint8_t* data, int length);
    virtual void ArmResponse(int32_t message_id, PeerContext* context);
    virtual void GetArmedResponse(int32_t* message_id, int32_t* count, PeerContext* context);
    virtual void AppendFragment(CByteBuffer* buffer, const uint8_t* packet,
                                const PacketHeader& header);
    virtual int WaitFirstData(int ms, const char* host, int port);
    virtual int OnFirstData(PeerContext* context);
    virtual int ComposeChunks(const CByteBuffer& body, CByteBuffer* chunks, int maximum);
    virtual int DecomposeChunks(const CByteBuffer& chunks, CByteBuffer* body, int maximum);

    // The stream cutter (worker): takes received bytes for a context, drops what a refused
    // packet still owes, and cuts, checks and reassembles every complete packet. Gives the
    // number of faults found (each worth one SOCKET_MSG_ERROR).
    virtual int ReceiveBytes(PeerContext* context, const uint8_t* data, int length);
    virtual int CutPackets(PeerContext* context);

    // Most bytes one receive pass reads before the worker looks at its queue again.
    static constexpr int kReadPassLimit = 64 * 1024;

protected:
    // What one connection shares between the owner, requests and the worker.
    struct Session {
        ~Session();
        platform::SOCKET socket = platform::INVALID_SOCKET;  // closed with the last holder
        platform::Event stop{true, false};
        platform::Event writable{false, false};
        platform::Event ready{true, false};
        std::atomic<bool> worker_started{false};
    };
    std::shared_ptr<Session> CurrentSession();
    bool PostToReceiver(RouteHeader* route, MessageRecord* record);
    int PostReport(uint32_t report_id);

    std::atomic<platform::SOCKET> socket_{platform::INVALID_SOCKET};
    platform::AtomicLong connection_id_{0};
    uint8_t key_[32] = {};
    bool has_key_ = false;
    int key_bits_ = 0;
    CAesCipher cipher_;  // keyed from key_ by SetTransform; only read while a connection runs
    uint32_t cipher_flags_ = 0;
    uint32_t compression_flags_ = 0;
    int crc_option_ = 0;
    int maximum_chunk_ = 0;
    int expect_greeting_ = 0;
    platform::HWND notify_window_ = 0;
    uint32_t notify_thread_ = 0;
    std::shared_ptr<platform::Thread> worker_;
    platform::HWND hidden_window_ = 0;  // worker only
    int32_t bytes_received_ = 0;        // worker only
    int32_t read_count_ = 0;            // worker only
    int faults_ = 0;                    // worker only: faults of the current receive pass
    CLock peer_lock_;
    std::shared_ptr<Session> session_;                           // under the peer lock
    std::map<std::string, std::shared_ptr<PeerContext>> peers_;  // under the peer lock
    platform::AtomicLong requests_in_flight_{0};
};
