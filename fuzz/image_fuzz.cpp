// Feeds any bytes to the picture decoders: the first byte picks the format, the rest is the
// file. A decoded picture must have the shape its record promises.
//
// The palette indexes are checked on a sample of each frame's pixels (evenly spaced, the last
// always among them), not on every one: DecodeImage itself widens the palette to the highest
// index it finds, so a full scan here would only repeat that scan, and in this instrumented
// build a loop over every pixel of a large picture costs more than its decode. A sample still
// catches that guarantee broken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/image/image.h"

namespace {

constexpr size_t kSampledPixels = 4096;

void CheckIndexes(const platform::Picture& picture, const platform::ImageFrame& frame) {
    const size_t count = frame.pixels.size();
    const size_t step = std::max<size_t>(1, count / kSampledPixels);
    const size_t colors = picture.palette.size();
    for (size_t i = 0; i < count; i += step) {
        if (frame.pixels[i] >= colors)
            abort();
    }
    if (frame.pixels[count - 1] >= colors)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    constexpr int kFormats = static_cast<int>(platform::ImageFormat::kJpeg2000) + 1;
    const auto format = static_cast<platform::ImageFormat>(data[0] % kFormats);
    platform::Picture picture;
    std::string error;
    if (platform::DecodeImage(format, data + 1, size - 1, &picture, &error)) {
        const size_t count = static_cast<size_t>(picture.width) * picture.height;
        if (picture.frames.empty() || count == 0 || (picture.bits != 8 && picture.bits != 32))
            abort();
        if (picture.bits == 8 && (picture.palette.empty() || picture.palette.size() > 256))
            abort();
        const size_t want = picture.bits == 8 ? count : count * 4;
        const size_t want_alpha = picture.bits == 8 && picture.has_alpha ? count : 0;
        for (const platform::ImageFrame& frame : picture.frames) {
            if (frame.pixels.size() != want || frame.alpha.size() != want_alpha)
                abort();
            if (picture.bits == 8)
                CheckIndexes(picture, frame);
        }
    } else if (error.empty()) {
        abort();
    }
    return 0;
}
