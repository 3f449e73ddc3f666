// Shared pieces of the decoders: one entry point per format and the checks all of them make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/image/image.h"

namespace platform::image_internal {

// Each decoder fills `out` and returns true, or returns false with a reason in `error`
// (never null here). The dispatcher clears `out` on failure and checks the result's shape.
bool DecodeBmp(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeIco(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeGif(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodePng(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeTiff(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeTga(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodePcx(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeWbmp(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeMng(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeWmf(const uint8_t* data, size_t length, Picture* out, std::string* error);
bool DecodeJpeg2000(const uint8_t* data, size_t length, Picture* out, std::string* error);

inline bool Fail(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

// Checks a picture's size against the limits before anything is allocated for it.
// bytes_per_pixel counts pixels and alpha plane together (1, 2 or 4).
bool CheckSize(uint64_t width, uint64_t height, uint64_t frames, uint64_t bytes_per_pixel,
               std::string* error);

// Sets up `out` with one frame of the given shape: pixels zero (and alpha 255 for 32 bits),
// an alpha plane of 255 for palettised pictures with alpha. Call CheckSize first.
void StartPicture(Picture* out, uint32_t width, uint32_t height, int bits, bool has_alpha);

// Little-endian reads; the caller has checked that the bytes are there.
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void PutBgra(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

// Undoes premultiplied alpha.
inline uint8_t Unpremultiply(uint8_t c, uint8_t a) {
    if (a == 0)
        return 0;
    unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace platform::image_internal
