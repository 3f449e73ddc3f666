// Small helpers of the base library: integers, copies, paths, hex, version flags, random ids,
// the '|' field splitter and IPv4 address resolution.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

int ZeroInts(int32_t* values, int n);
int32_t PowerOfTwo(int n);  // 1 << n; 1 for n <= 0; 0 for n >= 32
// Copies at most n characters (n = -1: the whole string); adds no terminator when the source
// is longer, and pads a shorter one with NULs up to n. Nothing when either pointer is null.
void BoundedCopy(char* target, const char* source, int n);

enum : int { kPathDrive = 1, kPathDirectory = 2, kPathName = 4, kPathExtension = 8 };
// Writes the selected parts of `path` ('/' or '\' separators; the drive is always empty).
void SplitPathParts(const char* path, int parts, std::string* target);
// Wildcards '*' and '?' allowed ('\' counts as '/'); the first match in sorted order decides:
// true when it is a folder (want_directory 1) or anything else (0).
bool PathExists(const char* path, int want_directory);
int GetModuleDir(std::string* target);  // program folder with trailing '/'
void BytesToHex(const uint8_t* bytes, int count, std::string* text);  // appends "%02x" each
int GetWindowsVersionFlags(uint32_t* flags);
int RandomBytes(void* target, int n);
int MakeRandomId(char* text);  // text holds 31 bytes; only an empty text is filled

// In-place split on '|': each '|' becomes a NUL and fields[i] points at field i. When the
// maximum is reached at a '|', *rest points after it and the remainder stays unsplit; else
// *rest is null (rest may be null). Returns the number of fields: 0 for a null text or a
// maximum below 1, 1 for an empty text.
int SplitFields(char* text, char** fields, int maximum, char** rest);

// Name lookup used by ResolveAddress; replaceable so that no test sends a DNS query. Returns
// the IPv4 address in network byte order, or false.
using AddressResolver = std::function<bool(const std::string& host, uint32_t* address)>;
void SetAddressResolver(AddressResolver resolver);  // empty: the system's getaddrinfo
// Empty host: any address; a dotted quad; else the resolver. The host is cut to 127
// characters. 0 with errno EINVAL when the name does not resolve.
int ResolveAddress(const char* host, uint16_t port, sockaddr_in* address);
