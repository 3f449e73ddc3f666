// The system object on the headless host: lifecycle and hook order, the frame step, the
// screen buffers and scaling, the host's mouse and timer rules, and a frame saved as PNG.
#include "engine/core/morvane_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_clock.h"
#include "engine/core/headless_host.h"
#include "engine/core/input_dispatcher.h"
#include "engine/render/renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_host.h"
#include "tests/engine/core_test_util.h"
#include "tests/engine/scene_test_util.h"
#include "tests/engine/surface_png.h"
#include "tests/engine/test_files.h"

namespace {

using core_test::LogCapture;

// A system that records its hooks and the commands routed to the game.
class TestSystem : public MorvaneSystem {
public:
    // Answering 0 here makes the host refuse the attach before any other hook runs.
    int CanAttach() override {
        hooks.push_back("CanAttach");
        return can_attach;
    }
    int InitDefaults() override {
        hooks.push_back("InitDefaults");
        // The base sets its defaults first, so that the fixed size set afterwards is the one that
        // stays.
        MorvaneSystem::InitDefaults();
        // -1 means no fixed size. 0 does count as one, because a test needs a logical width of
        // zero.
        if (fixed_width >= 0) {
            SetFixedLogicalSize(fixed_width, fixed_height);
        }
        return 0;
    }
    void BeforeInit() override {
        hooks.push_back("BeforeInit");
        SetLogging(log_on);
        // Kept to show that the registry still has its own interval of 40 at this point and gets
        // the system's 30 only later in the attach.
        interval_before_init = registry().frame_interval();
    }
    void OnScreenCreated() override { hooks.push_back("OnScreenCreated"); }
    void OnLoadResources() override { hooks.push_back("OnLoadResources"); }
    void OnInitGameData() override { hooks.push_back("OnInitGameData"); }
    void OnGameStart() override { hooks.push_back("OnGameStart"); }
    int OnLayout() override {
        hooks.push_back("OnLayout");
        return 7;
    }
    void OnShutdown() override { hooks.push_back("OnShutdown"); }
    void OnTimer(int32_t id) override {
        timers.push_back(id);
        if (on_timer) {
            on_timer(id);
        }
    }
    int OnGameCallback(int32_t code, void*, int32_t) override {
        codes.push_back(code);
        return 1;
    }
    void BeforeRender() override {
        ++frames;
        // Moves the engine clock forward inside the frame, so the frame appears to take this many
        // milliseconds.
        if (frame_cost) {
            SetEngineTimeForTesting(GetEngineTime() + frame_cost);
        }
    }
    void OnMouseEnter() override { hooks.push_back("OnMouseEnter"); }
    int OnMouseLeave() override {
        hooks.push_back("OnMouseLeave");
        return MorvaneSystem::OnMouseLeave();
    }

    int can_attach = 1;
    bool log_on = false;
    int32_t fixed_width = -1;
    int32_t fixed_height = -1;
    int32_t interval_before_init = 0;
    uint32_t frame_cost = 0;
    int frames = 0;
    std::vector<std::string> hooks;
    std::vector<int32_t> timers;
    std::vector<int32_t> codes;
    std::function<void(int32_t)> on_timer;
};

class SystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }
    // Clock mode and engine time are global, so a test that changed them would otherwise affect
    // the ones run after it.
    void TearDown() override {
        SetClockModeForTesting(1);
        UseTickCountForEngineTime();
    }

    // Attach, screen and start on `host`.
    static void Run(HeadlessHost& host, TestSystem& system) {
        // A failed assertion leaves only this helper, and the calling test goes on. start creates
        // the screen itself when createScreen has not been called.
        ASSERT_TRUE(host.attach(&system));
        host.start();
    }
};

using Hooks = std::vector<std::string>;

