// MorvaneSystem: the spine of the sprite engine. It owns the registry, the input dispatcher
// (through the registry's object list), the screen buffers and the hooks through which a game
// lives inside the engine: a game derives from it and overrides the hooks. A host
// window drives it (see engine_view.h): it attaches the system, creates the screen, runs the
// frame and mouse timers, paints the finished frame and forwards mouse and keys. UI thread only.
//
// Screen buffers: the renderer draws into the render surface at the logical size; the overlay
// surface is a copy of it with the debug overlay drawn on; the stretch surface holds the frame
// stretched to the device size when the two sizes differ. The output is whichever holds the
// finished frame. A logical or device side of 0 means there is no screen: input is dropped and
// nothing is rendered or stretched.
//
// After Shutdown the system is shut down for good: input, cursor, paint, resize and timers do
// nothing, since the dispatcher and the buffers are gone.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "engine/core/core_object.h"
#include "engine/core/image_rect.h"
#include "engine/core/morvane_core.h"
#include "engine/core/rect.h"
#include "platform/gdi/surface.h"

class BUTTONFRAME;
class InputDispatcher;
class Renderer;
class ResourceManager;
class ScriptHost;
class TextButton;
class TextRenderer;
struct ImageData;
struct ImageRectList;
struct InputState;
struct MessageBoxInfo;
struct SequenceNode;
struct ViewInfo;

class MorvaneSystem : public InteractiveObject, public CommandRouter {
public:
    static constexpr int32_t kFrameInterval = 30;
    static constexpr int32_t kScrollSpeed = 5;

    // Builds the registry with the engine's renderer; nothing else happens until a host
    // attaches the system.
    MorvaneSystem();
    ~MorvaneSystem() override;

    // Hooks, with the engine's own behaviour ------------------------------------------------
    // 1; 0 makes the host refuse the system.
    virtual int CanAttach() { return 1; }
    // Scroll speed 5, logical size not fixed, every size 0. Returns 0.
    virtual int InitDefaults();
    virtual void BeforeInit() {}
    virtual void OnScreenCreated() {}
    virtual void OnLoadResources() {}
    virtual void OnInitGameData() {}
    virtual void OnGameStart() {}
    virtual void OnTimer(int32_t timer_id) { (void)timer_id; }
    // Commands outside 31..96; returns 1.
    int OnGameCallback(int32_t code, void* data, int32_t target) override;
    // The engine's own commands (31..96).
    int OnSystemCallback(int32_t code, void* data, int32_t target) override;
    virtual void OnShutdown() {}
    virtual int OnLayout() { return 0; }
    virtual void BeforeRender() {}
    virtual void ReservedHook(int32_t, int32_t) {}
    // The shared text renderer: "宋体", height 20, weight 400, then the style word before the
    // underline word set to 1.
    virtual void SetDefaultFont();
    // Turns the info's plane into a draggable text box with "确定" / "取消" buttons.
    virtual void ShowMessageBox(MessageBoxInfo* info);
    // The console words, exact and case-sensitive; 1 when consumed.
    virtual int OnConsoleCommand(const char* text);
    // The dispatcher's ReleaseButtons; returns 0.
    virtual int OnMouseLeave();
    virtual void OnMouseEnter() {}
    virtual void ResizeScreen(platform::Surface* dc, int32_t width, int32_t height);
    virtual void DrawOverlay() {}
    virtual void OnExtraConsoleCommand() {}
    virtual int OnShowTip(void* data) {
        (void)data;
        return 0;
    }
    virtual int OnHideTip() { return 0; }
    // The script host: registered with its own control, handed to the resource manager, its
    // create, entity and resource command groups enabled. Returns 1.
    virtual int CreateScriptHost();
    // 1 (and the flag cleared) when the renderer changed something since the last call.
    virtual int AfterRender();
    // Device point, scaled to the logical screen.
    virtual void OnMouseMove(int32_t flags, int32_t x, int32_t y);
    virtual void OnMouseWheel(int32_t flags, int32_t delta, int32_t x, int32_t y);
    virtual void OnMButtonUp(int32_t flags, int32_t x, int32_t y);
    virtual void OnMButtonDown(int32_t flags, int32_t x, int32_t y);
    virtual void OnLButtonUp(int32_t flags, int32_t x, int32_t y);
    virtual void OnLButtonDown(int32_t flags, int32_t x, int32_t y);
    virtual void OnRButtonUp(int32_t flags, int32_t x, int32_t y);
    virtual void OnRButtonDown(int32_t flags, int32_t x, int32_t y);
    // Keys go through the key map first.
    virtual void OnKeyDown(int32_t key, int32_t repeat, int32_t flags);
    virtual void OnKeyUp(int32_t key, int32_t repeat, int32_t flags);
    virtual void OnMouseTick(int32_t timer_id);

