/*
 * Turns ".pps" bytes into an ImageData with one zero-filled pixel buffer. ParsePps reads the file
 * header, then the palette block, then walks the frames with a read position and a separate output
 * position, and reads the hot spot last. DecodeFrame picks a decoder for the colour and alpha
 * planes from the file's encoding and the frame's flags, and weaves the planes together where the
 * pixel layout needs it. Results are built in a local copy, so the caller's image changes only on
 * success.
 */
#include "engine/resource/pps.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/engine_log.h"


namespace {

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
// The widening comes before the shift because a promoted int could overflow at << 24.
uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Which decoder a plane needs.
enum class Plane { kNone, kRle8, kRle24, kZlib, kPayload };

// Passes a plane to its decoder. frame_flags matters to kPayload alone, where it chooses between
// zlib and run-length data; kNone writes nothing and returns 0.
size_t DecodePlane(Plane kind, const uint8_t* plane, uint8_t* output, size_t stored,
                   size_t capacity, uint16_t frame_flags) {
    switch (kind) {
        case Plane::kRle8:
            return DecodeRle8(plane, output, stored, capacity);
        case Plane::kRle24:
            return DecodeRle24(plane, output, stored, capacity);
        case Plane::kZlib:
            return DecodeZlib(plane, output, stored, capacity);
        case Plane::kPayload:
            return DecodeFramePayload(plane, output, stored, capacity, frame_flags);
        case Plane::kNone:
            break;
    }
    return 0;
}

// Encodings 3 and 4 share their colour decoders and differ only in the alpha plane, which
// AlphaPlane chooses. Encoding 1 is copied by DecodeFrame before it gets here.
Plane ColourPlane(int encoding, bool indexed) {
    switch (encoding) {
        case 3:
        case 4:
            return indexed ? Plane::kRle8 : Plane::kRle24;
        case 5:
            return Plane::kZlib;
        case 6:
            return Plane::kPayload;
        default:
            return Plane::kNone;
    }
}

Plane AlphaPlane(int encoding) {
    switch (encoding) {
        case 3:
            return Plane::kRle8;
        case 4:
        case 5:
        case 6:
            return Plane::kZlib;
        default:
            return Plane::kNone;
    }
}

// Frees what a partly built image holds.
void Discard(ImageData* image) {
    std::free(image->pixels);
    std::free(image->palette);
    std::free(image->delays);
}

// Common exit for a failed parse: frees the working copy's buffers and returns the 0 that ParsePps
// hands on. The three pointers must be null or malloc'ed by then, which is why ParsePps nulls them
// before its first check that can end here.
uint32_t Malformed(ImageData* image, const char* what) {
    Discard(image);
    WriteLog("pps:结构加载错误,%s!", what);
    return 0;
}

}  // namespace

// Copies the fields without judging them; the "pps" magic is tested by ParsePps beforehand.
bool ReadPpsHeader(const uint8_t* data, size_t length, PpsHeader* header) {
    if (!data || length < kPpsHeaderBytes) {
        return false;
    }
    std::memcpy(header->magic, data, 3);
    header->encoding = data[3];
    header->flags = U32(data + 4);
    header->frames = U16(data + 8);
    header->width = U16(data + 10);
    header->height = U16(data + 12);
    header->reserved1 = U16(data + 14);
    header->key = U32(data + 16);
    header->decoded_size = U32(data + 20);
    header->reserved2 = U32(data + 24);
    header->palette_count = U16(data + 28);
    header->reserved3 = U16(data + 30);
    return true;
}

bool ReadPpsFrameHeader(const uint8_t* data, size_t length, PpsFrameHeader* header) {
    if (!data || length < kPpsFrameHeaderBytes) {
        return false;
    }
    header->flags = U16(data);
    header->reserved = U16(data + 2);
    header->duration = U32(data + 4);
    header->colour_length = U32(data + 8);
    header->alpha_length = U32(data + 12);
    header->decoded_length = U32(data + 16);
    return true;
}

