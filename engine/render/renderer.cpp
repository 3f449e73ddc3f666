/*
 * Composes frames in a 32-bit canvas and copies the changed parts to a target surface. Render
 * gathers rectangles from the layers' dirty records, paints the background, draws layers 1 and up
 * in ascending order and presents the rectangles. Layers 0 to 2 follow the world camera in view_,
 * the later ones stay fixed to the screen, and layer 0 carries the records of Invalidate. The
 * camera passes through ClampView before the layers get it, as they cull at once with what they
 * are given. Init sets the device depth and sizes the canvas, so it belongs before the first
 * frame.
 */
#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/visual_kinds.h"
#include "engine/render/plane.h"
#include "engine/resource/image_data.h"

namespace {

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// An opaque canvas pixel of a COLORREF (0x00BBGGRR).
uint32_t OpaquePixel(uint32_t color) {
    // Red and blue change places and alpha becomes 255: 0x00112233 turns into 0xFF332211.
    return ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16) | 0xFF000000u;
}

// The part of `r` inside a width x height area; false when nothing is left.
bool ClipTo(RECT* out, const RECT& r, int32_t width, int32_t height) {
    // out may be the same object as r, as FillRect passes it, because IntersectRect finishes
    // reading before it writes.
    return IntersectRect(out, r, RECT{0, 0, width, height});
}

// A box for DrawImage and FillRect: centre, size, unrotated.
EntityProperties Box(int32_t cx, int32_t cy, int32_t width, int32_t height) {
    // Sets both pairs of coordinates, since FillRect places the box by x and y, while ItemRect,
    // which Invalidate relies on, goes by screen_x and screen_y. The other fields stay zero, so no
    // clip applies.
    EntityProperties p{};
    p.x = p.screen_x = cx;
    p.y = p.screen_y = cy;
    p.width = width;
    p.height = height;
    p.radius = ComputeRadius(width, height);
    return p;
}

// Whether drawing the image may leave canvas pixels as they were (a key, alpha or palette).
bool MayShowThrough(const ImageData& image) {
    // RenderBackground clears the canvas first when this holds, so that old pixels do not show
    // through the base picture.
    return (image.flags & (kImageKeyValid | kImageAlpha)) != 0 || IsPalettised(image);
}

}  // namespace

Renderer::Renderer() {
    for (int n = 0; n < kLayerCount; ++n) {
        layers_[n].SetView(view_);
    }
}

// Frame and surface ---------------------------------------------------------------------------

void Renderer::Init(platform::Surface* target, int32_t width, int32_t height) {
    // The depth has to be known before CreateSurface, which makes memory_ with it. Without a
    // usable target the depth stays as it was.
    if (target && !target->empty()) {
        device_bits_ = static_cast<uint8_t>(target->depth());
        device_bytes_ = static_cast<uint8_t>(device_bits_ / 8);
    }
    for (BackgroundTile& t : tiles_) {
        t = BackgroundTile{};
    }
    tile_count_ = 0;
    // The world size comes before the surface, because Resize clamps the camera against it.
    SetWorldSize(width, height);
    CreateSurface(target, width, height);
    // The camera at the screen centre: (half width, half height), also for odd sizes, so that
    // the world layers line up with the screen layers.
    SetViewOrigin(width / 2, height / 2, 1);
}

// The surface argument is not used; memory_ takes the stored device depth. It receives the
// target's pixels in ReadBack, while the canvas stays at 4 bytes per pixel.
void Renderer::CreateSurface(platform::Surface*, int32_t width, int32_t height) {
    memory_.Create(width, height, device_bits_);
    Resize(width, height);
}

void Renderer::Resize(int32_t width, int32_t height) {
    // A negative size would turn into a huge byte count below. A size of 0 leaves empty buffers,
    // which Render checks for.
    width = std::max(width, 0);
    height = std::max(height, 0);
    view_.screen_width = width;
    view_.screen_height = height;
    view_.half_width = width / 2;
    view_.half_height = height / 2;
    // Comes before the layers get the view, as SetView culls with the camera it receives.
    ClampView();
    for (int n = 0; n < kLayerCount; ++n) {
        SetPlaneView(n);
    }
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // assign may move the storage, so the Canvas records are built again from data() right after
    // it. A pixel pointer kept from before a resize may no longer be valid.
    canvas_bits_.assign(bytes, 0);
    canvas_ = Canvas{canvas_bits_.data(), width, height, 4};
    cache_bits_.assign(bytes, 0);
    cache_ = Canvas{cache_bits_.data(), width, height, 4};
    // The cache was just zeroed, so a background kept in it has to be rendered again at this size.
    if (background_flags_ & 0x1) {
        RenderBackground(cache_);
    }
}