TEST_F(SystemTest, LifecycleOnTheHeadlessHost) {
    TestSystem system;
    EXPECT_EQ(system.registry().frame_interval(), 40);
    HeadlessHost host(800, 600);
    ASSERT_TRUE(host.attach(&system));
    EXPECT_EQ(system.hooks, (Hooks{"CanAttach", "InitDefaults", "BeforeInit"}));
    EXPECT_EQ(system.interval_before_init, 40);
    EXPECT_EQ(system.registry().frame_interval(), 30);
    EXPECT_EQ(system.frame_interval(), 30);
    EXPECT_EQ(system.scroll_speed(), 5);
    // The dispatcher and the script host, each with its own control.
    ASSERT_EQ(system.registry().ObjectCount(), 2u);
    EXPECT_EQ(system.registry().ControlCount(), 2u);
    // The script host is registered after the dispatcher, so it is the last object in the list.
    auto* script = dynamic_cast<ScriptHost*>(system.registry().objects().back());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->enabled_groups(), 7);
    EXPECT_EQ(ResourceManager::Instance().GetScriptEngine(), script);
    EXPECT_EQ(script->LoadScripts(ScriptValue()), 0);
    // A start command answers 0 (its context is not the engine's to free), even one without.
    EXPECT_EQ(script->OnEvent(CallbackCommand{132, nullptr, script->GetControlId()}), 0);
    EXPECT_EQ(script->GetLoadedCount() + script->GetRunningCount(), 0);
    // The default font, with wrapping on.
    const TextStyle& style = SystemTextRenderer()->style();
    EXPECT_STREQ(style.face, kDefaultFace);
    EXPECT_EQ(style.size, 20);
    EXPECT_EQ(style.weight, 400);
    EXPECT_EQ(style.wrap, 1);
    EXPECT_EQ(style.underline, 0);
    // The attach takes one reference on the shared resource manager. The shutdown must give it
    // back, or resources would stay loaded for the next system.
    EXPECT_EQ(ResourceManager::Instance().GetReferenceCount(), 1);
    ASSERT_NE(system.GetInputDispatcher(), nullptr);
    EXPECT_EQ(system.registry().mouse_control(), system.GetInputDispatcher()->GetControlId());

    // The screen is made ahead of start here. OnScreenCreated appears once in the list below, so
    // start does not create it a second time.
    host.createScreen();
    EXPECT_TRUE(system.screen_ready());
    EXPECT_EQ(system.window_left(), 100);
    EXPECT_EQ(host.start(), 7);  // early screen: OnLayout's result
    EXPECT_EQ(system.hooks,
              (Hooks{"CanAttach", "InitDefaults", "BeforeInit", "OnScreenCreated",
                     "OnLoadResources", "OnInitGameData", "OnGameStart", "OnLayout"}));
    EXPECT_EQ(host.mouse_timer_id(), 19840323);
    EXPECT_TRUE(host.hasTimer(EngineView::kFrameTimerId));
    EXPECT_TRUE(host.hasTimer(19840323));
    // A second start reaches nothing.
    system.hooks.clear();
    host.start();
    EXPECT_TRUE(system.hooks.empty());
    EXPECT_EQ(host.timerCount(), 2u);

    host.advance(200);
    // Due 10 ms from now, but the shutdown comes first. The 300 ms run afterwards would fire it,
    // so the empty timers list shows that it no longer reaches the system.
    host.setTimer(5, 10);
    host.shutdown();
    EXPECT_EQ(system.hooks, (Hooks{"OnShutdown"}));
    EXPECT_EQ(host.count("stopTimers"), 1);
    EXPECT_FALSE(host.hasTimer(EngineView::kFrameTimerId));
    EXPECT_FALSE(host.hasTimer(19840323));
    EXPECT_EQ(system.registry().EntityCount(), 0u);
    EXPECT_EQ(system.registry().ControlCount(), 0u);
    EXPECT_EQ(system.registry().ObjectCount(), 0u);
    EXPECT_EQ(system.registry().ApplyCount(), 0u);
    EXPECT_EQ(ResourceManager::Instance().GetReferenceCount(), 0);
    EXPECT_EQ(ResourceManager::Instance().GetScriptEngine(), nullptr);
    EXPECT_EQ(system.GetInputDispatcher(), nullptr);

    // Every call after the shutdown reaches nothing (the dispatcher is gone: ASan would see
    // a use after free).
    system.hooks.clear();
    host.mouseMove(10, 10);
    host.leftDown(10, 10);
    host.leftUp(10, 10);
    host.keyDown(65);
    host.resize(640, 480);
    host.paint();
    host.advance(300);
    host.start();
    host.shutdown();
    EXPECT_TRUE(system.hooks.empty());
    EXPECT_EQ(system.timers, std::vector<int32_t>{});
    // The resize to 640 after the shutdown was ignored, so the old width stands.
    EXPECT_EQ(system.device_width(), 800);
    EXPECT_EQ(host.count("stopTimers"), 1);
    platform::Surface paint(4, 4, 32);
    // A marker value, so that a Blit which wrote to the surface would be noticed.
    std::memset(paint.bits(), 0x55, paint.byteSize());
    EXPECT_EQ(system.Blit(&paint), 0);
    EXPECT_EQ(paint.bits()[0], 0x55);
}

