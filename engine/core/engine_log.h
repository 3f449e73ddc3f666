// The engine's day log and the error box it shows for failed system calls.
#pragma once

#include <string>

// Appends one line to the engine's day log "Game%d%02d%02d.log" in the program folder:
// "YYYY/MM/DD     HH:MM:SS      text\r\n" (five spaces, then six), stamped with the base log's
// clock. The text is cut at 1023 bytes. The line goes out with one write to an O_APPEND
// descriptor, so it never interleaves with the base library's lines in the same file. A file
// that cannot be opened loses the line.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every finished line instead of the day file while set (tools and fuzzers that must
// not write files); null goes back to the file.
using LogSink = void (*)(const std::string& line);
void SetLogSink(LogSink sink);

// Shows "<operation> 由于以下错误而失败: <reason>" for the current errno in an error box
// titled "错误". It does not end anything.
void ShowLastError(const char* operation);
