/*
 * Keeps a drawable 32-bit pixel surface as the visual record of an entity and paints on it
 * directly or through the blitters. Init allocates the surface and attaches it with a release
 * callback; later calls look it up through Surface() and do nothing useful until it exists.
 * Colours arrive with red in the low byte and are converted by ColorToPixel, where the surface's
 * key colour becomes alpha 0. Image drawing ends with a pass that makes key-coloured pixels
 * transparent again.
 */
#include "engine/render/plane.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/engine_log.h"
#include "engine/core/visual_kinds.h"
#include "engine/render/blitters.h"

namespace {

constexpr uint32_t kPlaneKey = 0xff00ff;

inline uint32_t LoadPixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StorePixel(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

}  // namespace

// Swaps red and blue to get the canvas byte order: 0x0000FF (red) becomes 0xFFFF0000, while the
// key 0xff00ff becomes 0x00FF00FF with alpha 0. The key test compares all 32 bits, but the top
// byte of the colour is otherwise dropped.
uint32_t ColorToPixel(uint32_t color, uint32_t key) {
    uint32_t alpha = color == key ? 0u : 0xFF000000u;
    return ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16) | alpha;
}

// The pixel buffer is a separate allocation inside the record, so it has to be freed before the
// record that points to it. A size_word of 0 means there is no record to release.
void ReleasePlaneSurface(void* record, int32_t size_word) {
    auto* surface = static_cast<PlaneSurface*>(record);
    if (size_word == 0 || !surface) {
        return;
    }
    if (surface->byte_size != 0) {
        std::free(surface->pixels);
    }
    std::free(surface);
}

PlaneSurface* Plane::Surface() const {
    return static_cast<PlaneSurface*>(entity_.VisualRecord(kEntityPlane));
}

int Plane::Init(int32_t width, int32_t height, int32_t /*ignored*/, uint32_t back_color) {
    // A negative size from a script was allocated as a huge block before.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Multiplied in 64 bits because the result must fit the int32 byte_size: 30000 x 30000 needs
    // 3,600,000,000 bytes and is refused.
    int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (bytes > std::numeric_limits<int32_t>::max()) {
        WriteLog("Plane::Init,内存申请失败(%d x %d)", width, height);
        return 0;
    }
    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    auto* surface = static_cast<PlaneSurface*>(std::calloc(1, sizeof(PlaneSurface)));
    // Both allocations are checked before the entity is touched, so a failure leaves its current
    // visual as it was. Freeing the null one of the pair is harmless.
    if (!pixels || !surface) {
        std::free(pixels);
        std::free(surface);
        WriteLog("Plane::Init,内存申请失败(%d x %d)", width, height);
        return 0;
    }
    surface->width = width;
    surface->height = height;
    surface->pixels = pixels;
    surface->byte_size = static_cast<int32_t>(bytes);
    surface->back_color = back_color;
    surface->key_color = kPlaneKey;
    surface->aux_color = kPlaneKey;
    SetStyleFace(&surface->style, kDefaultFace);
    surface->style.color = 0;
    surface->style.size = height / 2;
    surface->style.advance = surface->style.size;
    surface->style.weight = 400;
    surface->style.wrap = 1;

    VisualHeader* header = entity_.PrepareVisual(kEntityPlane, ReleasePlaneSurface);
    header->record = surface;
    header->size_word = sizeof(PlaneSurface);
    header->width = width;
    header->height = height;
    entity_.has_visual = 1;
    SetSize(width, height);
    entity_.SetSize(width, height);
    // The malloc'd pixels are still uninitialised here. Clear finds them through the entity, so it
    // can only run once the header holds the record.
    Clear();
    return 1;
}

void Plane::Clear() {
    PlaneSurface* s = Surface();
    if (!s) {
        return;
    }
    // A key background is stored as all zero bytes, not as the 0x00FF00FF that ColorToPixel gives
    // for the default key; both have alpha 0.
    if (s->back_color == s->key_color) {
        std::memset(s->pixels, 0, static_cast<size_t>(s->byte_size));
        return;
    }
    uint32_t pixel = ColorToPixel(s->back_color, s->key_color);
    int64_t count = static_cast<int64_t>(s->width) * s->height;
    for (int64_t i = 0; i < count; ++i) {
        StorePixel(s->pixels + i * 4, pixel);
    }
}

// Changing the background erases everything drawn so far, since the whole surface is refilled.
void Plane::SetBackColor(uint32_t color) {
    if (PlaneSurface* s = Surface()) {
        s->back_color = color;
        Clear();
    }
}

void Plane::SetAuxColor(uint32_t color) {
    if (PlaneSurface* s = Surface()) {
        s->aux_color = color;
    }
}

// Coordinates outside the surface are ignored, and the key colour punches a transparent pixel. The
// write replaces the old pixel without blending.
void Plane::SetPixel(int32_t x, int32_t y, uint32_t color) {
    PlaneSurface* s = Surface();
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) {
        return;
    }
    StorePixel(s->pixels + (static_cast<int64_t>(y) * s->width + x) * 4,
               ColorToPixel(color, s->key_color));
}

