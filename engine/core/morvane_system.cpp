/*
 * Runs an engine instance from start-up to shutdown, turning window events and timer ticks into
 * dispatcher input and finished frames. The host is expected to call Init, then InitScreen, then
 * Render and Blit repeatedly, and finally Shutdown. A frame starts in the render surface, may be
 * copied to the overlay surface for debug marks, and is stretched when the logical and device
 * sizes differ. The output pointer follows it through these stages, so painting copies from
 * wherever it ended. The shutdown flag, the screen sizes and the dispatcher pointer together
 * decide whether input and drawing are let through.
 */
#include "engine/core/morvane_system.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "engine/core/engine_host.h"
#include "engine/core/engine_log.h"
#include "engine/core/input_dispatcher.h"
#include "engine/render/renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_host.h"
#include "platform/gdi/font.h"

namespace {

// The overlay's pen and text colours as canvas pixels (blue, green, red, alpha).
constexpr uint32_t kOverlayPen = 0xff27fe2d;   // RGB(39, 254, 45)
constexpr uint32_t kOverlayText = 0xffff0000;  // pure red
constexpr int kOverlayFontSize = 16;

// Mixes one colour into a pixel by coverage: 0 keeps the old value and 255 gives the colour
// exactly. With the red text colour at coverage 128 over a red byte of 100, the result is (255 *
// 128 + 100 * 127) / 255 = 177, rounded down.
void BlendPixel(uint8_t* p, uint32_t color, int coverage) {
    const int channels[3] = {static_cast<int>(color & 0xff), static_cast<int>((color >> 8) & 0xff),
                             static_cast<int>((color >> 16) & 0xff)};
    for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<uint8_t>((channels[c] * coverage + p[c] * (255 - coverage)) / 255);
    }
    // The pixel ends up opaque whatever the coverage; only the three colour channels are mixed.
    p[3] = 0xff;
}

// ASCII text on a transparent background, as the overlay's text output draws it.
void DrawOverlayText(platform::Surface& surface, int x, int y, const std::string& text,
                     uint32_t color) {
    platform::Font* font = platform::GetFont("", kOverlayFontSize, 400, false, false);
    // BlendPixel writes four bytes per pixel, so a surface of another depth gets no text.
    if (!font || surface.depth() != 32) {
        return;
    }
    std::vector<uint8_t> coverage(platform::kGlyphBufferBytes);
    // Half the font size, rounded up: (16 + 1) / 2 = 8 pixels for each character, so "FCT:30"
    // takes 48 pixels.
    const int advance = (kOverlayFontSize + 1) / 2;
    for (char ch : text) {
        // One buffer serves the whole string, so it is cleared for each character to keep the
        // previous glyph from showing through.
        std::fill(coverage.begin(), coverage.end(), 0);
        if (platform::DrawGlyph(font, &ch, 1, coverage.data())) {
            // Four rows beyond the font size are scanned, 20 in all. The loops stop at the right
            // and bottom edges, while pixels left of or above the surface are skipped one by one,
            // because later ones may still be visible.
            for (int gy = 0; gy < kOverlayFontSize + 4 && y + gy < surface.height(); ++gy) {
                for (int gx = 0; gx < advance && x + gx < surface.width(); ++gx) {
                    int c = coverage[static_cast<size_t>(gy) * platform::kGlyphCell + gx];
                    if (c && x + gx >= 0 && y + gy >= 0) {
                        BlendPixel(surface.row(y + gy) + (x + gx) * 4, color, c);
                    }
                }
            }
        }
        x += advance;
    }
}

}  // namespace

// The header declares renderer_ before registry_, so the pointer is set before the registry takes
// ownership of the object through it. Swapping the two members would hand the registry an
// uninitialised pointer.
MorvaneSystem::MorvaneSystem()
    : renderer_(new Renderer), registry_(std::unique_ptr<SceneRenderer>(renderer_)) {}

// The dispatcher is not deleted here: it belongs to the registry, which is destroyed with the
// other members after this body.
MorvaneSystem::~MorvaneSystem() {
    transients_.clear();
    key_map_.clear();
    output_ = nullptr;
    input_dispatcher_ = nullptr;
}

