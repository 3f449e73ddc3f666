// A decoded image as the engine keeps it: all frames in one pixel buffer, top row first.
#pragma once

#include <cstdint>

// ImageData flags.
constexpr uint32_t kImageKeyValid = 0x1;       // the colour key applies
constexpr uint32_t kImageGlobalPalette = 0x2;  // palettised, colours borrowed from a GlobalPalette
constexpr uint32_t kImageOwnPalette = 0x4;     // palettised with a palette of its own
constexpr uint32_t kImageAlpha = 0x8;          // alpha per pixel (palettised: index, alpha)
constexpr uint32_t kImageFrames = 0x10;        // frame count (and delays for two or more frames)
constexpr uint32_t kImageHotSpot = 0x20;       // hot spot present

// Every palette block is a zero-filled table of 256 entries (red, green, blue), so no index
// byte can read past it.
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteBytes = kPaletteEntries * 3;

constexpr uint32_t kDefaultColorKey = 0xff00ff;

// Pixel layouts: palettised without alpha, one index byte per pixel; palettised with alpha,
// index then alpha; otherwise blue, green, red, alpha. Frame f occupies rows f x height to
// f x height + height - 1. Buffers come from std::malloc/calloc and are freed by
// FreeImageData.
struct ImageData {
    int32_t id;
    uint16_t width;
    uint16_t height;  // of one frame
    uint8_t* pixels;
    uint32_t size;  // byte length of the pixel buffer
    uint32_t key;   // COLORREF (0x00BBGGRR) for 32-bit pixels, else a palette index
    uint16_t frames;
    uint32_t flags;
    uint8_t* palette;  // kPaletteBytes bytes: owned with 0x4, borrowed with 0x2
    uint16_t palette_count;
    uint32_t* delays;  // one per frame, milliseconds; owned
    uint16_t hot_spot[2];
    // The palette block belongs to this image although 0x2 is set: the name of the global
    // palette that a ".pps" file asks for, before the resource manager resolves it.
    bool palette_owned;
};

inline bool IsPalettised(const ImageData& image) {
    return (image.flags & (kImageGlobalPalette | kImageOwnPalette)) != 0;
}

// Bytes per pixel of the image's layout (1, 2 or 4).
inline uint32_t BytesPerPixel(const ImageData& image) {
    if (!IsPalettised(image)) {
        return 4;
    }
    return (image.flags & kImageAlpha) ? 2 : 1;
}