    // Driven by the host -----------------------------------------------------------------
    void Init();
    // `dc` stands for the window: its depth is the depth of the buffers; null makes no
    // buffers.
    void InitScreen(platform::Surface* dc, int32_t width, int32_t height);
    int FrameDue();
    void PumpMessages();
    void Render();
    // Whether the last Render drew anything new (a frame in which nothing changed draws
    // nothing, so the window need not be painted again).
    bool last_render_drew() const { return last_render_drew_; }
    RECT GetDeviceRect() const { return RECT{0, 0, device_width_, device_height_}; }
    // Copies the finished frame (device size) to (0, 0) of `paint`; always returns 0.
    int Blit(platform::Surface* paint);
    // Releases the engine before the host window goes away: the game's hook, the engine
    // host's timers, the registry, the resources, the buffers.
    void Shutdown();
    InputDispatcher* GetInputDispatcher() { return shut_down_ ? nullptr : input_dispatcher_; }
    // One engine log line, only while logging is on.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The engine's own commands and pop-ups (system_callbacks.cpp) ----------------------------
    // A box on a new plane (x or y -1000: the screen centre) that fades in; with flags it stays
    // until its button removes it, without it fades out after `duration` and goes.
    void PopupText(const char* text, int32_t flags, uint32_t duration, int32_t x, int32_t y,
                   int32_t width, int32_t height, int32_t ok_code, int32_t cancel_code,
                   int32_t target);
    void ResetFrameButtons(BUTTONFRAME* frame);
    int EdgeScroll(const InputState* state);
    void ShowStatistics();
    void ShowScreenSettings();

    // The game-facing operations (morvane_api.cpp) -----------------------------------------
    Entity* FindEntity(int32_t id);
    int AttachChildById(int32_t parent_id, int32_t child_id, uint32_t flags);
    int AttachChild(Entity* parent, Entity* child, uint32_t flags);
    void ShowObject(Entity* entity, int32_t show);
    // 1 when the entity is the hovered one.
    int MoveObject(Entity* entity, int32_t x, int32_t y);
    int IsMouseOver(Entity* entity);
    void AddTransient(int32_t entity_id);
    // Stops the remembered entities' applies at the next update and deletes them one period
    // later.
    void ClearTransients();

    // Entities are created hidden at depth 1 with angle 0 and alpha 1.0, on the given layer.
    Entity* CreateImageEntity(int32_t layer, int32_t x, int32_t y, int32_t image_id,
                              int32_t source_x, int32_t source_y, int32_t width, int32_t height,
                              const char* name, uint32_t back_color);
    Entity* CreateImageEntityFromRect(int32_t layer, int32_t x, int32_t y, ImageRect rect,
                                      const char* name, uint32_t back_color);
    Entity* CreateParticleEntity(int32_t layer, int32_t x, int32_t y, ImageRect rect,
                                 ParticleSpawnFunction spawner, ParticleUpdateFunction updater,
                                 const char* name);
    Entity* CreatePlaneEntity(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t back_color, const char* name);
    Entity* CreateAnonymousPlane(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t back_color);
    // A null description gives a 0 x 0 entity without sequence.
    Entity* CreateSequenceEntity(int32_t layer, int32_t x, int32_t y, SequenceNode* description,
                                 const char* name);
    BUTTONFRAME* CreateButtonFrame(int32_t count, ImageRectList* images);
    TextButton* CreateTextButton(int32_t code, int32_t target, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t visible);