void Renderer::SetPlaneView(int n) {
    if (n >= 3) {
        // With the camera at half the screen size, LayerToScreen gives x + half - half = x. Item
        // coordinates on these layers are therefore screen coordinates, wherever the world camera
        // goes.
        ViewInfo screen = view_;
        screen.camera_x = view_.half_width;
        screen.camera_y = view_.half_height;
        screen.world_width = view_.screen_width;
        screen.world_height = view_.screen_height;
        layers_[n].SetView(screen);
        layers_[n].SetBounds(RECT{0, 0, view_.screen_width, view_.screen_height});
    } else {
        // The bounds of the world layers are not touched here; they come from SetWorldSize.
        layers_[n].SetView(view_);
    }
}

int32_t Renderer::Render(uint32_t frame_time, platform::Surface* target) {
    frame_time_ = frame_time;
    bool dirty = false;
    for (const RenderPlane& l : layers_) {
        dirty = dirty || l.HasDirty();
    }
    // Nothing recorded means no frame, in full-redraw mode too: canvas and target stay as they
    // are.
    if (!dirty) {
        return -1;
    }
    CollectDirtyRects();
    if (target && !target->empty() &&
        (target->width() != view_.screen_width || target->height() != view_.screen_height)) {
        // A new screen size: every pixel of the new surface is drawn.
        CreateSurface(target, target->width(), target->height());
        // Replaces the rectangles gathered for the old size. CreateSurface made the layers cull
        // again, which filled their dirty records, and those are dropped because this frame covers
        // the whole screen.
        rects_.assign(1, RECT{0, 0, view_.screen_width, view_.screen_height});
        for (RenderPlane& l : layers_) {
            l.DiscardDirty();
        }
    }
    // A view without area has nothing to draw, yet the frame counts as done.
    if (canvas_bits_.empty()) {
        changed_ = 1;
        return 0;
    }
    // Mode 1 takes what the target already shows as the background.
    if (background_mode_ == 1) {
        if (target) {
            ReadBack(*target);
        }
    } else {
        PaintBackground();
    }
    // Ascending order puts later layers on top. Layer 0 is left out of the drawing.
    for (int n = 1; n < kLayerCount; ++n) {
        DrawLayer(n);
    }
    if (full_redraw_) {
        // Nothing merges the records in this mode; they are spent once the frame is drawn.
        for (RenderPlane& l : layers_) {
            l.DiscardDirty();
        }
    }
    if (target) {
        if (full_redraw_) {
            Present(*target, RECT{0, 0, canvas_.width, canvas_.height});
        } else {
            // Outside the rectangles the canvas may hold leftovers of earlier frames, so the copy
            // is limited to them.
            for (const RECT& r : rects_) {
                Present(*target, r);
            }
        }
    }
    changed_ = 1;
    return 0;
}

void Renderer::CollectDirtyRects() {
    rects_.clear();
    if (full_redraw_) {
        rects_.push_back(RECT{0, 0, view_.screen_width, view_.screen_height});
        return;
    }
    for (RenderPlane& l : layers_) {
        // The layers share one list, so an area from one layer can be absorbed by a rectangle from
        // another.
        l.MergeDirtyRects(rects_);
    }
}

void Renderer::Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // From 10 to 15 the width is 5 and the centre 10 + 3 = 13; ItemRect then takes 13 - 3 = 10 and
    // 10 + 5 = 15. In 64 bits the difference of far-apart edges does not overflow.
    const int64_t width = int64_t{right} - left;
    const int64_t height = int64_t{bottom} - top;
    // The centre is placed so that the box rule gives back exactly (left, top, right, bottom),
    // odd sizes included.
    EntityProperties p = Box(Clamp32(left + (width + 1) / 2), Clamp32(top + (height + 1) / 2),
                             Clamp32(width), Clamp32(height));
    // Layer 0 takes the record, so the area goes through the same merge as item changes and keeps
    // Render from returning early.
    layers_[0].AddDirty(p);
    changed_ = 1;
}

void Renderer::InvalidateAll() {
    Invalidate(0, 0, canvas_.width, canvas_.height);
}

