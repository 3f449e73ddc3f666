// The kind records that hang behind an entity's VisualHeader, and the free functions that
// build, advance and release them. The operations that set them up are Entity members
// (entity.h); planes have their own header (engine/render/plane.h).
#pragma once

#include <cstdint>

#include "engine/core/entity.h"
#include "engine/core/memory_arrays.h"
#include "engine/resource/image_data.h"

struct MemoryResource;

// Image view (BIT_SINGLE) ------------------------------------------------------------------

struct ImageViewRecord {
    int32_t image_id;
    int32_t source_x;  // the rectangle of the image shown
    int32_t source_y;
    int32_t width;
    int32_t height;
    uint32_t back_color;  // 0xff00ff = none
    uint16_t frame;
    ImageData* image;  // looked up once when the image is attached; null for id 0
};

// The decoded image under a resource id, null when the id is 0, unknown or not an image.
ImageData* GetImageById(int32_t image_id);

// Frame sequence (BIT_SEQUENCE) --------------------------------------------------------------

struct SequenceFrame {
    int32_t image_id;
    int32_t source_x;
    int32_t source_y;
    int32_t duration;  // ms
};

struct SequenceNode {
    int32_t frame_width;
    int32_t frame_height;
    SequenceFrame* frames;
    uint32_t frame_count;
    uint32_t total;      // ms, the sum of the frames' durations
    SequenceNode* next;  // null ends the timeline
};

// Sequence flags.
constexpr uint32_t kSequencePlaying = 0x1;
constexpr uint32_t kSequenceRendererSteps = 0x2;  // the renderer advances it when drawing
constexpr uint32_t kSequenceLoop = 0x8;           // the last node plays again
constexpr uint32_t kSequenceOwnsNode = 0x10;      // node and frames are memory resources
constexpr uint32_t kSequenceReport4096 = 0x20;    // with kSequenceResetAtEnd: end reported 4096
constexpr uint32_t kSequenceResetAtEnd = 0x40;    // at the end reset the position, report it

struct SequenceState {
    int32_t active;  // 1 while a frame is selected
    SequenceNode* node;
    uint32_t base_time;  // ms; 0 = not started
    uint32_t frame_index;
    uint32_t consumed;  // ms of the node already passed
    int32_t image_id;   // 0 = nothing to draw
    int32_t source_x;
    int32_t source_y;
    int32_t frame_width;
    int32_t frame_height;
    double speed;  // 1.0 = real time
    uint32_t flags;
};

// Fills a node with n frames cut side by side from one image: frame i = {image id, step x i,
// 0, duration}. The frame array is a memory resource; an array built before is freed.
void BuildStripSequence(SequenceNode* node, int32_t n, int32_t image_id, int32_t step,
                        int32_t height, int32_t duration);
void SequenceTotal(SequenceNode* node);
// Advances the state to `now`: 0 nothing to show or ended, 1 a frame is selected, 2 paused,
// 4096 ended with kSequenceReport4096.
int SequenceStep(SequenceState* state, uint32_t now);
void ReleaseSequenceState(void* record, int32_t size_word);

// Point list and record list -----------------------------------------------------------------

// A coloured point of a point list, in layer coordinates.
struct ColorPoint {
    int32_t x;
    int32_t y;
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
    ColorPoint* next;  // null at the end
};

struct PointList {
    MemoryPool pool;  // grows 32 points at a time
    ColorPoint* first;
    uint32_t count;
};

struct ListRecord {
    uint8_t bytes[16];
};

struct RecordList {
    ListRecord* records;
    int32_t count;
};

void ReleasePointList(void* record, int32_t size_word);
void ReleaseRecordList(void* record, int32_t size_word);

// Reference (BIT_REFERENCE) ------------------------------------------------------------------

struct ReferenceRecord {
    int32_t draw_item;  // of the entity shown
    int32_t layer;
};

// Particle effect (BIT_PARTICLE) -------------------------------------------------------------

struct ParticleParams {
    int32_t spread_x;
    int32_t spread_y;
    int32_t life;
    int32_t speed_range;
    int32_t accel_range;
};

struct Particle {
    int32_t offset_x;  // displacement from the origin
    int32_t offset_y;
    int32_t origin_x;  // where it was born, in layer coordinates
    int32_t origin_y;
    double angle;  // degrees; 0 draws unrotated
    double alpha;
    int32_t life;      // steps left
    int32_t motion_a;  // meaning belongs to the spawner and updater pair
    int32_t motion_b;
    Particle* next;
};

struct ParticleSource {
    int32_t width;  // the cut rectangle
    int32_t height;
    int32_t live;
    uint8_t* pixels;  // own copy of the cut, 32-bit B, G, R, A
    Particle* first;
    Particle* last;
    ParticleParams* params;  // owned (from new), may be null
    ParticleSpawnFunction spawner;
    ParticleUpdateFunction updater;
    int32_t running;
    int32_t drained;
    int32_t to_spawn;
    uint32_t interval;     // ms between births
    uint32_t last_spawn;   // ms
    int32_t layer;         // the entity's plane, refreshed at each step
    uint32_t image_flags;  // of the source image; kImageAlpha selects the alpha blitter
};

// A zeroed particle (from new); spawners make theirs with it, the engine frees them.
Particle* NewParticle();
// Alpha 1.0, life 100, both motion words in -5..4.
Particle* DefaultParticle(ParticleParams* params);
// Drifts by the motion words and fades over its life.
int UpdateParticle(Particle* particle, ParticleParams* params);
// Born with the block's spread, life, speed and acceleration (10, 10, 100, 10, 1 without a
// block); a block life of 0 or less counts as 100.
Particle* ParticleSpawner(ParticleParams* params);
// Rises faster each step and fades over the block's life.
int ParticleUpdater(Particle* particle, ParticleParams* params);
void FreeParticleList(Particle* first);
void ReleaseParticleSource(void* record, int32_t size_word);

// Releases one memory resource entry: through its own free function when it has one, else
// std::free; the entry is left empty.
void ReleaseMemBlock(MemoryResource* entry);
