// Wireless bitmap (WBMP) type 0: type field 0, fixed header byte 0, width and height as
// multi-byte integers (7 bits a byte, most significant first, top bit set on every byte but
// the last), then the rows, top first, one bit a pixel, most significant bit first, each row
// padded to a byte. Bit 0 is black, 1 white.
#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

bool ReadNumber(const uint8_t* data, size_t length, size_t* at, uint32_t* value) {
    uint32_t v = 0;
    for (int n = 0; n < 4; ++n) {
        if (*at >= length)
            return false;
        const uint8_t b = data[(*at)++];
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    return false;  // more than 28 bits: no real picture is that large
}

}  // namespace

bool DecodeWbmp(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    size_t at = 0;
    uint32_t type = 0, width = 0, height = 0;
    if (!ReadNumber(data, length, &at, &type) || type != 0)
        return Fail(error, "not a type 0 WBMP");
    if (at >= length || data[at++] != 0)
        return Fail(error, "unsupported header");
    if (!ReadNumber(data, length, &at, &width) || !ReadNumber(data, length, &at, &height)) {
        return Fail(error, "truncated header");
    }
    if (!CheckSize(width, height, 1, 1, error))
        return false;
    const size_t stride = (width + 7u) / 8u;
    if ((length - at) / stride < height)
        return Fail(error, "truncated pixel data");
    StartPicture(out, width, height, 8, false);
    out->palette = {{0, 0, 0}, {255, 255, 255}};
    uint8_t* pixels = out->frames[0].pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + at + y * stride;
        for (uint32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    return true;
}

}  // namespace platform::image_internal
