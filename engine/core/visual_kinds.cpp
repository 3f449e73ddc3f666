/*
 * Fills an entity's visual with one of several kinds of record (image view, frame sequence, point
 * list, record list, reference, particle source) and advances the animated ones. Set-up methods
 * allocate a record first, then call PrepareVisual with the matching release function and store
 * the record in the returned header, so a failed allocation of the record leaves the previous
 * visual in place. Later methods fetch the record with VisualRecord and do nothing, or return a
 * neutral value, when it is null. Sequences and particles move when StepSequence and
 * UpdateParticles are called with the current time.
 */
#include "engine/core/visual_kinds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/engine_clock.h"
#include "engine/core/resource_hashes.h"
#include "engine/resource/resource_manager.h"

namespace {

// Success value of AttachSequence and SetSequence; both return 0 when there is no sequence record
// to fill.
constexpr int32_t kSetupDone = 999999;
constexpr uint32_t kDefaultFrameMs = 100;  // a frame of an image without a duration table
// Spawn interval that ResetParticles stores when it is given an interval of 0 or less.
constexpr uint32_t kParticleIdleInterval = 1000000;
constexpr uint32_t kParticleFirstInterval = 10000;
constexpr uint32_t kPointBlock = 32;

// Zero-filled by calloc and no constructor runs, so T must be a plain type for which all zeros is
// a valid start. The release function has to give it back with std::free, not delete.
template <class T>
T* NewRecord() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// The caller must keep frame below image->frames; the table is read without a check.
uint32_t FrameMs(const ImageData* image, uint32_t frame) {
    return image->delays ? image->delays[frame] : kDefaultFrameMs;
}

// A scaled time in ms, truncated toward zero and kept inside int64 (NaN counts 0).
int64_t ScaledMs(double v) {
    // Only NaN differs from itself. It has to be caught before the clamp, which would pass it on
    // to a cast with no defined result.
    if (!(v == v)) {
        return 0;
    }
    // The bounds lie just inside int64 (about 9.22e18), because casting a double outside that
    // range is undefined.
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// Bytes of 32-bit rows the image's buffer really holds.
int64_t Rows32(const ImageData* image) {
    // The result is a number of pixel rows. A zero width is turned away here because it would
    // divide by zero below.
    if (!image->pixels || image->width == 0) {
        return 0;
    }
    // Frames are stacked vertically, so the strip is height x frames, but no more rows than the
    // buffer has bytes for. With width 10, height 20, 3 frames and 2000 bytes, the strip is 60
    // rows, the buffer holds 2000 / 40 = 50, and the result is 50.
    int64_t strip = static_cast<int64_t>(image->height) * std::max<int64_t>(image->frames, 1);
    return std::min<int64_t>(strip, image->size / (static_cast<int64_t>(image->width) * 4));
}

}  // namespace

// Null for id 0, an unknown id, or a record of another category. The category test must come
// before the cast, since data points to an ImageData only for image records.
ImageData* GetImageById(int32_t image_id) {
    if (image_id == 0) {
        return nullptr;
    }
    ResourceRecord* record = ResourceManager::Instance().GetById(image_id);
    if (!record || record->category_hash != CategoryKeys::kImage) {
        return nullptr;
    }
    return static_cast<ImageData*>(record->data);
}

// Image view ---------------------------------------------------------------------------------

void Entity::SetImage(int32_t image_id, int32_t source_x, int32_t source_y, int32_t width,
                      int32_t height, uint32_t back_color) {
    // An existing image view is reused and overwritten, so PrepareVisual runs only when the entity
    // has no such record yet.
    auto* view = static_cast<ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    if (!view) {
        view = NewRecord<ImageViewRecord>();
        if (!view) {
            return;
        }
        VisualHeader* header = PrepareVisual(BIT_SINGLE, ReleaseKindRecord);
        header->record = view;
        header->size_word = sizeof(ImageViewRecord);
    }
    view->image_id = image_id;
    view->source_x = source_x;
    view->source_y = source_y;
    view->width = width;
    view->height = height;
    view->back_color = back_color;
    view->frame = 0;
    // The image is looked up once here and the pointer is cached. It may be null for an unknown
    // id; the view is still set up, and the frame methods test the pointer before use.
    view->image = GetImageById(image_id);
    visual->source_id = image_id;
    visual->width = width;
    visual->height = height;
    visual->extra = static_cast<int32_t>(back_color);
    has_visual = 1;
}

void Entity::SetImageSource(int32_t image_id, int32_t source_x, int32_t source_y, int32_t width,
                            int32_t height, int32_t /*ignored*/, uint32_t back_color) {
    SetImage(image_id, source_x, source_y, width, height, back_color);
}

void Entity::SetBackColor(uint32_t color) {
    if (auto* view = static_cast<ImageViewRecord*>(VisualRecord(BIT_SINGLE))) {
        view->back_color = color;
    }
}

uint32_t Entity::GetBackColor() const {
    auto* view = static_cast<const ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    return view ? view->back_color : kDefaultColorKey;
}

uint32_t Entity::GetFrame() const {
    auto* view = static_cast<const ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    return view ? view->frame : 0;
}

uint32_t Entity::GetFrameCount() const {
    auto* view = static_cast<const ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    return view && view->image ? view->image->frames : 0;
}

// Shows frame n, wrapped to the frame count, and commits. Returns the frame's duration from the
// table, or 0 when the image has no table, where GetFrameDuration would give 100.
uint32_t Entity::SetFrame(int32_t n) {
    auto* view = static_cast<ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    if (!view || !view->image || view->image->frames == 0) {
        return 0;
    }
    // n is cut to 16 bits before the modulo, so a negative n does not count back from the end: -1
    // becomes 65535, which is frame 3 of 4 but frame 0 of 3.
    view->frame = static_cast<uint16_t>(static_cast<uint16_t>(n) % view->image->frames);
    view->source_x = 0;
    // Frames lie below each other, so frame 2 of an image 32 high starts at row 64. The source
    // position given to SetImage is replaced.
    view->source_y = view->frame * view->image->height;
    Commit();
    return view->image->delays ? view->image->delays[view->frame] : 0;
}

// Steps one frame on and wraps to 0 after the last. The frame number advances even when nothing is
// committed, so a hidden animation keeps its timing.
uint32_t Entity::NextFrame() {
    auto* view = static_cast<ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    if (!view || !view->image || view->image->frames == 0) {
        return 0;
    }
    view->frame =
        static_cast<uint16_t>(static_cast<uint16_t>(view->frame + 1) % view->image->frames);
    view->source_x = 0;
    view->source_y = view->frame * view->image->height;
    // Animations of hidden or off-screen entities cost the renderer nothing.
    if (IsInView() && visible) {
        Commit();
    }
    return view->image->delays ? view->image->delays[view->frame] : 0;
}

uint32_t Entity::GetFrameDuration() const {
    auto* view = static_cast<const ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    // The range test also covers an image with 0 frames and keeps FrameMs inside the duration
    // table.
    if (!view || !view->image || view->frame >= view->image->frames) {
        return 0;
    }
    return FrameMs(view->image, view->frame);
}

// Length of one full cycle in ms. An image with a single frame counts as not animated and gives 0.
uint32_t Entity::GetTotalDuration() const {
    auto* view = static_cast<const ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    if (!view || !view->image || view->image->frames <= 1) {
        return 0;
    }
    uint32_t total = 0;
    for (uint32_t f = 0; f < view->image->frames; ++f) {
        total += FrameMs(view->image, f);
    }
    return total;
}

// Sum over the frames from first up to but not including last. With four frames of 100 ms, (1, 3)
// gives 200.
uint32_t Entity::GetRangeDuration(int32_t first, int32_t last) const {
    auto* view = static_cast<const ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    if (!view || !view->image) {
        return 0;
    }
    int32_t count = view->image->frames;
    // last must itself be a valid frame index and lie above first; other ranges give 0.
    if (count < 2 || last >= count || first >= last || first < 0) {
        return 0;
    }
    uint32_t total = 0;
    for (int32_t f = first; f < last; ++f) {
        total += FrameMs(view->image, static_cast<uint32_t>(f));
    }
    return total;
}

// Picks the frame that is due t ms after the start of a repeating animation. Returns 0 without a
// commit when t is 0, the image has fewer than two frames, or the due frame is already shown.
uint32_t Entity::SetFrameAtTime(uint32_t t) {
    auto* view = static_cast<ImageViewRecord*>(VisualRecord(BIT_SINGLE));
    if (t == 0 || !view || !view->image || view->image->frames < 2) {
        return 0;
    }
    uint32_t total = GetTotalDuration();
    if (total == 0) {
        return 0;
    }
    // With durations 100, 50 and 200 the cycle is 350. For t = 470 this leaves 120; the running
    // sum is 100 after frame 0 and 150 after frame 1, the first above 120, so frame 1 is chosen.
    uint32_t at = t % total;
    uint32_t sum = 0;
    uint32_t frame = 0;
    for (; frame < view->image->frames; ++frame) {
        sum += FrameMs(view->image, frame);
        if (sum > at) {
            break;
        }
    }
    if (frame >= view->image->frames || frame == view->frame) {
        return 0;
    }
    return SetFrame(static_cast<int32_t>(frame));
}

// Frame sequence ------------------------------------------------------------------------------

void BuildStripSequence(SequenceNode* node, int32_t n, int32_t image_id, int32_t step,
                        int32_t height, int32_t duration) {
    ResourceManager& manager = ResourceManager::Instance();
    // An old frame array is freed first, so frames must be null or come from NewMemRes; a new node
    // has to be zeroed before this call.
    if (node->frames) {
        manager.FreeMemRes(node->frames);
    }
    node->frames = nullptr;
    node->frame_count = 0;
    if (n > 0) {
        node->frames = static_cast<SequenceFrame*>(
            manager.NewMemRes(static_cast<size_t>(n) * sizeof(SequenceFrame), nullptr));
    }
    // frame_count is set only once the array exists, so a failed allocation or n <= 0 leaves an
    // empty node.
    if (node->frames) {
        for (int32_t i = 0; i < n; ++i) {
            node->frames[i] = SequenceFrame{image_id, step * i, 0, duration};
        }
        node->frame_count = static_cast<uint32_t>(n);
    }
    node->frame_width = step;
    node->frame_height = height;
    // The total is not computed here; SequenceTotal has to run before the node is played. The link
    // is cleared too, so nodes are chained after they are built.
    node->total = 0;
    node->next = nullptr;
}

// Sums this node only and does not follow next. SetSequence calls it for the node it is given, so
// nodes chained behind need their own call: a total of 0 stops playback when that node has to be
// passed.
void SequenceTotal(SequenceNode* node) {
    uint32_t total = 0;
    for (uint32_t i = 0; node->frames && i < node->frame_count; ++i) {
        total += static_cast<uint32_t>(node->frames[i].duration);
    }
    node->total = total;
}

// Moves the state to the frame due at now. Returns 1 when a frame was chosen, 2 while paused, and
// 0 when there is nothing to show or the sequence has ended; an end with kSequenceResetAtEnd gives
// 1 or 4096 instead.
int SequenceStep(SequenceState* st, uint32_t now) {
    // A base time of 0 means not started: the first step takes its own time as the start.
    if (st->base_time == 0) {
        st->base_time = now;
    }
    if (!(st->flags & kSequencePlaying)) {
        st->base_time = now - st->consumed;  // the position is held while paused
        return 2;
    }
    // Besides holding the picture, this keeps the division by speed below from dividing by zero.
    if (st->speed == 0) {
        return 0;
    }
    SequenceNode* node = st->node;
    if (!node) {
        st->active = 0;
        return 0;
    }
    // e is the position in the node in sequence ms, base_time is on the real clock. At speed 2,
    // 150 real ms are 300 sequence ms.
    int64_t e = ScaledMs(static_cast<double>(now - st->base_time) * st->speed);
    if (e >= static_cast<int64_t>(node->total)) {
        do {
            uint32_t total = node->total;
            if (total == 0) {
                // A node without duration would be passed again and again for ever.
                st->active = 0;
                return 0;
            }
            // Each node passed moves the base by its own scaled length.
            st->base_time += static_cast<uint32_t>(ScaledMs(total / st->speed));
            e -= total;
            st->frame_index = 0;
            st->consumed = 0;
            // With the loop flag and no next node, node stays as it is, so the last node of a
            // chain repeats and not the whole chain.
            if (node->next) {
                node = st->node = node->next;
            } else if (!(st->flags & kSequenceLoop)) {
                st->active = 0;
                st->flags &= ~kSequencePlaying;
                if (st->flags & kSequenceResetAtEnd) {
                    st->frame_index = 0;
                    st->consumed = 0;
                    st->base_time = 0;
                    return (st->flags & kSequenceReport4096) ? 4096 : 1;
                }
                return 0;
            }
        } while (e > static_cast<int64_t>(node->total));
    }
    // The scan resumes at frame_index, with consumed holding the durations of the frames before
    // it. For three frames of 100 ms and e = 250, consumed goes 0, 100, 200 and frame 2 is chosen,
    // as 300 is above 250. A frame with duration 0 is passed over.
    for (uint32_t i = st->frame_index; node->frames && i < node->frame_count; ++i) {
        const SequenceFrame& frame = node->frames[i];
        if (static_cast<int64_t>(st->consumed) + frame.duration > e) {
            st->image_id = frame.image_id;
            st->source_x = frame.source_x;
            st->source_y = frame.source_y;
            st->frame_width = node->frame_width;
            st->frame_height = node->frame_height;
            return 1;
        }
        st->consumed += static_cast<uint32_t>(frame.duration);
        ++st->frame_index;
    }
    st->active = 0;
    return 0;
}

// The node and its frames are freed only when the state carries kSequenceOwnsNode; otherwise they
// belong to someone else. With a size_word of 0 the state itself is left allocated.
void ReleaseSequenceState(void* record, int32_t size_word) {
    auto* st = static_cast<SequenceState*>(record);
    if (st && (st->flags & kSequenceOwnsNode) && st->node) {
        ResourceManager& manager = ResourceManager::Instance();
        // The frame array goes first, because its pointer is read from the node.
        if (st->node->frames) {
            manager.FreeMemRes(st->node->frames);
        }
        manager.FreeMemRes(st->node);
        st->node = nullptr;
    }
    if (size_word != 0) {
        std::free(st);
    }
}

// Replaces the entity's visual by a new sequence state and starts the node on it. A null node
// still attaches an empty, inactive state, to be filled by SetSequence later.
int32_t Entity::AttachSequence(SequenceNode* node, double speed, uint32_t flags) {
    auto* st = NewRecord<SequenceState>();
    if (!st) {
        return 0;
    }
    VisualHeader* header = PrepareVisual(BIT_SEQUENCE, ReleaseSequenceState);
    header->record = st;
    header->size_word = sizeof(SequenceState);
    if (node && node->frames && node->frame_count > 0) {
        header->source_id = node->frames[0].image_id;
    }
    has_visual = 1;
    SetSequence(node, speed, flags);
    return kSetupDone;
}

// Switches an attached sequence to another node and rewinds it. A null node changes nothing but
// still reports success.
int32_t Entity::SetSequence(SequenceNode* node, double speed, uint32_t flags) {
    auto* st = static_cast<SequenceState*>(VisualRecord(BIT_SEQUENCE));
    if (!st) {
        return 0;
    }
    if (!node) {
        return kSetupDone;
    }
    SequenceTotal(node);
    visual->source_id = node->frames && node->frame_count > 0 ? node->frames[0].image_id : 0;
    visual->width = node->frame_width;
    visual->height = node->frame_height;
    st->node = node;
    st->speed = speed;
    // The flags are replaced as a whole, so the sequence stays paused unless they include
    // kSequencePlaying or PlaySequence follows.
    st->flags = flags;
    // Zero makes the next SequenceStep take its own time as the start, so time before that step
    // does not count.
    st->base_time = 0;
    st->frame_index = 0;
    st->consumed = 0;
    st->active = 1;
    st->image_id = 0;
    return kSetupDone;
}

int Entity::StepSequence(uint32_t now) {
    auto* st = static_cast<SequenceState*>(VisualRecord(BIT_SEQUENCE));
    return st ? SequenceStep(st, now) : 0;
}

// Sets only the flag; frame_index and consumed stay, so playback goes on from the held frame.
void Entity::PlaySequence() {
    if (auto* st = static_cast<SequenceState*>(VisualRecord(BIT_SEQUENCE))) {
        st->flags |= kSequencePlaying;
    }
}

// Returns the flag's own bit, so test it against 0 and not against 1.
uint32_t Entity::IsSequencePlaying() const {
    auto* st = static_cast<const SequenceState*>(VisualRecord(BIT_SEQUENCE));
    return st ? (st->flags & kSequencePlaying) : 0;
}

// Point list and record list --------------------------------------------------------------------

void ReleasePointList(void* record, int32_t /*size_word*/) {
    // Made with new, so it needs delete: the MemoryPool destructor has to run.
    delete static_cast<PointList*>(record);  // the pool frees its blocks
}

void ReleaseRecordList(void* record, int32_t /*size_word*/) {
    auto* list = static_cast<RecordList*>(record);
    if (list) {
        delete[] list->records;
        delete list;
    }
}

void Entity::SetPointList() {
    auto* list = new (std::nothrow) PointList{};
    if (!list) {
        return;
    }
    // Init already allocates the first block, with room for kPointBlock points and their chunk
    // headers.
    list->pool.Init(sizeof(ColorPoint), kPointBlock);
    VisualHeader* header = PrepareVisual(kEntityPointList, ReleasePointList);
    header->record = list;
    header->size_word = sizeof(PointList);
    header->extra = 2;
    has_visual = 1;
}

// Keeps its own copy of n records. With take == 1 the caller's buffer is handed over and freed
// here after the copy, so it must come from malloc.
void Entity::SetRecordList(void* records, int32_t n, int32_t take) {
    auto* list = new (std::nothrow) RecordList{};
    if (!list) {
        return;
    }
    if (records && n > 0) {
        list->records = new (std::nothrow) ListRecord[n];
        // If the copy cannot be allocated, count stays 0 and an empty list is attached.
        if (list->records) {
            std::memcpy(list->records, records, static_cast<size_t>(n) * sizeof(ListRecord));
            list->count = n;
        }
    }
    if (take == 1) {
        std::free(records);
    }
    VisualHeader* header = PrepareVisual(kEntityRecordList, ReleaseRecordList);
    header->record = list;
    header->size_word = sizeof(RecordList);
    header->extra = 2;
    has_visual = 1;
}

// Reference ---------------------------------------------------------------------------------------

void Entity::BindReference(Entity* other, int32_t copy_look) {
    // A reference to a reference, or to itself, would be drawn through itself without end.
    if (!other || other == this || other->kind == BIT_REFERENCE ||
        (other->visual && other->visual->kind == BIT_REFERENCE)) {
        return;
    }
    auto* ref = static_cast<ReferenceRecord*>(VisualRecord(BIT_REFERENCE));
    if (!ref) {
        ref = NewRecord<ReferenceRecord>();
        if (!ref) {
            return;
        }
        VisualHeader* header = PrepareVisual(BIT_REFERENCE, ReleaseKindRecord);
        header->record = ref;
        header->size_word = sizeof(ReferenceRecord);
    }
    // The draw item and layer are taken as they are at this moment, also when an existing
    // reference is bound again.
    ref->draw_item = other->draw_item;
    ref->layer = other->layer;
    has_visual = 1;
    // Size, angle and alpha are copied on request; the position is not.
    if (copy_look) {
        SetSize(other->properties.width, other->properties.height);
        SetAngle(other->properties.angle);
        SetAlpha(other->alpha);
        Commit();
    }
}

// Particle effect
// ------------------------------------------------------------------------------------

Particle* NewParticle() {
    return new (std::nothrow) Particle{};
}

// Fallback spawner: a life of 100 steps and, for a non-negative EngineRand, a speed of -5 to 4 on
// each axis.
Particle* DefaultParticle(ParticleParams* /*params*/) {
    Particle* p = NewParticle();
    if (!p) {
        return nullptr;
    }
    p->alpha = 1.0;
    p->life = 100;
    p->motion_a = EngineRand() % 10 - 5;
    p->motion_b = EngineRand() % 10 - 5;
    return p;
}

// Here motion_a and motion_b are the x and y speeds, whereas ParticleUpdater reads them as speed
// and acceleration, so a spawner needs its matching updater.
int UpdateParticle(Particle* p, ParticleParams* /*params*/) {
    p->offset_x += p->motion_a;
    p->offset_y += p->motion_b;
    p->alpha = p->life / 100.0;
    p->life -= 1;
    // Returns 0 when the particle is used up. The test is for exactly 0, so a spawner must set
    // life to at least 1. Alpha is taken before the count drops: life 100 gives 1.0, the last step
    // 0.01.
    return p->life != 0;
}

namespace {

// A life of 0 or less would divide by zero; it counts as the value without a block.
int32_t ParticleLife(const ParticleParams* params) {
    return params && params->life > 0 ? params->life : 100;
}

}  // namespace

// Spawner driven by the parameter block, with built-in values when it is null. A range of 0 is
// skipped, since modulo 0 is undefined, and leaves its field unset.
Particle* ParticleSpawner(ParticleParams* params) {
    Particle* p = NewParticle();
    if (!p) {
        return nullptr;
    }
    int32_t sx = params ? params->spread_x : 10;
    int32_t sy = params ? params->spread_y : 10;
    int32_t v = params ? params->speed_range : 10;
    int32_t g = params ? params->accel_range : 1;
    p->alpha = 1.0;
    // The + 1 keeps life from starting at 0, which the updaters would count down past their end
    // test.
    p->life = EngineRand() % ParticleLife(params) + 1;
    if (sx != 0) {
        // Centred around 0: a spread of 10 gives -5 to 4 for a non-negative EngineRand.
        p->origin_x = EngineRand() % sx - sx / 2;
    }
    if (sy != 0) {
        p->origin_y = EngineRand() % sy - sy / 2;
    }
    if (v != 0) {
        p->motion_a = EngineRand() % v + 1;
    }
    if (g != 0) {
        p->motion_b = EngineRand() % g + 1;
    }
    return p;
}

// Accelerates upwards: with motion_a 3 and motion_b 1 the speed becomes 4, 5, 6 and offset_y -4,
// -9, -15.
int ParticleUpdater(Particle* p, ParticleParams* params) {
    p->motion_a += p->motion_b;
    p->offset_y -= p->motion_a;
    // Divides by the same ParticleLife the spawner drew from, so alpha stays at or below 1 as long
    // as both get the same block.
    p->alpha = static_cast<double>(p->life) / ParticleLife(params);
    p->life -= 1;
    return p->life != 0;
}

void FreeParticleList(Particle* first) {
    while (first) {
        Particle* next = first->next;
        delete first;
        first = next;
    }
}

void ReleaseParticleSource(void* record, int32_t /*size_word*/) {
    auto* src = static_cast<ParticleSource*>(record);
    if (!src) {
        return;
    }
    // Each part goes back the way it was made: pixels by malloc, params by new, the source itself
    // by calloc.
    std::free(src->pixels);
    delete src->params;
    FreeParticleList(src->first);
    std::free(src);
}

// Gives the entity a particle source with its own copy of the image cut. A missing image or an
// empty cut still makes a source, of size 0 x 0 and without pixels. Nothing spawns until
// ResetParticles sets a count.
void Entity::SetParticleSource(int32_t image_id, int32_t x, int32_t y, int32_t width,
                               int32_t height) {
    ImageData* image = GetImageById(image_id);
    // The cut is clamped into the image on all four sides; only 32-bit pixels can be cut.
    int64_t left = 0;
    int64_t top = 0;
    int64_t cut_w = 0;
    int64_t cut_h = 0;
    if (image && !IsPalettised(*image)) {
        left = std::max<int64_t>(x, 0);
        top = std::max<int64_t>(y, 0);
        // Summed in 64 bits so that x + width cannot overflow. With x = -5, width 20 and an image
        // 100 wide, left is 0, right 15 and the cut 15 wide.
        int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, image->width);
        int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, Rows32(image));
        cut_w = std::max<int64_t>(right - left, 0);
        cut_h = std::max<int64_t>(bottom - top, 0);
        if (cut_w == 0 || cut_h == 0) {
            cut_w = cut_h = 0;
        }
    }
    uint8_t* pixels = nullptr;
    if (cut_w > 0) {
        pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cut_w * cut_h * 4)));
        if (!pixels) {
            cut_w = cut_h = 0;
        }
    }
    for (int64_t row = 0; pixels && row < cut_h; ++row) {
        // Source rows are the image's width apart, while the copy is packed without gaps.
        const uint8_t* from = image->pixels + ((top + row) * image->width + left) * 4;
        std::memcpy(pixels + row * cut_w * 4, from, static_cast<size_t>(cut_w * 4));
    }
    auto* src = NewRecord<ParticleSource>();
    if (!src) {
        std::free(pixels);
        return;
    }
    src->width = static_cast<int32_t>(cut_w);
    src->height = static_cast<int32_t>(cut_h);
    src->pixels = pixels;
    src->spawner = DefaultParticle;
    src->updater = UpdateParticle;
    src->interval = kParticleFirstInterval;
    src->last_spawn = GetEngineTime();
    src->layer = layer;
    src->image_flags = image ? image->flags : 0;
    VisualHeader* header = PrepareVisual(BIT_PARTICLE, ReleaseParticleSource);
    header->record = src;
    header->size_word = sizeof(ParticleSource);
    header->source_id = image_id;
    header->width = src->width;
    header->height = src->height;
    header->extra = 2;
    has_visual = 1;
}

