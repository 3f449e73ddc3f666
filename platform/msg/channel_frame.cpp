/*
 * Turns a frame of the window channel into bytes and back. Both directions go through RuleBroken,
 * so a frame the builder agrees to make also passes the parser's content rules. The parser works
 * on a growing buffer: the caller passes all the bytes received so far from the start and calls
 * again with more while the answer is kIncomplete. It keeps no state between calls. The output
 * frame is written only once the whole input has been accepted.
 */
#include "platform/msg/channel_frame.h"

#include <algorithm>

#include "platform/msg/types.h"

namespace platform {
namespace {

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
// matters. The caller must have checked that four bytes are there.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Read64(const uint8_t* p) {
    return static_cast<uint64_t>(Read32(p)) | static_cast<uint64_t>(Read32(p + 4)) << 32;
}

void Write32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void Write64(uint8_t* p, uint64_t value) {
    Write32(p, static_cast<uint32_t>(value));
    Write32(p + 4, static_cast<uint32_t>(value >> 32));
}

// Data may only ride on a sent WM_COPYDATA; copy-data is never posted.
const char* RuleBroken(ChannelKind kind, uint32_t message, uint64_t data_length) {
    if (data_length > kChannelDataLimit) {
        return "copy-data longer than 65536 bytes";
    }
    if (kind == ChannelKind::kPost && message == WM_COPYDATA) {
        return "WM_COPYDATA posted";
    }
    if (data_length != 0 && !(kind == ChannelKind::kSend && message == WM_COPYDATA)) {
        return "data on a frame that carries none";
    }
    return nullptr;
}

}  // namespace

FrameStatus ParseChannelFrame(const uint8_t* bytes, size_t size, ChannelFrame* frame,
                              std::string* why, size_t* needed) {
    auto bad = [why](const char* text) {
        if (why != nullptr) {
            *why = text;
        }
        return FrameStatus::kBad;
    };
    if (needed != nullptr) {
        *needed = kChannelHeaderSize;
    }
    // The magic is checked as soon as it is there, so a stray writer is cut off early.
    if (size >= 4 && Read32(bytes) != kChannelMagic) {
        return bad("not a window channel frame");
    }
    if (size < kChannelHeaderSize) {
        return FrameStatus::kIncomplete;
    }
    const uint32_t kind = Read32(bytes + 4);
    const uint32_t frame_length = Read32(bytes + 8);
    const uint32_t data_length = Read32(bytes + 12);
    const uint32_t message = Read32(bytes + 20);
    // The range check comes before the cast below, so RuleBroken and the caller only see named
    // ChannelKind values.
    if (kind < 1 || kind > 3) {
        return bad("unknown frame kind");
    }
    // Compared in 64 bits so that a huge data length cannot wrap round to a small sum. With 10
    // data bytes the frame length must be 58.
    if (static_cast<uint64_t>(frame_length) != kChannelHeaderSize + uint64_t{data_length}) {
        return bad("frame and data lengths disagree");
    }
    if (const char* broken = RuleBroken(static_cast<ChannelKind>(kind), message, data_length)) {
        return bad(broken);
    }
    // By now the length is known to be at most 48 + 65536, so a caller may size its buffer by it.
    if (needed != nullptr) {
        *needed = frame_length;
    }
    if (size < frame_length) {
        return FrameStatus::kIncomplete;
    }
    if (size > frame_length) {
        return bad("bytes beyond the frame");
    }
    if (frame != nullptr) {
        frame->kind = static_cast<ChannelKind>(kind);
        frame->hwnd = Read32(bytes + 16);
        frame->message = message;
        frame->wParam = Read64(bytes + 24);
        frame->lParam = Read64(bytes + 32);
        frame->copy_type = Read64(bytes + 40);
        frame->data.assign(bytes + kChannelHeaderSize, bytes + frame_length);
    }
    return FrameStatus::kComplete;
}

std::vector<uint8_t> BuildChannelFrame(const ChannelFrame& frame) {
    const uint32_t kind = static_cast<uint32_t>(frame.kind);
    // An answer frame with data, or a kind outside 1 to 3, gives an empty vector, which no valid
    // frame can be, since each has at least its header.
    if (kind < 1 || kind > 3 || RuleBroken(frame.kind, frame.message, frame.data.size())) {
        return {};
    }
    std::vector<uint8_t> bytes(kChannelHeaderSize + frame.data.size());
    Write32(bytes.data(), kChannelMagic);
    Write32(bytes.data() + 4, kind);
    Write32(bytes.data() + 8, static_cast<uint32_t>(bytes.size()));
    Write32(bytes.data() + 12, static_cast<uint32_t>(frame.data.size()));
    Write32(bytes.data() + 16, frame.hwnd);
    Write32(bytes.data() + 20, frame.message);
    Write64(bytes.data() + 24, frame.wParam);
    Write64(bytes.data() + 32, frame.lParam);
    Write64(bytes.data() + 40, frame.copy_type);
    std::copy(frame.data.begin(), frame.data.end(), bytes.begin() + kChannelHeaderSize);
    return bytes;
}

}  // namespace platform
