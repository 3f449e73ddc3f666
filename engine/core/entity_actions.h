// The engine's actions for timed effects (applies). Each keeps all its state in the apply's
// ApplyParams words, so one function serves any number of applies; a nonzero result ends the
// apply. Words, by number:
//   MoveToAction        4, 5 target; 7 speed (1/100 pixel per tick); 8 cap (0 = none);
//                       9 added per tick; 10 growth per mille per tick
//   FadeAction          7 alpha step x 100; 8 target alpha x 100
//   ShowAction          7 nonzero shows, 0 hides
//   ResizeAction        7, 8 target width, height; 9, 10 width and height step
//   WaitAction          1 delay in ms; 6 started; 7 time of the first call
//   FrameAnimAction     1 time limit (mode 0) / elapsed time (mode 2); 2 start time;
//                       3 period; 6 call counter; 7 mode 0..3; 8 count
//   RepeatCommandAction 1 repetitions left; 19..21 the command
#pragma once

#include <cstdint>

#include "engine/core/apply.h"

int32_t MoveToAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t FadeAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t ShowAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t ResizeAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t WaitAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t NoAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t FrameAnimAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t RepeatCommandAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
int32_t ParticleAction(Entity* entity, ApplyParams* params, MorvaneCore* core, uint32_t now);
