/*
 * Passes geometry changes on to the entity that a widget's control is bound to, and turns input
 * events into a button's look, sound and click command. Geometry calls go through Apply, which
 * finds the entity by id, changes and commits it and, where asked, checks the mouse hover against
 * the result. Creating a button makes its entity, binds it to the own control and stores the click
 * command; OnEvent then reacts to the events routed to it. Look setters store fields that Refresh
 * paints later. A notice or click receiver may delete the widget, so code after such calls works
 * from copies taken before them.
 */
#include "engine/core/widget.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine_api.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/morvane_core.h"
#include "engine/render/plane.h"
#include "engine/render/text_renderer.h"
#include "platform/sys/codepage.h"

namespace {

constexpr int32_t kCommandRefreshHover = 84;
constexpr int32_t kButtonLayer = 4;

}  // namespace

// Null text gives an empty string, and text of up to max bytes is copied whole.
std::string CutUtf8(const char* text, size_t max) {
    if (!text) {
        return {};
    }
    size_t length = std::strlen(text);
    if (length <= max) {
        return std::string(text, length);
    }
    // text[cut] is the first byte left out; it can be read because length is greater than max
    // here. With the bytes 61 C3 A9 and max 2, text[2] is the continuation byte A9, so cut drops
    // to 1, where C3 starts a character, and only 61 is kept.
    size_t cut = max;
    // Back over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text, cut);
}

// Turning the point back by the entity's angle lets a tilted box be tested with plain comparisons
// along its own axes.
bool InsideRotatedBox(const Entity& entity, int32_t x, int32_t y) {
    double cx = entity.GetX();
    double cy = entity.GetY();
    PointF p = RotatePointF(x, y, cx, cy, -entity.properties.angle, 0);
    // With integer sizes the division drops the fraction: width 20 gives 21 / 2 = 10 and width 21
    // gives 11, so an odd size rounds up.
    double hw = (entity.GetWidth() + 1) / 2;
    double hh = (entity.GetHeight() + 1) / 2;
    return cx - hw < p.x && p.x < cx + hw && cy - hh < p.y && p.y < cy + hh;
}

// Widget ------------------------------------------------------------------------------------

Entity* Widget::GetEntity() const {
    // Entity id 0 means the control is not bound yet. A non-null result also proves that core and
    // own_control are set, which SetFocus, KillFocus and RefreshHover rely on.
    if (!core || !own_control || !own_control->entity_id) {
        return nullptr;
    }
    return core->FindEntity(own_control->entity_id);
}

template <class Work>
void Widget::Apply(Work work, bool refresh_hover) {
    // The entity is looked up on each call and no pointer to it is kept, so a widget whose entity
    // is gone simply does nothing.
    Entity* entity = GetEntity();
    if (!entity) {
        return;
    }
    work(*entity);
    entity->Commit();
    // This has to follow the work, because RefreshHover compares the mouse with the entity's
    // current box, angle and visibility.
    if (refresh_hover) {
        RefreshHover();
    }
}

void Widget::BindEntity(Entity* entity) {
    if (core && own_control) {
        core->BindControl(own_control, entity, kControlWidget);
    }
}

void Widget::MoveBy(int32_t dx, int32_t dy) {
    Apply([&](Entity& e) { e.MoveBy(dx, dy); }, true);
}

void Widget::MoveTo(int32_t x, int32_t y) {
    Apply([&](Entity& e) { e.MoveTo(x, y); }, true);
}

void Widget::SetDepth(int32_t depth) {
    Apply([&](Entity& e) { e.SetDepth(depth); }, true);
}

void Widget::SetSize(int32_t width, int32_t height) {
    Apply([&](Entity& e) { e.SetSize(width, height); }, true);
}

void Widget::Scale(double sx, double sy) {
    Apply([&](Entity& e) { e.Scale(sx, sy); }, true);
}

