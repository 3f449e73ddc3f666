// Socket readiness as messages: each selected socket sits in the epoll set of its window's
// queue, and readiness seen by that queue's wait becomes a posted message.
#include "platform/msg/socket_select.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/msg/queue_internal.h"

namespace platform {

// Several errno values share one code, for example EPIPE and ECONNRESET, and an unlisted one
// becomes WSAEINVAL. A nonzero errno therefore never turns into 0, which callers read as no error.
int SocketErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAEBADF;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so this label covers both.
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EINPROGRESS:
            return WSAEINPROGRESS;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return WSAEHOSTUNREACH;
        default:
            return WSAEINVAL;
    }
}

namespace msg_internal {
namespace {

enum class Mode { kIdle, kConnecting, kConnected, kListening };

// One selection, guarded by g_watch_mu. The pending and wanted flags decide which epoll events are
// asked for, so UpdateInterestLocked must run after a change to them.
struct Watch {
    uint32_t generation = 0;
    std::shared_ptr<Queue> queue;
    HWND hwnd = 0;
    uint32_t message = 0;
    uint32_t mask = 0;
    Mode mode = Mode::kIdle;
    bool read_pending = false;    // FD_READ posted, waiting for a receive
    bool accept_pending = false;  // FD_ACCEPT posted, waiting for an accept
    bool write_wanted = false;    // a writer waits for FD_WRITE
    bool eof = false;             // a receive saw the end of the stream
    bool finished = false;        // FD_CLOSE (or a failed connect) reported: no more polling
    int noted_error = 0;          // a hard error a receive saw first
    bool in_epoll = false;
    uint32_t interest = 0;
};

// Guards the watch table, its entries and g_generation. It is held while FindWindowRec and
// PostToWindow take later locks, so nothing here may be entered with the registry lock or a
// queue's lock held.
std::mutex g_watch_mu;
std::unordered_map<SOCKET, Watch>& Watches() {
    static auto* watches = new std::unordered_map<SOCKET, Watch>;
    return *watches;
}
// Equals the table's size; changed under g_watch_mu but read without it, so socket calls skip the
// lock while nothing is selected.
std::atomic<int> g_watch_total{0};
uint32_t g_generation = 0;

// Generation 3 and socket 7 give 0x0000000300000007. kRingTag would need socket -1 in the low
// half, which AsyncSelect refuses.
uint64_t Tag(SOCKET socket, const Watch& watch) {
    return static_cast<uint64_t>(watch.generation) << 32 | static_cast<uint32_t>(socket);
}

// Brings the socket's entry in its queue's epoll set in line with what it waits for.
void UpdateInterestLocked(SOCKET socket, Watch& watch) {
    uint32_t want = 0;
    // An idle or finished socket must leave the set altogether: epoll reports EPOLLERR and
    // EPOLLHUP even for an empty interest, and the wait would keep waking.
    bool listed = !watch.finished && watch.mode != Mode::kIdle;
    switch (watch.mode) {
        case Mode::kIdle:
            break;
        case Mode::kConnecting:
            // A connect that ends, well or badly, makes the socket writable.
            want = EPOLLOUT;
            break;
        case Mode::kListening:
            // The set is level-triggered, so asking for EPOLLIN while an FD_ACCEPT is still
            // unanswered would wake the wait again and again. FD_READ below works the same way.
            if ((watch.mask & FD_ACCEPT) && !watch.accept_pending) {
                want |= EPOLLIN;
            }
            break;
        case Mode::kConnected:
            // The end of the stream is always watched, so that polling stops after it.
            want = EPOLLRDHUP;
            if ((watch.mask & FD_READ) && !watch.read_pending && !watch.eof) {
                want |= EPOLLIN;
            }
            if ((watch.mask & FD_WRITE) && watch.write_wanted) {
                want |= EPOLLOUT;
            }
            break;
    }
    int epoll_fd = watch.queue->epoll_fd();
    epoll_event event{};
    event.events = want;
    event.data.u64 = Tag(socket, watch);
    if (listed && !watch.in_epoll) {
        // in_epoll and interest change only on success, so after a refusal the next call tries
        // again.
        if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, socket, &event) == 0) {
            watch.in_epoll = true;
            watch.interest = want;
        }
    } else if (listed && watch.interest != want) {
        if (epoll_ctl(epoll_fd, EPOLL_CTL_MOD, socket, &event) == 0) {
            watch.interest = want;
        }
    } else if (!listed && watch.in_epoll) {
        epoll_ctl(epoll_fd, EPOLL_CTL_DEL, socket, nullptr);
        watch.in_epoll = false;
    }
}

// Erasing ends the iterator and any reference to the Watch; callers must not touch either
// afterwards. The descriptor is taken out of epoll first, while the entry still holds its queue.
void RemoveLocked(std::unordered_map<SOCKET, Watch>::iterator it) {
    Watch& watch = it->second;
    if (watch.in_epoll) {
        epoll_ctl(watch.queue->epoll_fd(), EPOLL_CTL_DEL, it->first, nullptr);
    }
    watch.queue->watch_count().fetch_sub(1);
    g_watch_total.fetch_sub(1);
    Watches().erase(it);
}

