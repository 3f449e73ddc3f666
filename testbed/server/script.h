// The notification script of the test server and its command-line key.
//
// A script is a text file played to every client once its greeting has arrived, line by
// line:
//   # a comment; blank lines are skipped
//   wait <ms>                          pause before the next line
//   notify <id>                        a notification without data
//   notify <id> hex <hex digits>       ... whose data are these bytes ("0a1b...")
//   notify <id> text <text>            ... the rest of the line as bytes (no NUL)
//   notify <id> fill <count> <byte>    ... <count> copies of <byte>
//   notify <id> words <w> [<w> ...]    ... u32 little-endian words
//   notify <id> fixture                ... the fixture record of that id (notify_records.h)
// Numbers are decimal or 0x hex. Anything else is an error naming its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testbed {

using Bytes = std::vector<uint8_t>;

struct ScriptLine {
    enum class Kind { kWait, kNotify };
    Kind kind = Kind::kNotify;
    int wait_ms = 0;
    uint32_t notification_id = 0;
    Bytes data;
};

// false with a message naming the line for a malformed script; counts stay within 16 MiB.
bool ParseScript(const std::string& text, std::vector<ScriptLine>* lines, std::string* error);
bool LoadScript(const std::string& path, std::vector<ScriptLine>* lines, std::string* error);

// Exactly 32 hex digits: the 16 bytes of a 128-bit key.
bool ParseKeyHex(const std::string& text, Bytes* key, std::string* error);

}  // namespace testbed
