// Feeds any bytes to the picture decoders: the first byte picks the format, the rest is the
// file. A decoded picture must have the shape its record promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    constexpr int kFormats = static_cast<int>(platform::ImageFormat::kJpeg2000) + 1;
    const auto format = static_cast<platform::ImageFormat>(data[0] % kFormats);
    platform::Picture picture;
    std::string error;
    if (platform::DecodeImage(format, data + 1, size - 1, &picture, &error)) {
        const size_t count = static_cast<size_t>(picture.width) * picture.height;
        if (picture.frames.empty() || count == 0)
            abort();
        for (const platform::ImageFrame& frame : picture.frames) {
            const size_t want = picture.bits == 8 ? count : count * 4;
            if (frame.pixels.size() != want)
                abort();
            if (picture.bits == 8) {
                for (uint8_t index : frame.pixels) {
                    if (index >= picture.palette.size())
                        abort();
                }
            }
        }
    } else if (error.empty()) {
        abort();
    }
    return 0;
}