// Reading SO_ERROR also clears it, so a second call would return 0; callers keep the result.
int PendingSocketError(SOCKET socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    return SocketErrorFromErrno(error);
}

int BytesAvailable(SOCKET socket) {
    int count = 0;
    return ioctl(socket, FIONREAD, &count) == 0 ? count : 0;
}

// The listening test has to come first: a listening socket's TCP state is not TCP_CLOSE either,
// and would pass for connected below.
Mode ModeOf(SOCKET socket) {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
        return Mode::kListening;
    }
    tcp_info info{};
    length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        if (info.tcpi_state == TCP_SYN_SENT) {
            return Mode::kConnecting;
        }
        if (info.tcpi_state != TCP_CLOSE) {
            return Mode::kConnected;
        }
        // Closed: either never connected, or a connection that already ended (its end is
        // then still to be reported).
        pollfd probe{socket, POLLRDHUP, 0};
        // The return value alone is not enough: a TCP socket that never connected also makes poll
        // return 1, with POLLHUP. POLLRDHUP shows that a stream existed and ended.
        return poll(&probe, 1, 0) == 1 && (probe.revents & POLLRDHUP) ? Mode::kConnected
                                                                      : Mode::kIdle;
    }
    sockaddr_storage peer{};
    length = sizeof peer;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 ? Mode::kConnected
                                                                                 : Mode::kIdle;
}

// Posts one readiness message; a window that is gone ends the selection.
bool PostEvent(SOCKET socket, const Watch& watch, uint32_t event, int error) {
    MSG msg{watch.hwnd, watch.message, static_cast<WPARAM>(socket), MakeSelectReply(event, error),
            0};
    // Exempt from the post limit, because HandleSocketEvent takes a refused post to mean the
    // window is gone and drops the selection.
    return PostToWindow(watch.hwnd, msg, true);
}

// Takes g_watch_mu itself and runs the change under it, so the change must not call anything that
// locks it again. A socket without a selection is ignored.
template <typename Change>
void NoteLocked(SOCKET socket, Change change) {
    if (g_watch_total.load() == 0) {
        return;
    }
    std::lock_guard lock(g_watch_mu);
    auto it = Watches().find(socket);
    if (it != Watches().end()) {
        change(it->second);
        UpdateInterestLocked(socket, it->second);
    }
}

}  // namespace

void HandleSocketEvent(Queue& queue, uint64_t tag, uint32_t events) {
    const SOCKET socket = static_cast<SOCKET>(tag & 0xFFFFFFFFu);
    const uint32_t generation = static_cast<uint32_t>(tag >> 32);
    std::lock_guard lock(g_watch_mu);
    auto it = Watches().find(socket);
    // The event was collected before the lock was taken. If socket 7 was selected again meanwhile,
    // its generation went from 3 to, say, 4, and the old event is dropped.
    if (it == Watches().end() || it->second.generation != generation ||
        it->second.queue.get() != &queue) {
        return;  // the selection changed since this poll
    }
    Watch& watch = it->second;
    bool posted_ok = true;
    // An event outside the mask is skipped without counting as a failure, so the state below still
    // advances. After one failed post no other is tried.
    auto post = [&](uint32_t event, int error) {
        if (posted_ok && (watch.mask & event)) {
            posted_ok = PostEvent(socket, watch, event, error);
        }
    };
    switch (watch.mode) {
        case Mode::kIdle:
            break;
        case Mode::kConnecting:
            if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
                int error = PendingSocketError(socket);
                post(FD_CONNECT, error);
                if (error != 0) {
                    // Takes the socket out of epoll until NoteSocketConnecting clears the flag for
                    // another attempt.
                    watch.finished = true;
                } else {
                    watch.mode = Mode::kConnected;
                    if (watch.mask & FD_WRITE) {
                        post(FD_WRITE, 0);
                    }
                    watch.write_wanted = false;
                }
            }
            break;
        case Mode::kListening:
            if ((events & EPOLLIN) && !watch.accept_pending && (watch.mask & FD_ACCEPT)) {
                post(FD_ACCEPT, 0);
                // One message per accept: further waiting connections are reported once
                // NoteSocketAccepted clears this.
                watch.accept_pending = true;
            }
            break;
        case Mode::kConnected: {
            const bool ended = events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
            int error = 0;
            if (events & (EPOLLERR | EPOLLHUP)) {
                error = PendingSocketError(socket);
                if (error == 0) {
                    // A receive that met the error first has already consumed it from the socket,
                    // so the noted one is reported in its place.
                    error = watch.noted_error;
                }
            }
            // At the end of the stream EPOLLIN is set even with nothing to read. With 10 bytes
            // left, FD_READ is posted and then FD_CLOSE; with 0 left, just FD_CLOSE.
            if ((events & EPOLLIN) && (watch.mask & FD_READ) && !watch.read_pending && !watch.eof &&
                error == 0 && (!ended || BytesAvailable(socket) > 0)) {
                post(FD_READ, 0);
                watch.read_pending = true;
            }
            if ((events & EPOLLOUT) && watch.write_wanted && !ended) {
                post(FD_WRITE, 0);
                watch.write_wanted = false;
            }
            if (ended) {
                post(FD_CLOSE, error);
                // The end stays signalled for good, so without this FD_CLOSE would be posted on
                // every wait.
                watch.finished = true;
            }
            break;
        }
    }
    if (!posted_ok) {
        // The reference to the watch is dead after this, hence the return before the interest
        // update.
        RemoveLocked(it);
        return;
    }
    UpdateInterestLocked(socket, watch);
}

