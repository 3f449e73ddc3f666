/*
 * Supplies small process-wide helpers: zeroing and copying, path splitting and lookup, hex and
 * random text, in-place field splitting and IPv4 address resolution. Most are stateless and report
 * bad arguments through their result or by doing nothing. Random ids build on RandomBytes and
 * BytesToHex. The one piece of shared state is the replaceable resolver, which SetAddressResolver
 * stores under a mutex and ResolveAddress consults for names that are not dotted addresses.
 */
#include "base/helpers.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/sys/folders.h"
#include "platform/sys/random.h"

int ZeroInts(int32_t* values, int n) {
    if (values && n > 0) {
        std::memset(values, 0, static_cast<size_t>(n) * sizeof(int32_t));
    }
    return 0;
}

// Out-of-range exponents are caught first because shifting a 32-bit value by 32 or more, or by a
// negative count, is undefined. The shift is unsigned so that n = 31 sets the top bit without
// signed overflow; the result is then the most negative int32_t.
int32_t PowerOfTwo(int n) {
    if (n <= 0) {
        return 1;
    }
    if (n >= 32) {
        return 0;
    }
    return static_cast<int32_t>(uint32_t{1} << n);
}

void BoundedCopy(char* target, const char* source, int n) {
    if (!target || !source) {
        return;
    }
    // A count of -1 copies the whole string with its terminator, so the target must have room for
    // both. Zero and other negative counts leave the target untouched.
    if (n == -1) {
        std::strcpy(target, source);
    } else if (n > 0) {
        // Fixed record fields rely on this: a shorter source is padded with NULs, a longer one
        // fills all n characters and leaves the terminator to the caller.
        std::strncpy(target, source, static_cast<size_t>(n));
    }
}

void SplitPathParts(const char* path, int parts, std::string* target) {
    if (!target) {
        return;
    }
    target->clear();
    if (!path) {
        return;
    }
    std::string_view all(path);
    size_t slash = all.find_last_of("/\\");
    // The separator stays with the directory, so the parts can be joined again unchanged:
    // "a/b.c/d.tar.gz" gives "a/b.c/", "d.tar" and ".gz". The dot is sought only after the last
    // separator, so a dot in a folder name is not taken for an extension.
    size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view directory = all.substr(0, name_start);
    std::string_view file = all.substr(name_start);
    size_t dot = file.rfind('.');
    std::string_view name = dot == std::string_view::npos ? file : file.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : file.substr(dot);
    // There are no drive letters here: kPathDrive always contributes nothing.
    if (parts & kPathDirectory) {
        target->append(directory);
    }
    if (parts & kPathName) {
        target->append(name);
    }
    if (parts & kPathExtension) {
        target->append(extension);
    }
}

bool PathExists(const char* path, int want_directory) {
    if (!path || !*path) {
        return false;
    }
    // Only '*' and '?' are wildcards; '\' separates folders like '/', and every other glob
    // character stands for itself.
    std::string pattern;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\') {
            pattern += '/';
        } else if (*p == '[' || *p == ']') {
            // The backslash added here is glob's escape. Backslashes from the path have already
            // become '/', so they cannot act as escapes.
            pattern += '\\';
            pattern += *p;
        } else {
            pattern += *p;
        }
    }
    glob_t found{};
    bool result = false;
    // With several matches only the first in glob's sorted order decides the result, even if a
    // later one is of the wanted kind.
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        struct stat info {};
        if (stat(found.gl_pathv[0], &info) == 0) {
            bool is_directory = S_ISDIR(info.st_mode);
            result = want_directory ? is_directory : !is_directory;
        }
    }
    globfree(&found);
    return result;
}

int GetModuleDir(std::string* target) {
    if (!target) {
        return 0;
    }
    *target = platform::ProgramFolder();
    return 1;
}

