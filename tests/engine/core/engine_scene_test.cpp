// A scene on the headless host built through the system object's game-facing operations: the
// actions on the frame clock, a button and a button frame on screen, the message box, the
// engine's own commands and console, and the operations' edge cases. Frames of the button
// states and of the frame before and after a shrink are saved as PNG for review.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/button_frame.h"
#include "engine/core/engine_api.h"
#include "engine/core/engine_clock.h"
#include "engine/core/entity_actions.h"
#include "engine/core/headless_host.h"
#include "engine/core/input_dispatcher.h"
#include "engine/core/message_box.h"
#include "engine/core/morvane_system.h"
#include "engine/core/widget.h"
#include "engine/render/plane.h"
#include "engine/render/renderer.h"
#include "engine/resource/resource_manager.h"
#include "tests/engine/core_test_util.h"
#include "tests/engine/scene_test_util.h"
#include "tests/engine/test_files.h"
#include "tests/engine/surface_png.h"

namespace {

using core_test::LogCapture;

// One code that reached the game, with the number of frames drawn by then, so a test can check
// when it came and not just that it came.
struct GameCode {
    int32_t code;
    int frame;  // frames drawn when it arrived
};

// A system object that records what the engine sends to the game and counts drawn frames. The
// tests drive its operations directly and read codes and frames afterwards.
class Game : public MorvaneSystem {
public:
    int OnGameCallback(int32_t code, void*, int32_t) override {
        codes.push_back(GameCode{code, frames});
        return 1;
    }
    int AfterRender() override {
        // The count goes up before the base class runs, so a code that arrives after this frame's
        // drawing is stamped with this frame's number.
        ++frames;
        if (on_frame) {
            on_frame();
        }
        return MorvaneSystem::AfterRender();
    }
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> out;
        for (const GameCode& c : codes) {
            out.push_back(c.code);
        }
        return out;
    }

    int frames = 0;
    std::vector<GameCode> codes;
    std::function<void()> on_frame;
};

// Runs a Game on a headless host whose clock moves only when a test advances it. game_ is declared
// before host_, so the host is destroyed first, while the system object it is attached to still
// exists.
class SceneTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    explicit SceneTest(int32_t width = 800, int32_t height = 600) : host_(width, height) {
        // The system is attached before the host starts, and one frame is drawn so that each test
        // begins just after a frame boundary.
        EXPECT_TRUE(host_.attach(&game_));
        host_.start();
        NextFrame();
    }
    ~SceneTest() override {
        // A test may already have shut the host down, so a second shutdown has to be harmless. The
        // engine clock then returns to the tick count for later tests.
        host_.shutdown();
        UseTickCountForEngineTime();
    }

    // Runs the clock to the end of the next frame.
    void NextFrame() {
        // The clock moves by single milliseconds until the frame counter changes. The bound of 200
        // is well above the 30 millisecond interval and keeps a stalled host from looping for
        // ever; in that case the method returns without a new frame.
        int before = game_.frames;
        for (int i = 0; i < 200 && game_.frames == before; ++i) {
            host_.advance(1);
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            NextFrame();
        }
    }
    // One millisecond: the pump runs, no frame.
    void Pump() { host_.advance(1); }
    MorvaneCore& core() { return game_.registry(); }
    Entity* Box(int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
        // Plane entities are created hidden, so a box has to be shown before it can appear on
        // screen or take part in mouse tests.
        Entity* e = game_.CreatePlaneEntity(layer, x, y, w, h, color, "");
        game_.ShowObject(e, 1);
        return e;
    }
    const uint8_t* ScreenAt(int32_t x, int32_t y) {
        // The screen is painted first, so the bytes reflect the current state. The result points
        // into the host's own surface, four bytes per pixel in the order blue, green, red, alpha.
        host_.paint();
        return host_.screen().row(y) + x * 4;
    }

    Game game_;
    HeadlessHost host_;
};

// Actions on the frame clock ------------------------------------------------------------------

TEST_F(SceneTest, ActionsStepOncePerFrame) {
    EXPECT_EQ(core().frame_interval(), 30);
    struct Move {
        POINT to;
        int32_t speed;
        std::vector<POINT> path;
    };
    // The first move goes 3, 6, 9 and then lands on 10 instead of overshooting to 12. The second
    // covers a line of length 5 at speed 2: the first step is 1.2 by 1.6, shown as (1, 2), after
    // which both axes are within 2 of the goal and the move lands on it.
    for (const Move& m :
         {Move{{10, 0}, 3, {{3, 0}, {6, 0}, {9, 0}, {10, 0}}}, Move{{3, 4}, 2, {{1, 2}, {3, 4}}}}) {
        Entity* e = Box(1, 0, 0, 4, 4, 0xFFFFFF);
        // The id is used for the lookups, so the position is read from the registry's live entity.
        int32_t id = e->id;
        game_.codes.clear();
        int start = game_.frames;
        ASSERT_NE(game_.AnimateMove(e, 0, m.to.x, m.to.y, m.speed, 0, 210001, nullptr, 0), 0);
        for (const POINT& at : m.path) {
            NextFrame();
            EXPECT_EQ(core().FindEntity(id)->GetX(), at.x);
            EXPECT_EQ(core().FindEntity(id)->GetY(), at.y);
        }
        Frames(2);
        ASSERT_EQ(game_.codes.size(), 1u);
        // The codes were cleared before the move, so this single entry is its completion. Reaching
        // the goal and finishing are separate ticks: four path points give five frames.
        EXPECT_EQ(game_.codes[0].frame - start, static_cast<int>(m.path.size()) + 1)
            << "finished on the due tick after the snap";
    }
    // Growth 0.5 with cap 400: steps of 1, 1, 2, 3, 4 pixels (speeds 100, 150, 225, 337, 400).
    Entity* fast = Box(1, 0, 100, 4, 4, 0xFFFFFF);
    // Speeds here are hundredths of a pixel, and the fraction of a step is dropped: 150 moves 1
    // pixel, 225 moves 2 and 337 moves 3. The next growth would give more than 500, so the cap of
    // 400 holds it at 4 pixels from then on.
    game_.AnimateMoveEx(fast, 0, 10000, 100, 1, 400, 0, 0.5, 0, 0, nullptr, 0, 0);
    std::vector<int32_t> xs;
    for (int i = 0; i < 6; ++i) {
        NextFrame();
        xs.push_back(fast->GetX());
    }
    EXPECT_EQ(xs, (std::vector<int32_t>{1, 2, 4, 7, 11, 15}));
    // Resize 10 to 20 by 3.
    Entity* grow = Box(1, 300, 300, 10, 10, 0xFFFFFF);
    game_.AnimateSize(grow, 10, 10, 20, 10, 3, 0, 0, 0, 210002, nullptr, 0);
    std::vector<int32_t> widths;
    for (int i = 0; i < 4; ++i) {
        NextFrame();
        widths.push_back(grow->GetWidth());
    }
    // Steps of 3 reach 19, and the last one is cut to the target of 20.
    EXPECT_EQ(widths, (std::vector<int32_t>{13, 16, 19, 20}));
    Frames(2);
    // The earlier move's code is still in the list, so the last entry is the one to look at.
    EXPECT_EQ(game_.Codes().back(), 210002);
    // Half a pixel per tick never moves.
    Entity* slow = Box(1, 50, 50, 4, 4, 0xFFFFFF);
    ApplyParams words;
    InitApplyParams(&words, 30, 210009, nullptr, 0);
    words.target_x = 60;
    words.target_y = 50;
    // This word is the speed in hundredths, so each tick moves 50 / 100 of a pixel, which is
    // dropped to 0. The action does not get nearer to its target and therefore stays active.
    words.Word(7) = 50;
    int32_t crawl = game_.AddApplyArgs(slow->id, words, MoveToAction, 0, 0, 0, 2);
    ASSERT_NE(crawl, 0);
    // The fade from 1.0 by -0.1 ends exactly at 0.3 and finishes on the next tick.
    Entity* fade = Box(1, 400, 300, 10, 10, 0xFFFFFF);
    game_.codes.clear();
    game_.AnimateAlpha(fade, -0.1, 0.3, 0, 0, 210003, nullptr, 0, 0);
    int reached = -1;
    // Seven steps of -0.1 would leave a rounding error, yet the comparison is exact: the action
    // stores the target value itself on its last step. The frame where this happens is remembered
    // to check the completion against it.
    for (int i = 0; i < 20 && game_.codes.empty(); ++i) {
        NextFrame();
        if (reached < 0 && fade->GetAlpha() == 0.3) {
            reached = game_.frames;
        }
    }
    Pump();
    ASSERT_EQ(game_.Codes(), (std::vector<int32_t>{210003}));
    EXPECT_EQ(fade->GetAlpha(), 0.3);
    EXPECT_EQ(game_.codes[0].frame, reached + 1);
    Frames(10);
    EXPECT_EQ(slow->GetX(), 50);
    // Event 0 covers the actions started without an event of their own, so the crawl alone keeps
    // it running.
    EXPECT_EQ(game_.IsEventRunning(0), 1) << "the crawl is still running";
}

