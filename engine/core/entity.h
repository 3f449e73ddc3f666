// The engine's display object. An Entity is a plain record addressed by id: its kind selects
// the visual hung on it and the function that frees that visual, not a different set of
// operations. Entities never draw: changes mark them dirty and Commit hands them to the
// renderer. Child links carry changes of a parent down to its children.
//
// The registry keeps entities by value in a node-based map, so an entity's address is stable
// while it is registered; parents, links and draw items hold plain pointers to it.
#pragma once

#include <cstdint>

#include "engine/core/entity_renderer.h"
#include "engine/core/rect.h"

// Kinds of entity (the visual each one carries).
enum EntityKind : int32_t {
    kEntityPlain = 0,  // nothing to draw; only its children and its control matter
    BIT_SINGLE = 1,    // a rectangle of an image, one frame of it
    BIT_SEQUENCE = 16,
    kEntityPointList = 256,
    kEntityRecordList = 512,
    BIT_REFERENCE = 1024,  // draws another entity's draw item
    kEntityPlane = 4096,   // own 32-bit pixel surface
    BIT_PARTICLE = 0x10000,
};

// Draw flags of the property block.
constexpr uint32_t kDrawClip = 0x2;        // clip the drawing to the clip rectangle
constexpr uint32_t kDrawPixelHit = 0x4;    // pixel-precise hit test
constexpr uint32_t kDrawOverOpaque = 0x8;  // draw only onto opaque destination pixels
constexpr uint32_t kDrawInView = 0x10;     // set with kDrawInViewMark while in the view
constexpr uint32_t kDrawSmooth = 0x20;     // bilinear rotation
constexpr uint32_t kDrawInvert = 0x800;    // inverse silhouette
constexpr uint32_t kDrawInViewMark = 0x10000000;

// Child link flags: which changes of the parent the child follows.
constexpr uint32_t kLinkOwned = 0x1;    // deleting the parent deletes the child
constexpr uint32_t kLinkRotate = 0x2;   // turns about the parent's centre
constexpr uint32_t kLinkShow = 0x4;     // Show and Hide
constexpr uint32_t kLinkAlpha = 0x8;    // SetAlpha
constexpr uint32_t kLinkActive = 0x10;  // SetActive
constexpr uint32_t kLinkCommit = 0x20;  // committed after the parent
constexpr uint32_t kLinkSize = 0x40;    // ResizeBy, SetSize, Scale
constexpr uint32_t kLinkWeak = 0x100;   // followed only while the child still owns the
                                        // draw item the link recorded
constexpr uint32_t kLinkHideWithParent = 0x1000;
constexpr uint32_t kLinkHiddenMark = 0x2000;  // set by kLinkHideWithParent, cleared by Show
constexpr uint32_t kLinkClip = 0x4000;        // SetClipRect
constexpr uint32_t kLinkDepth = 0x8000;       // ChangeDepth, SetDepth
constexpr uint32_t kLinkMove = 0x10000;       // MoveBy, MoveTo

// Geometry of an entity; the render plane keeps a copy per draw item and writes the screen
// position into the live block.
struct EntityProperties {
    double angle;  // degrees about the centre, counter-clockwise on the screen
    int32_t screen_x;
    int32_t screen_y;
    int32_t x;  // centre in the coordinates of the entity's layer
    int32_t y;
    int32_t depth;  // draw order within the layer, smaller first
    int32_t width;
    int32_t height;
    int32_t radius;  // see BoundingRadius; recomputed by Commit
    uint32_t draw_flags;
    RECT clip;  // used with kDrawClip
};

// Frees a kind record; the size word is the header's (0 = nothing was built).
using ReleaseFunction = void (*)(void* record, int32_t size_word);

// Frees a record that holds no further blocks (image views, references, plain entities).
void ReleaseKindRecord(void* record, int32_t size_word);

// The visual a kind's setup hangs on the entity; the renderer draws by its kind.
struct VisualHeader {
    int32_t kind;
    int32_t source_id;  // image id, first frame's image id, or 0
    int32_t size_word;  // nonzero once built
    int32_t width;
    int32_t height;
    void* record;   // the kind record
    int32_t extra;  // back colour for BIT_SINGLE; 2 for particles, point and record lists
};

class Entity;

