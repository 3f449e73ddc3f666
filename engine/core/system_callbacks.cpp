// The system object's own commands (codes 31..96), its console and its message box.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/button_frame.h"
#include "engine/core/engine_api.h"
#include "engine/core/engine_clock.h"
#include "engine/core/engine_host.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/message_box.h"
#include "engine/core/morvane_system.h"
#include "engine/core/widget.h"
#include "engine/render/plane.h"
#include "engine/render/renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_host.h"
#include "platform/sys/codepage.h"

namespace {

// Subtracting this base turns a reaction code into the event slot number that RunReaction switches
// on: codes 35..65 give slots 0..30. OnSystemCallback tests the same range with literal numbers,
// so a change here has to be made there too.
constexpr int32_t kReactionBase = 35;
constexpr int32_t kBoxLayer = 4;
constexpr uint32_t kBoxButtonLink = 0x1802F;

// The format attribute makes the compiler check each argument against its conversion, numbering
// the format as parameter 1 and the first value as parameter 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a result longer than 2047 bytes is cut there. The return
// statement copies the buffer into a string up to its NUL.
std::string Format(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Whether a pointer a command carries is still a live entry of the registry: such commands
// may wait in the queue while their object goes.
bool IsLiveObject(MorvaneCore& core, const void* pointer) {
    // Only addresses are compared and the pointer is never followed, so this works even when the
    // object behind it has already been destroyed. The cost is one pass over the whole registry.
    for (CoreObject* object : core.objects()) {
        if (object == pointer) {
            return true;
        }
    }
    return false;
}

// Returns the id of the entity stored at that address, or 0 when none is. Callers delete by id, so
// a pointer that has gone stale simply leads to no deletion. LiveControlId does the same for
// controls.
int32_t LiveEntityId(MorvaneCore& core, const void* pointer) {
    for (const auto& [id, entity] : core.entities()) {
        if (&entity == pointer) {
            return id;
        }
    }
    return 0;
}

int32_t LiveControlId(MorvaneCore& core, const void* pointer) {
    for (const auto& [id, control] : core.controls()) {
        if (&control == pointer) {
            return id;
        }
    }
    return 0;
}

}  // namespace

// Alpha change per step for the fade-out of a popup; a longer duration gives a smaller step. The
// middle range joins the two fixed ends: 1000 gives -100/1000 = -0.1, 4000 gives -0.025 and 10000
// gives -0.01. The first test also keeps a duration of 0 away from the division.
double PopupFadeStep(uint32_t duration) {
    if (duration <= 999) {
        return -0.1;
    }
    if (duration <= 10000) {
        return -100.0 / duration;
    }
    return -0.01;
}

// Default reactions of a control to the mouse, applied to the entity the control is bound to. The
// control comes from state->hovered_control, not from the command's target. A null state, an
// unknown control or a control without an entity gives 1 and changes nothing; otherwise the result
// is 0, even for a slot that has no reaction.
int MorvaneSystem::RunReaction(int32_t code, void* data) {
    auto* state = static_cast<InputState*>(data);
    Control* control = state && core ? core->FindControl(state->hovered_control) : nullptr;
    Entity* entity = control ? core->FindEntity(control->entity_id) : nullptr;
    if (!entity) {
        return 1;
    }
    switch (code - kReactionBase) {
        // Entering and releasing both end at full opacity, so a button that was dimmed to 0.3 by a
        // press returns to its hovered look on release, while leaving it settles at 0.8.
        case kSlotEnter:
        case kSlotLeftUp:
            entity->SetAlpha(1.0);
            entity->Commit();
            break;
        case kSlotLeave:
            entity->SetAlpha(0.8);
            entity->Commit();
            break;
        case kSlotLeftDown:
            entity->SetAlpha(0.3);
            entity->Commit();
            break;
        case kSlotClick:
            // Slot 25 holds the command to run on a click. The click slot itself is taken by the
            // code that led here, so the real action is kept aside and relayed. With no entry in
            // slot 25 the click does nothing.
            if (ControlEvent* relay = control->FindEventSlot(25)) {
                // The relayed entry stays in the slot for the next click: its data is lent.
                CallbackCommand command{relay->code, relay->data, relay->target, kDataLent};
                core->DispatchCommand(&command, 0);
            }
            break;
        case kSlotLeftDrag:
            entity->MoveBy(state->dx, state->dy);
            entity->Commit();
            break;
        default:
            break;
    }
    return 0;
}

// Dispatches one system command by code. Codes 35..65 go to RunReaction before the switch is
// reached; the remaining ones are handled case by case, and an unknown code is logged and answered
// with 1. Without a core nothing runs and the result is 1 as well.
int MorvaneSystem::OnSystemCallback(int32_t code, void* data, int32_t) {
    if (!core) {
        return 1;
    }
    if (code >= 35 && code <= 65) {
        return RunReaction(code, data);
    }
    // What the data word means depends on the code: an InputState for 82, 83 and 86, a registry
    // object for 67 and 93, an entity for 94, a control for 95, a text for 88 and a plain number
    // for 85. It must therefore not be read through this pointer before the switch has chosen a
    // case.
    auto* state = static_cast<InputState*>(data);
    switch (code) {
        case 66:
        case 68:
        case 81:
        case 87:
            return 0;
        case 67:
            // The liveness test has to come before the dynamic_cast, which reads the object
            // itself. An object of another type becomes null in the cast, and ResetFrameButtons
            // returns at once on null.
            if (data && IsLiveObject(*core, data)) {
                ResetFrameButtons(dynamic_cast<BUTTONFRAME*>(static_cast<CoreObject*>(data)));
            }
            return 0;
        case 82:
            if (state) {
                EngineHost& host = GetEngineHost();
                host.addChatLine(Format("MousePoint:(%d,%d)\r\n", state->x, state->y));
                host.addChatLine(Format("GetObject:%d\r\n", state->hovered_control));
            }
            return 1;
        case 83: {
            Control* control = state ? core->FindControl(state->hovered_control) : nullptr;
            Entity* entity = control ? core->FindEntity(control->entity_id) : nullptr;
            if (entity) {
                POINT at;
                // The mouse position is in screen coordinates while MoveTo is given layer
                // coordinates, so the point is converted through the entity before the move.
                entity->ScreenToLayer(&at, state->x, state->y);
                entity->MoveTo(at.x, at.y);
                entity->Commit();
            }
            return 1;
        }
        case 84:
            if (InputDispatcher* input = GetInputDispatcher()) {
                input->RefreshHover();
            }
            return 0;
        case 85:
            // The cursor number travels in the data word itself.
            SetCursorId(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
            return 0;
        case 86:
            if (state) {
                EdgeScroll(state);
            }
            return 1;
        case 88:
            if (data) {
                PopupText(static_cast<const char*>(data), 1, 1000, -1000, -1000, 100, 80, 0, 0, 0);
            }
            return 1;
        case 91:
            return OnShowTip(data);
        case 92:
            return OnHideTip();
        case 93:
            if (data && IsLiveObject(*core, data)) {
                auto* object = static_cast<CoreObject*>(data);
                // An interactive object is let go through its own Release, any other one is taken
                // out of the registry directly. As in case 67, the registry check must precede the
                // cast.
                if (auto* interactive = dynamic_cast<InteractiveObject*>(object)) {
                    interactive->Release();
                } else {
                    core->RemoveObject(object);
                }
            }
            return 0;
        case 94:
            if (int32_t id = data ? LiveEntityId(*core, data) : 0) {
                core->DeleteEntity(id);
            }
            return 0;
        case 95:
            if (int32_t id = data ? LiveControlId(*core, data) : 0) {
                core->DeleteControl(id);
            }
            return 0;
        default:
            Log("警告：一个未响应的系统回调命令:%d", code);
            return 1;
    }
}

// Returns 1 when the text was a console command and 0 when it was not, null included. The
// comparison covers the whole text and is case-sensitive, so a trailing space or an extra argument
// makes a command unknown.
int MorvaneSystem::OnConsoleCommand(const char* text) {
    if (!text) {
        return 0;
    }
    std::string word(text);
    if (word == "/showsystem") {
        ShowStatistics();
    } else if (word == "/logon") {
        SetLogging(1);
    } else if (word == "/logoff") {
        SetLogging(0);
    } else if (word == "/showfps") {
        SetShowFps(1);
    } else if (word == "/hidefps") {
        SetShowFps(0);
    } else if (word == "/invalidate need") {
        SetFullRedraw(0);
    } else if (word == "/invalidate fullscreen") {
        SetFullRedraw(1);
    } else if (word == "/show invalidatearea") {
        SetShowInvalidArea(1);
    } else if (word == "/hide invalidatearea") {
        SetShowInvalidArea(0);
    } else if (word == "/endgame") {
        GetEngineHost().requestQuit();
    } else if (word == "/showgameset") {
        ShowScreenSettings();
    } else {
        return 0;
    }
    return 1;
}

// Turns an existing plane entity into a message box: fits the surface to the text, draws text and
// border, adds a control for dragging and, if asked for, the buttons. PopupText creates the plane
// and passes its id in box_entity. A missing entity or one without a surface leaves everything
// untouched.
void MorvaneSystem::ShowMessageBox(MessageBoxInfo* info) {
    if (!info || !core) {
        return;
    }
    Entity* box = core->FindEntity(info->box_entity);
    if (!box || !Plane(*box).Surface()) {
        return;
    }
    Plane plane(*box);
    box->SetDepth(10000 + EngineRand() % 10000);
    plane.SetBackColor(255);
    TextRenderer* shared = SystemTextRenderer();
    plane.SetFontRenderer(shared, 1);
    // Height of one text line, from which the button layout is derived. With a font size of 16 and
    // a row space of 4, h is 20: the surface grows by 40 for the button area, and each button is
    // requested 60 wide and 40 high.
    int32_t h = shared->style().size + shared->style().row_space;
    std::string text = platform::Utf8ToGbk(info->text);
    plane.SetTextFit(text.c_str());
    PlaneSurface* surface = plane.Surface();
    if (info->flags & (kBoxOk | kBoxOkCancel)) {
        plane.ResizeSurface(surface->width, surface->height + 2 * h);
    }
    box->SetSize(surface->width, surface->height + h);
    plane.SetBackColor(0x3FC069);
    plane.SetTextColor(0xFFFFFF);
    plane.DrawText(0, 0, text.c_str());
    plane.DrawBorder(0);
    box->Commit();
    int32_t box_id = box->id;
    Control* drag = core->CreateBoundControl(box_id, kControlWidget);
    if (drag) {
        drag->SetEventCode(kSlotLeftDrag, kReactionBase, 0, nullptr);
    }
    // Without the kBoxOk bit the box stays plain text with no buttons; this is how it ends for a
    // PopupText call with flags 0.
    if (!(info->flags & kBoxOk)) {
        return;
    }
    int32_t w = surface->width;
    int32_t left = box->GetLeft();
    int32_t bottom = box->GetBottom();
    struct Spec {
        int32_t code;
        int32_t x;
        const char* caption;
    };
    // The button list is settled first so that one loop can build either layout. Two buttons stand
    // at one and two thirds of the width: with left 100 and w 300 their x values are 200 and 300.
    // A single button takes the x of the box.
    std::vector<Spec> buttons;
    if (info->flags & kBoxOkCancel) {
        buttons.push_back(Spec{info->ok_code, left + w / 3, "确定"});
        buttons.push_back(Spec{info->cancel_code, left + 2 * w / 3, "取消"});
    } else {
        buttons.push_back(Spec{info->ok_code, box->GetX(), "确定"});
    }
    for (const Spec& spec : buttons) {
        TextButton* button =
            CreateTextButton(spec.code, info->target, spec.x, bottom - h, 3 * h, 2 * h, 1);
        // Creating a button adds to the core's tables, so the box is looked up again by id on each
        // turn instead of trusting the earlier pointer. If the button or the box is missing, that
        // button is left as it is.
        box = core->FindEntity(box_id);
        if (!button || !box) {
            continue;
        }
        button->SetBackColor(0xFFFFFF, 0);
        button->SetAuxColor(0);
        button->SetTextAt(0, 0, spec.caption, 1);
        Entity* plane_of_button = button->GetPlane();
        if (!plane_of_button) {
            continue;
        }
        plane_of_button->SetDepth(box->GetDepth() + 1);
        plane_of_button->Commit();
        button->SetCloseBox(1);
        box->AttachChild(plane_of_button, kBoxButtonLink);
    }
}

// Creates a plane on the box layer, lets ShowMessageBox fill it and then sets up its fades. An x
// or y of -1000 stands for the middle of the screen, so on an 800x600 screen both defaults give
// 400, 300. The text may be shortened on the way into the fixed field of MessageBoxInfo.
void MorvaneSystem::PopupText(const char* text, int32_t flags, uint32_t duration, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t ok_code,
                              int32_t cancel_code, int32_t target) {
    if (!core) {
        return;
    }
    MessageBoxInfo info{};
    info.flags = flags;
    // The cut leaves one byte of the field free. Since info starts zeroed, that byte ends the text
    // after the memcpy, which copies no terminator itself.
    std::string cut = CutUtf8(text, sizeof info.text - 1);
    std::memcpy(info.text, cut.data(), cut.size());
    info.ok_code = ok_code;
    info.cancel_code = cancel_code;
    info.target = target;
    info.duration = duration;
    info.width = width;
    info.height = height;
    if (x == -1000) {
        x = GetScreenWidth() / 2;
    }
    if (y == -1000) {
        y = GetScreenHeight() / 2;
    }
    Entity* plane =
        engine_api::CreatePlaneEntity(*core, kBoxLayer, x, y, width, height, 0xff00ff, "");
    if (!plane) {
        return;
    }
    int32_t id = plane->id;
    info.box_entity = id;
    ShowMessageBox(&info);
    // ShowMessageBox creates further controls and entities, so only the id is carried across the
    // call and the pointer is fetched anew.
    plane = core->FindEntity(id);
    if (!plane) {
        return;
    }
    plane->SetAlpha(0.1);
    ShowObject(plane, 1);
    double step = PopupFadeStep(duration);
    // With flags set, the box fades in and its fade-out is prepared but suspended at once, so it
    // doesn't start on its own. With flags 0, both fades are requested under one new event id and
    // neither is suspended here.
    if (flags != 0) {
        engine_api::AnimateAlpha(*core, plane, 0.1, 1.0, 0, 0, 0, nullptr, 0, 0);
        int32_t out = engine_api::AnimateAlpha(*core, plane, step, 0.0, 0, 0, 0, nullptr, 0, 0);
        if (out != 0) {
            engine_api::SuspendApply(*core, out, 0);
        }
        return;
    }
    int32_t event = core->NewEventId();
    engine_api::AnimateAlpha(*core, plane, 0.1, 1.0, event, 0, 0, nullptr, 0, 0);
    engine_api::AnimateAlpha(*core, plane, step, 0.0, event, 0, 0, nullptr, 1, 0);
}

// Returns the single-bitmap buttons of a frame to their idle state: background cleared, control
// enabled and the leave event sent as if the mouse had moved off. Slots without a control or
// entity, and entities of another kind, are skipped.
void MorvaneSystem::ResetFrameButtons(BUTTONFRAME* frame) {
    if (!frame || !core) {
        return;
    }
    for (int32_t i = 0; i < frame->slot_count(); ++i) {
        Control* control = frame->GetButton(i);
        Entity* entity = control ? core->FindEntity(control->entity_id) : nullptr;
        if (!entity || entity->kind != BIT_SINGLE) {
            continue;
        }
        entity->SetBackColor(0);
        entity->Commit();
        // The id is saved before SetEnabled because the control pointer may not outlive that call;
        // the lookup afterwards gives either the current control or null.
        int32_t id = control->id;
        control->SetEnabled(1);
        // The enable notice may have changed the control's table.
        control = core->FindControl(id);
        if (ControlEvent* entry = control ? control->FindEventSlot(kSlotLeave) : nullptr) {
            CallbackCommand command{entry->code, entry->data, entry->target, kDataLent};
            core->DispatchCommand(&command, 0);
        }
        // Must run before the loop reads the frame again, since the slot count and the next button
        // are both fetched through it.
        if (!IsLiveObject(*core, frame)) {
            return;  // a handler took the frame away
        }
    }
}

// Scrolls the view while the mouse is within 10 pixels of a screen edge, but only when it is over
// an existing control; otherwise it returns 0. Without a renderer the cursor is still moved and
// only the scrolling is dropped.
int MorvaneSystem::EdgeScroll(const InputState* state) {
    if (!state || !core || !core->FindControl(state->hovered_control)) {
        return 0;
    }
    int32_t x = state->x;
    int32_t y = state->y;
    int32_t w = GetScreenWidth();
    int32_t h = GetScreenHeight();
    int32_t s = scroll_speed();
    int32_t left = window_left();
    int32_t top = window_top();
    EngineHost& host = GetEngineHost();
    Renderer* renderer = GetRenderer();
    auto scroll = [&](int32_t dx, int32_t dy) {
        if (renderer) {
            renderer->ScrollView(dx, dy);
        }
    };
    // The edge tests are independent, so a corner scrolls along both axes. At a width of 800 this
    // strip is x 791..800 and the cursor is put back to 790, just outside it, so further scrolling
    // needs a new push to the edge.
    if (w - 10 < x && x <= w) {
        host.warpCursor(left + w - 10, top + y);
        scroll(s, 0);
    }
    if (0 <= x && x < 10) {
        host.warpCursor(left + 10, top + y);
        scroll(-s, 0);
    }
    if (0 <= y && y < 10) {
        host.warpCursor(left + x, top + 10);
        scroll(0, -s);
    }
    if (h - 10 < y && y <= h) {
        host.warpCursor(left + x, top + h);
        scroll(0, s);
    }
    return 1;
}

void MorvaneSystem::ShowStatistics() {
    if (!core) {
        return;
    }
    ResourceManager& resources = ResourceManager::Instance();
    ScriptHost* scripts = GetScriptHost();
    const int values[] = {
        static_cast<int>(core->EntityCount()),
        static_cast<int>(core->ControlCount()),
        static_cast<int>(core->ApplyCount()),
        resources.GetResourceCount(),
        resources.GetPaletteCount(),
        static_cast<int>(core->ObjectCount()),
        static_cast<int>(resources.GetMemResBytes()),
        static_cast<int>(core->CommandCount()),
        resources.GetSampleCount(),
        scripts ? scripts->GetLoadedCount() : 0,
        scripts ? scripts->GetRunningCount() : 0,
    };
    // Names and values are matched by index, 11 of each. A new counter needs an entry at the same
    // position in both arrays, because the loop length comes from values alone.
    static const char* const kNames[] = {"实体",   "控件",     "动画申请", "资源",
                                         "调色板", "核心类",   "系统内存", "消息",
                                         "音效",   "加载脚本", "运行脚本"};
    std::string text = "<rightmargin=20;leftmargin=20>";
    for (size_t i = 0; i < std::size(values); ++i) {
        text += Format(" %s：<color=%d>%d<color=%d;break>", kNames[i], 255, values[i], 0xFFFFFF);
    }
    PopupText(text.c_str(), 1, 1000, -1000, -1000, 100, 80, 0, 0, 0);
}

// Each setting uses three arguments in a row: the color 255, the value and the color 0xFFFFFF. A
// setting added to the text needs all three in that order.
void MorvaneSystem::ShowScreenSettings() {
    // The "/c(...)" and "/n" marks are shown as they stand.
    std::string text = Format(
        "屏幕逻辑宽度:/c(%d)%d/c(%d)/n "
        "屏幕逻辑高度:/c(%d)%d/c(%d)/n\t屏幕设备宽度:/c(%d)%d/c(%d)/n "
        "屏幕设备高度:/c(%d)%d/c(%d)/n 鼠标移动速度:/c(%d)%d/c(%d)/n",
        255, logical_width(), 0xFFFFFF, 255, logical_height(), 0xFFFFFF, 255, device_width(),
        0xFFFFFF, 255, device_height(), 0xFFFFFF, 255, scroll_speed(), 0xFFFFFF);
    PopupText(text.c_str(), 1, 1000, -1000, -1000, 100, 80, 0, 0, 0);
}