void Widget::SetAlpha(double alpha) {
    // No hover check is needed: alpha is not among the values RefreshHover looks at.
    Apply([&](Entity& e) { e.SetAlpha(alpha); }, false);
}

void Widget::SetDrawFlags(uint32_t flags) {
    Apply([&](Entity& e) { e.SetDrawFlags(flags); }, true);
}

void Widget::SetClipRect(const RECT& rect) {
    Apply([&](Entity& e) { e.SetClipRect(rect); }, false);
}

void Widget::RotateBy(double delta) {
    Apply([&](Entity& e) { e.RotateBy(delta); }, true);
}

void Widget::SetAngle(double angle) {
    Apply([&](Entity& e) { e.SetAngle(angle); }, true);
}

void Widget::RotateAbout(int32_t px, int32_t py, double angle) {
    Apply([&](Entity& e) { e.RotateAbout(px, py, angle); }, true);
}

void Widget::Show() {
    Apply([](Entity& e) { e.Show(); }, true);
}

void Widget::Hide() {
    Apply([](Entity& e) { e.Hide(); }, true);
}

void Widget::SetEnabled(int32_t on) {
    if (!own_control) {
        return;
    }
    // The core and the id are copied first because the call below may delete this widget, after
    // which no member may be read.
    MorvaneCore* registry = core;
    int32_t id = own_control->id;
    own_control->SetEnabled(on);
    // The notice may have deleted the widget.
    Control* control = registry ? registry->FindControl(id) : nullptr;
    // The id must still lead to a control owned by this very object before a member function is
    // called again. The test compares addresses only, so it reads nothing from a deleted widget.
    if (control && control->owner == this) {
        RefreshHover();
    }
}

void Widget::SetFocus() {
    if (!GetEntity()) {
        return;
    }
    // The local copy lets the command be posted without reading a member after the focus change.
    // The hover refresh is posted unconditionally here, without the comparison RefreshHover makes.
    MorvaneCore* registry = core;
    registry->SetFocus(own_control->id);
    registry->PostCommand(kCommandRefreshHover, nullptr);
}

void Widget::KillFocus() {
    if (!GetEntity()) {
        return;
    }
    MorvaneCore* registry = core;
    registry->KillFocus(own_control->id);
    registry->PostCommand(kCommandRefreshHover, nullptr);
}

int32_t Widget::Capture() {
    // Returns 0 when the widget has no core; otherwise the result is whatever the core reports.
    return core ? core->SetCaptureControl(GetControlId()) : 0;
}

void Widget::ReleaseCapture() {
    if (core) {
        core->SetCaptureControl(0);
    }
}

void Widget::SetParentControl(int32_t control_id) {
    if (core && own_control) {
        core->AddChildControl(control_id, own_control->id);
    }
}

void Widget::LinkControl(Control* control) {
    if (core && own_control) {
        core->LinkControls(control, own_control);
    }
}

void Widget::SetEvent(int32_t slot, int32_t code, void* data) {
    if (!own_control || slot < 0 || slot >= kControlEventCount) {
        return;
    }
    // The receiver is the widget's own control, so the event comes back to this widget. Slot 4
    // with code 0 is stored as code 4, while slot 4 with code 900 is stored as code 900.
    own_control->SetEventSlot(slot, code != 0 ? code : slot, own_control->id, data);
}

void Widget::RefreshHover() {
    Entity* entity = GetEntity();
    if (!entity || !entity->active) {
        return;
    }
    InputDispatcher* input = engine_api::FindInputDispatcher(*core);
    if (!input) {
        return;
    }
    // The dispatcher's last known mouse position and hovered entity are used, so the check also
    // works when the entity moved under a mouse that stood still.
    const InputState& state = input->state();
    bool inside = InsideRotatedBox(*entity, state.x, state.y);
    bool hovered = state.hovered_entity == entity->id;
    // Posts only on a mismatch: the entity is visible under the mouse but not hovered, or it is
    // hovered although hidden or no longer under the mouse. A hovered, visible entity with the
    // mouse inside posts nothing.
    if ((!hovered && entity->visible && inside) || (hovered && (!entity->visible || !inside))) {
        core->PostCommand(kCommandRefreshHover, nullptr);
    }
}

