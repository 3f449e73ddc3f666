// The window channel between two processes: this test and channel_peer (see there for what
// its window answers). Every test runs in a private XDG_RUNTIME_DIR.
#include "platform/msg/window_channel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msg_test_util.h"
#include "platform/msg/channel_frame.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/process.h"
#include "platform/sys/thread.h"

namespace {

using namespace platform;
using namespace msg_test;
namespace fs = std::filesystem;

// Captures the channel's log lines.
class LogCapture {
public:
    LogCapture() {
        SetWindowChannelLog([this](const std::string& line) {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { SetWindowChannelLog(nullptr); }
    bool Has(const std::string& part) {
        std::lock_guard lock(mu_);
        for (const std::string& line : lines_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    bool WaitFor(const std::string& part, int timeout_ms = 5000) {
        const int64_t deadline = NowMs() + timeout_ms;
        while (!Has(part)) {
            if (NowMs() > deadline) {
                return false;
            }
            Sleep(5);
        }
        return true;
    }
    std::string All() {
        std::lock_guard lock(mu_);
        std::string all;
        for (const std::string& line : lines_) {
            all += line + "\n";
        }
        return all;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// The other process: a channel window served by channel_peer.
class Peer {
public:
    explicit Peer(const std::string& folder) {
        const std::string file = folder + "/peer-" + std::to_string(++count_);
        output_ = file + ".out";
        pid_ = StartProcess({CHANNEL_PEER, {"serve", file}, {}, {}, output_, ""});
        const int64_t deadline = NowMs() + 5000;
        while (pid_ > 0 && NowMs() < deadline) {
            std::ifstream in(file);
            if (in >> hwnd_) {
                break;
            }
            Sleep(5);
        }
    }
    ~Peer() {
        if (pid_ > 0 && !WaitProcess(pid_, 0, nullptr)) {
            SignalProcess(pid_, SIGKILL);
            WaitProcess(pid_, 5000, nullptr);
        }
    }
    HWND hwnd() const { return hwnd_; }
    int pid() const { return pid_; }
    const std::string& output() const { return output_; }  // its stdout and stderr

private:
    static inline int count_ = 0;
    std::string output_;
    int pid_ = 0;
    HWND hwnd_ = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs channel_peer as a sender and gives its exit code.
int RunPeer(const std::vector<std::string>& args) {
    int pid = StartProcess({CHANNEL_PEER, args, {}, {}, "", ""});
    int code = -1;
    if (pid <= 0 || !WaitProcess(pid, 10000, &code)) {
        return -1;
    }
    return code;
}

HWND MakeChannelWindow(WindowProc proc) {
    return CreateWindowEx(WS_EX_CHANNEL, MakeClass(std::move(proc)), "", WS_POPUP, 0, 0, 0, 0, 0, 0,
                          nullptr);
}

// A channel window on a thread of its own that pumps until the end of the test.
class ChannelThread {
public:
    explicit ChannelThread(WindowProc proc) {
        thread_ = std::thread([this, proc = std::move(proc)]() mutable {
            HWND hwnd = MakeChannelWindow(std::move(proc));
            {
                std::lock_guard lock(mu_);
                hwnd_ = hwnd;
                thread_id_ = CurrentThreadId();
                ready_ = true;
            }
            cv_.notify_all();
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0) > 0) {
                DispatchMessage(&msg);
            }
        });
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~ChannelThread() {
        PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    HWND hwnd_ = 0;
    uint32_t thread_id_ = 0;
    std::thread thread_;
};

class WindowChannel : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelo-channel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        SetWindowChannelPeerUid(nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string SocketPath(HWND hwnd) const { return root_ + "/pelo/wnd-" + std::to_string(hwnd); }
    std::string root_;
};

// Channel handles lie above the local ones, stay below 2^31 (atoi reads them back), differ
// between processes, and each has its socket in a folder only we may enter.
TEST_F(WindowChannel, HandlesAreUniqueAndFitAtoi) {
    Watchdog watchdog(30);
    Peer peer(root_);
    ASSERT_NE(peer.hwnd(), 0u);
    std::vector<HWND> handles{peer.hwnd()};
    for (int i = 0; i < 3; ++i) {
        handles.push_back(MakeChannelWindow(DefWindowProc));
    }
    HWND local = MakeWindow(DefWindowProc);
    EXPECT_FALSE(IsChannelHandle(local));
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE(handles[i]);
        EXPECT_TRUE(IsChannelHandle(handles[i]));
        EXPECT_EQ(static_cast<HWND>(std::atoi(std::to_string(handles[i]).c_str())), handles[i]);
        EXPECT_TRUE(fs::is_socket(SocketPath(handles[i])));
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(handles[i], handles[j]);
        }
    }
    struct stat st;
    ASSERT_EQ(lstat((root_ + "/pelo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (size_t i = 1; i < handles.size(); ++i) {
        EXPECT_TRUE(DestroyWindow(handles[i]));
        EXPECT_FALSE(fs::exists(SocketPath(handles[i])));
    }
    DestroyWindow(local);
}

// Posts keep their order, sends give the procedure's result, copy-data arrives whole up to
// 64 KiB; more, and posted copy-data, are refused at the sender.
TEST_F(WindowChannel, PostSendAndCopyDataRoundTrips) {
    Watchdog watchdog(30);
    Peer peer(root_);
    ASSERT_NE(peer.hwnd(), 0u);
    EXPECT_TRUE(IsWindow(peer.hwnd()));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(PostMessage(peer.hwnd(), WM_USER + 1, static_cast<WPARAM>(i), 0));
    }
    LRESULT result = 0;
    ASSERT_TRUE(SendMessageTimeout(peer.hwnd(), WM_USER + 2, 3, 4, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 3004);
    EXPECT_EQ(SendMessage(peer.hwnd(), WM_USER + 2, 5, -1), 4999);  // lParam keeps its sign
    ASSERT_TRUE(SendMessageTimeout(peer.hwnd(), WM_USER + 3, 0, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 100);

    HWND self = MakeChannelWindow(DefWindowProc);
    ASSERT_NE(self, 0u);
    for (uint32_t size : {0u, 1u, 4000u, kChannelDataLimit}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        for (uint32_t i = 0; i < size; ++i) {
            data[i] = static_cast<uint8_t>(i % 251);
        }
        COPYDATASTRUCT copy{7, size, data.data()};
        ASSERT_TRUE(SendMessageTimeout(peer.hwnd(), WM_COPYDATA, self,
                                       reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 5000,
                                       &result));
        EXPECT_EQ(result, 7 * 1000000 + static_cast<LRESULT>(size));
    }
    LogCapture log;
    std::vector<uint8_t> big(kChannelDataLimit + 1);
    COPYDATASTRUCT copy{1, static_cast<uint32_t>(big.size()), big.data()};
    EXPECT_FALSE(SendMessageTimeout(peer.hwnd(), WM_COPYDATA, self, reinterpret_cast<LPARAM>(&copy),
                                    SMTO_NORMAL, 5000, &result));
    EXPECT_TRUE(log.Has("65537 bytes"));
    COPYDATASTRUCT small{1, 0, nullptr};
    EXPECT_FALSE(PostMessage(peer.hwnd(), WM_COPYDATA, self, reinterpret_cast<LPARAM>(&small)));

    // The other way round: the peer posts and sends to a window of ours.
    std::atomic<int> posts{0};
    ChannelThread ours([&](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 1) {
            ++posts;
            return LRESULT{0};
        }
        if (message == WM_USER + 2) {
            return static_cast<LRESULT>(wParam * 1000 + lParam);
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    });
    ASSERT_NE(ours.hwnd(), 0u);
    EXPECT_EQ(RunPeer({"post", std::to_string(ours.hwnd()), "20"}), 0);
    EXPECT_EQ(RunPeer({"send", std::to_string(ours.hwnd())}), 0);
    EXPECT_EQ(posts.load(), 20);
    DestroyWindow(self);
}

// A receiver busy in a handler makes a send give 0 after its time-out; the message is still
// handled once the receiver is free, in the order the sends came.
TEST_F(WindowChannel, BusyReceiverTimesOutAndHandlesTheMessageLater) {
    Watchdog watchdog(30);
    Peer peer(root_);
    ASSERT_NE(peer.hwnd(), 0u);
    LRESULT result = 99;
    // The first send keeps the receiver busy for a second after its sender gave up.
    int64_t start = NowMs();
    EXPECT_FALSE(SendMessageTimeout(peer.hwnd(), WM_USER + 4, 1000, 0, SMTO_NORMAL, 200, &result));
    EXPECT_GE(NowMs() - start, 190);
    start = NowMs();
    EXPECT_FALSE(SendMessageTimeout(peer.hwnd(), WM_USER + 5, 0, 0, SMTO_NORMAL, 300, &result));
    const int64_t waited = NowMs() - start;
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 700);
    EXPECT_EQ(result, 99);  // untouched on failure
    ASSERT_TRUE(SendMessageTimeout(peer.hwnd(), WM_USER + 6, 0, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 1);
    EXPECT_GE(NowMs() - start, 400);  // only once the first handler had returned
}

// Sends whose senders gave up still wait at a busy receiver, each holding its connection;
// beyond 256 of them the receiver refuses more.
TEST_F(WindowChannel, QueuedSendsAreCapped) {
    Watchdog watchdog(60);
    Peer peer(root_);
    ASSERT_NE(peer.hwnd(), 0u);
    LRESULT result = 0;
    EXPECT_FALSE(SendMessageTimeout(peer.hwnd(), WM_USER + 4, 3000, 0, SMTO_NORMAL, 50, &result));
    for (int i = 0; i < 300; ++i) {
        EXPECT_FALSE(SendMessageTimeout(peer.hwnd(), WM_USER + 5, 0, 0, SMTO_NORMAL, 1, &result));
    }
    // Refused at once while the receiver is busy, taken once it has worked through them.
    const int64_t deadline = NowMs() + 20000;
    while (!SendMessageTimeout(peer.hwnd(), WM_USER + 6, 0, 0, SMTO_NORMAL, 10000, &result)) {
        ASSERT_LT(NowMs(), deadline);
        Sleep(50);
    }
    EXPECT_EQ(result, 255);  // the busy one counts too
    EXPECT_NE(ReadFile(peer.output()).find("256 sends wait already; one refused"),
              std::string::npos);
    ASSERT_TRUE(SendMessageTimeout(peer.hwnd(), WM_USER + 5, 0, 0, SMTO_NORMAL, 5000, &result));
}

// While a thread waits for its answer it handles what is sent to it (here by the receiver,
// from inside the handler) and nothing posted, as in a send inside one process.
TEST_F(WindowChannel, WaitingSenderHandlesOnlySends) {
    Watchdog watchdog(30);
    Peer peer(root_);
    ASSERT_NE(peer.hwnd(), 0u);
    bool sending = false;
    std::vector<std::pair<uint32_t, bool>> seen;  // message, during the send
    HWND self = MakeChannelWindow([&](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 20 || message == WM_USER + 21) {
            seen.emplace_back(message, sending);
            return LRESULT{77};
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    });
    ASSERT_NE(self, 0u);
    sending = true;
    LRESULT result = 0;
    ASSERT_TRUE(SendMessageTimeout(peer.hwnd(), WM_USER + 7, self, 0, SMTO_NORMAL, 5000, &result));
    sending = false;
    EXPECT_EQ(result, 77);
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, bool>>{{WM_USER + 20, true},
                                                            {WM_USER + 21, false}}));
    DestroyWindow(self);
}

// A process that died leaves its socket file; the first probe finds nobody behind it, says
// "no window" and removes the file. A destroyed window of a live process is gone at once.
TEST_F(WindowChannel, DeadEndpointIsNoWindow) {
    Watchdog watchdog(30);
    {
        Peer peer(root_);
        ASSERT_NE(peer.hwnd(), 0u);
        ASSERT_TRUE(IsWindow(peer.hwnd()));
        ASSERT_TRUE(SignalProcess(peer.pid(), SIGKILL));
        ASSERT_TRUE(WaitProcess(peer.pid(), 5000, nullptr));
        EXPECT_TRUE(fs::is_socket(SocketPath(peer.hwnd())));
        EXPECT_FALSE(IsWindow(peer.hwnd()));
        EXPECT_FALSE(fs::exists(SocketPath(peer.hwnd())));
        EXPECT_FALSE(PostMessage(peer.hwnd(), WM_USER + 1, 0, 0));
        LRESULT result;
        EXPECT_FALSE(
            SendMessageTimeout(peer.hwnd(), WM_USER + 2, 0, 0, SMTO_NORMAL, 5000, &result));
    }
    Peer peer(root_);
    ASSERT_NE(peer.hwnd(), 0u);
    ASSERT_TRUE(PostMessage(peer.hwnd(), WM_USER + 8, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(peer.hwnd()); }));
    EXPECT_FALSE(fs::exists(SocketPath(peer.hwnd())));
    EXPECT_FALSE(WaitProcess(peer.pid(), 0, nullptr));  // still running
}

// The folder must be a real folder of ours, closed to others; else nothing is made or
// reached there. Without XDG_RUNTIME_DIR the folder lies in the temp folder.
TEST_F(WindowChannel, RefusedFolders) {
    Watchdog watchdog(30);
    const std::string folder = root_ + "/pelo";
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: cannot be set up here
        const char* logged;
    };
    std::vector<Case> cases = {
        {"open to others",
         [&] { return mkdir(folder.c_str(), 0755) == 0 && chmod(folder.c_str(), 0755) == 0; },
         "open to others"},
        {"a link",
         [&] {
             std::string target = root_ + "/elsewhere";
             return mkdir(target.c_str(), 0700) == 0 &&
                    symlink(target.c_str(), folder.c_str()) == 0;
         },
         "not a folder"},
        {"another user's",
         [&] {
             return geteuid() == 0 && mkdir(folder.c_str(), 0700) == 0 &&
                    chown(folder.c_str(), 12345, 12345) == 0;
         },
         "belongs to user 12345"},
        {"a file", [&] { return std::ofstream(folder).good(); }, "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
        if (!c.make()) {
            std::printf("skipped: %s cannot be set up here\n", c.name);
            continue;
        }
        LogCapture log;
        std::string found;
        EXPECT_FALSE(GetWindowChannelFolder(&found));
        EXPECT_EQ(MakeChannelWindow(DefWindowProc), 0u);
        EXPECT_FALSE(IsWindow(0x40000100u));
        EXPECT_FALSE(PostMessage(0x40000100u, WM_USER, 0, 0));
        EXPECT_TRUE(log.Has(c.logged)) << log.All();
    }

    std::error_code ignored;
    fs::remove_all(root_, ignored);
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", root_.c_str(), 1);
    std::string found;
    ASSERT_TRUE(GetWindowChannelFolder(&found));
    EXPECT_EQ(found, root_ + "/pelo-" + std::to_string(geteuid()) + "/");
    HWND hwnd = MakeChannelWindow(DefWindowProc);
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(fs::is_socket(found + "wnd-" + std::to_string(hwnd)));
    DestroyWindow(hwnd);
}

// A peer of another user is closed before anything it sends is read; the same peer as our
// own user gets through.
TEST_F(WindowChannel, ForeignPeerIsClosed) {
    Watchdog watchdog(30);
    std::atomic<int> posts{0};
    ChannelThread ours([&](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 1) {
            ++posts;
            return LRESULT{0};
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    });
    ASSERT_NE(ours.hwnd(), 0u);
    LogCapture log;
    SetWindowChannelPeerUid([](int, uint32_t* uid) {
        *uid = static_cast<uint32_t>(geteuid()) + 1;
        return true;
    });
    EXPECT_EQ(RunPeer({"post", std::to_string(ours.hwnd()), "1"}), 1);
    EXPECT_EQ(RunPeer({"send", std::to_string(ours.hwnd())}), 1);
    EXPECT_TRUE(log.Has("not ours")) << log.All();
    EXPECT_EQ(posts.load(), 0);
    SetWindowChannelPeerUid(nullptr);
    EXPECT_EQ(RunPeer({"post", std::to_string(ours.hwnd()), "1"}), 0);
    EXPECT_EQ(posts.load(), 1);
}

// Frames whose header does not hold together, that end early or run on are dropped with a
// log line, without an answer and without reaching the window.
TEST_F(WindowChannel, MalformedFramesAreDropped) {
    Watchdog watchdog(60);
    std::atomic<int> seen{0};
    ChannelThread ours([&](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 1 || message == WM_COPYDATA) {
            ++seen;
            return LRESULT{5};
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    });
    ASSERT_NE(ours.hwnd(), 0u);
    auto frame = [&](ChannelKind kind, uint32_t message, size_t data) {
        ChannelFrame f;
        f.kind = kind;
        f.hwnd = ours.hwnd();
        f.message = message;
        f.data.assign(data, 1);
        return BuildChannelFrame(f);
    };
    auto poke = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    const std::vector<uint8_t> post = frame(ChannelKind::kPost, WM_USER + 1, 0);
    const std::vector<uint8_t> copy = frame(ChannelKind::kSend, WM_COPYDATA, 100);
    std::vector<uint8_t> longer = copy;
    longer.push_back(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    std::vector<Case> cases = {
        {"frame length above data", poke(copy, 8, 149), "lengths disagree"},
        {"frame length below data", poke(copy, 8, 147), "lengths disagree"},
        {"data length above the limit", poke(poke(copy, 12, 65537), 8, 65537 + 48),
         "longer than 65536"},
        {"data on a post", poke(poke(post, 12, 4), 8, 52), "carries none"},
        {"another magic", poke(post, 0, 0x12345678), "not a window channel frame"},
        {"unknown kind", poke(post, 4, 9), "unknown frame kind"},
        {"an answer", poke(post, 4, 3), "an answer"},
        {"another window", poke(post, 16, ours.hwnd() + 1), "frame for window"},
        {"cut in the header", std::vector<uint8_t>(post.begin(), post.begin() + 20), "cut short"},
        {"cut in the data", std::vector<uint8_t>(copy.begin(), copy.end() - 1), "cut short"},
        {"bytes beyond", longer, "beyond the frame"},
    };
    std::string folder;
    ASSERT_TRUE(GetWindowChannelFolder(&folder));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "wnd-" + std::to_string(ours.hwnd());
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // Writes the bytes, ends the stream and gives what came back.
    auto exchange = [&](const std::vector<uint8_t>& bytes) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        shutdown(fd, SHUT_WR);
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::vector<uint8_t> answer(100);
        ssize_t n = recv(fd, answer.data(), answer.size(), MSG_WAITALL);
        close(fd);
        answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return answer;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_TRUE(exchange(c.bytes).empty());
        EXPECT_TRUE(log.WaitFor(c.logged)) << log.All();
    }
    EXPECT_EQ(seen.load(), 0);
    // The same connection with a sound frame is answered and delivered.
    std::vector<uint8_t> answer = exchange(copy);
    ChannelFrame parsed;
    ASSERT_EQ(ParseChannelFrame(answer.data(), answer.size(), &parsed, nullptr),
              FrameStatus::kComplete);
    EXPECT_EQ(parsed.kind, ChannelKind::kAnswer);
    EXPECT_EQ(parsed.wParam, 1u);
    EXPECT_EQ(parsed.lParam, 5u);
    EXPECT_EQ(seen.load(), 1);
}

// The parser alone: every prefix of a sound frame is incomplete, the whole is complete, and
// the builder refuses what the parser would.
TEST(ChannelFrame, PrefixesRoundTripAndRefusals) {
    ChannelFrame f;
    f.kind = ChannelKind::kSend;
    f.hwnd = 0x40001234;
    f.message = WM_COPYDATA;
    f.wParam = 0x1122334455667788u;
    f.lParam = static_cast<uint64_t>(-2);
    f.copy_type = 13;
    f.data = {1, 2, 3, 4, 5};
    std::vector<uint8_t> bytes = BuildChannelFrame(f);
    ASSERT_EQ(bytes.size(), kChannelHeaderSize + 5);
    for (size_t n = 0; n < bytes.size(); ++n) {
        size_t needed = 0;
        EXPECT_EQ(ParseChannelFrame(bytes.data(), n, nullptr, nullptr, &needed),
                  FrameStatus::kIncomplete)
            << n;
        EXPECT_EQ(needed, n < kChannelHeaderSize ? kChannelHeaderSize : bytes.size());
    }
    ChannelFrame back;
    ASSERT_EQ(ParseChannelFrame(bytes.data(), bytes.size(), &back, nullptr),
              FrameStatus::kComplete);
    EXPECT_EQ(back.hwnd, f.hwnd);
    EXPECT_EQ(back.wParam, f.wParam);
    EXPECT_EQ(back.lParam, f.lParam);
    EXPECT_EQ(back.copy_type, 13u);
    EXPECT_EQ(back.data, f.data);

    ChannelFrame posted = f;
    posted.kind = ChannelKind::kPost;
    EXPECT_TRUE(BuildChannelFrame(posted).empty());  // copy-data is never posted
    ChannelFrame other = f;
    other.message = WM_USER;
    EXPECT_TRUE(BuildChannelFrame(other).empty());  // data only on WM_COPYDATA
    ChannelFrame big = f;
    big.data.assign(kChannelDataLimit + 1, 0);
    EXPECT_TRUE(BuildChannelFrame(big).empty());
    big.data.pop_back();
    EXPECT_EQ(BuildChannelFrame(big).size(), kChannelFrameLimit);
}

}  // namespace
