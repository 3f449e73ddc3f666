// The engine's services as the client and the table game rely on them, one row each, on the
// headless host: hooks and the frame loop, input, images, entities, planes and text, controls,
// timed effects and commands. Each row builds what it needs on a fresh started system and
// checks the results the table's code reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/button_frame.h"
#include "engine/core/engine_clock.h"
#include "engine/core/entity_actions.h"
#include "engine/core/headless_host.h"
#include "engine/core/image_rect.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/morvane_system.h"
#include "engine/render/plane.h"
#include "engine/resource/resource_manager.h"
#include "tests/engine/core_test_util.h"
#include "tests/engine/scene_test_util.h"

namespace {

using core_test::LogCapture;

// Records what the engine's hooks deliver, so a row drives the host and then compares these
// vectors with the codes or ids it expects. A fresh Game starts empty, which is why rows can
// compare whole vectors.
class Game : public MorvaneSystem {
public:
    // Returns 0 only when the data is the kKeep marker and 1 for anything else, null included. The
    // pointer is compared and never followed.
    int OnGameCallback(int32_t code, void* data, int32_t target) override {
        (void)target;
        codes.push_back(code);
        return data == kKeep ? 0 : 1;
    }
    void OnTimer(int32_t id) override { timers.push_back(id); }
    // The count is also the fixture's frame signal: NextFrame advances time until it changes.
    void BeforeRender() override { ++frames; }

    // A marker address, not real memory. It may be passed and compared, but never dereferenced.
    static inline void* const kKeep = reinterpret_cast<void*>(0x1);
    std::vector<int32_t> codes;
    std::vector<int32_t> timers;
    int frames = 0;
};

// Brings a 320 by 240 headless system up to its first rendered frame and shuts it down when the
// row is over.
struct Fixture {
    Fixture() : host(320, 240) {
        // An EXPECT, because gtest's fatal ASSERT macros return from the function and so cannot be
        // used in a constructor.
        EXPECT_TRUE(host.attach(&game));
        host.createScreen();
        host.start();
        // One frame runs before the row starts, so later frame counts and the "nothing changed"
        // check begin from a settled system.
        NextFrame();
    }
    // Shutdown runs in the destructor body, while both members still exist. After a row that shuts
    // the host down itself this is a second call.
    ~Fixture() { host.shutdown(); }
    // Steps the host by 1 until BeforeRender has run once more, so the caller stops just after a
    // frame. The cap of 100 steps, over three 30 ms intervals, keeps the loop finite if no frame
    // comes.
    void NextFrame() {
        int before = game.frames;
        for (int i = 0; i < 100 && game.frames == before; ++i) {
            host.advance(1);
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            NextFrame();
        }
    }
    // Makes a 10 by 10 plane of the given COLORREF and shows it, so it can be drawn and hit by the
    // pointer.
    Entity* Box(int32_t x, int32_t y, uint32_t color) {
        Entity* e = game.CreatePlaneEntity(1, x, y, 10, 10, color, "");
        game.ShowObject(e, 1);
        return e;
    }

