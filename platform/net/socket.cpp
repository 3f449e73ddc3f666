// TCP sockets over the POSIX calls, with the socket-call error numbers of socket_select.h.
#include "platform/net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Each thread has its own copy, and a successful call leaves it unchanged, so it means something
// only right after a call that failed.
thread_local int t_last_error = 0;

// Translates an errno value and returns SOCKET_ERROR, so a caller can store the error and return
// in one expression. Functions that return a handle call it for its effect and return
// INVALID_SOCKET themselves.
int Fail(int error) {
    t_last_error = SocketErrorFromErrno(error);
    return SOCKET_ERROR;
}

// The steady clock keeps deadlines and connection ages right when the wall clock is set.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The sockets this layer opened, with the time each was seen connected (0 not yet).
struct OpenSockets {
    std::mutex mu;
    std::unordered_map<SOCKET, int64_t> connected_at;
};
// Allocated once and not destroyed, so sockets can still be closed while static objects are being
// torn down.
OpenSockets& Open() {
    static auto* open = new OpenSockets;
    return *open;
}

// Assigns rather than inserts, so a descriptor number the system hands out again starts with a
// fresh time.
void Track(SOCKET socket, bool connected) {
    std::lock_guard lock(Open().mu);
    Open().connected_at[socket] = connected ? NowMs() : 0;
}

// Only a 0 entry is filled in: the first time seen stays, and a handle not in the table is
// ignored.
void MarkConnected(SOCKET socket) {
    std::lock_guard lock(Open().mu);
    auto it = Open().connected_at.find(socket);
    if (it != Open().connected_at.end() && it->second == 0) {
        it->second = NowMs();
    }
}

// Moves a descriptor off 0..2, where it would pass for no socket or a standard stream.
SOCKET Raise(int fd) {
    // A failed call's -1 passes straight through with errno untouched, so callers check once,
    // after this.
    if (fd < 0 || fd > 2) {
        return fd;
    }
    // Takes the lowest free descriptor from 3 up. The duplicate does not inherit close-on-exec, so
    // it is requested here.
    int raised = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close() may overwrite errno, so the duplication's error is kept and put back for the
    // caller's Fail(errno).
    int error = errno;
    close(fd);
    if (raised < 0) {
        errno = error;
    }
    return raised;
}

bool IsOpenHere(SOCKET socket) {
    std::lock_guard lock(Open().mu);
    return Open().connected_at.count(socket) != 0;
}

// Erasing the entry under the lock decides who closes: of two racing calls, one finds it and the
// other gets WSAENOTSOCK. The erase must come before close(), because from then on another thread
// may be given the same number and Track it.
int CloseTracked(SOCKET socket) {
    {
        std::lock_guard lock(Open().mu);
        if (Open().connected_at.erase(socket) == 0) {
            t_last_error = WSAENOTSOCK;
            return SOCKET_ERROR;
        }
    }
    // Runs while the number still belongs to this socket; after close() it could already name
    // another one.
    NoteSocketClosing(socket);
    // An interrupted close counts as done. Linux has released the descriptor by then, and a retry
    // could hit a new socket with the same number.
    return close(socket) == 0 || errno == EINTR ? 0 : Fail(errno);
}

}  // namespace

int LastSocketError() {
    return t_last_error;
}

