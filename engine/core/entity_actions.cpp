/*
 * Advances timed effects one tick per call: the caller passes the entity, the effect's parameter
 * words and the time, and gets 0 to go on or 1 to finish. Whatever must survive between calls
 * (speed, counters, start time) is written back into those words. The move, fade, show and resize
 * steps change the entity and then call Commit, since a change alone does not reach the renderer.
 * Move, resize and command repetition still return 0 on the call that does the last work; the next
 * call finds nothing left and ends.
 */
#include "engine/core/entity_actions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/core/morvane_core.h"
#include "engine/core/visual_kinds.h"

namespace {

// Zero counts as positive, but the uses below pass only nonzero values.
int32_t Sign(int64_t v) {
    return v < 0 ? -1 : 1;
}

// The shown frame follows the time since the start; the period becomes the frame's duration.
void FrameAtTime(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now) {
    // On an effect's first call the start time has just been set to now, so the frame and the
    // period stay as they were. Later the unsigned difference stays right when the millisecond
    // clock wraps.
    uint32_t start = static_cast<uint32_t>(params->start_time);
    if (now == start) {
        return;
    }
    uint32_t duration = entity->SetFrameAtTime(now - start);
    params->period = duration != 0 ? static_cast<int32_t>(duration) : core->frame_interval();
}

}  // namespace

int32_t MoveToAction(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    if (!entity) {
        return 1;
    }
    int32_t x = entity->GetX();
    int32_t y = entity->GetY();
    int32_t tx = params->target_x;
    int32_t ty = params->target_y;
    if (x == tx && y == ty) {
        return 1;
    }
    int32_t& speed = params->Word(7);
    // Whole pixels for this tick: the remainder is dropped here but stays in the speed word, so a
    // speed below 100 moves nothing until it has grown.
    int64_t e = speed / 100;
    int64_t dx = static_cast<int64_t>(tx) - x;
    int64_t dy = static_cast<int64_t>(ty) - y;
    if (y == ty && std::llabs(dx) > e) {
        x += static_cast<int32_t>(e * Sign(dx));
    } else if (x == tx && std::llabs(dy) > e) {
        y += static_cast<int32_t>(e * Sign(dy));
    } else {
        // The distance is at least 1 here because equal positions returned earlier, so the
        // divisions cannot be by zero. With speed 550 and offsets 30 and 40, e is 5 and d is 50,
        // giving a move of 3 and 4.
        int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        if (e < d) {
            x += RoundAway(static_cast<double>(e * dx) / static_cast<double>(d));
            y += RoundAway(static_cast<double>(e * dy) / static_cast<double>(d));
        } else {
            x = tx;
            y = ty;
        }
    }
    entity->MoveTo(x, y);
    entity->Commit();
    int64_t s = speed;
    if (params->Word(9) != 0) {
        s += params->Word(9);
    }
    // Growth applies after the addition: speed 1000, 100 added and growth 50 give 1050 * 1100 /
    // 1000 = 1155.
    if (params->Word(10) != 0) {
        s = (1000 + static_cast<int64_t>(params->Word(10))) * s / 1000;
    }
    int64_t cap = params->Word(8);
    if (cap != 0 && std::llabs(s) > std::llabs(cap)) {
        s = cap * Sign(s);
    }
    // Held to 32 bits: a growing speed must not wrap into a negative one.
    speed = static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
    return 0;
}

int32_t FadeAction(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    if (!entity) {
        return 1;
    }
    double a = entity->GetAlpha();
    double s = params->Word(7) / 100.0;
    double t = params->Word(8) / 100.0;
    // Ends once alpha is at or past the target in the direction of the step. From 0.5 with step 30
    // and target 100, the calls set 0.8, then 1.0 (held back from 1.1), and the third ends.
    if ((a <= t && s < 0) || (a >= t && s > 0)) {
        entity->SetAlpha(t);
        entity->Commit();
        return 1;
    }
    if (s == 0) {
        return 1;
    }
    double g = a + s;
    if ((s > 0 && g >= t) || (s < 0 && g <= t)) {
        g = t;
    }
    entity->SetAlpha(g);
    entity->Commit();
    return 0;
}

int32_t ShowAction(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    if (!entity) {
        return 1;
    }
    if (params->Word(7) != 0) {
        entity->Show();
    } else {
        entity->Hide();
    }
    entity->Commit();
    return 1;
}