// Hooks ----------------------------------------------------------------------------------

int MorvaneSystem::InitDefaults() {
    // This also clears a fixed logical size, so SetFixedLogicalSize has to come after it.
    scroll_speed_ = kScrollSpeed;
    fixed_logical_size_ = 0;
    logical_width_ = logical_height_ = 0;
    device_width_ = device_height_ = 0;
    return 0;
}

int MorvaneSystem::OnGameCallback(int32_t, void*, int32_t) {
    return 1;
}

void MorvaneSystem::SetDefaultFont() {
    TextRenderer* text = SystemTextRenderer();
    if (!text) {
        return;
    }
    text->SetFont(20, 400, kDefaultFace, 0, 0);
    TextStyle style;
    // The current style is read first so that changing one field leaves the others as they were.
    text->SaveStyle(&style);
    style.wrap = 1;
    text->ApplyStyle(style);
}

int MorvaneSystem::OnMouseLeave() {
    if (InputDispatcher* dispatcher = GetInputDispatcher()) {
        dispatcher->ReleaseButtons();
    }
    return 0;
}

int MorvaneSystem::CreateScriptHost() {
    return InstallScriptHost(new ScriptHost);
}

// A game that overrides CreateScriptHost can pass its own host here and get the same wiring. The
// registry keeps the host, so the caller must not delete it.
int MorvaneSystem::InstallScriptHost(ScriptHost* host) {
    registry_.RegisterInteractive(host);
    ResourceManager& manager = ResourceManager::Instance();
    manager.SetScriptEngine(host);
    host->SetResourceManager(&manager);
    host->SetSystem(this);
    host->EnableCreateCommands();
    host->EnableEntityCommands();
    host->EnableResourceCommands();
    return 1;
}

// Reading the flag also clears it: a second call returns 0 until the renderer reports another
// change.
int MorvaneSystem::AfterRender() {
    if (renderer_->changed()) {
        renderer_->set_changed(0);
        return 1;
    }
    return 0;
}

// Besides gating input and frames, this keeps zero out of the divisions in OnMouseMove and
// Stretch.
bool MorvaneSystem::has_screen() const {
    return logical_width_ > 0 && logical_height_ > 0 && device_width_ > 0 && device_height_ > 0;
}

bool MorvaneSystem::InputOpen() const {
    return !shut_down_ && screen_ready_ && input_dispatcher_ && has_screen();
}

// On an 800-wide logical screen shown 1600 wide, device x 1000 becomes 1000 * 800 / 1600 = 500. An
// axis whose sizes match is passed on unchanged.
void MorvaneSystem::OnMouseMove(int32_t flags, int32_t x, int32_t y) {
    if (!InputOpen()) {
        return;
    }
    // Widened so that no device coordinate can overflow the product.
    if (logical_width_ != device_width_) {
        x = static_cast<int32_t>(static_cast<int64_t>(x) * logical_width_ / device_width_);
    }
    if (logical_height_ != device_height_) {
        y = static_cast<int32_t>(static_cast<int64_t>(y) * logical_height_ / device_height_);
    }
    input_dispatcher_->OnMouseMove(x, y, flags);
}

// Only the delta goes on to the dispatcher; the flags and the point are dropped.
void MorvaneSystem::OnMouseWheel(int32_t, int32_t delta, int32_t, int32_t) {
    if (InputOpen()) {
        input_dispatcher_->OnWheel(delta);
    }
}

void MorvaneSystem::OnMButtonUp(int32_t flags, int32_t x, int32_t y) {
    if (InputOpen()) {
        input_dispatcher_->OnMiddleUp(x, y, flags);
    }
}

void MorvaneSystem::OnMButtonDown(int32_t flags, int32_t x, int32_t y) {
    if (InputOpen()) {
        input_dispatcher_->OnMiddleDown(x, y, flags);
    }
}

void MorvaneSystem::OnLButtonUp(int32_t flags, int32_t x, int32_t y) {
    if (InputOpen()) {
        input_dispatcher_->OnLeftUp(x, y, flags);
    }
}

