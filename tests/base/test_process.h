// Programs a test starts and stops itself (proxies, the test server): each runs in a process
// group of its own, dies with the test process, writes its output to a log file, and is
// stopped with bounded waits (SIGTERM, then SIGKILL) so that none is left running.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_process {

inline int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The first of `names` found in PATH or the system program folders; empty when none is.
inline std::string FindProgram(std::initializer_list<const char*> names) {
    std::vector<std::string> folders = {"/usr/sbin", "/usr/bin",        "/sbin",
                                        "/bin",      "/usr/local/sbin", "/usr/local/bin"};
    if (const char* path = getenv("PATH")) {
        std::stringstream list(path);
        std::string folder;
        while (std::getline(list, folder, ':')) {
            if (!folder.empty()) {
                folders.insert(folders.begin(), folder);
            }
        }
    }
    for (const char* name : names) {
        for (const std::string& folder : folders) {
            std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    return {};
}

// A loopback port nobody listens on at the moment of the call.
inline uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

// True once something accepts connections on 127.0.0.1:port, within timeout_ms.
inline bool WaitForPort(uint16_t port, int timeout_ms) {
    const int64_t deadline = NowMs() + timeout_ms;
    while (NowMs() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Process {
public:
    Process() = default;
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] with its output in `log`; with `stdout_pipe` its standard output goes to
    // a pipe that ReadLine reads instead. False when it cannot be started.
    bool Start(const std::vector<std::string>& argv, const std::string& log,
               bool stdout_pipe = false) {
        int out[2] = {-1, -1};
        if (stdout_pipe && pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        // Everything the child needs is made before fork: after it only plain system calls.
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) {
            return false;
        }
        if (pid_ == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(127);
            }
            int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log_fd >= 0) {
                dup2(log_fd, 2);
                dup2(stdout_pipe ? out[1] : log_fd, 1);
            }
            int null_fd = open("/dev/null", O_RDONLY);
            if (null_fd >= 0) {
                dup2(null_fd, 0);
            }
            execv(args[0], args.data());
            _exit(127);
        }
        setpgid(pid_, pid_);  // also here, so the group exists before Stop can run
        if (stdout_pipe) {
            close(out[1]);
            out_ = out[0];
        }
        return true;
    }

    // A line of the piped output, within timeout_ms.
    bool ReadLine(std::string* line, int timeout_ms) {
        line->clear();
        const int64_t deadline = NowMs() + timeout_ms;
        while (out_ >= 0) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) {
                return false;
            }
            pollfd entry{out_, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left)) <= 0) {
                continue;
            }
            char c;
            if (read(out_, &c, 1) != 1) {
                return false;
            }
            if (c == '\n') {
                return true;
            }
            line->push_back(c);
        }
        return false;
    }

    // False when the process has already ended.
    bool Running() {
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Stops the whole group: SIGTERM, up to 3 s, then SIGKILL. Only our own group.
    void Stop() {
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
        if (pid_ <= 0) {
            return;
        }
        kill(-pid_, SIGTERM);
        // Wait for the leader without reaping it, so its id cannot be reused while the rest
        // of its group is killed.
        const int64_t deadline = NowMs() + 3000;
        for (;;) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == pid_ || NowMs() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-pid_, SIGKILL);  // what is left of the group (forked helpers, a hung program)
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace test_process
