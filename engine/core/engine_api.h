// The registry-level work behind the game-facing operations of the system object: creating
// entities of each kind with the engine's defaults (angle 0, depth 1, hidden, alpha 1.0, put on
// the given layer), image rectangles, and the applies with their defaults (level 2, period 0 =
// the frame interval). The system object's operations forward here; widgets and button frames,
// which know only the registry, use them directly.
#pragma once

#include <cstdint>

#include "engine/core/image_rect.h"
#include "engine/core/morvane_core.h"

class InputDispatcher;
struct ImageData;

namespace engine_api {

constexpr int32_t kApiLevel = 2;
constexpr int32_t kDone = 999999;
constexpr uint32_t kNoColor = 0xff00ff;

// The dispatcher that owns the registry's mouse control, null when none is set.
InputDispatcher* FindInputDispatcher(MorvaneCore& core);

// Entities ---------------------------------------------------------------------------------
Entity* CreateImageEntity(MorvaneCore& core, int32_t layer, int32_t x, int32_t y, int32_t image_id,
                          int32_t source_x, int32_t source_y, int32_t width, int32_t height,
                          const char* name, uint32_t back_color);
Entity* CreateImageEntityFromRect(MorvaneCore& core, int32_t layer, int32_t x, int32_t y,
                                  const ImageRect& rect, const char* name, uint32_t back_color);
// A plane with its own surface that draws text with the shared text renderer.
Entity* CreatePlaneEntity(MorvaneCore& core, int32_t layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t back_color, const char* name);

// Rectangle of frame n of an image (frames stacked vertically); n is taken as its non-negative
// residue modulo the frame count, an image without frames counting one. All zero when the
// image is missing.
ImageRect GetImageRect(int32_t image_id, int32_t n);
ImageRect GetImageRectByName(const char* name, int32_t n);

// Hover ------------------------------------------------------------------------------------
// The point test of the entity's rotated box with the mouse point, strict on every side.
bool ContainsPoint(const Entity& entity, int32_t x, int32_t y);
// Show or hide, commit, and let the dispatcher test the hover again where it changed.
void ShowObject(MorvaneCore& core, Entity* entity, int32_t show);
int MoveObject(MorvaneCore& core, Entity* entity, int32_t x, int32_t y);

// Applies ----------------------------------------------------------------------------------
// Schedules an apply: joins the event's chain when event_id is nonzero, else directly.
int32_t ScheduleApply(MorvaneCore& core, int32_t entity_id, ApplyParams& params, ApplyAction action,
                      int32_t event_id, int32_t flags);
int32_t AnimateAlpha(MorvaneCore& core, Entity* entity, double step, double target,
                     int32_t event_id, int32_t period, int32_t code, void* data,
                     int32_t delete_flag, int32_t target_control);
int32_t DeleteEntityLater(MorvaneCore& core, Entity* entity, int32_t event_id, int32_t target,
                          int32_t code, void* data);
// Queued: at the next update the entity's applies of level <= level stop (mode 0 keeps their
// completion, 1 drops it and frees its data, other values drop it).
void CancelApplies(MorvaneCore& core, int32_t entity_id, int32_t level, int32_t mode);
// Queued: at the next update that apply is suspended. Returns 999999.
int32_t SuspendApply(MorvaneCore& core, int32_t apply_id, int32_t hold_value);

}  // namespace engine_api
