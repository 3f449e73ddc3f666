// The integer types and message numbers that windows, queues and their callers share.
//
// Window handles are 31-bit values so that they fit the 32-bit words of records and pass
// atoi in the command lines that carry them. A handle is never 0 and never reused while its
// window lives.
//   0x00000001..0x3FFFFFFF  windows reachable inside this process only (a process counter);
//   0x40000000..0x7FFFFFFF  windows that other processes can reach: bit 30, the process id
//                           (22 bits) and a slot (8 bits), so the value is unique on the
//                           machine (window_channel.h).
#pragma once

#include <cstdint>

namespace platform {

using HWND = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Message numbers as the window system numbers them, so values that travel keep their meaning.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// The record WM_COPYDATA points to (lParam); the data stay the sender's.
struct COPYDATASTRUCT {
    uintptr_t dwData;
    uint32_t cbData;
    const void* lpData;
};

inline constexpr uint16_t LoWord(uintptr_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}
inline constexpr uint16_t HiWord(uintptr_t value) {
    return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}

}  // namespace platform