void MorvaneSystem::OnLButtonDown(int32_t flags, int32_t x, int32_t y) {
    if (InputOpen()) {
        input_dispatcher_->OnLeftDown(x, y, flags);
    }
}

void MorvaneSystem::OnRButtonUp(int32_t flags, int32_t x, int32_t y) {
    if (InputOpen()) {
        input_dispatcher_->OnRightUp(x, y, flags);
    }
}

void MorvaneSystem::OnRButtonDown(int32_t flags, int32_t x, int32_t y) {
    if (InputOpen()) {
        input_dispatcher_->OnRightDown(x, y, flags);
    }
}

void MorvaneSystem::OnKeyDown(int32_t key, int32_t repeat, int32_t flags) {
    if (!InputOpen()) {
        return;
    }
    // The map is consulted once, so mappings do not chain: with 1 to 2 and 2 to 3, key 1 arrives
    // as 2. A key without an entry passes unchanged.
    auto it = key_map_.find(key);
    input_dispatcher_->OnKeyDown(it == key_map_.end() ? key : it->second, repeat, flags);
}

void MorvaneSystem::OnKeyUp(int32_t key, int32_t repeat, int32_t flags) {
    if (!InputOpen()) {
        return;
    }
    // The same lookup as for the press, so both carry the same code unless the map changes in
    // between.
    auto it = key_map_.find(key);
    input_dispatcher_->OnKeyUp(it == key_map_.end() ? key : it->second, repeat, flags);
}

// Ticks need no screen, unlike the other input, so they reach the dispatcher as soon as Init has
// made it.
void MorvaneSystem::OnMouseTick(int32_t) {
    if (!shut_down_ && input_dispatcher_) {
        input_dispatcher_->OnTick();
    }
}

// Start-up -------------------------------------------------------------------------------

void MorvaneSystem::Init() {
    if (shut_down_ || initialised_) {
        return;
    }
    initialised_ = true;
    Log("Morvane系统初始化开始...");
    AttachCore(&registry_);
    auto* dispatcher = new InputDispatcher;
    // The registry takes the dispatcher into its object list before the dispatcher's control id is
    // read for mouse control.
    registry_.RegisterInteractive(dispatcher);
    input_dispatcher_ = dispatcher;
    registry_.set_mouse_control(dispatcher->GetControlId());
    CreateScriptHost();
    frame_interval_ = kFrameInterval;
    registry_.set_frame_interval(kFrameInterval);
    renderer_->SetPixelMode(1);
    renderer_->SetBackgroundMode(4);
    transients_.clear();
    SetDefaultFont();
    // Shutdown calls ReleaseAll only when initialised_ is set, so a system that never got here
    // leaves the shared manager alone.
    ResourceManager::Instance().AddRef();
    show_fps_ = 0;
}

// Only the numbers are stored. The buffers take this size when InitScreen makes them, so call it
// before that.
void MorvaneSystem::SetFixedLogicalSize(int32_t width, int32_t height) {
    fixed_logical_size_ = 1;
    logical_width_ = width;
    logical_height_ = height;
}

void MorvaneSystem::InitScreen(platform::Surface* dc, int32_t width, int32_t height) {
    if (shut_down_) {
        return;
    }
    Log("Morvane初始化屏幕...");
    // Set before the buffers are made, since CreateRenderBuffers reads the device size when it
    // invalidates.
    device_width_ = width;
    device_height_ = height;
    if (!fixed_logical_size_) {
        logical_width_ = width;
        logical_height_ = height;
    } else if (logical_width_ == 0 || logical_height_ == 0) {
        // A warning only: the steps below still run, but the render buffers stay released and
        // has_screen keeps input and frames off.
        Log("警告，0值初始化逻辑屏幕!");
    }
    renderer_->Init(dc, logical_width_, logical_height_);
    CreateRenderBuffers(dc, logical_width_, logical_height_);
    CreateStretchBuffer(dc, device_width_, device_height_);
    // Set last, so input and Blit stay closed until the renderer and the buffers are in place.
    screen_ready_ = 1;
    Log("Morvane图形引擎初始化完毕...!");
}