TEST_F(SceneTest, RepeatedCommandDeliversFourTimesAndEndsOneTickLater) {
    ApplyParams words;
    InitApplyParams(&words, 0, 210010, nullptr, 0);
    // The delay word is the number of deliveries for this action, and the period is one frame
    // interval. Four deliveries and the closing tick fit in the eight frames below.
    words.period = 30;
    words.delay = 4;
    int32_t event = game_.NewEventId();
    ASSERT_NE(game_.AddApply(0, words, RepeatCommandAction, event, 0, 0, 2), 0);
    for (int i = 0; i < 8; ++i) {
        NextFrame();
    }
    // The round brackets matter: they build four copies of the code, where braces would build a
    // list of the two numbers.
    EXPECT_EQ(game_.Codes(), (std::vector<int32_t>(4, 210010)));
    EXPECT_EQ(game_.IsEventRunning(event), 0);
    // The deliveries came on consecutive frames.
    for (size_t i = 1; i < game_.codes.size(); ++i) {
        // A gap or a doubled delivery in one frame would break this chain of consecutive numbers.
        EXPECT_EQ(game_.codes[i].frame, game_.codes[i - 1].frame + 1);
    }
}

// A button on screen ---------------------------------------------------------------------------

bool WritePng(const std::string& name, const platform::Surface& s) {
    std::string folder = engine_test::ModuleDir() + "frames";
    // The folder may exist from an earlier test, so the result is not checked. If it cannot be
    // created, writing the picture fails and the caller's expectation reports it.
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    bool ok = scene_test::WriteSurfacePng(path, s);
    std::printf("frame for review: %s\n", path.c_str());
    return ok;
}

TEST_F(SceneTest, ButtonShowsItsStatesOnScreenAndClicksTheGame) {
    auto* button = new ButtonWidget;
    core().RegisterInteractive(button);
    ASSERT_EQ(button->Create(210020, 200, 150, 80, 30, 1), 1);
    button->SetBackColor(0xFFFFFF, 1);
    NextFrame();
    Entity* plane = button->GetPlane();
    const char* names[] = {"button_enter.png", "button_press.png", "button_release.png",
                           "button_leave.png"};
    std::vector<double> alphas;
    std::vector<int> shown;
    // Draws a frame, then notes both the plane's alpha and the blue byte at its centre. The button
    // is white on black, so one colour channel is enough to compare the two.
    auto look = [&](int n) {
        NextFrame();
        alphas.push_back(plane->GetAlpha());
        shown.push_back(ScreenAt(200, 150)[0]);
        EXPECT_TRUE(WritePng(names[n], host_.screen()));
    };
    host_.mouseMove(200, 150);
    look(0);
    host_.leftDown(200, 150);
    look(1);
    host_.leftUp(200, 150);
    // Releasing the button only queues the click. The code reaches the game while the clock
    // advances to the next frame, so the list must be empty here and filled after the look.
    EXPECT_TRUE(game_.codes.empty()) << "the click waits for the pump";
    look(2);
    EXPECT_EQ(game_.Codes(), (std::vector<int32_t>{210020}));
    host_.mouseMove(500, 400);
    look(3);
    EXPECT_EQ(alphas, (std::vector<double>{1.0, 0.3, 1.0, 0.8}));
    // White over black: the blend gives about 255 x alpha.
    for (size_t i = 0; i < alphas.size(); ++i) {
        // For alpha 0.3 this expects about 76 and for 0.8 about 204. The margin of 3 allows for
        // rounding in the blend.
        EXPECT_NEAR(shown[i], 255 * alphas[i], 3) << i;
    }
}

// The button frame on screen -------------------------------------------------------------------

