// Small pictures for the decoder tests, made by the formats' own encoders or byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

// PNG through libpng. `rows` are the packed sample rows libpng expects.
struct PngInput {
    uint32_t width = 0, height = 0;
    int color_type = 0, depth = 8;
    bool interlace = false;
    std::vector<Bytes> rows;
    std::vector<Rgb> palette;
    Bytes trns_alpha;    // palette images
    int trns_gray = -1;  // grey images
    int trns_rgb[3] = {-1, -1, -1};
};
Bytes EncodePng(const PngInput& input);

// JPEG through libjpeg; `pixels` has `components` bytes a pixel (1 grey, 3 RGB, 4 CMYK).
Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const Bytes& pixels);

// GIF through giflib.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indexes;
    std::vector<Rgb> local;
    int transparent = -1, disposal = 0, delay = 0;
    bool interlace = false;
};
Bytes EncodeGif(int width, int height, const std::vector<Rgb>& global, int background,
                const std::vector<GifFrame>& frames);

// TIFF through libtiff (via a temporary file). RGB or RGBA (unassociated alpha) 8-bit.
Bytes EncodeTiff(uint32_t width, uint32_t height, int samples, const Bytes& pixels);

// TIFF through libtiff in the layout given. `samples` holds width x height x per_pixel values
// (8-bit values for 8 bits), rows top-down as shown; with rows_bottom_up they are stored
// bottom row first under an orientation tag that says so.
struct TiffInput {
    uint32_t width = 0, height = 0;
    int per_pixel = 3;
    int bits = 8;
    int photometric = 2;    // 1 grey (min is black), 2 RGB
    int extra = -1;         // ExtraSamples of the last sample: 1 associated, 2 unassociated alpha
    bool separate = false;  // one plane a sample
    int compression = 1;    // 1 none, 5 LZW, 8 deflate, 32773 PackBits
    bool rows_bottom_up = false;
    std::vector<uint16_t> samples;
};
Bytes EncodeTiff(const TiffInput& input);

// JPEG 2000 through libopenjp2, lossless; `components` bytes a pixel.
Bytes EncodeJpeg2000(bool jp2, uint32_t width, uint32_t height, int components,
                     const Bytes& pixels);

// MNG by hand: a screen and a sequence of RGB frames, each shown for `delay_ticks` at 100 ticks
// a second.
Bytes MakeMng(uint32_t width, uint32_t height, const std::vector<Bytes>& rgb_frames,
              uint32_t delay_ticks);

// A placeable metafile of `width` x `height` logical units at 96 units an inch, filled white
// and with a solid rectangle of `colour` from (left, top) to (right, bottom).
Bytes MakeWmf(int width, int height, Rgb colour, int left, int top, int right, int bottom);

// BMP files byte by byte: file header, the given DIB header bytes, palette and pixel bytes.
Bytes MakeBmp(const Bytes& dib, const Bytes& palette, const Bytes& pixels);
// An INFO header of `size` bytes (40 to 124); red, green, blue and alpha masks are written as
// far as the size has room for them (52 bytes: three, 56 on: four).
Bytes InfoHeader(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                 uint32_t colours = 0, std::array<uint32_t, 4> masks = {});
Bytes CoreHeader(uint16_t width, uint16_t height, uint16_t bits);

void Put16(Bytes* b, uint32_t v);
void Put32(Bytes* b, uint32_t v);

}  // namespace fixtures