void MorvaneSystem::CreateRenderBuffers(platform::Surface* dc, int32_t width, int32_t height) {
    // The buffers are re-made in place, so nothing accumulates over resizes.
    output_ = nullptr;
    const int depth = dc && !dc->empty() ? dc->depth() : 32;
    if (!dc || width <= 0 || height <= 0) {
        render_.Release();
        overlay_.Release();
        return;
    }
    render_.Create(width, height, depth);
    overlay_.Create(width, height, depth);
    stretch_whole_ = false;
    // The whole new buffer is drawn, also where a fixed logical screen is larger than the
    // device.
    renderer_->Invalidate(0, 0, std::max(width, device_width_), std::max(height, device_height_));
    // A first frame is drawn at once, giving Blit something to copy before the next Render. If the
    // renderer returns a negative value, output_ stays null and Blit paints nothing.
    if (renderer_->Render(registry_.engine_time(), &render_) >= 0) {
        output_ = &render_;
    }
}

void MorvaneSystem::CreateStretchBuffer(platform::Surface* dc, int32_t width, int32_t height) {
    device_width_ = width;
    device_height_ = height;
    if (!dc) {
        return;
    }
    // The surface is about to be released or made again, so the output must not go on pointing at
    // it; the next successful Render sets it again.
    if (output_ == &stretch_) {
        output_ = nullptr;
    }
    stretch_whole_ = false;
    if (width <= 0 || height <= 0) {
        stretch_.Release();
        return;
    }
    stretch_.Create(width, height, dc->empty() ? 32 : dc->depth());
}

void MorvaneSystem::ResizeScreen(platform::Surface* dc, int32_t width, int32_t height) {
    if (shut_down_) {
        return;
    }
    // Comes first because it records the new device size, which CreateRenderBuffers uses.
    CreateStretchBuffer(dc, width, height);
    if (!fixed_logical_size_) {
        logical_width_ = width;
        logical_height_ = height;
        CreateRenderBuffers(dc, width, height);
    } else {
        // The old stretch is gone: the next frame draws the whole screen again.
        renderer_->InvalidateAll();
    }
}

// Frames ---------------------------------------------------------------------------------

int MorvaneSystem::FrameDue() {
    return shut_down_ ? 0 : registry_.FrameDue();
}

void MorvaneSystem::PumpMessages() {
    if (!shut_down_) {
        registry_.PumpMessages(this);
    }
}

bool MorvaneSystem::RenderOverlay() {
    if (!show_fps_ && !show_invalid_area_) {
        return false;
    }
    // The marks go onto a copy because the renderer redraws just the changed rectangles; marks
    // made in the render surface would remain elsewhere in later frames.
    platform::CopyRect(overlay_, 0, 0, logical_width_, logical_height_, render_, 0, 0);
    // The game's hook draws between the copy and the engine's marks, so the frame time and the
    // outlines lie on top. It runs only while one of the two debug switches is on.
    DrawOverlay();
    if (show_fps_) {
        char text[32];
        std::snprintf(text, sizeof text, "FCT:%d", average_frame_time_);
        DrawOverlayText(overlay_, 0, 0, text, kOverlayText);
    }
    if (show_invalid_area_) {
        for (const RECT& r : renderer_->dirty_rects()) {
            platform::DrawLine(overlay_, r.left, r.top, r.right, r.top, kOverlayPen);
            platform::DrawLine(overlay_, r.right, r.top, r.right, r.bottom, kOverlayPen);
            platform::DrawLine(overlay_, r.right, r.bottom, r.left, r.bottom, kOverlayPen);
            platform::DrawLine(overlay_, r.left, r.bottom, r.left, r.top, kOverlayPen);
        }
    }
    return true;
}