TEST_F(SceneTest, ButtonFrameShrinksAndItsSurplusGoes) {
    // Left cap red, right cap blue, middle grey, side by side in one image.
    std::vector<uint8_t> pixels = scene_test::Fill32(62 * 20, 0xFF808080);
    for (int y = 0; y < 20; ++y) {
        // Columns 0 to 9 become red and 10 to 21 blue; the other 40 keep the grey of the fill. The
        // three rectangles below cut the image at exactly these columns.
        for (int x = 0; x < 22; ++x) {
            uint32_t p = x < 10 ? 0xFFFF0000 : 0xFF0000FF;
            std::memcpy(pixels.data() + (y * 62 + x) * 4, &p, 4);
        }
    }
    int32_t image = scene_test::RegisterImage(62, 20, 1, 0, pixels);
    ImageRectList* list = game_.NewImageRectList(0);
    AppendImageRect(list, ImageRect{image, 0, 0, 10, 20, nullptr});
    AppendImageRect(list, ImageRect{image, 10, 0, 12, 20, nullptr});
    AppendImageRect(list, ImageRect{image, 22, 0, 40, 20, nullptr});
    BUTTONFRAME* frame = game_.CreateButtonFrame(4, list);
    ASSERT_NE(frame, nullptr);
    Entity* bar = frame->GetFrameEntity();
    // The bar is moved before Layout, because the pieces and slots are placed around its current
    // centre.
    game_.MoveObject(bar, 400, 300);
    frame->Layout();
    std::vector<int32_t> controls, entities;
    for (int32_t i = 0; i < 4; ++i) {
        auto* button = new ButtonWidget;
        core().RegisterInteractive(button);
        button->Create(210050 + i, 0, 0, 30, 14, 1);
        button->SetBackColor(0x20C0F0, 1);
        // The button takes its place from the slot, so the position 0, 0 given to Create does not
        // last.
        frame->OnButton(i, button->own_control);
        controls.push_back(button->GetControlId());
        entities.push_back(button->GetPlane()->id);
    }
    game_.ShowObject(bar, 1);
    NextFrame();
    EXPECT_EQ(frame->GetWidth(), 4 * 40 + 22);
    // The lambda runs at once, so the screen is painted before the picture is written. Its return
    // type is spelled out as a reference because a deduced type would copy the surface.
    EXPECT_TRUE(WritePng("frame_before_shrink.png", [&]() -> const platform::Surface& {
        host_.paint();
        return host_.screen();
    }()));
    // Counted before the shrink, so the difference of 2 below is exactly the two buttons whose
    // slots go.
    size_t objects = core().ObjectCount();
    EXPECT_EQ(frame->Resize(2, nullptr, 1), 2);
    game_.ShowObject(bar, 1);  // the rebuilt pieces start hidden
    NextFrame();
    EXPECT_EQ(frame->GetWidth(), 2 * 40 + 22);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(core().FindControl(controls[i]), nullptr);
        EXPECT_EQ(core().FindEntity(entities[i]), nullptr);
    }
    EXPECT_EQ(core().ObjectCount(), objects - 2);
    host_.paint();
    // The buttons keep their size across the rebuild and show in their new slots.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(core().FindEntity(entities[i])->GetWidth(), 30);
    }
    // The new width of 102 puts the left edge at 400 - 51 = 349. The first slot's centre is then
    // 349 + 10 + 20 = 379.
    EXPECT_EQ(core().FindEntity(entities[0])->GetX(), 379);
    const uint8_t* shown = ScreenAt(379, 300);
    // The colour number holds red in its lowest byte: 0x20C0F0 is red F0, green C0, blue 20. On
    // screen red is byte 2 and green byte 1.
    EXPECT_NEAR(shown[2], 0xF0, 2);
    EXPECT_NEAR(shown[1], 0xC0, 2);
    EXPECT_TRUE(WritePng("frame_after_shrink.png", host_.screen()));
    // The bar's left cap is on screen at its place: left = 400 - 51.
    const uint8_t* cap = ScreenAt(400 - 51 + 4, 300);
    EXPECT_EQ(cap[2], 0xFF);
    EXPECT_EQ(cap[0], 0x00);
    // Command 67 resets the frame's image buttons; a dead frame pointer does nothing.
    EXPECT_EQ(game_.OnSystemCallback(67, frame, 0), 0);
    // The list is released after the frame's last rebuild. The shrink above passed null for the
    // list and worked from what the frame held.
    FreeImageRectList(list);
}

// The message box ------------------------------------------------------------------------------

TEST_F(SceneTest, MessageBoxWithOkAndWithOkCancel) {
    // A fixed seed makes the engine's random numbers the same in each run.
    SeedEngineRand(7);
    for (int32_t flags : {kBoxOk, kBoxOk | kBoxOkCancel}) {
        SCOPED_TRACE(flags);
        // The three counts are taken before the box exists and compared after it has closed, so an
        // entity, widget or control left over in either round is caught.
        size_t entities = core().EntityCount();
        size_t objects = core().ObjectCount();
        size_t controls = core().ControlCount();
        // The position -1000 asks for a centred box, which is x 400 on this 800 pixel screen. The
        // last two codes belong to OK and Cancel.
        game_.PopupText("请确认", flags, 1000, -1000, -1000, 100, 80, 210060, 210061, 0);
        // Twelve frames are enough for a fade in by steps of 0.1 to arrive at full alpha.
        Frames(12);
        Entity* box = nullptr;
        // The box is found by its traits: a plane without a parent at depth 10000 or more. Its
        // buttons have a parent and are passed over.
        for (auto& [id, e] : core().entities()) {
            if (e.kind == kEntityPlane && e.GetDepth() >= 10000 && !e.parent) {
                box = const_cast<Entity*>(&e);
            }
        }
        ASSERT_NE(box, nullptr);
        EXPECT_LT(box->GetDepth(), 20000);
        EXPECT_EQ(box->GetX(), 400);
        EXPECT_EQ(box->GetAlpha(), 1.0);
        host_.paint();
        EXPECT_TRUE(
            WritePng(flags & kBoxOkCancel ? "message_box_ok_cancel.png" : "message_box_ok.png",
                     host_.screen()));
        PlaneSurface* s = Plane(*box).Surface();
        ASSERT_NE(s, nullptr);
        const int32_t h = 20;
        // The entity is one text line taller than its surface: 60 + 20 = 80. The extra strip at
        // the bottom makes room for the buttons, which reach below the coloured ground.
        EXPECT_EQ(box->GetHeight(), s->height + h);
        // Reads a pixel of the plane's own surface, not of the screen, so neither alpha nor other
        // entities affect the value. memcpy avoids an unaligned read, and the mask drops the alpha
        // byte.
        auto pixel = [&](int32_t x, int32_t y) {
            uint32_t p;
            std::memcpy(&p, s->pixels + (static_cast<size_t>(y) * s->width + x) * 4, 4);
            return p & 0xFFFFFF;
        };
        EXPECT_EQ(pixel(0, 0), 0u) << "border";
        // The ground colour has red in its low byte while the surface has blue there, so 0x3FC069
        // reads back as 0x69C03F. Three rows above the bottom lie below the text and inside the
        // border.
        EXPECT_EQ(pixel(s->width / 2, s->height - 3), 0x69C03Fu) << "ground 0x3FC069";
        // The text is white: its full-coverage pixels blend to 0xFEFEFE.
        int white = 0;
        // The outermost row and column are left out so that the border is not counted. The ground
        // is far below the limit, so what passes comes from the text.
        for (int32_t y = 1; y < s->height - 1; ++y) {
            for (int32_t x = 1; x < s->width - 1; ++x) {
                white += pixel(x, y) >= 0xFEFEFE ? 1 : 0;
            }
        }
        EXPECT_GT(white, 20);
        EXPECT_EQ(s->width, 3 * h) << "three characters";
        EXPECT_EQ(s->height, h + 2 * h);
        // The buttons: children of the box, 3h x 2h, at bottom - h.
        std::vector<Entity*> buttons;
        for (uint32_t i = 0; i < box->child_count; ++i) {
            buttons.push_back(box->GetChild(i));
        }
        // The plain box has the OK button alone; the second flag adds Cancel.
        ASSERT_EQ(buttons.size(), flags & kBoxOkCancel ? 2u : 1u);
        int32_t w = s->width;
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->GetWidth(), 3 * h);
            EXPECT_EQ(buttons[i]->GetHeight(), 2 * h);
            // A button is 40 high and centred 20 above the bottom, so its lower edge meets the
            // lower edge of the box.
            EXPECT_EQ(buttons[i]->GetY(), box->GetBottom() - h);
            EXPECT_EQ(buttons[i]->GetDepth(), box->GetDepth() + 1);
        }
        if (flags & kBoxOkCancel) {
            // With a surface 60 wide the two centres lie 20 and 40 pixels from the left edge.
            EXPECT_EQ(buttons[0]->GetX(), box->GetLeft() + w / 3);
            EXPECT_EQ(buttons[1]->GetX(), box->GetLeft() + 2 * w / 3);
        } else {
            EXPECT_EQ(buttons[0]->GetX(), box->GetX());
        }
        // Dragging the box by its ground moves the buttons along.
        int32_t bx = box->GetX(), by = box->GetY(), okx = buttons[0]->GetX();
        // Three pixels in from the top left corner is ground and away from the buttons, so the
        // press grabs the box and not a button.
        int32_t grab_y = box->GetTop() + 3;
        host_.mouseMove(box->GetLeft() + 3, grab_y);
        host_.leftDown(box->GetLeft() + 3, grab_y);
        host_.mouseMove(box->GetLeft() + 18, grab_y + 7);
        Frames(1);
        // The left edge is read again after the drag, so this is still the grabbed point: the box
        // moved 15, and its new left + 3 is the old left + 18. The saved y has to be raised by 7
        // by hand.
        host_.leftUp(box->GetLeft() + 3, grab_y + 7);
        EXPECT_EQ(box->GetX(), bx + 15);
        EXPECT_EQ(box->GetY(), by + 7);
        EXPECT_EQ(buttons[0]->GetX(), okx + 15);
        // Clicking OK sends its code and removes box, buttons, their controls and widgets.
        game_.codes.clear();
        // The centre is copied first, because the click deletes the button that these pointers
        // refer to.
        int32_t cx = buttons[0]->GetX(), cy = buttons[0]->GetY();
        host_.mouseMove(cx, cy);
        host_.leftDown(cx, cy);
        host_.leftUp(cx, cy);
        Frames(2);
        // Only the OK code may arrive; 210061 in the second round would mean that the wrong button
        // was hit.
        EXPECT_EQ(game_.Codes(), (std::vector<int32_t>{210060}));
        EXPECT_EQ(core().EntityCount(), entities);
        EXPECT_EQ(core().ObjectCount(), objects);
        EXPECT_EQ(core().ControlCount(), controls);
        // Takes the pointer off the screen's centre, so the next round's box does not open beneath
        // it.
        host_.mouseMove(700, 500);
        Frames(2);
    }
}

