// The CRC-32 of a buffer or a file computed on a thread of its own, reporting progress to a
// progress window (the client itself never uses it):
//   0x402 (position) with wParam 0 and 0x406 (range) with lParam 100 first;
//   then after each step of 102,400 bytes, while the window exists, 0x402 with the
//   percentage (truncated) of the data before that step (for a file: read so far);
//   last, 0xADB1 to the window's parent with wParam the thread handle (the Thread* of the
//   returned handle) and lParam the CRC, equal to CCrc32::Compute of the same bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/msg/types.h"
#include "platform/sys/thread.h"

constexpr uint32_t kCrcProgressPosition = 0x402;
constexpr uint32_t kCrcProgressRange = 0x406;
constexpr uint32_t kCrcProgressDone = 0xADB1;
constexpr int kCrcProgressStep = 102400;

// The data are copied first. Null when the window does not exist or no thread can start.
std::shared_ptr<platform::Thread> ComputeCrcWithProgress(const void* data, int length,
                                                         platform::HWND progress_window);
// The file is opened before the thread starts; null when it cannot be.
std::shared_ptr<platform::Thread> ComputeFileCrcWithProgress(const char* path,
                                                             platform::HWND progress_window);