void Renderer::Present(platform::Surface& target, const RECT& rect) {
    RECT r;
    // Clipped to both surfaces, since canvas and target can differ in size and the loops below do
    // not check bounds.
    if (!ClipTo(&r, rect, std::min(canvas_.width, target.width()),
                std::min(canvas_.height, target.height()))) {
        return;
    }
    const size_t count = static_cast<size_t>(r.right - r.left);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* in = canvas_.pixels + (static_cast<size_t>(y) * canvas_.width + r.left) * 4;
        uint8_t* out = target.row(y) + static_cast<size_t>(r.left) * target.bytesPerPixel();
        switch (target.depth()) {
            case 16:
                for (size_t i = 0; i < count; ++i) {
                    uint32_t p;
                    std::memcpy(&p, in + i * 4, 4);
                    // Packs 5 bits of red, 6 of green and 5 of blue. 0xFFFF8040 gives 0xF800 +
                    // 0x400 + 0x8 = 0xFC08. The mask 0x7FF cuts red off the green part, and the
                    // cast to 16 bits drops alpha.
                    uint16_t w = static_cast<uint16_t>((((p >> 10) << 5) & 0x7FF) |
                                                       ((p >> 3) & 0x1F) | ((p >> 19) << 11));
                    std::memcpy(out + i * 2, &w, 2);
                }
                break;
            case 24:
                for (size_t i = 0; i < count; ++i) {
                    out[i * 3] = in[i * 4];
                    out[i * 3 + 1] = in[i * 4 + 1];
                    out[i * 3 + 2] = in[i * 4 + 2];
                }
                break;
            // Other depths are taken as 4 bytes per pixel in the canvas's own layout, so alpha is
            // copied along.
            default:
                std::memcpy(out, in, count * 4);
                break;
        }
    }
}

void Renderer::ReadBack(const platform::Surface& source) {
    // The target is copied into memory_ first and converted from there. When the copy fails, the
    // canvas keeps its content.
    if (!platform::CopyRect(memory_, 0, 0, memory_.width(), memory_.height(), source, 0, 0)) {
        return;
    }
    const int32_t width = std::min(canvas_.width, memory_.width());
    const int32_t height = std::min(canvas_.height, memory_.height());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = memory_.row(y);
        uint8_t* out = canvas_.pixels + static_cast<size_t>(y) * canvas_.width * 4;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p;
            if (memory_.depth() == 16) {
                uint16_t w;
                std::memcpy(&w, in + x * 2, 2);
                // Undoes the packing in Present except for the bits cut there: 0xFC08 comes back
                // as 0x00F88040, so a red of 255 is now 248 and alpha is 0.
                p = (uint32_t{w} >> 11) << 19 | ((uint32_t{w} >> 5) & 0x3F) << 10 |
                    (uint32_t{w} & 0x1F) << 3;
            } else if (memory_.depth() == 24) {
                // Packed blue, green, red; nothing says the pixel is opaque.
                p = in[x * 3] | in[x * 3 + 1] << 8 | in[x * 3 + 2] << 16;
            } else {
                std::memcpy(&p, in + x * 4, 4);
            }
            std::memcpy(out + x * 4, &p, 4);
        }
    }
    canvas_.bytes_per_pixel = 4;
}

// Background ----------------------------------------------------------------------------------

int32_t Renderer::SetBackgroundMode(int32_t mode) {
    // Just stores the mode. Neither the cache nor the dirty records change, so with a cached
    // background the caller also needs RefreshBackgroundCache.
    background_mode_ = mode;
    return kDone;
}

int32_t Renderer::SetBackgroundImage(int32_t image_id, int32_t source_x, int32_t source_y,
                                     int32_t width, int32_t height, int32_t flags) {
    const ImageData* image = GetImageById(image_id);
    // An unknown image or a corner left of or above it keeps the background as it is.
    if (!image || source_x < 0 || source_y < 0) {
        return 0;
    }
    // Cuts the part to what the image has below and right of the corner: height 100 and source_y
    // 30 leave at most 70. A corner beyond the image gives a negative size and is refused.
    height = std::min(height, image->height - source_y);
    width = std::min(width, image->width - source_x);
    if (width < 0 || height < 0) {
        return 0;
    }
    const int32_t old_x = view_.camera_x, old_y = view_.camera_y;
    // The picture fills the screen, so the world shrinks to the screen's size and the camera goes
    // to its centre.
    view_.camera_x = view_.half_width;
    view_.camera_y = view_.half_height;
    SetWorldSize(view_.screen_width, view_.screen_height);
    // SetWorldSize compares against the camera already moved above and would not notice this move,
    // so the layers are told here.
    if (view_.camera_x != old_x || view_.camera_y != old_y) {
        CameraMoved();
    }
    tiles_[0] = BackgroundTile{image_id, source_x, source_y, width, height, image->pixels};
    tile_count_ = 1;
    tiles_across_ = 1;
    tiles_down_ = 1;
    tile_width_ = image->width - source_x;
    tile_height_ = image->height - source_y;
    background_flags_ = flags;
    // Mode and tiles have to be in place before RenderBackground, which chooses by them.
    background_mode_ = 2;
    if (flags & 0x1) {
        RenderBackground(cache_);
    }
    Invalidate(0, 0, view_.screen_width, view_.screen_height);
    return kDone;
}

