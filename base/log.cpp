#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/helpers.h"
#include "base/lock.h"

namespace {

constexpr size_t kMaxPrefix = 259;
constexpr size_t kMaxMessage = 4095;
constexpr uint32_t kDefaultFlags = 0x00080008;

struct LogState {
    CLock lock;  // serialises formatting and writing of one line
    std::string prefix = "OVKLog";
    uint32_t flags = kDefaultFlags;
    std::string folder;  // program folder, looked up with the first line written
    char text[kMaxMessage + 1] = {};

    std::mutex clock_mutex;  // the clock is also read by writers that do not take `lock`
    std::function<std::time_t()> clock;
};

// Never destroyed: worker threads and static destructors may still log after LogTerm or
// while the process exits, and must find the lock and the settings intact.
LogState& State() {
    static LogState* const state = new LogState();
    return *state;
}

}  // namespace

void LogInit(const char* prefix, uint32_t flags) {
    LogState& state = State();
    CLockGuard hold(state.lock);
    if (prefix) {
        state.prefix.assign(prefix, strnlen(prefix, kMaxPrefix));
    }
    if (flags != 0) {
        state.flags = flags;
    }
}

void LogPrintf(const char* format, ...) {
    if (!format) {
        return;
    }
    LogState& state = State();
    CLockGuard hold(state.lock);
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(state.text, sizeof(state.text), format, args);
    va_end(args);
    if (n < 0) {
        state.text[0] = '\0';  // an encoding error leaves an empty message
    }
    LogWrite(state.text);
}

void LogWrite(const char* message) {
    if (!message) {
        message = "";
    }
    LogState& state = State();
    CLockGuard hold(state.lock);
    std::tm now = LogLocalTime();
    char stamp[64];
    int stamp_length =
        std::snprintf(stamp, sizeof(stamp), "%04d/%02d/%02d  %02d:%02d:%02d  ", now.tm_year + 1900,
                      now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    std::string line;
    line.reserve(static_cast<size_t>(stamp_length) + kMaxMessage + 2);
    line.append(stamp, static_cast<size_t>(stamp_length));
    line.append(message, strnlen(message, kMaxMessage));
    if (state.flags & kLogCrLf) {
        line.append("\r\n");
    }
    if (!(state.flags & kLogToFile)) {
        return;
    }
    if (state.folder.empty()) {
        GetModuleDir(&state.folder);
    }
    char date[32];
    std::snprintf(date, sizeof(date), "%04d%02d%02d.log", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    AppendLineToFile(state.folder + state.prefix + date, line);  // a lost line is not reported
}

void LogTerm() {
    // Only waits for a line in progress: the lock and the settings stay for whoever logs
    // afterwards.
    LogState& state = State();
    CLockGuard hold(state.lock);
}

bool AppendLineToFile(const std::string& path, std::string_view line) {
    if (path.empty()) {
        return false;
    }
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // One write() puts the whole line at the end of the file, so lines of other writers never
    // split it. Only an interrupted or short write (a full disk) needs another call.
    const char* p = line.data();
    size_t left = line.size();
    bool ok = true;
    while (left > 0) {
        ssize_t written = write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (written == 0) {
            ok = false;
            break;
        }
        p += written;
        left -= static_cast<size_t>(written);
    }
    close(fd);
    return ok;
}

void SetLogClock(std::function<std::time_t()> clock) {
    LogState& state = State();
    std::lock_guard<std::mutex> hold(state.clock_mutex);
    state.clock = std::move(clock);
}

std::tm LogLocalTime() {
    LogState& state = State();
    std::function<std::time_t()> clock;
    {
        std::lock_guard<std::mutex> hold(state.clock_mutex);
        clock = state.clock;
    }
    std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        local = std::tm{};
    }
    return local;
}