// Byte 0x0d has operation 1 and n = 3, so three literals follow. Byte 0x0e has operation 2 and n =
// 3; with a next byte of 1 the run is 3 + 64 = 67 copies. The longest run is 63 + 255 x 64 =
// 16383. Both r <= stored and w <= capacity hold throughout, so the subtractions below cannot
// wrap.
size_t DecodeRle8(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity) {
    size_t r = 0;
    size_t w = 0;
    while (r < stored && w < capacity) {
        uint8_t b = plane[r++];
        int op = b & 3;
        size_t n = b >> 2;
        if (op >= 2) {
            if (r >= stored) {
                break;
            }
            n += size_t{plane[r++]} * 64;
        }
        if (op == 0 || op == 2) {
            if (r >= stored) {
                break;
            }
            size_t k = std::min(n, capacity - w);
            std::memset(output + w, plane[r++], k);
            w += k;
        } else {
            // The read is cut to the stored bytes and the write to the room left. When either
            // limit bites, the loop condition ends the decoding.
            size_t k = std::min(n, stored - r);
            std::memcpy(output + w, plane + r, std::min(k, capacity - w));
            w += std::min(k, capacity - w);
            r += k;
        }
    }
    return w;
}

size_t DecodeRle24(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity) {
    size_t r = 0;
    size_t w = 0;
    // Fewer than three free bytes cannot take a pixel, so up to two bytes at the end of the output
    // stay as they were.
    while (r < stored && capacity - w >= 3) {
        uint8_t b = plane[r++];
        int op = b & 3;
        size_t n = b >> 2;
        if (op >= 2) {
            if (r >= stored) {
                break;
            }
            n += size_t{plane[r++]} * 64;
        }
        size_t room = (capacity - w) / 3;
        if (op == 0 || op == 2) {
            if (stored - r < 3) {
                break;
            }
            const uint8_t* pixel = plane + r;
            r += 3;
            for (size_t i = 0, k = std::min(n, room); i < k; ++i, w += 3) {
                std::memcpy(output + w, pixel, 3);
            }
        } else {
            size_t k = std::min(n, (stored - r) / 3);
            size_t copy = std::min(k, room);
            std::memcpy(output + w, plane + r, copy * 3);
            w += copy * 3;
            r += k * 3;
            // The plane ended inside a literal run. With n = 5 and 11 bytes left, three pixels are
            // copied; without this break the two bytes left over would be read as a new command.
            if (k < n) {
                break;
            }
        }
    }
    return w;
}

size_t DecodeZlib(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity) {
    // With no room the inflater is not called and nothing is logged.
    if (capacity == 0) {
        return 0;
    }
    // uncompress takes the room in this variable and replaces it by the length produced.
    uLongf written = static_cast<uLongf>(capacity);
    int result = uncompress(output, &written, plane, static_cast<uLong>(stored));
    if (result != Z_OK) {
        WriteLog("pps:帧数据解压错误(zlib %d)!", result);
        // A failed stream leaves output the inflater may have half-written; report what fits.
        written = std::min<uLongf>(written, static_cast<uLongf>(capacity));
    }
    return written;
}

size_t DecodeFramePayload(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity,
                          uint16_t frame_flags) {
    if (frame_flags & kPpsFrameZlib) {
        return DecodeZlib(plane, output, stored, capacity);
    }
    if (frame_flags & kPpsFrameIndexed) {
        return DecodeRle8(plane, output, stored, capacity);
    }
    return DecodeRle24(plane, output, stored, capacity);
}

void InterleavePlanes(const uint8_t* colour, const uint8_t* alpha, uint8_t* output,
                      size_t pixel_count, int kind) {
    if (kind == 8) {
        for (size_t i = 0; i < pixel_count; ++i) {
            output[i * 2] = colour[i];
            output[i * 2 + 1] = alpha[i];
        }
    } else if (kind == 32) {
        for (size_t i = 0; i < pixel_count; ++i) {
            std::memcpy(output + i * 4, colour + i * 3, 3);
            output[i * 4 + 3] = alpha[i];
        }
    }
}