struct ChildLink {
    int32_t child_id;
    int32_t child_item;  // the child's draw item when the link was made
    uint32_t flags;
    Entity* child;
};

struct SequenceNode;
struct ParticleParams;
struct Particle;
using ParticleSpawnFunction = Particle* (*)(ParticleParams* params);
// Nonzero while the particle lives.
using ParticleUpdateFunction = int (*)(Particle* particle, ParticleParams* params);

class Entity {
public:
    // A blank record: ids and handle 0, layer -1, no visual, no parent, no links, inactive.
    Entity(int32_t kind, ReleaseFunction release);
    // Frees what Destroy would have freed of the entity's own memory when Destroy was not run;
    // touches no other entity and no renderer.
    ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Life cycle ------------------------------------------------------------------------
    // The name is not kept.
    void Init(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, double angle,
              int32_t depth, int32_t visible, double alpha);
    // Puts the entity on a render plane; returns the draw item handle, 0 when refused (a kind
    // entity without its visual). An entity already on a plane leaves it first, so that no
    // draw item outlives the entity.
    int32_t AddToLayer(EntityRenderer* renderer, int32_t layer);
    void RemoveFromLayer();
    bool IsOnLayer() const { return layer != -1; }
    // Unlinks children and parent, frees the links and the owned visual, leaves the plane.
    void Destroy();

    // Changes (none of them draws; Commit afterwards) -----------------------------------
    void MoveBy(int32_t dx, int32_t dy);
    void MoveTo(int32_t x, int32_t y);
    void RotateBy(double delta);
    void SetAngle(double a);
    // Moves the centre about (px, py) by `a` degrees, then turns the entity by `a`.
    void RotateAbout(int32_t px, int32_t py, double a);
    void ChangeDepth(int32_t d);
    void SetDepth(int32_t d);
    void ResizeBy(int32_t dw, int32_t dh);
    void SetSize(int32_t w, int32_t h);
    void Scale(double sx, double sy);
    void Show();
    void Hide();
    void SetAlpha(double a);
    void SetDrawFlags(uint32_t flags);
    void SetClipRect(const RECT& rect);
    void SetActive(int32_t on);
    // Pushes geometry (when dirty) or visibility and alpha to the renderer, then commits the
    // commit-linked children. Nothing happens off a plane.
    void Commit();

    // Queries ------------------------------------------------------------------------------
    int32_t GetId() const { return id; }
    int32_t GetX() const { return properties.x; }
    int32_t GetY() const { return properties.y; }
    int32_t GetDepth() const { return properties.depth; }
    int32_t GetWidth() const { return properties.width; }
    int32_t GetHeight() const { return properties.height; }
    double GetAlpha() const { return alpha; }
    int32_t GetLeft() const { return properties.x - (properties.width + 1) / 2; }
    int32_t GetRight() const { return properties.x + (properties.width + 1) / 2; }
    int32_t GetTop() const { return properties.y - (properties.height + 1) / 2; }
    int32_t GetBottom() const { return properties.y + (properties.height + 1) / 2; }
    POINT GetTopLeft() const { return POINT{GetLeft(), GetTop()}; }
    void GetProperties(EntityProperties* out) const { *out = properties; }
    bool IsInView() const;
    // Child of link n, null when n is not below the count.
    Entity* GetChild(uint32_t n) const;
    // A screen point in the coordinates of this entity's layer.
    void ScreenToLayer(POINT* out, int32_t sx, int32_t sy) const;

    // Children ----------------------------------------------------------------------------
    // Returns the new link count; 0 (nothing changed) for a null child, for the entity itself
    // or one of its ancestors (a cycle would make every change recurse without end), and for a
    // weak link whose child does not own its draw item on this entity's plane. A child with a
    // parent leaves that parent first.
    uint32_t AttachChild(Entity* child, uint32_t flags);
    // Removes the first link to that id; returns the new count, 0 when no link holds it.
    uint32_t DetachChild(int32_t child_id);

