// Decoding of picture files held in memory into one neutral picture record.
//
// Every decoder takes (pointer, length), never reads past the length, and reports a bad,
// truncated or oversized file through its result and an error text: it never prints, throws
// or ends the process. Limits, whatever the file claims: a side of at most 65535 pixels and at
// most 256 MiB of decoded data (all frames, pixels and alpha planes together).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ImageFormat {
    kBmp,
    kGif,
    kJpeg,
    kPng,
    kIco,
    kTiff,
    kTga,
    kPcx,
    kWbmp,
    kMng,
    kWmf,
    kJpeg2000,  // JP2 box format and raw J2K code streams both
};

inline constexpr uint32_t kMaxImageSide = 65535;
inline constexpr uint64_t kMaxImageBytes = 256ull << 20;

// One palette entry.
struct ImageColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    friend bool operator==(const ImageColor&, const ImageColor&) = default;
};

// One frame of a picture, rows top-down, no padding between rows.
//   bits 8:  `pixels` holds width x height palette indexes; `alpha` holds width x height
//            alpha bytes when the picture has_alpha, else it is empty.
//   bits 32: `pixels` holds width x height x 4 bytes in the order blue, green, red, alpha;
//            the alpha byte is the pixel's alpha when the picture has_alpha, else 255;
//            `alpha` is empty.
// Alpha 0 is transparent, 255 opaque; colours are not premultiplied.
struct ImageFrame {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> alpha;
    uint32_t delay = 0;  // display time in hundredths of a second (0 when the file has none)
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 0;                        // 8 (palettised) or 32
    std::vector<ImageColor> palette;     // 1..256 entries when bits == 8, empty when 32
    int transparent_index = -1;          // bits 8: palette index that is see-through, or -1
    bool has_transparent_color = false;  // bits 32: pixels of this colour are see-through
    ImageColor transparent_color;
    bool has_alpha = false;  // the file carries alpha values of its own
    // At least one frame after a successful decode. Animated files (GIF, MNG) give every
    // frame composed on the logical screen, so each frame is a full picture.
    std::vector<ImageFrame> frames;
};

// Short name of a format for messages ("PNG", "JPEG 2000").
const char* ImageFormatName(ImageFormat format);

// Decodes `length` bytes at `data` as `format` into `*out` (replaced wholly). On failure
// returns false, leaves `*out` empty and, when `error` is not null, puts a one-line reason
// there.
bool DecodeImage(ImageFormat format, const uint8_t* data, size_t length, Picture* out,
                 std::string* error);

}  // namespace platform
