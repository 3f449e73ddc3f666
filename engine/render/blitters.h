// Every pixel of the scene reaches a 32-bit canvas through here. DrawImage cuts a source
// rectangle out of an image strip, scales it to the entity's size, clips, and hands it to one
// of the specialised blitters below, chosen by source format, rotation and draw flags.
//
// Pixels are 4 bytes, blue, green, red, alpha, rows top first. Blending is
// (s * a + d * (255 - a)) >> 8 per channel; a destination alpha of 0 marks a pixel nothing
// opaque has been drawn on, which takes the source colour as it is. All arithmetic is
// integer: 10-bit fixed point for nearest scaling and rotation, 16.16 for bilinear sampling.
//
// Back colour 0xff00ff means none: the source is blended with the destination. Any other
// value is a matte: a COLORREF colour (red in the low byte) in bits 0-23 and an alpha
// threshold in bits 24-31; the source is blended with the matte colour and the result is
// opaque.
#pragma once

#include <cstdint>

#include "engine/core/entity.h"
#include "engine/core/rect.h"
#include "engine/core/visual_kinds.h"
#include "engine/resource/image_data.h"

// The engine's frame buffer.
struct Canvas {
    uint8_t* pixels;
    int32_t width;  // pixels per row
    int32_t height;
    int32_t bytes_per_pixel;  // of the content; 4 for composed frames
};

constexpr uint32_t kNoBackColor = 0xff00ff;

// Where a blitter draws: the canvas, the corner of its box (unrotated members) or of its
// 2R x 2R rotation square (rotated members), and the clip (left and top inclusive, right and
// bottom exclusive; always kept inside the canvas).
struct BlitTarget {
    uint8_t* pixels;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    RECT clip;
};

// What a blitter reads: the rectangle (x, y, width, height) of a buffer whose rows are
// `stride` pixels apart.
struct BlitSource {
    const uint8_t* pixels;
    int32_t x;
    int32_t y;
    int32_t stride;
    int32_t width;
    int32_t height;
};

// Draws the source rectangle of the image strip (frames stacked vertically) at the geometry.
// A negative source corner, a geometry size of 0 or less, or a rectangle that lies outside
// the strip draws nothing; nothing outside the image's pixel buffer is read.
void DrawImage(Canvas& canvas, EntityProperties* properties, ImageData image, int32_t source_x,
               int32_t source_y, int32_t source_width, int32_t source_height, double alpha,
               uint32_t back_color);

// Nearest-neighbour scaling of the rectangle into a new zero-filled std::malloc buffer of
// target width x height pixels (the caller frees it). Null for a target size of 0 or less
// and for a rectangle that does not lie inside the `rows` x `stride` buffer.
uint8_t* ScaleImage32(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t source_x,
                      int32_t source_y, int32_t source_width, int32_t source_height,
                      int32_t target_width, int32_t target_height);
// The same on palettised pixels: two bytes (index, alpha) with kImageAlpha, else one.
uint8_t* ScaleImageIndexed(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t source_x,
                           int32_t source_y, int32_t source_width, int32_t source_height,
                           int32_t target_width, int32_t target_height, uint32_t image_flags);

// Draws a point list; points are in layer coordinates, `origin` is the layer point at the
// canvas's top-left corner.
void DrawPoints(Canvas& canvas, POINT origin, RECT clip, const ColorPoint* points, double alpha);

// The geometry's clip rectangle, shifted by (x - screen x, y - screen y), within the canvas;
// (0, 0, 0, 0) when nothing is left.
RECT ClipToCanvas(const Canvas& canvas, const EntityProperties& properties);

// The blitters --------------------------------------------------------------------------------
// Palettised sources read their colours from a 256-entry palette (red, green, blue); the key
// index is never drawn except by the smooth members. Factor classes differ by member; see
// blitters.cpp.

void BlitIndexAlpha(const BlitTarget& target, const BlitSource& source, uint32_t key,
                    const uint8_t* palette, double factor, uint32_t back_color);
void BlitIndexAlphaOverOpaque(const BlitTarget& target, const BlitSource& source, uint32_t key,
                              const uint8_t* palette, double factor, uint32_t back_color);
void BlitIndexAlphaRotated(const BlitTarget& target, const BlitSource& source, uint32_t key,
                           const uint8_t* palette, double angle, double factor,
                           uint32_t back_color);
void BlitIndexAlphaSmooth(const BlitTarget& target, const BlitSource& source,
                          const uint8_t* palette, double angle, double factor);
// Inverts the destination where the source is visible; `bytes_per_pixel` is the source's
// own layout (2: index and alpha, visible where the index is not the key and alpha is not 0;
// 1: visible where the index is not the key).
void BlitIndexInvert(const BlitTarget& target, const BlitSource& source, uint32_t key, double angle,
                     int bytes_per_pixel);
void BlitIndex(const BlitTarget& target, const BlitSource& source, uint32_t key,
               const uint8_t* palette, double factor, uint32_t back_color);
void BlitIndexRotated(const BlitTarget& target, const BlitSource& source, uint32_t key,
                      const uint8_t* palette, double angle, double factor, uint32_t back_color);
void BlitIndexSmooth(const BlitTarget& target, const BlitSource& source, const uint8_t* palette,
                     double angle, double factor);
void Blit32Alpha(const BlitTarget& target, const BlitSource& source, double factor,
                 uint32_t back_color);
void Blit32AlphaOverOpaque(const BlitTarget& target, const BlitSource& source, double factor,
                           uint32_t back_color);
void Blit32AlphaRotated(const BlitTarget& target, const BlitSource& source, double angle,
                        double factor, uint32_t back_color);
void Blit32Smooth(const BlitTarget& target, const BlitSource& source, double angle, double factor);
void Blit32Mask(const BlitTarget& target, const BlitSource& source, double factor,
                uint32_t back_color);
void Blit32MaskRotated(const BlitTarget& target, const BlitSource& source, double angle,
                       double factor, uint32_t back_color);
// The opaque straight copy: all four bytes of every pixel, transparent ones included.
void Blit32Copy(const BlitTarget& target, const BlitSource& source);
// Inverse silhouette of a 32-bit source: where its alpha is not 0 the destination's blue,
// green and red are inverted and its alpha becomes 255.
void Blit32Invert(const BlitTarget& target, const BlitSource& source, double angle);

// Which instructions the per-pixel alpha members of 32-bit sources (Blit32Alpha and
// Blit32AlphaOverOpaque) use. Both paths give the same bytes.
enum class BlitPath {
    kDefault,   // eight pixels at a time with AVX2 when the CPU has it, else the baseline
    kBaseline,  // four pixels at a time with the instructions every x86-64 CPU has
};
// Applies to every later blit, from any thread.
void SetBlitPath(BlitPath path);
// True when this CPU has AVX2 and the build can use it.
bool BlitWidePathAvailable();

// Which blitter DrawImage chose; tests observe the choice.
enum class BlitMember {
    kBlitIndexInvert,
    kBlitIndexAlphaOverOpaque,
    kBlitIndexAlpha,
    kBlitIndexAlphaSmooth,
    kBlitIndexAlphaRotated,
    kBlitIndex,
    kBlitIndexSmooth,
    kBlitIndexRotated,
    kBlit32Invert,
    kBlit32AlphaOverOpaque,
    kBlit32Alpha,
    kBlit32Smooth,
    kBlit32AlphaRotated,
    kBlit32MaskRotated,
    kBlit32Mask,
    kBlit32Copy,
};
using BlitObserver = void (*)(BlitMember member);
// Called with every member DrawImage runs; null stops it.
void SetBlitObserver(BlitObserver observer);
