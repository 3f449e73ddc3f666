/*
 * Keeps one layer's items between frames: changes are recorded as they come in, and a frame takes
 * out rectangles and a list of items to draw. Adding and updating run IsVisible, which writes the
 * screen position, then record areas in dirty_ and place a copy of the item in draw_order_. A
 * frame calls MergeDirtyRects first and hands the rectangles to BuildDrawList, which picks from
 * draw_order_ and keeps its order. items_ holds the items themselves; the copies share the pointer
 * to the entity's property block, so that block must live as long as the item. Hit tests walk
 * active_ instead.
 */
#include "engine/render/render_plane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/visual_kinds.h"
#include "engine/render/plane.h"
#include "engine/resource/image_data.h"

namespace {

constexpr uint32_t kInViewFlags = kDrawInView | kDrawInViewMark;

// Entity coordinates are plain int32 values a script can set to anything; sums are taken in
// 64 bits and stored back clamped.
int32_t Clamp32(int64_t v) {
    // 2147483647 + 10 is stored as 2147483647 instead of wrapping to a negative coordinate.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Half a size rounded up: 5 gives 3 and 4 gives 2. The size is widened before the 1 is added, so
// the largest int32 does not overflow.
int64_t HalfOf(int32_t size) {
    return (static_cast<int64_t>(size) + 1) / 2;
}

// The item box of visibility and draw-list tests: one pixel wider and taller than the item.
RECT TestBox(const EntityProperties& p) {
    // With screen_x 100 and width 5 the box runs from 97 to 103, while ItemRect gives 97 to 102
    // for the same item. The extra pixel lets an item that just touches a rectangle count as
    // meeting it.
    int64_t left = static_cast<int64_t>(p.screen_x) - HalfOf(p.width);
    int64_t top = static_cast<int64_t>(p.screen_y) - HalfOf(p.height);
    return RECT{Clamp32(left), Clamp32(top), Clamp32(left + p.width + 1),
                Clamp32(top + p.height + 1)};
}

// Whether a rotated item meets a rectangle: an edge of its turned box touches or crosses an
// edge of the rectangle, or its centre lies in the rectangle, or the rectangle's centre,
// turned back into the item's frame, lies in the item box.
bool RotatedMeets(const EntityProperties& p, const RECT& box, const RECT& rect) {
    const int32_t sx = p.screen_x, sy = p.screen_y;
    const int32_t hw = Clamp32(HalfOf(p.width)), hh = Clamp32(HalfOf(p.height));
    const int32_t l = Clamp32(int64_t{sx} - hw), r = Clamp32(int64_t{sx} + hw);
    const int32_t t = Clamp32(int64_t{sy} - hh), b = Clamp32(int64_t{sy} + hh);
    // The corners run round the box, so neighbours in the array share an edge and (i + 1) % 4
    // closes the loop. The last argument 1 turns by the angle; 0, used below, turns back.
    POINT corners[4] = {
        RotatePoint(l, t, sx, sy, p.angle, 1), RotatePoint(l, b, sx, sy, p.angle, 1),
        RotatePoint(r, b, sx, sy, p.angle, 1), RotatePoint(r, t, sx, sy, p.angle, 1)};
    const POINT edges[4][2] = {{{rect.left, rect.top}, {rect.right, rect.top}},
                               {{rect.right, rect.top}, {rect.right, rect.bottom}},
                               {{rect.right, rect.bottom}, {rect.left, rect.bottom}},
                               {{rect.left, rect.bottom}, {rect.left, rect.top}}};
    // The sixteen edge pairs find a partial overlap. What they miss is one shape lying wholly
    // inside the other, which the two centre tests after the loop cover.
    for (int i = 0; i < 4; ++i) {
        const POINT& a = corners[i];
        const POINT& c = corners[(i + 1) % 4];
        for (const auto& e : edges) {
            if (SegmentIntersect(a.x, a.y, c.x, c.y, e[0].x, e[0].y, e[1].x, e[1].y, nullptr)) {
                return true;
            }
        }
    }
    if (PtInRect(rect, POINT{sx, sy})) {
        return true;
    }
    POINT centre{Clamp32((int64_t{rect.left} + rect.right + 1) / 2),
                 Clamp32((int64_t{rect.top} + rect.bottom + 1) / 2)};
    // Turning one point back by the angle lets the unrotated box give the answer.
    return PtInRect(box, RotatePoint(centre.x, centre.y, sx, sy, p.angle, 0));
}

bool Meets(const EntityProperties& p, const RECT& rect) {
    RECT box = TestBox(p);
    if (p.angle == 0) {
        RECT common;
        return IntersectRect(&common, box, rect);
    }
    return RotatedMeets(p, box, rect);
}

}  // namespace

// Rectangles ------------------------------------------------------------------------------

bool IsRectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

bool EqualRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool IntersectRect(RECT* out, const RECT& a, const RECT& b) {
    // The result is built in a local before out is written, so out may be one of the inputs, as in
    // ItemRect.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that share just an edge have nothing in common: 0 to 10 and 10 to 20 give left 10
    // and right 10, which is empty.
    if (IsRectEmpty(r)) {
        *out = RECT{0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

bool UnionRect(RECT* out, const RECT& a, const RECT& b) {
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *out = RECT{0, 0, 0, 0};
        return false;
    }
    // An empty input is left out rather than joined, otherwise a (0, 0, 0, 0) would stretch the
    // result to the origin.
    if (ea) {
        *out = b;
    } else if (eb) {
        *out = a;
    } else {
        *out = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
    }
    return true;
}

bool PtInRect(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// View ------------------------------------------------------------------------------------

void RenderPlane::SetView(const ViewInfo& view) {
    half_width_ = view.half_width;
    half_height_ = view.half_height;
    camera_x_ = view.camera_x;
    camera_y_ = view.camera_y;
    screen_width_ = view.screen_width;
    screen_height_ = view.screen_height;
    view_radius_ = 0;
    if (half_width_ > 0 && half_height_ > 0) {
        double hw = half_width_, hh = half_height_;
        // Half the view's diagonal, rounded to the nearest integer: halves of 400 and 300 give
        // 500. IsVisible uses it as the radius of a circle round the view.
        view_radius_ = Clamp32(static_cast<int64_t>(std::sqrt(hw * hw + hh * hh) + 0.5));
    }
    ReCull();
}

void RenderPlane::SetCamera(const ViewInfo& view) {
    camera_x_ = view.camera_x;
    camera_y_ = view.camera_y;
    ReCull();
}

void RenderPlane::SetInViewFlags(EntityProperties* properties, bool in_view) const {
    if (in_view) {
        properties->draw_flags |= kInViewFlags;
    } else {
        properties->draw_flags &= ~kInViewFlags;
    }
}

// The distance to the camera plus half the view gives the screen position: with half_width 400 and
// camera_x 500, an item at x 450 lands at 350. It is written before the tests, so it is current
// for an item outside the view as well.
bool RenderPlane::IsVisible(EntityProperties* p) const {
    const int64_t dx = int64_t{p->x} - camera_x_;
    const int64_t dy = int64_t{p->y} - camera_y_;
    const int64_t sx = dx + half_width_;
    const int64_t sy = dy + half_height_;
    p->screen_x = Clamp32(sx);
    p->screen_y = Clamp32(sy);
    const int64_t hw = HalfOf(p->width), hh = HalfOf(p->height);
    if (p->angle == 0) {
        // On the left and top a touching item passes: width 10 at screen x -5 gives -5 + 5 = 0 and
        // counts as in view, while at -6 it is culled. The other two tests use >=, as column
        // screen_width_ is already off the screen.
        if (sx + hw < 0 || sx - hw >= screen_width_ || sy + hh < 0 || sy - hh >= screen_height_) {
            return false;
        }
    } else {
        // Rotated items are culled by circles: the view's half diagonal and the item's radius.
        double reach = static_cast<double>(view_radius_) + p->radius;
        // Squares are compared to spare a square root. The radius is read as stored, so it has to
        // match the item's size before a rotated item comes here.
        if (static_cast<double>(dx) * dx + static_cast<double>(dy) * dy >= reach * reach) {
            return false;
        }
    }
    // A clip rectangle is a further condition: an item within the view that misses its own clip
    // counts as not visible.
    if (!(p->draw_flags & kDrawClip)) {
        return true;
    }
    return Meets(*p, p->clip);
}

// Rebuilds draw_order_ and dirty_ from items_. Records still waiting are dropped, because they
// hold screen positions of the previous view, and a pending force_redraw goes with the old
// draw-order copies.
void RenderPlane::ReCull() {
    draw_order_.clear();
    dirty_.clear();
    for (auto& [handle, item] : items_) {
        bool in_view = IsVisible(item.properties);
        item.in_view = in_view ? 1 : 0;
        SetInViewFlags(item.properties, in_view);
        if (in_view) {
            // Copied after IsVisible and SetInViewFlags, so that it carries the new screen
            // position and flags. UpdateItem later takes it as the area the item leaves.
            item.geometry = *item.properties;
            if (item.shown) {
                InsertDrawOrder(item);
            }
            dirty_.push_back(*item.properties);
        }
    }
}

// Items -----------------------------------------------------------------------------------

uint32_t RenderPlane::AddItem(uint32_t entity_id, EntityProperties* properties, double alpha,
                              int32_t shown, VisualHeader* visual) {
    DrawItem item{};
    // Handles count up from 1 and are not given back on removal, which leaves 0 free to mean no
    // item, as in SetFocus.
    item.handle = next_handle_++;
    item.entity_id = entity_id;
    item.properties = properties;
    item.shown = shown == 1 ? 1 : 0;
    item.alpha = alpha;
    item.visual = visual;
    // Must run before the geometry copy below, since it fills in the screen position that the
    // dirty record is made from.
    bool in_view = IsVisible(properties);
    item.in_view = in_view ? 1 : 0;
    SetInViewFlags(properties, in_view);
    item.geometry = *properties;
    // A map element keeps its address while others come and go, so this reference and the pointers
    // from FindItem hold until the item itself is removed.
    DrawItem& stored = items_[item.handle] = item;
    if (in_view && stored.shown) {
        InsertDrawOrder(stored);
        dirty_.push_back(stored.geometry);
    }
    return item.handle;
}

void RenderPlane::UpdateItem(uint32_t handle, int32_t shown, double alpha,
                             EntityProperties* properties) {
    auto it = items_.find(handle);
    if (it == items_.end() || !properties) {
        return;
    }
    DrawItem& item = it->second;
    const bool was = item.in_view && item.shown;
    const int32_t new_shown = shown == 1 ? 1 : shown == 0 ? 0 : item.shown;
    const bool in_view = IsVisible(properties);
    if (was) {
        // The old area comes from the saved copy, as the live block may already hold the new
        // position. With the record below, a moved item repaints both the place it left and the
        // place it reached.
        dirty_.push_back(item.geometry);
    }
    if (in_view && new_shown) {
        dirty_.push_back(*properties);
    }
    if (was) {
        // Taking the item out and inserting it again keeps the order right when the depth changed,
        // and replaces the copy's alpha and pointer.
        RemoveDrawOrder(handle);
    }
    item.shown = new_shown;
    item.in_view = in_view ? 1 : 0;
    SetInViewFlags(properties, in_view);
    item.properties = properties;
    item.geometry = *properties;
    item.alpha = alpha;
    if (in_view && new_shown) {
        InsertDrawOrder(item);
    }
    if (handle == focus_) {
        // One below the focused depth, because HitTest wants a greater depth: depth 10 gives 9, so
        // an item at 10 can be hit and one at 9 cannot.
        threshold_ = static_cast<uint32_t>(properties->depth) - 1u;
        if (shown == 0) {
            DropFocus(handle);
        }
    }
}

// Meant for a change of shown state or alpha: visibility is not computed again and the saved
// geometry stands, so a moved item needs UpdateItem.
void RenderPlane::RefreshItem(uint32_t handle, int32_t shown, double alpha) {
    auto it = items_.find(handle);
    if (it == items_.end()) {
        return;
    }
    DrawItem& item = it->second;
    const int32_t new_shown = shown == 1 ? 1 : shown == 0 ? 0 : item.shown;
    // One record covers appearing, disappearing and a new alpha, since the area is the same. An
    // item hidden before and after adds none.
    if (item.in_view && (item.shown || new_shown)) {
        dirty_.push_back(item.geometry);
    }
    if (item.shown && item.in_view) {
        RemoveDrawOrder(handle);
    }
    item.shown = new_shown;
    item.alpha = alpha;
    if (item.in_view && new_shown) {
        InsertDrawOrder(item);
    }
    if (handle == focus_) {
        threshold_ = static_cast<uint32_t>(item.properties->depth) - 1u;
        if (shown == 0) {
            DropFocus(handle);
        }
    }
}

void RenderPlane::RemoveItem(uint32_t handle) {
    auto it = items_.find(handle);
    if (it == items_.end()) {
        return;
    }
    DrawItem& item = it->second;
    if (item.shown && item.in_view) {
        // Reads the live block, so the entity's properties must still exist when its item is
        // removed.
        dirty_.push_back(*item.properties);
        RemoveDrawOrder(handle);
    }
    items_.erase(it);
    active_.erase(handle);
    // Works from the handle alone, so it can follow the erase.
    DropFocus(handle);
}

DrawItem* RenderPlane::FindItem(uint32_t handle) {
    auto it = items_.find(handle);
    return it == items_.end() ? nullptr : &it->second;
}

uint32_t RenderPlane::GetItemEntity(uint32_t handle) {
    DrawItem* item = FindItem(handle);
    return item ? item->entity_id : 0;
}

// Puts the item into the set HitTest walks, or takes it out. Taking out returns 1 even for an
// unknown handle; putting in returns 0 for one.
int RenderPlane::SetItemActive(uint32_t handle, int32_t active) {
    if (!active) {
        active_.erase(handle);
        if (handle == focus_) {
            focus_ = 0;
            threshold_ = 0;
        }
        return 1;
    }
    DrawItem* item = FindItem(handle);
    if (!item) {
        return 0;
    }
    active_.emplace(handle, item->entity_id);
    return 1;
}

void RenderPlane::ForceRedraw(uint32_t handle) {
    // The flag lives on the draw-order copy, where the draw list reads it.
    for (DrawItem& entry : draw_order_) {
        // An item that is hidden or out of view has no copy here, and the call then does nothing.
        if (entry.handle == handle) {
            entry.force_redraw = 1;
            return;
        }
    }
}

void RenderPlane::InsertDrawOrder(const DrawItem& item) {
    // Such items stay in items_ but are not drawn. Written as !(alpha > 0), the test also turns
    // away a NaN.
    if (!item.visual || !(item.alpha > 0)) {
        return;
    }
    const int32_t depth = item.properties->depth;
    // Finds the first entry that belongs after the item: ascending depth, then ascending entity
    // id. Depth 5 with id 8 goes after depth 5 with id 3 and before depth 6, so a greater depth is
    // painted later and ends on top.
    auto at = std::find_if(draw_order_.begin(), draw_order_.end(), [&](const DrawItem& e) {
        int32_t d = e.properties->depth;
        return d > depth || (d == depth && e.entity_id > item.entity_id);
    });
    DrawItem copy = item;
    copy.force_redraw = 0;
    draw_order_.insert(at, copy);
}

// Searches by handle instead of by depth, because the live depth may have changed since the
// insert. Finding nothing is normal, as InsertDrawOrder refuses some shown items.
void RenderPlane::RemoveDrawOrder(uint32_t handle) {
    auto at = std::find_if(draw_order_.begin(), draw_order_.end(),
                           [&](const DrawItem& e) { return e.handle == handle; });
    if (at != draw_order_.end()) {
        draw_order_.erase(at);
    }
}

// Focus -----------------------------------------------------------------------------------

void RenderPlane::SetFocus(uint32_t handle) {
    // Handle 0 drops the whole stack, so no earlier item gets the focus back.
    if (handle == 0) {
        focus_ = 0;
        threshold_ = 0;
        focus_stack_.clear();
        return;
    }
    if (handle == focus_) {
        return;
    }
    DrawItem* item = FindItem(handle);
    if (!item) {
        return;
    }
    // Removes an older entry first, so the handle moves to the top of the stack instead of
    // standing there twice.
    DropFocus(handle);
    focus_stack_.push_back(handle);
    focus_ = handle;
    threshold_ = static_cast<uint32_t>(item->properties->depth) - 1u;
}

// With the stack 3, 7, 5, dropping 7 leaves the focus on 5, and dropping 5 then passes it to 3. A
// handle that is not on the stack changes nothing.
void RenderPlane::DropFocus(uint32_t handle) {
    auto at = std::find(focus_stack_.begin(), focus_stack_.end(), handle);
    if (at == focus_stack_.end()) {
        return;
    }
    const bool top = at + 1 == focus_stack_.end();
    focus_stack_.erase(at);
    if (!top) {
        return;
    }
    if (!focus_stack_.empty()) {
        if (DrawItem* next = FindItem(focus_stack_.back())) {
            focus_ = next->handle;
            threshold_ = static_cast<uint32_t>(next->properties->depth) - 1u;
            return;
        }
    }
    focus_ = 0;
    threshold_ = 0;
}

uint32_t RenderPlane::GetFocusEntity() {
    return focus_ ? GetItemEntity(focus_) : 0;
}

// Hit testing -----------------------------------------------------------------------------

uint32_t RenderPlane::HitTest(int32_t screen_x, int32_t screen_y) {
    // Works in layer coordinates, against x and y instead of the screen position.
    const POINT at = ScreenToLayer(screen_x, screen_y);
    // Starting at the threshold shuts out what lies below the focused item. Without focus it is 0,
    // so an item of depth 0 is not hit.
    uint32_t best = threshold_;
    uint32_t result = 0;
    for (const auto& [handle, entity] : active_) {
        auto it = items_.find(handle);
        if (it == items_.end()) {
            continue;
        }
        const DrawItem& item = it->second;
        if (!item.shown || !item.in_view) {
            continue;
        }
        const EntityProperties& p = *item.properties;
        POINT q = at;
        if (p.angle != 0) {
            q = RotatePoint(at.x, at.y, p.x, p.y, p.angle, 0);
        }
        const int64_t hw = HalfOf(p.width), hh = HalfOf(p.height);
        const bool inside = int64_t{p.x} - hw < q.x && q.x < int64_t{p.x} + hw &&
                            int64_t{p.y} - hh < q.y && q.y < int64_t{p.y} + hh;
        // Needs a strictly greater depth than the best so far. active_ is walked by ascending
        // handle, so of two items at the same depth the lower handle wins.
        if (!inside || static_cast<uint32_t>(p.depth) <= best) {
            continue;
        }
        // Comes last because it has to look up pixels. It gets the point before turning, as
        // PixelHit turns it itself.
        if ((p.draw_flags & kDrawPixelHit) && !PixelHit(at.x, at.y, item)) {
            continue;
        }
        best = static_cast<uint32_t>(p.depth);
        result = item.entity_id;
    }
    return result;
}

bool RenderPlane::PixelHit(int32_t px, int32_t py, const DrawItem& item) const {
    if (!item.visual) {
        return false;
    }
    const EntityProperties& p = *item.properties;
    POINT q{px, py};
    if (p.angle != 0) {
        q = RotatePoint(px, py, p.x, p.y, p.angle, 0);
    }
    // Offset from the item's top-left corner: at x 100 and width 5 the left edge is 97, so a point
    // at 99 gives 2.
    const int64_t lx = int64_t{q.x} + HalfOf(p.width) - p.x;
    const int64_t ly = int64_t{q.y} + HalfOf(p.height) - p.y;
    if (lx < 0 || ly < 0 || lx >= p.width || ly >= p.height) {
        return false;
    }
    if (item.visual->kind == BIT_SINGLE) {
        const auto* view = static_cast<const ImageViewRecord*>(item.visual->record);
        const ImageData* image = view ? GetImageById(view->image_id) : nullptr;
        if (!image || !image->pixels || view->width <= 0 || view->height <= 0) {
            return false;
        }
        // The pixel of the shown rectangle that the drawing puts there (the rectangle is
        // stretched to the entity's size as the blitters stretch it).
        const int64_t step_x = int64_t{view->width} * 1024 / p.width;
        // Steps are in 1/1024 of a source pixel. A view 50 high shown 100 high gives 512, and row
        // 31 maps to (31 * 512) >> 10 = 15.
        const int64_t step_y = int64_t{view->height} * 1024 / p.height;
        const int64_t ix =
            int64_t{view->source_x} + std::min<int64_t>((lx * step_x) >> 10, view->width - 1);
        const int64_t iy =
            int64_t{view->source_y} + std::min<int64_t>((ly * step_y) >> 10, view->height - 1);
        // Frames are stacked vertically, so four frames of height 32 make 128 rows.
        const int64_t strip =
            image->frames > 1 ? int64_t{image->height} * image->frames : int64_t{image->height};
        if (ix < 0 || iy < 0 || ix >= image->width || iy >= strip) {
            return false;
        }
        const int64_t index = iy * image->width + ix;
        const uint32_t bpp = BytesPerPixel(*image);
        // The pixel's last byte must lie within the data, whatever width and height the image
        // states.
        if (static_cast<uint64_t>((index + 1) * bpp) > image->size) {
            return false;
        }
        const uint8_t* pixel = image->pixels + index * bpp;
        if (bpp == 4) {
            return pixel[3] != 0;
        }
        if (bpp == 2) {
            return pixel[0] != image->key && pixel[1] != 0;
        }
        return pixel[0] != image->key;
    }
    if (item.visual->kind == kEntityPlane) {
        const auto* s = static_cast<const PlaneSurface*>(item.visual->record);
        // A plane is read one to one, without scaling, so the part of an item beyond its surface
        // is a miss.
        if (!s || !s->pixels || lx >= s->width || ly >= s->height) {
            return false;
        }
        return s->pixels[(ly * s->width + lx) * 4 + 3] != 0;
    }
    // Other kinds have no pixel test, so an item of such a kind is not hit while kDrawPixelHit is
    // set.
    return false;
}

// Dirty areas and draw lists --------------------------------------------------------------

RECT RenderPlane::ItemRect(EntityProperties& r) const {
    RECT area;
    if (r.angle != 0) {
        // A missing radius is computed once and kept in the record. The square of that radius
        // about the centre stands for the item at any angle.
        if (r.radius <= 0) {
            r.radius = ComputeRadius(r.width, r.height);
        }
        area =
            RECT{Clamp32(int64_t{r.screen_x} - r.radius), Clamp32(int64_t{r.screen_y} - r.radius),
                 Clamp32(int64_t{r.screen_x} + r.radius), Clamp32(int64_t{r.screen_y} + r.radius)};
    } else {
        int64_t left = int64_t{r.screen_x} - HalfOf(r.width);
        int64_t top = int64_t{r.screen_y} - HalfOf(r.height);
        area = RECT{Clamp32(left), Clamp32(top), Clamp32(left + r.width), Clamp32(top + r.height)};
    }
    if (r.draw_flags & kDrawClip) {
        RECT clip{Clamp32(int64_t{r.clip.left} - bounds_.left),
                  Clamp32(int64_t{r.clip.top} - bounds_.top),
                  Clamp32(int64_t{r.clip.right} - bounds_.left),
                  Clamp32(int64_t{r.clip.bottom} - bounds_.top)};
        IntersectRect(&area, area, clip);
    }
    return area;
}

// Adds the records' areas to a list that other layers may have filled already. An area is joined
// with the first rectangle it fits, so the result depends on the order, and rectangles may still
// overlap.
void RenderPlane::MergeDirtyRects(std::vector<RECT>& list) {
    for (EntityProperties& record : dirty_) {
        const RECT r = ItemRect(record);
        bool taken = false;
        for (RECT& e : list) {
            RECT u;
            if (!UnionRect(&u, r, e)) {
                continue;
            }
            if (EqualRect(u, r)) {
                e = r;
            } else if (EqualRect(u, e)) {
                // e already covers r
            } else if ((r.left == e.left && r.right == e.right) ||
                       (r.top == e.top && r.bottom == e.bottom)) {
                // Same column or same row, so the union is one longer strip: 0 to 10 and 20 to 30
                // in the same rows become 0 to 30, gap included.
                e = u;
            } else {
                // Joining these would repaint corners that did not change, so the next rectangle
                // is tried.
                continue;
            }
            taken = true;
            break;
        }
        if (!taken) {
            list.push_back(r);
        }
    }
    dirty_.clear();
}

void RenderPlane::BuildDrawList(const std::vector<RECT>& rects) {
    draw_list_.clear();
    for (DrawItem& entry : draw_order_) {
        // The request is used up here: the item is listed whatever the rectangles say, and later
        // frames test it as usual.
        if (entry.force_redraw) {
            entry.force_redraw = 0;
            draw_list_.push_back(entry);
            continue;
        }
        // One match is enough. Without the break an item crossing two rectangles would be drawn
        // twice, and a translucent one would blend twice.
        for (const RECT& rect : rects) {
            if (Meets(*entry.properties, rect)) {
                draw_list_.push_back(entry);
                break;
            }
        }
    }
}

void RenderPlane::BuildFullDrawList() {
    draw_list_.clear();
    for (DrawItem& entry : draw_order_) {
        entry.force_redraw = 0;
        draw_list_.push_back(entry);
    }
}

// Coordinate maps -------------------------------------------------------------------------

POINT RenderPlane::ScreenToLayer(int32_t x, int32_t y) const {
    // With camera_x 500 and half_width 400, screen x 10 is layer x 110; LayerToScreen takes 110
    // back to 10.
    return POINT{Clamp32(int64_t{x} + camera_x_ - half_width_),
                 Clamp32(int64_t{y} + camera_y_ - half_height_)};
}

POINT RenderPlane::LayerToScreen(int32_t x, int32_t y) const {
    return POINT{Clamp32(int64_t{x} + half_width_ - camera_x_),
                 Clamp32(int64_t{y} + half_height_ - camera_y_)};
}

int RenderPlane::LayerRectToScreen(RECT* rect) const {
    const int64_t left = int64_t{camera_x_} - half_width_, right = int64_t{camera_x_} + half_width_;
    const int64_t top = int64_t{camera_y_} - half_height_,
                  bottom = int64_t{camera_y_} + half_height_;
    // A rectangle that just touches the view's edge still returns 1, and may come back empty after
    // the clamping below.
    if (rect->right < left || rect->left > right || rect->top > bottom || rect->bottom < top) {
        return 0;
    }
    POINT a = LayerToScreen(rect->left, rect->top);
    POINT b = LayerToScreen(rect->right, rect->bottom);
    rect->left = std::max(a.x, 0);
    rect->top = std::max(a.y, 0);
    rect->right = std::min(b.x, screen_width_);
    rect->bottom = std::min(b.y, screen_height_);
    return 1;
}
