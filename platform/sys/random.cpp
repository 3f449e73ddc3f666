/*
 * Calls getrandom until the whole buffer is filled; a zero length succeeds without a call.
 */
#include "platform/sys/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool GetRandomBytes(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // One call may yield fewer bytes than asked.
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace platform
