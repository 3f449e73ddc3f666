// Private-profile (ini) files.
//
// Format, line by line (LF or CR LF; a CR before the LF is not part of the line):
//   [name]        a section header; blanks around the name are dropped, text after ']' is
//                 ignored, a header without ']' runs to the end of the line;
//   ; text        a comment;
//   key = value   a key of the current section; key and value trimmed of blanks (space, tab),
//                 the value then loses one pair of enclosing '"' or '\'' quotes; a line with no
//                 '=' is a key with an empty value;
//   blank lines and keys before the first header belong to no section.
// Bytes are scanned character by character: a GBK lead byte (0x81-0xFE) takes the following
// byte with it, so no trail byte is ever read as '[', ']', '=', ';' or a quote.
// Sections of the same name count as one (the first key found wins); names compare ignoring
// ASCII case, bytes of double-byte characters compare exactly.
//
// A write rewrites the whole file: the new text goes to a fresh file in the same folder, which
// is synced and renamed over the old one. Untouched lines keep their bytes; every line is
// written with CR LF. Files above kMaxFileSize are not read (defaults) and not rewritten.
#include "platform/sys/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/sys/random.h"

namespace platform {
namespace {

constexpr size_t kMaxFileSize = 32u << 20;

bool IsLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Length of the character at s[i] (1 or 2 bytes), never past the end of s.
size_t CharLen(std::string_view s, size_t i) {
    return IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Position of the first single-byte character c in s, or npos.
size_t FindChar(std::string_view s, char c) {
    for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
        if (s[i] == c) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Drops blanks at both ends; the end is found by characters, so the trail byte of a
// double-byte character is never taken for a blank.
std::string_view Trim(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    s.remove_prefix(i);
    size_t end = 0;
    for (size_t j = 0; j < s.size(); j += CharLen(s, j)) {
        if (!IsBlank(s[j])) {
            end = j + CharLen(s, j);
        }
    }
    return s.substr(0, end);
}

// Drops one pair of enclosing quotes (both the same, both single-byte characters).
std::string_view Unquote(std::string_view s) {
    if (s.size() < 2 || (s[0] != '"' && s[0] != '\'')) {
        return s;
    }
    size_t last = 0;
    for (size_t j = 0; j < s.size(); j += CharLen(s, j)) {
        last = j;
    }
    if (last == 0 || s[last] != s[0] || CharLen(s, last) != 1) {
        return s;
    }
    return s.substr(1, last - 1);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal ignoring ASCII case of single-byte characters.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size();) {
        size_t len = CharLen(a, i);
        if (len == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
        } else if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
        i += len;
    }
    return true;
}

// The form in which SameName compares.
std::string FoldName(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); i += CharLen(s, i)) {
        out[i] = LowerAscii(out[i]);
    }
    return out;
}

struct Line {
    enum Kind { kOther, kSection, kKey };
    std::string_view text;  // without its line end
    Kind kind = kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed and unquoted
    size_t section = 0;      // index of the header above + 1; 0 = before any header
};

Line ParseLine(std::string_view text) {
    Line line;
    line.text = text;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    std::string_view rest = text.substr(i);
    if (rest.empty() || rest[0] == ';') {
        return line;
    }
    if (rest[0] == '[') {
        rest.remove_prefix(1);
        line.kind = Line::kSection;
        line.name = Trim(rest.substr(0, FindChar(rest, ']')));
        return line;
    }
    size_t eq = FindChar(rest, '=');
    line.name = Trim(rest.substr(0, eq));
    if (eq != std::string_view::npos) {
        line.value = Unquote(Trim(rest.substr(eq + 1)));
    }
    if (!line.name.empty()) {
        line.kind = Line::kKey;
    }
    return line;
}

std::vector<Line> ParseLines(std::string_view data) {
    std::vector<Line> lines;
    size_t section = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl;
        std::string_view text = data.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        Line line = ParseLine(text);
        if (line.kind == Line::kSection) {
            section = lines.size() + 1;
        } else if (line.kind == Line::kKey && section == 0) {
            line.kind = Line::kOther;
        }
        line.section = section;
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

bool InSection(const std::vector<Line>& lines, const Line& line, std::string_view section) {
    return line.section != 0 && SameName(lines[line.section - 1].name, section);
}

// Index of the key line a read finds, or -1.
long FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::kKey && InSection(lines, lines[i], section) &&
            SameName(lines[i].name, key)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

enum class ReadResult { kOk, kMissing, kError };

ReadResult ReadWholeFile(const std::string& path, std::string* out) {
    out->clear();
    // O_NONBLOCK: a FIFO in place of the file must not hang the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::kMissing : ReadResult::kError;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        close(fd);
        return ReadResult::kError;
    }
    out->reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || out->size() + static_cast<size_t>(n) > kMaxFileSize) {
            close(fd);
            out->clear();
            return ReadResult::kError;
        }
        if (n == 0) {
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ReadResult::kOk;
}

// What a read yields: a value, or a list of names (each followed by a NUL).
struct Answer {
    bool is_list = false;
    std::string text;
};

Answer LookupLines(const char* section, const char* key, const char* def,
                   const std::vector<Line>& lines) {
    Answer answer;
    // Names repeat when a section appears twice; a read finds only the first, so list it once.
    std::unordered_set<std::string> seen;
    auto add_name = [&](std::string_view name) {
        if (!seen.insert(FoldName(name)).second) {
            return;
        }
        answer.text.append(name);
        answer.text.push_back('\0');
    };
    if (section == nullptr) {
        answer.is_list = true;
        for (const Line& line : lines) {
            if (line.kind == Line::kSection && !line.name.empty()) {
                add_name(line.name);
            }
        }
        return answer;
    }
    std::string_view sec = Trim(section);
    if (key == nullptr) {
        answer.is_list = true;
        for (const Line& line : lines) {
            if (line.kind == Line::kKey && InSection(lines, line, sec)) {
                add_name(line.name);
            }
        }
        return answer;
    }
    long at = FindKey(lines, sec, Trim(key));
    if (at >= 0) {
        answer.text.assign(lines[static_cast<size_t>(at)].value);
    } else {
        answer.text.assign(Trim(def ? def : ""));
    }
    return answer;
}

// A missing or unreadable file reads as an empty text.
Answer Lookup(const char* section, const char* key, const char* def, const std::string& file) {
    std::string data;
    if (ReadWholeFile(file, &data) != ReadResult::kOk) {
        data.clear();
    }
    return LookupLines(section, key, def, ParseLines(data));
}

// Names that would read back as something else are refused: a line break anywhere, a ']' in
// a section name, an '=' in a key, a key that reads as a header or a comment, a name ending
// in half a character.
bool HasLineBreak(std::string_view s) {
    return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

// A lead byte at the very end would take the ']' or '=' written after it.
bool EndsInLeadByte(std::string_view s) {
    size_t last = 0;
    for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
        last = i;
    }
    return !s.empty() && CharLen(s, last) == 1 && IsLead(static_cast<unsigned char>(s[last]));
}

bool WritableSection(std::string_view s) {
    return !HasLineBreak(s) && FindChar(s, ']') == s.npos && !EndsInLeadByte(s);
}

bool WritableKey(std::string_view k) {
    return !k.empty() && !HasLineBreak(k) && FindChar(k, '=') == k.npos && k[0] != '[' &&
           k[0] != ';' && !EndsInLeadByte(k);
}

// Writes data to a new file beside `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& data) {
    static std::atomic<unsigned> counter{0};
    uint32_t salt = 0;
    GetRandomBytes(&salt, sizeof(salt));
    std::string tmp = path + ".tmp" + std::to_string(getpid()) + "." +
                      std::to_string(counter.fetch_add(1)) + "." + std::to_string(salt);
    struct stat st;
    mode_t mode = 0666;
    bool had_old = stat(path.c_str(), &st) == 0;
    if (had_old) {
        mode = st.st_mode & 07777;
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = !had_old || fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable; the new file is complete either way.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// Read-modify-write cycles of this process do not interleave.
std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

void AppendLine(std::string* out, std::string_view text) {
    out->append(text);
    out->append("\r\n");
}

// The checks every write makes first: names and value that would read back as written.
bool WritableNames(std::string_view sec, const char* key, std::string_view k, std::string_view v) {
    return WritableSection(sec) && (key == nullptr || WritableKey(k)) && !HasLineBreak(v);
}

// Puts in *out the text `data` (parsed into `lines`) becomes by the write (names already
// checked); false, and *out meaningless, when the write changes nothing.
bool EditText(std::string_view sec, const char* key, std::string_view k, const char* value,
              std::string_view v, std::string_view data, const std::vector<Line>& lines,
              std::string* out) {
    out->clear();
    out->reserve(data.size() + sec.size() + k.size() + v.size() + 16);
    bool changed = false;
    if (key == nullptr) {
        // Drop every header of that name with the lines under it.
        for (const Line& line : lines) {
            if (line.section != 0 && InSection(lines, line, sec)) {
                changed = true;
            } else {
                AppendLine(out, line.text);
            }
        }
    } else if (value == nullptr) {
        for (const Line& line : lines) {
            if (line.kind == Line::kKey && InSection(lines, line, sec) && SameName(line.name, k)) {
                changed = true;
            } else {
                AppendLine(out, line.text);
            }
        }
    } else {
        changed = true;
        long at = FindKey(lines, sec, k);
        // Where a new key goes: after the last key of the first section of that name, or
        // right after its header.
        long insert_after = -1;
        if (at < 0) {
            for (size_t i = 0; i < lines.size(); ++i) {
                const Line& line = lines[i];
                if (line.kind == Line::kSection && SameName(line.name, sec) && insert_after < 0) {
                    insert_after = static_cast<long>(i);
                } else if (line.kind == Line::kKey && insert_after >= 0 &&
                           line.section == lines[static_cast<size_t>(insert_after)].section) {
                    insert_after = static_cast<long>(i);
                }
            }
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (static_cast<long>(i) == at) {
                // Keep the key's own spelling and indent.
                std::string_view indent = line.text.substr(0, line.text.find_first_not_of(" \t"));
                std::string text(indent);
                text.append(line.name);
                text.push_back('=');
                text.append(v);
                AppendLine(out, text);
                continue;
            }
            AppendLine(out, line.text);
            if (static_cast<long>(i) == insert_after) {
                AppendLine(out, std::string(k) + "=" + std::string(v));
            }
        }
        if (at < 0 && insert_after < 0) {
            if (!lines.empty() && !Trim(lines.back().text).empty()) {
                out->append("\r\n");
            }
            AppendLine(out, "[" + std::string(sec) + "]");
            AppendLine(out, std::string(k) + "=" + std::string(v));
        }
    }
    return changed;
}

// Into a caller's buffer of `size` (at least 1) bytes.
uint32_t CopyAnswer(const Answer& answer, char* out, uint32_t size) {
    const std::string& text = answer.text;
    if (!answer.is_list) {
        uint32_t n = text.size() < size - 1 ? static_cast<uint32_t>(text.size()) : size - 1;
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return n;
    }
    // A list ends in a second NUL; one that does not fit is cut and still ends in two.
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    if (text.size() + 1 <= size) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        if (text.empty()) {
            out[1] = '\0';
        }
        return static_cast<uint32_t>(text.size());
    }
    uint32_t n = size - 2;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    out[n + 1] = '\0';
    return n;
}

int32_t AnswerInt(const Answer& answer, int32_t def) {
    const std::string& v = answer.text;
    if (v.empty()) {
        return def;
    }
    size_t i = 0;
    bool negative = false;
    if (v[0] == '-' || v[0] == '+') {
        negative = v[0] == '-';
        ++i;
    }
    // Saturates instead of overflowing on absurd values.
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > static_cast<int64_t>(INT32_MAX) + 1) {
            n = static_cast<int64_t>(INT32_MAX) + 1;
        }
    }
    if (negative) {
        n = -n;
    }
    if (n > INT32_MAX) {
        n = INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                 uint32_t size, const std::string& file) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    return CopyAnswer(Lookup(section, key, def, file), out, size);
}

