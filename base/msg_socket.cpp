/*
 * Runs one TCP connection that carries requests, responses and notifications as packets. Create
 * puts the socket into a shared session, connects, adds the peer, handles the greeting and starts
 * a worker, whose message loop turns select notifications into OnReceive and OnSend. Received
 * bytes go from ReadAll through CutPackets and CheckPacket to Reassemble, which posts finished
 * notifications to the receiver's window or thread and hands a finished response to the waiting
 * Request through the peer context. peer_lock_ guards the session pointer and the peer map; a
 * context's assembly_lock guards its response state. Close stops the worker before dropping what
 * it uses.
 */
#include "base/msg_socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/data_transform.h"
#include "base/heap_block.h"
#include "base/helpers.h"
#include "base/log.h"
#include "base/message_limits.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/net/socket.h"

using platform::HWND;
using platform::INVALID_SOCKET;
using platform::SOCKET;

const char kSocketWindowClass[] = "Ovk Socket Window";

namespace {

// Shared by all sockets of the process. The first connection gets id 1, as the increment returns
// the new value; 0 is what Close stores for no connection.
platform::AtomicLong g_connection_counter{0};

constexpr uintptr_t kArrowCursor = 32512;       // the system's arrow cursor id
constexpr uintptr_t kWindowBackground = 5 + 1;  // the window colour's brush

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FreeStoredResponse(PeerContext* context) {
    // Callers hold the assembly lock. The record is overwritten after its block is freed, since
    // PeerContext's destructor frees stored_response once more and must find no stale pointer.
    FreeMessageData(&context->stored_response);
    context->stored_response = MessageRecord{};
    context->stored_id = 0;
}

}  // namespace

int RegisterSocketWindowClass() {
    if (platform::IsWindowClassRegistered(kSocketWindowClass)) {
        return 1;
    }
    platform::WindowClass window_class{kSocketWindowClass, SocketWindowProc, 0, kArrowCursor,
                                       kWindowBackground};
    // Another thread can register the class between the first check and this call, which then
    // fails; looking again turns that case into success.
    return platform::RegisterWindowClass(window_class) ||
                   platform::IsWindowClassRegistered(kSocketWindowClass)
               ? 1
               : 0;
}

int UnregisterSocketWindowClass() {
    return platform::UnregisterWindowClass(kSocketWindowClass) ? 1 : 0;
}