// Once the attach is refused the host holds no system, so the later calls find no target. No
// object is registered, no timer is set and no reference is taken on the resource manager.
TEST_F(SystemTest, ARefusedAttachLeavesNoEngine) {
    TestSystem system;
    system.can_attach = 0;
    HeadlessHost host(800, 600);
    EXPECT_FALSE(host.attach(&system));
    EXPECT_EQ(host.system(), nullptr);
    host.createScreen();
    host.start();
    host.mouseMove(5, 5);
    host.advance(200);
    host.shutdown();
    EXPECT_EQ(system.hooks, (Hooks{"CanAttach"}));
    EXPECT_EQ(host.timerCount(), 0u);
    EXPECT_EQ(system.registry().ObjectCount(), 0u);
    EXPECT_EQ(ResourceManager::Instance().GetReferenceCount(), 0);
}

TEST_F(SystemTest, MorvaneLinesOnlyWhileLoggingIsOn) {
    const std::vector<std::string> lines = {"Morvane系统初始化开始...", "Morvane初始化屏幕...",
                                            "Morvane图形引擎初始化完毕...!",
                                            "Morvane系统清理完毕...!"};
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        // Opened outside the inner block, so that lines logged while the system and host are
        // destroyed are counted too.
        LogCapture log;
        {
            TestSystem system;
            system.log_on = on;
            HeadlessHost host(320, 240);
            Run(host, system);
            host.shutdown();
        }
        for (const std::string& line : lines) {
            EXPECT_EQ(log.Count(line), on ? 1 : 0) << line;
        }
        // The total equals the number of listed lines, so no other line with this word may appear
        // when logging is on.
        EXPECT_EQ(log.Count("Morvane"), on ? 4 : 0);
    }
}

// Frame step ------------------------------------------------------------------------------

int32_t CountingAction(Entity*, ApplyParams* params, MorvaneCore*, uint32_t) {
    // owned_data points at a counter on the test's stack. owns_data is left at 0 by the caller, so
    // the registry does not try to free it. Returning 0 keeps the apply running.
    ++params->effect[0];
    ++*reinterpret_cast<int*>(params->owned_data);
    return 0;
}

TEST_F(SystemTest, FrameDueOpensEveryThirtyMilliseconds) {
    TestSystem system;
    HeadlessHost host(320, 240);
    ASSERT_TRUE(host.attach(&system));
    // The rows depend on their order, because each opening starts the next wait. 1029 is 29 ms
    // after the opening at 1000 and stays shut, 1030 opens, 1059 is again 29 ms later and stays
    // shut. A long gap, as before 5000, opens as well.
    const std::pair<uint32_t, int> cases[] = {{1000, 1}, {1010, 0}, {1029, 0}, {1030, 1},
                                              {1059, 0}, {1060, 1}, {5000, 1}};
    for (auto [now, due] : cases) {
        SetEngineTimeForTesting(now);
        EXPECT_EQ(system.FrameDue(), due) << now;
    }
    host.shutdown();
}

