// Windows bitmaps (.bmp) and icons (.ico), our own reader.
//
// BMP file: "BM", file size (u32), two reserved u16, pixel offset (u32), then the DIB header.
// DIB header (all little-endian), by its first u32, the header size:
//   12        CORE: width u16, height u16, planes u16, bit count u16; palette of BGR triples.
//   40..124   INFO and its V2..V5 extensions: width i32, height i32 (negative: rows top
//             down), planes u16, bit count u16, compression u32, image size u32, two
//             resolutions i32, colours used u32, important u32; from 52 bytes on the red,
//             green, blue masks follow, from 56 bytes on the alpha mask (V3, V4, V5), else
//             BI_BITFIELDS puts the three colour masks after the header. Palette of BGRX quads.
// Supported: 1, 4, 8 bits palettised (RLE4 and RLE8 too), 16 bits (555 by default, or bit
// fields), 24 bits, 32 bits with the fourth byte ignored (or bit fields). Bit fields with an
// alpha mask in the header give per-pixel alpha; without BI_BITFIELDS the masks mean nothing.
// Rows are padded to 4 bytes and stored bottom-up unless the height is negative. Anything that
// points or runs past the data is refused.
//
// Icon file: reserved u16 (0), type u16 (1 icon, 2 cursor), count u16, then 16-byte entries
// (width, height, colours, reserved, planes u16, bit count u16, size u32, offset u32). Only the
// first image is read: a PNG file, or a DIB whose height counts the colour rows and the 1-bit
// AND mask below them; the mask becomes the alpha plane (set bit: transparent). A 32-bit icon
// with alpha values of its own uses those instead, as the mask of such icons is often empty;
// as its alpha says all, a 32-bit image may also end right after its colour rows, without a
// mask (then with no alpha value set it is opaque). Any other short image is refused.
#include <algorithm>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

struct Dib {
    int32_t width = 0;
    int32_t height = 0;  // rows of colour data
    bool top_down = false;
    uint16_t bits = 0;
    uint32_t compression = kRgb;
    uint32_t masks[4] = {};  // red, green, blue, alpha (bit fields only)
    std::vector<ImageColor> palette;
    size_t header_end = 0;  // offset after header, masks and palette
};

// Reads the DIB header and palette at data[0..length).
bool ReadDibHeader(const uint8_t* data, size_t length, bool icon, Dib* dib, std::string* error) {
    if (length < 4)
        return Fail(error, "truncated header");
    const uint32_t size = Le32(data);
    size_t entry_size = 4;
    uint32_t colours_used = 0;
    if (size == 12) {
        if (length < 12)
            return Fail(error, "truncated header");
        dib->width = Le16(data + 4);
        dib->height = Le16(data + 6);
        dib->bits = Le16(data + 10);
        entry_size = 3;
    } else if (size >= 40 && size <= 124) {
        if (length < size)
            return Fail(error, "truncated header");
        dib->width = static_cast<int32_t>(Le32(data + 4));
        dib->height = static_cast<int32_t>(Le32(data + 8));
        dib->bits = Le16(data + 14);
        dib->compression = Le32(data + 16);
        colours_used = Le32(data + 32);
    } else {
        return Fail(error, "unknown header size " + std::to_string(size));
    }
    size_t offset = size;
    if (dib->height < 0) {
        if (dib->height == INT32_MIN)
            return Fail(error, "bad height");
        dib->height = -dib->height;
        dib->top_down = true;
    }
    if (icon)
        dib->height /= 2;
    if (dib->width <= 0 || dib->height <= 0)
        return Fail(error, "empty picture");

    switch (dib->compression) {
        case kRgb:
            break;
        case kRle8:
            if (dib->bits != 8)
                return Fail(error, "RLE8 needs 8 bits");
            break;
        case kRle4:
            if (dib->bits != 4)
                return Fail(error, "RLE4 needs 4 bits");
            break;
        case kBitFields:
            if (dib->bits != 16 && dib->bits != 32)
                return Fail(error, "bit fields need 16 or 32 bits");
            if (size >= 52) {
                for (int i = 0; i < 3; ++i)
                    dib->masks[i] = Le32(data + 40 + 4 * i);
                if (size >= 56)
                    dib->masks[3] = Le32(data + 52);
            } else {
                if (length < offset + 12)
                    return Fail(error, "truncated bit fields");
                for (int i = 0; i < 3; ++i)
                    dib->masks[i] = Le32(data + offset + 4 * i);
                offset += 12;
            }
            break;
        default:
            return Fail(error, "unsupported compression " + std::to_string(dib->compression));
    }
    if ((dib->compression == kRle8 || dib->compression == kRle4) && dib->top_down) {
        return Fail(error, "compressed rows must be bottom-up");
    }
    if (dib->bits == 1 || dib->bits == 4 || dib->bits == 8) {
        const uint32_t full = 1u << dib->bits;
        const uint32_t count = colours_used == 0 || colours_used > full ? full : colours_used;
        if (length - offset < count * entry_size)
            return Fail(error, "truncated palette");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = data + offset + i * entry_size;
            dib->palette.push_back({p[2], p[1], p[0]});
        }
        offset += count * entry_size;
    } else if (dib->bits != 16 && dib->bits != 24 && dib->bits != 32) {
        return Fail(error, "unsupported bit count " + std::to_string(dib->bits));
    }
    dib->header_end = offset;
    return true;
}

struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
};

Channel MakeChannel(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    while (((mask >> c.shift) & 1u) == 0)
        ++c.shift;
    c.max = mask >> c.shift;
    return c;
}

uint8_t Extract(const Channel& c, uint32_t value) {
    if (c.max == 0)
        return 0;
    const uint64_t v = (value & c.mask) >> c.shift;
    return static_cast<uint8_t>((v * 255 + c.max / 2) / c.max);
}

// Decodes RLE4/RLE8 into one index per pixel (bottom-up rows as stored). Pixels that the
// data skips keep index 0.
bool DecodeRle(const uint8_t* data, size_t length, const Dib& dib, std::vector<uint8_t>* out,
               std::string* error) {
    const size_t width = static_cast<size_t>(dib.width), height = static_cast<size_t>(dib.height);
    out->assign(width * height, 0);
    const bool four = dib.compression == kRle4;
    size_t x = 0, y = 0, i = 0;
    auto put = [&](uint8_t index) {
        if (x < width && y < height)
            (*out)[y * width + x] = index;
        ++x;
    };
    while (true) {
        if (length - i < 2) {
            if (y >= height)
                return true;  // ran past the last row: nothing left to draw
            return Fail(error, "truncated compressed data");
        }
        const uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned n = 0; n < count; ++n) {
                put(four ? ((n & 1) ? (value & 0x0F) : (value >> 4)) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (length - i < 2)
                return Fail(error, "truncated compressed data");
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const size_t bytes = four ? (value + 1u) / 2u : value;
            const size_t padded = (bytes + 1u) & ~size_t{1};
            if (length - i < padded)
                return Fail(error, "truncated compressed data");
            for (unsigned n = 0; n < value; ++n) {
                const uint8_t b = data[i + (four ? n / 2 : n)];
                put(four ? ((n & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            i += padded;
        }
        if (y > height)
            return Fail(error, "compressed data past the last row");
    }
}

// Decodes the colour rows of `dib` from `bits` (length bytes available) into `out`.
bool DecodeDibPixels(const Dib& dib, const uint8_t* bits, size_t length, Picture* out,
                     std::string* error) {
    const uint32_t width = static_cast<uint32_t>(dib.width),
                   height = static_cast<uint32_t>(dib.height);
    const bool palettised = dib.bits <= 8;
    if (!CheckSize(width, height, 1, palettised ? 2 : 4, error))
        return false;
    const bool alpha_mask = dib.compression == kBitFields && dib.masks[3] != 0;
    StartPicture(out, width, height, palettised ? 8 : 32, alpha_mask);
    uint8_t* pixels = out->frames[0].pixels.data();
    auto target_row = [&](uint32_t stored_row) {
        return dib.top_down ? stored_row : height - 1 - stored_row;
    };
    if (palettised)
        out->palette = dib.palette;

    if (dib.compression == kRle8 || dib.compression == kRle4) {
        std::vector<uint8_t> indexes;
        if (!DecodeRle(bits, length, dib, &indexes, error))
            return false;
        for (uint32_t row = 0; row < height; ++row) {
            memcpy(pixels + static_cast<size_t>(target_row(row)) * width,
                   indexes.data() + static_cast<size_t>(row) * width, width);
        }
        return true;
    }

    const uint64_t stride = ((static_cast<uint64_t>(width) * dib.bits + 31) / 32) * 4;
    if (stride * height > length)
        return Fail(error, "truncated pixel data");
    Channel channels[3];
    Channel alpha;
    if (dib.bits == 16) {
        const uint32_t defaults[3] = {0x7C00, 0x03E0, 0x001F};
        for (int c = 0; c < 3; ++c) {
            channels[c] = MakeChannel(dib.compression == kBitFields ? dib.masks[c] : defaults[c]);
        }
    } else if (dib.bits == 32 && dib.compression == kBitFields) {
        for (int c = 0; c < 3; ++c)
            channels[c] = MakeChannel(dib.masks[c]);
    }
    if (alpha_mask)
        alpha = MakeChannel(dib.masks[3]);
    auto alpha_of = [&](uint32_t v) { return alpha_mask ? Extract(alpha, v) : uint8_t{255}; };
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* src = bits + stride * row;
        uint8_t* dst = pixels + static_cast<size_t>(target_row(row)) * width * (palettised ? 1 : 4);
        for (uint32_t x = 0; x < width; ++x) {
            switch (dib.bits) {
                case 1:
                    dst[x] = (src[x / 8] >> (7 - x % 8)) & 1;
                    break;
                case 4:
                    dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
                    break;
                case 8:
                    dst[x] = src[x];
                    break;
                case 16: {
                    const uint32_t v = Le16(src + 2 * x);
                    PutBgra(dst + 4 * x, Extract(channels[0], v), Extract(channels[1], v),
                            Extract(channels[2], v), alpha_of(v));
                    break;
                }
                case 24:
                    PutBgra(dst + 4 * x, src[3 * x + 2], src[3 * x + 1], src[3 * x], 255);
                    break;
                case 32:
                    if (dib.compression == kBitFields) {
                        const uint32_t v = Le32(src + 4 * x);
                        PutBgra(dst + 4 * x, Extract(channels[0], v), Extract(channels[1], v),
                                Extract(channels[2], v), alpha_of(v));
                    } else {
                        PutBgra(dst + 4 * x, src[4 * x + 2], src[4 * x + 1], src[4 * x], 255);
                    }
                    break;
            }
        }
    }
    return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 14 || data[0] != 'B' || data[1] != 'M')
        return Fail(error, "not a BMP file");
    const uint32_t pixel_offset = Le32(data + 10);
    Dib dib;
    if (!ReadDibHeader(data + 14, length - 14, false, &dib, error))
        return false;
    if (pixel_offset < 14 || pixel_offset >= length)
        return Fail(error, "pixel offset out of the file");
    return DecodeDibPixels(dib, data + pixel_offset, length - pixel_offset, out, error);
}

bool DecodeIco(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 6 || Le16(data) != 0 || (Le16(data + 2) != 1 && Le16(data + 2) != 2)) {
        return Fail(error, "not an icon file");
    }
    if (Le16(data + 4) == 0)
        return Fail(error, "no image in file");
    if (length < 6 + 16)
        return Fail(error, "truncated directory");
    const uint32_t size = Le32(data + 6 + 8), offset = Le32(data + 6 + 12);
    if (offset >= length || size > length - offset || size == 0) {
        return Fail(error, "image out of the file");
    }
    const uint8_t* image = data + offset;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && memcmp(image, kPngSignature, 8) == 0)
        return DecodePng(image, size, out, error);

    Dib dib;
    if (!ReadDibHeader(image, size, true, &dib, error))
        return false;
    if (dib.top_down || dib.compression == kRle4 || dib.compression == kRle8) {
        return Fail(error, "unsupported icon layout");
    }
    const uint32_t width = static_cast<uint32_t>(dib.width),
                   height = static_cast<uint32_t>(dib.height);
    const uint64_t stride = ((static_cast<uint64_t>(width) * dib.bits + 31) / 32) * 4;
    const uint64_t colour_bytes = stride * height;
    const uint64_t mask_stride = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
    const size_t available = size - dib.header_end;
    const bool no_mask = dib.bits == 32 && dib.compression == kRgb && available == colour_bytes;
    if (colour_bytes + mask_stride * height > available && !no_mask)
        return Fail(error, "truncated icon data");
    const uint8_t* bits = image + dib.header_end;
    if (!DecodeDibPixels(dib, bits, static_cast<size_t>(colour_bytes), out, error))
        return false;

    // Own alpha values of a 32-bit icon win over its mask.
    bool own_alpha = false;
    if (dib.bits == 32 && dib.compression == kRgb) {
        for (uint32_t row = 0; row < height && !own_alpha; ++row) {
            for (uint32_t x = 0; x < width; ++x) {
                if (bits[stride * row + 4 * x + 3] != 0) {
                    own_alpha = true;
                    break;
                }
            }
        }
    }
    out->has_alpha = true;
    ImageFrame& frame = out->frames[0];
    const bool palettised = out->bits == 8;
    if (palettised)
        frame.alpha.assign(static_cast<size_t>(width) * height, 255);
    const uint8_t* mask = bits + colour_bytes;
    for (uint32_t row = 0; row < height; ++row) {
        const size_t y = height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t alpha;
            if (own_alpha) {
                alpha = bits[stride * row + 4 * x + 3];
            } else if (no_mask) {
                alpha = 255;
            } else {
                alpha = (mask[mask_stride * row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            }
            if (palettised)
                frame.alpha[y * width + x] = alpha;
            else
                frame.pixels[(y * width + x) * 4 + 3] = alpha;
        }
    }
    return true;
}

}  // namespace platform::image_internal
