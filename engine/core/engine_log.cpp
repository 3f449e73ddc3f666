/*
 * Formats log lines and hands each to the installed sink or, without one, to the day's file; it
 * also turns errno into an error box shown through the engine host.
 */
#include "engine/core/engine_log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "engine/core/engine_host.h"
#include "engine/core/module_files.h"

namespace {

std::atomic<LogSink> g_log_sink{nullptr};

}  // namespace

void WriteLog(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    std::tm t = LogLocalTime();
    char line[1100];
    // The stamp takes 29 bytes and the line end 2, so a full text of 1023 bytes makes 1054 and
    // fits the buffer.
    std::snprintf(line, sizeof(line), "%04d/%02d/%02d     %02d:%02d:%02d      %s\r\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, text);
    if (LogSink sink = g_log_sink.load()) {
        sink(line);
        return;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "Game%d%02d%02d.log", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday);
    std::string path = MakeModulePath(name);
    if (!path.empty()) {
        AppendLineToFile(path, line);
    }
}

void SetLogSink(LogSink sink) {
    g_log_sink.store(sink);
}

void ShowLastError(const char* operation) {
    // Saved first, because the calls that follow may change errno.
    int error = errno;
    char reason[256];
    // The GNU strerror_r returns its text, which may or may not be the buffer.
    const char* message = strerror_r(error, reason, sizeof(reason));
    std::string text = std::string(operation ? operation : "") + " 由于以下错误而失败: " + message;
    GetEngineHost().showMessageBox(text, "错误", BoxIcon::kError);
}
