// Random bytes from the kernel.
#pragma once

#include <cstddef>

namespace platform {

// Fills `n` bytes from getrandom(); false when the kernel cannot give them.
bool GetRandomBytes(void* out, size_t n);

}  // namespace platform