int32_t Widget::IsVisible() const {
    Entity* entity = GetEntity();
    return entity ? entity->visible : 0;
}

void Widget::RouteOwnEvents() {
    if (!own_control) {
        return;
    }
    // Each slot number doubles as the event code, which is why OnEvent can switch on the slot
    // constants. Drag and key slots are not in this list, so their cases in OnEvent need a route
    // set elsewhere, for example with SetEvent.
    for (int32_t slot : kButtonRoutedSlots) {
        own_control->SetEventSlot(slot, slot, own_control->id, nullptr);
    }
}

// ButtonWidget --------------------------------------------------------------------------------

int ButtonWidget::OnCreate() {
    RouteOwnEvents();
    return 0;
}

void ButtonWidget::OnRemove() {
    // A non-zero user_size marks the block as owned. Resetting both fields lets the destructor run
    // this again after a normal removal without freeing the block twice.
    if (user_size != 0) {
        std::free(user_data);
    }
    user_data = nullptr;
    user_size = 0;
}

void ButtonWidget::InitLook() {
    if (Entity* plane = GetPlane()) {
        // 0.8 is the resting alpha, the same value that Refresh and the leave event use for the
        // normal state.
        plane->SetAlpha(0.8);
        plane->Commit();
    }
}

int ButtonWidget::Create(int32_t code, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t visible) {
    if (!core || !own_control) {
        return 0;
    }
    Entity* plane =
        core->CreateEntity(kEntityPlane, "高级按钮", x, y, width, height, 0, 1, visible, 1.0);
    if (!plane) {
        return 0;
    }
    Plane(*plane).Init(width, height, 0, engine_api::kNoColor);
    plane->AddToLayer(core->renderer(), kButtonLayer);
    Plane(*plane).SetAuxColor(aux_color);
    // Binding must come before InitLook, which reaches the plane through the own control; unbound,
    // it would find no entity and leave the alpha alone.
    core->BindControl(own_control, plane, kControlWidget);
    InitLook();
    click = CallbackCommand{code, nullptr, 0, kDataLent};
    AfterCreate();
    return 1;
}

// Works like Create, but the click command also carries a target and data. The data is only lent
// to the button, so the caller must keep it alive for as long as clicks can send it.
int ButtonWidget::CreateWithCommand(int32_t target, int32_t code, void* data, int32_t x, int32_t y,
                                    int32_t width, int32_t height, int32_t visible) {
    if (!core || !own_control) {
        return 0;
    }
    Entity* plane = engine_api::CreatePlaneEntity(*core, kButtonLayer, x, y, width, height,
                                                  engine_api::kNoColor, "");
    if (!plane) {
        return 0;
    }
    Plane(*plane).SetAuxColor(aux_color);
    // The creation call takes no visibility argument, so it is applied to the finished plane
    // before the commit.
    if (visible) {
        plane->Show();
    } else {
        plane->Hide();
    }
    plane->Commit();
    core->BindControl(own_control, plane, kControlWidget);
    InitLook();
    click = CallbackCommand{code, data, target, kDataLent};
    AfterCreate();
    return 1;
}

void ButtonWidget::SetBackColor(uint32_t color, int32_t redraw) {
    if (!GetPlane()) {
        return;
    }
    // Mode 2 makes Refresh fill the plane with back_color, and mode 3 makes it draw image_look;
    // the fields of the mode not in use are kept but not painted. Without a plane nothing is
    // stored at all.
    look_mode = 2;
    back_color = color;
    if (redraw) {
        Refresh();
    }
}