SOCKET CreateTcpSocket() {
    SOCKET socket = Raise(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (socket < 0) {
        Fail(errno);
        return INVALID_SOCKET;
    }
    Track(socket, false);
    return socket;
}

int CloseSocket(SOCKET socket) {
    return CloseTracked(socket);
}

// The handle is checked before the option is set, so a descriptor this layer did not open is left
// unchanged.
int AbortSocket(SOCKET socket) {
    if (!IsOpenHere(socket)) {
        t_last_error = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    // Linger on with a zero time makes close() drop unsent data and send a reset.
    linger option{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    return CloseTracked(socket);
}

int SetSocketBlocking(SOCKET socket, bool blocking) {
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0) {
        return Fail(errno);
    }
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return fcntl(socket, F_SETFL, flags) == 0 ? 0 : Fail(errno);
}

// Leaves the socket non-blocking whatever the outcome. While the connect runs, the entry in the
// table stays 0 until MarkConnected or SocketConnectSeconds fills it in.
int ConnectAsync(SOCKET socket, const sockaddr_in& address) {
    if (SetSocketBlocking(socket, false) != 0) {
        return SOCKET_ERROR;
    }
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        MarkConnected(socket);
        return 0;
    }
    if (errno == EINPROGRESS) {
        NoteSocketConnecting(socket);
        t_last_error = WSAEWOULDBLOCK;
        return SOCKET_ERROR;
    }
    return Fail(errno);
}

int ConnectWithTimeout(SOCKET socket, const sockaddr_in& address, int seconds) {
    if (ConnectAsync(socket, address) == 0) {
        return 0;
    }
    // WSAEWOULDBLOCK is the one failure that means the connect is under way; another error is
    // final and already stored.
    if (t_last_error != WSAEWOULDBLOCK) {
        return SOCKET_ERROR;
    }
    // Widened before multiplying, so the product is not computed in int: 3 seconds give 3000 ms. A
    // negative time counts as 0, which still polls once.
    const int64_t deadline = NowMs() + static_cast<int64_t>(seconds < 0 ? 0 : seconds) * 1000;
    for (;;) {
        pollfd entry{socket, POLLOUT, 0};
        // Recomputed on each turn, so a wait interrupted by signals does not start its full time
        // again.
        int64_t left = deadline - NowMs();
        int ready = poll(&entry, 1, static_cast<int>(left < 0 ? 0 : left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Fail(errno);
        }
        // The socket is left open with its connect still pending; closing it is up to the caller.
        if (ready == 0) {
            t_last_error = WSAETIMEDOUT;
            return SOCKET_ERROR;
        }
        // A failed connect makes the socket writable too, so only SO_ERROR tells success from
        // refusal.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return Fail(errno);
        }
        if (error != 0) {
            return Fail(error);
        }
        MarkConnected(socket);
        return 0;
    }
}

int Bind(SOCKET socket, const sockaddr_in& address) {
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
               ? 0
               : Fail(errno);
}

int SetReuseAddress(SOCKET socket) {
    int on = 1;
    return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : Fail(errno);
}

int Listen(SOCKET socket, int backlog) {
    if (listen(socket, backlog) != 0) {
        return Fail(errno);
    }
    NoteSocketListening(socket);
    return 0;
}

SOCKET Accept(SOCKET socket, sockaddr_in* peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd = accept4(socket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    // Saved at once, since the note below may change errno. The note is made for failed accepts as
    // well.
    int error = errno;
    NoteSocketAccepted(socket);
    if (fd < 0) {
        Fail(error);
        return INVALID_SOCKET;
    }
    fd = Raise(fd);
    if (fd < 0) {
        Fail(errno);
        return INVALID_SOCKET;
    }
    if (peer) {
        *peer = address;
    }
    // The connection's age counts from its accept.
    Track(fd, true);
    return fd;
}

int GetSocketName(SOCKET socket, sockaddr_in* address) {
    socklen_t length = sizeof *address;
    return getsockname(socket, reinterpret_cast<sockaddr*>(address), &length) == 0 ? 0
                                                                                   : Fail(errno);
}

int Send(SOCKET socket, const void* data, int length) {
    // Cast to size_t, a negative length would become a huge one.
    if (length < 0) {
        t_last_error = WSAEINVAL;
        return SOCKET_ERROR;
    }
    ssize_t sent;
    do {
        sent = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // errno is read before the note, which may change it. The note is what lets FD_WRITE
        // follow once the socket drains.
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            NoteSocketSendBlocked(socket);
        }
        return Fail(error);
    }
    return static_cast<int>(sent);
}

int Recv(SOCKET socket, void* buffer, int size) {
    if (size < 0) {
        t_last_error = WSAEINVAL;
        return SOCKET_ERROR;
    }
    ssize_t got;
    do {
        got = recv(socket, buffer, static_cast<size_t>(size), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        int error = errno;
        int code = SocketErrorFromErrno(error);
        // Every outcome of recv is reported, including the end of the stream (0) below.
        // t_last_error is set after the note, so it holds this call's code on return.
        NoteSocketReceive(socket, SOCKET_ERROR, code);
        t_last_error = code;
        return SOCKET_ERROR;
    }
    NoteSocketReceive(socket, static_cast<int>(got), 0);
    return static_cast<int>(got);
}

int Shutdown(SOCKET socket, int how) {
    // A value other than SD_RECEIVE or SD_SEND shuts down both directions.
    int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    return shutdown(socket, mode) == 0 ? 0 : Fail(errno);
}

int WaitSocketWritable(SOCKET socket, int timeout_ms) {
    const int64_t deadline = NowMs() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        pollfd entry{socket, POLLOUT, 0};
        int64_t left = deadline - NowMs();
        int ready = poll(&entry, 1, static_cast<int>(left < 0 ? 0 : left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Fail(errno);
        }
        if (ready == 0) {
            return 0;
        }
        // poll reports these conditions without being asked. If SO_ERROR holds nothing, as for a
        // bad descriptor where getsockopt itself fails, the poll bits choose between EBADF and
        // ECONNRESET.
        if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
            return Fail(error != 0 ? error : (entry.revents & POLLNVAL ? EBADF : ECONNRESET));
        }
        return 1;
    }
}

int SocketConnectSeconds(SOCKET socket) {
    if (socket < 0) {
        return -1;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return -1;
    }
    int64_t now = NowMs();
    std::lock_guard lock(Open().mu);
    auto it = Open().connected_at.find(socket);
    if (it == Open().connected_at.end()) {
        return 0;  // connected, but not made here: no start time is known
    }
    // The age then starts at this call, so the first answer is 0.
    if (it->second == 0) {
        it->second = now;  // a connect that ended without this layer seeing it
    }
    // Truncated to whole seconds: 2999 ms gives 2.
    return static_cast<int>((now - it->second) / 1000);
}

}  // namespace platform