// Drops all living particles and sets how many may spawn and how often. The params block must come
// from new and belongs to the source from here on; null keeps the current block.
void Entity::ResetParticles(int32_t count, int32_t interval, ParticleParams* params) {
    auto* src = static_cast<ParticleSource*>(VisualRecord(BIT_PARTICLE));
    if (!src) {
        delete params;  // handed over; nobody else would free it
        return;
    }
    src->to_spawn = count;
    src->interval = interval > 0 ? static_cast<uint32_t>(interval) : kParticleIdleInterval;
    src->live = 0;
    FreeParticleList(src->first);
    src->first = src->last = nullptr;
    // Passing the current block again must not delete it, as the source goes on using it.
    if (params && params != src->params) {
        delete src->params;
        src->params = params;
    }
}

// Null selects the built-in function for that role. Existing particles are dropped because their
// fields were filled for the old pair, and the count is cleared, so ResetParticles has to follow.
void Entity::SetParticleCallbacks(ParticleSpawnFunction spawner, ParticleUpdateFunction updater) {
    auto* src = static_cast<ParticleSource*>(VisualRecord(BIT_PARTICLE));
    if (!src) {
        return;
    }
    src->spawner = spawner ? spawner : DefaultParticle;
    src->updater = updater ? updater : UpdateParticle;
    FreeParticleList(src->first);
    src->first = src->last = nullptr;
    src->live = 0;
    src->to_spawn = 0;
    src->running = 0;
    src->drained = 0;
    src->last_spawn = GetEngineTime();
}