TEST_F(SceneTest, PopUpsWithoutFlagsFadeInOutAndGo) {
    // The values fit -100 divided by the duration, held between -0.1 and -0.01: 5000 gives -0.02,
    // while 500 would give -0.2 and 20000 would give -0.005, and both are held at the limits.
    EXPECT_DOUBLE_EQ(PopupFadeStep(500), -0.1);
    EXPECT_DOUBLE_EQ(PopupFadeStep(999), -0.1);
    EXPECT_DOUBLE_EQ(PopupFadeStep(5000), -0.02);
    EXPECT_DOUBLE_EQ(PopupFadeStep(20000), -0.01);
    size_t entities = core().EntityCount();
    game_.PopupText("一闪", 0, 500, 300, 200, 80, 40, 0, 0, 0);
    // Without flags there is no button, so a single entity is added.
    EXPECT_EQ(core().EntityCount(), entities + 1);
    double top = 0;
    // The loop ends as soon as the box has deleted itself; 40 frames leave room for both fades at
    // ten steps each. The highest alpha is kept on the way, since nothing is left to ask
    // afterwards.
    for (int i = 0; i < 40 && core().EntityCount() > entities; ++i) {
        NextFrame();
        for (auto& [id, e] : core().entities()) {
            top = std::max(top, e.GetAlpha() * (e.GetDepth() >= 10000 ? 1 : 0));
        }
    }
    EXPECT_EQ(top, 1.0);
    EXPECT_EQ(core().EntityCount(), entities) << "gone after the fade-out";
    // Command 88 shows a centred box with an OK button and frees its text.
    char* text = strdup("命令八十八");
    // The text has to come from the heap, because the command takes it over. It waits in the queue
    // until the pump runs, and then a box and its OK button make two entities.
    game_.SendCommand(88, text, 0, 1);
    Pump();
    EXPECT_EQ(core().EntityCount(), entities + 2);
}

// Engine commands, console and edge scroll ----------------------------------------------------

InputState* StateFor(int32_t control, int32_t x = 0, int32_t y = 0) {
    // Builds an input state as a handler would receive it. It is zeroed, so fields a test does not
    // set, such as the drag offset, read as 0, and the caller has to free it.
    auto* state = static_cast<InputState*>(std::calloc(1, sizeof(InputState)));
    state->hovered_control = control;
    state->x = x;
    state->y = y;
    return state;
}

