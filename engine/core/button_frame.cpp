/*
 * Builds a horizontal bar from bitmap pieces, holds buttons in its slots and fades it as the
 * pointer enters and leaves. Frame, pieces and buttons are kept by id and looked up again before
 * use, because any of them may be deleted meanwhile. BuildFrame makes the pieces, Layout lines
 * them up and records an offset for each slot, and PlaceButtons moves the buttons there. A fade-in
 * ends with kEventRefresh to the bar's own control, and OnEvent then enables the buttons; a
 * fade-out disables them at the start.
 */
#include "engine/core/button_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_api.h"
#include "engine/core/engine_log.h"
#include "engine/core/entity_actions.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/morvane_core.h"
#include "engine/render/plane.h"
#include "engine/resource/resource_manager.h"

namespace {

// The frame and its pieces share this layer and are told apart by depth: the pieces lie at the
// frame's depth + 1, the buttons at + 2.
constexpr int32_t kFrameLayer = 4;
constexpr uint32_t kFrameLink = 0x1806F;

}  // namespace

// Returns the larger array, or the old one with the capacity untouched when it cannot grow, so a
// caller detects failure by the capacity and not by the pointer. With extra 0 the capacity
// doubles, 4 to 8; from capacity 0 that gives nothing, so the first growth needs an extra.
void* GrowMemArray(void* array, size_t element_size, int32_t* capacity, int32_t extra) {
    if (!capacity || element_size == 0 || *capacity < 0 || extra < 0) {
        return array;
    }
    // Counted in 64 bits, so doubling a capacity of 2^30 gives 2^31, which the check below
    // refuses, instead of wrapping to a negative number.
    int64_t count =
        extra != 0 ? static_cast<int64_t>(*capacity) + extra : static_cast<int64_t>(*capacity) * 2;
    int64_t bytes = count * static_cast<int64_t>(element_size);
    if (count <= 0 || count > INT32_MAX || bytes > INT32_MAX) {
        return array;
    }
    ResourceManager& manager = ResourceManager::Instance();
    void* grown = manager.NewMemRes(static_cast<size_t>(bytes), nullptr);
    if (!grown) {
        return array;
    }
    std::memset(grown, 0, static_cast<size_t>(bytes));
    if (array && *capacity != 0) {
        std::memcpy(grown, array, static_cast<size_t>(*capacity) * element_size);
    }
    // Freed only after the copy. From here on the old pointer is dead and the caller must use the
    // returned one.
    if (array) {
        manager.FreeMemRes(array);
    }
    *capacity = static_cast<int32_t>(count);
    return grown;
}

// Starts without entries; the first append allocates them. Null when there is no memory.
ImageRectList* NewImageRectList(int32_t flags) {
    auto* list = static_cast<ImageRectList*>(
        ResourceManager::Instance().NewMemRes(sizeof(ImageRectList), nullptr));
    if (list) {
        *list = ImageRectList{nullptr, 0, 0, flags};
    }
    return list;
}

// Returns 1 when stored, 0 for a null list or when the list cannot grow; it is then unchanged. The
// capacity goes 0, 4, 8, 16.
int AppendImageRect(ImageRectList* list, const ImageRect& rect) {
    if (!list) {
        return 0;
    }
    if (list->count >= list->capacity) {
        // Grown through a local copy, so the list changes only once the growth has succeeded.
        int32_t capacity = list->capacity;
        void* grown =
            GrowMemArray(list->entries, sizeof(ImageRect), &capacity, capacity == 0 ? 4 : 0);
        if (capacity <= list->count) {
            return 0;
        }
        list->entries = static_cast<ImageRect*>(grown);
        list->capacity = capacity;
    }
    list->entries[list->count++] = rect;
    return 1;
}

void FreeImageRectList(ImageRectList* list) {
    if (!list) {
        return;
    }
    // The entries go first, as the list holds the pointer to them.
    ResourceManager& manager = ResourceManager::Instance();
    if (list->entries) {
        manager.FreeMemRes(list->entries);
    }
    manager.FreeMemRes(list);
}

// BUTTONFRAME ---------------------------------------------------------------------------------

Entity* BUTTONFRAME::GetFrameEntity() const {
    return core && frame_id_ ? core->FindEntity(frame_id_) : nullptr;
}

