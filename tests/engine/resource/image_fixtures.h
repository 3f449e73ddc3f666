// Small picture files built byte by byte (BMP, GIF, PNG) for the resource-manager tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/resource/pps_builder.h"

namespace engine_test {

struct Rgb {
    uint8_t r, g, b;
};

// 24-bit bottom-up BMP with a BITMAPINFOHEADER; `pixels` row by row, top row first.
inline Bytes Bmp24(int width, int height, const std::vector<Rgb>& pixels) {
    int stride = (width * 3 + 3) & ~3;
    uint32_t data_size = static_cast<uint32_t>(stride * height);
    Bytes out = {'B', 'M'};
    PutU32(out, 14 + 40 + data_size);
    PutU32(out, 0);
    PutU32(out, 14 + 40);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));
    PutU16(out, 1);
    PutU16(out, 24);
    PutU32(out, 0);
    PutU32(out, data_size);
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[static_cast<size_t>(y * width + x)];
            out.insert(out.end(), {p.b, p.g, p.r});
        }
        for (int pad = width * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return out;
}

// 8-bit bottom-up BMP with a palette; `indexes` row by row, top row first.
inline Bytes Bmp8(int width, int height, const std::vector<Rgb>& palette, const Bytes& indexes) {
    int stride = (width + 3) & ~3;
    uint32_t table = static_cast<uint32_t>(palette.size() * 4);
    uint32_t data_size = static_cast<uint32_t>(stride * height);
    Bytes out = {'B', 'M'};
    PutU32(out, 14 + 40 + table + data_size);
    PutU32(out, 0);
    PutU32(out, 14 + 40 + table);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));
    PutU16(out, 1);
    PutU16(out, 8);
    PutU32(out, 0);
    PutU32(out, data_size);
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, static_cast<uint32_t>(palette.size()));
    PutU32(out, 0);
    for (const Rgb& c : palette) {
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    for (int y = height - 1; y >= 0; --y) {
        auto row = indexes.begin() + y * width;
        out.insert(out.end(), row, row + width);
        for (int pad = width; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return out;
}

inline void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    Bytes be(4);
    uint32_t n = static_cast<uint32_t>(data.size());
    be = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    out.insert(out.end(), be.begin(), be.end());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    out.insert(out.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                           static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
}

// 8-bit RGBA PNG (colour type 6), rows top-down.
inline Bytes PngRgba(int width, int height, const Bytes& rgba) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    auto be32 = [](Bytes& b, uint32_t v) {
        b.insert(b.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    };
    be32(ihdr, static_cast<uint32_t>(width));
    be32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(out, "IHDR", ihdr);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        auto row = rgba.begin() + y * width * 4;
        raw.insert(raw.end(), row, row + width * 4);
    }
    PutChunk(out, "IDAT", Zlib(raw));
    PutChunk(out, "IEND", {});
    return out;
}

// A 1 x 1 GIF with a two-colour global table (red, blue) and one frame per entry of
// `frames`: the pixel's index and the frame's delay in hundredths of a second. With
// `transparent` 0 or 1 every control block names that index see-through.
inline Bytes Gif1x1(const std::vector<std::pair<uint8_t, uint16_t>>& frames, int transparent = -1) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16(out, 1);
    PutU16(out, 1);
    out.insert(out.end(), {0x80, 0, 0});            // global table of 2 entries
    out.insert(out.end(), {255, 0, 0, 0, 0, 255});  // red, blue
    for (const auto& [index, delay] : frames) {
        // Control block: dispose "leave", and the transparency flag.
        out.insert(out.end(), {0x21, 0xf9, 4, static_cast<uint8_t>(transparent >= 0 ? 5 : 4)});
        PutU16(out, delay);
        out.insert(out.end(), {static_cast<uint8_t>(transparent >= 0 ? transparent : 0), 0});
        out.push_back(0x2c);
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, 1);
        PutU16(out, 1);
        out.push_back(0);
        // LZW, minimum code size 2: clear (4), the index, end (5) in 3-bit codes.
        uint32_t bits = 4u | (uint32_t{index} << 3) | (5u << 6);
        out.insert(out.end(),
                   {2, 2, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), 0});
    }
    out.push_back(0x3b);
    return out;
}

}  // namespace engine_test