TEST_F(SceneTest, BuiltInReactionsAsATable) {
    Entity* e = Box(4, 100, 100, 20, 20, 0xFFFFFF);
    int32_t id = e->id;
    Control* control = game_.CreateControlFor(id, 0);
    int32_t cid = control->id;
    control->SetEventSlot(25, 210018, 0, nullptr);
    struct Case {
        int32_t code;
        double alpha_before;
        double alpha_after;
        int result;
    };
    // The codes are base 35 plus the slot number, so 37 to 40 belong to slots 2 to 5. The last two
    // rows show codes that are accepted but leave the alpha as it was.
    const Case cases[] = {
        {37, 0.5, 1.0, 0}, {38, 1.0, 0.8, 0}, {39, 1.0, 0.3, 0},
        {40, 0.3, 1.0, 0}, {41, 0.5, 0.5, 0}, {50, 0.5, 0.5, 0},
    };
    for (const Case& c : cases) {
        e->SetAlpha(c.alpha_before);
        InputState* state = StateFor(cid);
        EXPECT_EQ(game_.OnSystemCallback(c.code, state, 0), c.result) << c.code;
        // A handler called directly leaves its state with the caller, so the test frees it here.
        std::free(state);
        EXPECT_EQ(e->GetAlpha(), c.alpha_after) << c.code;
    }
    // 43 relays slot 25 to the game, lending its data; disabled it relays nothing.
    static int relayed = 18;  // freeing it would fail under ASan
    control->SetEventSlot(25, 210018, 0, &relayed);
    InputState* state = StateFor(cid);
    EXPECT_EQ(game_.OnSystemCallback(43, state, 0), 0);
    // The enabled word is switched off for the middle call of three. The result stays 0 in each
    // case, so the refusal shows only in the codes: two arrive instead of three.
    control->enabled = 0;
    EXPECT_EQ(game_.OnSystemCallback(43, state, 0), 0);
    control->enabled = 1;
    EXPECT_EQ(game_.OnSystemCallback(43, state, 0), 0);
    // The relayed codes are queued, so the pump has to run before they can be read.
    Pump();
    EXPECT_EQ(game_.Codes(), (std::vector<int32_t>{210018, 210018}));
    // 45 drags by the state's offset.
    state->dx = 5;
    state->dy = -3;
    EXPECT_EQ(game_.OnSystemCallback(45, state, 0), 0);
    EXPECT_EQ(e->GetX(), 105);
    EXPECT_EQ(e->GetY(), 97);
    // 83 puts the centre at the mouse point.
    state->x = 300;
    state->y = 200;
    EXPECT_EQ(game_.OnSystemCallback(83, state, 0), 1);
    EXPECT_EQ(e->GetX(), 300);
    std::free(state);
    // Null data, an unknown control, a control without entity: result 1.
    EXPECT_EQ(game_.OnSystemCallback(37, nullptr, 0), 1);
    InputState* stray = StateFor(99999);
    EXPECT_EQ(game_.OnSystemCallback(37, stray, 0), 1);
    std::free(stray);
    Control* bare = game_.CreateControl();
    // This control is registered, so the lookup succeeds, but it has no entity whose alpha could
    // change. That is a different way out from the unknown id above.
    InputState* unbound = StateFor(bare->id);
    EXPECT_EQ(game_.OnSystemCallback(39, unbound, 0), 1);
    std::free(unbound);

    // The same reactions reached through the dispatcher: every state copy is freed (LSan).
    for (int32_t slot : {2, 3, 4, 5, 8, 10}) {
        // The base 35 gives slot 8 the relay code 43 and slot 10 the drag code 45, next to the
        // alpha reactions in slots 2 to 5.
        game_.SetControlReaction(control, slot, 35);
    }
    game_.MoveObject(e, 400, 300);
    host_.mouseMove(400, 300);
    Pump();
    // The table left the alpha at 0.5, so 1.0 here can only come from the enter reaction.
    EXPECT_EQ(e->GetAlpha(), 1.0);
    host_.leftDown(400, 300);
    Pump();
    EXPECT_EQ(e->GetAlpha(), 0.3);
    host_.mouseMove(404, 302);
    Pump();
    host_.leftUp(404, 302);
    Pump();
    // The press was at 400 and the mouse moved to 404 before the release, so the drag carried the
    // entity 4 pixels along.
    EXPECT_EQ(e->GetX(), 404);
    EXPECT_EQ(e->GetAlpha(), 1.0);
    host_.mouseMove(700, 500);
    Pump();
    EXPECT_EQ(e->GetAlpha(), 0.8);
}

TEST_F(SceneTest, OtherEngineCommands) {
    LogCapture log;
    // 82: the diagnostic chat lines.
    InputState* state = StateFor(12, 34, 56);
    EXPECT_EQ(game_.OnSystemCallback(82, state, 0), 1);
    EXPECT_EQ(host_.count("addChatLine MousePoint:(34,56)\r\n"), 1);
    EXPECT_EQ(host_.count("addChatLine GetObject:12\r\n"), 1);
    std::free(state);
    // These commands have to accept null data, since nothing else is passed to them.
    for (int32_t code : {66, 68, 81, 87, 84, 91, 92}) {
        EXPECT_EQ(game_.OnSystemCallback(code, nullptr, 0), 0) << code;
    }
    // 85 takes the number in the data word itself; one still queued when the engine goes is
    // not freed as if it were a block.
    EXPECT_EQ(game_.OnSystemCallback(85, reinterpret_cast<void*>(intptr_t{7}), 0), 0);
    game_.SendCommand(85, reinterpret_cast<void*>(intptr_t{32649}), 0, 1);
    Pump();
    game_.SendCommand(85, reinterpret_cast<void*>(intptr_t{32649}), 0, 1);  // left queued
    // Unhandled codes: the warning only while logging is on, result 1.
    EXPECT_EQ(game_.OnSystemCallback(70, nullptr, 0), 1);
    EXPECT_EQ(log.Count("警告：一个未响应的系统回调命令:70"), 0);
    game_.SetLogging(true);
    EXPECT_EQ(game_.OnSystemCallback(70, nullptr, 0), 1);
    EXPECT_EQ(log.Count("警告：一个未响应的系统回调命令:70"), 1);
    game_.SetLogging(false);
    // 93, 94, 95 act on live objects only.
    auto* widget = new ButtonWidget;
    core().RegisterInteractive(widget);
    widget->Create(1, 10, 10, 10, 10, 0);
    // Counted once the widget is registered, so its deletion shows as one less.
    size_t objects = core().ObjectCount();
    EXPECT_EQ(game_.OnSystemCallback(93, widget, 0), 0);
    EXPECT_EQ(core().ObjectCount(), objects - 1);
    // The pointer dangles now, so the handler must look its address up among the live objects
    // before reading through it. The repeated 94 and 95 below depend on the same rule for entities
    // and controls.
    EXPECT_EQ(game_.OnSystemCallback(93, widget, 0), 0) << "dead: nothing";
    Entity* e = Box(1, 5, 5, 2, 2, 0);
    int32_t eid = e->id;
    EXPECT_EQ(game_.OnSystemCallback(94, e, 0), 0);
    EXPECT_EQ(core().FindEntity(eid), nullptr);
    EXPECT_EQ(game_.OnSystemCallback(94, e, 0), 0);
    Control* c = game_.CreateControl();
    int32_t cid = c->id;
    EXPECT_EQ(game_.OnSystemCallback(95, c, 0), 0);
    EXPECT_EQ(core().FindControl(cid), nullptr);
    EXPECT_EQ(game_.OnSystemCallback(95, c, 0), 0);
    int local = 0;
    // The address is valid but belongs to no registered frame, and the lookup has to turn it away
    // as well.
    EXPECT_EQ(game_.OnSystemCallback(67, &local, 0), 0) << "not a frame: nothing";
}

TEST_F(SceneTest, ConsoleWordsAreExact) {
    LogCapture log;
    struct Case {
        const char* word;
        int result;
    };
    EXPECT_EQ(game_.OnConsoleCommand("/logon"), 1);
    EXPECT_TRUE(game_.logging());
    // The words are compared exactly: other case, a leading space or a null pointer gives 0 and
    // must leave the logging state alone.
    EXPECT_EQ(game_.OnConsoleCommand("/LOGON"), 0);
    EXPECT_EQ(game_.OnConsoleCommand("/logoff"), 1);
    EXPECT_FALSE(game_.logging());
    EXPECT_EQ(game_.OnConsoleCommand(" /logon"), 0);
    EXPECT_EQ(game_.OnConsoleCommand(nullptr), 0);
    EXPECT_EQ(game_.OnConsoleCommand("/invalidate fullscreen"), 1);
    EXPECT_EQ(game_.renderer()->full_redraw(), 1);
    EXPECT_EQ(game_.OnConsoleCommand("/invalidate need"), 1);
    EXPECT_EQ(game_.renderer()->full_redraw(), 0);
    for (const char* word :
         {"/showfps", "/hidefps", "/show invalidatearea", "/hide invalidatearea"}) {
        EXPECT_EQ(game_.OnConsoleCommand(word), 1) << word;
    }
    size_t entities = core().EntityCount();
    EXPECT_EQ(game_.OnConsoleCommand("/showsystem"), 1);
    EXPECT_EQ(game_.OnConsoleCommand("/showgameset"), 1);
    EXPECT_GE(core().EntityCount(), entities + 4) << "two boxes with their buttons";
    EXPECT_EQ(host_.count("requestQuit"), 0);
    EXPECT_EQ(game_.OnConsoleCommand("/endgame"), 1);
    // The command asks the host to quit instead of stopping the engine itself, so the frames below
    // still run with both boxes open.
    EXPECT_EQ(host_.count("requestQuit"), 1);
    Frames(3);
}