void CancelWindowSockets(HWND hwnd) {
    if (g_watch_total.load() == 0) {
        return;
    }
    std::lock_guard lock(g_watch_mu);
    for (auto it = Watches().begin(); it != Watches().end();) {
        // Taken before the removal, which invalidates the current iterator but not the others.
        auto next = std::next(it);
        if (it->second.hwnd == hwnd) {
            RemoveLocked(it);
        }
        it = next;
    }
}

// Entries share ownership of their queue, so any left behind would keep it alive after its thread.
void CancelQueueSockets(Queue* queue) {
    if (g_watch_total.load() == 0) {
        return;
    }
    std::lock_guard lock(g_watch_mu);
    for (auto it = Watches().begin(); it != Watches().end();) {
        auto next = std::next(it);
        if (it->second.queue.get() == queue) {
            RemoveLocked(it);
        }
        it = next;
    }
}

}  // namespace msg_internal

using namespace msg_internal;

// Replaces an earlier selection of the same socket; with no events it just cancels, ignoring the
// window and message. The socket is made non-blocking and stays so, even after a cancel.
bool AsyncSelect(SOCKET socket, HWND hwnd, uint32_t message, uint32_t events) {
    if (socket < 0) {
        return false;
    }
    if (events == 0) {
        NoteSocketClosing(socket);
        return true;
    }
    int type = 0;
    socklen_t length = sizeof type;
    // The type is not used; the call fails when the descriptor is not a socket.
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        return false;
    }
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        return false;
    }
    std::lock_guard lock(g_watch_mu);
    std::shared_ptr<WindowRec> window = FindWindowRec(hwnd);
    if (!window) {
        return false;
    }
    auto it = Watches().find(socket);
    bool eof = false;
    if (it != Watches().end()) {
        // The end of the stream outlives a new selection, while the pending flags do not:
        // selecting again allows a fresh FD_READ or FD_ACCEPT at once.
        eof = it->second.eof;
        RemoveLocked(it);
    }
    Watch watch;
    watch.generation = ++g_generation;
    watch.queue = window->queue;
    watch.hwnd = hwnd;
    watch.message = message;
    watch.mask = events;
    // Asked of the system, since the socket may have connected or started listening before it was
    // selected.
    watch.mode = ModeOf(socket);
    watch.eof = eof;
    // A connected socket reports that it can be written once.
    watch.write_wanted = watch.mode == Mode::kConnected && (events & FD_WRITE);
    watch.queue->watch_count().fetch_add(1);
    g_watch_total.fetch_add(1);
    auto [placed, inserted] = Watches().emplace(socket, std::move(watch));
    UpdateInterestLocked(socket, placed->second);
    return true;
}

// Called after each receive with a WSA code as the error. Clearing read_pending asks for EPOLLIN
// again, so if 10 bytes waited and 4 were taken, the other 6 bring another FD_READ.
void NoteSocketReceive(SOCKET socket, int result, int error) {
    NoteLocked(socket, [&](Watch& watch) {
        if (result == 0) {
            watch.eof = true;
        } else if (result < 0 && error != WSAEWOULDBLOCK && error != WSAEINTR) {
            watch.noted_error = error;
        }
        watch.read_pending = false;
    });
}

// Asks for one FD_WRITE. Without a blocked send EPOLLOUT stays off, as a socket with buffer space
// is always writable.
void NoteSocketSendBlocked(SOCKET socket) {
    NoteLocked(socket, [](Watch& watch) { watch.write_wanted = true; });
}

void NoteSocketConnecting(SOCKET socket) {
    NoteLocked(socket, [](Watch& watch) {
        watch.mode = Mode::kConnecting;
        watch.finished = false;
    });
}

void NoteSocketListening(SOCKET socket) {
    NoteLocked(socket, [](Watch& watch) { watch.mode = Mode::kListening; });
}

// Takes the listening socket, not the one the accept returned.
void NoteSocketAccepted(SOCKET listening_socket) {
    NoteLocked(listening_socket, [](Watch& watch) { watch.accept_pending = false; });
}

// Belongs before the close: afterwards the number may already name another socket, whose selection
// would be removed instead. It locks g_watch_mu, so AsyncSelect calls it before taking that lock.
void NoteSocketClosing(SOCKET socket) {
    if (g_watch_total.load() == 0) {
        return;
    }
    std::lock_guard lock(g_watch_mu);
    auto it = Watches().find(socket);
    if (it != Watches().end()) {
        RemoveLocked(it);
    }
}

}  // namespace platform
