// Private-profile (ini) files with the Windows semantics, on raw bytes (GBK in practice):
// the layer converts nothing. Section and key names compare ignoring ASCII case; a lead byte
// of a double-byte character always takes the next byte with it, so a trail byte of '[', ']'
// or '\' is never syntax. Writes go to a new file that is renamed over the old one, so a
// failure never leaves half a file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// GetPrivateProfileString. With section null: the section names; with key null: the key
// names of the section; each NUL-terminated, the list ending in a second NUL. The value is
// trimmed of blanks and one pair of enclosing quotes. `def` (null = "") when the file, section
// or key is missing. The result is the number of bytes written to `out` without the final
// NUL; when `out` is too small the text is cut, as Windows does (size - 1 for a value,
// size - 2 for a list).
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* out, uint32_t size, const std::string& file);

// The same value as a string (no size limit).
std::string GetPrivateProfileString(const char* section, const char* key, const char* def,
                                    const std::string& file);

// GetPrivateProfileInt: the leading signed decimal of the value; `def` when missing; 0 when
// the value does not start with a number.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def,
                             const std::string& file);

// WritePrivateProfileString: creates file, section and key as needed, replaces a value in
// place, keeps every other line and comment, writes CR LF. A null value deletes the key, a
// null key deletes the section. False when the file cannot be written (the old file stays).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

}  // namespace platform
