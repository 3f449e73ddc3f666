/*
 * Gives a non-blocking TCP socket an object whose handlers run as window messages. Each object
 * lazily makes one hidden popup window; the socket's readiness is posted to it as kSocketNotify,
 * and the window procedure finds the object through the window's user data and hands the event to
 * a handler. The handle, the window and the event mask change together: a socket is watched while
 * it is held, and watching ends before the handle is closed or given away. Failing calls leave
 * their code in a per-thread error value.
 */
#include "platform/net/async_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/net/socket.h"
#include "platform/sys/thread.h"

namespace platform {
namespace {

constexpr char kWindowClass[] = "Pelo Async Socket";

// Per thread, and written only on failure or by SetLastError: a successful call leaves the old
// code, so read it only after a call has failed.
thread_local int t_last_error = 0;

// Registration is tried once per process. The result is looked up on every call, so a registration
// that failed is reported each time and not tried again.
bool EnsureWindowClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClass window_class;
        window_class.name = kWindowClass;
        window_class.proc = [](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
            return DefWindowProc(hwnd, message, wParam, lParam);
        };
        RegisterWindowClass(window_class);
    });
    return IsWindowClassRegistered(kWindowClass);
}

bool FailWith(int error) {
    t_last_error = error;
    return false;
}

bool FailFromSocketLayer() {
    return FailWith(LastSocketError());
}

}  // namespace

AsyncSocket::AsyncSocket() = default;

// The qualified call fixes which Close runs: by now the derived part of the object is gone.
AsyncSocket::~AsyncSocket() {
    AsyncSocket::Close();
}

int AsyncSocket::GetLastError() {
    return t_last_error;
}

void AsyncSocket::SetLastError(int error) {
    t_last_error = error;
}

LRESULT AsyncSocket::WindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<AsyncSocket*>(GetWindowUserData(hwnd));
    if (message == kSocketNotify) {
        // Readiness of a handle this object no longer holds is stale.
        if (self && self->window_ == hwnd && static_cast<SOCKET>(wParam) == self->handle_) {
            // Nothing reads self after Dispatch returns, so a handler may close the socket, which
            // destroys this very window.
            self->Dispatch(SelectEvent(lParam), SelectError(lParam));
        }
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The window is made on the first call and reused later. It belongs to the thread that makes that
// call, so handlers run there, and only while that thread handles its messages. On failure events_
// keeps its old value and a new window stays; Create and Attach clean it up.
bool AsyncSocket::Watch(SOCKET socket, uint32_t events) {
    if (!window_) {
        if (!EnsureWindowClass()) {
            return FailWith(WSAENOBUFS);
        }
        HWND window = CreateWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
        if (!window) {
            return FailWith(WSAENOBUFS);
        }
        SetWindowProc(window, &AsyncSocket::WindowProc);
        SetWindowUserData(window, reinterpret_cast<intptr_t>(this));
        window_ = window;
    }
    if (!platform::AsyncSelect(socket, window_, kSocketNotify, events)) {
        return FailWith(WSAENOTSOCK);
    }
    events_ = events;
    return true;
}

// Must run while handle_ still names the socket, or the selection is not cancelled; callers reset
// handle_ afterwards.
void AsyncSocket::Unwatch() {
    if (handle_ != INVALID_SOCKET) {
        platform::AsyncSelect(handle_, 0, 0, 0);
    }
    if (window_) {
        // Cleared before the window goes, so a notification still queued for it finds no object
        // and is ignored.
        SetWindowUserData(window_, 0);
        if (GetWindowThreadId(window_) == CurrentThreadId()) {
            DestroyWindow(window_);
        } else {
            PostMessage(window_, WM_CLOSE, 0, 0);  // its own thread destroys it
        }
        window_ = 0;
    }
    events_ = 0;
}

bool AsyncSocket::Create(uint16_t port, uint32_t events, const char* address) {
    if (handle_ != INVALID_SOCKET) {
        return FailWith(WSAEINVAL);
    }
    SOCKET socket = CreateTcpSocket();
    if (socket == INVALID_SOCKET) {
        return FailFromSocketLayer();
    }
    if (port != 0 || address) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (address && inet_pton(AF_INET, address, &local.sin_addr) != 1) {
            CloseSocket(socket);
            return FailWith(WSAEINVAL);
        }
        if (platform::Bind(socket, local) != 0) {
            // Copied first, since closing the socket may replace the socket layer's last error.
            int error = LastSocketError();
            CloseSocket(socket);
            return FailWith(error);
        }
    }
    // Set before Watch so that Close, on failure, finds the socket and closes it.
    handle_ = socket;
    if (!Watch(socket, events)) {
        int error = t_last_error;
        Close();
        return FailWith(error);
    }
    return true;
}

// Takes ownership only on success. On failure the object is empty again and the socket is still
// open and the caller's to close, which Accept relies on.
bool AsyncSocket::Attach(SOCKET socket, uint32_t events) {
    if (handle_ != INVALID_SOCKET || socket == INVALID_SOCKET) {
        return FailWith(WSAEINVAL);
    }
    handle_ = socket;
    if (!Watch(socket, events)) {
        int error = t_last_error;
        Unwatch();
        handle_ = INVALID_SOCKET;
        return FailWith(error);
    }
    return true;
}

// The caller then owns the socket, which is open but no longer watched; an empty object gives
// INVALID_SOCKET.
SOCKET AsyncSocket::Detach() {
    SOCKET socket = handle_;
    Unwatch();
    handle_ = INVALID_SOCKET;
    return socket;
}

