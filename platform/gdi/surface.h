// Pixel surfaces in place of memory device contexts and bitmaps: a block of rows, top row
// first, `stride` bytes apart, at 16 (RGB565 words), 24 (packed blue, green, red) or 32 bits
// (blue, green, red, alpha) per pixel. Rows are packed (stride = width x bytes per pixel), so
// the whole surface is width x height x bytes per pixel bytes, as the engine hands it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class Surface {
public:
    Surface() = default;
    // Zero-filled; see Create.
    Surface(int width, int height, int depth) { Create(width, height, depth); }

    // (Re)makes the surface, zero-filled. Depth 16, 24 or 32 and sides of 1 or more; anything
    // else leaves an empty surface and returns false.
    bool Create(int width, int height, int depth);
    void Release();

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    int bytesPerPixel() const { return depth_ / 8; }
    int stride() const { return width_ * bytesPerPixel(); }
    size_t byteSize() const { return bits_.size(); }
    bool empty() const { return bits_.empty(); }

    uint8_t* bits() { return bits_.data(); }
    const uint8_t* bits() const { return bits_.data(); }
    uint8_t* row(int y) { return bits_.data() + static_cast<size_t>(y) * stride(); }
    const uint8_t* row(int y) const { return bits_.data() + static_cast<size_t>(y) * stride(); }

    // Copies min(count, byteSize()) bytes out of or into the surface from its first byte;
    // returns the bytes copied.
    size_t GetBits(void* out, size_t count) const;
    size_t SetBits(const void* in, size_t count);

private:
    int width_ = 0;
    int height_ = 0;
    int depth_ = 32;
    std::vector<uint8_t> bits_;
};

// SRCCOPY: copies the width x height rectangle at (sx, sy) of `src` to (dx, dy) of `dst`,
// clipped to both surfaces (a part hanging off either is left out, the rest keeps its place).
// The depths must agree. Returns false when they do not or nothing is left to copy.
bool CopyRect(Surface& dst, int dx, int dy, int width, int height, const Surface& src, int sx,
              int sy);

// Halftone stretch of 32-bit surfaces: the rectangle (sx, sy, sw, sh) of `src`, which must lie
// inside it, drawn into (dx, dy, dw, dh) of `dst`, clipped to `dst`. Each axis is filtered on
// its own: an area average where it shrinks, bilinear interpolation where it grows, a plain
// copy where the sizes agree (so equal sizes give the same bytes). All four channels are
// filtered alike and a uniform colour stays exactly that colour. Returns false for other
// depths, an empty rectangle or a source rectangle outside `src`.
bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh);

// A part of the destination to redraw: [left, right) x [top, bottom) in `dst` coordinates.
struct StretchClip {
    int left;
    int top;
    int right;
    int bottom;
};

// The same stretch, writing only the destination pixels inside `clip`; they get exactly the
// bytes of the whole stretch. Returns false as above or when the clip leaves nothing.
bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh, const StretchClip& clip);

// Which instructions the halftone stretch uses; both give the same bytes.
enum class StretchPath {
    kDefault,   // 256-bit registers (AVX2) when the CPU has them, else the baseline
    kBaseline,  // the 128-bit registers every x86-64 CPU has
};
// Applies to every later stretch, from any thread.
void SetStretchPath(StretchPath path);
// True when this CPU has AVX2 and the build can use it.
bool StretchWidePathAvailable();

// A one-pixel line in a 32-bit colour (blue, green, red, alpha bytes) from (x0, y0) towards
// (x1, y1), the end point itself left out, as a pen's line-to draws it; clipped to the surface.
// Only 32-bit surfaces are drawn on. The walk is as long as the line, so callers pass lines
// on or near the surface (the overlay's screen rectangles).
void DrawLine(Surface& dst, int x0, int y0, int x1, int y1, uint32_t color);

}  // namespace platform