std::string GetPrivateProfileString(const char* section, const char* key, const char* def,
                                    const std::string& file) {
    return Lookup(section, key, def, file).text;
}

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def,
                             const std::string& file) {
    if (section == nullptr || key == nullptr) {
        return def;
    }
    return AnswerInt(Lookup(section, key, "", file), def);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file) {
    if (section == nullptr) {
        // All three null only asks to flush a cache, and there is none.
        return key == nullptr && value == nullptr;
    }
    std::string_view sec = Trim(section);
    std::string_view k = key ? Trim(key) : std::string_view();
    std::string_view v = value ? std::string_view(value) : std::string_view();
    if (!WritableNames(sec, key, k, v)) {
        return false;
    }

    // A link is followed, so the file it names is replaced and the link stays.
    std::string path = file;
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(file.c_str(), nullptr);
        if (real != nullptr) {
            path = real;
            std::free(real);
        }
    }

    std::lock_guard<std::mutex> lock(WriteMutex());
    std::string data;
    ReadResult read = ReadWholeFile(path, &data);
    if (read == ReadResult::kError) {
        return false;
    }
    std::string out;
    if (!EditText(sec, key, k, value, v, data, ParseLines(data), &out)) {
        return true;
    }
    return ReplaceFile(path, out);
}

struct ProfileText::Parsed {
    std::string text;
    std::vector<Line> lines;  // views into text
};