// Both limits are needed: OnRemove empties slots_ but leaves slot_count_ as it was, and the count
// alone would then let an index through.
bool BUTTONFRAME::InRange(int32_t n, const char* message) const {
    // A negative slot is as far out of range as one past the end.
    if (n < 0 || n >= slot_count_ || static_cast<size_t>(n) >= slots_.size()) {
        WriteLog("%s", message);
        return false;
    }
    return true;
}

int BUTTONFRAME::Create(int32_t slots, ImageRectList* images, uint32_t style_bits) {
    if (!core || !own_control) {
        return 0;
    }
    // A negative number of slots makes a bar with none.
    slot_count_ = std::max(slots, 0);
    style = style_bits;
    Entity* frame = core->CreateEntity(kEntityPlain, "某平面", 0, 0, 0, 0, 0, 1, 0, 1.0);
    if (!frame) {
        return 0;
    }
    frame->AddToLayer(core->renderer(), kFrameLayer);
    frame_id_ = frame->id;
    core->BindControl(own_control, frame, kControlWidget);
    // Set together with the slots before BuildFrame, because Layout does nothing until created_ is
    // set and writes its offsets into slots_.
    created_ = 1;
    slots_.assign(static_cast<size_t>(slot_count_), ButtonSlot{});
    images_ = images;
    if (images_) {
        BuildFrame();
    }
    return 1;
}

// The slot here is an event slot of the bar's own control, not one of the button slots.
int32_t BUTTONFRAME::SetFrameEvent(int32_t slot, int32_t code, int32_t target) {
    if (!created_ || !own_control) {
        WriteLog("按键框控件设定错误，框体尚未初始化");
        return 0;
    }
    return own_control->SetEventSlot(slot, code, target, nullptr);
}

int32_t BUTTONFRAME::GetWidth() const {
    Entity* frame = GetFrameEntity();
    return frame ? frame->GetWidth() : 0;
}

int32_t BUTTONFRAME::GetHeight() const {
    Entity* frame = GetFrameEntity();
    return frame ? frame->GetHeight() : 0;
}

// The stored id decides, not the stored pointer, which is renewed at each successful lookup. Only
// the control is cleared from a dead slot; its offset stays for the next button.
Control* BUTTONFRAME::GetButton(int32_t n) {
    if (!InRange(n, "BUTTONFRAME::GetButton错误,一个越界的请求")) {
        return nullptr;
    }
    ButtonSlot& slot = slots_[static_cast<size_t>(n)];
    if (slot.control_id == 0) {
        return nullptr;
    }
    Control* control = core->FindControl(slot.control_id);
    if (!control) {
        // The button went meanwhile: the slot reads as empty from now on.
        slot.control_id = 0;
        slot.control = nullptr;
        return nullptr;
    }
    slot.control = control;
    return control;
}

// Puts a control into slot n, or empties the slot when given null, and returns the one that was
// there. That control is not deleted. Setting the same control again changes nothing.
Control* BUTTONFRAME::OnButton(int32_t n, Control* control) {
    if (!InRange(n, "BUTTONFRAME::OnButton()错误,一个越界的请求")) {
        return nullptr;
    }
    Control* previous = GetButton(n);
    if (control && previous == control) {
        return control;
    }
    ButtonSlot& slot = slots_[static_cast<size_t>(n)];
    slot.control = control;
    slot.control_id = control ? control->id : 0;
    Entity* frame = GetFrameEntity();
    Entity* entity = control ? core->FindEntity(control->entity_id) : nullptr;
    // A control without a living entity still takes the slot, but nothing is attached or moved for
    // it.
    if (frame && entity) {
        entity->SetDepth(frame->GetDepth() + 2);
        frame->AttachChild(entity, kFrameLink);
    }
    PlaceButtons();
    return previous;
}

// Takes the button out of its slot and off the frame without deleting it; the caller gets it back,
// or null if the slot was empty.
Control* BUTTONFRAME::OffButton(int32_t n) {
    if (!InRange(n, "BUTTONFRAME::OffButton()错误,一个越界的请求")) {
        return nullptr;
    }
    Control* control = GetButton(n);
    if (!control) {
        return nullptr;
    }
    if (Entity* frame = GetFrameEntity()) {
        if (control->entity_id) {
            frame->DetachChild(control->entity_id);
        }
    }
    ButtonSlot& slot = slots_[static_cast<size_t>(n)];
    slot.control = nullptr;
    slot.control_id = 0;
    PlaceButtons();
    return control;
}

