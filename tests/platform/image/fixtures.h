// Small pictures for the decoder tests, made by the formats' own encoders or byte by byte.
#pragma once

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

void Put16(Bytes* b, uint32_t v);
void Put32(Bytes* b, uint32_t v);

}  // namespace fixtures