ProfileText::ProfileText(std::string text) : parsed_(std::make_unique<Parsed>()) {
    parsed_->text = std::move(text);
    parsed_->lines = ParseLines(parsed_->text);
}

ProfileText::~ProfileText() = default;

const std::string& ProfileText::text() const {
    return parsed_->text;
}

uint32_t ProfileText::GetString(const char* section, const char* key, const char* def, char* out,
                                uint32_t size) const {
    if (out == nullptr || size == 0) {
        return 0;
    }
    return CopyAnswer(LookupLines(section, key, def, parsed_->lines), out, size);
}

std::string ProfileText::GetString(const char* section, const char* key, const char* def) const {
    return LookupLines(section, key, def, parsed_->lines).text;
}

int32_t ProfileText::GetInt(const char* section, const char* key, int32_t def) const {
    if (section == nullptr || key == nullptr) {
        return def;
    }
    return AnswerInt(LookupLines(section, key, "", parsed_->lines), def);
}

bool ProfileText::Write(const char* section, const char* key, const char* value) {
    if (section == nullptr) {
        // As for a file: the flush request, with nothing to flush.
        return key == nullptr && value == nullptr;
    }
    std::string_view sec = Trim(section);
    std::string_view k = key ? Trim(key) : std::string_view();
    std::string_view v = value ? std::string_view(value) : std::string_view();
    if (!WritableNames(sec, key, k, v)) {
        return false;
    }
    std::string out;
    if (EditText(sec, key, k, value, v, parsed_->text, parsed_->lines, &out)) {
        parsed_->text = std::move(out);
        parsed_->lines = ParseLines(parsed_->text);
    }
    return true;
}

}  // namespace platform