platform::LRESULT SocketWindowProc(HWND hwnd, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

std::string MakePeerKey(const char* host, int port) {
    char key[64];
    // The host is cut to 31 characters, so hosts that differ later share one key. With the colon,
    // up to 11 characters of number and the NUL, at most 44 of the 64 bytes are used. A null host
    // with port 80 gives ":80".
    std::snprintf(key, sizeof key, "%.31s:%d", host ? host : "", port);
    return key;
}

int32_t NextConnectionId() {
    return platform::InterlockedIncrement(g_connection_counter);
}

bool IsSocketConnected(SOCKET socket) {
    return GetSocketConnectTime(socket) != -1;
}

// IsSocketConnected takes -1 as not connected and other values as connected. When the version
// flags cannot be read or are below 0x10, the query is skipped and 1 is returned, so a nonzero
// valid handle then counts as connected.
int GetSocketConnectTime(SOCKET socket) {
    if (socket == INVALID_SOCKET || socket == 0) {
        return -1;
    }
    uint32_t flags = 0;
    if (!GetWindowsVersionFlags(&flags) || flags < 0x10) {
        return 1;
    }
    return platform::SocketConnectSeconds(socket);
}

PeerContext::~PeerContext() {
    FreeMessageData(&stored_response);
}

CMsgSocket::Session::~Session() {
    // Runs when the last shared pointer goes, so the handle stays open while a thread inside
    // SendAll still holds the session, and its number cannot be reused under that thread.
    if (socket != INVALID_SOCKET) {
        platform::CloseSocket(socket);
    }
}

// A chunk limit outside 1 to 4000 is brought into range: 8192 becomes 4000 and 0 becomes 1.
CMsgSocket::CMsgSocket(const uint8_t* key, int key_bits, uint32_t cipher_flags,
                       uint32_t compression_flags, int crc_option, int maximum_chunk)
    : crc_option_(crc_option), maximum_chunk_(std::clamp(maximum_chunk, 1, kMaxChunkLength)) {
    SetTransform(key, key_bits, cipher_flags, compression_flags);
}

CMsgSocket::~CMsgSocket() {
    CMsgSocket::Close();
}

// ---- Connection -------------------------------------------------------------------------

int CMsgSocket::Connect(const char* host, int port, int timeout_seconds, HWND notify_window,
                        uint32_t notify_thread, int expect_greeting, const void* greeting,
                        int greeting_length, int greeting_wait_ms, int ignored) {
    SOCKET socket = CreateSocketHandle(ignored);
    if (socket == INVALID_SOCKET) {
        return 0;
    }
    return Create(socket, notify_window, notify_thread, expect_greeting, greeting, greeting_length,
                  greeting_wait_ms, host, port, timeout_seconds, 0);
}

// Takes over a socket that is already connected. Create gives it to a session at once, so it is
// closed by the session even when this call fails.
int CMsgSocket::Attach(SOCKET socket, HWND notify_window, uint32_t notify_thread,
                       int expect_greeting, const void* greeting, int greeting_length,
                       int greeting_wait_ms, const char* host, int port, int timeout_seconds) {
    return Create(socket, notify_window, notify_thread, expect_greeting, greeting, greeting_length,
                  greeting_wait_ms, host, port, timeout_seconds, 1);
}

// Once the session owns the socket, a failing setup step can call Close, which undoes whatever was
// set up so far. The peer is added before the worker starts because received data need a context
// to go to. With expect_greeting set nothing is sent; the worker must then run first, as it
// receives the greeting that WaitFirstData waits for.
int CMsgSocket::Create(SOCKET socket, HWND notify_window, uint32_t notify_thread,
                       int expect_greeting, const void* greeting, int greeting_length,
                       int greeting_wait_ms, const char* host, int port, int timeout_seconds,
                       int connected) {
    if (worker_ || CurrentSession()) {
        Close();  // one connection at a time: the old one is ended, not leaked
    }
    expect_greeting_ = expect_greeting;
    notify_window_ = notify_window;
    notify_thread_ = notify_thread;
    auto session = std::make_shared<Session>();
    session->socket = socket;
    {
        CLockGuard hold(peer_lock_);
        session_ = session;
    }
    socket_ = socket;
    SetConnectionId(NextConnectionId());
    if (!ConnectSocket(host, port, timeout_seconds, connected)) {
        Close();
        return 0;
    }
    if (!AddPeer(host, port)) {
        Close();
        return 0;
    }
    if (!expect_greeting && !SendBlock(greeting, greeting_length, host, port)) {
        Close();
        return 0;
    }
    worker_ = platform::Thread::Start([this] { return ThreadProc(); });
    if (!worker_) {
        Close();
        return 0;
    }
    // From here SendAll waits for the worker's FD_WRITE signal instead of polling the socket
    // itself.
    session->worker_started = true;
    if (!WaitThreadReady(worker_->Id())) {
        Close();
        return 0;
    }
    if (expect_greeting) {
        return WaitFirstData(greeting_wait_ms, host, port);
    }
    return 1;
}

// Ends the connection in an order that keeps shared data alive for its users: signal stop, join
// the worker, refuse new requests, let running ones finish, then drop the session and the peers.
// On the worker's own thread the join is skipped, as it would wait for itself. Without a
// connection there is nothing to stop and the result is still 1.
int CMsgSocket::Close() {
    std::shared_ptr<Session> session = CurrentSession();
    if (session) {
        session->stop.Set();  // ends waiting requests and sends
    }
    if (worker_) {
        // Wake and join the worker before anything it uses is freed. The quit is posted
        // again until the worker has its queue and ends.
        if (worker_->Id() != platform::CurrentThreadId()) {
            do {
                platform::PostThreadMessage(worker_->Id(), platform::WM_QUIT, 0, 0);
            } while (!worker_->Join(50));
        }
        worker_.reset();
    }
    MarkPeersClosing();
    // Waits about 30 * 100 ms = 3 seconds at most. Request raises the counter before it looks at
    // closing_count, so a request is either seen here or sees the mark set above.
    for (int i = 0; i < 30 && requests_in_flight_.load() > 0; ++i) {
        platform::Sleep(100);
    }
    if (session && session->socket != INVALID_SOCKET) {
        platform::Shutdown(session->socket, platform::SD_BOTH);
    }
    socket_ = INVALID_SOCKET;
    SetConnectionId(0);
    {
        CLockGuard hold(peer_lock_);
        session_.reset();
    }
    session.reset();  // the last holder closes the socket
    bytes_received_ = 0;
    // Back to 0 so that the next connection's first read is again the one that may hold the
    // greeting.
    read_count_ = 0;
    RemoveAllPeers();
    return 1;
}

// Hands out a shared copy under the lock, so the caller's session stays alive even if Close resets
// session_ right afterwards. Null means there is no connection.
std::shared_ptr<CMsgSocket::Session> CMsgSocket::CurrentSession() {
    CLockGuard hold(peer_lock_);
    return session_;
}

SOCKET CMsgSocket::GetSocket() {
    return socket_.load();
}

int32_t CMsgSocket::GetConnectionId() {
    return connection_id_.load();
}

void CMsgSocket::SetConnectionId(int32_t id) {
    platform::InterlockedExchange(connection_id_, id);
}

bool CMsgSocket::IsConnected() {
    SOCKET socket = GetSocket();
    return socket != INVALID_SOCKET && IsSocketConnected(socket);
}

int CMsgSocket::SetTransform(const uint8_t* key, int key_bits, uint32_t cipher_flags,
                             uint32_t compression_flags) {
    std::memset(key_, 0, sizeof key_);
    // Records that a key was given, not that the cipher accepted it; this decides whether the
    // encoder and decoder receive the cipher.
    has_key_ = key != nullptr;
    key_bits_ = key_bits;
    if (key) {
        // Bits are rounded up to whole bytes: 128 gives 16 and 129 gives 17. The count is bounded
        // by the key array, and bytes behind the copied ones stay 0 from the memset.
        int bytes = std::clamp((key_bits + 7) / 8, 0, static_cast<int>(sizeof key_));
        std::memcpy(key_, key, static_cast<size_t>(bytes));
    }
    // The schedule is made once here, not per message; a refused key leaves it unkeyed, so
    // enciphered messages fail as they would with that key.
    cipher_.SetKey(key ? key_ : nullptr, key_bits_);
    cipher_flags_ = cipher_flags;
    compression_flags_ = compression_flags;
    return 1;
}

// ---- Peers ------------------------------------------------------------------------------

void CMsgSocket::MarkPeersClosing() {
    CLockGuard hold(peer_lock_);
    for (auto& [key, context] : peers_) {
        // A count above 0 makes Request and SendFragments return 0. It is not taken back: the next
        // connection gets a new context through AddPeer.
        platform::InterlockedIncrement(context->closing_count);
    }
}

void CMsgSocket::RemoveAllPeers() {
    std::map<std::string, std::shared_ptr<PeerContext>> gone;
    {
        CLockGuard hold(peer_lock_);
        // Swapping empties the map under the lock, while the references are released after it,
        // when gone leaves its scope.
        gone.swap(peers_);
    }
    // Contexts still held by a request live on until it lets go.
}

int CMsgSocket::AddPeer(const char* host, int port) {
    SetPeer(host, port, std::make_shared<PeerContext>());
    return 1;
}

std::shared_ptr<PeerContext> CMsgSocket::FindPeer(const char* host, int port, std::string* key) {
    std::string name = MakePeerKey(host, port);
    CLockGuard hold(peer_lock_);
    auto it = peers_.find(name);
    if (it == peers_.end()) {
        return nullptr;
    }
    if (key) {
        *key = name;
    }
    return it->second;
}

// First means the smallest key in the map's order. Callers use it when FindPeer misses, so with a
// single peer any host and port lead to that peer.
std::shared_ptr<PeerContext> CMsgSocket::GetFirstPeer(std::string* key) {
    CLockGuard hold(peer_lock_);
    if (peers_.empty()) {
        return nullptr;
    }
    if (key) {
        *key = peers_.begin()->first;
    }
    return peers_.begin()->second;
}

void CMsgSocket::SetPeer(const char* host, int port, std::shared_ptr<PeerContext> context) {
    // Declared before the guard and so destroyed after it: a replaced context is released once the
    // lock has been left.
    std::shared_ptr<PeerContext> replaced;
    CLockGuard hold(peer_lock_);
    replaced = std::move(peers_[MakePeerKey(host, port)]);
    peers_[MakePeerKey(host, port)] = std::move(context);
}

// ---- Socket and worker --------------------------------------------------------------------

SOCKET CMsgSocket::CreateSocketHandle(int) {
    return platform::CreateTcpSocket();
}

int CMsgSocket::ConnectSocket(const char* host, int port, int seconds, int connected) {
    if (connected) {
        return 1;
    }
    sockaddr_in address{};
    if (!ResolveAddress(host, static_cast<uint16_t>(port), &address)) {
        LogPrintf("connect error! cannot resolve %s", host ? host : "");
        return 0;
    }
    if (platform::ConnectWithTimeout(GetSocket(), address, seconds) != 0) {
        LogPrintf("connect error! %s:%d error = %d", host ? host : "", port,
                  platform::LastSocketError());
        return 0;
    }
    return 1;
}

int CMsgSocket::Bind(const char* host, int port) {
    sockaddr_in address{};
    if (!ResolveAddress(host, static_cast<uint16_t>(port), &address)) {
        return 0;
    }
    return platform::Bind(GetSocket(), address) == 0 ? 1 : 0;
}

// Must be called on the worker: a window's messages go to the queue of the thread that created it,
// and ThreadProc reads that queue. The style lacks the visible flag and the size is 0, so nothing
// appears on screen.
HWND CMsgSocket::CreateNotifyWindow() {
    return platform::CreateWindowEx(0, kSocketWindowClass, "", platform::WS_POPUP, 0, 0, 0, 0, 0, 0,
                                    nullptr);
}

// A new thread may not have its message queue yet, so posting can fail for a while. Tries 0 to 50,
// each preceded by a wait of up to 100 ms on stop, give the worker about 5 seconds; Close can cut
// this short.
int CMsgSocket::WaitThreadReady(uint32_t thread_id) {
    std::shared_ptr<Session> session = CurrentSession();
    if (!session) {
        return 0;
    }
    for (int tries = 0;; ++tries) {
        if (platform::WaitForSingle(session->stop, 100) == platform::kWaitObject0) {
            return 0;
        }
        if (platform::PostThreadMessage(thread_id, WM_SOCKET_START, 0, 0)) {
            // Gives the loop a short time to answer. The result is not looked at, because the
            // start message is queued by now.
            platform::WaitForSingle(session->ready, 100);
            return 1;
        }
        if (tries >= 50) {
            return 0;
        }
    }
}

// Creates and destroys the hidden window on this thread and holds the session for its whole run.
// Select notifications are handled inside the loop and other messages are dispatched. The loop
// ends when GetMessage returns 0 for the quit posted by Close, or a negative value on failure.
uint32_t CMsgSocket::ThreadProc() {
    std::shared_ptr<Session> session = CurrentSession();
    hidden_window_ = CreateNotifyWindow();
    if (!session || hidden_window_ == 0) {
        LogPrintf("socket worker error! no window");
        return 0;
    }
    const SOCKET socket = session->socket;
    if (!platform::AsyncSelect(socket, hidden_window_, WM_SOCKET_SELECT,
                               platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE)) {
        platform::DestroyWindow(hidden_window_);
        hidden_window_ = 0;
        return 0;
    }
    bool ended = false;  // the close was reported: nothing more is looked at
    platform::MSG msg;
    while (platform::GetMessage(&msg, 0, 0, 0) > 0) {
        if (msg.message == WM_SOCKET_START) {
            session->ready.Set();
        } else if (msg.message == WM_SOCKET_SELECT && msg.hwnd == hidden_window_) {
            // Notifications queued before selection was cancelled can still arrive after the close
            // was reported; ended drops them.
            if (static_cast<SOCKET>(msg.wParam) != socket || ended) {
                continue;
            }
            const uint32_t event = platform::SelectEvent(msg.lParam);
            const int error = platform::SelectError(msg.lParam);
            if (event == platform::FD_CLOSE) {
                // Whatever the peer sent before its end is read first.
                if (error != 0) {
                    // A close with an error is reported as an error and not as closed; a clean
                    // close is reported as closed, after any faults found in the last data.
                    PostError();
                } else {
                    if (!OnReceive()) {
                        PostError();
                    }
                    PostClosed();
                }
                ended = true;
                platform::AsyncSelect(socket, hidden_window_, 0, 0);
                continue;
            }
            if (error != 0) {
                PostError();
            } else if (event == platform::FD_READ) {
                if (!OnReceive()) {
                    PostError();
                }
            } else if (event == platform::FD_WRITE) {
                OnSend();
            }
            continue;
        }
        platform::DispatchMessage(&msg);
    }
    platform::DestroyWindow(hidden_window_);
    hidden_window_ = 0;
    return 0;
}

// ---- Receiving ----------------------------------------------------------------------------

int CMsgSocket::OnReceive() {
    ++read_count_;
    std::vector<std::shared_ptr<PeerContext>> contexts;
    faults_ = 0;
    bytes_received_ += ReadAll(&contexts);
    for (auto& context : contexts) {
        // OnFirstData wakes WaitFirstData and returns 1 when a greeting is expected. Otherwise it
        // returns 0 and the buffer keeps its partial packet.
        if (read_count_ == 1 && OnFirstData(context.get())) {
            context->receive_buffer.Clear();  // the peer's greeting
        }
    }
    // One report per fault; the worker posts the last one for the 0 result.
    for (int i = 1; i < faults_; ++i) {
        PostError();
    }
    // Three faults make two reports above and a third in ThreadProc, which posts one for this 0.
    return faults_ == 0 ? 1 : 0;
}

// Reads until the socket is empty, the peer has ended or the pass limit is reached, so a fast
// sender cannot keep the worker in this loop. The total counts all bytes read, including those
// that no context took or that belonged to the greeting.
int CMsgSocket::ReadAll(std::vector<std::shared_ptr<PeerContext>>* contexts) {
    const int piece = std::clamp(GetReadSize(), 1, 65536);
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    int total = 0;
    while (total < kReadPassLimit) {
        std::string host;
        int port = 0;
        int n = RecvRaw(GetSocket(), buffer.data(), piece, &host, &port);
        if (n == platform::SOCKET_ERROR) {
            platform::LastSocketError();  // empty (would block) or broken: FD_CLOSE follows
            break;
        }
        if (n == 0) {
            break;  // the peer's end; FD_CLOSE follows
        }
        total += n;
        // RecvRaw below leaves host empty and port 0, which gives the key ":0"; unless a peer has
        // that key, the first peer takes the data.
        std::shared_ptr<PeerContext> context = FindPeer(host.c_str(), port, nullptr);
        if (!context) {
            context = GetFirstPeer(nullptr);
        }
        if (!context) {
            continue;  // closing: nobody takes the data
        }
        if (contexts && std::find(contexts->begin(), contexts->end(), context) == contexts->end()) {
            contexts->push_back(context);
        }
        // A nonzero result means the hook has taken the bytes, so they skip packet cutting.
        if (OnRawData(context.get(), buffer.data(), n)) {
            continue;
        }
        if (read_count_ == 1 && expect_greeting_) {
            continue;  // the first notification's data are the peer's greeting
        }
        faults_ += ReceiveBytes(context.get(), buffer.data(), n);
    }
    return total;
}

// Bytes still owed to a refused packet are dropped before they reach the buffer, so they take up
// no room there. With 5000 to skip and 4096 received, nothing is appended and 904 remain. Returns
// the number of faults CutPackets found.
int CMsgSocket::ReceiveBytes(PeerContext* context, const uint8_t* data, int length) {
    if (!context || !data || length <= 0 || context->stalled) {
        return 0;  // behind a broken length head nothing can be cut any more
    }
    if (context->skip_bytes > 0) {
        int skip = static_cast<int>(std::min<int64_t>(context->skip_bytes, length));
        context->skip_bytes -= skip;
        data += skip;
        length -= skip;
    }
    if (length > 0) {
        context->receive_buffer.Append(data, length);
    }
    return CutPackets(context);
}

// Takes complete packets off the front of the buffer and leaves an incomplete one for the next
// read. A length of 0 or below stalls the stream, because the start of the next packet is unknown;
// a positive but unaccepted length can be skipped, because its end is known. Returns the number of
// faults, one for each refused or failed packet.
int CMsgSocket::CutPackets(PeerContext* context) {
    CByteBuffer& buffer = context->receive_buffer;
    int faults = 0;
    for (;;) {
        if (context->stalled) {
            // Keep the broken head, drop what came behind it.
            if (buffer.GetSize() > kPacketLengthSize) {
                uint8_t head[kPacketLengthSize];
                std::memcpy(head, buffer.GetData(), sizeof head);
                buffer.Clear();
                buffer.Append(head, sizeof head);
            }
            break;
        }
        const int size = buffer.GetSize();
        if (context->skip_bytes > 0) {
            // Drops the part of a refused packet that is already buffered: with 5000 to skip and
            // 1000 buffered, 4000 are left for ReceiveBytes.
            int skip = static_cast<int>(std::min<int64_t>(context->skip_bytes, size));
            if (skip > 0) {
                buffer.Consume(skip);
            }
            context->skip_bytes -= skip;
            if (context->skip_bytes > 0) {
                break;
            }
            continue;
        }
        if (size < kPacketLengthSize) {
            break;
        }
        const int32_t length = static_cast<int32_t>(LoadU32Le(buffer.GetData()));
        if (length <= 0) {
            LogPrintf("packet length error! len = %d", length);
            context->stalled = true;
            ++faults;
            continue;
        }
        if (!IsAcceptedPacketLength(length, maximum_chunk_)) {
            // Refused at once; its bytes are dropped as they arrive.
            LogPrintf("packet length error! len = %d", length);
            // The length word is still in the buffer and must be skipped too. The 64-bit sum
            // cannot overflow for lengths near the 32-bit maximum.
            context->skip_bytes = int64_t{length} + kPacketLengthSize;
            ++faults;
            continue;
        }
        if (size < length + kPacketLengthSize) {
            break;
        }
        if (length == kIgnoredPacketLength) {
            buffer.Consume(length + kPacketLengthSize);  // too short to carry anything
            continue;
        }
        uint8_t* header = buffer.GetData(kPacketLengthSize);
        int ok = CheckPacket(header, length, context);
        if (!ok) {
            LogPrintf("packet check error! len = %d", length);
        } else {
            ok = Reassemble(header, length, context);
        }
        // Consumed last, because header points into this buffer. A failed packet is removed as
        // well, so cutting goes on behind it.
        buffer.Consume(length + kPacketLengthSize);
        if (!ok) {
            ++faults;
        }
    }
    return faults;
}

// header points behind the length word, but the check covers the whole packet, so the start moves
// back and the length grows by that word.
int CMsgSocket::CheckPacket(uint8_t* header, int32_t length, PeerContext*) {
    if (!header || length < 0) {
        return 0;
    }
    return VerifyPacket(header - kPacketLengthSize, length + kPacketLengthSize, maximum_chunk_);
}

// Joins fragments in order, in separate buffers for notifications (request kind) and responses. A
// 0 counts as a fault; 1 also covers fragments that are dropped quietly, such as repeats and late
// answers.
int CMsgSocket::Reassemble(uint8_t* header, int32_t length, PeerContext* context) {
    if (!header || !context || length <= kPacketHeaderSize + 4) {
        return 0;
    }
    const PacketHeader h = LoadPacketHeader(header);
    const uint8_t* packet = header - kPacketLengthSize;
    const int32_t id = static_cast<int32_t>(h.message_id);
    const int32_t fragment = static_cast<int32_t>(h.fragment_index);
    if (h.kind != kPacketKindRequest && h.kind != kPacketKindResponse) {
        LogPrintf("packet kind error! kind = %u", h.kind);
        return 0;
    }
    if (id <= 0 || fragment <= 0) {
        LogPrintf("packet id error! id = %d fragment = %d", id, fragment);
        return 0;
    }
    const int piece = length - kPacketHeaderSize;  // u32 n and the chunk

    if (h.kind == kPacketKindRequest) {
        auto discard = [context] {
            context->notification_id = 0;
            context->notification_fragment = 0;
            context->notification_buffer.Clear();
        };
        // An id of 0 means no notification is in progress. Fragments 1 and 2 followed by 4 discard
        // the message, and its fragment 5 is then dropped here, since a new one must begin with 1.
        if (context->notification_id == 0) {
            if (fragment != 1) {
                return 1;  // joined in the middle: lost
            }
            context->notification_id = id;
            context->notification_fragment = 0;
        } else if (id != context->notification_id ||
                   fragment != context->notification_fragment + 1) {
            discard();  // broken off: lost
            return 1;
        }
        // Subtracting on the limit's side avoids overflowing a sum. Fragment 1 is exempt because
        // AppendFragment empties the buffer for it.
        if (fragment > 1 && context->notification_buffer.GetSize() > kMaxMessageSize - piece) {
            LogPrintf("packet size error! id = %d", id);
            discard();
            return 0;
        }
        context->notification_fragment = fragment;
        AppendFragment(&context->notification_buffer, packet, h);
        if (h.last_flag) {
            PostNotify(context->notification_buffer.GetData(),
                       context->notification_buffer.GetSize(), context);
            discard();
        }
        return 1;
    }

    // A response: every step below is one section of the assembly lock.
    CLockGuard hold(context->assembly_lock);
    if (context->armed_id == 0) {
        LogPrintf("packet response error! id = %d none awaited", id);
        return 0;
    }
    if (id < context->armed_id) {
        return 1;  // the late answer of an earlier request
    }
    if (id > context->armed_id) {
        LogPrintf("packet response error! id = %d awaited %d", id, context->armed_id);
        ArmResponse(0, context);
        return 0;
    }
    // With 2 fragments counted, 3 is the one taken: 1 and 2 are repeats, while 4 shows a gap and
    // gives up the response.
    if (fragment < context->response_fragment_count + 1) {
        return 1;  // repeated
    }
    if (fragment > context->response_fragment_count + 1 ||
        context->response_buffer.GetSize() > kMaxMessageSize - piece) {
        LogPrintf("packet response error! id = %d fragment = %d", id, fragment);
        // Disarming does not signal the request, which waits on until its time-out.
        ArmResponse(0, context);
        return 0;
    }
    ++context->response_fragment_count;
    AppendFragment(&context->response_buffer, packet, h);
    if (h.last_flag) {
        // OnResponse takes the same lock again, which works because the lock is recursive.
        OnResponse(context->response_buffer.GetData(), context->response_buffer.GetSize(), context);
    }
    return 1;
}

// Builds the layout handed to DecodeMessage: one route header, then the chunks with their length
// words. Fragment 1 starts the buffer anew and stamps it with the current socket and connection
// id; later fragments add just their chunk.
void CMsgSocket::AppendFragment(CByteBuffer* buffer, const uint8_t* packet,
                                const PacketHeader& header) {
    if (header.fragment_index == 1) {
        buffer->Clear();
        RouteHeader route{static_cast<uint32_t>(GetSocket()),
                          header.message_id,
                          header.response_expected,
                          static_cast<uint32_t>(GetConnectionId()),
                          {0, 0}};
        uint8_t raw[kRouteHeaderSize];
        StoreRouteHeader(route, raw);
        buffer->Append(raw, kRouteHeaderSize);
    }
    const uint8_t* chunk = packet + kPacketLengthSize + kPacketHeaderSize;
    const int piece = 4 + static_cast<int>(LoadU32Le(chunk));
    // Grow by doubling, so a long message is copied a few times, not once per fragment.
    const int needed = buffer->GetSize() + piece;
    // A full buffer of 100000 bytes grows to 200000. Doubling stops at the 16 MiB limit, and
    // needed wins whenever it is larger.
    if (needed > buffer->GetCapacity()) {
        buffer->Grow(std::max(needed, std::min(2 * buffer->GetCapacity(), kMaxMessageSize)));
    }
    buffer->Append(chunk, piece);
}

int CMsgSocket::PostNotify(const uint8_t* buffer, int length, PeerContext*) {
    RouteHeader* route = nullptr;
    MessageRecord* record = nullptr;
    if (!DecodeMessage(buffer, length, &route, &record, has_key_ ? &cipher_ : nullptr,
                       cipher_flags_, compression_flags_, maximum_chunk_)) {
        return 0;  // lost; the decoder logged why
    }
    if (!PostToReceiver(route, record)) {
        // A failed post leaves both blocks owned here; after a successful one they belong to the
        // receiver and must not be touched.
        FreePostedMessage(route, record);
    }
    return 1;
}

int CMsgSocket::OnResponse(const uint8_t* buffer, int length, PeerContext* context) {
    CLockGuard hold(context->assembly_lock);
    RouteHeader* route = nullptr;
    MessageRecord* record = nullptr;
    const int32_t answered = context->armed_id;
    if (!DecodeMessage(buffer, length, &route, &record, has_key_ ? &cipher_ : nullptr,
                       cipher_flags_, compression_flags_, maximum_chunk_)) {
        // Lost: the request runs into its time-out. It stays armed, so a repeated copy of
        // this response is taken as the repeat it is, not as an unawaited response.
        return 0;
    }
    FreeStoredResponse(context);
    context->stored_response = *record;  // the data block moves to the context
    // Kept because armed_id is cleared below; Request compares stored_id with its own id to
    // recognise its answer.
    context->stored_id = answered;
    record->data = nullptr;
    record->length = 0;
    FreePostedMessage(route, record);
    ArmResponse(0, context);
    // Signalled after the response is stored: Request wakes, takes the lock and finds it complete.
    context->response_event.Set();
    return 1;
}

// The window is preferred when both targets are set. The pointers travel as the message's
// parameters, so ownership passes with a true result; false, also given when there is no target,
// leaves it with the caller.
bool CMsgSocket::PostToReceiver(RouteHeader* route, MessageRecord* record) {
    auto wparam = reinterpret_cast<platform::WPARAM>(route);
    auto lparam = reinterpret_cast<platform::LPARAM>(record);
    if (notify_window_ != 0) {
        return platform::PostMessage(notify_window_, WM_SOCKET_MESSAGE, wparam, lparam);
    }
    if (notify_thread_ != 0) {
        return platform::PostThreadMessage(notify_thread_, WM_SOCKET_MESSAGE, wparam, lparam);
    }
    return false;
}

// Sends a record without data whose header carries the report id, while the route's message_id
// stays 0 from the zeroed block. The result is 1 even when nothing could be delivered.
int CMsgSocket::PostReport(uint32_t report_id) {
    if (notify_window_ == 0 && notify_thread_ == 0) {
        return 1;
    }
    RouteHeader* route = NewRouteHeader();
    MessageRecord* record = NewMessageRecord();
    if (!route || !record) {
        FreePostedMessage(route, record);
        return 1;
    }
    route->socket = static_cast<uint32_t>(GetSocket());
    route->connection_id = static_cast<uint32_t>(GetConnectionId());
    record->header.message_id = report_id;
    if (!PostToReceiver(route, record)) {
        FreePostedMessage(route, record);
    }
    return 1;
}

int CMsgSocket::PostError() {
    return PostReport(SOCKET_MSG_ERROR);
}

int CMsgSocket::PostClosed() {
    return PostReport(SOCKET_MSG_CLOSED);
}

int CMsgSocket::OnSend() {
    if (std::shared_ptr<Session> session = CurrentSession()) {
        session->writable.Set();
    }
    return 1;
}

int CMsgSocket::RecvRaw(SOCKET socket, void* buffer, int size, std::string*, int*) {
    return platform::Recv(socket, buffer, size);
}

int CMsgSocket::GetReadSize() {
    return 4096;
}

int CMsgSocket::OnRawData(PeerContext*, const uint8_t*, int) {
    return 0;
}

void CMsgSocket::ArmResponse(int32_t message_id, PeerContext* context) {
    CLockGuard hold(context->assembly_lock);
    context->response_buffer.Clear();
    context->armed_id = message_id;
    context->response_fragment_count = 0;
    // Arming with 0 must keep the stored response: OnResponse stores it and then disarms, before
    // Request has collected it.
    if (message_id != 0) {
        FreeStoredResponse(context);  // an answer to an earlier request is stale now
    }
}

void CMsgSocket::GetArmedResponse(int32_t* message_id, int32_t* count, PeerContext* context) {
    CLockGuard hold(context->assembly_lock);
    if (message_id) {
        *message_id = context->armed_id;
    }
    if (count) {
        *count = context->response_fragment_count;
    }
}

int CMsgSocket::WaitFirstData(int ms, const char* host, int port) {
    std::shared_ptr<PeerContext> context = FindPeer(host, port, nullptr);
    if (!context) {
        context = GetFirstPeer(nullptr);
    }
    if (!context) {
        return 0;
    }
    uint32_t result = platform::WaitForSingle(context->response_event, static_cast<uint32_t>(ms));
    // The event also serves responses; clearing it keeps the greeting's signal from waking the
    // first request.
    context->response_event.Reset();
    return result == platform::kWaitObject0 ? 1 : 0;
}

int CMsgSocket::OnFirstData(PeerContext* context) {
    if (!expect_greeting_) {
        return 0;
    }
    context->response_event.Set();
    return 1;
}

int CMsgSocket::ComposeChunks(const CByteBuffer& body, CByteBuffer* chunks, int maximum) {
    // The leading :: selects the global function; without it the method would call itself.
    return ::ComposeChunks(body, chunks, maximum);
}

int CMsgSocket::DecomposeChunks(const CByteBuffer& chunks, CByteBuffer* body, int maximum) {
    return ::DecomposeChunks(chunks, body, maximum);
}

// ---- Sending ------------------------------------------------------------------------------

int CMsgSocket::Request(const RouteHeader* context_route, const MessageRecord* request,
                        MessageRecord* response, int* timed_out, int wait_ms, uint32_t cipher_flags,
                        uint32_t compression_flags, int force_crc, const char* host, int port) {
    CCountGuard in_flight(&requests_in_flight_);
    std::shared_ptr<PeerContext> context = FindPeer(host, port, nullptr);
    if (!context) {
        context = GetFirstPeer(nullptr);
    }
    if (!context || context->closing_count.load() > 0) {
        return 0;
    }
    std::shared_ptr<Session> session = CurrentSession();
    if (!session) {
        return 0;
    }
    if (timed_out) {
        *timed_out = 0;
    }
    if (!context_route || !request) {
        return 0;
    }
    const bool expect_response = context_route->response_expected != 0;
    if (expect_response && !response) {
        return 0;
    }
    // Body, steps and chunk list in one pass with the connection's key schedule.
    CByteBuffer chunks;
    // Zero flags in the call stand for the connection's own settings, so passing 0 does not switch
    // a step off.
    if (!EncodeMessage(*request, has_key_ ? &cipher_ : nullptr,
                       cipher_flags ? cipher_flags : cipher_flags_,
                       compression_flags ? compression_flags : compression_flags_, maximum_chunk_,
                       &chunks)) {
        return 0;
    }
    int32_t id = 0;
    if (!SendFragments(chunks, expect_response ? 1 : 0, force_crc, host, port, &id)) {
        return 0;
    }
    if (!expect_response) {
        return 1;
    }
    // Counted from the end of sending, so time spent in SendAll is not part of wait_ms. A negative
    // wait becomes 0 and still tests the events once.
    const int64_t deadline = NowMs() + std::max(wait_ms, 0);
    for (;;) {
        int64_t left = deadline - NowMs();
        // stop has index 0 and the response index 1; the test below relies on this order.
        platform::Waitable* objects[] = {&session->stop, &context->response_event};
        uint32_t result =
            platform::WaitForMultiple(objects, static_cast<uint32_t>(std::max<int64_t>(left, 0)));
        if (result != platform::kWaitObject0 + 1) {
            break;  // Close, the time-out or a failed wait
        }
        // The event alone does not tell whose answer arrived, so the ids decide, under the lock
        // that OnResponse holds while storing.
        CLockGuard hold(context->assembly_lock);
        if (context->stored_id == id) {
            *response = context->stored_response;  // its block is the caller's now
            context->stored_response = MessageRecord{};
            context->stored_id = 0;
            return 1;
        }
        if (context->armed_id != id) {
            break;  // another request took over the context
        }
        // Done under the lock: OnResponse stores and signals under it too, so the signal of a new
        // answer cannot be wiped out between check and reset.
        context->response_event.Reset();  // a signal that was not for this request
    }
    if (timed_out) {
        *timed_out = 1;
    }
    return 0;
}

// Sends one packet per chunk of the list, all with the same message id and with fragment numbers
// from 1. A failure in the middle returns 0, but packets already sent are not taken back.
int CMsgSocket::SendFragments(const CByteBuffer& chunks, int response_expected, int force_crc,
                              const char* host, int port, int32_t* message_id) {
    std::shared_ptr<PeerContext> context = FindPeer(host, port, nullptr);
    if (!context) {
        context = GetFirstPeer(nullptr);
    }
    if (!context || context->closing_count.load() > 0) {
        return 0;
    }
    SOCKET socket = GetSocket();
    if (socket == INVALID_SOCKET || socket == 0 || !IsConnected()) {
        return 0;
    }
    PacketHeader header{};
    header.kind = kPacketKindRequest;
    header.message_id =
        static_cast<uint32_t>(platform::InterlockedIncrement(context->message_id_counter));
    header.response_expected = static_cast<uint32_t>(response_expected);
    if (message_id) {
        *message_id = static_cast<int32_t>(header.message_id);
    }
    if (response_expected) {
        // Armed before the first packet leaves, because the worker may receive the answer at any
        // moment after that; an answer that finds nothing armed is refused as a fault.
        ArmResponse(static_cast<int32_t>(header.message_id), context.get());
        context->response_event.Reset();
    }
    const uint8_t* p = chunks.GetSize() > 0 ? chunks.GetData() : nullptr;
    int left = chunks.GetSize();
    uint32_t fragment = 0;
    while (left > 4) {
        int32_t n = static_cast<int32_t>(LoadU32Le(p));
        if (n < 1 || n > left - 4) {
            return 0;
        }
        // The sequence runs on across the messages of this peer, while fragment_index restarts
        // with each message.
        header.sequence =
            static_cast<uint32_t>(platform::InterlockedIncrement(context->sequence_counter));
        header.fragment_index = ++fragment;
        // Set when the rest behind this chunk is too short for another one. For chunks of 4000 and
        // 100 bytes left is 4108, and 4108 - 4 - 4000 = 104 gives 0; then left is 104, and 104 - 4
        // - 100 = 0 gives 1.
        header.last_flag = left - 4 - n <= 4 ? 1 : 0;
        if (!SendPacket(p + 4, n, &header, force_crc, host, port)) {
            return 0;
        }
        p += 4 + n;
        left -= 4 + n;
    }
    return 1;
}

int CMsgSocket::SendPacket(const uint8_t* chunk, int length, PacketHeader* header, int force_crc,
                           const char* host, int port) {
    SOCKET socket = GetSocket();
    if (!header || socket == INVALID_SOCKET || socket == 0 || !IsConnected()) {
        return 0;
    }
    CByteBuffer packet;
    // The checksum is asked for by this call with exactly 1, or for all packets by the socket's
    // own option.
    if (!AppendPacket(chunk, length, *header, force_crc == 1 || crc_option_ != 0, &packet)) {
        return 0;
    }
    return SendAll(packet, host, port) == packet.GetSize() ? 1 : 0;
}

int CMsgSocket::SendBlock(const void* data, int length, const char* host, int port) {
    SOCKET socket = GetSocket();
    if (socket == INVALID_SOCKET || socket == 0 || !IsConnected()) {
        return 0;
    }
    CByteBuffer block;
    if (!AppendGreetingBlock(data, length, &block)) {
        return 0;
    }
    return SendAll(block, host, port) == length + kGreetingBlockHeadSize ? 1 : 0;
}

int CMsgSocket::SendRaw(SOCKET socket, const void* data, int length, const char*, int) {
    return platform::Send(socket, data, length);
}

// Returns the bytes handed over, which may be fewer than asked; callers compare the count with the
// full size. A full socket is waited for up to 1000 ms at a time, and progress allows a new wait,
// so a slow but steady peer is not cut off.
int CMsgSocket::SendAll(const CByteBuffer& buffer, const char* host, int port) {
    std::shared_ptr<Session> session = CurrentSession();
    const uint8_t* p = buffer.GetSize() > 0 ? buffer.GetData() : nullptr;
    int left = buffer.GetSize();
    int sent = 0;
    while (left > 0) {
        int n = SendRaw(GetSocket(), p, left, host, port);
        if (n > 0) {
            p += n;
            left -= n;
            sent += n;
            continue;
        }
        // Without a session there is no stop event that could end a wait, so a full socket then
        // ends the send.
        if (n != platform::SOCKET_ERROR ||
            platform::LastSocketError() != platform::WSAEWOULDBLOCK || !session) {
            break;
        }
        if (session->worker_started) {
            // The worker reports write readiness with FD_WRITE.
            platform::Waitable* objects[] = {&session->stop, &session->writable};
            if (platform::WaitForMultiple(objects, 1000) != platform::kWaitObject0 + 1) {
                break;
            }
        } else if (platform::WaitSocketWritable(GetSocket(), 1000) != 1 || session->stop.IsSet()) {
            break;  // before the worker exists (the greeting) the socket is polled here
        }
    }
    return sent;
}
