/*
 * Keeps pixels in one zero-filled byte vector and copies blocks or draws lines in it. Create sets
 * dimensions and buffer together, and an empty buffer makes the copy and line functions do
 * nothing. Rectangles are clipped once before any row is touched, lines pixel by pixel.
 */
#include "platform/gdi/surface.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool Surface::Create(int width, int height, int depth) {
    // Runs before the checks, so a refused size also drops the old pixels.
    Release();
    if (width < 1 || height < 1 || (depth != 16 && depth != 24 && depth != 32)) {
        return false;
    }
    width_ = width;
    height_ = height;
    depth_ = depth;
    bits_.assign(static_cast<size_t>(width) * height * (depth / 8), 0);
    return true;
}

void Surface::Release() {
    width_ = 0;
    height_ = 0;
    depth_ = 32;
    bits_.clear();
    bits_.shrink_to_fit();
}

size_t Surface::GetBits(void* out, size_t count) const {
    size_t n = std::min(count, bits_.size());
    // An empty vector may return a null pointer, which memcpy must not get even for zero bytes.
    if (n) {
        std::memcpy(out, bits_.data(), n);
    }
    return n;
}

size_t Surface::SetBits(const void* in, size_t count) {
    size_t n = std::min(count, bits_.size());
    if (n) {
        std::memcpy(bits_.data(), in, n);
    }
    return n;
}

bool CopyRect(Surface& dst, int dx, int dy, int width, int height, const Surface& src, int sx,
              int sy) {
    if (dst.empty() || src.empty() || dst.depth() != src.depth()) {
        return false;
    }
    // Work in 64 bits so that no sum of caller values can overflow.
    int64_t left = 0, top = 0, right = width, bottom = height;  // offsets into the rectangle
    // Narrows one axis of the shared offsets to what a surface holds; using the same offsets on
    // both sides keeps pixels aligned. With sx = 8, width 5 and a source 10 wide, right becomes 2;
    // with dx = -3, left becomes 3.
    auto clip = [&](int64_t origin, int64_t size, int64_t& lo, int64_t& hi) {
        lo = std::max(lo, -origin);
        hi = std::min(hi, size - origin);
    };
    clip(sx, src.width(), left, right);
    clip(sy, src.height(), top, bottom);
    clip(dx, dst.width(), left, right);
    clip(dy, dst.height(), top, bottom);
    // Also catches a zero or negative width or height.
    if (right <= left || bottom <= top) {
        return false;
    }
    const int bpp = dst.bytesPerPixel();
    const size_t run = static_cast<size_t>(right - left) * bpp;
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* from = src.row(static_cast<int>(sy + y)) + (sx + left) * bpp;
        uint8_t* to = dst.row(static_cast<int>(dy + y)) + (dx + left) * bpp;
        std::memmove(to, from, run);
    }
    return true;
}

void DrawLine(Surface& dst, int x0, int y0, int x1, int y1, uint32_t color) {
    if (dst.empty() || dst.depth() != 32) {
        return;
    }
    // Bresenham in 64 bits; every point but the last is set.
    int64_t x = x0, y = y0;
    const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
    const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy;
    // From (0, 0) to (3, 1), err starts at 2 and the points set are (0, 0), (1, 0) and (2, 1).
    // Equal end points set nothing.
    while (x != x1 || y != y1) {
        // Points outside are still stepped through, so clipping never shifts the visible ones.
        if (x >= 0 && y >= 0 && x < dst.width() && y < dst.height()) {
            uint8_t* p = dst.row(static_cast<int>(y)) + x * 4;
            p[0] = static_cast<uint8_t>(color);
            p[1] = static_cast<uint8_t>(color >> 8);
            p[2] = static_cast<uint8_t>(color >> 16);
            p[3] = static_cast<uint8_t>(color >> 24);
        }
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace platform