int32_t Renderer::SetBackgroundOverlay(int32_t image_id, int32_t source_x, int32_t source_y,
                                       int32_t width, int32_t height, int32_t shown_width,
                                       int32_t shown_height) {
    const ImageData* image = GetImageById(image_id);
    // An overlay needs a base picture in tiles_[0], hence the test of tile_count_.
    if (!image || source_x < 0 || source_y < 0 || tile_count_ < 1) {
        return 0;
    }
    height = std::min(height, image->height - source_y);
    width = std::min(width, image->width - source_x);
    if (width < 0 || height < 0) {
        return 0;
    }
    tiles_[1] = BackgroundTile{image_id, source_x, source_y, width, height, image->pixels};
    // Two tiles are what mode 5 asks for; the mode itself is not set here. tile_width_ and
    // tile_height_ now hold the size at which the overlay is shown.
    tile_count_ = 2;
    tile_width_ = shown_width;
    tile_height_ = shown_height;
    if (background_flags_ & 0x1) {
        RenderBackground(cache_);
    }
    Invalidate(0, 0, view_.screen_width, view_.screen_height);
    return kDone;
}

void Renderer::RefreshBackgroundCache() {
    if (background_flags_ & 0x1) {
        RenderBackground(cache_);
    }
}

// Zeroes the alpha byte too, so cleared pixels are transparent black.
void Renderer::ClearCanvas(Canvas& target) {
    if (target.pixels) {
        std::memset(target.pixels, 0, static_cast<size_t>(target.width) * target.height * 4);
    }
}