void DecodeFrame(const uint8_t* payload, uint8_t* output, size_t capacity, const PpsHeader& header,
                 const PpsFrameHeader& frame, int encoding) {
    // The window limits what this frame may write: its declared decoded length or the rest of the
    // buffer, whichever is smaller. ParsePps has already checked that both stored planes lie
    // inside the data.
    size_t window = std::min<size_t>(capacity, frame.decoded_length);
    size_t stored = size_t{frame.colour_length} + frame.alpha_length;
    if (window == 0) {
        return;
    }
    // The two planes are adjacent in the file, so one copy takes both, in stored order and without
    // interleaving.
    if (encoding == 1) {
        std::memcpy(output, payload, std::min(window, stored));
        return;
    }
    bool indexed = frame.flags & kPpsFrameIndexed;
    bool has_alpha = frame.flags & kPpsFrameAlpha;
    Plane colour_plane = ColourPlane(encoding, indexed);
    if (colour_plane == Plane::kNone) {
        return;
    }
    // A lone index plane already has the final layout of one byte per pixel and is decoded
    // straight into the output.
    if (indexed && !has_alpha) {
        DecodePlane(colour_plane, payload, output, frame.colour_length, window, frame.flags);
        return;
    }
    size_t unit = indexed ? 2 : 4;
    size_t colour_unit = indexed ? 1 : 3;
    // Whole pixels only. A 10 x 10 colour frame with a window of 300 bytes has room for 300 / 4 =
    // 75 pixels, so the temporary planes take 225 and 75 bytes.
    size_t pixels = std::min(size_t{header.width} * header.height, window / unit);
    std::vector<uint8_t> colour(pixels * colour_unit);
    // Without an alpha plane the frame is opaque. With one, pixels that a short plane does not
    // reach keep alpha 0.
    std::vector<uint8_t> alpha(pixels, has_alpha ? 0 : 255);
    DecodePlane(colour_plane, payload, colour.data(), frame.colour_length, colour.size(),
                frame.flags);
    if (has_alpha) {
        DecodePlane(AlphaPlane(encoding), payload + frame.colour_length, alpha.data(),
                    frame.alpha_length, alpha.size(), frame.flags);
    }
    InterleavePlanes(colour.data(), alpha.data(), output, pixels, indexed ? 8 : 32);
}

