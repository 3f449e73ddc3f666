/*
 * Opens connections and binds through a proxy on top of AsyncSocket, and offers a variant that
 * waits for a connect to finish. Starting an operation connects to the proxy and records the
 * target; OnConnect then sends the first request, OnReceive exchanges replies and requests through
 * handshake_, and Finish or Fail ends it with a callback. operation_ ties these together: while it
 * is not kProxyOperationNone the stream belongs to the handshake, and the public Send and Receive
 * refuse to touch it. The blocking class dispatches messages while it waits for its handlers to
 * report success or failure.
 */
#include "base/proxy_socket.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/helpers.h"
#include "platform/msg/message_queue.h"

using platform::SOCKET_ERROR;
using platform::WSAEWOULDBLOCK;

namespace {

// A name (or dotted address) and port to an address; false for an empty name, a port out of
// range or a name that does not resolve.
bool Resolve(const char* host, int port, sockaddr_in* address) {
    if (!host || !*host || port < 0 || port > 0xFFFF) {
        return false;
    }
    return ResolveAddress(host, static_cast<uint16_t>(port), address) == 1;
}

// The steady clock does not jump when the system time is changed, so a deadline built on it holds.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CProxySocket::CProxySocket() = default;

CProxySocket::~CProxySocket() {
    CProxySocket::Close();
}

// Changes the type alone; the proxy's host, port and credentials stay as last set.
void CProxySocket::SetProxyType(int type) {
    proxy_type_ = type;
}

// A null host becomes empty, which Resolve refuses when a connection is tried. The old user and
// password remain stored but go unused while credentials_ is false.
void CProxySocket::SetProxy(int type, const char* proxy_host, int proxy_port) {
    proxy_type_ = type;
    proxy_host_ = proxy_host ? proxy_host : "";
    proxy_port_ = proxy_port;
    credentials_ = false;
}

// A null user or password counts as an empty one, and credentials_ is set even so: the handshake
// will then offer a login with empty fields.
void CProxySocket::SetProxyWithAuth(int type, const char* proxy_host, int proxy_port,
                                    const char* user, const char* password) {
    proxy_type_ = type;
    proxy_host_ = proxy_host ? proxy_host : "";
    proxy_port_ = proxy_port;
    user_ = user ? user : "";
    password_ = password ? password : "";
    credentials_ = true;
}

// Resetting the handshake makes BytesWanted 0, which is how the loop in OnReceive notices that a
// handler closed the socket. last_error_ is kept for whoever asks afterwards.
void CProxySocket::Close() {
    handshake_.Reset();
    operation_ = kProxyOperationNone;
    AsyncSocket::Close();
}

platform::SOCKET CProxySocket::Detach() {
    handshake_.Reset();
    operation_ = kProxyOperationNone;
    return AsyncSocket::Detach();
}

// Reports "would block" during a handshake, so that the caller waits for a notification and takes
// none of the proxy's reply. The handshake itself calls AsyncSocket::Receive and so bypasses this
// check; Send works the same way.
int CProxySocket::Receive(void* buffer, int size) {
    if (operation_ != kProxyOperationNone) {
        SetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return AsyncSocket::Receive(buffer, size);
}

int CProxySocket::Send(const void* data, int length) {
    if (operation_ != kProxyOperationNone) {
        SetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return AsyncSocket::Send(data, length);
}

// Takes operation_ as it is, which is none before an operation starts. The checks made ahead of
// connecting therefore set the operation themselves, since Validate refuses an HTTP target that is
// not a connect.
ProxyTarget CProxySocket::MakeTarget() const {
    ProxyTarget target;
    target.type = proxy_type_;
    target.operation = operation_;
    target.address = target_address_;
    target.port = target_port_;
    target.host = target_host_;
    target.credentials = credentials_;
    target.user = user_;
    target.password = password_;
    return target;
}

// True also when the connect is merely under way; its result then arrives in OnConnect. A proxy
// host that does not resolve, or a port out of range, sets WSAEINVAL.
bool CProxySocket::ConnectToProxy() {
    sockaddr_in proxy{};
    if (!Resolve(proxy_host_.c_str(), proxy_port_, &proxy)) {
        SetLastError(platform::WSAEINVAL);
        return false;
    }
    return AsyncSocket::Connect(proxy) || GetLastError() == WSAEWOULDBLOCK;
}

int CProxySocket::ConnectAddress(const sockaddr* address, int length) {
    last_error_ = kProxyErrorNone;
    if (!address || length < static_cast<int>(sizeof(sockaddr_in))) {
        SetLastError(platform::WSAEFAULT);
        return 0;
    }
    if (address->sa_family != AF_INET) {
        SetLastError(platform::WSAEAFNOSUPPORT);
        return 0;
    }
    sockaddr_in target{};
    // Copied as bytes, so the caller's address needs no particular alignment.
    std::copy_n(reinterpret_cast<const uint8_t*>(address), sizeof target,
                reinterpret_cast<uint8_t*>(&target));
    if (proxy_type_ == kProxyNone) {
        return AsyncSocket::Connect(target) ? 1 : 0;
    }
    ProxyTarget check = MakeTarget();
    check.operation = kProxyOperationConnect;
    check.address = target.sin_addr.s_addr;
    check.port = target.sin_port;
    // target_host_ may still hold the name from an earlier connect, which must not be checked
    // against this target.
    check.host.clear();
    if (ProxyHandshake::Validate(check) != kProxyErrorNone) {
        last_error_ = kProxyErrorHandshake;
        SetLastError(platform::WSAEINVAL);
        return 0;
    }
    if (!ConnectToProxy()) {
        last_error_ = kProxyErrorConnectFailed;
        return 0;
    }
    // State is recorded only after the connection to the proxy has started, so a failed attempt
    // does not leave a new operation pending.
    handshake_.Reset();
    target_address_ = target.sin_addr.s_addr;
    target_port_ = target.sin_port;
    target_host_.clear();
    operation_ = kProxyOperationConnect;
    // The result is 0 even if the proxy connected at once, because the handshake is still to come.
    // Callers tell this from a failure by WSAEWOULDBLOCK.
    SetLastError(WSAEWOULDBLOCK);
    return 0;
}

int CProxySocket::Connect(const char* host, int port) {
    last_error_ = kProxyErrorNone;
    if (port < 0 || port > 0xFFFF) {
        SetLastError(platform::WSAEINVAL);
        return 0;
    }
    const std::string name = host ? host : "";
    sockaddr_in address{};
    // The name is looked up locally first, whatever the proxy type. Only if that fails is it left
    // to the proxy, with address 0 marking the case.
    const bool resolved = Resolve(name.c_str(), port, &address);
    if (proxy_type_ == kProxyNone) {
        if (!resolved) {
            SetLastError(platform::WSAEINVAL);
            return 0;
        }
        return AsyncSocket::Connect(address) ? 1 : 0;
    }
    // Everything the request will carry is checked before anything goes out.
    ProxyTarget check = MakeTarget();
    check.operation = kProxyOperationConnect;
    check.address = resolved ? address.sin_addr.s_addr : 0;
    check.port = htons(static_cast<uint16_t>(port));
    check.host = name;
    if (ProxyHandshake::Validate(check) != kProxyErrorNone) {
        last_error_ = kProxyErrorHandshake;
        SetLastError(platform::WSAEINVAL);
        return 0;
    }
    if (resolved) {
        int result = ConnectAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (result || GetLastError() == WSAEWOULDBLOCK) {
            // Set after the call because ConnectAddress clears the name. An HTTP request then
            // carries the name, while SOCKS sends the resolved address.
            target_host_ = name;
        }
        return result;
    }
    if (proxy_type_ == kProxySocks4) {
        last_error_ = kProxyErrorNameNotResolved;
        SetLastError(platform::WSAEINVAL);
        return 0;
    }
    if (!ConnectToProxy()) {
        last_error_ = kProxyErrorConnectFailed;
        return 0;
    }
    handshake_.Reset();
    target_port_ = check.port;
    target_address_ = 0;
    target_host_ = name;
    operation_ = kProxyOperationConnect;
    // On this path 1 means only that the proxy connection has started, whereas the resolved path
    // signals the same with 0 and WSAEWOULDBLOCK. A caller has to accept both.
    return 1;
}

// The bind request carries the given address with port 0. The name is cleared so that a leftover
// one cannot be sent in place of a zero address.
int CProxySocket::ListenViaProxy(const sockaddr_in& address) {
    last_error_ = kProxyErrorNone;
    if (proxy_type_ < kProxySocks4 || proxy_type_ > kProxySocks5) {
        SetLastError(platform::WSAEINVAL);
        return 0;  // only SOCKS can bind
    }
    if (!ConnectToProxy()) {
        last_error_ = kProxyErrorConnectFailed;
        return 0;
    }
    handshake_.Reset();
    target_port_ = 0;
    target_address_ = address.sin_addr.s_addr;
    target_host_.clear();
    operation_ = kProxyOperationListen;
    return 1;
}

int CProxySocket::Listen() {
    return AsyncSocket::Listen(5) ? 1 : 0;
}

// After a proxied bind the peer's data flows over the connection to the proxy, so there is nothing
// to accept: that handle itself moves to the given socket. On success this object no longer owns
// one.
int CProxySocket::AcceptViaProxy(platform::AsyncSocket& socket) {
    if (proxy_type_ == kProxyNone) {
        return AsyncSocket::Accept(socket) ? 1 : 0;
    }
    platform::SOCKET handle = Detach();
    if (handle == platform::INVALID_SOCKET) {
        SetLastError(platform::WSAENOTSOCK);
        return 0;
    }
    if (!socket.Attach(handle, platform::kAllSocketEvents)) {
        // Nobody took it: it stays ours, so it is not lost.
        Attach(handle, platform::kAllSocketEvents);
        return 0;
    }
    return 1;
}

void CProxySocket::OnConnect(int error) {
    AsyncSocket::OnConnect(error);
    if (error != 0) {
        handshake_.Reset();
        operation_ = kProxyOperationNone;
        return;
    }
    // With no operation this was a direct connect. A step other than 0 means the first request has
    // already gone out, so a repeated notification must not send it again.
    if (operation_ == kProxyOperationNone || handshake_.step() != 0) {
        return;
    }
    SendFirstRequest();
}

void CProxySocket::SendFirstRequest() {
    std::vector<uint8_t> request;
    if (handshake_.Start(MakeTarget(), &request) != ProxyHandshake::Status::kWaiting) {
        Fail(handshake_.error());
        return;
    }
    const int length = static_cast<int>(request.size());
    // A partial send counts as a failure, because nothing here keeps the unsent rest for later.
    if (AsyncSocket::Send(request.data(), length) != length) {
        Fail(kProxyErrorHandshake);
    }
}

void CProxySocket::OnReceive(int error) {
    if (operation_ == kProxyOperationNone) {
        AsyncSocket::OnReceive(error);
        return;
    }
    if (error != 0 || handshake_.step() == 0) {
        Fail(kProxyErrorHandshake);  // data before any request went out
        return;
    }
    uint8_t buffer[512];
    for (;;) {
        // The buffer does not limit a SOCKS reply: the longest, a SOCKS5 one with a 255-byte name,
        // is 4 + 1 + 255 + 2 = 262 bytes.
        const size_t wanted = std::min(handshake_.BytesWanted(), sizeof buffer);
        if (wanted == 0) {
            return;  // closed or finished by a handler
        }
        // Never more than the reply still owes: what follows it belongs to the tunnel.
        const int got = AsyncSocket::Receive(buffer, static_cast<int>(wanted));
        if (got == SOCKET_ERROR && GetLastError() == WSAEWOULDBLOCK) {
            return;  // the rest comes with the next notification
        }
        // 0 means the proxy closed its side, which before the end of the handshake is as fatal as
        // an error.
        if (got <= 0) {
            Fail(kProxyErrorHandshake);
            return;
        }
        size_t used = 0;
        std::vector<uint8_t> send;
        const ProxyHandshake::Status status =
            handshake_.Feed(buffer, static_cast<size_t>(got), &used, &send);
        if (status == ProxyHandshake::Status::kFailed || used != static_cast<size_t>(got)) {
            Fail(status == ProxyHandshake::Status::kFailed ? handshake_.error()
                                                           : kProxyErrorHandshake);
            return;
        }
        if (!send.empty()) {
            const int length = static_cast<int>(send.size());
            if (AsyncSocket::Send(send.data(), length) != length) {
                Fail(kProxyErrorHandshake);
                return;
            }
        }
        if (status == ProxyHandshake::Status::kDone) {
            Finish();
            return;
        }
        if (status == ProxyHandshake::Status::kListenBound) {
            uint32_t address = handshake_.bound_address();
            uint16_t port = handshake_.bound_port();
            // 0 means the reply gave no usable IPv4 address, so the address this socket is
            // connected to, the proxy's, is reported with the port from the reply.
            if (address == 0) {
                sockaddr_in proxy{};
                if (!GetPeerName(&proxy)) {
                    Fail(kProxyErrorHandshake);
                    return;
                }
                address = proxy.sin_addr.s_addr;
            }
            // The loop goes on afterwards to collect the second reply. If the handler closes the
            // socket instead, BytesWanted is 0 on the next pass and the loop ends.
            OnListenFinished(&address, &port);
        }
    }
}

void CProxySocket::OnClose(int error) {
    if (operation_ != kProxyOperationNone) {
        Fail(kProxyErrorHandshake);  // the proxy ended the connection mid-handshake
        return;
    }
    AsyncSocket::OnClose(error);
}

// Close clears operation_, so it is saved first for the callback. The callback comes last: by then
// the error is set and the socket closed, and the handler can start a new attempt.
void CProxySocket::Fail(int error) {
    const int operation = operation_;
    last_error_ = error;
    Close();
    OnProxyOperationFailed(operation);
}

// The operation is cleared before the callback, so that Send and Receive already work inside the
// handler. A bind is announced as an incoming connection, a connect as a socket ready for writing.
void CProxySocket::Finish() {
    const int operation = operation_;
    handshake_.Reset();
    operation_ = kProxyOperationNone;
    if (operation == kProxyOperationListen) {
        OnAccept(0);
    } else {
        OnSend(0);
    }
}

CBlockingProxySocket::CBlockingProxySocket() = default;

CBlockingProxySocket::~CBlockingProxySocket() {
    CProxySocket::Close();
}

void CBlockingProxySocket::OnSend(int error) {
    CProxySocket::OnSend(error);
    ++write_count_;
    // A proxied connect: the proxy connection, then the explicit one at the end of the
    // handshake. A direct one has only the first.
    if (write_count_ == 2 || (GetProxyType() == kProxyNone && write_count_ == 1)) {
        completion_.Set();
    }
}

// Only raises a flag; the loop in ConnectWithTimeout sees it after dispatching the message and
// closes the socket there.
void CBlockingProxySocket::OnConnect(int error) {
    CProxySocket::OnConnect(error);
    if (error != 0) {
        failed_ = true;
    }
}

void CBlockingProxySocket::OnProxyOperationFailed(int) {
    failed_ = true;
}

void CBlockingProxySocket::OnListenFinished(uint32_t*, uint16_t*) {}

// Returns 1 once completion_ is set and 0 otherwise. The deadline is fixed at the start, so
// arriving messages cannot stretch the wait; 3 seconds add 3000 ms, and a negative value counts as
// 0.
int CBlockingProxySocket::ConnectWithTimeout(const char* host, int port, int type,
                                             const char* proxy_host, int proxy_port,
                                             const char* user, const char* password, int seconds,
                                             int) {
    const int64_t deadline = NowMs() + static_cast<int64_t>(std::max(seconds, 0)) * 1000;
    switch (type) {
        case kProxyNone:
            SetProxyType(kProxyNone);
            break;
        case kProxySocks4:
        case kProxySocks4a:
            SetProxy(type, proxy_host, proxy_port);
            break;
        case kProxySocks5:
        case kProxyHttp:
            // Given means present: the game always passes its settings, empty or not.
            if (user) {
                SetProxyWithAuth(type, proxy_host, proxy_port, user, password);
            } else {
                SetProxy(type, proxy_host, proxy_port);
            }
            break;
        default:
            // An unknown type leaves before the Close below, so a socket from an earlier call
            // stays open.
            return 0;
    }
    Close();  // a socket left from an earlier call
    if (!Create(0, platform::kAllSocketEvents)) {
        return 0;
    }
    // The event, the count and the flag are cleared before Connect, or leftovers from an earlier
    // call could end this one at once.
    completion_.Reset();
    write_count_ = 0;
    failed_ = false;
    if (!Connect(host, port) && GetLastError() != WSAEWOULDBLOCK) {
        Close();
        return 0;  // nothing is under way: waiting would only run out the time
    }
    for (;;) {
        platform::MSG msg;
        // The queue is emptied before each wait, so that handlers run and their results are seen
        // before this thread sleeps.
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
            if (msg.message == platform::WM_QUIT) {
                Close();
                // The quit belongs to the caller's loop.
                platform::PostQuitMessage(static_cast<int>(msg.wParam));
                return 0;
            }
            platform::DispatchMessage(&msg);
        }
        if (failed_) {
            Close();
            return 0;
        }
        // Clamped at 0, since a negative remainder cast to an unsigned 32-bit value would become a
        // very long wait.
        const int64_t left = std::max<int64_t>(deadline - NowMs(), 0);
        platform::Waitable* const objects[] = {&completion_};
        const uint32_t result =
            platform::MsgWaitForMultipleObjects(objects, static_cast<uint32_t>(left));
        if (result == platform::kWaitObject0) {
            return 1;
        }
        // With one object in the list, index 1 means that messages are waiting. Requiring time
        // left ends the loop at the deadline even if messages keep coming; a timeout or any other
        // result closes the socket below.
        if (result == platform::kWaitObject0 + 1 && left > 0) {
            continue;
        }
        Close();
        return 0;
    }
}
