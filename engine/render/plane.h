// Planes: entities of kind kEntityPlane that own a 32-bit pixel surface the program paints
// into (filled backgrounds, borders, text, images), with one colour acting as the transparent
// key. The renderer draws the surface like an image with alpha.
#pragma once

#include <cstdint>

#include "engine/core/entity.h"
#include "engine/core/image_rect.h"
#include "engine/render/text_style.h"

class TextRenderer;

// The kind record of a plane.
struct PlaneSurface {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width x height pixels: blue, green, red, alpha
    int32_t byte_size;
    uint32_t back_color;          // what Clear fills with
    uint32_t key_color;           // transparent colour, 0xff00ff
    uint32_t aux_color;           // back colour of the plane's drawing; 0xff00ff = none
    TextRenderer* text_renderer;  // null: a temporary renderer per text
    TextStyle style;
};

// A COLORREF (red in the low byte) as pixel bits: blue, green and red of the colour with alpha
// 255, or alpha 0 when the colour is the key.
uint32_t ColorToPixel(uint32_t color, uint32_t key);

void ReleasePlaneSurface(void* record, int32_t size_word);

// The operations of a plane, as a view of its entity: Plane(entity).Clear(). Painting only
// changes pixels; ApplyKeyColor (run by every drawing operation) commits, callers of Clear,
// SetPixel, DrawBorder and ReplaceColor commit themselves.
class Plane {
public:
    explicit Plane(Entity& entity) : entity_(entity) {}

    // Builds a surface of the given size (releasing one built before), cleared to the back
    // colour; the entity takes the same size. Nothing is built for a side of 0 or less or when
    // the pixels cannot be had. Returns 1 when built.
    int Init(int32_t width, int32_t height, int32_t ignored, uint32_t back_color);
    void Clear();
    void SetBackColor(uint32_t color);
    void SetAuxColor(uint32_t color);
    // Pixels outside the surface are ignored.
    void SetPixel(int32_t x, int32_t y, uint32_t color);
    void DrawBorder(uint32_t color);
    // Every pixel equal (all four bytes) to ColorToPixel(from) becomes ColorToPixel(to), which
    // is returned.
    uint32_t ReplaceColor(uint32_t from, uint32_t to);
    // Pixels whose colour is the key become transparent; then the entity is committed.
    void ApplyKeyColor();
    // Rescales the pixels to the new size (nearest neighbour); nothing for a side below 1 or
    // the same size. The entity's own size is left to the caller.
    void SetSize(int32_t width, int32_t height) { ResizeSurface(width, height); }
    void ResizeSurface(int32_t width, int32_t height);
    uint8_t* GetPixels() const;
    void SetTextColor(uint32_t color);
    void SetFont(int32_t size, int32_t weight, const char* face);
    // Draws the rectangle of an image onto the surface: its top-left at (x, y), scaled to
    // width x height (0 = the plane's), turned by `angle`; skipped without commit when it lies
    // wholly outside the surface.
    void DrawImage(int32_t x, int32_t y, const ImageRect& rect, int32_t width, int32_t height,
                   double angle, double alpha, uint32_t back_color);

    // Text goes through the text renderer and is built with it (plane_text.cpp).
    void SetFontRenderer(TextRenderer* renderer, int32_t copy_style);
    void DrawText(int32_t x, int32_t y, const char* text);
    void SetTextFit(const char* text);

    // The surface, null when the entity has none.
    PlaneSurface* Surface() const;

private:
    Entity& entity_;
};