uint32_t ParsePps(const uint8_t* data, size_t length, ImageData* image) {
    if (!data || length < 3 || std::memcmp(data, "pps", 3) != 0) {
        return 0;
    }
    PpsHeader header;
    if (!ReadPpsHeader(data, length, &header)) {
        WriteLog("pps:结构加载错误,文件头不完整!");
        return 0;
    }
    // Starts from the caller's image to keep its id. The pointers are nulled below so that a
    // failed parse frees only what was allocated here.
    ImageData out = *image;
    out.width = header.width;
    out.height = header.height;
    out.key = header.key;
    out.frames = header.frames;
    out.flags = header.flags;
    out.palette_count = 0;
    out.pixels = nullptr;
    out.palette = nullptr;
    out.delays = nullptr;
    out.palette_owned = false;
    out.hot_spot[0] = out.hot_spot[1] = 0;

    // The 64-bit product cannot overflow: three 16-bit factors times 4 stay below 2^50. Two 10 x
    // 10 frames of plain indices need 200 bytes, so a header claiming 150 still gets 200.
    uint64_t least = uint64_t{std::max<uint16_t>(header.frames, 1)} * header.width * header.height *
                     BytesPerPixel(out);
    uint64_t size = std::max<uint64_t>(least, header.decoded_size);
    if (size == 0) {
        return Malformed(&out, "图像为空");
    }
    // This limit also lets the size fit the 32-bit size field later.
    if (size > kPpsMaxPixelBytes) {
        return Malformed(&out, "图像过大");
    }

    size_t pos = kPpsHeaderBytes;
    // Flag 0x2 is tested before 0x4, so a file with both is read as having a palette name. The
    // block is allocated at full table size although it holds a 32-byte name for now.
    if (header.flags & kImageGlobalPalette) {
        if (length - pos < kPpsPaletteNameBytes) {
            return Malformed(&out, "数据不完整");
        }
        out.palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
        if (!out.palette) {
            return Malformed(&out, "内存不足");
        }
        std::memcpy(out.palette, data + pos, kPpsPaletteNameBytes);
        out.palette_owned = true;
        // The manager compares this with the global palette's length.
        out.palette_count = header.palette_count;
        pos += kPpsPaletteNameBytes;
    } else if (header.flags & kImageOwnPalette) {
        // The whole stored palette is skipped, but at most 256 entries are kept. A count of 300
        // moves the position by 900 bytes and copies 768.
        size_t bytes = size_t{header.palette_count} * 3;
        if (length - pos < bytes) {
            return Malformed(&out, "数据不完整");
        }
        out.palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
        if (!out.palette) {
            return Malformed(&out, "内存不足");
        }
        out.palette_count = std::min<uint16_t>(header.palette_count, kPaletteEntries);
        std::memcpy(out.palette, data + pos, size_t{out.palette_count} * 3);
        out.palette_owned = true;
        pos += bytes;
    }
    if (header.flags & kImageFrames) {
        out.delays = static_cast<uint32_t*>(
            std::calloc(std::max<uint16_t>(header.frames, 1), sizeof(uint32_t)));
        if (!out.delays) {
            return Malformed(&out, "内存不足");
        }
    }
    if ((header.flags & kImageGlobalPalette) && !(header.flags & kImageKeyValid)) {
        // Index bytes end at 255, so 256 switches the key off without a separate test.
        out.key = 256;  // no palette index matches
    }
    out.pixels = static_cast<uint8_t*>(std::calloc(1, size));
    if (!out.pixels) {
        return Malformed(&out, "内存不足");
    }
    out.size = static_cast<uint32_t>(size);

    uint64_t output = 0;
    for (uint32_t i = 0; i < header.frames; ++i) {
        PpsFrameHeader frame;
        if (!ReadPpsFrameHeader(data + pos, length - pos, &frame)) {
            return Malformed(&out, "数据不完整");
        }
        pos += kPpsFrameHeaderBytes;
        uint64_t stored = uint64_t{frame.colour_length} + frame.alpha_length;
        // Checked before decoding because DecodeFrame trusts the stored lengths. The sum is
        // 64-bit, so two large lengths cannot wrap to a small one.
        if (length - pos < stored) {
            return Malformed(&out, "数据不完整");
        }
        // Frames that start past the buffer are not decoded, but their headers, stored lengths and
        // durations are still read, so the position stays right for the hot spot.
        if (output < size) {
            DecodeFrame(data + pos, out.pixels + output, static_cast<size_t>(size - output), header,
                        frame, header.encoding);
        }
        if (out.delays) {
            out.delays[i] = frame.duration;
        }
        // The next frame starts after the declared length, even if the decoder produced fewer
        // bytes.
        output += frame.decoded_length;
        pos += static_cast<size_t>(stored);
    }
    if (header.flags & kImageHotSpot) {
        if (length - pos < 4) {
            return Malformed(&out, "数据不完整");
        }
        // 0x00050007 gives hot spot (5, 7).
        uint32_t hot = U32(data + pos);
        out.hot_spot[0] = static_cast<uint16_t>(hot >> 16);
        out.hot_spot[1] = static_cast<uint16_t>(hot & 0xffff);
    }
    *image = out;
    return out.size;
}

// A palette is freed if the image has its own or if palette_owned is set, which covers a name
// block not yet replaced by colours. Zeroing the record makes a second call harmless.
void FreeImageData(ImageData* image) {
    if (!image) {
        return;
    }
    std::free(image->delays);
    bool own = (image->flags & kImageOwnPalette) && !(image->flags & kImageGlobalPalette);
    if (own || image->palette_owned) {
        std::free(image->palette);
    }
    std::free(image->pixels);
    std::memset(image, 0, sizeof(*image));
}
