// The day log: one process-wide log appending time-stamped lines to "<program folder><prefix>
// YYYYMMDD.log", from any thread. Each line is a single write() on an O_APPEND descriptor,
// so other writers of the same file (the engine's own log) interleave whole lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

constexpr uint32_t kLogCrLf = 0x8;
constexpr uint32_t kLogToFile = 0x80000;

// A non-null prefix (cut to 259 characters) and nonzero flags replace the current ones
// (defaults "OVKLog" and kLogCrLf | kLogToFile).
void LogInit(const char* prefix, uint32_t flags);
// Outside text goes only as an argument of "%s", never as the format. Messages are cut to
// 4095 characters.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWrite(const char* message);
// The log lock and settings live as long as the process: lines logged after LogTerm (by a
// worker thread or a static destructor) are still written whole.
void LogTerm();

// Appends `line` to `path` with one write() (creating the file); false when it cannot.
bool AppendLineToFile(const std::string& path, std::string_view line);

// The clock the log stamps with; tests set it. Empty: the system clock.
void SetLogClock(std::function<std::time_t()> clock);
// Local time of the log clock (localtime_r).
std::tm LogLocalTime();