class EdgeScrollTest : public SceneTest {
protected:
    EdgeScrollTest() : SceneTest(744, 600) {}
};

TEST_F(EdgeScrollTest, CursorAndViewMoveAtTheEdges) {
    game_.renderer()->SetWorldSize(3000, 3000);
    // The camera sits well inside the 3000 by 3000 world, so no step of 5 is cut short at the
    // world's border.
    game_.SetCamera(1000, 1000);
    Control* control = game_.CreateControl();
    struct Case {
        int32_t x, y;
        const char* warp;  // "" = none
        int32_t dx, dy;
    };
    // L = T = 100 (the host's window origin), W = 744, H = 600, s = 5.
    const Case cases[] = {
        {740, 300, "warpCursor 834,400", 5, 0},
        {744, 300, "warpCursor 834,400", 5, 0},
        {745, 300, "", 0, 0},
        {5, 300, "warpCursor 110,400", -5, 0},
        {300, 0, "warpCursor 400,110", 0, -5},
        {300, 600, "warpCursor 400,700", 0, 5},
        {300, 300, "", 0, 0},
        {-1, 300, "", 0, 0},
    };
    for (const Case& c : cases) {
        // The host's call list is cleared for each case, so the list compared below holds this
        // case's calls and nothing earlier.
        host_.clearCalls();
        ViewInfo before;
        game_.GetView(&before);
        InputState* state = StateFor(control->id, c.x, c.y);
        // The cursor is set back from the edge by twice the step: 100 + 744 - 10 = 834 on the
        // right and 100 + 10 = 110 on the left. The warp uses screen coordinates, so the window's
        // origin of 100 is added to the mouse position. The right edge itself, 744, still scrolls,
        // while 745 and -1 count as outside.
        EXPECT_EQ(game_.OnSystemCallback(86, state, 0), 1);
        std::free(state);
        ViewInfo after;
        game_.GetView(&after);
        EXPECT_EQ(after.camera_x - before.camera_x, c.dx) << c.x << "," << c.y;
        EXPECT_EQ(after.camera_y - before.camera_y, c.dy) << c.x << "," << c.y;
        if (*c.warp) {
            EXPECT_EQ(host_.calls(), (std::vector<std::string>{c.warp})) << c.x << "," << c.y;
        } else {
            EXPECT_TRUE(host_.calls().empty()) << c.x << "," << c.y;
        }
    }
    // Without a registered control nothing happens.
    host_.clearCalls();
    InputState* stray = StateFor(424242, 740, 300);
    game_.OnSystemCallback(86, stray, 0);
    std::free(stray);
    EXPECT_TRUE(host_.calls().empty());
}

// The game-facing operations -------------------------------------------------------------------

TEST_F(SceneTest, OperationEdgeCases) {
    LogCapture log;
    game_.SetLogging(true);
    // The buffer holds five frames of 6 by 4 stacked from top to bottom, so frame n starts at row
    // 4 * n.
    int32_t five = scene_test::RegisterImage(6, 4, 5, 0, scene_test::Fill32(6 * 4 * 5, 0xFF102030));
    // Created with the image's size, hidden until shown, on its layer.
    Entity* e = game_.CreateImageEntity(2, 50, 60, five, 0, 0, 0, 0, "", 0xff00ff);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetWidth(), 6);
    EXPECT_EQ(e->GetHeight(), 4);
    EXPECT_EQ(e->visible, 0);
    EXPECT_EQ(e->layer, 2);
    EXPECT_EQ(e->GetDepth(), 1);
    // Image rectangles by frame: modulo the count, negative too.
    struct Rect {
        int32_t n;
        int32_t y;
    };
    // Frame 7 of 5 is frame 2, at y 8. Negative numbers wrap upwards: -1 and -11 both become frame
    // 4, at y 16, whereas the plain % operator would leave them at -1.
    for (const Rect& r : {Rect{7, 8}, Rect{0, 0}, Rect{-1, 16}, Rect{-11, 16}}) {
        ImageRect rect;
        game_.GetImageRect(&rect, five, r.n);
        EXPECT_EQ(rect.y, r.y) << r.n;
        EXPECT_EQ(rect.height, 4);
        EXPECT_EQ(rect.width, 6);
    }
    ImageRect none;
    game_.GetImageRect(&none, 987654, 1);
    // An unknown image leaves the rectangle empty, so a caller can tell the failure by its zero
    // id.
    EXPECT_EQ(none.image_id, 0);
    EXPECT_EQ(none.pixels, nullptr);
    int32_t empty = scene_test::RegisterImage(2, 2, 0, 0, scene_test::Fill32(4, 0));
    ImageRect zero;
    // The image is registered with 0 frames, so taking the frame number modulo that count would
    // divide by zero.
    game_.GetImageRect(&zero, empty, 3);
    EXPECT_EQ(zero.y, 0) << "no frames count as one";
    // Frame animation outside 0..3 is refused.
    EXPECT_EQ(game_.AnimateFrames(e, 4, 1, 0, 0, 0, nullptr, 0), 0);
    EXPECT_NE(game_.AnimateFrames(e, 3, 2, 0, 0, 0, nullptr, 0), 0);
    NextFrame();
    EXPECT_EQ(e->GetFrame(), 2u);
    // Drawing wholly outside a plane draws nothing.
    Entity* plane = game_.CreatePlaneEntity(4, 100, 100, 64, 64, 0, "");
    // A 50 by 50 target at -100 ends before the 64 by 64 plane begins, so nothing is drawn and the
    // result is 0. In the next call a target size of 0 does not count as empty, and the draw goes
    // ahead.
    EXPECT_EQ(game_.DrawOnPlane(plane->id, -100, -100, 50, 50, five, 0, 0, 6, 4, 0, 0, 1.0, 0, 0),
              0);
    EXPECT_EQ(game_.DrawOnPlane(plane->id, 10, 10, 0, 0, five, 0, 0, 6, 4, 0, 0, 1.0, 0, 0),
              engine_api::kDone);
    EXPECT_EQ(game_.DrawOnPlane(424242, 10, 10, 0, 0, five, 0, 0, 6, 4, 0, 0, 1.0, 0, 0), 0);
    EXPECT_EQ(log.Count("画平面错误,目标不存在!"), 1);
    EXPECT_EQ(game_.WriteToPlane(plane->id, 0, 0, "字", nullptr), engine_api::kDone);
    EXPECT_EQ(game_.WriteToPlane(424242, 0, 0, "字", nullptr), 0);
    EXPECT_EQ(log.Count("写平面错误,目标不存在!"), 1);
    // Mouse slots: 29 accepted, 30 and -1 refused with the log line.
    Control* mouse = core().FindControl(core().mouse_control());
    game_.SetMouseEvent(29, 210070, 0);
    EXPECT_EQ(mouse->events[29].code, 210070);
    game_.SetMouseEvent(30, 1, 0);
    game_.SetMouseEvent(-1, 1, 0);
    EXPECT_EQ(log.Count("鼠标控件设置错误，不合理的状态值"), 2);
    // Null entities and controls are logged and change nothing.
    game_.ShowObject(nullptr, 1);
    EXPECT_EQ(game_.MoveObject(nullptr, 1, 1), 0);
    game_.ShowControl(nullptr, 1);
    // This control exists but has no entity, which has a log line of its own, apart from the null
    // case.
    game_.ShowControl(game_.CreateControl(), 1);
    EXPECT_EQ(game_.MoveControl(nullptr, 1, 1), 0);
    game_.BT_SetBackColor(nullptr, 0);
    game_.BT_SetBackColor(game_.CreateControlFor(plane->id, 0), 0);
    for (const char* line :
         {"物体隐藏错误，一个不存在的物体", "物体移动错误，一个不存在的物体",
          "控件操作（显示）错误，控件不存在", "控件操作（显示）错误，控件未与实体绑定",
          "控件移动错误，控件不存在", "BT_SetBackColor::error，控件不存在",
          "BT_SetBackColor::error,Object is not a BIT_SINGLE"}) {
        // Each mistake above was made once, so a count of 1 also shows that no call logs under
        // another's text.
        EXPECT_EQ(log.Count(line), 1) << line;
    }
    // A sequence entity without description is 0 x 0 and has no sequence.
    Entity* seq = game_.CreateSequenceEntity(1, 0, 0, nullptr, "");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->GetWidth(), 0);
    EXPECT_EQ(seq->IsSequencePlaying(), 0u);
    // The resource folder stays inside the program's folder.
    std::string base = ResourceManager::Instance().GetBaseDir();
    // A path that climbs out and an absolute path are both refused, and the base folder must be
    // unchanged afterwards. An accepted name is appended to the program's folder with a closing
    // slash.
    EXPECT_EQ(game_.SetResourceFolder("../elsewhere"), 0);
    EXPECT_EQ(game_.SetResourceFolder("/etc"), 0);
    EXPECT_EQ(ResourceManager::Instance().GetBaseDir(), base);
    EXPECT_EQ(game_.SetResourceFolder("skin"), 1);
    EXPECT_EQ(ResourceManager::Instance().GetBaseDir(), engine_test::ModuleDir() + "skin/");
    // The resource manager is shared by all tests in the process, so the folder has to be put
    // back. An empty old value is replaced by the program's folder.
    ResourceManager::Instance().SetBaseDir(base.empty() ? engine_test::ModuleDir() : base);
    // Enabling a control raises its alpha by 0.2 and sets the click reactions.
    Entity* pad = Box(4, 600, 100, 10, 10, 0xFFFFFF);
    pad->SetAlpha(0.5);
    Control* padc = game_.CreateControlFor(pad->id, 0);
    game_.EnableControl(padc, 1);
    // Enabling goes from 0.5 to 0.7 and disabling takes the same 0.2 off again. The codes are
    // those of the reaction table: 43 relays the click, 39 sets the pressed alpha and 40 the
    // released one.
    EXPECT_DOUBLE_EQ(pad->GetAlpha(), 0.7);
    EXPECT_EQ(padc->events[kSlotClick].code, 43);
    EXPECT_EQ(padc->events[kSlotLeftDown].code, 39);
    EXPECT_EQ(padc->events[kSlotLeftUp].code, 40);
    game_.EnableControl(padc, 0);
    EXPECT_DOUBLE_EQ(pad->GetAlpha(), 0.5);
    EXPECT_EQ(padc->events[kSlotClick].code, 0);
}

