/*
 * Starts child programs through posix_spawn, waits for or signals them, and hands web addresses to
 * the desktop's opener. Both ways of starting go through Spawn and differ in who reaps the child:
 * the caller with WaitProcess, or a detached thread that blocks in waitpid. A process id is good
 * until the child is reaped; after that the system may give the number to another process, so it
 * must not be signalled again.
 */
#include "platform/sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/sys/sync.h"

extern char** environ;

namespace platform {
namespace {

// The environment of the child: ours with the requested changes.
std::vector<std::string> ChildEnvironment(const ProcessStart& start) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    auto remove = [&entries](const std::string& name) {
        std::erase_if(entries, [&name](const std::string& entry) {
            // The '=' test keeps longer names apart: removing "PATH" drops "PATH=/bin" but not
            // "PATHS=x".
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                   entry[name.size()] == '=';
        });
    };
    // Removals come first, so a name in both lists ends up set.
    for (const std::string& name : start.unset_environment) {
        remove(name);
    }
    for (const auto& [name, value] : start.set_environment) {
        // Dropping the old entry first means that for a name set twice the last value wins and
        // stands alone.
        remove(name);
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into texts, which must outlive them and stay unchanged, since growing the
// vector can move the characters. The closing null marks the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int Spawn(const ProcessStart& start) {
    if (start.program.empty()) {
        return 0;
    }
    std::vector<std::string> argv_texts;
    argv_texts.push_back(start.program);
    argv_texts.insert(argv_texts.end(), start.args.begin(), start.args.end());
    std::vector<char*> argv = Pointers(argv_texts);
    std::vector<std::string> env_texts = ChildEnvironment(start);
    std::vector<char*> envp = Pointers(env_texts);

    int output = -1;
    if (!start.output_file.empty()) {
        // Opened before the child changes folder, so a relative output_file counts from this
        // process's folder, while a relative program path with a '/' counts from working_folder.
        output = open(start.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (output < 0) {
            return 0;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (output >= 0) {
        // The copies dup2 makes are not close-on-exec, so they survive into the program while
        // output itself closes there.
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    if (!start.working_folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, start.working_folder.c_str());
    }
    // A child must not inherit what this process did with its signals (an ignored SIGPIPE,
    // signals blocked on the calling thread).
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number :
         {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
        sigaddset(&defaults, number);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the defaults set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const bool search = start.program.find('/') == std::string::npos;
    int error =
        search
            ? posix_spawnp(&pid, start.program.c_str(), &actions, &attr, argv.data(), envp.data())
            : posix_spawn(&pid, start.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (output >= 0) {
        close(output);
    }
    return error == 0 ? static_cast<int>(pid) : 0;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // SIGKILL, number 9, gives 137.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

int StartProcess(const ProcessStart& start) {
    return Spawn(start);
}

bool StartDetachedProcess(const ProcessStart& start) {
    int pid = Spawn(start);
    if (pid <= 0) {
        return false;
    }
    try {
        // pid is captured by value because the thread can outlive this call. EINTR means a signal
        // broke the wait, so it is repeated.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: the child runs on and stays a zombie until we end.
    }
    return true;
}

bool WaitProcess(int pid, uint32_t timeout_ms, int* exit_code) {
    if (pid <= 0) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        // WNOHANG makes this return 0 while the child runs. It comes before the deadline test, so
        // a timeout of 0 still polls once.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (exit_code != nullptr) {
                *exit_code = ExitCodeOf(status);
            }
            return true;
        }
        if (done < 0 && errno != EINTR) {
            return false;  // not our child (or reaped already)
        }
        if (timeout_ms != kInfinite && Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, then 10 ms: a short child is noticed quickly, and a long one
        // costs few wakeups.
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

bool SignalProcess(int pid, int signal_number) {
    // kill takes 0 and negative numbers as groups of processes, so they are refused.
    return pid > 0 && kill(pid, signal_number) == 0;
}

std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // A full buffer may mean a cut path, so it counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return std::string();
    }
    return std::string(path, static_cast<size_t>(length));
}

bool IsOpenableWebAddress(std::string_view address) {
    auto starts_with = [address](std::string_view prefix) {
        if (address.size() <= prefix.size()) {
            return false;  // a scheme with nothing after it opens nothing
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    if (!starts_with("http://") && !starts_with("https://")) {
        return false;
    }
    return std::none_of(address.begin(), address.end(), [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall below 0x20
        // without this cast.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool OpenWebAddress(std::string_view address) {
    if (!IsOpenableWebAddress(address)) {
        return false;
    }
    // True means only that the opener started. An accepted address begins with "http" in some
    // letter case, so the opener cannot read it as an option.
    ProcessStart start;
    start.program = "xdg-open";
    start.args.emplace_back(address);
    return StartDetachedProcess(start);
}

}  // namespace platform
