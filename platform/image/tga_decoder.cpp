// Truevision TGA, our own reader.
//
// Header, 18 bytes little-endian: id length u8, colour map type u8, image type u8, colour map
// first entry u16, entry count u16, entry bits u8, x and y origin u16, width u16, height u16,
// pixel bits u8, descriptor u8 (bits 0-3 alpha bits, bit 4 right-to-left, bit 5 top-down).
// Then the id, the colour map, the pixels. Image types: 1 colour-mapped, 2 true colour,
// 3 grey; 9, 10, 11 the same run-length packed (packet byte: top bit set, one pixel repeated
// (low 7 bits + 1) times; clear, that many literal pixels). Pixels are stored as BGR(A);
// 15/16-bit ones as 5-5-5. 32-bit pixels carry alpha, except in files that say they have no
// alpha bits and leave every fourth byte 0.
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba ReadColour(const uint8_t* p, int bits) {
    switch (bits) {
        case 8:
            return {p[0], p[0], p[0], 255};
        case 15:
        case 16: {
            const unsigned v = Le16(p);
            auto five = [](unsigned x) { return static_cast<uint8_t>((x & 31) * 255 / 31); };
            return {five(v >> 10), five(v >> 5), five(v), 255};
        }
        case 24:
            return {p[2], p[1], p[0], 255};
        default:
            return {p[2], p[1], p[0], p[3]};
    }
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 18)
        return Fail(error, "truncated header");
    const uint8_t id_length = data[0], map_type = data[1], type = data[2];
    const uint16_t map_first = Le16(data + 3), map_count = Le16(data + 5);
    const uint8_t map_bits = data[7];
    const uint16_t width = Le16(data + 12), height = Le16(data + 14);
    const uint8_t pixel_bits = data[16], descriptor = data[17];
    const int kind = type & 7;
    const bool packed = (type & 8) != 0;
    if ((kind != 1 && kind != 2 && kind != 3) || type > 11 || map_type > 1) {
        return Fail(error, "unsupported image type " + std::to_string(type));
    }
    if (kind == 1 && (map_type != 1 || pixel_bits != 8))
        return Fail(error, "bad colour-mapped layout");
    if (kind == 2 && pixel_bits != 15 && pixel_bits != 16 && pixel_bits != 24 && pixel_bits != 32) {
        return Fail(error, "unsupported pixel size");
    }
    if (kind == 3 && pixel_bits != 8 && pixel_bits != 16)
        return Fail(error, "unsupported grey size");

    size_t offset = 18 + id_length;
    std::vector<Rgba> map;
    if (map_type == 1) {
        if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) {
            return Fail(error, "unsupported colour map entry size");
        }
        const size_t entry = (map_bits + 7u) / 8u;
        if (offset > length || (length - offset) / entry < map_count) {
            return Fail(error, "truncated colour map");
        }
        if (kind == 1) {
            map.assign(std::min<size_t>(256, size_t{map_first} + map_count), Rgba{0, 0, 0, 255});
            for (size_t i = 0; i < map_count && map_first + i < map.size(); ++i) {
                map[map_first + i] = ReadColour(data + offset + i * entry, map_bits);
            }
        }
        offset += entry * map_count;
    }
    if (offset > length)
        return Fail(error, "truncated header");

    const bool palettised = kind == 1;
    bool alpha = (kind == 2 && pixel_bits == 32) || (kind == 3 && pixel_bits == 16) ||
                 (palettised && map_bits == 32);
    if (!CheckSize(width, height, 1, palettised ? 2 : 4, error))
        return false;
    const size_t count = static_cast<size_t>(width) * height;
    const size_t bpp = (pixel_bits + 7u) / 8u;

    // Unpack to stored order, one pixel of `bpp` bytes each.
    std::vector<uint8_t> stored(count * bpp);
    const uint8_t* src = data + offset;
    size_t left = length - offset;
    if (!packed) {
        if (left < stored.size())
            return Fail(error, "truncated pixel data");
        memcpy(stored.data(), src, stored.size());
    } else {
        size_t done = 0, i = 0;
        while (done < count) {
            if (i >= left)
                return Fail(error, "truncated pixel data");
            const uint8_t head = src[i++];
            const size_t n = std::min<size_t>((head & 0x7F) + 1u, count - done);
            if (head & 0x80) {
                if (left - i < bpp)
                    return Fail(error, "truncated pixel data");
                for (size_t k = 0; k < n; ++k)
                    memcpy(&stored[(done + k) * bpp], src + i, bpp);
                i += bpp;
            } else {
                if ((left - i) / bpp < n)
                    return Fail(error, "truncated pixel data");
                memcpy(&stored[done * bpp], src + i, n * bpp);
                i += n * bpp;
            }
            done += n;
        }
    }

    // "No alpha bits" and all fourth bytes zero: an opaque picture.
    if (kind == 2 && pixel_bits == 32 && (descriptor & 0x0F) == 0) {
        bool any = false;
        for (size_t k = 0; k < count && !any; ++k)
            any = stored[k * 4 + 3] != 0;
        alpha = any;
    }

    StartPicture(out, width, height, palettised ? 8 : 32, alpha);
    ImageFrame& frame = out->frames[0];
    const bool top_down = (descriptor & 0x20) != 0, right_to_left = (descriptor & 0x10) != 0;
    if (palettised) {
        for (const Rgba& c : map)
            out->palette.push_back({c.r, c.g, c.b});
    }
    for (size_t y = 0; y < height; ++y) {
        const size_t row = top_down ? y : height - 1 - y;
        for (size_t x = 0; x < width; ++x) {
            const size_t column = right_to_left ? width - 1 - x : x;
            const uint8_t* p = &stored[(y * width + x) * bpp];
            const size_t at = row * width + column;
            if (palettised) {
                frame.pixels[at] = p[0];
                if (alpha)
                    frame.alpha[at] = p[0] < map.size() ? map[p[0]].a : 255;
            } else {
                Rgba c = kind == 3 ? Rgba{p[0], p[0], p[0], pixel_bits == 16 ? p[1] : uint8_t{255}}
                                   : ReadColour(p, pixel_bits);
                if (!alpha)
                    c.a = 255;
                PutBgra(&frame.pixels[at * 4], c.r, c.g, c.b, c.a);
            }
        }
    }
    return true;
}

}  // namespace platform::image_internal