void ButtonWidget::SetImage(const ImageRect& rect, double angle, double alpha, int32_t redraw) {
    if (!GetPlane()) {
        return;
    }
    look_mode = 3;
    image_look = rect;
    image_angle = angle;
    image_alpha = alpha;
    if (redraw) {
        Refresh();
    }
}

void ButtonWidget::SetBorderColor(uint32_t color, int32_t redraw) {
    // Stored even when there is no plane yet, unlike the back colour and the image. Passing redraw
    // 0 lets several look changes share one later Refresh.
    border_color = color;
    if (redraw) {
        Refresh();
    }
}

void ButtonWidget::SetAuxColor(uint32_t color) {
    // The field is kept besides the plane's own setting because creation and every Refresh hand it
    // to the plane again.
    aux_color = color;
    if (Entity* plane = GetPlane()) {
        Plane(*plane).SetAuxColor(color);
    }
}

void ButtonWidget::SetTextColor(uint32_t color, int32_t redraw) {
    // The text colour lives on the plane only, not in a field of the button. A call made before
    // the plane exists therefore has no effect, and CopyLookOut does not carry the colour.
    if (Entity* plane = GetPlane()) {
        Plane(*plane).SetTextColor(color);
    }
    if (redraw) {
        Refresh();
    }
}

void ButtonWidget::SetTextAt(int32_t x, int32_t y, const char* text, int32_t redraw) {
    caption_x = x;
    caption_y = y;
    caption = CutUtf8(text, kCaptionMax);
    if (redraw) {
        Refresh();
    }
}

void ButtonWidget::SetCaption(const char* text, int32_t margin_x, int32_t margin_y, int32_t redraw,
                              int32_t size) {
    caption = CutUtf8(text, kCaptionMax);
    Entity* plane = GetPlane();
    // Fitting needs the size and text style of the plane's surface. Without one the caption is
    // still stored, but its position stays as it was.
    PlaneSurface* surface = plane ? Plane(*plane).Surface() : nullptr;
    if (surface) {
        std::string gbk = platform::Utf8ToGbk(caption);
        POINT at = FitCaptionLayout(surface->width, surface->height, gbk, &surface->style, margin_x,
                                    margin_y, size);
        // The text is read back from gbk so that a change made by the layout reaches the caption,
        // and it is cut again so that the 255-byte limit still holds.
        caption = CutUtf8(platform::GbkToUtf8(gbk).c_str(), kCaptionMax);
        caption_x = at.x;
        caption_y = at.y;
    }
    if (redraw) {
        Refresh();
    }
}

void ButtonWidget::SetUserData(void* block, int32_t size) {
    if (user_size != 0) {
        std::free(user_data);
    }
    user_data = block;
    // A null block records size 0, so later calls see neither something to free nor something to
    // copy.
    user_size = block ? size : 0;
}

void ButtonWidget::SetSoundIds(int32_t hover, int32_t press, int32_t leave) {
    hover_sound = hover;
    press_sound = press;
    leave_sound = leave;
}

void ButtonWidget::Refresh() {
    Entity* entity = GetPlane();
    if (!entity) {
        return;
    }
    Plane plane(*entity);
    plane.SetAuxColor(aux_color);
    // Painting runs from back to front: clear, background, border and finally the caption, so the
    // text lies over everything else.
    plane.Clear();
    if (look_mode == 2) {
        plane.SetBackColor(back_color);
    } else if (look_mode == 3) {
        plane.DrawImage(0, 0, image_look, 0, 0, image_angle, image_alpha, engine_api::kNoColor);
    }
    if (border_color != engine_api::kNoColor) {
        plane.DrawBorder(border_color);
    }
    if (!entity->visible) {
        // A hidden button cannot be under the mouse, so hover is exchanged for normal: state 3
        // becomes (3 & ~1) | 2 = 2.
        state = (state & ~kButtonHovered) | kButtonNormal;
        // The first matching state decides the alpha: pressed wins over hovered, and hovered over
        // normal. A fresh visible button has state 3, hovered and normal together, and so gets
        // 1.0.
        entity->SetAlpha(own_control && own_control->IsClickEnabled() ? 0.8 : 0.3);
    } else if (state & kButtonPressed) {
        entity->SetAlpha(0.3);
    } else if (state & kButtonHovered) {
        entity->SetAlpha(1.0);
    } else if (state & kButtonNormal) {
        entity->SetAlpha(0.8);
    }
    plane.DrawText(caption_x, caption_y, platform::Utf8ToGbk(caption).c_str());
    entity->Commit();
}