void Entity::StartParticles(int32_t on) {
    auto* src = static_cast<ParticleSource*>(VisualRecord(BIT_PARTICLE));
    if (!src) {
        return;
    }
    src->running = on;
    // Restarts the spawn clock; otherwise the time waited before the start would come out as a
    // batch of particles at the next update.
    src->last_spawn = IsOnLayer() && renderer ? renderer->GetFrameTime() : GetEngineTime();
}

// Spawns the particles that are due, then moves each one, removes the finished ones and has the
// area redrawn. A now of 0 means the current frame or engine time.
void Entity::UpdateParticles(uint32_t now) {
    auto* src = static_cast<ParticleSource*>(VisualRecord(BIT_PARTICLE));
    if (!src) {
        return;
    }
    src->layer = layer;
    if (now == 0) {
        now = renderer ? renderer->GetFrameTime() : GetEngineTime();
    }
    uint32_t elapsed = now - src->last_spawn;
    // An interval of 0 counts as 1 because it is divided by below.
    uint32_t interval = std::max<uint32_t>(src->interval, 1);
    if (elapsed > interval) {
        src->last_spawn = now;
        // With an interval of 20 and 70 ms elapsed, three particles are due; the remaining 10 ms
        // are dropped, as last_spawn is already now.
        uint32_t n = elapsed / interval;
        for (; n > 0 && src->to_spawn > 0; --n) {
            Particle* p = src->spawner(src->params);
            // A failed spawn ends this round without using up to_spawn, so it is tried again
            // later.
            if (!p) {
                break;
            }
            p->next = nullptr;
            // The entity's position is added once, at birth; particles already flying do not
            // follow when the entity moves.
            p->origin_x += properties.x;
            p->origin_y += properties.y;
            // last must be null whenever the list is empty, or the new particle would be hung on a
            // freed one.
            if (src->last) {
                src->last->next = p;
            } else {
                src->first = p;
            }
            src->last = p;
            ++src->live;
            --src->to_spawn;
        }
    }
    bool walked = false;
    int32_t min_x = 0;
    int32_t min_y = 0;
    int32_t max_x = 0;
    int32_t max_y = 0;
    Particle* kept = nullptr;
    for (Particle* p = src->first; p;) {
        // Read before the updater runs, since p may be deleted below.
        Particle* next = p->next;
        // The position is taken before the updater moves the particle.
        int32_t px = p->origin_x + p->offset_x;
        int32_t py = p->origin_y + p->offset_y;
        if (!walked) {
            min_x = max_x = px;
            min_y = max_y = py;
            walked = true;
        } else {
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
        }
        // An updater result of 0 ends the particle. It is unlinked through the last survivor, or
        // through first when none precedes it.
        if (src->updater(p, src->params)) {
            kept = p;
        } else {
            (kept ? kept->next : src->first) = next;
            delete p;
            --src->live;
        }
        p = next;
    }
    // The last survivor becomes the tail; null when none is left, which the spawn loop relies on.
    src->last = kept;
    // After a step that leaves none, the box of the positions walked still covers what was
    // drawn last, so it is invalidated once more.
    if (!walked || !renderer || !IsOnLayer()) {
        return;
    }
    // Positions are widened by half the cut on every side: x from 100 to 140 with a cut 20 wide
    // gives 90 to 150.
    RECT area{min_x - src->width / 2, min_y - src->height / 2, max_x + src->width / 2,
              max_y + src->height / 2};
    if (renderer->LayerRectToScreen(layer, &area)) {
        renderer->Invalidate(area.left, area.top, area.right, area.bottom);
        renderer->ForceRedrawItem(layer, draw_item);
    }
}

// Memory resources
// ---------------------------------------------------------------------------------

void ReleaseMemBlock(MemoryResource* entry) {
    if (entry->pointer) {
        (entry->free_function ? entry->free_function : std::free)(entry->pointer);
    }
    entry->pointer = nullptr;
    entry->size = 0;
}
