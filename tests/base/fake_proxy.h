// A proxy the test scripts byte by byte: it listens on a free loopback port, takes one
// connection and runs the script on it on its own thread, with bounded reads.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fake_proxy {

using Bytes = std::vector<uint8_t>;

// Run on thread_ does the socket work, while the test thread uses the public methods. What both
// sides touch is either atomic (stop_, accepted_, done_) or, like received_, guarded by mu_. Only
// one connection is accepted in the object's life, so a second client stays in the listen queue
// unanswered.
class FakeProxy {
public:
    // The script's handle on the connection. It lives on the stack of Run, so a script must not
    // keep a reference to it after returning.
    class Peer {
    public:
        explicit Peer(FakeProxy* owner, int fd) : owner_(owner), fd_(fd) {}
        // Exactly n bytes within 3 s; fewer when the client ends or the time runs out.
        Bytes Read(size_t n) {
            Bytes out;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
                // Short 50 ms waits let the loop look at the deadline again even when the client
                // sends nothing.
                pollfd entry{fd_, POLLIN, 0};
                if (poll(&entry, 1, 50) <= 0) {
                    continue;
                }
                uint8_t buffer[512];
                // Never asks for more than is still missing, so later bytes stay in the socket for
                // the next Read. With n = 600 the first request is for at most 512 bytes, and
                // after a full one the next is for 88.
                const size_t want = std::min(n - out.size(), sizeof buffer);
                ssize_t got = recv(fd_, buffer, want, 0);
                if (got <= 0) {
                    break;
                }
                out.insert(out.end(), buffer, buffer + got);
            }
            // Partial reads are recorded too, so received() also shows what came before a timeout
            // or an early end.
            owner_->Record(out);
            return out;
        }
        void Write(const Bytes& bytes) {
            size_t at = 0;
            while (at < bytes.size()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; without
                // it SIGPIPE could end the whole test program.
                ssize_t sent = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                if (sent <= 0) {
                    return;
                }
                at += static_cast<size_t>(sent);
            }
        }
        // Ends the connection now.
        void Close() {
            // Setting fd_ to -1 makes a second call harmless and tells the hold loop in Run that
            // the script has already ended the connection.
            if (fd_ >= 0) {
                close(fd_);
                fd_ = -1;
            }
        }
        int fd() const { return fd_; }

    private:
        FakeProxy* owner_;
        int fd_;
    };
    using Script = std::function<void(Peer&)>;

    explicit FakeProxy(Script script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        // The address was bound with port 0, so the system picked the port and it has to be read
        // back here.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the listener and port_ are ready for the new thread.
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeProxy() {
        // The flag must be set before join, because Run waits for it both before a client comes
        // and after the script ends. The listener is closed only after the join, since Run still
        // polls it until then.
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    uint16_t port() const { return port_; }
    bool accepted() const { return accepted_; }
    Bytes received() {
        std::lock_guard lock(mu_);
        return received_;
    }
    // True when the script ran to its end within timeout_ms.
    bool WaitDone(int timeout_ms = 3000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done_;
    }

private:
    void Record(const Bytes& bytes) {
        std::lock_guard lock(mu_);
        received_.insert(received_.end(), bytes.begin(), bytes.end());
    }
    void Run() {
        int fd = -1;
        while (!stop_ && fd < 0) {
            pollfd entry{listener_, POLLIN, 0};
            // The 20 ms limit lets the thread notice stop_ when no client ever connects.
            if (poll(&entry, 1, 20) == 1) {
                fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        if (fd < 0) {
            return;
        }
        accepted_ = true;
        Peer peer(this, fd);
        script_(peer);
        done_ = true;
        // Hold the connection until the test ends, as a silent proxy would.
        while (!stop_ && peer.fd() >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        peer.Close();
    }

    Script script_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    std::atomic<bool> done_{false};
    std::mutex mu_;
    Bytes received_;
};

}  // namespace fake_proxy