TEST_F(SystemTest, FrameStepPumpsEveryTickAndUpdatesAppliesPerFrame) {
    TestSystem system;
    HeadlessHost host(320, 240);
    Run(host, system);
    host.advance(1);  // the first frame
    ASSERT_EQ(system.frames, 1);

    // A command is answered at the next tick, without waiting for a frame.
    system.registry().PostCommand(5000, nullptr);
    host.advance(1);
    EXPECT_EQ(system.codes, std::vector<int32_t>{5000});
    EXPECT_EQ(system.frames, 1);

    // An apply of period 0 runs once per frame, not per tick.
    int calls = 0;
    ApplyParams words{};
    words.owned_data = &calls;
    system.registry().AddApplyArgs(0, words, CountingAction, 0, 0, 0, 0);
    // 90 ms hold three intervals of 30, so the frame count goes from 1 to 4 and the apply runs
    // three times. Run per tick, it would be called far more often.
    host.advance(90);
    EXPECT_EQ(system.frames, 4);
    EXPECT_EQ(calls, 3);

    // Invisible: nothing is rendered, the applies and the pump go on.
    host.setVisible(false);
    // The renderer's frame time moves only when it renders, so an unchanged value shows that the
    // hidden window was not drawn. Meanwhile the applies go on from 3 calls to 6.
    uint32_t drawn = system.renderer()->GetFrameTime();
    int paints = host.paints();
    system.registry().PostCommand(5001, nullptr);
    host.advance(90);
    EXPECT_EQ(system.renderer()->GetFrameTime(), drawn);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(system.codes, (std::vector<int32_t>{5000, 5001}));
    EXPECT_GE(host.paints(), paints);
    host.shutdown();
}

TEST_F(SystemTest, AverageFrameTimeCountsEmptyRingEntriesAsZero) {
    TestSystem system;
    // Each frame is made to last 30 ms. A mean over just the ten filled entries would be near 30,
    // while the expected 3 shows that empty entries count in the divisor. After one frame the
    // result still rounds down to 0.
    system.frame_cost = 30;
    HeadlessHost host(320, 240);
    Run(host, system);
    std::vector<int32_t> averages;
    while (system.frames < 10) {
        // Goes on 1 ms at a time and notes the average only when a new frame has been drawn, so
        // the list has one entry per frame.
        int before = system.frames;
        host.advance(1);
        if (system.frames != before) {
            averages.push_back(system.average_frame_time());
        }
    }
    EXPECT_EQ(averages.front(), 0);
    EXPECT_EQ(averages.back(), 3);
    host.shutdown();
}

TEST_F(SystemTest, TheOtherClockModeRunsTheTimerProcedure) {
    // Set before the system and host exist, so the attach already finds this mode. TearDown puts
    // mode 1 back.
    SetClockModeForTesting(2);
    TestSystem system;
    HeadlessHost host(320, 240);
    Run(host, system);
    system.registry().PostCommand(5000, nullptr);
    host.advance(5);
    EXPECT_EQ(system.codes, std::vector<int32_t>{5000});
    host.advance(100);
    // Only a lower bound, since this mode is not held to an exact number of frames.
    EXPECT_GE(system.frames, 3);
    host.shutdown();
}

// Screen ----------------------------------------------------------------------------------

TEST_F(SystemTest, FixedLogicalSizeScalesMovesButNotPresses) {
    TestSystem system;
    system.fixed_width = 800;
    system.fixed_height = 600;
    HeadlessHost host(1000, 750);
    Run(host, system);
    EXPECT_EQ(system.logical_width(), 800);
    EXPECT_EQ(system.device_width(), 1000);
    // A live view of the dispatcher's state, which changes with each input. It must not be read
    // after the shutdown, which deletes the dispatcher.
    const InputState& state = system.GetInputDispatcher()->state();
    // Device positions are scaled by logical over device size: 500 * 800 / 1000 = 400 and 375 *
    // 600 / 750 = 300.
    host.mouseMove(500, 375);
    EXPECT_EQ(state.x, 400);
    EXPECT_EQ(state.y, 300);
    // A press sets the held flag but leaves the position to the moves. Taking over the unscaled
    // 500 would put the cursor in the wrong place.
    host.leftDown(500, 375);
    EXPECT_TRUE(state.flags & kInputLeftHeld);
    EXPECT_EQ(state.x, 400);
    // The frame is stretched to the device size.
    system.renderer()->InvalidateAll();
    // 40 ms is longer than one frame interval, so at least one frame is drawn before the output is
    // read.
    host.advance(40);
    ASSERT_NE(system.output(), nullptr);
    EXPECT_EQ(system.output()->width(), 1000);
    EXPECT_EQ(system.output()->height(), 750);
    // A resize keeps the fixed logical size.
    host.resize(500, 375);
    EXPECT_EQ(system.logical_width(), 800);
    // The scale now uses the new device size: 250 * 800 / 500 = 400 and 100 * 600 / 375 = 160.
    host.mouseMove(250, 100);
    EXPECT_EQ(state.x, 400);
    EXPECT_EQ(state.y, 160);
    host.shutdown();
}