    // Applies of level 2; a period of 0 or less is the frame interval.
    int32_t AnimateMove(Entity* entity, int32_t event_id, int32_t x, int32_t y, int32_t speed,
                        int32_t period, int32_t code, void* data, int32_t target);
    int32_t AnimateMoveEx(Entity* entity, int32_t event_id, int32_t x, int32_t y, int32_t speed,
                          int32_t cap, int32_t acceleration, double growth, int32_t period,
                          int32_t code, void* data, int32_t target, int32_t delete_flag);
    int32_t AnimateAlpha(Entity* entity, double step, double target_alpha, int32_t event_id,
                         int32_t period, int32_t code, void* data, int32_t delete_flag,
                         int32_t target);
    int32_t AnimateSize(Entity* entity, int32_t width, int32_t height, int32_t target_width,
                        int32_t target_height, int32_t width_step, int32_t height_step,
                        int32_t event_id, int32_t period, int32_t code, void* data, int32_t target);
    int32_t AnimateFrames(Entity* entity, int32_t mode, int32_t count, int32_t start_frame,
                          int32_t event_id, int32_t code, void* data, int32_t target);
    int32_t AnimateParticles(Entity* entity, int32_t event_id, int32_t code, void* data,
                             int32_t flags);
    int32_t ScheduleShow(Entity* entity, int32_t show, int32_t event_id, int32_t period,
                         int32_t code, void* data, int32_t delete_flag);
    int32_t DeleteEntityLater(Entity* entity, int32_t event_id, int32_t target, int32_t code,
                              void* data);
    int32_t PostDelayed(int32_t delay, int32_t code, void* data, int32_t target, int32_t event_id);
    // The period stands as given: 0 finishes at the next update.
    int32_t PostNextTick(int32_t period, int32_t code, void* data, int32_t target,
                         int32_t event_id);
    void CancelApplies(int32_t entity_id, int32_t level, int32_t mode);
    int32_t SuspendApply(int32_t apply_id, int32_t hold_value);
    int32_t NewEventId();
    int IsEventRunning(int32_t event_id);
    // Whether a timed effect of the entity (when given) or else of the event still runs,
    // counting ones added this frame and held ones.
    int IsAnimating(const Entity* entity, int32_t event_id = 0);
    int32_t AddApply(int32_t entity_id, ApplyParams params, ApplyAction action, int32_t event_id,
                     int32_t flags, int32_t hold_value, int32_t level);
    int32_t AddApplyArgs(int32_t entity_id, const ApplyParams& words, ApplyAction action,
                         int32_t event_id, int32_t flags, int32_t hold_value, int32_t level);

    int SendCommand(int32_t code, void* data, int32_t target, int32_t mode);
    void DispatchCommand(CallbackCommand* command, int32_t mode);

    Control* CreateControl();
    Control* CreateControlFor(int32_t entity_id, uint32_t flags);
    int BindControl(Control* control, Entity* entity, uint32_t flags);
    int UnbindControl(int32_t control_id);
    int32_t SetControlEvent(Control* control, int32_t slot, int32_t code);
    int32_t SetControlReaction(Control* control, int32_t slot, int32_t base);
    void ShowControl(Control* control, int32_t show);
    int MoveControl(Control* control, int32_t x, int32_t y);
    void EnableControl(Control* control, int32_t enable);
    void BT_SetBackColor(Control* control, uint32_t color);
    void SetMouseEvent(int32_t slot, int32_t code, int32_t target);
    void SetHoverDelay(int32_t ms);

    int32_t LoadImage(const char* file, int32_t flags, const char* name, uint32_t color_key,
                      int32_t extra);
    int32_t RegisterImage(const char* file, const char* name, int32_t reserved, int32_t extra);
    ImageData* GetImageDataById(int32_t image_id);
    ImageData* GetImageData(ImageData* out, int32_t image_id);
    ImageRect* GetImageRect(ImageRect* out, int32_t image_id, int32_t n);
    ImageRect* GetImageRectByName(ImageRect* out, const char* name, int32_t n);
    ImageRectList* NewImageRectList(int32_t flags);
    void* NewMemRes(size_t size, void (*free_function)(void*), int32_t extra);
    void UnloadImages(const int32_t* ids, int32_t first, int32_t end);
    // Program folder + name + "/"; 0 (nothing changed) for a name that leaves the folder.
    int SetResourceFolder(const char* name);

    int WriteToPlane(int32_t entity_id, int32_t x, int32_t y, const char* text,
                     TextRenderer* renderer);
    int DrawOnPlane(int32_t plane_id, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t image_id, int32_t source_x, int32_t source_y, int32_t source_width,
                    int32_t source_height, int32_t reserved, double angle, double alpha,
                    int32_t effect, int32_t extra);
    int DrawOnPlaneTopLeft(int32_t plane_id, int32_t left, int32_t top, int32_t width,
                           int32_t height, int32_t image_id, int32_t source_x, int32_t source_y,
                           int32_t source_width, int32_t source_height, int32_t reserved,
                           double angle, double alpha, int32_t effect, int32_t extra);
    void SetFont(int32_t height, int32_t weight, const char* face);
    void SetTextColor(uint32_t color);
    int32_t GetFontHeight();
    TextRenderer* GetTextRenderer();

