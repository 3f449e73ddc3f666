// Button frames: a row of button slots on a bar built from images (a left cap, one middle piece
// per slot, a right cap), all children of one plain frame entity, so the whole bar moves,
// fades and hides as one. Buttons (their controls) go into slots, are placed at the slots'
// positions and linked to the frame. With the hover-fade style the bar fades in when the mouse
// enters it and fades out, disabling its buttons, when the mouse leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/image_rect.h"
#include "engine/core/widget.h"

struct InputState;

struct ButtonSlot {
    int32_t offset_x;  // the button's centre relative to the frame entity's centre
    int32_t offset_y;
    int32_t width;  // size forced on the button; 0 and 0 keep its size
    int32_t height;
    int32_t control_id;
    Control* control;  // refreshed from the id
};

// A growable list of image rectangles in a memory resource. Entry 0 is a frame's left cap,
// entry 1 its right cap, entry 2 every middle piece.
struct ImageRectList {
    ImageRect* entries;
    int32_t count;
    int32_t capacity;
    int32_t flags;
};

// Grows an array kept in a memory resource: to capacity + extra elements when extra is not 0,
// else to twice the capacity. The new block is zeroed, the old elements copied, the old block
// freed; *capacity becomes the new element count. A size of 0 or a failed allocation leaves
// the old array and the capacity as they were and returns the old array.
void* GrowMemArray(void* array, size_t element_size, int32_t* capacity, int32_t extra);

// An empty list in a memory resource; null when memory is exhausted.
ImageRectList* NewImageRectList(int32_t flags);
// Appends a rectangle, growing the entries; 0 when the list cannot grow.
int AppendImageRect(ImageRectList* list, const ImageRect& rect);
// Frees the entries and the list (memory resources).
void FreeImageRectList(ImageRectList* list);

// Frame styles.
constexpr uint32_t kFrameHoverFade = 0x1;
constexpr uint32_t kFrameRefreshEnables = 0x2;

class BUTTONFRAME : public Widget {
public:
    BUTTONFRAME() = default;

    void OnRemove() override;
    int OnEvent(const CallbackCommand& record) override;
    int OnCreate() override { return 0; }

    virtual void BuildFrame();
    virtual int Layout();
    virtual int PlaceButtons();
    virtual Control* OnButton(int32_t n, Control* control);
    virtual Control* OffButton(int32_t n);

    int Create(int32_t slots, ImageRectList* images, uint32_t style);
    void AddStyle(uint32_t bits) { style |= bits; }
    int32_t SetFrameEvent(int32_t slot, int32_t code, int32_t target);
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    Control* GetButton(int32_t n);
    int32_t Resize(int32_t count, ImageRectList* images, int32_t mode);
    void EnableButtons(int32_t on);
    int OnHoverEnter(const InputState* state);
    int OnHoverLeave(const InputState* state);
    void Fade(double step, double target);
    void DeleteFramePieces();

    Entity* GetFrameEntity() const;
    int32_t slot_count() const { return slot_count_; }
    int32_t hovered() const { return hovered_; }
    uint32_t style_bits() const { return style; }
    const std::vector<ButtonSlot>& slots() const { return slots_; }
    const std::vector<int32_t>& pieces() const { return pieces_; }

private:
    bool InRange(int32_t n, const char* message) const;
    bool PointInside(const InputState* state) const;

    int32_t frame_id_ = 0;
    int32_t slot_count_ = 0;
    int32_t piece_count_ = 0;
    std::vector<ButtonSlot> slots_;
    std::vector<int32_t> pieces_;  // entity ids: [0] left cap, [1] right cap, [2..] middles
    int32_t created_ = 0;
    uint32_t style = 0;
    ImageRectList* images_ = nullptr;
    int32_t list_flags_ = 0;
    int32_t hovered_ = 0;
};
