// Widgets: ready-made interactive objects. A Widget owns a control bound to one entity and
// offers the entity's geometry operations in a form that keeps the mouse hover right.
// ButtonWidget is a button drawn on its own plane (back colour or image, border, caption, an
// alpha per state, a sound per state, a click command); TextButton is the message box's button
// that closes its box; ImageButton shows one frame of an image per state.
//
// A widget's control is bound to its entity with flags 0x90: control and entity live and die
// together, and deleting the control deletes the widget.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/core_object.h"
#include "engine/core/image_rect.h"
#include "engine/core/rect.h"
#include "engine/script/script_value.h"

class Entity;

// Control events a button routes to itself when it is registered.
constexpr int32_t kButtonRoutedSlots[] = {2, 3, 4, 5, 8};

class Widget : public InteractiveObject {
public:
    // The entity the own control is bound to, null without one.
    Entity* GetEntity() const;

    virtual void BindEntity(Entity* entity);
    virtual void MoveBy(int32_t dx, int32_t dy);
    virtual void MoveTo(int32_t x, int32_t y);
    virtual void SetDepth(int32_t depth);
    virtual void SetSize(int32_t width, int32_t height);
    virtual void Scale(double sx, double sy);
    virtual void SetAlpha(double alpha);
    virtual void SetDrawFlags(uint32_t flags);
    virtual void SetClipRect(const RECT& rect);
    virtual void RotateBy(double delta);
    virtual void SetAngle(double angle);
    virtual void RotateAbout(int32_t px, int32_t py, double angle);
    virtual void Show();
    virtual void Hide();
    virtual void SetEnabled(int32_t on);
    virtual void SetFocus();
    virtual void KillFocus();
    virtual int32_t Capture();
    virtual void ReleaseCapture();
    virtual void SetParentControl(int32_t control_id);
    virtual void LinkControl(Control* control);
    // Slots outside 0..29 are ignored; code 0 stores the slot number.
    virtual void SetEvent(int32_t slot, int32_t code, void* data);
    // Posts engine command 84 when the hover no longer matches what the entity shows.
    virtual void RefreshHover();

    int32_t IsVisible() const;

protected:
    // Routes the own control's enter, leave, down, up and click slots to the widget itself.
    void RouteOwnEvents();
    // Runs `change` on the entity, commits, and refreshes the hover when asked.
    template <class Work>
    void Apply(Work work, bool refresh_hover);
};

// The rotated box test of the widgets: the point turned about the entity's centre by minus its
// angle lies strictly inside the box.
bool InsideRotatedBox(const Entity& entity, int32_t x, int32_t y);

// Look fields of a button, as codes 72 and 73 copy them out and in. Plain data: never the
// plane, control or owner links.
struct ButtonLook {
    int32_t look_mode;
    char caption[256];
    int32_t caption_x;
    int32_t caption_y;
    uint32_t aux_color;
    uint32_t back_color;
    uint32_t border_color;
    ImageRect image;
    double image_alpha;
    double image_angle;
    uint32_t state;
    int32_t hot_key;
    int32_t click_code;
    void* click_data;
    int32_t click_target;
};

// Button states.
constexpr uint32_t kButtonHovered = 0x1;
constexpr uint32_t kButtonNormal = 0x2;
constexpr uint32_t kButtonPressed = 0x4;  // pressed or disabled

class ButtonWidget : public Widget {
public:
    static constexpr size_t kCaptionMax = 255;

    // The registry's destruction deletes objects without OnRemove: the block goes here too.
    ~ButtonWidget() override { ButtonWidget::OnRemove(); }
    void OnRemove() override;
    int OnEvent(const CallbackCommand& record) override;
    int OnCreate() override;

    // The look operation the creation runs, then the after-creation hook.
    virtual void InitLook();
    virtual void AfterCreate() {}

    int Create(int32_t code, int32_t x, int32_t y, int32_t width, int32_t height, int32_t visible);
    int CreateWithCommand(int32_t target, int32_t code, void* data, int32_t x, int32_t y,
                          int32_t width, int32_t height, int32_t visible);

    void SetBackColor(uint32_t color, int32_t redraw);
    void SetImage(const ImageRect& rect, double angle, double alpha, int32_t redraw);
    void SetBorderColor(uint32_t color, int32_t redraw);
    void SetAuxColor(uint32_t color);
    void SetTextColor(uint32_t color, int32_t redraw);
    // The caption is UTF-8, cut to 255 bytes at a character boundary.
    void SetTextAt(int32_t x, int32_t y, const char* text, int32_t redraw);
    void SetCaption(const char* text, int32_t margin_x, int32_t margin_y, int32_t redraw,
                    int32_t size);
    void SetUserPointer(void* pointer) { user_pointer = pointer; }
    // Takes a std::malloc block of `size` bytes (freed when the button goes).
    void SetUserData(void* block, int32_t size);
    void SetHotKey(int32_t key) { hot_key = key; }
    void SetSoundIds(int32_t hover, int32_t press, int32_t leave);
    void Refresh();

    Entity* GetPlane() const { return GetEntity(); }

    int32_t look_mode = 2;
    std::string caption;
    int32_t caption_x = 0;
    int32_t caption_y = 0;
    uint32_t aux_color = 0;
    uint32_t back_color = 0xff00ff;
    uint32_t border_color = 0xff00ff;
    ImageRect image_look{};
    double image_alpha = 1.0;
    double image_angle = 0;
    uint32_t state = kButtonHovered | kButtonNormal;
    int32_t hot_key = 0;
    CallbackCommand click{};
    int32_t hover_sound = 0;
    int32_t press_sound = 0;
    int32_t leave_sound = 0;
    void* user_pointer = nullptr;
    void* user_data = nullptr;
    int32_t user_size = 0;

protected:
    void SetPlaneAlpha(double alpha);
    void PlaySoundId(int32_t id);
    void Click();
    void CopyLookOut(ButtonLook* out) const;
    void CopyLookIn(const ButtonLook& in);
};

class TextButton : public ButtonWidget {
public:
    int OnEvent(const CallbackCommand& record) override;
    void SetCloseBox(int32_t flag) { close_box = flag; }

    int32_t close_box = 0;
};

class ImageButton : public Widget {
public:
    ~ImageButton() override { ImageButton::OnRemove(); }
    void OnRemove() override;
    int OnEvent(const CallbackCommand& record) override;
    int OnCreate() override;

    // The look operation: the image entity (off screen on layer 4) from frame 0 of the named
    // image, the click command, the overlay plane linked to it. Returns the attach result.
    virtual int Create(const char* image_name, int32_t code, void* data, int32_t target);
    // The after-creation hook: frame n of the image.
    virtual void SetFrame(int32_t n);

    void SetSounds(const ScriptValue& press, const ScriptValue& hover, const ScriptValue& leave);
    std::string GetTipText() const { return tip.GetText(); }
    void SetTipNumber(int32_t n) { tip = ScriptValue::FromInt(n); }
    void SetHotKey(int32_t key) { hot_key = key; }
    // Takes a std::malloc block, freed when the button goes.
    void SetOwnedBlock(void* block);
    void PlaySound(const ScriptValue& value);

    Entity* GetImageEntity() const { return GetEntity(); }

    int32_t overlay_id = 0;
    ScriptValue hover_sound;
    ScriptValue leave_sound;
    ScriptValue press_sound;
    ScriptValue tip;
    CallbackCommand click{};
    int32_t hot_key = 0;
    void* owned_block = nullptr;
    int32_t owns_block = 0;

private:
    void Click();
};

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string CutUtf8(const char* text, size_t max);