void MorvaneSystem::Render() {
    // Cleared first, so each early return below reports that nothing new was drawn. The output
    // then still holds the previous frame for repaints.
    last_render_drew_ = false;
    if (shut_down_ || !has_screen() || render_.empty() || !IsMainWindowVisible()) {
        return;
    }
    if (renderer_->Render(registry_.engine_time(), &render_) < 0) {
        return;
    }
    last_render_drew_ = true;
    output_ = &render_;
    bool overlay = RenderOverlay();
    if (overlay) {
        output_ = &overlay_;
    }
    if ((device_width_ != logical_width_ || device_height_ != logical_height_) &&
        !stretch_.empty()) {
        // Stretch reads from output_, so output_ must still name the render or overlay surface
        // here and moves to the stretch surface only afterwards.
        Stretch(overlay);
        output_ = &stretch_;
    }
}

void MorvaneSystem::Stretch(bool overlay) {
    // Only the rectangles the renderer redrew changed, so only their part of the stretch is
    // made again; a new stretch buffer or an overlay (drawn now or last time) takes the whole.
    const bool whole = !stretch_whole_ || overlay || stretched_overlay_;
    // Updated after the decision above, which needs the previous frame's values. Once the overlay
    // is switched off, one more whole stretch wipes marks lying outside the redrawn rectangles.
    stretched_overlay_ = overlay;
    stretch_whole_ = true;
    if (whole) {
        platform::StretchHalftone(stretch_, 0, 0, device_width_, device_height_, *output_, 0, 0,
                                  logical_width_, logical_height_);
        return;
    }
    const int64_t dw = device_width_, dh = device_height_;
    const int64_t lw = logical_width_, lh = logical_height_;
    // With 800 logical pixels shown as 1600, a rectangle from 10 to 20 gives a left clip of 9 *
    // 1600 / 800 - 1 = 17 and a right clip of (21 * 1600 + 799) / 800 + 1 = 43, against a plain 20
    // to 40. The left side rounds down and the right side up, and both are clamped to the device.
    for (const RECT& r : renderer_->dirty_rects()) {
        // One logical pixel more on each side and a device pixel beyond: every device pixel
        // whose filter reads a changed pixel.
        platform::StretchClip clip{
            static_cast<int>(std::max<int64_t>(0, (r.left - 1) * dw / lw - 1)),
            static_cast<int>(std::max<int64_t>(0, (r.top - 1) * dh / lh - 1)),
            static_cast<int>(std::min<int64_t>(dw, ((r.right + 1) * dw + lw - 1) / lw + 1)),
            static_cast<int>(std::min<int64_t>(dh, ((r.bottom + 1) * dh + lh - 1) / lh + 1))};
        // The full source and target sizes are passed even for a partial update, so the scale
        // matches that of a whole stretch and the pieces join.
        platform::StretchHalftone(stretch_, 0, 0, device_width_, device_height_, *output_, 0, 0,
                                  logical_width_, logical_height_, clip);
    }
}

// Copies whatever output_ names without rendering, so the window can be repainted between frames.
int MorvaneSystem::Blit(platform::Surface* paint) {
    if (shut_down_ || !screen_ready_ || !output_ || !paint) {
        return 0;
    }
    platform::CopyRect(*paint, 0, 0, device_width_, device_height_, *output_, 0, 0);
    return 0;
}

// Shutdown -------------------------------------------------------------------------------

void MorvaneSystem::Shutdown() {
    if (shut_down_) {
        return;
    }
    // The game's hook runs before the flag is set, while the dispatcher, registry and buffers
    // still exist.
    OnShutdown();
    GetEngineHost().stopTimers();
    // The registry's reset deletes the dispatcher and the script host with their controls.
    shut_down_ = true;
    // The flag and the null pointer come before the reset, so input arriving while objects are
    // being deleted cannot reach the dispatcher.
    input_dispatcher_ = nullptr;
    registry_.Reset();
    if (initialised_) {
        ResourceManager::Instance().ReleaseAll();
    }
    output_ = nullptr;
    render_.Release();
    overlay_.Release();
    Log("Morvane系统清理完毕...!");
}

void MorvaneSystem::Log(const char* format, ...) {
    if (!logging_) {
        return;
    }
    // A longer line is cut to 1023 characters and the terminator.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    WriteLog("%s", line);
}