// Appends two lowercase digits per byte, high half first, and keeps the text already there: 0x3F
// adds "3f".
void BytesToHex(const uint8_t* bytes, int count, std::string* text) {
    if (!bytes || !text || count <= 0) {
        return;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    text->reserve(text->size() + static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        text->push_back(kDigits[bytes[i] >> 4]);
        text->push_back(kDigits[bytes[i] & 0xF]);
    }
}

int GetWindowsVersionFlags(uint32_t* flags) {
    if (!flags) {
        return 0;
    }
    // A current NT workstation: every "NT 4 or later" path is taken.
    *flags = 0x10000000u | 0x20000u;
    return 1;
}

int RandomBytes(void* target, int n) {
    if (n < 0 || (!target && n > 0)) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    return platform::GetRandomBytes(target, static_cast<size_t>(n)) ? 1 : 0;
}

int MakeRandomId(char* text) {
    constexpr int kIdLength = 30;
    // The caller must pass a buffer of at least 31 bytes that starts with NUL; an id already
    // present is never overwritten.
    if (!text || text[0] != '\0') {
        return 0;
    }
    uint8_t random[32];
    if (!RandomBytes(random, sizeof(random))) {
        return 0;
    }
    std::string hex;
    BytesToHex(random, sizeof(random), &hex);
    std::memcpy(text, hex.data(), kIdLength);
    text[kIdLength] = '\0';
    return 1;
}

// Splits in place: each '|' passed becomes NUL and the fields point into the text, which must
// outlive them. Empty fields count, so empty text gives one field. With maximum 2, "a|b|c" gives
// "a", "b" and rest "c", while "a|b" leaves rest null and "a|b|" makes it an empty string.
int SplitFields(char* text, char** fields, int maximum, char** rest) {
    if (rest) {
        *rest = nullptr;
    }
    // The field array holds `maximum` entries; with no room nothing is stored.
    if (!text || !fields || maximum <= 0) {
        return 0;
    }
    int count = 0;
    char* p = text;
    for (;;) {
        fields[count++] = p;
        while (*p != '\0' && *p != '|') {
            ++p;
        }
        if (*p == '\0') {
            return count;
        }
        *p++ = '\0';
        if (count >= maximum) {
            if (rest) {
                *rest = p;
            }
            return count;
        }
    }
}

namespace {

// The mutex guards the resolver, which may be replaced while other threads resolve names.
struct ResolverSlot {
    std::mutex mutex;
    AddressResolver resolver;
};

ResolverSlot& Resolver() {
    static ResolverSlot* const slot = new ResolverSlot();  // lives as long as the process
    return *slot;
}

bool SystemResolve(const std::string& host, uint32_t* address) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 matches the 32-bit result, and naming one socket type avoids
    // repeated entries for the same address.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
        return false;
    }
    bool found = false;
    for (addrinfo* item = list; item; item = item->ai_next) {
        if (item->ai_family == AF_INET && item->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            std::memcpy(&in, item->ai_addr, sizeof(in));
            *address = in.sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

}  // namespace

void SetAddressResolver(AddressResolver resolver) {
    ResolverSlot& slot = Resolver();
    std::lock_guard<std::mutex> hold(slot.mutex);
    slot.resolver = std::move(resolver);
}

// Fills the address from an empty host (any local address), a dotted IPv4 text or a looked-up
// name, in that order. A failed lookup returns 0 with errno EINVAL, leaving family and port set
// and the address zero.
int ResolveAddress(const char* host, uint16_t port, sockaddr_in* address) {
    constexpr size_t kMaxHost = 127;
    if (!address) {
        errno = EINVAL;
        return 0;
    }
    std::memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    std::string name(host ? host : "");
    if (name.size() > kMaxHost) {
        name.resize(kMaxHost);
    }
    if (name.empty()) {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return 1;
    }
    in_addr dotted{};
    if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
        address->sin_addr = dotted;
        return 1;
    }
    AddressResolver resolver;
    {
        ResolverSlot& slot = Resolver();
        std::lock_guard<std::mutex> hold(slot.mutex);
        // The resolver is copied under the lock and called after its release, so a slow lookup
        // does not block other threads and a resolver may itself call SetAddressResolver without
        // deadlock.
        resolver = slot.resolver;
    }
    uint32_t resolved = 0;
    bool ok = false;
    try {
        ok = resolver ? resolver(name, &resolved) : SystemResolve(name, &resolved);
    } catch (...) {
        ok = false;  // a failing resolver is an unresolved name, not a crash
    }
    if (!ok) {
        errno = EINVAL;
        return 0;
    }
    // Stored without htonl: a resolver must deliver the address in network byte order, as
    // SystemResolve does.
    address->sin_addr.s_addr = resolved;
    return 1;
}