// Needs three pictures: entry 0 is the left cap, entry 1 the right cap and entry 2 the middle,
// repeated for each slot. Piece i + 2 therefore belongs to slot i.
void BUTTONFRAME::BuildFrame() {
    Entity* frame = GetFrameEntity();
    // A list without the three pictures cannot make a bar.
    if (!images_ || !frame || images_->count < 3 || !images_->entries) {
        return;
    }
    list_flags_ = images_->flags;
    piece_count_ = slot_count_ + 2;
    pieces_.assign(static_cast<size_t>(piece_count_), 0);
    const ImageRect* e = images_->entries;
    // Three slots with a middle of 40 and caps of 10 and 12 make 3 * 40 + 12 + 10 = 142. The sum
    // is held in 64 bits and cut to the int32 range below.
    int64_t width = static_cast<int64_t>(slot_count_) * e[2].width + e[1].width + e[0].width;
    // The frame's own size only: its buttons are size-linked children, and a rebuild must
    // not shrink or grow them by the frame's change in width.
    frame->properties.width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    frame->properties.height = e[0].height;
    frame->dirty = 1;
    frame->Commit();
    for (int32_t i = 0; i < piece_count_; ++i) {
        const ImageRect& rect = e[i < 2 ? i : 2];
        Entity* piece = core->CreateEntity(BIT_SINGLE, "框体位图", 0, 0, rect.width, rect.height, 0,
                                           frame->GetDepth() + 1, 0, 1.0);
        // A piece that cannot be made leaves id 0 in its place, so the others keep their numbers.
        if (!piece) {
            continue;
        }
        piece->SetImageSource(rect.image_id, rect.x, rect.y, rect.width, rect.height, 0,
                              engine_api::kNoColor);
        piece->AddToLayer(core->renderer(), kFrameLayer);
        frame = GetFrameEntity();
        if (frame) {
            frame->AttachChild(piece, kFrameLink);
        }
        pieces_[static_cast<size_t>(i)] = piece->id;
    }
    Layout();
}

// Lines the pieces up from left to right. Positions are centres, hence the half widths: the 142
// wide frame at x 200 starts at 129, the left cap's centre is at 134, the middles are at 159, 199
// and 239, and the right cap is at 265, ending at 271. Returns the number of buttons placed.
int BUTTONFRAME::Layout() {
    Entity* frame = GetFrameEntity();
    if (!created_ || !frame) {
        return 0;
    }
    int32_t fx = frame->GetX();
    int32_t fy = frame->GetY();
    int32_t left = fx - (frame->GetWidth() + 1) / 2;
    auto piece = [&](int32_t i) {
        return i < static_cast<int32_t>(pieces_.size())
                   ? core->FindEntity(pieces_[static_cast<size_t>(i)])
                   : nullptr;
    };
    int32_t cursor = left;
    if (Entity* cap = piece(0)) {
        cap->MoveTo(cursor + (cap->GetWidth() + 1) / 2, fy);
        cap->Commit();
        cursor += cap->GetWidth();
    }
    for (int32_t i = 0; i < slot_count_; ++i) {
        Entity* middle = piece(i + 2);
        // A missing piece takes up no width, and its slot keeps its former offset.
        if (!middle) {
            continue;
        }
        int32_t cx = cursor + (middle->GetWidth() + 1) / 2;
        middle->MoveTo(cx, fy);
        middle->Commit();
        ButtonSlot& slot = slots_[static_cast<size_t>(i)];
        // Relative to the frame's centre, so that PlaceButtons still fits after the frame has
        // moved. In the example the offsets are -41, -1 and 39.
        slot.offset_x = cx - fx;
        slot.offset_y = 0;
        cursor += middle->GetWidth();
    }
    if (Entity* cap = piece(1)) {
        cap->MoveTo(cursor + (cap->GetWidth() + 1) / 2, fy);
        cap->Commit();
    }
    return PlaceButtons();
}