// Changes the alpha of what is already painted, so enter, leave and press events need no full
// Refresh.
void ButtonWidget::SetPlaneAlpha(double alpha) {
    if (Entity* plane = GetPlane()) {
        plane->SetAlpha(alpha);
        plane->Commit();
    }
}

void ButtonWidget::PlaySoundId(int32_t id) {
    if (id != 0 && core) {
        core->sound_player().PlayResource(id, "sound");
    }
}

// Sending a local copy keeps the command valid even if its receiver deletes the button during the
// dispatch.
void ButtonWidget::Click() {
    // The click command is stored and sent again on every click: its data is only lent.
    CallbackCommand command = click;
    command.data_rule = kDataLent;
    core->DispatchCommand(&command, 0);
}

void ButtonWidget::CopyLookOut(ButtonLook* out) const {
    *out = ButtonLook{};
    out->look_mode = look_mode;
    // At most 255 bytes go into the 256-byte array, which was zeroed above, so the copied caption
    // always ends in a zero byte.
    std::memcpy(out->caption, caption.data(), std::min(caption.size(), kCaptionMax));
    out->caption_x = caption_x;
    out->caption_y = caption_y;
    out->aux_color = aux_color;
    out->back_color = back_color;
    out->border_color = border_color;
    out->image = image_look;
    out->image_alpha = image_alpha;
    out->image_angle = image_angle;
    out->state = state;
    out->hot_key = hot_key;
    out->click_code = click.code;
    out->click_data = click.data;
    out->click_target = click.target;
}

// Takes the look over without repainting. Only the aux colour reaches the plane at once; the other
// values show at the next Refresh. The click data pointer is copied as it is, so both buttons may
// then refer to the same data.
void ButtonWidget::CopyLookIn(const ButtonLook& in) {
    look_mode = in.look_mode;
    // strnlen bounds the read, because the incoming array need not hold a terminator within its
    // first 255 bytes.
    caption =
        CutUtf8(std::string(in.caption, strnlen(in.caption, kCaptionMax)).c_str(), kCaptionMax);
    caption_x = in.caption_x;
    caption_y = in.caption_y;
    SetAuxColor(in.aux_color);
    back_color = in.back_color;
    border_color = in.border_color;
    image_look = in.image;
    image_alpha = in.image_alpha;
    image_angle = in.image_angle;
    state = in.state;
    hot_key = in.hot_key;
    click = CallbackCommand{in.click_code, in.click_data, in.click_target, kDataLent};
}

