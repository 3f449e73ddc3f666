// The Renderer turns the scene into pixels. It owns a 32-bit canvas, the camera, five layers
// (RenderPlane) and the dirty rectangles of the frame. Each frame it paints the background,
// draws the items of layers 1 to 4 that touch a dirty rectangle (each by the kind of its
// visual), converts the canvas to the target's pixel format and copies the dirty rectangles
// into the target surface. A frame in which nothing changed draws nothing.
//
// Layers 0 to 2 follow the camera through the world; layers 3 and 4 are fixed to the screen.
// Layer 0 is never drawn or hit: it carries the rectangles invalidated from outside. Layer 4
// is drawn last and hit first, and keeps the focus stack.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/scene_renderer.h"
#include "engine/render/blitters.h"
#include "engine/render/render_plane.h"
#include "platform/gdi/surface.h"

// A background picture: a rectangle of an image.
struct BackgroundTile {
    int32_t image_id;
    int32_t source_x;
    int32_t source_y;
    int32_t width;  // also the row stride of the tiled copy
    int32_t height;
    uint8_t* pixels;  // 32-bit pixels of the image
};

class Renderer : public SceneRenderer {
public:
    static constexpr int kLayerCount = 5;
    static constexpr int kTileCount = 100;
    static constexpr int32_t kDone = 999999;

    Renderer();
    ~Renderer() override = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Takes the display depth (16, 24 or 32) from the target and makes a screen of the size.
    void Init(platform::Surface* target, int32_t width, int32_t height);
    // Draws one frame into the target; -1 when no layer holds a dirty record (nothing is
    // drawn or changed), 0 after drawing.
    int32_t Render(uint32_t frame_time, platform::Surface* target);
    void Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void InvalidateAll();
    void SetFullRedraw(int32_t on) { full_redraw_ = on != 0 ? 1 : 0; }
    int32_t full_redraw() const { return full_redraw_; }
    // The rectangles of the last frame, readable until the next Render.
    const std::vector<RECT>& dirty_rects() const { return rects_; }
    // Set by every drawn frame and every Invalidate; the system object tests and clears it.
    int32_t changed() const { return changed_; }
    void set_changed(int32_t changed) { changed_ = changed; }

    // Background ------------------------------------------------------------------------
    int32_t SetBackgroundMode(int32_t mode);
    int32_t background_mode() const { return background_mode_; }
    void SetPixelMode(int32_t type) { pixel_mode_ = type; }
    // 999999; 0 (the background kept) for an unknown image, a negative corner or a rectangle
    // outside the image.
    int32_t SetBackgroundImage(int32_t image_id, int32_t source_x, int32_t source_y, int32_t width,
                               int32_t height, int32_t flags);
    // The overlay of background mode 5: a rectangle of an image shown at width x height in the
    // middle of the screen, over the picture. 999999, or 0 as SetBackgroundImage refuses.
    int32_t SetBackgroundOverlay(int32_t image_id, int32_t source_x, int32_t source_y,
                                 int32_t width, int32_t height, int32_t shown_width,
                                 int32_t shown_height);
    // The colour of background mode 4 (black at first).
    void SetFillColor(uint32_t color) { fill_color_ = color; }
    void RefreshBackgroundCache();
    void RenderBackground(Canvas& target);
    const BackgroundTile& tile(int n) const { return tiles_[n]; }

    // Camera ----------------------------------------------------------------------------
    void SetViewOrigin(int32_t x, int32_t y, int32_t refresh_cache);
    void ScrollView(int32_t dx, int32_t dy);
    void SetWorldSize(int32_t width, int32_t height);
    void GetViewInfo(ViewInfo* out) const { *out = view_; }
    void ScreenToLayer(POINT* out, int32_t layer, int32_t x, int32_t y) override;
    void LayerToScreen(POINT* out, int32_t layer, int32_t x, int32_t y);
    int LayerRectToScreen(int32_t layer, RECT* rect) override;

    // Items -----------------------------------------------------------------------------
    int32_t AddItem(int32_t layer, const char* name, int32_t entity_id, int32_t reserved,
                    EntityProperties* properties, double alpha, int32_t shown,
                    VisualHeader* visual) override;
    void UpdateItem(int32_t layer, int32_t handle, int32_t shown, int32_t reserved, double alpha,
                    EntityProperties* properties) override;
    void RefreshItem(int32_t layer, int32_t handle, int32_t shown, int32_t reserved,
                     double alpha) override;
    void RemoveItem(int32_t layer, int32_t handle) override;
    int SetItemActive(int32_t layer, int32_t handle, int32_t active) override;
    void ForceRedrawItem(int32_t layer, int32_t handle) override;
    int32_t GetItemEntity(int32_t layer, int32_t handle) override;
    void SetFocusItem(int32_t handle) override;
    void DropFocusItem(int32_t handle) override;
    int32_t GetFocusItem() override;
    // Entity id of the topmost hit-testable item under a screen point (layers 4, 3, 2, 1).
    int32_t HitTest(int32_t x, int32_t y) override;
    uint32_t GetFrameTime() const override { return frame_time_; }

    // For tests and tools.
    RenderPlane& layer(int n) { return layers_[n]; }
    const Canvas& canvas() const { return canvas_; }
    int32_t device_bits() const { return device_bits_; }

private:
    static bool ValidLayer(int32_t layer) { return layer >= 0 && layer < kLayerCount; }
    void CreateSurface(platform::Surface* target, int32_t width, int32_t height);
    void Resize(int32_t width, int32_t height);
    void SetPlaneView(int n);
    void ClampView();
    void CameraMoved();
    void CollectDirtyRects();
    void PaintBackground();
    void DrawLayer(int n);
    void DrawEntity(int n, const DrawItem& item, const VisualHeader* visual, bool follow);
    void DrawPointList(int n, const DrawItem& item, const VisualHeader* visual);
    void DrawPlaneSurface(const DrawItem& item, const VisualHeader* visual);
    void DrawParticles(const VisualHeader* visual);
    void FillRect(Canvas& target, const EntityProperties& box, uint32_t color);
    void ClearCanvas(Canvas& target);
    // The canvas's pixels of `rect` into `target` (of the display's depth), converted.
    void Present(platform::Surface& target, const RECT& rect);
    void ReadBack(const platform::Surface& source);

    uint8_t device_bits_ = 32;
    uint8_t device_bytes_ = 4;
    int32_t changed_ = 0;
    int32_t full_redraw_ = 0;
    platform::Surface memory_;  // the display-depth copy of the frame
    std::vector<uint8_t> canvas_bits_;
    Canvas canvas_{nullptr, 0, 0, 4};
    int32_t background_mode_ = 4;
    std::vector<uint8_t> cache_bits_;
    Canvas cache_{nullptr, 0, 0, 4};
    BackgroundTile tiles_[kTileCount]{};
    int32_t tile_count_ = 0;
    int32_t tile_width_ = 0;
    int32_t tile_height_ = 0;
    int32_t tiles_across_ = 0;
    int32_t tiles_down_ = 0;
    int32_t background_flags_ = 0;
    uint32_t fill_color_ = 0;
    int32_t pixel_mode_ = 0;
    ViewInfo view_{};
    RenderPlane layers_[kLayerCount];
    std::vector<RECT> rects_;
    uint32_t frame_time_ = 0;
    ImageData plane_image_{};
};