    void SetCamera(int32_t x, int32_t y);
    ViewInfo* GetView(ViewInfo* out);
    int32_t GetScreenWidth();
    int32_t GetScreenHeight();
    int32_t GetWorldWidth();
    int32_t GetWorldHeight();
    void InvalidateScreen();
    void RedrawBackground();
    void SetFullRedraw(int32_t flag);
    POINT* GetMousePos(POINT* out);
    const InputState* GetMouseState();
    CoreObject* GetMouseObject();
    Renderer* GetRenderer() { return renderer_; }
    ResourceManager* GetResourceManager();
    ScriptHost* GetScriptHost();

    // State ------------------------------------------------------------------------------
    MorvaneCore& registry() { return registry_; }
    Renderer* renderer() { return renderer_; }
    bool screen_ready() const { return screen_ready_ != 0; }
    bool shut_down() const { return shut_down_; }
    // Whether both sizes are nonzero, so that there is something to draw and point at.
    bool has_screen() const;
    int32_t logical_width() const { return logical_width_; }
    int32_t logical_height() const { return logical_height_; }
    int32_t device_width() const { return device_width_; }
    int32_t device_height() const { return device_height_; }
    // A nonzero fixed logical size keeps the logical size set here whatever the device size.
    void SetFixedLogicalSize(int32_t width, int32_t height);
    void SetWindowOrigin(int32_t left, int32_t top) {
        window_left_ = left;
        window_top_ = top;
    }
    int32_t window_left() const { return window_left_; }
    int32_t window_top() const { return window_top_; }
    int32_t average_frame_time() const { return average_frame_time_; }
    void set_average_frame_time(int32_t ms) { average_frame_time_ = ms; }
    int32_t frame_interval() const { return frame_interval_; }
    int32_t scroll_speed() const { return scroll_speed_; }
    bool logging() const { return logging_ != 0; }
    void SetLogging(bool on) { logging_ = on ? 1 : 0; }
    void SetShowFps(bool on) { show_fps_ = on ? 1 : 0; }
    void SetShowInvalidArea(bool on) { show_invalid_area_ = on ? 1 : 0; }
    void MapKey(int32_t from, int32_t to) { key_map_[from] = to; }
    // The surface that holds the finished frame, null before the first frame.
    const platform::Surface* output() const { return output_; }
    // The frame at the logical size, as the renderer drew it.
    const platform::Surface& render_buffer() const { return render_; }

protected:
    // The steps of CreateScriptHost for a given host (kept by the registry). Returns 1.
    int InstallScriptHost(ScriptHost* host);
    // A built-in reaction (codes 35..65) of a control to one of its input events.
    int RunReaction(int32_t code, void* data);

    void CreateRenderBuffers(platform::Surface* dc, int32_t width, int32_t height);
    void CreateStretchBuffer(platform::Surface* dc, int32_t width, int32_t height);
    // Whether input may reach the dispatcher.
    bool InputOpen() const;
    // Draws the debug overlay into the overlay surface; true when it drew.
    bool RenderOverlay();
    // The output stretched into the stretch surface.
    void Stretch(bool overlay);

    int32_t scroll_speed_ = 0;
    int32_t fixed_logical_size_ = 0;
    int32_t logical_width_ = 0;
    int32_t logical_height_ = 0;
    int32_t device_width_ = 0;
    int32_t device_height_ = 0;
    int32_t window_left_ = 0;
    int32_t window_top_ = 0;
    int32_t average_frame_time_ = 0;
    Renderer* renderer_;  // owned by the registry
    MorvaneCore registry_;
    platform::Surface render_;
    platform::Surface overlay_;
    platform::Surface stretch_;
    platform::Surface* output_ = nullptr;
    int32_t frame_interval_ = 0;
    int32_t show_fps_ = 0;
    int32_t screen_ready_ = 0;
    int32_t logging_ = 0;
    int32_t show_invalid_area_ = 0;
    std::map<int32_t, int32_t> key_map_;
    std::list<int32_t> transients_;
    InputDispatcher* input_dispatcher_ = nullptr;
    bool initialised_ = false;
    bool stretch_whole_ = false;      // the stretch holds the whole last frame
    bool stretched_overlay_ = false;  // and that frame had the overlay
    bool shut_down_ = false;
    bool last_render_drew_ = false;
};
