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

void LogInit(const char* prefix, uint32_t flags);
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWrite(const char* message);
void LogTerm();

// Appends `line` to `path` with one write() (creating the file); false when it cannot.
bool AppendLineToFile(const std::string& path, std::string_view line);

// The clock the log stamps with; tests set it. Empty: the system clock.
void SetLogClock(std::function<std::time_t()> clock);
// Local time of the log clock (localtime_r).
std::tm LogLocalTime();