    // Image view (BIT_SINGLE) -----------------------------------------------------------
    void SetImage(int32_t image_id, int32_t source_x, int32_t source_y, int32_t width,
                  int32_t height, uint32_t back_color);
    void SetImageSource(int32_t image_id, int32_t source_x, int32_t source_y, int32_t width,
                        int32_t height, int32_t ignored, uint32_t back_color);
    void SetBackColor(uint32_t color);
    uint32_t GetBackColor() const;
    uint32_t GetFrame() const;
    uint32_t GetFrameCount() const;
    // Both return the new frame's duration (0 without a duration table).
    uint32_t SetFrame(int32_t n);
    uint32_t NextFrame();
    uint32_t GetFrameDuration() const;
    uint32_t GetTotalDuration() const;
    uint32_t GetRangeDuration(int32_t first, int32_t last) const;
    uint32_t SetFrameAtTime(uint32_t t);

    // Frame sequence (BIT_SEQUENCE) -----------------------------------------------------
    int32_t AttachSequence(SequenceNode* node, double speed, uint32_t flags);
    int32_t SetSequence(SequenceNode* node, double speed, uint32_t flags);
    int StepSequence(uint32_t now);
    void PlaySequence();
    uint32_t IsSequencePlaying() const;

    // Point list and record list --------------------------------------------------------
    void SetPointList();
    // Copies n 16-byte records; with take = 1 the caller's array (from std::malloc) is freed.
    void SetRecordList(void* records, int32_t n, int32_t take);

    // Reference (BIT_REFERENCE) -----------------------------------------------------------
    void BindReference(Entity* other, int32_t copy_look);

    // Particle effect (BIT_PARTICLE) ------------------------------------------------------
    void SetParticleSource(int32_t image_id, int32_t x, int32_t y, int32_t width, int32_t height);
    void ResetParticles(int32_t count, int32_t interval, ParticleParams* params);
    void SetParticleCallbacks(ParticleSpawnFunction spawner, ParticleUpdateFunction updater);
    void StartParticles(int32_t on);
    void UpdateParticles(uint32_t now);

    // Builds the header for a new visual of `kind`, keeping the header the draw item already
    // points to (only the old kind record is released). Kind setups (here and in planes)
    // call it; `release` frees the records of the new visual.
    VisualHeader* PrepareVisual(int32_t kind, ReleaseFunction release);
    // The kind record when the visual is of that kind, else null.
    void* VisualRecord(int32_t kind) const;

    // The record -------------------------------------------------------------------------
    int32_t id = 0;
    int32_t draw_item = 0;  // handle in the render plane; 0 = not on a plane
    int32_t layer = -1;
    int32_t control_id = 0;
    VisualHeader* visual = nullptr;  // owned when has_visual is set
    Entity* parent = nullptr;
    ChildLink* links = nullptr;  // in attach order
    uint32_t child_count = 0;
    EntityRenderer* renderer = nullptr;
    int32_t has_visual = 0;
    int32_t kind = 0;
    EntityProperties properties{};
    int32_t visible = 0;
    double alpha = 1.0;
    int32_t dirty = 0;
    int32_t active = 0;
    uint32_t link_capacity = 0;
    ReleaseFunction release = nullptr;

private:
    bool WeakLinkHolds(const ChildLink& link) const;
    template <class Action>
    void ForEachLink(uint32_t flag, Action action);
    void RemoveLinkAt(uint32_t index);
    void ReleaseVisualRecord();
    void FreeOwnMemory();
};

// Geometry helpers --------------------------------------------------------------------------

// pi as the engine takes it everywhere.
constexpr double kEnginePi = 3.14159;

// Rounds half away from zero.
int32_t RoundAway(double v);

// 0 none, 1 the segments cross (the point is written when given), 2 they touch (an end point
// lies on the other segment).
int SegmentIntersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4, PointF* out);
// Turns (x, y) about (cx, cy) by `angle` degrees: counter-clockwise on the screen when sense
// is nonzero, the other way with sense 0.
POINT RotatePoint(int32_t x, int32_t y, int32_t cx, int32_t cy, double angle, int sense);
PointF RotatePointF(double x, double y, double cx, double cy, double angle, int sense);
// sqrt(((w+1)/2)^2 + ((h+1)/2)^2) + 0.5 with integer halves; 0 when a side is 0 or less.
double BoundingRadius(int32_t w, int32_t h);
// The same truncated: the radius of the property block.
int32_t ComputeRadius(int32_t w, int32_t h);
// Screen rectangle of the block: the radius square when rotated (storing the radius first
// when it is 0 or less), else the box.
RECT BoundingRect(EntityProperties* properties);
