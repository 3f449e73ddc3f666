// Private-profile (ini) files with the Windows semantics, on raw bytes (GBK in practice):
// the layer converts nothing. Section and key names compare ignoring ASCII case; a lead byte
// of a double-byte character always takes the next byte with it, so a trail byte of '[', ']',
// '=' or '\' is never syntax. Lines starting with ';' are comments. Both LF and CR LF files
// are read. Writes go to a new file that is renamed over the old one, so a failure never
// leaves half a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// GetPrivateProfileString. With section null: the section names; with key null: the key
// names of the section; each NUL-terminated, the list ending in a second NUL. The value is
// trimmed of blanks and one pair of enclosing quotes. `def` (null = "") when the file, section
// or key is missing. The result is the number of bytes written to `out` without the final
// NUL; when `out` is too small the text is cut, as Windows does (size - 1 for a value,
// size - 2 for a list).
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                 uint32_t size, const std::string& file);

// The same as a string, without a size limit (a list keeps the NUL after each name but has
// no second NUL at its end).
std::string GetPrivateProfileString(const char* section, const char* key, const char* def,
                                    const std::string& file);

// GetPrivateProfileInt: the leading signed decimal of the value (saturated to the int32
// range); `def` when missing or empty; 0 when the value does not start with a number.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def,
                             const std::string& file);

// WritePrivateProfileString: creates file, section and key as needed, replaces a value in
// place, keeps every other line and comment, writes CR LF. A null value deletes the key, a
// null key deletes the section (deleting what is not there changes nothing). Names are
// trimmed of blanks. False, and the file untouched, when it cannot be written or when a name
// or value would not read back: a line break anywhere, ']' in the section, an empty key, '='
// in the key, a key starting with '[' or ';', or a name ending in a lone GBK lead byte.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

// An ini file's text held in memory and parsed once, for reading many values of one file:
// the same reads and writes as the functions above, with the same results as on a file of
// those bytes (an empty text stands for a missing file). A write edits the text as the file
// would be rewritten, or leaves it as it is when refused or when nothing changes.
class ProfileText {
public:
    explicit ProfileText(std::string text);
    ~ProfileText();
    ProfileText(const ProfileText&) = delete;
    ProfileText& operator=(const ProfileText&) = delete;

    uint32_t GetString(const char* section, const char* key, const char* def, char* out,
                       uint32_t size) const;
    std::string GetString(const char* section, const char* key, const char* def) const;
    int32_t GetInt(const char* section, const char* key, int32_t def) const;
    bool Write(const char* section, const char* key, const char* value);

    const std::string& text() const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> parsed_;
};

}  // namespace platform
