// A loopback HTTP server that the test controls: one answer per connection, chosen by the
// request's path (an empty answer stalls the connection while the server lives), and the
// request lines it saw.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

// One answer per connection, chosen by the request's path.
class HttpServer {
public:
    using Answer = std::function<std::string(const std::string& path)>;  // "" = stall

    // The port is left at 0, so the system picks a free one, and getsockname reads it back for
    // host(). The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    explicit HttpServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started in the body because thread_ is declared before mu_ and lines_; from the
        // initialiser list Serve() could run before they exist.
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpServer() {
        // Serve() looks at the flag between its 20 ms polls. The listener is closed after the
        // join, when the thread no longer uses it.
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> RequestLines() {
        std::lock_guard lock(mu_);
        return lines_;
    }

private:
    void Serve() {
        std::vector<int> stalled;
        while (!stop_) {
            pollfd fd{listener_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) {
                continue;
            }
            int peer = accept(listener_, nullptr, nullptr);
            if (peer < 0) {
                continue;
            }
            std::string request;
            char buffer[2048];
            // Reads up to the blank line that ends the header. If the peer closes early, what came
            // so far is still logged and answered.
            while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
                pollfd in{peer, POLLIN, 0};
                if (poll(&in, 1, 20) <= 0) {
                    continue;
                }
                ssize_t n = recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string line = request.substr(0, request.find("\r\n"));
            {
                std::lock_guard lock(mu_);
                // Logged before the answer goes out, so a client that has its reply also finds its
                // line in RequestLines().
                lines_.push_back(line);
            }
            // The path is the text between the first two blanks: "GET /a.txt HTTP/1.1" gives
            // "/a.txt".
            std::string path = line.substr(line.find(' ') + 1);
            path = path.substr(0, path.find(' '));
            // Runs on the server's thread, so data it reads must not change while a request is
            // under way.
            std::string reply = answer_(path);
            if (reply.empty()) {
                stalled.push_back(peer);  // never answered while the server lives
                continue;
            }
            size_t sent = 0;
            while (sent < reply.size() && !stop_) {
                // MSG_NOSIGNAL makes a hung-up client show as a failed send instead of a SIGPIPE
                // that would end the test process.
                ssize_t n = send(peer, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            close(peer);
        }
        for (int peer : stalled) {
            close(peer);
        }
    }

    Answer answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

inline std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string Redirect(const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace http_test
