// What the registry asks of the renderer beyond what entities ask: the focus stack of layer 4
// and the hit test. The engine's Renderer implements it; tests put a recording stand-in in its
// place.
#pragma once

#include <cstdint>

#include "engine/core/entity_renderer.h"

class SceneRenderer : public EntityRenderer {
public:
    virtual void SetFocusItem(int32_t handle) = 0;
    virtual void DropFocusItem(int32_t handle) = 0;
    // Draw item at the top of the focus stack, 0 when empty.
    virtual int32_t GetFocusItem() = 0;
    // Entity id of the topmost hit-testable item under a screen point, 0 for none.
    virtual int32_t HitTest(int32_t x, int32_t y) = 0;
};
