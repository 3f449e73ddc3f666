/*
 * Free functions that build entities, test and change what lies under the mouse, and schedule
 * timed work on entities. The creation functions make an entity, give it an image or a plane and
 * then put it on a layer. Showing, hiding or moving an entity commits the change first and then,
 * where needed, has the input dispatcher work out the hover again. The timed functions fill a
 * parameter block or command record and hand it to the core, which carries the work out.
 */
#include "engine/core/engine_api.h"

#include <cmath>

#include "engine/core/entity_actions.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/visual_kinds.h"
#include "engine/render/plane.h"
#include "engine/render/text_renderer.h"
#include "engine/resource/resource_manager.h"

namespace engine_api {

// The dispatcher is the owner of the core's mouse control. Null when that control does not exist
// or its owner is of another type, so callers must check.
InputDispatcher* FindInputDispatcher(MorvaneCore& core) {
    Control* control = core.FindControl(core.mouse_control());
    return control ? dynamic_cast<InputDispatcher*>(control->owner) : nullptr;
}

namespace {

// Entities made here start hidden at depth 1 with alpha 1.0 and go onto the layer.
Entity* Place(MorvaneCore& core, Entity* entity, int32_t layer) {
    if (entity) {
        entity->AddToLayer(core.renderer(), layer);
    }
    return entity;
}

}  // namespace

Entity* CreateImageEntity(MorvaneCore& core, int32_t layer, int32_t x, int32_t y, int32_t image_id,
                          int32_t source_x, int32_t source_y, int32_t width, int32_t height,
                          const char* name, uint32_t back_color) {
    ImageData* image = GetImageById(image_id);
    if (image) {
        // A width or height of 0 or less takes the image's own. When the image is not found, both
        // are passed on as given.
        if (width <= 0) {
            width = image->width;
        }
        if (height <= 0) {
            height = image->height;
        }
    }
    Entity* entity = core.CreateEntity(BIT_SINGLE, name, x, y, width, height, 0, 1, 0, 1.0);
    if (!entity) {
        return nullptr;
    }
    entity->SetImage(image_id, source_x, source_y, width, height, back_color);
    return Place(core, entity, layer);
}

Entity* CreateImageEntityFromRect(MorvaneCore& core, int32_t layer, int32_t x, int32_t y,
                                  const ImageRect& rect, const char* name, uint32_t back_color) {
    return CreateImageEntity(core, layer, x, y, rect.image_id, rect.x, rect.y, rect.width,
                             rect.height, name, back_color);
}

Entity* CreatePlaneEntity(MorvaneCore& core, int32_t layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t back_color, const char* name) {
    Entity* entity = core.CreateEntity(kEntityPlane, name, x, y, width, height, 0, 1, 0, 1.0);
    if (!entity) {
        return nullptr;
    }
    Plane plane(*entity);
    plane.Init(width, height, 0, back_color);
    plane.SetFontRenderer(SystemTextRenderer(), 0);
    return Place(core, entity, layer);
}

ImageRect GetImageRect(int32_t image_id, int32_t n) {
    ImageRect rect{};
    ImageData* image = GetImageById(image_id);
    // An unknown image gives an all-zero rectangle, so callers can tell by its null pixels.
    if (!image) {
        return rect;
    }
    // A crafted file may say 0 frames; a negative n must not reach before the pixels.
    int32_t frames = image->frames > 0 ? image->frames : 1;
    // The frame number wraps both ways. With 4 frames, n = 5 gives frame 1; n = -1 leaves a
    // remainder of -1, which the next step turns into frame 3.
    int32_t frame = n % frames;
    if (frame < 0) {
        frame += frames;
    }
    rect.image_id = image_id;
    rect.x = 0;
    // Frames are stacked downwards in one pixel block and image->height is the height of a single
    // frame: at height 32, frame 2 starts at row 64.
    rect.y = frame * image->height;
    rect.width = image->width;
    rect.height = image->height;
    rect.pixels = image->pixels;
    return rect;
}

ImageRect GetImageRectByName(const char* name, int32_t n) {
    if (!name) {
        return ImageRect{};
    }
    return GetImageRect(ResourceManager::Instance().FindImageId(name), n);
}

bool ContainsPoint(const Entity& entity, int32_t mx, int32_t my) {
    int32_t cx = entity.GetX();
    int32_t cy = entity.GetY();
    int32_t x = mx;
    int32_t y = my;
    double a = entity.properties.angle;
    // Instead of turning the rectangle, the point is turned about the entity's centre, so the
    // plain bounds test below works for rotated entities too. dy is flipped because screen y grows
    // downwards. Example: centre (100, 100), angle 90, mouse (100, 80) gives dx = 0 and dy = 20,
    // and the point becomes (120, 100).
    if (a != 0) {
        double r = a * kEnginePi / 180;
        double dx = mx - cx;
        double dy = cy - my;
        x = cx + RoundAway(dx * std::cos(r) + dy * std::sin(r));
        y = cy - RoundAway(dy * std::cos(r) - dx * std::sin(r));
    }
    // Halves are rounded up and the comparisons are strict: width 11 gives 6 and accepts offsets
    // -5 to 5, width 10 gives 5 and accepts -4 to 4. A size of 0 contains no point.
    int32_t hw = (entity.GetWidth() + 1) / 2;
    int32_t hh = (entity.GetHeight() + 1) / 2;
    return cx - hw < x && x < cx + hw && cy - hh < y && y < cy + hh;
}

void ShowObject(MorvaneCore& core, Entity* entity, int32_t show) {
    if (!entity) {
        return;
    }
    if (show) {
        entity->Show();
    } else {
        entity->Hide();
    }
    // Committed before the hover is looked at, and also when there is no dispatcher or the entity
    // is inactive.
    entity->Commit();
    InputDispatcher* input = FindInputDispatcher(core);
    if (!input || !entity->active) {
        return;
    }
    const InputState& state = input->state();
    bool hovered = state.hovered_entity == entity->id;
    // Hover is worked out again only when this change can affect it: an entity appears under the
    // mouse without being the hovered one, or the hovered one disappears.
    if ((show && !hovered && ContainsPoint(*entity, state.x, state.y)) || (!show && hovered)) {
        input->RefreshHover();
    }
}

int MoveObject(MorvaneCore& core, Entity* entity, int32_t x, int32_t y) {
    if (!entity) {
        return 0;
    }
    entity->MoveTo(x, y);
    entity->Commit();
    InputDispatcher* input = FindInputDispatcher(core);
    if (!input) {
        return 0;
    }
    int32_t id = entity->id;
    const InputState& state = input->state();
    // Taken before RefreshHover, because state refers to the dispatcher's live data. The result
    // tells whether the entity was hovered before that refresh.
    int hovered = state.hovered_entity == id ? 1 : 0;
    if (entity->active && !ContainsPoint(*entity, state.x, state.y)) {
        input->RefreshHover();
    }
    return hovered;
}

int32_t ScheduleApply(MorvaneCore& core, int32_t entity_id, ApplyParams& params, ApplyAction action,
                      int32_t event_id, int32_t flags) {
    // The default of one frame interval is written into the caller's params, so the block is
    // changed on return.
    if (params.period <= 0) {
        params.period = core.frame_interval();
    }
    if (event_id != 0) {
        return core.AddApply(entity_id, &params, action, event_id, flags, 0, kApiLevel);
    }
    return core.AddApplyArgs(entity_id, params, action, 0, flags, 0, kApiLevel);
}

int32_t AnimateAlpha(MorvaneCore& core, Entity* entity, double step, double target,
                     int32_t event_id, int32_t period, int32_t code, void* data,
                     int32_t delete_flag, int32_t target_control) {
    if (!entity) {
        return 0;
    }
    ApplyParams params;
    InitApplyParams(&params, period, code, data, target_control);
    // Step and target travel as whole hundredths: a step of 0.05 becomes 5 and a target of 1.0
    // becomes 100.
    params.Word(7) = RoundAway(step * 100);
    params.Word(8) = RoundAway(target * 100);
    return ScheduleApply(core, entity->id, params, FadeAction, event_id,
                         delete_flag ? kApplyDeletesEntity : 0);
}

int32_t DeleteEntityLater(MorvaneCore& core, Entity* entity, int32_t event_id, int32_t target,
                          int32_t code, void* data) {
    if (!entity) {
        return 0;
    }
    ApplyParams params;
    InitApplyParams(&params, 0, code, data, target);
    // The action itself does nothing; the flag is what deletes the entity. Period 0 is replaced by
    // the frame interval in ScheduleApply.
    return ScheduleApply(core, entity->id, params, NoAction, event_id, kApplyDeletesEntity);
}

void CancelApplies(MorvaneCore& core, int32_t entity_id, int32_t level, int32_t mode) {
    ApplyRecord record;
    record.flags = kApplyStopEntity;
    // In a stop command next_apply carries the entity id and suspended carries the mode, so these
    // fields do not have their usual record meaning here.
    record.next_apply = entity_id;
    record.level = level;
    record.suspended = mode;
    core.QueueApplyCommand(record);
}

int32_t SuspendApply(MorvaneCore& core, int32_t apply_id, int32_t hold_value) {
    ApplyRecord record;
    record.flags = kApplySuspend;
    // Here next_apply names the apply to suspend, not an entity as in CancelApplies.
    record.next_apply = apply_id;
    record.hold_value = hold_value;
    core.QueueApplyCommand(record);
    // Says only that the command was queued; an unknown apply id is not reported here.
    return kDone;
}

}  // namespace engine_api