// Returns the number of filled slots, including a button whose entity is gone and so could not be
// moved.
int BUTTONFRAME::PlaceButtons() {
    Entity* frame = GetFrameEntity();
    if (!frame) {
        return 0;
    }
    int placed = 0;
    int32_t frame_id = frame_id_;
    for (int32_t i = 0; i < slot_count_; ++i) {
        Control* control = GetButton(i);
        if (!control) {
            continue;
        }
        ++placed;
        Entity* entity = core->FindEntity(control->entity_id);
        // Looked up again in each round, since the refresh event sent at the end of the previous
        // one may have run code that deletes entities.
        frame = core->FindEntity(frame_id);
        if (!entity || !frame) {
            continue;
        }
        const ButtonSlot& slot = slots_[static_cast<size_t>(i)];
        entity->MoveTo(frame->GetX() + slot.offset_x, frame->GetY() + slot.offset_y);
        // A width and height of 0 mean that the button keeps its own size.
        if (slot.width || slot.height) {
            if (entity->GetWidth() != slot.width || entity->GetHeight() != slot.height) {
                entity->SetSize(slot.width, slot.height);
            }
        }
        entity->Commit();
        control->SendEvent(kEventRefresh, nullptr);
    }
    return placed;
}

// Detaches each piece from the frame before deleting it. The frame entity itself and the buttons
// stay.
void BUTTONFRAME::DeleteFramePieces() {
    if (piece_count_ > 0) {
        for (int32_t id : pieces_) {
            if (Entity* frame = GetFrameEntity()) {
                frame->DetachChild(id);
            }
            if (id) {
                core->DeleteEntity(id);
            }
        }
    }
    pieces_.clear();
    piece_count_ = 0;
}

// Rebuilds the bar with another number of slots or other pictures and puts the buttons back by
// position. Returns -1 when nothing would change, otherwise the number of living buttons that no
// longer fit: going from 5 full slots to 3 gives 2. Mode 1 deletes these; otherwise they live on
// outside the bar.
int32_t BUTTONFRAME::Resize(int32_t count, ImageRectList* images, int32_t mode) {
    if (count == slot_count_ && images == images_) {
        return -1;
    }
    // A negative count or a null list means keep the present one. This comes after the test above,
    // so a count of -1 rebuilds the bar even at the same size.
    if (count < 0) {
        count = slot_count_;
    }
    if (!images) {
        images = images_;
    }
    // Ids are kept instead of pointers, because the rebuild below may outlast a control.
    std::vector<int32_t> buttons;
    for (int32_t i = 0; i < slot_count_; ++i) {
        Control* control = GetButton(i);
        buttons.push_back(control ? control->id : 0);
    }
    int32_t old_count = slot_count_;
    slot_count_ = count;
    // The new slots must be there before BuildFrame, which writes their offsets. They are still
    // empty at that moment, so no button moves until OnButton puts it back.
    slots_.assign(static_cast<size_t>(count), ButtonSlot{});
    DeleteFramePieces();
    images_ = images;
    if (images_) {
        BuildFrame();
    }
    int32_t kept = std::min(old_count, count);
    for (int32_t i = 0; i < kept; ++i) {
        if (Control* control = core->FindControl(buttons[static_cast<size_t>(i)])) {
            OnButton(i, control);
        }
    }
    PlaceButtons();
    int32_t surplus = 0;
    for (int32_t i = kept; i < old_count; ++i) {
        int32_t id = buttons[static_cast<size_t>(i)];
        // Slots that were empty and buttons deleted meanwhile do not count as surplus.
        if (id == 0 || !core->FindControl(id)) {
            continue;
        }
        ++surplus;
        if (mode == 1) {
            core->DeleteControl(id);
        }
    }
    return surplus;
}

bool BUTTONFRAME::PointInside(const InputState* state) const {
    Entity* frame = GetFrameEntity();
    return state && frame && InsideRotatedBox(*frame, state->x, state->y);
}

int BUTTONFRAME::OnHoverEnter(const InputState* state) {
    // hovered_ lets a fade start once per visit, however many enter events come.
    if (PointInside(state) && !hovered_) {
        hovered_ = 1;
        Fade(0.1, 1.0);
    }
    return 1;
}

int BUTTONFRAME::OnHoverLeave(const InputState* state) {
    // A leave event with the pointer still inside the box is ignored, so moving onto a button that
    // lies over the bar does not fade it.
    if (state && !PointInside(state) && hovered_) {
        // Cleared first, because EnableButtons(0) stops at once while hovered_ is set.
        hovered_ = 0;
        EnableButtons(0);
        Fade(-0.1, 0.0);
    }
    return 1;
}