TEST_F(SceneTest, MoveWithoutEventCancelsTheRunningMove) {
    Entity* e = Box(1, 0, 0, 4, 4, 0xFFFFFF);
    // This move would need about a thousand frames, so its completion could not arrive by itself.
    // It is there to be displaced by the next one, which has the same entity and no event.
    game_.AnimateMove(e, 0, 1000, 0, 1, 0, 210080, nullptr, 0);
    NextFrame();
    game_.AnimateMoveEx(e, 0, 0, 50, 2, 0, 0, 0, 0, 210081, nullptr, 0, 0);
    // Fifty pixels at 2 per tick take 25 ticks, so 40 frames cover the second move and its
    // completion.
    Frames(40);
    EXPECT_EQ(game_.Codes(), (std::vector<int32_t>{210081})) << "the first completion dropped";
    EXPECT_EQ(e->GetY(), 50);
    // With an event the two run one after the other.
    game_.codes.clear();
    int32_t event = game_.NewEventId();
    game_.AnimateMoveEx(e, event, 10, 50, 5, 0, 0, 0, 0, 210082, nullptr, 0, 0);
    // Sharing the event makes this move wait for the first. Had it replaced it, 210082 would be
    // missing from the codes.
    game_.AnimateMoveEx(e, event, 10, 60, 5, 0, 0, 0, 0, 210083, nullptr, 0, 0);
    Frames(12);
    EXPECT_EQ(game_.Codes(), (std::vector<int32_t>{210082, 210083}));
    EXPECT_EQ(e->GetX(), 10);
    EXPECT_EQ(e->GetY(), 60);
}

