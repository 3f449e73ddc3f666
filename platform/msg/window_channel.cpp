// The window channel: endpoints of windows that other processes reach, their listener
// threads, and the sending side of posts, sends and probes to such windows.
#include "platform/msg/window_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/msg/channel_frame.h"
#include "platform/msg/queue_internal.h"
#include "platform/sys/temp_folder.h"

namespace platform {
namespace msg_internal {
namespace {

constexpr uint64_t kFrameDeadlineMs = 5000;  // a connection must deliver its frame by then
constexpr uint64_t kPostWaitMs = 1000;       // a post waits this long for its answer
constexpr uint64_t kProbeWaitMs = 500;       // IsWindow's connect
constexpr size_t kMaxConnections = 64;       // per endpoint; more are closed at once
constexpr int kMaxQueuedSends = 256;         // per endpoint, waiting for the window's thread

// ---- log and peer credentials ----

std::mutex& HookMutex() {
    static std::mutex* mu = new std::mutex;
    return *mu;
}

std::function<void(const std::string&)>& LogSink() {
    static auto* sink = new std::function<void(const std::string&)>;
    return *sink;
}

std::function<bool(int, uint32_t*)>& PeerUidReader() {
    static auto* reader = new std::function<bool(int, uint32_t*)>;
    return *reader;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(HookMutex());
        sink = LogSink();
    }
    std::string line = std::string("window channel: ") + text;
    if (sink) {
        sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

bool ReadPeerUid(int fd, uint32_t* uid) {
    std::function<bool(int, uint32_t*)> reader;
    {
        std::lock_guard lock(HookMutex());
        reader = PeerUidReader();
    }
    if (reader) {
        return reader(fd, uid);
    }
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return false;
    }
    *uid = cred.uid;
    return true;
}

// True when the peer is our own user; else logs and the caller closes.
bool PeerIsOurs(int fd, HWND hwnd, const char* side) {
    uint32_t uid = 0;
    if (!ReadPeerUid(fd, &uid)) {
        Log("%s of window %u: the peer's user id cannot be read; closed", side, hwnd);
        return false;
    }
    if (uid != static_cast<uint32_t>(geteuid())) {
        Log("%s of window %u: peer of user %u, not ours (%u); closed", side, hwnd, uid,
            static_cast<uint32_t>(geteuid()));
        return false;
    }
    return true;
}

// ---- folder and paths ----

bool CheckedFolder(std::string* folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (runtime != nullptr && runtime[0] == '/') {
        path = runtime;
        if (path.back() != '/') {
            path.push_back('/');
        }
        path += "pelo/";
    } else {
        path = TempFolder() + "pelo-" + std::to_string(geteuid()) + "/";
    }
    std::string bare = path.substr(0, path.size() - 1);
    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) {
        Log("folder %s cannot be made: %s", bare.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(bare.c_str(), &st) != 0) {
        Log("folder %s cannot be read: %s", bare.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Log("%s is not a folder; refused", bare.c_str());
        return false;
    }
    if (st.st_uid != geteuid()) {
        Log("folder %s belongs to user %u; refused", bare.c_str(),
            static_cast<uint32_t>(st.st_uid));
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        Log("folder %s is open to others (mode %03o); refused", bare.c_str(),
            static_cast<unsigned>(st.st_mode & 0777));
        return false;
    }
    *folder = path;
    return true;
}

bool MakeAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) {
        Log("socket path %s is too long", path.c_str());
        return false;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

std::string EndpointName(HWND hwnd) {
    return "wnd-" + std::to_string(hwnd);
}

// A socket file that no listener answers is left by a process that died; removed when it
// is still the file that refused (same inode).
void RemoveStale(const std::string& path, const struct stat& before) {
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_uid == geteuid() &&
        now.st_ino == before.st_ino && now.st_dev == before.st_dev) {
        unlink(path.c_str());
    }
}

enum class Reach { kConnected, kGone, kRefused };

// Connects to the endpoint at `path` by the deadline (0: none).
int ConnectPath(const std::string& path, HWND hwnd, uint64_t deadline, Reach* reach) {
    *reach = Reach::kRefused;
    sockaddr_un address;
    if (!MakeAddress(path, &address)) {
        return -1;
    }
    for (;;) {
        struct stat before;
        if (lstat(path.c_str(), &before) != 0) {
            *reach = Reach::kGone;
            return -1;
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            Log("no socket for window %u: %s", hwnd, std::strerror(errno));
            return -1;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            *reach = Reach::kConnected;
            return fd;
        }
        int error = errno;
        close(fd);
        if (error == EAGAIN || error == EINTR) {
            // The listener's backlog is full: it is alive and busy.
            if (deadline != 0 && NowMs() >= deadline) {
                Log("window %u does not accept connections; given up", hwnd);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (error == ECONNREFUSED) {
            RemoveStale(path, before);
        }
        *reach = Reach::kGone;
        return -1;
    }
}

// ---- endpoints ----

// A sent message from another process, with the copy of its data and the connection its
// answer goes back on. The answer is written on the window's thread as soon as the
// procedure returns, so it is on its way even when that thread ends the process next.
struct RemoteSent : SentItem {
    std::vector<uint8_t> data;
    COPYDATASTRUCT copy{};
    int answer_fd = -1;
    std::shared_ptr<std::atomic<int>> queued;  // the endpoint's count of sends in the queue

    ~RemoteSent() {
        if (answer_fd >= 0) {
            close(answer_fd);
        }
        if (queued) {
            queued->fetch_sub(1);
        }
    }
};

// Writes one answer frame and closes the connection. A frame of 48 bytes fits the buffer of
// a fresh connection; a sender that left gets nothing.
void WriteAnswer(int fd, HWND hwnd, bool ok, LRESULT result) {
    ChannelFrame answer;
    answer.kind = ChannelKind::kAnswer;
    answer.hwnd = hwnd;
    answer.wParam = ok ? 1 : 0;
    answer.lParam = static_cast<uint64_t>(result);
    std::vector<uint8_t> bytes = BuildChannelFrame(answer);
    ssize_t ignored = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    close(fd);
}

// Called once per item, by the thread that handled it or by its queue's end.
void AnswerRemoteSent(RemoteSent* item) {
    bool ok;
    LRESULT result;
    {
        std::lock_guard lock(item->mu);
        ok = item->state == SentItem::State::kDone;
        result = item->result;
    }
    if (item->answer_fd >= 0) {
        WriteAnswer(item->answer_fd, item->hwnd, ok, result);
        item->answer_fd = -1;
    }
    if (item->queued) {
        item->queued->fetch_sub(1);
        item->queued.reset();
    }
}

class Endpoint : public std::enable_shared_from_this<Endpoint> {
public:
    Endpoint(HWND hwnd, std::string path, int listen_fd, int wake_fd)
        : hwnd_(hwnd), path_(std::move(path)), listen_fd_(listen_fd), wake_fd_(wake_fd) {}
    ~Endpoint() {
        close(listen_fd_);
        close(wake_fd_);
    }

    bool Start() {
        try {
            thread_ = std::thread([self = shared_from_this()] { self->Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Stops the listener, drops the connections still reading and removes the socket file.
    // Sends already queued keep their connections and are answered when handled.
    void Stop() {
        stop_.store(true);
        uint64_t one = 1;
        while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        unlink(path_.c_str());
    }

private:
    struct Connection {
        int fd = -1;
        std::vector<uint8_t> buffer;
        uint64_t deadline = 0;
    };

    void Run() {
        while (!stop_.load()) {
            std::vector<pollfd> fds;
            std::vector<uint64_t> ids;
            fds.push_back({listen_fd_, POLLIN, 0});
            fds.push_back({wake_fd_, POLLIN, 0});
            uint64_t now = NowMs();
            int timeout = -1;
            for (auto& [id, connection] : connections_) {
                fds.push_back({connection.fd, POLLIN, 0});
                ids.push_back(id);
                uint64_t left = connection.deadline > now ? connection.deadline - now : 0;
                if (timeout < 0 || left < static_cast<uint64_t>(timeout)) {
                    timeout = static_cast<int>(left);
                }
            }
            int count = poll(fds.data(), fds.size(), timeout);
            if (count < 0 && errno != EINTR) {
                Log("window %u: poll failed: %s", hwnd_, std::strerror(errno));
                break;
            }
            if (stop_.load()) {
                break;
            }
            for (size_t i = 0; i < ids.size(); ++i) {
                if (fds[i + 2].revents != 0) {
                    Service(ids[i]);
                }
            }
            if (fds[0].revents & POLLIN) {
                Accept();
            }
            Expire();
        }
        for (auto& [id, connection] : connections_) {
            close(connection.fd);
        }
        connections_.clear();
    }

    void Accept() {
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            if (!PeerIsOurs(fd, hwnd_, "listener")) {
                close(fd);
                continue;
            }
            if (connections_.size() >= kMaxConnections) {
                Log("window %u: more than %zu connections at once; one closed", hwnd_,
                    kMaxConnections);
                close(fd);
                continue;
            }
            Connection connection;
            connection.fd = fd;
            connection.deadline = NowMs() + kFrameDeadlineMs;
            connections_.emplace(++next_id_, std::move(connection));
        }
    }

    void Drop(uint64_t id) {
        auto it = connections_.find(id);
        if (it != connections_.end()) {
            close(it->second.fd);
            connections_.erase(it);
        }
    }

    // Takes the connection off the list without closing it.
    int Release(uint64_t id) {
        auto it = connections_.find(id);
        int fd = it->second.fd;
        connections_.erase(it);
        return fd;
    }

    void Service(uint64_t id) {
        auto it = connections_.find(id);
        if (it == connections_.end()) {
            return;
        }
        Connection& connection = it->second;
        for (;;) {
            size_t needed = kChannelHeaderSize;
            ChannelFrame frame;
            std::string why;
            FrameStatus status = ParseChannelFrame(connection.buffer.data(),
                                                   connection.buffer.size(), &frame, &why, &needed);
            if (status == FrameStatus::kBad) {
                Log("window %u: frame dropped: %s", hwnd_, why.c_str());
                Drop(id);
                return;
            }
            if (status == FrameStatus::kComplete) {
                // One more byte would break the frame: check that nothing follows.
                uint8_t extra;
                ssize_t n = recv(connection.fd, &extra, 1, MSG_DONTWAIT);
                if (n > 0) {
                    Log("window %u: frame dropped: bytes beyond the frame", hwnd_);
                    Drop(id);
                    return;
                }
                Deliver(id, std::move(frame));
                return;
            }
            // Read no further than the frame: what follows it is checked above.
            size_t have = connection.buffer.size();
            connection.buffer.resize(needed);
            ssize_t n =
                recv(connection.fd, connection.buffer.data() + have, needed - have, MSG_DONTWAIT);
            if (n > 0) {
                connection.buffer.resize(have + static_cast<size_t>(n));
                continue;
            }
            connection.buffer.resize(have);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (n == 0 && have == 0) {
                Drop(id);  // a probe: connected and left
                return;
            }
            Log("window %u: frame dropped: cut short after %zu of %zu bytes", hwnd_, have, needed);
            Drop(id);
            return;
        }
    }

    void Expire() {
        uint64_t now = NowMs();
        std::vector<uint64_t> late;
        for (auto& [id, connection] : connections_) {
            if (connection.deadline <= now) {
                late.push_back(id);
            }
        }
        for (uint64_t id : late) {
            Log("window %u: frame dropped: not complete within %llu ms", hwnd_,
                static_cast<unsigned long long>(kFrameDeadlineMs));
            Drop(id);
        }
    }

    void Deliver(uint64_t id, ChannelFrame frame) {
        if (frame.hwnd != hwnd_) {
            Log("window %u: frame for window %u dropped", hwnd_, frame.hwnd);
            Drop(id);
            return;
        }
        if (frame.kind == ChannelKind::kPost) {
            MSG msg{hwnd_, frame.message, static_cast<WPARAM>(frame.wParam),
                    static_cast<LPARAM>(frame.lParam), 0};
            bool ok = PostToWindow(hwnd_, msg, false);
            WriteAnswer(Release(id), hwnd_, ok, 0);
            return;
        }
        if (frame.kind != ChannelKind::kSend) {
            Log("window %u: frame dropped: an answer where a request belongs", hwnd_);
            Drop(id);
            return;
        }
        std::shared_ptr<WindowRec> window = FindWindowRec(hwnd_);
        if (!window) {
            WriteAnswer(Release(id), hwnd_, false, 0);
            return;
        }
        // Each queued send holds its connection: a window that does not keep up refuses more
        // rather than run out of descriptors.
        if (queued_->load() >= kMaxQueuedSends) {
            Log("window %u: %d sends wait already; one refused", hwnd_, kMaxQueuedSends);
            WriteAnswer(Release(id), hwnd_, false, 0);
            return;
        }
        auto item = std::make_shared<RemoteSent>();
        item->hwnd = hwnd_;
        item->message = frame.message;
        item->wParam = static_cast<WPARAM>(frame.wParam);
        item->lParam = static_cast<LPARAM>(frame.lParam);
        if (frame.message == WM_COPYDATA) {
            item->data = std::move(frame.data);
            item->copy.dwData = static_cast<uintptr_t>(frame.copy_type);
            item->copy.cbData = static_cast<uint32_t>(item->data.size());
            item->copy.lpData = item->data.empty() ? nullptr : item->data.data();
            item->lParam = reinterpret_cast<LPARAM>(&item->copy);
        }
        // From here the connection belongs to the item: a sender that gives up closes its
        // end, and the message is still handled.
        item->answer_fd = Release(id);
        item->queued = queued_;
        queued_->fetch_add(1);
        RemoteSent* raw = item.get();
        item->on_finish = [raw] { AnswerRemoteSent(raw); };
        if (!window->queue->Send(item)) {
            AnswerRemoteSent(raw);  // state pending: answered as refused
        }
    }

    const HWND hwnd_;
    const std::string path_;
    const int listen_fd_;
    const int wake_fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::shared_ptr<std::atomic<int>> queued_ = std::make_shared<std::atomic<int>>(0);
    // Listener thread only.
    std::map<uint64_t, Connection> connections_;
    uint64_t next_id_ = 0;
};

struct EndpointTable {
    std::mutex mu;
    std::map<HWND, std::shared_ptr<Endpoint>> endpoints;
    uint32_t next_slot = 0;
};

EndpointTable& Endpoints() {
    static auto* table = new EndpointTable;  // threads may close endpoints while we exit
    return *table;
}

// Binds a listening socket under a private name, then links it to the endpoint's name, so
// the name never exists without a listener behind it. 1 made, 0 name taken by a live
// endpoint, -1 failed.
int MakeEndpointSocket(const std::string& folder, HWND hwnd, int* listen_fd) {
    const std::string path = folder + EndpointName(hwnd);
    const std::string staging = folder + "." + EndpointName(hwnd) + "-new";
    sockaddr_un address;
    if (!MakeAddress(path, &address) || !MakeAddress(staging, &address)) {
        return -1;  // the address left in `address` is the staging name's
    }
    unlink(staging.c_str());  // left by a process of our id that died
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Log("no socket for an endpoint: %s", std::strerror(errno));
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0) {
        Log("endpoint %s cannot listen: %s", staging.c_str(), std::strerror(errno));
        close(fd);
        unlink(staging.c_str());
        return -1;
    }
    int result = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(staging.c_str(), path.c_str()) == 0) {
            result = 1;
            break;
        }
        if (errno != EEXIST) {
            Log("endpoint %s cannot be named: %s", path.c_str(), std::strerror(errno));
            break;
        }
        Reach reach;
        int probe = ConnectPath(path, hwnd, NowMs() + kProbeWaitMs, &reach);
        if (probe >= 0 || reach == Reach::kRefused) {
            if (probe >= 0) {
                close(probe);
            }
            result = 0;  // alive (or too busy to tell): another process has this handle
            break;
        }
        // Nobody listens there: a file of a process that died, or something else in our
        // private folder that has no business there.
        unlink(path.c_str());
    }
    unlink(staging.c_str());
    if (result != 1) {
        close(fd);
        return result;
    }
    *listen_fd = fd;
    return 1;
}

// Connects, checks the peer and exchanges one frame for its answer. `service`: the queue
// whose sent messages are handled while waiting (null: none). deadline 0: no end.
// *timed_out tells a time-out from a refusal.
bool Exchange(HWND hwnd, const std::vector<uint8_t>& frame, uint64_t deadline,
              const std::shared_ptr<Queue>& service, ChannelFrame* answer, bool* timed_out) {
    *timed_out = false;
    std::string folder;
    if (frame.empty() || !CheckedFolder(&folder)) {
        return false;
    }
    Reach reach;
    int fd = ConnectPath(folder + EndpointName(hwnd), hwnd, deadline, &reach);
    if (fd < 0) {
        return false;
    }
    if (!PeerIsOurs(fd, hwnd, "sender")) {
        close(fd);
        return false;
    }
    size_t sent = 0;
    uint8_t in[kChannelHeaderSize];
    size_t got = 0;
    bool ok = false;
    for (;;) {
        if (service) {
            while (auto item = service->PopSent()) {
                HandleSent(item);
            }
        }
        short want = 0;
        bool failed = false;
        if (sent < frame.size()) {
            ssize_t n =
                send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                want = POLLOUT;
            } else {
                failed = true;
            }
        } else {
            ssize_t n = recv(fd, in + got, sizeof in - got, MSG_DONTWAIT);
            if (n > 0) {
                got += static_cast<size_t>(n);
                if (got == sizeof in) {
                    std::string why;
                    if (ParseChannelFrame(in, got, answer, &why) == FrameStatus::kComplete &&
                        answer->kind == ChannelKind::kAnswer) {
                        ok = true;
                    } else {
                        Log("answer of window %u dropped: %s", hwnd,
                            why.empty() ? "not an answer" : why.c_str());
                    }
                    break;
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                want = POLLIN;
            } else {
                failed = true;  // closed without an answer: refused or the window went
            }
        }
        if (failed) {
            break;
        }
        int timeout = -1;
        if (deadline != 0) {
            uint64_t now = NowMs();
            if (now >= deadline) {
                *timed_out = true;
                break;
            }
            timeout = static_cast<int>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
        }
        pollfd fds[2] = {{fd, want, 0}, {service ? service->epoll_fd() : -1, POLLIN, 0}};
        int count = poll(fds, service ? 2 : 1, timeout);
        if (count > 0 && service && (fds[1].revents & POLLIN)) {
            service->Wait(0);  // socket readiness of this thread becomes posted messages
        }
    }
    close(fd);
    return ok;
}

}  // namespace

HWND OpenChannel() {
    std::string folder;
    if (!CheckedFolder(&folder)) {
        return 0;
    }
    const uint32_t pid = static_cast<uint32_t>(getpid()) & 0x3FFFFFu;
    EndpointTable& table = Endpoints();
    for (int tries = 0; tries < 256; ++tries) {
        HWND hwnd;
        {
            std::lock_guard lock(table.mu);
            hwnd = kChannelHandleFirst | pid << 8 | (table.next_slot++ & 0xFFu);
            if (table.endpoints.count(hwnd) != 0) {
                continue;
            }
            table.endpoints.emplace(hwnd, nullptr);  // reserved while it is made
        }
        int listen_fd = -1;
        int made = MakeEndpointSocket(folder, hwnd, &listen_fd);
        int wake_fd = made == 1 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
        if (made == 1 && wake_fd >= 0) {
            auto endpoint =
                std::make_shared<Endpoint>(hwnd, folder + EndpointName(hwnd), listen_fd, wake_fd);
            if (endpoint->Start()) {
                std::lock_guard lock(table.mu);
                table.endpoints[hwnd] = endpoint;
                return hwnd;
            }
            endpoint->Stop();
        } else if (made == 1) {
            close(listen_fd);
            unlink((folder + EndpointName(hwnd)).c_str());
        }
        {
            std::lock_guard lock(table.mu);
            table.endpoints.erase(hwnd);
        }
        if (made != 0) {
            return 0;
        }
    }
    Log("no free window channel handle");
    return 0;
}

void CloseChannel(HWND hwnd) {
    std::shared_ptr<Endpoint> endpoint;
    {
        EndpointTable& table = Endpoints();
        std::lock_guard lock(table.mu);
        auto it = table.endpoints.find(hwnd);
        if (it == table.endpoints.end() || !it->second) {
            return;
        }
        endpoint = std::move(it->second);
        table.endpoints.erase(it);
    }
    endpoint->Stop();
}

bool ChannelPost(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        return false;  // its data would have to outlive the call
    }
    ChannelFrame frame;
    frame.kind = ChannelKind::kPost;
    frame.hwnd = hwnd;
    frame.message = message;
    frame.wParam = wParam;
    frame.lParam = static_cast<uint64_t>(lParam);
    ChannelFrame answer;
    bool timed_out;
    return Exchange(hwnd, BuildChannelFrame(frame), NowMs() + kPostWaitMs, nullptr, &answer,
                    &timed_out) &&
           answer.wParam == 1;
}

bool ChannelSend(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t flags,
                 uint32_t timeout_ms, LRESULT* result) {
    ChannelFrame frame;
    frame.kind = ChannelKind::kSend;
    frame.hwnd = hwnd;
    frame.message = message;
    frame.wParam = wParam;
    frame.lParam = static_cast<uint64_t>(lParam);
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (copy == nullptr) {
            return false;
        }
        if (copy->cbData > kChannelDataLimit || (copy->cbData > 0 && copy->lpData == nullptr)) {
            Log("copy-data of %u bytes for window %u refused", copy->cbData, hwnd);
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(copy->lpData);
        frame.data.assign(bytes, bytes + copy->cbData);
        frame.copy_type = copy->dwData;
        frame.lParam = 0;
    }
    std::shared_ptr<Queue> service;
    if (!(flags & SMTO_BLOCK)) {
        service = CurrentQueue(true);
    }
    const uint64_t deadline = timeout_ms == kInfinite ? 0 : NowMs() + timeout_ms;
    ChannelFrame answer;
    bool timed_out;
    if (!Exchange(hwnd, BuildChannelFrame(frame), deadline, service, &answer, &timed_out) ||
        answer.wParam != 1) {
        return false;
    }
    *result = static_cast<LRESULT>(answer.lParam);
    return true;
}

bool ChannelIsWindow(HWND hwnd) {
    std::string folder;
    if (!CheckedFolder(&folder)) {
        return false;
    }
    Reach reach;
    int fd = ConnectPath(folder + EndpointName(hwnd), hwnd, NowMs() + kProbeWaitMs, &reach);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace msg_internal

bool GetWindowChannelFolder(std::string* folder) {
    return msg_internal::CheckedFolder(folder);
}

void SetWindowChannelLog(std::function<void(const std::string& line)> sink) {
    std::lock_guard lock(msg_internal::HookMutex());
    msg_internal::LogSink() = std::move(sink);
}

void SetWindowChannelPeerUid(std::function<bool(int socket, uint32_t* uid)> reader) {
    std::lock_guard lock(msg_internal::HookMutex());
    msg_internal::PeerUidReader() = std::move(reader);
}

}  // namespace platform
