// GBK <-> UTF-8. Inside the program text is UTF-8; records on the wire and files shared with
// the hall carry GBK bytes, converted at that boundary with these functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Undecodable or truncated GBK sequences become U+FFFD; input is never read past its end.
std::string GbkToUtf8(std::string_view gbk);

// Characters GBK lacks become '?'; invalid UTF-8 bytes become '?'.
std::string Utf8ToGbk(std::string_view utf8);

// Converts into a fixed-size GBK field of `size` bytes: never splits a double-byte character,
// always leaves a NUL (when size > 0), zero-fills the rest. Returns the bytes written before
// the NUL.
size_t Utf8ToGbkField(std::string_view utf8, char* field, size_t size);

// Reads a fixed-size GBK field up to its first NUL, never past `size`, as UTF-8.
std::string GbkFieldToUtf8(const char* field, size_t size);

}  // namespace platform
