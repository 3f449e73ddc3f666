// What entities and their visuals ask of the renderer. The engine's Renderer implements it;
// tests put a recording stand-in in its place. Layers are 0..4, handles start at 1 (0 = none).
#pragma once

#include <cstdint>

#include "engine/core/rect.h"

struct EntityProperties;
struct VisualHeader;

class EntityRenderer {
public:
    virtual ~EntityRenderer() = default;

    // A new draw item on `layer` for the entity; returns its handle, 0 when refused. The
    // property block and the visual stay owned by the entity and are read through the
    // pointers. `name` and `reserved` carry nothing (entities pass "" and 0).
    virtual int32_t AddItem(int32_t layer, const char* name, int32_t entity_id, int32_t reserved,
                            EntityProperties* properties, double alpha, int32_t shown,
                            VisualHeader* visual) = 0;
    // New geometry (copied from the block), shown state and alpha. Shown: 1 shown, 0 hidden,
    // anything else keeps the item's state.
    virtual void UpdateItem(int32_t layer, int32_t handle, int32_t shown, int32_t reserved,
                            double alpha, EntityProperties* properties) = 0;
    // Shown state and alpha only; the item keeps its geometry copy.
    virtual void RefreshItem(int32_t layer, int32_t handle, int32_t shown, int32_t reserved,
                             double alpha) = 0;
    virtual void RemoveItem(int32_t layer, int32_t handle) = 0;
    // Makes the item hit-testable or not; 1 when the item exists.
    virtual int SetItemActive(int32_t layer, int32_t handle, int32_t active) = 0;
    // Id of the entity that owns the item, 0 when no item has that handle.
    virtual int32_t GetItemEntity(int32_t layer, int32_t handle) = 0;
    // A screen point in the coordinates of `layer`.
    virtual void ScreenToLayer(POINT* out, int32_t layer, int32_t x, int32_t y) = 0;
    // Maps a rectangle of `layer` to the screen, clipped to it; 0 when it lies wholly outside.
    virtual int LayerRectToScreen(int32_t layer, RECT* rect) = 0;
    // Marks a screen rectangle for redrawing in the next frame.
    virtual void Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // The item is drawn in the next frame whatever the dirty rectangles.
    virtual void ForceRedrawItem(int32_t layer, int32_t handle) = 0;
    // Engine time (ms) of the frame being drawn or drawn last.
    virtual uint32_t GetFrameTime() const = 0;
};
