// The engine's own sprite image format ".pps".
//
// All numbers little-endian. A 32-byte PpsHeader; then with flag 0x2 the 32-byte NUL-padded
// name of a global palette, else with flag 0x4 palette count x 3 bytes (red, green, blue); then
// per frame a 20-byte PpsFrameHeader followed by its colour plane (colour length bytes) and
// its alpha plane (alpha length bytes); then with flag 0x20 a u32 hot spot (high half first).
//
// Frame encodings (one per file): 1 raw copy, 2 nothing decoded, 3 run-length (8-bit for index
// planes and alpha, 24-bit for colour planes), 4 run-length with zlib alpha, 5 zlib, 6 per frame
// (colour plane zlib when the frame flags have 0x20, else as 3; alpha zlib). Other values
// decode nothing.
//
// Run-length command byte b: operation b & 3, n = b >> 2. 0: n copies of the next unit; 1: n
// literal units; 2: (h x 64 + n) copies, h the next byte; 3: (h x 64 + n) literal units. A unit
// is one byte (8-bit) or one pixel of three bytes (24-bit).
//
// The files carry no bounds of their own, so the parser makes them: every read stays inside
// the data; the pixel buffer is zero-filled and holds at least max(frames, 1) x width x height
// x bytes per pixel whatever the decoded size says (the image's size field tells its length,
// at most 256 MiB); a frame writes at most its decoded length and never past the buffer, and
// reads at most its stored lengths. Data that ends early is a failed parse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/resource/image_data.h"

struct PpsHeader {
    char magic[3];
    uint8_t encoding;
    uint32_t flags;
    uint16_t frames;
    uint16_t width;
    uint16_t height;
    uint16_t reserved1;
    uint32_t key;
    uint32_t decoded_size;
    uint32_t reserved2;
    uint16_t palette_count;
    uint16_t reserved3;
};
static_assert(sizeof(PpsHeader) == 32);
static_assert(offsetof(PpsHeader, encoding) == 3 && offsetof(PpsHeader, flags) == 4 &&
              offsetof(PpsHeader, frames) == 8 && offsetof(PpsHeader, width) == 10 &&
              offsetof(PpsHeader, height) == 12 && offsetof(PpsHeader, key) == 16 &&
              offsetof(PpsHeader, decoded_size) == 20 && offsetof(PpsHeader, palette_count) == 28);

// Frame flags.
constexpr uint16_t kPpsFrameIndexed = 0x1;  // one palette index per pixel, else three colour bytes
constexpr uint16_t kPpsFrameAlpha = 0x4;    // an alpha plane follows the colour plane
constexpr uint16_t kPpsFrameZlib = 0x20;    // encoding 6: the colour plane is zlib data

struct PpsFrameHeader {
    uint16_t flags;
    uint16_t reserved;
    uint32_t duration;  // milliseconds
    uint32_t colour_length;
    uint32_t alpha_length;
    uint32_t decoded_length;
};
static_assert(sizeof(PpsFrameHeader) == 20);
static_assert(offsetof(PpsFrameHeader, duration) == 4 &&
              offsetof(PpsFrameHeader, colour_length) == 8 &&
              offsetof(PpsFrameHeader, alpha_length) == 12 &&
              offsetof(PpsFrameHeader, decoded_length) == 16);

constexpr size_t kPpsHeaderBytes = 32;
constexpr size_t kPpsFrameHeaderBytes = 20;
constexpr size_t kPpsPaletteNameBytes = 32;
constexpr uint64_t kPpsMaxPixelBytes = 256ull << 20;

// False when fewer than 32 (20) bytes are given.
bool ReadPpsHeader(const uint8_t* data, size_t length, PpsHeader* header);
bool ReadPpsFrameHeader(const uint8_t* data, size_t length, PpsFrameHeader* header);

// Decodes ".pps" data into `image` (whose id the caller set) and returns the length of its
// pixel buffer. 0 when the data does not begin with "pps" (nothing allocated, the image as it
// was) or is malformed (the same, with a log line). With flag 0x2 the palette block holds the
// palette's name until the resource manager replaces it by the palette's colours.
uint32_t ParsePps(const uint8_t* data, size_t length, ImageData* image);

// Decodes one frame whose planes start at `payload` into at most `capacity` bytes of output.
void DecodeFrame(const uint8_t* payload, uint8_t* output, size_t capacity, const PpsHeader& header,
                 const PpsFrameHeader& frame, int encoding);
// Colour plane of encoding 6: zlib with kPpsFrameZlib, else 8-bit run-length for an index
// plane, else 24-bit. Returns the bytes written (at most `capacity`).
size_t DecodeFramePayload(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity,
                          uint16_t frame_flags);
// Run-length decoders: read at most `stored` bytes, write at most `capacity` bytes (whole
// pixels for 24-bit); return the bytes written.
size_t DecodeRle8(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity);
size_t DecodeRle24(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity);
// zlib stream into at most `capacity` bytes; errors are logged. Returns the bytes written.
size_t DecodeZlib(const uint8_t* plane, uint8_t* output, size_t stored, size_t capacity);
// kind 8: index, alpha pairs; kind 32: three colour bytes, then alpha.
void InterleavePlanes(const uint8_t* colour, const uint8_t* alpha, uint8_t* output,
                      size_t pixel_count, int kind);

// Frees the image's buffers (a borrowed global palette is left alone) and zeroes the record.
void FreeImageData(ImageData* image);