int ButtonWidget::OnEvent(const CallbackCommand& record) {
    // The cast is made before the code is known, and data has other types for other codes. Only
    // the drag and key cases may read through input.
    auto* input = static_cast<const InputState*>(record.data);
    switch (record.code) {
        case kSlotEnter:
            state = (state & ~(kButtonHovered | kButtonNormal)) | kButtonHovered;
            PlaySoundId(hover_sound);
            SetPlaneAlpha(1.0);
            return 1;
        case kSlotLeave:
            PlaySoundId(leave_sound);
            state = (state & ~kButtonHovered) | kButtonNormal;
            SetPlaneAlpha(0.8);
            return 1;
        case kSlotLeftDown:
            PlaySoundId(press_sound);
            state |= kButtonPressed;
            SetPlaneAlpha(0.3);
            return 1;
        case kSlotLeftUp:
            state = kButtonNormal;
            SetPlaneAlpha(1.0);
            return 1;
        case kSlotClick:
            Click();
            return 1;
        case kSlotLeftDrag:
            if (input) {
                MoveTo(input->x, input->y);
            }
            return 1;
        case kEventRefresh:
            Refresh();
            return 1;
        case kSlotKeyDown: {
            Entity* plane = GetPlane();
            // Hot key 0 means none. A key press counts as a click only while the button is visible
            // and enabled for clicks, and it leaves the state bits alone.
            if (input && hot_key != 0 && input->key_down == hot_key && own_control &&
                own_control->IsClickEnabled() && plane && plane->visible) {
                PlaySoundId(press_sound);
                Click();
            }
            return 1;
        }
        case kEventDisabled:
            // Disabling shares the pressed bit, so a later Refresh keeps the alpha at 0.3.
            // Enabling clears it again: state 6 becomes 2.
            state |= kButtonPressed;
            SetPlaneAlpha(0.3);
            return 1;
        case kEventEnabled:
            state &= ~kButtonPressed;
            SetPlaneAlpha(0.8);
            return 1;
        case kEventSetCaption:
            // Data is the new UTF-8 text; null clears the caption. The layout gets zero margins
            // and size 0, and the button is repainted.
            SetCaption(static_cast<const char*>(record.data), 0, 0, 1, 0);
            return 1;
        case kEventStateOut:
            if (record.data) {
                CopyLookOut(static_cast<ButtonLook*>(record.data));
            }
            return 0;
        case kEventStateIn:
            if (record.data) {
                CopyLookIn(*static_cast<const ButtonLook*>(record.data));
            }
            return 0;
        case kEventUserDataOut:
            // Copies user_size bytes, so the receiver's buffer must be at least that large. The
            // opposite code below overwrites the block in place with the same number of bytes and
            // never replaces or resizes it.
            if (record.data && user_data && user_size > 0) {
                std::memcpy(record.data, user_data, static_cast<size_t>(user_size));
            }
            return 0;
        case kEventUserDataIn:
            if (record.data && user_data && user_size > 0) {
                std::memcpy(user_data, record.data, static_cast<size_t>(user_size));
            }
            return 0;
        default:
            return 1;
    }
}

// TextButton ----------------------------------------------------------------------------------

int TextButton::OnEvent(const CallbackCommand& record) {
    if (record.code != kSlotClick) {
        return ButtonWidget::OnEvent(record);
    }
    MorvaneCore* registry = core;
    int32_t control_id = GetControlId();
    // The click command goes out before anything is deleted, so its receiver still finds the box
    // and the button in place.
    int result = ButtonWidget::OnEvent(record);
    // The click's receiver may have taken the button away already.
    Control* control = registry ? registry->FindControl(control_id) : nullptr;
    if (!control || control->owner != this) {
        return result;
    }
    Entity* entity = registry->FindEntity(control->entity_id);
    if (!entity) {
        return result;
    }
    // With the entity 12 inside parent 7, close_box set gives 7 and close_box clear gives 12. A
    // button without a parent deletes its own entity either way.
    int32_t doomed = close_box && entity->parent ? entity->parent->id : entity->id;
    // Deleting the box (or the button's own entity) deletes this button: nothing of it is
    // touched after.
    registry->DeleteEntity(doomed);
    return result;
}

// ImageButton ---------------------------------------------------------------------------------

int ImageButton::OnCreate() {
    RouteOwnEvents();
    return 0;
}

void ImageButton::OnRemove() {
    // The flag is cleared along with the pointer, so the destructor can repeat this call without a
    // second free.
    if (owns_block) {
        std::free(owned_block);
    }
    owned_block = nullptr;
    owns_block = 0;
}