    // Declared before host on purpose: members are destroyed in reverse order, so the game
    // outlives the host that was given its address.
    Game game;
    HeadlessHost host;
};

// An effect step that never finishes: it returns 0 each time. It counts its calls in the effect's
// own state and in the int behind owned_data, which must stay alive as long as the effect runs.
int32_t Forever(Entity*, ApplyParams* params, MorvaneCore*, uint32_t) {
    ++params->effect[0];
    ++*static_cast<int*>(params->owned_data);
    return 0;
}

// The service text labels failures; check gets a fixture used by no other row.
struct Row {
    const char* service;
    std::function<void(Fixture&)> check;
};

// The table is built once, on the first call. Its lambdas capture nothing, so everything a row
// works on comes through the fixture.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"screen: ready, device rectangle, origin",
         [](Fixture& f) {
             EXPECT_TRUE(f.game.screen_ready());
             RECT r = f.game.GetDeviceRect();
             EXPECT_EQ(r.right, 320);
             EXPECT_EQ(r.bottom, 240);
             EXPECT_EQ(f.game.window_left(), 100);
             EXPECT_EQ(f.game.frame_interval(), 30);
             EXPECT_EQ(f.game.scroll_speed(), 5);
         }},
        {"resize: the device size follows, the logical too when not fixed",
         [](Fixture& f) {
             f.host.resize(400, 300);
             EXPECT_EQ(f.game.device_width(), 400);
             // Only the device size was set by the host; the logical height following to 300 shows
             // that this system's logical size is not fixed.
             EXPECT_EQ(f.game.logical_height(), 300);
         }},
        {"clock: mode 1, engine time from the test clock",
         [](Fixture& f) {
             EXPECT_EQ(GetClockMode(), 1);
             EXPECT_EQ(GetEngineTime(), f.host.now());
         }},
        {"frame gate: due once per 30 ms",
         [](Fixture& f) {
             // The clock is set directly instead of through host.advance, so the due frame is
             // still there for FrameDue to report. The first call uses it up, and the second, at
             // the same instant, gets 0.
             SetEngineTimeForTesting(f.host.now() + 30);
             EXPECT_EQ(f.game.FrameDue(), 1);
             EXPECT_EQ(f.game.FrameDue(), 0);
         }},
        {"work: an apply makes work until it ends",
         [](Fixture& f) {
             EXPECT_EQ(f.game.registry().HasWork(), 0);
             f.game.PostDelayed(50, 7, nullptr, 0, 0);
             EXPECT_NE(f.game.registry().HasWork(), 0);
             // Four frames cover about 120 ms, well past the 50 ms delay, so the apply has fired
             // and been removed.
             f.Frames(4);
             EXPECT_EQ(f.game.registry().HasWork(), 0);
         }},
        {"blit: the finished frame, after render",
         [](Fixture& f) {
             f.Box(5, 5, 0x0000FF);
             f.NextFrame();
             platform::Surface paint(320, 240, 32);
             EXPECT_EQ(f.game.Blit(&paint), 0);
             // These bytes belong to the pixel at x 0, so the box placed at x 5 has to reach it:
             // the position is the box's centre, 5 - 10 / 2 = 0. The surface keeps blue at byte 0
             // and red at byte 2, the reverse of a COLORREF.
             EXPECT_GE(paint.row(5)[2], 0xF0);  // red of COLORREF 0x0000FF
             EXPECT_LE(paint.row(5)[0], 0x0F);
         }},
        {"render: drew only when something changed",
         [](Fixture& f) {
             // Nothing has changed since the fixture's first frame, so this one must not draw.
             f.NextFrame();
             EXPECT_FALSE(f.game.last_render_drew());
             f.Box(50, 50, 0xFFFFFF);
             f.NextFrame();
             EXPECT_TRUE(f.game.last_render_drew());
         }},
        {"timer hook: other ids reach OnTimer",
         [](Fixture& f) {
             f.host.setTimer(10000, 1000);
             f.host.advance(1000);
             EXPECT_EQ(f.game.timers, std::vector<int32_t>{10000});
         }},
        {"pump: a command without target reaches OnGameCallback at the next tick",
         [](Fixture& f) {
             f.game.registry().PostCommand(210000, nullptr);
             // A single tick is enough: the pump does not wait for the next frame.
             f.host.advance(1);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210000});
         }},
        {"mouse leave: the pointer goes to (-10000, -10000)",
         [](Fixture& f) {
             f.host.mouseMove(20, 20);
             f.host.advance(100);
             // The cursor is put outside the window without a mouse move, so the leave must be
             // noticed while time passes.
             f.host.setCursorClient(-50, -50);
             f.host.advance(100);
             POINT p;
             f.game.GetMousePos(&p);
             EXPECT_EQ(p.x, -10000);
             EXPECT_EQ(p.y, -10000);
         }},
        {"mouse position: logical coordinates",
         [](Fixture& f) {
             // No time is advanced before the read, so the move itself must update the position.
             f.host.mouseMove(33, 44);
             POINT p;
             f.game.GetMousePos(&p);
             EXPECT_EQ(p.x, 33);
             EXPECT_EQ(p.y, 44);
         }},
        {"global pointer event: a click posts the slot's command",
         [](Fixture& f) {
             // Slot 8 is the click slot, here as in SetControlEvent. The press and release share
             // one point, and the command is queued, so a tick must follow before the hook sees
             // it.
             f.game.SetMouseEvent(8, 210050, 0);
             f.host.leftDown(60, 60);
             f.host.leftUp(60, 60);
             f.host.advance(1);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210050});
             f.game.SetMouseEvent(8, 0, 0);
         }},
        {"generated ids: one after the other",
         [](Fixture&) {
             // The manager is a singleton shared by all rows, so the first id is not predictable
             // and only the step of one is checked.
             int32_t a = ResourceManager::Instance().NewGeneratedId();
             EXPECT_EQ(ResourceManager::Instance().NewGeneratedId(), a + 1);
         }},
        {"image rectangle: frames stacked; all zero when absent",
         [](Fixture& f) {
             // Three frames of 6 by 4 need 6 * 4 * 3 = 72 pixels. They lie one below the other, so
             // frame 1 starts at y = 1 * 4 = 4.
             int32_t id = scene_test::RegisterImage(6, 4, 3, 0,
                                                    scene_test::Fill32(6 * 4 * 3, 0xFF112233));
             ImageRect r{};
             f.game.GetImageRect(&r, id, 1);
             EXPECT_EQ(r.y, 4);
             EXPECT_EQ(r.width, 6);
             // The rectangle still holds frame 1's values here, so the zeros below prove that an
             // unknown id overwrites it instead of leaving it untouched.
             f.game.GetImageRect(&r, 987654, 0);
             EXPECT_EQ(r.image_id, 0);
             EXPECT_EQ(r.width, 0);
             ImageData copy{};
             ASSERT_NE(f.game.GetImageData(&copy, id), nullptr);
             EXPECT_EQ(copy.width, 6);
         }},
        {"image entity: hidden at depth 1 with the image's size",
         [](Fixture& f) {
             int32_t id = scene_test::RegisterImage(8, 6, 1, 0, scene_test::Fill32(48, 0xFF00FF00));
             Entity* e = f.game.CreateImageEntity(2, 40, 40, id, 0, 0, 0, 0, "", 0xff00ff);
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->visible, 0);
             EXPECT_EQ(e->GetDepth(), 1);
             EXPECT_EQ(e->GetWidth(), 8);
             f.game.ShowObject(e, 1);
             EXPECT_EQ(e->visible, 1);
         }},
        {"move and show: a missing entity is logged and ignored",
         [](Fixture& f) {
             LogCapture log;
             f.game.SetLogging(true);
             // The null entity must produce one log entry and do no harm; the capture and logging
             // have to be on before this call.
             f.game.ShowObject(nullptr, 1);
             EXPECT_EQ(log.Count("物体隐藏错误，一个不存在的物体"), 1);
             Entity* e = f.Box(10, 10, 0xFFFFFF);
             f.game.MoveObject(e, 70, 80);
             EXPECT_EQ(e->GetX(), 70);
             EXPECT_EQ(e->GetY(), 80);
         }},
        {"children follow the parent's moves",
         [](Fixture& f) {
             Entity* parent = f.Box(100, 100, 0xFFFFFF);
             Entity* child = f.Box(110, 100, 0xFFFFFF);
             ASSERT_EQ(f.game.AttachChild(parent, child, kLinkMove), 1);
             // The parent moves 20 to the right and the child takes the same shift, 110 + 20 =
             // 130, keeping its offset of 10.
             f.game.MoveObject(parent, 120, 100);
             EXPECT_EQ(child->GetX(), 130);
         }},
        {"plane: clear and replace a colour",
         [](Fixture& f) {
             Entity* e = f.game.CreatePlaneEntity(1, 50, 50, 4, 4, 0x00FF00, "");
             ASSERT_NE(e, nullptr);
             Plane plane(*e);
             plane.Clear();
             EXPECT_EQ(plane.ReplaceColor(0x00FF00, 0x0000FF), ColorToPixel(0x0000FF, 0xff00ff));
             uint32_t pixel = 0;
             // Pixels are 4 bytes, so this offset is pixel 5, which is x 1, y 1 in a plane 4 wide.
             // The copy avoids reading a 32-bit value through a byte pointer.
             std::memcpy(&pixel, plane.GetPixels() + 4 * 5, 4);
             EXPECT_EQ(pixel, ColorToPixel(0x0000FF, 0xff00ff));
         }},
        {"text: the shared font's height",
         [](Fixture& f) {
             f.game.SetFont(16, 400, "宋体");
             EXPECT_GT(f.game.GetFontHeight(), 0);
         }},
        {"controls: bound, event slot, click enabled",
         [](Fixture& f) {
             Entity* e = f.Box(200, 100, 0xFFFFFF);
             Control* c = f.game.CreateControlFor(e->id, 0);
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(f.game.registry().FindControl(c->id), c);
             // Giving the click slot a command comes before the check that the control takes
             // clicks.
             f.game.SetControlEvent(c, 8, 210030);
             EXPECT_EQ(c->IsClickEnabled(), 1);
             c->SetEnabled(0);
             EXPECT_EQ(c->IsClickEnabled(), 0);
             // Enabled again before the click; the steps below rely on the control answering the
             // pointer.
             c->SetEnabled(1);
             f.host.mouseMove(200, 100);
             f.host.leftDown(200, 100);
             f.host.leftUp(200, 100);
             f.host.advance(1);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210030});
         }},
        {"hover delay: 1500 by default, settable",
         [](Fixture& f) {
             Entity* e = f.Box(150, 150, 0xFFFFFF);
             Control* c = f.game.CreateControlFor(e->id, 0);
             f.game.SetControlEvent(c, 12, 210031);
             f.host.mouseMove(150, 150);
             // 1400 stays below the default delay of 1500, and the further 300 brings the total to
             // 1700, past it. The pointer must rest on the box throughout.
             f.host.advance(1400);
             EXPECT_TRUE(f.game.codes.empty());
             f.host.advance(300);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210031});
         }},
        {"button frame: a width",
         [](Fixture& f) {
             int32_t id = scene_test::RegisterImage(30, 10, 1, 0, scene_test::Fill32(300, 0xFF808080));
             ImageRectList* list = f.game.NewImageRectList(0);
             ImageRect r{};
             for (int i = 0; i < 3; ++i) {
                 // The result of GetImageRect is dereferenced at once, so the image must be
                 // registered first. All three entries describe the same 30 by 10 frame.
                 AppendImageRect(list, *f.game.GetImageRect(&r, id, 0));
             }
             BUTTONFRAME* frame = f.game.CreateButtonFrame(2, list);
             ASSERT_NE(frame, nullptr);
             EXPECT_GT(frame->GetWidth(), 0);
         }},
        {"event ids: from 1 upward",
         [](Fixture& f) {
             int32_t a = f.game.NewEventId();
             // Ids start at 1 because 0 stands for no event: IsAnimating with a null entity and
             // event 0 finds nothing.
             EXPECT_GE(a, 1);
             EXPECT_EQ(f.game.NewEventId(), a + 1);
         }},
        {"delayed post: the code after the delay; a kept block stays the caller's",
         [](Fixture& f) {
             f.game.PostDelayed(60, 210010, Game::kKeep, 0, 0);
             // One frame is about 30 ms, short of the 60 ms delay. The three after it reach about
             // 120 ms, so the code has arrived exactly once.
             f.Frames(1);
             EXPECT_TRUE(f.game.codes.empty());
             f.Frames(3);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210010});
         }},
        {"send command mode 0 without target: queued for the pump",
         [](Fixture& f) {
             f.game.SendCommand(210011, nullptr, 0, 0);
             // Still empty right after the call, which shows that the hook is not run from inside
             // SendCommand.
             EXPECT_TRUE(f.game.codes.empty());
             f.host.advance(1);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210011});
         }},
        {"animate move: completion code; IsAnimating while it runs",
         [](Fixture& f) {
             Entity* e = f.Box(0, 0, 0xFFFFFF);
             int32_t event = f.game.NewEventId();
             ASSERT_NE(f.game.AnimateMove(e, event, 30, 0, 10, 0, 210012, nullptr, 0), 0);
             EXPECT_EQ(f.game.IsAnimating(e), 1) << "added this frame";
             // A running effect can be found by its entity or, with a null entity, by its event
             // id.
             EXPECT_EQ(f.game.IsAnimating(nullptr, event), 1);
             f.Frames(6);
             EXPECT_EQ(e->GetX(), 30);
             EXPECT_EQ(f.game.IsAnimating(e), 0);
             EXPECT_EQ(f.game.IsAnimating(nullptr, event), 0);
             EXPECT_EQ(f.game.codes, std::vector<int32_t>{210012});
             EXPECT_EQ(f.game.IsAnimating(nullptr, 0), 0);
         }},
        {"suspend and restart the entity's first effect",
         [](Fixture& f) {
             Entity* e = f.Box(0, 50, 0xFFFFFF);
             // This local is written through owned_data at each step, and the fixture outlives the
             // row, so the effect has to be cancelled before the row returns.
             int calls = 0;
             ApplyParams words{};
             words.owned_data = &calls;
             ASSERT_NE(f.game.AddApplyArgs(e->id, words, Forever, 0, 0, 0, 2), 0);
             f.Frames(2);
             int before = calls;
             EXPECT_GT(before, 0);
             // Restarting an effect that is not held reports 0, as does an unknown entity id
             // further down.
             EXPECT_EQ(f.game.registry().RestartEntityApply(e->id), 0) << "not held";
             EXPECT_EQ(f.game.registry().SuspendEntityApplies(e->id, 5), 1);
             f.Frames(3);
             // Three frames without a single call prove the hold, although the effect still counts
             // as animating.
             EXPECT_EQ(calls, before);
             EXPECT_EQ(f.game.IsAnimating(e), 1) << "held still counts";
             EXPECT_EQ(f.game.registry().RestartEntityApply(e->id), 1);
             f.Frames(2);
             EXPECT_GT(calls, before);
             EXPECT_EQ(f.game.registry().RestartEntityApply(987654), 0);
             f.game.CancelApplies(e->id, 2, 0);
             // Forever never ends by itself, so the cancel is what removes it; one frame is
             // allowed for that before the check.
             f.Frames(1);
             EXPECT_EQ(f.game.IsAnimating(e), 0);
         }},
        {"alpha and size effects end at their targets",
         [](Fixture& f) {
             Entity* e = f.Box(80, 80, 0xFFFFFF);
             f.game.AnimateAlpha(e, 0.25, 0.5, 0, 0, 210013, nullptr, 0, 0);
             f.game.AnimateSize(f.Box(90, 90, 0xFFFFFF), 10, 10, 20, 16, 5, 3, 0, 0, 210014,
                                nullptr, 0);
             f.Frames(8);
             EXPECT_DOUBLE_EQ(e->GetAlpha(), 0.5);
             // The order matters: the alpha effect's code comes before the size effect's. The
             // extra parentheses keep the comma inside the braces from splitting the macro's
             // arguments.
             EXPECT_EQ(f.game.codes, (std::vector<int32_t>{210013, 210014}));
         }},
        {"transients: cleared with their effects",
         [](Fixture& f) {
             Entity* e = f.Box(30, 30, 0xFFFFFF);
             // The id is saved first because the entity may be gone after the clear, when e must
             // no longer be read.
             int32_t id = e->id;
             f.game.AddTransient(id);
             f.game.ClearTransients();
             f.Frames(3);
             EXPECT_EQ(f.game.FindEntity(id), nullptr);
         }},
        {"shutdown stops the host's timers",
         [](Fixture& f) {
             f.host.shutdown();
             // Checked before the fixture's destructor calls shutdown again, so the count of 1
             // belongs to the call above.
             EXPECT_EQ(f.host.count("stopTimers"), 1);
             EXPECT_FALSE(f.host.hasTimer(EngineView::kFrameTimerId));
             EXPECT_TRUE(f.game.shut_down());
         }},
    };
    return rows;
}

class EngineServicesTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. gtest calls it as a static void function, so a fatal
    // ASSERT is allowed here.
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }
    // The engine clock is process-wide and the rows run on test time, so the tick count is put
    // back for whatever test runs next.
    void TearDown() override { UseTickCountForEngineTime(); }
};

// All rows run inside one gtest case. A fatal ASSERT in a row returns only from its lambda, so the
// remaining rows still run.
TEST_F(EngineServicesTest, EachServiceGivesWhatTheTableReads) {
    for (const Row& row : Rows()) {
        // Adds the row's service text to each failure reported below, the only sign of which row
        // failed.
        SCOPED_TRACE(row.service);
        // Built anew in each pass and destroyed at its end, so recorded codes, entities and timers
        // do not carry over to the next row.
        Fixture f;
        row.check(f);
    }
}

}  // namespace