void Renderer::FillRect(Canvas& target, const EntityProperties& box, uint32_t color) {
    RECT area;
    // A turned box is filled as the upright square of its radius, not as a turned shape.
    if (box.angle != 0) {
        int32_t r = box.radius > 0 ? box.radius : ComputeRadius(box.width, box.height);
        area = RECT{Clamp32(int64_t{box.x} - r), Clamp32(int64_t{box.y} - r),
                    Clamp32(int64_t{box.x} + r), Clamp32(int64_t{box.y} + r)};
    } else {
        // Same rounding as the layers' ItemRect, so a fill covers the same pixels as the area
        // recorded for that box.
        int64_t left = int64_t{box.x} - (int64_t{box.width} + 1) / 2;
        int64_t top = int64_t{box.y} - (int64_t{box.height} + 1) / 2;
        area =
            RECT{Clamp32(left), Clamp32(top), Clamp32(left + box.width), Clamp32(top + box.height)};
    }
    if (!target.pixels || !ClipTo(&area, area, target.width, target.height)) {
        return;
    }
    const uint32_t pixel = OpaquePixel(color);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* row = target.pixels + (static_cast<size_t>(y) * target.width + area.left) * 4;
        for (int32_t x = 0; x < area.right - area.left; ++x) {
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
}

void Renderer::RenderBackground(Canvas& target) {
    if (!target.pixels) {
        return;
    }
    const int32_t w = view_.screen_width, h = view_.screen_height;
    // The whole canvas, odd sizes included.
    const EntityProperties screen = Box((w + 1) / 2, (h + 1) / 2, w, h);
    // Draws one tile into the box. The base clears the canvas when its image is gone or may let
    // pixels through; an overlay must not, as that would wipe out the base beneath it.
    auto picture = [&](const BackgroundTile& tile, EntityProperties box, bool base) {
        const ImageData* image = GetImageById(tile.image_id);
        if (!image) {
            if (base) {
                ClearCanvas(target);
            }
            return;
        }
        if (base && MayShowThrough(*image)) {
            ClearCanvas(target);
        }
        DrawImage(target, &box, *image, tile.source_x, tile.source_y, tile.width, tile.height, 1.0,
                  kNoBackColor);
    };
    switch (background_mode_) {
        case 2:
            if (tile_count_ == 0) {
                ClearCanvas(target);
            } else {
                picture(tiles_[0], screen, true);
            }
            return;
        case 4:
            FillRect(target, screen, fill_color_);
            return;
        case 5:
            // The overlay is drawn after the base, at the centre of the view and in its shown
            // size.
            if (tile_count_ != 2) {
                ClearCanvas(target);
            } else {
                picture(tiles_[0], screen, true);
                picture(tiles_[1],
                        Box(view_.half_width, view_.half_height, tile_width_, tile_height_), false);
            }
            return;
        default:
            break;
    }
    // The grid need not cover the window, and tiles with a missing or unsuitable image are
    // skipped, so the gaps have to be blank beforehand.
    ClearCanvas(target);
    if (tile_count_ == 0 || tile_width_ <= 0 || tile_height_ <= 0) {
        return;
    }
    // A tiled world: every grid tile that overlaps the view window copies its part.
    const int64_t win_left = int64_t{view_.camera_x} - view_.half_width;
    const int64_t win_top = int64_t{view_.camera_y} - view_.half_height;
    const int64_t win_right = int64_t{view_.camera_x} + view_.half_width;
    const int64_t win_bottom = int64_t{view_.camera_y} + view_.half_height;
    for (int32_t row = 0; row < tiles_down_; ++row) {
        for (int32_t col = 0; col < tiles_across_; ++col) {
            const int64_t index = int64_t{row} * tiles_across_ + col;
            // The grid can have more cells than tiles_ has entries; the surplus cells stay blank.
            if (index >= kTileCount) {
                continue;
            }
            const BackgroundTile& tile = tiles_[index];
            const ImageData* image = GetImageById(tile.image_id);
            // Pixels are copied raw, which needs the canvas's 4 bytes per pixel. The width test
            // also keeps the division below from dividing by 0.
            if (!image || BytesPerPixel(*image) != 4 || tile.width <= 0) {
                continue;
            }
            // Never read past the image: at most its whole rows of `width` pixels.
            const int64_t rows = std::min<int64_t>(
                tile.height, image->size / (static_cast<uint64_t>(tile.width) * 4));
            const int64_t cols = std::min<int64_t>(tile_width_, tile.width);
            const int64_t tx = int64_t{col} * tile_width_, ty = int64_t{row} * tile_height_;
            // The overlap of tile and window is found in world coordinates. Column 1 of tiles 256
            // wide starts at 256; with the window starting at 300 the copy begins at 300, which is
            // 44 pixels into the tile.
            const int64_t x0 = std::max({tx, win_left, win_left});
            const int64_t x1 = std::min({tx + cols, win_right, win_left + target.width});
            const int64_t y0 = std::max(ty, win_top);
            const int64_t y1 = std::min(
                {ty + std::min<int64_t>(tile_height_, rows), win_bottom, win_top + target.height});
            // Without an overlap the difference is 0 or negative, and a negative one would become
            // a huge size in memcpy.
            if (x1 <= x0 || y1 <= y0) {
                continue;
            }
            for (int64_t y = y0; y < y1; ++y) {
                const uint8_t* in = image->pixels + ((y - ty) * tile.width + (x0 - tx)) * 4;
                uint8_t* out = target.pixels + ((y - win_top) * target.width + (x0 - win_left)) * 4;
                std::memcpy(out, in, static_cast<size_t>(x1 - x0) * 4);
            }
        }
    }
}

void Renderer::PaintBackground() {
    const bool whole = full_redraw_ != 0;
    if (background_flags_ & 0x1) {
        // The background is kept rendered: only the dirty rectangles are copied out of it
        // (the rest of the canvas is never presented in this frame).
        auto copy = [&](const RECT& rect) {
            RECT r;
            if (!ClipTo(&r, rect, canvas_.width, canvas_.height)) {
                return;
            }
            for (int32_t y = r.top; y < r.bottom; ++y) {
                // Resize gives cache and canvas the same size, so one offset fits both.
                size_t at = (static_cast<size_t>(y) * canvas_.width + r.left) * 4;
                std::memcpy(canvas_.pixels + at, cache_.pixels + at,
                            static_cast<size_t>(r.right - r.left) * 4);
            }
        };
        if (whole) {
            copy(RECT{0, 0, canvas_.width, canvas_.height});
        } else {
            for (const RECT& r : rects_) {
                copy(r);
            }
        }
        return;
    }
    // A plain colour can be filled rectangle by rectangle. The centre is rounded as in Invalidate,
    // so the fill ends exactly at the rectangle's edges.
    if (background_mode_ == 4 && !whole) {
        for (const RECT& rect : rects_) {
            RECT r;
            if (ClipTo(&r, rect, canvas_.width, canvas_.height)) {
                FillRect(
                    canvas_,
                    Box(r.left + (r.right - r.left + 1) / 2, r.top + (r.bottom - r.top + 1) / 2,
                        r.right - r.left, r.bottom - r.top),
                    fill_color_);
            }
        }
        return;
    }
    // The remaining modes draw the whole background, whatever the rectangles.
    RenderBackground(canvas_);
}

// Drawing -------------------------------------------------------------------------------------

void Renderer::DrawLayer(int n) {
    RenderPlane& l = layers_[n];
    if (full_redraw_) {
        l.BuildFullDrawList();
    } else {
        l.BuildDrawList(rects_);
    }
    for (const DrawItem& item : l.draw_list()) {
        DrawEntity(n, item, item.visual, true);
    }
    l.ClearDrawList();
}

// Place and opacity come from the item, the content from `visual`. They are separate so that a
// reference can show another item's visual at its own position. The kind decides what the record
// is cast to, so the two must agree.
void Renderer::DrawEntity(int n, const DrawItem& item, const VisualHeader* visual, bool follow) {
    if (!visual || !visual->record) {
        return;
    }
    EntityProperties* p = item.properties;
    switch (visual->kind) {
        case BIT_SINGLE: {
            const auto* view = static_cast<const ImageViewRecord*>(visual->record);
            const ImageData* image = GetImageById(view->image_id);
            if (image) {
                DrawImage(canvas_, p, *image, view->source_x, view->source_y, view->width,
                          view->height, item.alpha, view->back_color);
            }
            return;
        }
        case BIT_SEQUENCE: {
            auto* state = static_cast<SequenceState*>(visual->record);
            // Stepped before the image is read, so that the step for frame_time_ shows in this
            // frame. Sequences without the flag are drawn as they stand.
            if (state->flags & kSequenceRendererSteps) {
                SequenceStep(state, frame_time_);
            }
            if (state->image_id != 0) {
                if (const ImageData* image = GetImageById(state->image_id)) {
                    DrawImage(canvas_, p, *image, state->source_x, state->source_y,
                              state->frame_width, state->frame_height, item.alpha, kNoBackColor);
                }
            }
            return;
        }
        case kEntityPointList:
            DrawPointList(n, item, visual);
            return;
        case BIT_REFERENCE: {
            // One level only: a reference that shows another reference draws nothing, so a
            // chain leading back to itself cannot recurse.
            if (!follow) {
                return;
            }
            const auto* ref = static_cast<const ReferenceRecord*>(visual->record);
            if (!ValidLayer(ref->layer)) {
                return;
            }
            // Looked up by handle at draw time, so if the item shown has been removed this gives
            // null and nothing is drawn.
            const DrawItem* shown =
                layers_[ref->layer].FindItem(static_cast<uint32_t>(ref->draw_item));
            if (shown && shown->visual && shown->visual->kind != BIT_REFERENCE) {
                DrawEntity(n, item, shown->visual, false);
            }
            return;
        }
        case kEntityPlane:
            DrawPlaneSurface(item, visual);
            return;
        case BIT_PARTICLE:
            // Particles bring their own layer, position and opacity, so the item's are not passed
            // on.
            DrawParticles(visual);
            return;
        default:
            return;
    }
}

void Renderer::DrawPointList(int n, const DrawItem& item, const VisualHeader* visual) {
    const auto* list = static_cast<const PointList*>(visual->record);
    // The layer point at the screen's top-left corner. The clip starts as the canvas seen in layer
    // coordinates, and the item's own clip can narrow it.
    const POINT origin = layers_[n].ScreenToLayer(0, 0);
    RECT clip{origin.x, origin.y, Clamp32(int64_t{origin.x} + canvas_.width),
              Clamp32(int64_t{origin.y} + canvas_.height)};
    if (item.properties->draw_flags & kDrawClip) {
        if (!IntersectRect(&clip, clip, item.properties->clip)) {
            return;
        }
    }
    DrawPoints(canvas_, origin, clip, list->first, item.alpha);
}

void Renderer::DrawPlaneSurface(const DrawItem& item, const VisualHeader* visual) {
    const auto* s = static_cast<const PlaneSurface*>(visual->record);
    if (!s->pixels || s->width <= 0 || s->height <= 0) {
        return;
    }
    // Wraps the surface as an image so that DrawImage can handle it; the pixels stay where they
    // are and are not copied. Starting from an empty record keeps values of the plane drawn before
    // from lingering.
    plane_image_ = ImageData{};
    plane_image_.width = static_cast<uint16_t>(s->width);
    plane_image_.height = static_cast<uint16_t>(s->height);
    plane_image_.pixels = s->pixels;
    plane_image_.size = static_cast<uint32_t>(s->byte_size);
    plane_image_.frames = 1;
    plane_image_.flags = kImageAlpha;
    plane_image_.key = kNoBackColor;
    DrawImage(canvas_, item.properties, plane_image_, 0, 0, s->width, s->height, item.alpha,
              s->aux_color);
}

void Renderer::DrawParticles(const VisualHeader* visual) {
    const auto* source = static_cast<const ParticleSource*>(visual->record);
    const int32_t w = source->width, h = source->height;
    if (!source->pixels || w <= 0 || h <= 0 || !ValidLayer(source->layer)) {
        return;
    }
    const RenderPlane& l = layers_[source->layer];
    const BlitSource from{source->pixels, 0, 0, w, w, h};
    const bool alpha = (source->image_flags & kImageAlpha) != 0;
    // Rounded up like the half sizes in the layers, so a particle lies about its centre as an item
    // of its size would.
    const int32_t half_w = (w + 1) / 2, half_h = (h + 1) / 2;
    const int32_t radius = ComputeRadius(w, h);
    for (const Particle* p = source->first; p; p = p->next) {
        // Origin plus offset is the particle's centre. Taking off the half size gives the top-left
        // corner, which the source's own layer maps to the screen.
        POINT corner = l.LayerToScreen(Clamp32(int64_t{p->origin_x} + p->offset_x - half_w),
                                       Clamp32(int64_t{p->origin_y} + p->offset_y - half_h));
        BlitTarget to{canvas_.pixels, corner.x,       corner.y,
                      canvas_.width,  canvas_.height, RECT{0, 0, canvas_.width, canvas_.height}};
        if (std::fabs(p->angle) < 1.0) {
            // The angle truncated to an integer is 0: drawn unrotated.
            if (alpha) {
                Blit32Alpha(to, from, p->alpha, kNoBackColor);
            } else {
                Blit32Mask(to, from, p->alpha, kNoBackColor);
            }
            continue;
        }
        // About the particle's centre: the rotation square starts at centre - radius.
        to.left = Clamp32(int64_t{corner.x} + half_w - radius);
        to.top = Clamp32(int64_t{corner.y} + half_h - radius);
        if (alpha) {
            Blit32AlphaRotated(to, from, p->angle, p->alpha, kNoBackColor);
        } else {
            Blit32MaskRotated(to, from, p->angle, p->alpha, kNoBackColor);
        }
    }
}

// Camera --------------------------------------------------------------------------------------

void Renderer::ClampView() {
    // The order of the two tests matters. In a world 600 wide with half_width 400, a camera at 500
    // is first pulled to 200 and then pushed to 400, so a world smaller than the screen is held at
    // its left edge.
    if (int64_t{view_.world_width} < int64_t{view_.half_width} + view_.camera_x) {
        view_.camera_x = Clamp32(int64_t{view_.world_width} - view_.half_width);
    }
    if (int64_t{view_.camera_x} - view_.half_width < 0) {
        view_.camera_x = view_.half_width;
    }
    // Same order for the height, which holds a world lower than the screen at its top edge.
    if (int64_t{view_.world_height} < int64_t{view_.half_height} + view_.camera_y) {
        view_.camera_y = Clamp32(int64_t{view_.world_height} - view_.half_height);
    }
    if (int64_t{view_.camera_y} - view_.half_height < 0) {
        view_.camera_y = view_.half_height;
    }
}

// Moves just the world layers, as SetPlaneView gave the others a fixed camera. SetCamera culls the
// layer again and records its items in view as dirty.
void Renderer::CameraMoved() {
    for (int n = 0; n < 3; ++n) {
        layers_[n].SetCamera(view_);
    }
}

void Renderer::SetViewOrigin(int32_t x, int32_t y, int32_t refresh_cache) {
    view_.camera_x = x;
    view_.camera_y = y;
    ClampView();
    // A cached background belongs to one camera position. With refresh_cache 0 the old picture
    // stays, and the caller has to refresh it later.
    if ((background_flags_ & 0x1) && refresh_cache) {
        RenderBackground(cache_);
    }
    CameraMoved();
}

void Renderer::ScrollView(int32_t dx, int32_t dy) {
    // A step past the int32 range stops at the limit, and ClampView then brings the camera back
    // into the world.
    view_.camera_x = Clamp32(int64_t{view_.camera_x} + dx);
    view_.camera_y = Clamp32(int64_t{view_.camera_y} + dy);
    ClampView();
    if (background_flags_ & 0x1) {
        RenderBackground(cache_);
    }
    CameraMoved();
}

void Renderer::SetWorldSize(int32_t width, int32_t height) {
    // Remembered so that the layers are culled again just when the clamp really moved the camera.
    const int32_t old_x = view_.camera_x, old_y = view_.camera_y;
    view_.world_width = width;
    view_.world_height = height;
    ClampView();
    for (int n = 0; n < 3; ++n) {
        layers_[n].SetBounds(RECT{0, 0, width, height});
    }
    // The world layers follow a camera that the clamp moved.
    if (view_.camera_x != old_x || view_.camera_y != old_y) {
        CameraMoved();
    }
}

// For an unknown layer the point comes back unchanged.
void Renderer::ScreenToLayer(POINT* out, int32_t layer, int32_t x, int32_t y) {
    *out = ValidLayer(layer) ? layers_[layer].ScreenToLayer(x, y) : POINT{x, y};
}

void Renderer::LayerToScreen(POINT* out, int32_t layer, int32_t x, int32_t y) {
    *out = ValidLayer(layer) ? layers_[layer].LayerToScreen(x, y) : POINT{x, y};
}

// An unknown layer gives 0, the same answer as a rectangle outside the view.
int Renderer::LayerRectToScreen(int32_t layer, RECT* rect) {
    return ValidLayer(layer) ? layers_[layer].LayerRectToScreen(rect) : 0;
}

// Items ---------------------------------------------------------------------------------------

int32_t Renderer::AddItem(int32_t layer, const char*, int32_t entity_id, int32_t,
                          EntityProperties* properties, double alpha, int32_t shown,
                          VisualHeader* visual) {
    // 0 can stand for failure because the layers' handles start at 1. The unnamed parameters are
    // not used.
    if (!ValidLayer(layer) || !properties) {
        return 0;
    }
    // Handles are counted per layer, so the same number can name different items on two layers and
    // has to be kept together with its layer.
    return static_cast<int32_t>(
        layers_[layer].AddItem(static_cast<uint32_t>(entity_id), properties, alpha, shown, visual));
}

void Renderer::UpdateItem(int32_t layer, int32_t handle, int32_t shown, int32_t, double alpha,
                          EntityProperties* properties) {
    // A call for an unknown layer is dropped without a sign, here and in the calls below that
    // return nothing.
    if (ValidLayer(layer)) {
        layers_[layer].UpdateItem(static_cast<uint32_t>(handle), shown, alpha, properties);
    }
}

void Renderer::RefreshItem(int32_t layer, int32_t handle, int32_t shown, int32_t, double alpha) {
    if (ValidLayer(layer)) {
        layers_[layer].RefreshItem(static_cast<uint32_t>(handle), shown, alpha);
    }
}

void Renderer::RemoveItem(int32_t layer, int32_t handle) {
    if (ValidLayer(layer)) {
        layers_[layer].RemoveItem(static_cast<uint32_t>(handle));
    }
}

int Renderer::SetItemActive(int32_t layer, int32_t handle, int32_t active) {
    return ValidLayer(layer) ? layers_[layer].SetItemActive(static_cast<uint32_t>(handle), active)
                             : 0;
}

void Renderer::ForceRedrawItem(int32_t layer, int32_t handle) {
    if (ValidLayer(layer)) {
        layers_[layer].ForceRedraw(static_cast<uint32_t>(handle));
    }
}

int32_t Renderer::GetItemEntity(int32_t layer, int32_t handle) {
    return ValidLayer(layer)
               ? static_cast<int32_t>(layers_[layer].GetItemEntity(static_cast<uint32_t>(handle)))
               : 0;
}

void Renderer::SetFocusItem(int32_t handle) {
    // Focus set here is kept on layer 4, so the handle must come from that layer. Handle 0 clears
    // it.
    layers_[4].SetFocus(static_cast<uint32_t>(handle));
}

void Renderer::DropFocusItem(int32_t handle) {
    layers_[4].DropFocus(static_cast<uint32_t>(handle));
}

// Gives the entity id of the focused item, not the handle that SetFocusItem took.
int32_t Renderer::GetFocusItem() {
    return static_cast<int32_t>(layers_[4].GetFocusEntity());
}

// Asks from the top layer down, the reverse of drawing, and the first hit wins whatever the depths
// below. Layer 0 is not asked. A focus threshold counts within its own layer, so lower layers can
// still be hit while an item on layer 4 has the focus.
int32_t Renderer::HitTest(int32_t x, int32_t y) {
    for (int n = 4; n >= 1; --n) {
        if (uint32_t id = layers_[n].HitTest(x, y)) {
            return static_cast<int32_t>(id);
        }
    }
    return 0;
}
