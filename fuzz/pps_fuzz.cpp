// ParsePps on arbitrary bytes: it must stay inside the data and the buffers it makes, and a
// parsed image must hold the buffers its fields promise.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/engine_log.h"
#include "engine/resource/pps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogSink([](const std::string&) {});  // zlib complaints would fill a day log
        return true;
    }();
    (void)quiet;
    // Pictures of hundreds of megabytes are allowed but slow; the unit tests cover the size
    // limit, the fuzzer spends its time on the decoders.
    PpsHeader header;
    if (ReadPpsHeader(data, size, &header) &&
        (header.decoded_size > (4u << 20) ||
         uint64_t{header.width} * header.height * (header.frames + 1) > (1u << 20))) {
        return 0;
    }
    ImageData image{};
    image.key = kDefaultColorKey;
    uint32_t result = ParsePps(data, size, &image);
    if (result == 0) {
        if (image.pixels || image.palette || image.delays) {
            std::abort();
        }
        return 0;
    }
    if (result != image.size || !image.pixels ||
        image.size < uint64_t{image.width} * image.height * BytesPerPixel(image)) {
        std::abort();
    }
    // Touch both ends of every buffer, so ASan checks their sizes.
    volatile uint8_t sink = image.pixels[0] ^ image.pixels[image.size - 1];
    if (image.palette) {
        sink = sink ^ image.palette[0] ^ image.palette[kPaletteBytes - 1];
    }
    if (image.delays) {
        sink = sink ^ static_cast<uint8_t>(image.delays[image.frames ? image.frames - 1 : 0]);
    }
    (void)sink;
    FreeImageData(&image);
    return 0;
}
