// ZSoft PCX, our own reader.
//
// Header, 128 bytes little-endian: manufacturer 0x0A, version u8, encoding u8 (1 run-length,
// 0 raw), bits per pixel and plane u8, xmin, ymin, xmax, ymax u16 (inclusive), two
// resolutions u16, a 16-colour palette (48 bytes RGB) at 16, reserved u8, planes u8 at 65,
// bytes per plane line u16 at 66. Each scan line holds the planes one after the other. Run
// length: a byte with its two top bits set repeats the next byte (low 6 bits) times. An 8-bit
// one-plane picture of version 5 ends with 0x0C and a 256-colour RGB palette (older ones
// without it get a grey ramp).
// Supported: 1 bit x 1 plane (black, white), 1 bit x 4 planes and 4 bits x 1 plane (16 colours
// of the header), 8 bits x 1 plane (256 colours), 8 bits x 3 planes (RGB) and x 4 (RGBA).
#include <algorithm>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {

bool DecodePcx(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 128 || data[0] != 0x0A || data[2] > 1)
        return Fail(error, "not a PCX file");
    const uint8_t bits = data[3], planes = data[65];
    const uint16_t xmin = Le16(data + 4), ymin = Le16(data + 6), xmax = Le16(data + 8),
                   ymax = Le16(data + 10), line_bytes = Le16(data + 66);
    if (xmax < xmin || ymax < ymin)
        return Fail(error, "empty picture");
    const uint32_t width = xmax - xmin + 1u, height = ymax - ymin + 1u;
    enum { kMono, kSixteenPlanar, kSixteenPacked, kIndexed, kRgb } layout;
    if (bits == 1 && planes == 1)
        layout = kMono;
    else if (bits == 1 && planes == 4)
        layout = kSixteenPlanar;
    else if (bits == 4 && planes == 1)
        layout = kSixteenPacked;
    else if (bits == 8 && planes == 1)
        layout = kIndexed;
    else if (bits == 8 && (planes == 3 || planes == 4))
        layout = kRgb;
    else
        return Fail(error, "unsupported layout");
    if (static_cast<uint64_t>(line_bytes) * 8 < static_cast<uint64_t>(width) * bits) {
        return Fail(error, "line shorter than the picture");
    }
    const bool palettised = layout != kRgb;
    if (!CheckSize(width, height, 1, palettised ? 1 : 4, error))
        return false;

    size_t end = length;
    std::vector<ImageColor> palette;
    if (layout == kIndexed) {
        if (length >= 128 + 769 && data[length - 769] == 0x0C) {
            end = length - 769;
            for (int i = 0; i < 256; ++i) {
                const uint8_t* p = data + length - 768 + 3 * i;
                palette.push_back({p[0], p[1], p[2]});
            }
        } else if (data[1] >= 5) {
            return Fail(error, "missing 256-colour palette");
        } else {
            for (int i = 0; i < 256; ++i) {
                const uint8_t v = static_cast<uint8_t>(i);
                palette.push_back({v, v, v});
            }
        }
    } else if (layout == kMono) {
        palette = {{0, 0, 0}, {255, 255, 255}};
    } else if (palettised) {
        for (int i = 0; i < 16; ++i)
            palette.push_back({data[16 + 3 * i], data[17 + 3 * i], data[18 + 3 * i]});
    }

    // Unpack all scan lines; the line length bounds the allocation (checked above via width).
    const size_t scan = static_cast<size_t>(line_bytes) * planes;
    if (static_cast<uint64_t>(scan) * height > kMaxImageBytes)
        return Fail(error, "decoded picture over 256 MiB");
    std::vector<uint8_t> lines(scan * height);
    size_t i = 128, done = 0;
    if (data[2] == 0) {
        if (end - i < lines.size())
            return Fail(error, "truncated pixel data");
        memcpy(lines.data(), data + i, lines.size());
    } else {
        while (done < lines.size()) {
            if (i >= end)
                return Fail(error, "truncated pixel data");
            uint8_t b = data[i++];
            size_t n = 1;
            if ((b & 0xC0) == 0xC0) {
                n = b & 0x3F;
                if (i >= end)
                    return Fail(error, "truncated pixel data");
                b = data[i++];
            }
            n = std::min(n, lines.size() - done);
            memset(&lines[done], b, n);
            done += n;
        }
    }

    StartPicture(out, width, height, palettised ? 8 : 32, layout == kRgb && planes == 4);
    out->palette = palette;
    uint8_t* pixels = out->frames[0].pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = &lines[y * scan];
        for (uint32_t x = 0; x < width; ++x) {
            switch (layout) {
                case kMono:
                    pixels[y * width + x] = (line[x / 8] >> (7 - x % 8)) & 1;
                    break;
                case kSixteenPlanar: {
                    uint8_t v = 0;
                    for (int p = 0; p < 4; ++p) {
                        v |= ((line[p * line_bytes + x / 8] >> (7 - x % 8)) & 1) << p;
                    }
                    pixels[y * width + x] = v;
                    break;
                }
                case kSixteenPacked:
                    pixels[y * width + x] = (x & 1) ? (line[x / 2] & 0x0F) : (line[x / 2] >> 4);
                    break;
                case kIndexed:
                    pixels[y * width + x] = line[x];
                    break;
                case kRgb:
                    PutBgra(pixels + (static_cast<size_t>(y) * width + x) * 4, line[x],
                            line[line_bytes + x], line[2 * line_bytes + x],
                            planes == 4 ? line[3 * line_bytes + x] : 255);
                    break;
            }
        }
    }
    return true;
}

}  // namespace platform::image_internal