// Whether any pixel of the rectangle is mostly red.
bool HasRed(const platform::Surface& s, int width, int height) {
    // Scans from the top left corner without checking bounds, so width and height must fit within
    // the surface.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel takes four bytes in the order blue, green, red, so p[2] is the red one. The
            // limits leave some room for the blended edges of letters.
            const uint8_t* p = s.row(y) + x * 4;
            if (p[2] > 128 && p[1] < 64 && p[0] < 64) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(SystemTest, OutputIsTheRenderOrOverlayBufferAtEqualSizes) {
    for (bool fps : {false, true}) {
        SCOPED_TRACE(fps);
        TestSystem system;
        HeadlessHost host(320, 240);
        Run(host, system);
        system.SetShowFps(fps);
        // Forces a full redraw, so that the changed overlay setting shows in the very next frame.
        system.renderer()->InvalidateAll();
        host.advance(40);
        ASSERT_NE(system.output(), nullptr);
        EXPECT_EQ(system.output()->width(), 320);
        // Brings the output onto the host's screen surface, which HasRed reads.
        host.paint();
        // "FCT:0" in red at the top left over the black background.
        EXPECT_EQ(HasRed(host.screen(), 60, 20), fps);
        // Without a fixed size the logical size follows the device. The output has its new width
        // at once, before another frame is due.
        host.resize(200, 100);
        EXPECT_EQ(system.logical_width(), 200);
        EXPECT_EQ(system.output()->width(), 200);
        host.shutdown();
    }
}

TEST_F(SystemTest, BlitBeforeInitScreenDrawsNothing) {
    TestSystem system;
    platform::Surface paint(8, 8, 32);
    std::memset(paint.bits(), 0x55, paint.byteSize());
    EXPECT_EQ(system.Blit(&paint), 0);
    HeadlessHost host(320, 240);
    ASSERT_TRUE(host.attach(&system));
    // Attached, but the screen does not exist before start, so there is still nothing to copy.
    EXPECT_EQ(system.Blit(&paint), 0);
    for (size_t i = 0; i < paint.byteSize(); ++i) {
        ASSERT_EQ(paint.bits()[i], 0x55);
    }
    host.shutdown();
}

TEST_F(SystemTest, SizeZeroMeansNoScreen) {
    struct Case {
        int32_t device_width, device_height, fixed_width, fixed_height;
    };
    // The first two rows have an empty device, the third a logical width of 0 on a normal device.
    // Only the third logs the warning about the logical screen.
    const Case cases[] = {{0, 240, -1, -1}, {320, 0, -1, -1}, {320, 240, 0, 600}};
    for (const Case& c : cases) {
        // Gives each row its own label: -1, 319999 and 320000.
        SCOPED_TRACE(c.device_width * 1000 + c.fixed_width);
        LogCapture log;
        TestSystem system;
        system.log_on = true;
        system.fixed_width = c.fixed_width;
        system.fixed_height = c.fixed_height;
        HeadlessHost host(c.device_width, c.device_height);
        Run(host, system);
        EXPECT_EQ(log.Count("警告，0值初始化逻辑屏幕!"), c.fixed_width == 0 ? 1 : 0);
        EXPECT_FALSE(system.has_screen());
        host.mouseMove(10, 10);
        host.leftDown(10, 10);
        // With no screen there is nothing to scale to, so the move and the press are dropped and
        // the state keeps its initial zeros.
        const InputState& state = system.GetInputDispatcher()->state();
        EXPECT_EQ(state.x, 0);
        EXPECT_EQ(state.flags & kInputLeftHeld, 0);
        host.advance(100);
        // Repeating the same size must not create a screen either.
        host.resize(c.device_width, c.device_height);
        EXPECT_EQ(system.output(), nullptr);
        host.shutdown();
    }
}

TEST_F(SystemTest, RepeatedResizesReuseTheBuffers) {
    TestSystem system;
    system.SetShowFps(true);
    HeadlessHost host(320, 240);
    Run(host, system);
    for (int i = 0; i < 30; ++i) {
        // Widths grow from 100 to 477 while heights cycle between 80 and 146, so a buffer has to
        // serve sizes that grow in one direction and shrink in the other. The 31 ms after each
        // resize let a frame be drawn at that size.
        host.resize(100 + i * 13, 80 + (i % 7) * 11);
        host.advance(31);
    }
    // An empty size in between must not prevent drawing once a real size comes back.
    host.resize(0, 0);
    host.resize(320, 240);
    host.advance(31);
    EXPECT_EQ(system.output()->width(), 320);
    host.shutdown();
}

TEST_F(SystemTest, KeysPassThroughTheKeyMap) {
    TestSystem system;
    HeadlessHost host(320, 240);
    Run(host, system);
    // 65 reaches the dispatcher as 66, while 67 has no entry and passes unchanged.
    system.MapKey(65, 66);
    const InputState& state = system.GetInputDispatcher()->state();
    host.keyDown(65);
    EXPECT_EQ(state.key_down, 66);
    host.keyUp(65);
    host.keyDown(67);
    EXPECT_EQ(state.key_down, 67);
    host.shutdown();
}

// Host ------------------------------------------------------------------------------------

class HostTest : public SystemTest {
protected:
    // A 40 x 40 entity on layer 4 at (100, 100) whose enter, leave, press, release and click
    // go to the game as 1000 + slot.
    void AddTarget(TestSystem& system) {
        MorvaneCore& core = system.registry();
        Entity* e = core.CreateEntity(kEntityPlain, "", 100, 100, 40, 40, 0, 1, 1, 1.0);
        e->AddToLayer(core.renderer(), 4);
        // The target 0 in the slots sends the events to the game's queue. They reach
        // OnGameCallback at a later pump, so a test must advance the host before it reads the
        // codes.
        Control* control = core.CreateBoundControl(e->id, 0);
        for (int32_t slot : {kSlotEnter, kSlotLeave, kSlotLeftDown, kSlotLeftUp, kSlotClick}) {
            control->SetEventSlot(slot, 1000 + slot, 0, nullptr);
        }
        e->SetActive(1);
    }
};

TEST_F(HostTest, PressMoveOutAndTickOutsideReleasesClicksAndLeaves) {
    TestSystem system;
    HeadlessHost host(800, 600);
    Run(host, system);
    AddTarget(system);
    host.mouseMove(100, 100);
    host.advance(100);  // the tick sees the cursor inside
    host.leftDown(100, 100);
    host.advance(1);
    ASSERT_EQ(system.codes, (std::vector<int32_t>{1002, 1004}));
    system.codes.clear();
    // 900 lies beyond the client width of 800. Neither call changes the dispatcher, so it still
    // believes the button is down over the target.
    host.mouseMove(900, 100);  // outside with the button held: dropped
    host.leftUp(900, 100);     // so is the release
    host.advance(1);
    EXPECT_TRUE(system.codes.empty());
    // Long enough for the next mouse tick and for the pump that delivers its events. The tick
    // finds the cursor outside and makes up for the lost release: 1005, 1008, then 1003.
    host.advance(101);
    EXPECT_EQ(system.codes, (std::vector<int32_t>{1005, 1008, 1003}));
    EXPECT_EQ(std::count(system.hooks.begin(), system.hooks.end(), "OnMouseLeave"), 1);
    host.shutdown();
}

TEST_F(HostTest, OutAndBackBetweenTicksIsNothing) {
    TestSystem system;
    HeadlessHost host(800, 600);
    Run(host, system);
    AddTarget(system);
    host.mouseMove(100, 100);
    host.advance(100);
    ASSERT_EQ(std::count(system.hooks.begin(), system.hooks.end(), "OnMouseEnter"), 1);
    system.codes.clear();
    // Places the cursor without a move call, so only the mouse tick could notice it. After 50 ms
    // it is back before the next tick looks.
    host.setCursorClient(900, 100);
    host.advance(50);
    host.setCursorClient(100, 100);
    host.advance(150);
    EXPECT_TRUE(system.codes.empty());
    EXPECT_EQ(std::count(system.hooks.begin(), system.hooks.end(), "OnMouseLeave"), 0);
    EXPECT_EQ(std::count(system.hooks.begin(), system.hooks.end(), "OnMouseEnter"), 1);
    // The window moved away under the cursor: the next tick leaves.
    host.setWindowOrigin(2000, 2000);
    host.advance(101);
    EXPECT_EQ(system.codes, std::vector<int32_t>{1003});
    host.shutdown();
}

TEST_F(HostTest, ARearmedTimerTicksOncePerInterval) {
    TestSystem system;
    HeadlessHost host(320, 240);
    Run(host, system);
    // Arms the timer again from inside its own callback, which must replace the running timer and
    // not add a second one.
    system.on_timer = [&](int32_t id) { host.setTimer(id, 1000); };
    host.setTimer(10000, 1000);
    host.advance(500, 10);
    host.setTimer(10000, 1000);  // re-armed from here: due at 1500 of the run
    // Armed again at 500 ms, the timer fires at 1500, 2500, 3500, 4500 and 5500, which makes five.
    // Had the first setting stayed, there would be another tick at 1000.
    host.advance(5000, 10);
    EXPECT_EQ(system.timers, std::vector<int32_t>(5, 10000));
    EXPECT_TRUE(host.killTimer(10000));
    host.advance(3000, 10);
    EXPECT_EQ(system.timers.size(), 5u);
    host.shutdown();
}

TEST_F(HostTest, CursorsAndChatLinesReachTheHost) {
    TestSystem system;
    HeadlessHost host(320, 240);
    Run(host, system);
    system.SetCursorName(kCursorHand);
    EXPECT_EQ(host.cursor(), kCursorHand);
    system.SetCursorId(kCursorWait);  // no cursor held under the id: the system number
    EXPECT_EQ(host.cursor(), kCursorWait);
    // Once an id is in the table, the cursor stored under it is used and not the id itself. 12345
    // is neither stored nor a known system number, so it ends as the arrow.
    ResourceManager::Instance().SetCursorById(7, kCursorSizeAll);
    system.SetCursorId(7);
    EXPECT_EQ(host.cursor(), kCursorSizeAll);
    system.SetCursorId(12345);
    EXPECT_EQ(host.cursor(), kCursorArrow);
    // Sends the current cursor to the host again, which is why the last recorded call names the
    // arrow.
    host.OnSetCursor();
    EXPECT_EQ(host.calls().back(), "setCursor 32512");
    GetEngineHost().addChatLine("MousePoint:(1,2)\r\n");
    EXPECT_EQ(host.count("addChatLine MousePoint:(1,2)\r\n"), 1);
    host.shutdown();
    // The cursor table went with the resources.
    EXPECT_EQ(ResourceManager::Instance().FindCursorById(7), 0u);
    // With the system shut down, neither call below may reach the host, so the number of recorded
    // calls must not change.
    int before = static_cast<int>(host.calls().size());
    system.SetCursorName(kCursorHand);
    host.OnSetCursor();
    EXPECT_EQ(static_cast<int>(host.calls().size()), before);
}

// Moves its entity a little each frame and commits.
int32_t Drift(Entity* entity, ApplyParams*, MorvaneCore*, uint32_t) {
    entity->MoveBy(3, 1);
    entity->Commit();
    return 0;
}

TEST_F(SystemTest, OnlyRedrawnPartsAreStretchedAgainAndTheStretchStaysWhole) {
    TestSystem system;
    system.fixed_width = 400;
    system.fixed_height = 300;
    // The vertical scale is 380 / 300, about 1.267, against 1.25 across. Edges of redrawn parts
    // thus often fall between device pixels, where a careless partial stretch would leave seams.
    HeadlessHost host(500, 380);
    Run(host, system);
    MorvaneCore& core = system.registry();
    for (int i = 0; i < 6; ++i) {
        // The multiplied colour exceeds 24 bits from the fifth image on. The OR keeps the top byte
        // at 0xff in any case, so the pixels stay opaque.
        int32_t image = scene_test::RegisterImage(
            24, 24, 1, 0, scene_test::Fill32(24 * 24, 0xff000000u | (0x3f5fa7u * (i + 1))));
        Entity* e =
            core.CreateEntity(BIT_SINGLE, "", 40 + i * 60, 50 + i * 37, 24, 24, 0, 1, 1, 1.0);
        e->SetImage(image, 0, 0, 24, 24, 0xff00ff);
        e->AddToLayer(core.renderer(), 3);
        // Every second image moves and the others rest, so a frame has both redrawn and untouched
        // areas.
        if (i % 2 == 0) {
            ApplyParams params;
            InitApplyParams(&params, 0, 0, nullptr, 0);
            core.AddApply(e->id, &params, Drift, 0, 0, 0, 2);
        }
    }
    for (int frame = 0; frame < 12; ++frame) {
        host.advance(30);
        if (frame == 5) {
            system.SetShowFps(true);  // a frame with the overlay, then without again
        } else if (frame == 6) {
            system.SetShowFps(false);
        }
    }
    ASSERT_NE(system.output(), nullptr);
    // The reference: the final render buffer stretched once as a whole. The output was put
    // together piece by piece over twelve frames and must match it byte for byte, so a stale or
    // badly joined part would show up.
    platform::Surface whole(500, 380, 32);
    ASSERT_TRUE(
        platform::StretchHalftone(whole, 0, 0, 500, 380, system.render_buffer(), 0, 0, 400, 300));
    // Compared first, because memcmp below reads this many bytes from both surfaces.
    ASSERT_EQ(system.output()->byteSize(), whole.byteSize());
    EXPECT_EQ(std::memcmp(system.output()->bits(), whole.bits(), whole.byteSize()), 0);
    host.shutdown();
}

// A frame for review -----------------------------------------------------------------------

TEST_F(SystemTest, AFrameIsSavedForReview) {
    TestSystem system;
    system.fixed_width = 800;
    system.fixed_height = 600;
    HeadlessHost host(1000, 750);
    Run(host, system);
    system.SetShowFps(true);
    system.SetShowInvalidArea(true);
    MorvaneCore& core = system.registry();
    struct Box {
        int32_t x, y, w, h, layer;
        uint32_t pixel;
    };
    const Box boxes[] = {{200, 150, 240, 160, 3, 0xff2060c0},
                         {420, 260, 200, 200, 3, 0xffc04020},
                         {600, 420, 120, 80, 4, 0xff30b040}};
    for (const Box& b : boxes) {
        int32_t image =
            scene_test::RegisterImage(static_cast<uint16_t>(b.w), static_cast<uint16_t>(b.h), 1, 0,
                                      scene_test::Fill32(static_cast<size_t>(b.w) * b.h, b.pixel));
        Entity* e = core.CreateEntity(BIT_SINGLE, "", b.x, b.y, b.w, b.h, 0, 1, 1, 1.0);
        ASSERT_NE(e, nullptr);
        e->SetImage(image, 0, 0, b.w, b.h, 0xff00ff);
        e->AddToLayer(core.renderer(), b.layer);
    }
    host.advance(100);
    host.paint();
    // Read after paint, so this is what the host shows, and not just the system's output buffer.
    const platform::Surface& screen = host.screen();
    // The first box's centre, stretched by 1.25.
    const uint8_t* centre = screen.row(150 * 5 / 4) + (200 * 5 / 4) * 4;
    // The pixel 0xff2060c0 is stored with its lowest byte first, so blue is 0xc0, green 0x60 and
    // red 0x20.
    EXPECT_EQ(centre[0], 0xc0);
    EXPECT_EQ(centre[1], 0x60);
    EXPECT_EQ(centre[2], 0x20);
    // The area is larger than in the test at equal sizes because the overlay text is stretched by
    // 1.25 as well.
    EXPECT_TRUE(HasRed(screen, 80, 25));

    std::string folder = engine_test::ModuleDir() + "frames";
    // The result is not checked, since the folder may exist from an earlier run. If it cannot be
    // made, writing the picture fails and the assertion reports it.
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/morvane_system_frame.png";
    ASSERT_TRUE(scene_test::WriteSurfacePng(path, screen));
    std::printf("frame for review: %s\n", path.c_str());
    host.shutdown();
}

}  // namespace