bool AsyncSocket::AsyncSelect(uint32_t events) {
    if (handle_ == INVALID_SOCKET) {
        return FailWith(WSAENOTSOCK);
    }
    return Watch(handle_, events);
}

// Returns false on every path, even when the connection is made at once. Callers tell a pending
// connect from a failed one by GetLastError, where WSAEWOULDBLOCK means the outcome comes through
// OnConnect.
bool AsyncSocket::Connect(const sockaddr_in& address) {
    if (handle_ == INVALID_SOCKET) {
        return FailWith(WSAENOTSOCK);
    }
    if (ConnectAsync(handle_, address) == 0) {
        // Done at once (loopback may): report it as a connect that ran, so the owner sees
        // the same order of events either way, then FD_WRITE once the selection is renewed.
        if (events_ & FD_CONNECT) {
            PostMessage(window_, kSocketNotify, static_cast<WPARAM>(handle_),
                        MakeSelectReply(FD_CONNECT, 0));
        }
        Watch(handle_, events_);
        return FailWith(WSAEWOULDBLOCK);
    }
    return FailFromSocketLayer();
}

bool AsyncSocket::Bind(const sockaddr_in& address) {
    if (handle_ == INVALID_SOCKET) {
        return FailWith(WSAENOTSOCK);
    }
    return platform::Bind(handle_, address) == 0 || FailFromSocketLayer();
}

bool AsyncSocket::Listen(int backlog) {
    if (handle_ == INVALID_SOCKET) {
        return FailWith(WSAENOTSOCK);
    }
    return platform::Listen(handle_, backlog) == 0 || FailFromSocketLayer();
}

bool AsyncSocket::Accept(AsyncSocket& target, sockaddr_in* peer) {
    if (handle_ == INVALID_SOCKET || target.handle_ != INVALID_SOCKET) {
        return FailWith(handle_ == INVALID_SOCKET ? WSAENOTSOCK : WSAEINVAL);
    }
    SOCKET socket = platform::Accept(handle_, peer);
    if (socket == INVALID_SOCKET) {
        return FailFromSocketLayer();
    }
    // An event mask of 0, as Close and Detach leave it, means the target is watched for all
    // events. The target's window is made on the accepting thread, so its handlers run there.
    if (!target.Attach(socket, target.events_ ? target.events_ : kAllSocketEvents)) {
        int error = t_last_error;
        CloseSocket(socket);
        return FailWith(error);
    }
    return true;
}

bool AsyncSocket::GetPeerName(sockaddr_in* address) {
    if (!address) {
        return FailWith(WSAEFAULT);
    }
    socklen_t length = sizeof *address;
    if (getpeername(handle_, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        // This calls the system directly, so the error comes from errno and not from
        // LastSocketError.
        return FailWith(SocketErrorFromErrno(errno));
    }
    return true;
}

bool AsyncSocket::GetSockName(sockaddr_in* address) {
    if (!address) {
        return FailWith(WSAEFAULT);
    }
    return GetSocketName(handle_, address) == 0 || FailFromSocketLayer();
}

// Makes one attempt and passes its count on; there is no loop here for a remainder, so the caller
// must compare the result with length.
int AsyncSocket::Send(const void* data, int length) {
    if (handle_ == INVALID_SOCKET) {
        FailWith(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    int sent = platform::Send(handle_, data, length);
    if (sent == SOCKET_ERROR) {
        FailFromSocketLayer();
    }
    return sent;
}

// A result of 0 is passed on as it is and leaves the last error alone.
int AsyncSocket::Receive(void* buffer, int size) {
    if (handle_ == INVALID_SOCKET) {
        FailWith(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    int got = Recv(handle_, buffer, size);
    if (got == SOCKET_ERROR) {
        FailFromSocketLayer();
    }
    return got;
}

bool AsyncSocket::ShutDown(int how) {
    if (handle_ == INVALID_SOCKET) {
        return FailWith(WSAENOTSOCK);
    }
    return Shutdown(handle_, how) == 0 || FailFromSocketLayer();
}

void AsyncSocket::Close() {
    if (handle_ == INVALID_SOCKET && !window_) {
        return;
    }
    // Kept because handle_ is reset before the socket is closed. Unwatching comes first, so the
    // selection never outlives the descriptor, whose number the system may reuse.
    SOCKET socket = handle_;
    Unwatch();
    handle_ = INVALID_SOCKET;
    if (socket != INVALID_SOCKET) {
        CloseSocket(socket);
    }
}

// Takes one event code, not a mask; a combined or unknown value reaches no handler.
void AsyncSocket::Dispatch(uint32_t event, int error) {
    switch (event) {
        case FD_READ:
            OnReceive(error);
            break;
        case FD_WRITE:
            OnSend(error);
            break;
        case FD_OOB:
            OnOutOfBandData(error);
            break;
        case FD_ACCEPT:
            OnAccept(error);
            break;
        case FD_CONNECT:
            OnConnect(error);
            break;
        case FD_CLOSE:
            OnClose(error);
            break;
        default:
            break;
    }
}

// An event whose handler is left as it is here is dropped. OnClose in particular releases nothing:
// the socket and window stay until Close or Detach.
void AsyncSocket::OnReceive(int) {}
void AsyncSocket::OnSend(int) {}
void AsyncSocket::OnOutOfBandData(int) {}
void AsyncSocket::OnAccept(int) {}
void AsyncSocket::OnConnect(int) {}
void AsyncSocket::OnClose(int) {}

}  // namespace platform
