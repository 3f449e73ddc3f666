// The frame of the window channel: one frame per connection from a sender, one answer frame
// back. Little-endian, a fixed 48-byte header and, for a sent WM_COPYDATA only, its data:
//
//   offset  size  field
//    0      4     magic 0x48435750 ("PWCH")
//    4      4     kind: 1 post, 2 send, 3 answer
//    8      4     frame length: 48 + data length
//   12      4     data length: the copy-data bytes, at most 65536
//   16      4     window handle: the target (in an answer, the window that was reached)
//   20      4     message number
//   24      8     wParam; in an answer the status: 1 delivered (posts) or handled (sends),
//                 0 refused
//   32      8     lParam; in an answer the procedure's result
//   40      8     copy-data type (dwData)
//   48      n     copy-data bytes
//
// A header that does not hold together (another magic, an unknown kind, two lengths that
// disagree, data on anything but a sent WM_COPYDATA, a posted WM_COPYDATA) is refused, and so
// are bytes beyond the frame's length: the connection carries nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kChannelMagic = 0x48435750u;
constexpr size_t kChannelHeaderSize = 48;
constexpr uint32_t kChannelDataLimit = 65536;
constexpr size_t kChannelFrameLimit = kChannelHeaderSize + kChannelDataLimit;

enum class ChannelKind : uint32_t { kPost = 1, kSend = 2, kAnswer = 3 };

struct ChannelFrame {
    ChannelKind kind = ChannelKind::kPost;
    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
    uint64_t copy_type = 0;
    std::vector<uint8_t> data;
};

enum class FrameStatus {
    kIncomplete,  // a valid beginning; more bytes are needed
    kComplete,    // exactly one whole frame
    kBad,         // refused; *why says how
};

// The one entry point for received bytes: reads `size` bytes from the start of a
// connection. With kIncomplete, *needed (when given) is the frame length once the header is
// there, else the header size.
FrameStatus ParseChannelFrame(const uint8_t* bytes, size_t size, ChannelFrame* frame,
                              std::string* why, size_t* needed = nullptr);

// The bytes of a frame; empty when it breaks the rules above (too much data, data where none
// may go).
std::vector<uint8_t> BuildChannelFrame(const ChannelFrame& frame);

}  // namespace platform