TEST_F(SceneTest, ColourKeyOfThirtyTwoBitAndPalettisedImages) {
    // 32-bit: key pixels get alpha 0, other alpha-0 pixels 255.
    std::vector<uint8_t> bgra = {
        0x00, 0x00, 0xFF, 0xFF,  // red: the key (0x0000FF)
        0x10, 0x20, 0x30, 0x00,  // transparent, not the key
        0x10, 0x20, 0x30, 0x80,  // half
    };
    // The image is built by hand and not registered, so the test frees its pixels and the struct
    // itself.
    auto* image = new ImageData{};
    image->width = 3;
    image->height = 1;
    image->frames = 1;
    image->pixels = static_cast<uint8_t*>(std::malloc(bgra.size()));
    std::memcpy(image->pixels, bgra.data(), bgra.size());
    image->size = static_cast<uint32_t>(bgra.size());
    engine_api::ApplyColorKey(image, 0x0000FF);
    EXPECT_EQ(image->flags & (kImageKeyValid | kImageAlpha), kImageKeyValid | kImageAlpha);
    EXPECT_EQ(image->key, 0x0000FFu);
    // Byte 3 of each pixel is its alpha. The key pixel turns transparent, the one that was
    // transparent by accident becomes opaque, and the half transparent one keeps 0x80.
    EXPECT_EQ(image->pixels[3], 0);
    EXPECT_EQ(image->pixels[7], 255);
    EXPECT_EQ(image->pixels[11], 0x80);
    std::free(image->pixels);
    delete image;
    // Palettised with alpha: the nearest index is the key.
    auto* indexed = new ImageData{};
    indexed->width = 3;
    indexed->height = 1;
    indexed->frames = 1;
    indexed->flags = kImageOwnPalette | kImageAlpha;
    // Each pixel is an index followed by its alpha. Index 1 becomes the key, so its 200 drops to
    // 0; index 0 had alpha 0 and is raised to 255; index 2 keeps 99.
    uint8_t pairs[] = {1, 200, 0, 0, 2, 99};
    indexed->pixels = static_cast<uint8_t*>(std::malloc(sizeof pairs));
    std::memcpy(indexed->pixels, pairs, sizeof pairs);
    indexed->size = sizeof pairs;
    // The palette has its full size, but only three entries are filled, and palette_count limits
    // the search to them.
    indexed->palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
    uint8_t colours[] = {0, 0, 0, 250, 5, 250, 10, 200, 10};
    std::memcpy(indexed->palette, colours, sizeof colours);
    indexed->palette_count = 3;
    engine_api::ApplyColorKey(indexed, 0xFF00FF - 0x010000 + 0x000001);  // near magenta
    EXPECT_EQ(indexed->key, 1u);
    EXPECT_EQ(indexed->pixels[1], 0);
    EXPECT_EQ(indexed->pixels[3], 255);
    EXPECT_EQ(indexed->pixels[5], 99);
    std::free(indexed->pixels);
    std::free(indexed->palette);
    delete indexed;
    // Through LoadImage on a file: the key 0xff00ff leaves the pixels alone.
    ResourceManager::Instance().SetBaseDir(engine_test::ModuleDir());
    std::string folder = engine_test::ModuleDir() + "frames";
    mkdir(folder.c_str(), 0755);
    std::string file = "frames/keyed.png";
    // The first pixel is opaque red, the second is blue with alpha 0, so one file covers both the
    // key and the accidental transparency.
    uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};
    png_image png;
    // libpng's simplified interface expects a cleared structure with the version set before the
    // other fields are used.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 2;
    png.height = 1;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(
        png_image_write_to_file(&png, (folder + "/keyed.png").c_str(), 0, rgba, 0, nullptr));
    // The path is relative to the base folder set above, which is why the picture was written
    // below the program's folder.
    int32_t plain = game_.LoadImage(file.c_str(), 1, "keyed_plain", 0xff00ff, 0);
    ImageData* loaded = game_.GetImageDataById(plain);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pixels[7], 0) << "untouched";
    int32_t keyed = game_.LoadImage(file.c_str(), 1, "keyed_red", 0x0000FF, 0);
    loaded = game_.GetImageDataById(keyed);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pixels[3], 0) << "the red key";
    EXPECT_EQ(loaded->pixels[7], 255) << "transparent blue becomes opaque";
}

// Deletion paths under ASan ----------------------------------------------------------------------

TEST_F(SceneTest, ClearTransientsStopsThenDeletesOnce) {
    // A plain transient: stopped at the next update, deleted one period later.
    Entity* plain = Box(1, 10, 10, 4, 4, 0xFFFFFF);
    int32_t plain_id = plain->id;
    game_.AnimateMove(plain, 0, 500, 10, 1, 0, 210091, nullptr, 0);
    // A transient fading with the delete flag: the stopped fade deletes it at the stop, and
    // the later deletion finds it gone (no second delete).
    Entity* fading = Box(1, 30, 10, 4, 4, 0xFFFFFF);
    int32_t fading_id = fading->id;
    game_.AnimateAlpha(fading, -0.01, 0.0, 0, 0, 210090, nullptr, 1, 0);
    game_.AddTransient(plain_id);
    game_.AddTransient(fading_id);
    NextFrame();
    // Ten pumps put the clock between two frames, so the clearing does not happen to coincide with
    // an update.
    for (int i = 0; i < 10; ++i) {
        Pump();  // between two frames
    }
    int32_t x = plain->GetX();
    game_.ClearTransients();
    NextFrame();
    // Stopping and deleting are two steps: after one update the plain entity still exists but no
    // longer moves. Asserting first protects the pointer used in the next line.
    ASSERT_NE(core().FindEntity(plain_id), nullptr);
    EXPECT_EQ(plain->GetX(), x) << "stopped at the next update";
    EXPECT_EQ(core().FindEntity(fading_id), nullptr);
    NextFrame();
    EXPECT_EQ(core().FindEntity(plain_id), nullptr) << "deleted one period later";
    Frames(3);
    // Neither the stopped move nor the stopped fade may report to the game, even though both were
    // given a completion code.
    EXPECT_TRUE(game_.codes.empty()) << "the completions were dropped";
    game_.ClearTransients();  // the list is empty now
    NextFrame();
}

TEST_F(SceneTest, BoxDeletedUnderItsSuspendedFadeOut) {
    size_t entities = core().EntityCount();
    game_.PopupText("删除", kBoxOk, 3000, 200, 200, 80, 40, 210095, 0, 0);
    // After three frames the box is still fading in, with its fade out waiting behind, so both are
    // pending when it is deleted.
    Frames(3);
    Entity* box = nullptr;
    for (auto& [id, e] : core().entities()) {
        if (e.GetDepth() >= 10000 && e.kind == kEntityPlane && !e.parent) {
            box = const_cast<Entity*>(&e);
        }
    }
    ASSERT_NE(box, nullptr);
    core().DeleteEntity(box->id);
    // The frames after the deletion give leftover actions the chance to run on the missing box.
    // The final count also covers its button, which has to go with its parent.
    Frames(3);
    EXPECT_EQ(core().EntityCount(), entities);
}

// Leaves one of each awkward thing alive at the end: a frame with a button, a text button, a
// running fade and an open box. The owners refer to each other, so shutdown must release them
// without touching one twice.
TEST_F(SceneTest, ShutdownWithWidgetsAndFramesAlive) {
    int32_t image = scene_test::RegisterImage(40, 20, 1, 0, scene_test::Fill32(800, 0xFF404040));
    ImageRectList* list = game_.NewImageRectList(0);
    for (int i = 0; i < 3; ++i) {
        AppendImageRect(list, ImageRect{image, 0, 0, 10, 20, nullptr});
    }
    BUTTONFRAME* frame = game_.CreateButtonFrame(2, list);
    frame->AddStyle(kFrameHoverFade | kFrameRefreshEnables);
    auto* button = new ButtonWidget;
    core().RegisterInteractive(button);
    button->Create(1, 0, 0, 10, 10, 1);
    frame->OnButton(0, button->own_control);
    game_.CreateTextButton(2, 0, 300, 300, 40, 20, 1);
    InputState inside{};
    frame->OnEvent(CallbackCommand{kSlotEnter, &inside, 0, kDataLent});  // a fade in flight
    game_.PopupText("关闭", kBoxOk | kBoxOkCancel, 1000, -1000, -1000, 100, 80, 1, 2, 0);
    NextFrame();
    host_.shutdown();
    // The registry belongs to game_, which outlives the shutdown, so its counts can still be read.
    // The fixture's destructor then shuts the host down a second time.
    EXPECT_EQ(core().EntityCount(), 0u);
    EXPECT_EQ(core().ObjectCount(), 0u);
    // The list was a memory resource: the resource manager released it with the rest.
}

}  // namespace