int32_t ResizeAction(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    if (!entity) {
        return 1;
    }
    int32_t w = entity->GetWidth();
    int32_t h = entity->GetHeight();
    int32_t tw = params->Word(7);
    int32_t th = params->Word(8);
    if (w == tw && h == th) {
        return 1;
    }
    // Stops at the target instead of overshooting: 95 with step 10 and target 100 gives 100, not
    // 105. A nonzero step that points away from the target lands on it at once.
    auto step = [](int32_t value, int32_t by, int32_t target) {
        int64_t v = static_cast<int64_t>(value) + by;
        if (by > 0) {
            return static_cast<int32_t>(std::min<int64_t>(v, target));
        }
        return static_cast<int32_t>(std::max<int64_t>(v, target));
    };
    entity->SetSize(step(w, params->Word(9), tw), step(h, params->Word(10), th));
    entity->Commit();
    return 0;
}

int32_t WaitAction(Entity*, ApplyParams* params, MorvaneCore*, uint32_t now) {
    // A separate flag marks the start because 0 is a valid clock value.
    if (params->Word(6) == 0) {
        params->Word(7) = static_cast<int32_t>(now);
        params->Word(6) = 1;
    }
    return now - static_cast<uint32_t>(params->Word(7)) >= static_cast<uint32_t>(params->delay) ? 1
                                                                                                : 0;
}

int32_t NoAction(Entity*, ApplyParams*, MorvaneCore*, uint32_t) {
    return 1;
}

int32_t FrameAnimAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now) {
    if (!entity) {
        return 1;
    }
    int32_t& calls = params->Word(6);
    if (calls == 0) {
        params->start_time = static_cast<int32_t>(now);
    }
    ++calls;
    int32_t& count = params->Word(8);
    uint32_t elapsed = now - static_cast<uint32_t>(params->start_time);
    switch (params->Word(7)) {
        case 0: {
            uint32_t frames = entity->GetFrameCount();
            if (frames == 0) {
                return 1;
            }
            if (params->delay > 0 && elapsed > static_cast<uint32_t>(params->delay)) {
                entity->SetFrame(static_cast<int32_t>(frames - 1));
                return 1;
            }
            // Counts the calls that find the last frame showing, before the time moves it on. A
            // count that starts at 0 drops to -1 and is then no longer checked, leaving only the
            // time limit to end the effect.
            if (entity->GetFrame() == frames - 1 && count >= 0) {
                --count;
                if (count == 0) {
                    return 1;
                }
            }
            FrameAtTime(entity, params, core, now);
            return 0;
        }
        case 1:
            if (count <= 0) {
                return 1;
            }
            --count;
            params->period = static_cast<int32_t>(entity->NextFrame());
            return count == 0 ? 1 : 0;
        case 2:
            // Here the delay word is an output holding the elapsed time; the limit is the count
            // word, and a negative one means no limit.
            params->delay = static_cast<int32_t>(elapsed);
            if (count >= 0 && elapsed > static_cast<uint32_t>(count)) {
                return 1;
            }
            FrameAtTime(entity, params, core, now);
            return 0;
        case 3:
            entity->SetFrame(static_cast<uint16_t>(count));
            return 1;
        default:
            FrameAtTime(entity, params, core, now);
            return 0;
    }
}

int32_t RepeatCommandAction(Entity*, ApplyParams* params, MorvaneCore* core, uint32_t) {
    if (params->delay == 0) {
        return 1;
    }
    --params->delay;
    // The command's data stays with the apply (and its maker): every delivery only lends it.
    CallbackCommand command{params->completion_code, params->completion_data,
                            params->completion_target, kDataLent};
    // The repetition count is already lowered when the command goes out. A count of 3 sends on
    // three calls and ends on the fourth, by which time the completion code is cleared.
    core->DispatchCommand(&command, 0);
    if (params->delay == 0) {
        params->completion_code = 0;
    }
    return 0;
}

int32_t ParticleAction(Entity* entity, ApplyParams*, MorvaneCore*, uint32_t now) {
    auto* source =
        entity ? static_cast<ParticleSource*>(entity->VisualRecord(BIT_PARTICLE)) : nullptr;
    if (!source) {
        return 1;
    }
    // A stopped source keeps the effect alive, waiting to be started.
    if (!source->running) {
        return 0;
    }
    if (source->drained) {
        entity->StartParticles(0);
        source->drained = 0;
        return 1;
    }
    entity->UpdateParticles(now);
    // Nothing left to spawn and none alive only sets the mark; the next call while running stops
    // the source and clears the mark, so a later start does not end at once.
    if (source->to_spawn <= 0 && source->live <= 0) {
        source->drained = 1;
    }
    return 0;
}