// Corners are written twice with the same value, and on a surface one pixel wide or high opposite
// edges coincide.
void Plane::DrawBorder(uint32_t color) {
    PlaneSurface* s = Surface();
    if (!s) {
        return;
    }
    for (int32_t x = 0; x < s->width; ++x) {
        SetPixel(x, 0, color);
    }
    for (int32_t y = 0; y < s->height; ++y) {
        SetPixel(0, y, color);
        SetPixel(s->width - 1, y, color);
    }
    for (int32_t x = 0; x < s->width; ++x) {
        SetPixel(x, s->height - 1, color);
    }
}

// Compares whole pixels, alpha included: an ordinary colour matches only where alpha is 255, and
// the key only where its colour bits are stored with alpha 0, so zero-filled background is not
// matched by the default key. Returns the converted new colour even without a surface.
uint32_t Plane::ReplaceColor(uint32_t from, uint32_t to) {
    PlaneSurface* s = Surface();
    uint32_t key = s ? s->key_color : kPlaneKey;
    uint32_t old_pixel = ColorToPixel(from, key);
    uint32_t new_pixel = ColorToPixel(to, key);
    if (!s) {
        return new_pixel;
    }
    int64_t count = static_cast<int64_t>(s->width) * s->height;
    for (int64_t i = 0; i < count; ++i) {
        if (LoadPixel(s->pixels + i * 4) == old_pixel) {
            StorePixel(s->pixels + i * 4, new_pixel);
        }
    }
    return new_pixel;
}

void Plane::ApplyKeyColor() {
    PlaneSurface* s = Surface();
    if (!s) {
        return;
    }
    // Alpha is masked out so that the key colour matches at whatever alpha a blit left: with the
    // default key, 0xFFFF00FF becomes 0x00FF00FF.
    uint32_t key_bits = ColorToPixel(s->key_color, s->key_color) & 0x00FFFFFFu;
    int64_t count = static_cast<int64_t>(s->width) * s->height;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t p = LoadPixel(s->pixels + i * 4);
        if ((p & 0x00FFFFFFu) == key_bits) {
            StorePixel(s->pixels + i * 4, key_bits);
        }
    }
    entity_.Commit();
}

// Stretches the existing picture to the new size. Only the surface and its visual header change
// size here; unlike Init, the sizes set through SetSize are left alone.
void Plane::ResizeSurface(int32_t width, int32_t height) {
    PlaneSurface* s = Surface();
    if (!s || width < 1 || height < 1 || (width == s->width && height == s->height)) {
        return;
    }
    int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (bytes > std::numeric_limits<int32_t>::max()) {
        return;
    }
    // The old buffer is the source of the scaling, so it is freed only after the new one exists;
    // on null the surface stays intact. ScaleImage32 allocates with std::malloc, which matches the
    // std::free used on release.
    uint8_t* pixels =
        ScaleImage32(s->pixels, s->width, s->height, 0, 0, s->width, s->height, width, height);
    if (!pixels) {
        return;
    }
    if (s->byte_size != 0) {
        std::free(s->pixels);
    }
    s->pixels = pixels;
    s->width = width;
    s->height = height;
    s->byte_size = static_cast<int32_t>(bytes);
    entity_.visual->width = width;
    entity_.visual->height = height;
}

uint8_t* Plane::GetPixels() const {
    PlaneSurface* s = Surface();
    return s ? s->pixels : nullptr;
}

void Plane::SetTextColor(uint32_t color) {
    if (PlaneSurface* s = Surface()) {
        s->style.color = color;
    }
}

void Plane::SetFont(int32_t size, int32_t weight, const char* face) {
    PlaneSurface* s = Surface();
    if (!s) {
        return;
    }
    s->style.size = size;
    s->style.advance = size;
    s->style.weight = weight;
    SetStyleFace(&s->style, face);
}

void Plane::DrawImage(int32_t x, int32_t y, const ImageRect& rect, int32_t width, int32_t height,
                      double angle, double alpha, uint32_t back_color) {
    PlaneSurface* s = Surface();
    if (!s || rect.image_id == 0) {
        return;
    }
    ImageData* image = GetImageById(rect.image_id);
    if (!image) {
        return;
    }
    // A width or height of 0 stands for the surface's own, so passing 0 for both stretches the
    // image over the whole plane.
    int32_t w = width == 0 ? s->width : width;
    int32_t h = height == 0 ? s->height : height;
    Canvas canvas{s->pixels, s->width, s->height, 4};
    EntityProperties geometry{};
    geometry.angle = angle;
    // The geometry is positioned by its centre while x and y are the top-left corner: x = 10 with
    // a width of 5 gives 13.
    geometry.screen_x = x + (w + 1) / 2;
    geometry.screen_y = y + (h + 1) / 2;
    geometry.width = w;
    geometry.height = h;
    geometry.radius = ComputeRadius(w, h);
    RECT box = BoundingRect(&geometry);
    if (box.right < 0 || box.left >= s->width || box.top >= s->height || box.bottom < 0) {
        return;
    }
    ::DrawImage(canvas, &geometry, *image, rect.x, rect.y, rect.width, rect.height, alpha,
                back_color);
    // Blitted pixels may carry the key colour with a nonzero alpha, so the whole surface is
    // scanned after the draw, not just the image's box. This also commits the entity.
    ApplyKeyColor();
}
