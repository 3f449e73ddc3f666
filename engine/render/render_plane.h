// One of the renderer's five layers. A RenderPlane keeps a DrawItem for every entity placed on
// it, decides at change time which items lie in the view, keeps the shown ones sorted for
// drawing, records the screen areas that changed since the last frame and merges them into
// the frame's dirty rectangles, picks the items a frame must draw, answers hit tests and keeps
// the layer's focus stack. It knows nothing of pixels; geometry is the entity's property block,
// read through the item's pointer (live) or from the copy taken at the last change (geometry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/entity.h"
#include "engine/core/rect.h"

// The camera and sizes of the view.
struct ViewInfo {
    int32_t half_width;  // screen width / 2, truncated
    int32_t half_height;
    int32_t screen_width;
    int32_t screen_height;
    int32_t camera_x;  // the layer point shown at the screen centre
    int32_t camera_y;
    int32_t world_width;
    int32_t world_height;
};

// Rectangles as the window system treats them: right and bottom exclusive, empty when
// right <= left or bottom <= top.
bool IsRectEmpty(const RECT& r);
bool EqualRect(const RECT& a, const RECT& b);
// The common part; false (and out = (0, 0, 0, 0)) when it is empty.
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);
// The smallest rectangle holding both; an empty one counts for nothing. False (and out =
// (0, 0, 0, 0)) when both are empty.
bool UnionRect(RECT* out, const RECT& a, const RECT& b);
bool PtInRect(const RECT& r, POINT p);

struct DrawItem {
    uint32_t handle;
    uint32_t entity_id;
    EntityProperties geometry;     // the block at the last add, update or re-cull
    EntityProperties* properties;  // the entity's live block
    int32_t shown;
    int32_t in_view;
    int32_t force_redraw;  // drawn in the next frame whatever the dirty rectangles
    double alpha;
    VisualHeader* visual;  // null: nothing to draw
};

class RenderPlane {
public:
    void SetView(const ViewInfo& view);
    void SetCamera(const ViewInfo& view);
    void SetBounds(const RECT& bounds) { bounds_ = bounds; }
    const RECT& bounds() const { return bounds_; }

    // Shown: 1 shown, 0 hidden, anything else keeps the item's state (hidden for a new item).
    uint32_t AddItem(uint32_t entity_id, EntityProperties* properties, double alpha, int32_t shown,
                     VisualHeader* visual);
    void UpdateItem(uint32_t handle, int32_t shown, double alpha, EntityProperties* properties);
    void RefreshItem(uint32_t handle, int32_t shown, double alpha);
    void RemoveItem(uint32_t handle);
    DrawItem* FindItem(uint32_t handle);
    uint32_t GetItemEntity(uint32_t handle);
    int SetItemActive(uint32_t handle, int32_t active);
    void ForceRedraw(uint32_t handle);

    void SetFocus(uint32_t handle);
    void DropFocus(uint32_t handle);
    uint32_t GetFocusEntity();
    uint32_t focus_handle() const { return focus_; }
    uint32_t hit_threshold() const { return threshold_; }

    // Entity id of the hit-testable item under a screen point, 0 when none.
    uint32_t HitTest(int32_t screen_x, int32_t screen_y);

    void AddDirty(const EntityProperties& properties) { dirty_.push_back(properties); }
    bool HasDirty() const { return !dirty_.empty(); }
    // Merges the dirty records' areas into `list` and empties the records.
    void MergeDirtyRects(std::vector<RECT>& list);
    // Empties the dirty records without merging them.
    void DiscardDirty() { dirty_.clear(); }
    // The screen area of a dirty record (computing and storing its radius when needed).
    RECT ItemRect(EntityProperties& record) const;

    void BuildDrawList(const std::vector<RECT>& rects);
    void BuildFullDrawList();
    void ClearDrawList() { draw_list_.clear(); }
    const std::vector<DrawItem>& draw_list() const { return draw_list_; }
    const std::vector<DrawItem>& draw_order() const { return draw_order_; }
    size_t item_count() const { return items_.size(); }

    POINT ScreenToLayer(int32_t x, int32_t y) const;
    POINT LayerToScreen(int32_t x, int32_t y) const;
    // Maps a layer rectangle to the screen, clamped to it; 0 when it lies wholly outside.
    int LayerRectToScreen(RECT* rect) const;

    // Whether an item with these properties lies in the view; writes its screen position.
    bool IsVisible(EntityProperties* properties) const;

private:
    void ReCull();
    void InsertDrawOrder(const DrawItem& item);
    void RemoveDrawOrder(uint32_t handle);
    bool PixelHit(int32_t px, int32_t py, const DrawItem& item) const;
    void SetInViewFlags(EntityProperties* properties, bool in_view) const;

    std::vector<DrawItem> draw_list_;
    int32_t half_width_ = 0;
    int32_t half_height_ = 0;
    int32_t camera_x_ = 0;
    int32_t camera_y_ = 0;
    int32_t screen_width_ = 0;
    int32_t screen_height_ = 0;
    int32_t view_radius_ = 0;
    RECT bounds_{0, 0, 0, 0};
    uint32_t next_handle_ = 1;
    uint32_t focus_ = 0;
    uint32_t threshold_ = 0;
    std::map<uint32_t, DrawItem> items_;
    std::vector<DrawItem> draw_order_;
    std::vector<EntityProperties> dirty_;
    std::map<uint32_t, uint32_t> active_;
    std::vector<uint32_t> focus_stack_;
};