// Schedules a change of the frame by step until target. Rising, it carries a completion that
// enables the buttons at the end; falling, it disables them now and needs no completion.
void BUTTONFRAME::Fade(double step, double target) {
    Entity* frame = GetFrameEntity();
    if (!own_control || !frame) {
        return;
    }
    // Ends a fade still running, so that two do not pull in opposite directions.
    engine_api::CancelApplies(*core, frame_id_, 3, 1);
    int32_t code = 0;
    InputState* block = nullptr;
    int32_t target_control = 0;
    if (step > 0) {
        // Zeroed, so the handler that gets it finds defined values in all fields. Without memory
        // the completion is still sent, with null data.
        block = static_cast<InputState*>(std::calloc(1, sizeof(InputState)));
        if (block) {
            block->hovered_control = own_control->id;
        }
        code = kEventRefresh;
        target_control = own_control->id;
    } else {
        for (int32_t i = 0; i < slot_count_; ++i) {
            Control* control = GetButton(i);
            Entity* entity = control ? core->FindEntity(control->entity_id) : nullptr;
            if (!entity) {
                continue;
            }
            if (entity->kind == BIT_SINGLE) {
                entity->SetBackColor(engine_api::kNoColor);
            } else if (entity->kind == kEntityPlane) {
                Plane(*entity).SetAuxColor(engine_api::kNoColor);
            }
            entity->Commit();
            control->SetEnabled(0);
        }
        frame = GetFrameEntity();
        if (!frame) {
            return;
        }
    }
    ApplyParams params;
    // With period 0 PeriodDue holds at every check, so the fade is not slowed down by a waiting
    // time.
    InitApplyParams(&params, 0, code, block, target_control);
    // The words are integers, so step and target go in as hundredths: 0.1 and 1.0 become 10 and
    // 100, -0.1 and 0.0 become -10 and 0.
    params.Word(7) = RoundAway(step * 100);
    params.Word(8) = RoundAway(target * 100);
    if (block) {
        // The apply owns the block and only lends it to its completion, so it is freed once,
        // whatever the frame answers, and also when the fade is cancelled.
        params.owned_data = block;
        params.owns_data = 1;
    }
    // A result of 0 means that no apply took the block over, so it is freed here; freeing null
    // does nothing.
    if (engine_api::ScheduleApply(*core, frame_id_, params, FadeAction, 0, 0) == 0) {
        std::free(block);
    }
}

void BUTTONFRAME::EnableButtons(int32_t on) {
    for (int32_t i = 0; i < slot_count_; ++i) {
        Control* control = GetButton(i);
        Entity* entity = control ? core->FindEntity(control->entity_id) : nullptr;
        if (!entity || (entity->kind != BIT_SINGLE && entity->kind != kEntityPlane)) {
            continue;
        }
        // Tested for each button and not once before the loop, because the events sent below may
        // change hovered_. It also stops a late fade-in completion from enabling buttons after the
        // pointer has left.
        if ((on && !hovered_) || (!on && hovered_)) {
            return;
        }
        // Kept because SetEnabled may lead to the control's deletion; the event goes out only if
        // the id is still found.
        int32_t id = control->id;
        control->SetEnabled(on);
        if (Control* still = core->FindControl(id)) {
            CallbackCommand record{kEventRefresh, nullptr, 0, kDataByResult};
            still->SendEventRecord(record);
        }
    }
}

// Returns 1 for an event it handles and 0 for others. Without the hover style, enter and leave
// count as not handled.
int BUTTONFRAME::OnEvent(const CallbackCommand& record) {
    auto* state = static_cast<const InputState*>(record.data);
    switch (record.code) {
        case kSlotEnter:
            return (style & kFrameHoverFade) ? OnHoverEnter(state) : 0;
        case kSlotLeave:
            return (style & kFrameHoverFade) ? OnHoverLeave(state) : 0;
        case kEventRefresh:
            // The completion of a fade-in arrives here, so the buttons become usable only in bars
            // with this style. The data is not read and may be null.
            if (style & kFrameRefreshEnables) {
                EnableButtons(1);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

// Only forgets the ids and deletes no entity. Later calls for a button fail the range check and
// return null.
void BUTTONFRAME::OnRemove() {
    pieces_.clear();
    slots_.clear();
    piece_count_ = 0;
}
