// The window channel's frame parser on arbitrary bytes, whole and as a connection delivers
// them in two parts. A frame it takes must come back byte for byte from the builder.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/msg/channel_frame.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kChannelFrameLimit + 64) {
        return 0;
    }
    // An exact copy, so a read past the input is caught.
    std::vector<uint8_t> bytes(data, data + size);
    ChannelFrame frame;
    std::string why;
    size_t needed = 0;
    FrameStatus whole = ParseChannelFrame(bytes.data(), bytes.size(), &frame, &why, &needed);
    if (whole == FrameStatus::kBad && why.empty()) {
        std::abort();
    }
    if (whole == FrameStatus::kIncomplete && needed <= size) {
        std::abort();  // more bytes are asked for only when they are missing
    }
    if (whole == FrameStatus::kComplete) {
        if (BuildChannelFrame(frame) != bytes || frame.data.size() > kChannelDataLimit) {
            std::abort();
        }
    }
    // Any beginning of the bytes is either refused or incomplete, consistently with the
    // whole: a prefix of a good frame is never refused.
    size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    if (cut < size) {
        std::vector<uint8_t> prefix(data, data + cut);
        FrameStatus part = ParseChannelFrame(prefix.data(), prefix.size(), nullptr, nullptr);
        if (part == FrameStatus::kComplete && whole != FrameStatus::kBad) {
            std::abort();  // a frame with bytes beyond it must be refused
        }
        if (part == FrameStatus::kBad && whole != FrameStatus::kBad) {
            std::abort();
        }
    }
    return 0;
}
