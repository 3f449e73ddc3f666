// Builds ".pps" and ".quad" files byte by byte for the tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first and drops everything above bit 15, so 0x1234 becomes 34 12.
inline void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The low half goes first as well, so 0x00100020 is stored as 20 00 10 00.
inline void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, v & 0xffff);
    PutU16(out, v >> 16);
}

inline Bytes Zlib(const Bytes& plain) {
    // compressBound gives the worst-case length. compress then overwrites size with the real one,
    // and the resize cuts the buffer to it.
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    compress(out.data(), &size, plain.data(), plain.size());
    out.resize(size);
    return out;
}

struct PpsFrame {
    uint16_t flags = 0;
    uint32_t duration = 0;
    Bytes colour;
    Bytes alpha;
    uint32_t decoded_length = 0;
};

struct PpsFile {
    uint8_t encoding = 1;
    uint32_t flags = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint32_t key = 0;
    uint32_t decoded_size = 0;
    uint16_t palette_count = 0;
    std::string palette_name;  // with flag 0x2, padded to 32 bytes
    Bytes palette;             // with flag 0x4
    std::vector<PpsFrame> frames;
    int frame_count = -1;  // -1: frames.size()
    uint32_t hot_spot = 0;

    Bytes Build() const {
        Bytes out = {'p', 'p', 's', encoding};
        PutU32(out, flags);
        PutU16(out, frame_count < 0 ? static_cast<uint32_t>(frames.size()) : frame_count);
        PutU16(out, width);
        PutU16(out, height);
        PutU16(out, 0);
        PutU32(out, key);
        PutU32(out, decoded_size);
        PutU32(out, 0);
        PutU16(out, palette_count);
        PutU16(out, 0);
        // Flag 0x2 wins when both palette flags are set, so the colours are then left out. A name
        // of 32 or more characters fills the field with no closing zero.
        if (flags & 0x2) {
            Bytes name(32, 0);
            for (size_t i = 0; i < palette_name.size() && i < 32; ++i) {
                name[i] = static_cast<uint8_t>(palette_name[i]);
            }
            out.insert(out.end(), name.begin(), name.end());
        } else if (flags & 0x4) {
            out.insert(out.end(), palette.begin(), palette.end());
        }
        // The plane lengths are measured, but decoded_length is written as given, so a test can
        // make a frame lie about its size.
        for (const PpsFrame& f : frames) {
            PutU16(out, f.flags);
            PutU16(out, 0);
            PutU32(out, f.duration);
            PutU32(out, static_cast<uint32_t>(f.colour.size()));
            PutU32(out, static_cast<uint32_t>(f.alpha.size()));
            PutU32(out, f.decoded_length);
            out.insert(out.end(), f.colour.begin(), f.colour.end());
            out.insert(out.end(), f.alpha.begin(), f.alpha.end());
        }
        if (flags & 0x20) {
            PutU32(out, hot_spot);
        }
        return out;
    }
};

// The layout is a 32-byte zero-filled name, a 16-bit count, then the colours. The count is not
// compared with the colours, so a test can announce more entries than it stores.
inline Bytes Quad(const std::string& name, uint16_t count, const Bytes& colours) {
    Bytes out(32, 0);
    for (size_t i = 0; i < name.size() && i < 32; ++i) {
        out[i] = static_cast<uint8_t>(name[i]);
    }
    PutU16(out, count);
    out.insert(out.end(), colours.begin(), colours.end());
    return out;
}

}  // namespace engine_test
