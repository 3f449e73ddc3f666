/*
 * Keeps a tree of entities in which a change to a parent spreads to its children over links, whose
 * flags say which kinds of change pass. The setters edit the entity's own properties, and Commit
 * then hands them to the renderer, which it can do only after AddToLayer has succeeded. Destroy
 * takes the entity out of the tree and off its layer, while the destructor frees memory alone. The
 * rotation and bounding helpers at the end serve the same properties and take y as growing
 * downward.
 */
#include "engine/core/entity.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kLinkGrowth = 10;

// A size computed in doubles, kept inside int32 (truncated toward zero).
int32_t TruncToInt32(double v) {
    // The negated test also catches NaN, which becomes 0. Converting an out-of-range double to
    // int32 is undefined, so both ends are clamped before the cast.
    if (!(v > std::numeric_limits<int32_t>::min())) {
        return v != v ? 0 : std::numeric_limits<int32_t>::min();
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

double ToRadians(double degrees) {
    return degrees * kEnginePi / 180.0;
}

}  // namespace

// A size word of 0 marks a record that is not freed here.
void ReleaseKindRecord(void* record, int32_t size_word) {
    if (size_word != 0) {
        std::free(record);
    }
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundAway(double v) {
    return v > 0 ? TruncToInt32(v + 0.5) : TruncToInt32(v - 0.5);
}

// Life cycle ------------------------------------------------------------------------------------

Entity::Entity(int32_t kind_, ReleaseFunction release_) : kind(kind_), release(release_) {}

Entity::~Entity() {
    FreeOwnMemory();
}

// Frees only what this entity holds and tells neither parent, children nor renderer. An entity
// still linked or on a layer has to go through Destroy first; after that nothing is left to free
// here.
void Entity::FreeOwnMemory() {
    std::free(links);
    links = nullptr;
    child_count = 0;
    link_capacity = 0;
    if (has_visual && visual) {
        ReleaseVisualRecord();
        delete visual;
    }
    visual = nullptr;
    has_visual = 0;
}

void Entity::Init(const char* /*name*/, int32_t x, int32_t y, int32_t width, int32_t height,
                  double angle, int32_t depth, int32_t visible_, double alpha_) {
    properties = EntityProperties{};
    properties.x = x;
    properties.y = y;
    properties.width = width;
    properties.height = height;
    properties.angle = angle;
    properties.depth = depth;
    properties.radius = ComputeRadius(width, height);
    visible = visible_;
    alpha = alpha_;
    // The pointer is cleared without a release, so Init belongs before PrepareVisual.
    visual = nullptr;
}

int32_t Entity::AddToLayer(EntityRenderer* renderer_, int32_t layer_) {
    // Every kind but the plain one needs its visual prepared before it can go on a layer.
    if ((kind != kEntityPlain && !visual) || !renderer_) {
        return 0;
    }
    // Must come before the new renderer is stored, since the old item has to be removed from the
    // renderer that made it. If AddItem then fails, the entity stays off any layer.
    RemoveFromLayer();
    renderer = renderer_;
    int32_t handle = renderer->AddItem(layer_, "", id, 0, &properties, alpha, visible, visual);
    if (handle != 0) {
        draw_item = handle;
        layer = layer_;
    }
    return handle;
}

void Entity::RemoveFromLayer() {
    if (layer != -1 && renderer) {
        renderer->RemoveItem(layer, draw_item);
    }
    layer = -1;
    // A handle kept after removal would let Commit reach an item that is gone.
    draw_item = 0;
}

// Children are orphaned, not destroyed. Each step clears what it released, so a second call finds
// nothing to do.
void Entity::Destroy() {
    for (uint32_t i = 0; i < child_count; ++i) {
        if (links[i].child && links[i].child->parent == this) {
            links[i].child->parent = nullptr;
        }
    }
    std::free(links);
    links = nullptr;
    child_count = 0;
    link_capacity = 0;
    if (parent) {
        // A copy is needed because RemoveLinkAt clears this entity's parent pointer while the old
        // parent is still in use.
        Entity* old_parent = parent;
        for (uint32_t i = 0; i < old_parent->child_count; ++i) {
            if (old_parent->links[i].child == this) {
                old_parent->RemoveLinkAt(i);
                break;
            }
        }
        parent = nullptr;
    }
    if (has_visual && visual) {
        ReleaseVisualRecord();
        delete visual;
    }
    visual = nullptr;
    has_visual = 0;
    RemoveFromLayer();
}

// Returns an empty header for the caller to fill, reusing the old one if there is one.
// VisualRecord gives null until has_visual is set again.
VisualHeader* Entity::PrepareVisual(int32_t new_kind, ReleaseFunction new_release) {
    if (visual) {
        if (has_visual) {
            // The old record must go while `release` is still the function that belongs to it.
            ReleaseVisualRecord();
        }
    } else {
        visual = new VisualHeader;
    }
    *visual = VisualHeader{};
    visual->kind = new_kind;
    release = new_release;
    has_visual = 0;
    return visual;
}

void* Entity::VisualRecord(int32_t wanted) const {
    // The kind check keeps a caller from reading the record as the wrong type.
    if (!visual || !has_visual || visual->kind != wanted) {
        return nullptr;
    }
    return visual->record;
}

// Needs a non-null visual. Clearing the record afterwards prevents a second release of the same
// memory.
void Entity::ReleaseVisualRecord() {
    if (visual->record && release) {
        release(visual->record, visual->size_word);
    }
    visual->record = nullptr;
    visual->size_word = 0;
}

// Links --------------------------------------------------------------------------------------

bool Entity::WeakLinkHolds(const ChildLink& link) const {
    // A weak link counts only while this entity is on a layer and the item noted at attach time
    // still belongs to the same child id. The check uses the stored numbers and does not touch the
    // child pointer.
    if (!(link.flags & kLinkWeak)) {
        return true;
    }
    // Off a plane there is no item to check the link against.
    return renderer && layer != -1 &&
           renderer->GetItemEntity(layer, link.child_item) == link.child_id;
}

// Every propagation walks the links in attach order and reads the count and the array anew
// at each step, since a child's reaction may change this entity's links.
template <class Action>
void Entity::ForEachLink(uint32_t flag, Action action) {
    for (uint32_t i = 0; i < child_count; ++i) {
        const ChildLink& link = links[i];
        if ((link.flags & flag) && WeakLinkHolds(link)) {
            action(link.child);
        }
    }
}

// Links the child at the end of the list and returns the new link count, or 0 when refused. A
// child that already has a parent, even this one, is unlinked there first, so attaching again
// replaces its flags and moves it to the end.
uint32_t Entity::AttachChild(Entity* child, uint32_t flags) {
    if (!child) {
        return 0;
    }
    // Walking up from this entity refuses the entity itself and its ancestors; a cycle would make
    // the propagation recurse without end.
    for (const Entity* e = this; e; e = e->parent) {
        if (e == child) {
            return 0;
        }
    }
    // A weak link is accepted only when the child's item is on this entity's own layer, since
    // WeakLinkHolds looks it up there.
    if ((flags & kLinkWeak) && !(renderer && layer != -1 &&
                                 renderer->GetItemEntity(layer, child->draw_item) == child->id)) {
        return 0;
    }
    if (child->parent) {
        Entity* old_parent = child->parent;
        for (uint32_t i = 0; i < old_parent->child_count; ++i) {
            if (old_parent->links[i].child == child) {
                old_parent->RemoveLinkAt(i);
                break;
            }
        }
        child->parent = nullptr;
    }
    if (child_count >= link_capacity) {
        // Room grows by 10 links at a time: the first child allocates 10, the eleventh 20.
        uint32_t capacity = link_capacity + kLinkGrowth;
        auto* grown = static_cast<ChildLink*>(std::calloc(capacity, sizeof(ChildLink)));
        if (!grown) {
            return 0;
        }
        if (child_count) {
            std::memcpy(grown, links, child_count * sizeof(ChildLink));
        }
        std::free(links);
        links = grown;
        link_capacity = capacity;
    }
    links[child_count++] = ChildLink{child->id, child->draw_item, flags, child};
    child->parent = this;
    return child_count;
}

// The index must be below child_count. Later links move down one place, which keeps the attach
// order the propagation follows.
void Entity::RemoveLinkAt(uint32_t index) {
    if (links[index].child && links[index].child->parent == this) {
        links[index].child->parent = nullptr;
    }
    for (uint32_t i = index + 1; i < child_count; ++i) {
        links[i - 1] = links[i];
    }
    --child_count;
    links[child_count] = ChildLink{};
}

// Returns the number of links left, so 0 comes back both after removing the last child and when
// the id is not found.
uint32_t Entity::DetachChild(int32_t child_id) {
    for (uint32_t i = 0; i < child_count; ++i) {
        if (links[i].child_id == child_id) {
            RemoveLinkAt(i);
            return child_count;
        }
    }
    return 0;
}

Entity* Entity::GetChild(uint32_t n) const {
    return n < child_count ? links[n].child : nullptr;
}

// Changes -------------------------------------------------------------------------------------

void Entity::MoveBy(int32_t dx, int32_t dy) {
    properties.x += dx;
    properties.y += dy;
    if (dx != 0 || dy != 0) {
        dirty = 1;
    }
    ForEachLink(kLinkMove, [&](Entity* child) { child->MoveBy(dx, dy); });
}

void Entity::MoveTo(int32_t x, int32_t y) {
    MoveBy(x - properties.x, y - properties.y);
}

void Entity::RotateBy(double delta) {
    properties.angle += delta;
    if (delta != 0) {
        dirty = 1;
    }
    // Copied before the walk, so every child turns about the same point even if a child's reaction
    // moves this entity.
    int32_t px = properties.x;
    int32_t py = properties.y;
    ForEachLink(kLinkRotate, [&](Entity* child) { child->RotateAbout(px, py, delta); });
}

void Entity::SetAngle(double a) {
    double delta = a - properties.angle;
    // The angle is stored as given rather than by adding the difference, which could leave a
    // rounding error.
    properties.angle = a;
    if (delta != 0) {
        dirty = 1;
    }
    int32_t px = properties.x;
    int32_t py = properties.y;
    ForEachLink(kLinkRotate, [&](Entity* child) { child->RotateAbout(px, py, delta); });
}

// Moves the entity along a circle around the point and turns it by the same angle. Positive angles
// go counterclockwise on screen: (10, 0) about (0, 0) by 90 degrees lands on (0, -10).
void Entity::RotateAbout(int32_t px, int32_t py, double a) {
    if (a == 0) {
        return;
    }
    double rad = ToRadians(a);
    double c = std::cos(rad);
    double s = std::sin(rad);
    double dx = properties.x - px;
    // Taken upside down because y grows downward, so the usual rotation formula applies.
    double du = py - properties.y;
    int32_t nx = px + RoundAway(dx * c - du * s);
    int32_t ny = py - RoundAway(du * c + dx * s);
    // Moving comes first: it carries the children linked for moves along, and RotateBy then turns
    // the children linked for rotation about the new position.
    MoveTo(nx, ny);
    RotateBy(a);
}

void Entity::ChangeDepth(int32_t d) {
    properties.depth += d;
    if (d != 0) {
        dirty = 1;
    }
    ForEachLink(kLinkDepth, [&](Entity* child) { child->ChangeDepth(d); });
}

void Entity::SetDepth(int32_t d) {
    // Children get the change, not the value: going from depth 1 to 5 adds 4 to each, so their
    // order relative to the parent holds.
    int32_t change = d - properties.depth;
    properties.depth = d;
    if (change != 0) {
        dirty = 1;
    }
    ForEachLink(kLinkDepth, [&](Entity* child) { child->ChangeDepth(change); });
}

void Entity::ResizeBy(int32_t dw, int32_t dh) {
    properties.width += dw;
    properties.height += dh;
    if (dw != 0 || dh != 0) {
        dirty = 1;
    }
    ForEachLink(kLinkSize, [&](Entity* child) { child->ResizeBy(dw, dh); });
}

void Entity::SetSize(int32_t w, int32_t h) {
    // Children grow by the same number of pixels: when the parent goes from 100 to 120, a child of
    // 30 becomes 50.
    int32_t dw = w - properties.width;
    int32_t dh = h - properties.height;
    properties.width = w;
    properties.height = h;
    if (dw != 0 || dh != 0) {
        dirty = 1;
    }
    ForEachLink(kLinkSize, [&](Entity* child) { child->ResizeBy(dw, dh); });
}

void Entity::Scale(double sx, double sy) {
    // The fraction is lost on each call, so scaling does not undo itself: 5 by 0.5 gives 2, and 2
    // by 2.0 gives 4.
    properties.width = TruncToInt32(properties.width * sx);
    properties.height = TruncToInt32(properties.height * sy);
    if (sx != 1.0 || sy != 1.0) {
        dirty = 1;
    }
    ForEachLink(kLinkSize, [&](Entity* child) { child->Scale(sx, sy); });
}

void Entity::Show() {
    // Dirty is left alone here, as in Hide and SetAlpha, because Commit sends visibility and alpha
    // either way.
    visible = 1;
    for (uint32_t i = 0; i < child_count; ++i) {
        ChildLink& link = links[i];
        if (link.flags & kLinkShow) {
            if (WeakLinkHolds(link)) {
                link.child->Show();
            }
        } else if (link.flags & kLinkHiddenMark) {
            // The mark goes even when the weak check then skips the child.
            link.flags &= ~kLinkHiddenMark;
            if (WeakLinkHolds(link)) {
                link.child->Show();
            }
        }
    }
}

void Entity::Hide() {
    visible = 0;
    for (uint32_t i = 0; i < child_count; ++i) {
        ChildLink& link = links[i];
        if (!WeakLinkHolds(link)) {
            continue;
        }
        if (link.flags & kLinkShow) {
            link.child->Hide();
        } else if ((link.flags & kLinkHideWithParent) && link.child->visible) {
            // Only a child that was visible gets the mark, so Show brings back what this call hid
            // and leaves alone a child hidden on its own account.
            link.flags |= kLinkHiddenMark;
            links[i].child->Hide();
        }
    }
}

void Entity::SetAlpha(double a) {
    alpha = a;
    // Children take the same alpha value, not a change relative to their own.
    ForEachLink(kLinkAlpha, [&](Entity* child) { child->SetAlpha(a); });
}

void Entity::SetDrawFlags(uint32_t flags) {
    // Replaces the whole word, so a clip flag set by SetClipRect is lost unless the caller
    // includes it. Children are not affected.
    properties.draw_flags = flags;
    dirty = 1;
}

void Entity::SetClipRect(const RECT& rect) {
    RECT copy = rect;  // the argument may be a child's own block
    properties.clip = copy;
    properties.draw_flags |= kDrawClip;
    dirty = 1;
    ForEachLink(kLinkClip, [&](Entity* child) { child->SetClipRect(copy); });
}

void Entity::SetActive(int32_t on) {
    active = on;
    if (renderer && layer != -1) {
        // Goes to the renderer at once, without waiting for a Commit.
        renderer->SetItemActive(layer, draw_item, on);
    }
    ForEachLink(kLinkActive, [&](Entity* child) { child->SetActive(on); });
}

void Entity::Commit() {
    // Off a layer nothing is sent, the dirty mark stays for a later Commit, and the children are
    // not reached from here.
    if (draw_item == 0 || !renderer) {
        return;
    }
    if (dirty) {
        // The setters leave the radius stale after a size change, so it is brought up to date
        // before the properties go out.
        properties.radius = ComputeRadius(properties.width, properties.height);
        renderer->UpdateItem(layer, draw_item, visible, 0, alpha, &properties);
    } else {
        renderer->RefreshItem(layer, draw_item, visible, 0, alpha);
    }
    dirty = 0;
    ForEachLink(kLinkCommit, [&](Entity* child) { child->Commit(); });
}

// Queries ----------------------------------------------------------------------------------------

bool Entity::IsInView() const {
    return (properties.draw_flags & kDrawInView) && (properties.draw_flags & kDrawInViewMark);
}

// Without a layer the screen point comes back unchanged.
void Entity::ScreenToLayer(POINT* out, int32_t sx, int32_t sy) const {
    if (renderer && layer != -1) {
        renderer->ScreenToLayer(out, layer, sx, sy);
    } else {
        *out = POINT{sx, sy};
    }
}

// Geometry helpers ------------------------------------------------------------------------------

int SegmentIntersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4, PointF* out) {
    constexpr double kEps = 1e-7;
    auto sign = [](double v) { return std::fabs(v) < kEps ? 0 : (v > 0 ? 1 : -1); };
    auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    auto dot = [](double ax, double ay, double bx, double by) { return ax * bx + ay * by; };
    // Each cross product tells on which side of one segment's line an end of the other lies;
    // opposite signs on both pairs mean a true crossing.
    double d1 = cross(x2 - x1, y2 - y1, x3 - x1, y3 - y1);
    double d2 = cross(x2 - x1, y2 - y1, x4 - x1, y4 - y1);
    double d3 = cross(x4 - x3, y4 - y3, x1 - x3, y1 - y3);
    double d4 = cross(x4 - x3, y4 - y3, x2 - x3, y2 - y3);
    int s1 = sign(d1);
    int s2 = sign(d2);
    int s3 = sign(d3);
    int s4 = sign(d4);
    if (s1 * s2 < 0 && s3 * s4 < 0) {
        if (out) {
            // Weights the second segment's ends by their distances from the first line. For
            // (0,0)-(4,0) and (2,-2)-(2,2), d1 is -8 and d2 is 8, so x = 32 / 16 = 2 and y = 0.
            out->x = (x3 * d2 - x4 * d1) / (d2 - d1);
            out->y = (y3 * d2 - y4 * d1) / (d2 - d1);
        }
        return 1;
    }
    // The end lies on the other line, and a dot product not above zero, within the tolerance,
    // places it between that segment's two ends.
    if (s1 == 0 && dot(x1 - x3, y1 - y3, x2 - x3, y2 - y3) < kEps) {
        return 2;
    }
    if (s2 == 0 && dot(x1 - x4, y1 - y4, x2 - x4, y2 - y4) < kEps) {
        return 2;
    }
    if (s3 == 0 && dot(x3 - x1, y3 - y1, x4 - x1, y4 - y1) < kEps) {
        return 2;
    }
    if (s4 == 0 && dot(x4 - x2, y4 - y2, x3 - x2, y3 - y2) < kEps) {
        return 2;
    }
    return 0;
}

PointF RotatePointF(double x, double y, double cx, double cy, double angle, int sense) {
    // An angle of 0 returns the point as it is, fraction included; otherwise the offset from the
    // centre is rounded to whole pixels.
    if (angle == 0) {
        return PointF{x, y};
    }
    double rad = ToRadians(angle);
    double c = std::cos(rad);
    double s = std::sin(rad);
    double dx = x - cx;
    double du = cy - y;
    // A nonzero sense turns counterclockwise on screen and 0 turns clockwise: (10, 0) about the
    // origin by 90 degrees gives (0, -10) or (0, 10).
    if (sense) {
        return PointF{cx + RoundAway(dx * c - du * s), cy - RoundAway(du * c + dx * s)};
    }
    return PointF{cx + RoundAway(dx * c + du * s), cy - RoundAway(du * c - dx * s)};
}

POINT RotatePoint(int32_t x, int32_t y, int32_t cx, int32_t cy, double angle, int sense) {
    PointF p = RotatePointF(x, y, cx, cy, angle, sense);
    return POINT{TruncToInt32(p.x), TruncToInt32(p.y)};
}

double BoundingRadius(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return 0;
    }
    // Half sizes are rounded up, and the 64-bit sum keeps the largest int32 from overflowing. For
    // 6 by 8 the halves are 3 and 4, so the result is 5.5 and ComputeRadius gives 5.
    double hw = (static_cast<int64_t>(w) + 1) / 2;
    double hh = (static_cast<int64_t>(h) + 1) / 2;
    return std::sqrt(hw * hw + hh * hh) + 0.5;
}

int32_t ComputeRadius(int32_t w, int32_t h) {
    return TruncToInt32(BoundingRadius(w, h));
}

// Gives the rectangle around the entity's screen centre. A rotated entity gets the square of its
// radius, which covers any angle, and a missing radius is computed and stored in the properties on
// the way.
RECT BoundingRect(EntityProperties* p) {
    if (p->angle != 0) {
        if (p->radius <= 0) {
            p->radius = ComputeRadius(p->width, p->height);
        }
        return RECT{p->screen_x - p->radius, p->screen_y - p->radius, p->screen_x + p->radius,
                    p->screen_y + p->radius};
    }
    // The odd pixel goes to the left and top: a width of 5 at screen_x 10 spans 7 to 12.
    int32_t left = p->screen_x - (p->width + 1) / 2;
    int32_t top = p->screen_y - (p->height + 1) / 2;
    return RECT{left, top, left + p->width, top + p->height};
}