int ImageButton::Create(const char* image_name, int32_t code, void* data, int32_t target) {
    if (!core || !own_control) {
        return 0;
    }
    ImageRect rect = engine_api::GetImageRectByName(image_name, 0);
    Entity* image = engine_api::CreateImageEntityFromRect(*core, kButtonLayer, -100000, -100000,
                                                          rect, "", engine_api::kNoColor);
    if (!image) {
        return 0;
    }
    click = CallbackCommand{code, data, target, kDataLent};
    // From here on GetImageEntity works. If the overlay below cannot be made, the result is 0 but
    // the image stays bound and the click command stays set.
    BindEntity(image);
    // The overlay takes its position and size from the image just created, so it covers the image
    // exactly before the two are linked.
    Entity* overlay = engine_api::CreatePlaneEntity(*core, kButtonLayer, image->GetX(),
                                                    image->GetY(), image->GetWidth(),
                                                    image->GetHeight(), engine_api::kNoColor, "");
    if (!overlay) {
        return 0;
    }
    overlay_id = overlay->id;
    return static_cast<int>(image->AttachChild(overlay, 0x1C06F));
}

// OnEvent uses frame 0 for normal, 1 for hovered, 2 for pressed and 3 for disabled, so the image
// needs its frames in that order.
void ImageButton::SetFrame(int32_t n) {
    if (Entity* image = GetImageEntity()) {
        image->SetFrame(n);
    }
}

// The order here is press, hover, leave, while ButtonWidget::SetSoundIds takes hover, press,
// leave.
void ImageButton::SetSounds(const ScriptValue& press, const ScriptValue& hover,
                            const ScriptValue& leave) {
    press_sound = press;
    hover_sound = hover;
    leave_sound = leave;
}

void ImageButton::SetOwnedBlock(void* block) {
    if (owns_block) {
        std::free(owned_block);
    }
    owned_block = block;
    owns_block = block ? 1 : 0;
}

void ImageButton::PlaySound(const ScriptValue& value) {
    if (value.text().empty() || !core) {
        return;
    }
    // The type is detected on a copy because the stored value is const. Text detected as an
    // integer is played as a resource id, with 0 staying silent; other text is played by name.
    ScriptValue typed = value;
    typed.DetectType();
    if (typed.type() == ScriptValue::kInteger) {
        int id = typed.ToInt();
        if (id != 0) {
            core->sound_player().PlayResource(id, "sound");
        }
        return;
    }
    core->sound_player().PlayNamed(typed.text());
}

void ImageButton::Click() {
    CallbackCommand command = click;
    command.data_rule = kDataLent;
    core->DispatchCommand(&command, 0);
}

int ImageButton::OnEvent(const CallbackCommand& record) {
    auto* input = static_cast<const InputState*>(record.data);
    switch (record.code) {
        case kSlotEnter:
            PlaySound(hover_sound);
            SetFrame(1);
            break;
        case kSlotLeave:
            PlaySound(leave_sound);
            SetFrame(0);
            break;
        case kSlotLeftDown:
            PlaySound(press_sound);
            SetFrame(2);
            break;
        // Releasing the button shows the hover frame rather than frame 0; the leave event brings
        // frame 0 back.
        case kSlotLeftUp:
            SetFrame(1);
            break;
        case kSlotClick:
            Click();
            break;
        case kSlotLeftDrag:
            if (input) {
                MoveTo(input->x, input->y);
            }
            break;
        case kSlotKeyDown: {
            Entity* image = GetImageEntity();
            if (input && hot_key != 0 && input->key_down == hot_key && own_control &&
                own_control->IsClickEnabled() && image && image->visible) {
                PlaySound(press_sound);
                Click();
            }
            break;
        }
        case kEventDisabled:
            SetFrame(3);
            break;
        case kEventEnabled:
            SetFrame(0);
            break;
        default:
            break;
    }
    return 1;
}
