/*
 * Turns script text into a list of waits and notifications, and a key's hex digits into bytes.
 * LoadScript reads the whole file and passes it to ParseScript, which takes it line by line; the
 * first word picks the command, and ParseData builds a notification's payload from the words that
 * remain. Parsing stops at the first line it cannot read, with that line's number in the error.
 */
#include "testbed/server/script.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/message_limits.h"
#include "testbed/server/notify_records.h"

namespace testbed {
namespace {

// Base 0 accepts decimal, 0x hex and octal with a leading zero, so "010" is 8. Signs are refused
// first because strtoull would wrap "-1" to a huge value.
bool ParseNumber(const std::string& word, uint64_t limit, uint64_t* value) {
    if (word.empty() || word[0] == '-' || word[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > limit) {
        return false;
    }
    *value = parsed;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An empty text gives no bytes and succeeds. After a bad digit the bytes read so far stay in the
// output.
bool ParseHexBytes(const std::string& text, Bytes* bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// The data of a notify line after its id; false when malformed.
bool ParseData(std::istringstream& words, const std::string& rest_of_line, uint32_t id,
               Bytes* data) {
    // Without a form word the data is left alone, which means empty for the fresh line ParseScript
    // passes.
    std::string form;
    if (!(words >> form)) {
        return true;  // no data
    }
    constexpr uint64_t kLimit = kMaxMessageSize;
    if (form == "hex") {
        std::string hex, extra;
        return (words >> hex) && !(words >> extra) && ParseHexBytes(hex, data) &&
               data->size() <= kLimit;
    }
    // Works on the raw line, since reading words would lose inner spaces. Only one space after the
    // form is dropped, and the bytes go out as written, with no GBK conversion and no NUL.
    if (form == "text") {
        size_t at = rest_of_line.find("text");
        std::string text = rest_of_line.substr(at + 4);
        if (!text.empty() && text[0] == ' ') {
            text.erase(0, 1);
        }
        data->assign(text.begin(), text.end());
        return data->size() <= kLimit;
    }
    if (form == "fill") {
        std::string count_word, byte_word, extra;
        uint64_t count = 0, byte = 0;
        if (!(words >> count_word >> byte_word) || (words >> extra) ||
            !ParseNumber(count_word, kLimit, &count) || !ParseNumber(byte_word, 255, &byte)) {
            return false;
        }
        data->assign(count, static_cast<uint8_t>(byte));
        return true;
    }
    if (form == "fixture") {
        std::string extra;
        return !(words >> extra) && notify::FixtureNotification(id, data);
    }
    // Each number becomes four little-endian bytes: "words 1 0x102" gives 01 00 00 00 02 01 00 00.
    // At least one number is required.
    if (form == "words") {
        std::string word;
        data->clear();
        while (words >> word) {
            uint64_t value = 0;
            if (!ParseNumber(word, 0xFFFFFFFFu, &value) || data->size() + 4 > kLimit) {
                return false;
            }
            for (int i = 0; i < 4; ++i) {
                data->push_back(static_cast<uint8_t>(value >> (8 * i)));
            }
        }
        return !data->empty();
    }
    return false;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptLine>* lines, std::string* error) {
    lines->clear();
    std::istringstream input(text);
    std::string line;
    int number = 0;
    while (std::getline(input, line)) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string command;
        // A # starts a comment only as the first character of the first word; after a wait it is
        // an extra word and fails the line.
        if (!(words >> command) || command[0] == '#') {
            continue;
        }
        ScriptLine parsed;
        // Stays false for an unknown command, which is then reported like any malformed line.
        bool ok = false;
        if (command == "wait") {
            std::string ms, extra;
            uint64_t value = 0;
            // At most one hour, which also fits the int it is stored in.
            ok = (words >> ms) && !(words >> extra) && ParseNumber(ms, 3600 * 1000, &value);
            parsed.kind = ScriptLine::Kind::kWait;
            parsed.wait_ms = static_cast<int>(value);
        } else if (command == "notify") {
            std::string id;
            uint64_t value = 0;
            ok = (words >> id) && ParseNumber(id, 0xFFFFFFFFu, &value);
            parsed.kind = ScriptLine::Kind::kNotify;
            parsed.notification_id = static_cast<uint32_t>(value);
            ok = ok && ParseData(words, line, parsed.notification_id, &parsed.data);
        }
        if (!ok) {
            *error = "script line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        lines->push_back(std::move(parsed));
    }
    return true;
}

// An empty file is a valid script with no lines.
bool LoadScript(const std::string& path, std::vector<ScriptLine>* lines, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open the script " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseScript(text.str(), lines, error);
}

// Use the key only when this returns true: a bad digit in the middle leaves it partly filled.
bool ParseKeyHex(const std::string& text, Bytes* key, std::string* error) {
    if (text.size() != 32 || !ParseHexBytes(text, key)) {
        *error = "the key must be 32 hex digits (16 bytes), got \"" + text + "\"";
        return false;
    }
    return true;
}

}  // namespace testbed
