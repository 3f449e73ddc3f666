/*
 * Checks how a BUTTONFRAME lays out its picture pieces, holds buttons in slots, resizes and fades
 * on hover, and how GrowMemArray enlarges a block. The fixture keeps a core on a fake renderer and
 * one list of three picture rectangles from which its frames are built. Time stands still until a
 * test moves it: At stores the tick and sets the engine clock, and Frame steps it by 30 before the
 * core updates its running applies. MakeFrame and MakeButton register what they create with the
 * core before calling Create, so removal goes through the core or Release.
 */
#include "engine/core/button_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/engine_clock.h"
#include "engine/core/input_dispatcher.h"
#include "engine/resource/resource_manager.h"
#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;
using core_test::LogCapture;

class ButtonFrameTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    ButtonFrameTest() : core_(std::make_unique<FakeSceneRenderer>()) {
        core_.set_frame_interval(30);
        At(1000);
        image_ = scene_test::RegisterImage(64, 20, 1, 0, scene_test::Fill32(64 * 20, 0xFF808080));
        images_ = NewImageRectList(0);
        // The first two widths are the left and right caps, 22 pixels together, and the third is
        // the middle piece repeated for each slot. The rectangles overlap inside the 64 pixel
        // image, which does not matter here because the tests read positions and sizes, not
        // pixels.
        for (int32_t w : {10, 12, 40}) {
            AppendImageRect(images_, ImageRect{image_, 0, 0, w, 20, nullptr});
        }
    }
    // The engine clock lives outside the fixture, so it has to go back to the tick count or a
    // later test would run on the time set here. The core is a member and is destroyed after this
    // body has run.
    ~ButtonFrameTest() override {
        FreeImageRectList(images_);
        UseTickCountForEngineTime();
    }
    void At(uint32_t now) {
        now_ = now;
        SetEngineTimeForTesting(now);
        GetEngineTime();
    }
    // Runs one frame's update.
    void Frame() {
        // The clock has to move first: 30 is the interval set in the constructor, so each call
        // makes one step of a running fade due.
        At(now_ + 30);
        core_.UpdateApplies();
    }
    BUTTONFRAME* MakeFrame(int32_t slots, uint32_t style = 0) {
        auto* frame = new BUTTONFRAME;
        core_.RegisterInteractive(frame);
        EXPECT_EQ(frame->Create(slots, images_, style), 1);
        return frame;
    }
    ButtonWidget* MakeButton() {
        auto* button = new ButtonWidget;
        core_.RegisterInteractive(button);
        button->Create(210050, 0, 0, 30, 16, 1);
        return button;
    }
    int32_t X(int32_t entity) { return core_.FindEntity(entity)->GetX(); }

    MorvaneCore core_;
    uint32_t now_ = 0;
    int32_t image_ = 0;
    ImageRectList* images_ = nullptr;
};

// Three slots give 10 + 3 * 40 + 12 = 142 pixels. Centred on x 200 the bar starts at 200 - 71 =
// 129, so the left cap's centre is 134, the right cap's is 271 - 6 = 265, and the middles follow
// at 159, 199 and 239. The piece list holds both caps before the middles.
TEST_F(ButtonFrameTest, LayoutOfCapsAndMiddles) {
    BUTTONFRAME* frame = MakeFrame(3);
    Entity* bar = frame->GetFrameEntity();
    EXPECT_EQ(frame->GetWidth(), 142);
    EXPECT_EQ(frame->GetHeight(), 20);
    bar->MoveTo(200, 50);
    EXPECT_EQ(frame->Layout(), 0);
    EXPECT_EQ(bar->GetLeft(), 129);
    const std::vector<int32_t>& pieces = frame->pieces();
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(X(pieces[0]), 134);
    EXPECT_EQ(X(pieces[1]), 265);
    EXPECT_EQ(X(pieces[2]), 159);
    EXPECT_EQ(X(pieces[3]), 199);
    EXPECT_EQ(X(pieces[4]), 239);
    std::vector<int32_t> offsets;
    // Slot offsets are measured from the bar's centre to the middle piece's centre, for example
    // 159 - 200 = -41.
    for (const ButtonSlot& slot : frame->slots()) {
        offsets.push_back(slot.offset_x);
    }
    EXPECT_EQ(offsets, (std::vector<int32_t>{-41, -1, 39}));
    // A button goes to its slot above the frame and follows it.
    ButtonWidget* button = MakeButton();
    // OnButton returns the control that held the slot before, so the first call gives null and the
    // repeated one below gives the button itself.
    EXPECT_EQ(frame->OnButton(2, button->own_control), nullptr);
    EXPECT_EQ(button->GetPlane()->GetX(), 239);
    EXPECT_EQ(button->GetPlane()->GetDepth(), bar->GetDepth() + 2);
    bar->MoveBy(10, 0);
    EXPECT_EQ(button->GetPlane()->GetX(), 249);
    EXPECT_EQ(frame->OnButton(2, button->own_control), button->own_control);
    EXPECT_EQ(frame->OffButton(2), button->own_control);
    EXPECT_EQ(frame->OffButton(2), nullptr);
}

TEST_F(ButtonFrameTest, OutOfRangeSlotsAreRefusedBothWays) {
    LogCapture log;
    BUTTONFRAME* frame = MakeFrame(3);
    ButtonWidget* button = MakeButton();
    // With three slots the valid indices are 0 to 2. The tests take one index past the end and one
    // below zero, and count the log lines to show that each refusal is reported.
    EXPECT_EQ(frame->GetButton(3), nullptr);
    EXPECT_EQ(frame->GetButton(-1), nullptr);
    EXPECT_EQ(log.Count("BUTTONFRAME::GetButton错误,一个越界的请求"), 2);
    EXPECT_EQ(frame->OnButton(-1, button->own_control), nullptr);
    EXPECT_EQ(frame->OnButton(3, button->own_control), nullptr);
    EXPECT_EQ(log.Count("BUTTONFRAME::OnButton()错误,一个越界的请求"), 2);
    EXPECT_EQ(frame->OffButton(-5), nullptr);
    EXPECT_EQ(log.Count("BUTTONFRAME::OffButton()错误,一个越界的请求"), 1);
    // This frame was neither registered nor created, so it has no body to attach an event to and
    // the call must return 0.
    BUTTONFRAME loose;
    EXPECT_EQ(loose.SetFrameEvent(2, 2, 0), 0);
    EXPECT_EQ(log.Count("按键框控件设定错误，框体尚未初始化"), 1);
    // A deleted button reads as an empty slot.
    frame->OnButton(0, button->own_control);
    // The slot remembers a control id, so after the button is gone the id finds nothing and the
    // slot reads as empty instead of handing out a dead pointer.
    button->Release();
    EXPECT_EQ(frame->GetButton(0), nullptr);
    EXPECT_EQ(frame->slots()[0].control_id, 0);
}

// Mode 1 deletes the buttons whose slots disappear, while mode 2 leaves them alive as children of
// the bar. Both modes keep the buttons in the remaining slots.
TEST_F(ButtonFrameTest, ResizeModes) {
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        BUTTONFRAME* frame = MakeFrame(4);
        std::vector<ButtonWidget*> buttons;
        std::vector<int32_t> controls, entities;
        for (int32_t i = 0; i < 4; ++i) {
            buttons.push_back(MakeButton());
            frame->OnButton(i, buttons.back()->own_control);
            // Ids are kept beside the pointers because in mode 1 the last two buttons are deleted,
            // and after that only their ids can be looked up.
            controls.push_back(buttons.back()->GetControlId());
            entities.push_back(buttons.back()->GetPlane()->id);
        }
        size_t objects = core_.ObjectCount();
        // Asking for the four slots the frame already has gives -1, even with a picture list. The
        // next call passes null for the list and still rebuilds, using the pictures the frame has.
        EXPECT_EQ(frame->Resize(4, images_, mode), -1);
        EXPECT_EQ(frame->Resize(2, nullptr, mode), 2);
        EXPECT_EQ(frame->slot_count(), 2);
        EXPECT_EQ(frame->GetWidth(), 2 * 40 + 22);
        EXPECT_EQ(frame->GetButton(0)->id, controls[0]);
        EXPECT_EQ(frame->GetButton(1)->id, controls[1]);
        EXPECT_EQ(buttons[0]->GetPlane()->GetWidth(), 30) << "the rebuild keeps button sizes";
        Entity* bar = frame->GetFrameEntity();
        for (int32_t i = 2; i < 4; ++i) {
            if (mode == 1) {
                EXPECT_EQ(core_.FindControl(controls[i]), nullptr);
                EXPECT_EQ(core_.FindEntity(entities[i]), nullptr);
            } else {
                ASSERT_NE(core_.FindEntity(entities[i]), nullptr);
                EXPECT_EQ(core_.FindEntity(entities[i])->parent, bar);
            }
        }
        // The object count drops by the two deleted buttons in mode 1 and is unchanged in mode 2.
        EXPECT_EQ(core_.ObjectCount(), mode == 1 ? objects - 2 : objects);
        // (-1, null) rebuilds the pieces and puts every button back.
        std::vector<int32_t> before = frame->pieces();
        EXPECT_EQ(frame->Resize(-1, nullptr, mode), 0);
        // Different piece ids prove that the pieces were created again rather than moved. Two
        // slots need two caps and two middles, hence four.
        EXPECT_NE(frame->pieces(), before);
        EXPECT_EQ(frame->pieces().size(), 4u);
        EXPECT_EQ(frame->GetButton(1)->id, controls[1]);
        // Removing the bar ends this round, so the next mode starts with a frame of its own.
        core_.DeleteEntity(bar->id);
    }
}

TEST_F(ButtonFrameTest, HoverFadeEnablesAndDisablesTheButtons) {
    // Both styles fade, but only the one with kFrameRefreshEnables switches the buttons on once
    // the fade in is complete. The second round shows that the fade alone leaves them disabled.
    for (uint32_t style : {kFrameHoverFade | kFrameRefreshEnables, kFrameHoverFade}) {
        SCOPED_TRACE(style);
        BUTTONFRAME* frame = MakeFrame(2, style);
        int32_t own = frame->GetControlId();
        frame->SetFrameEvent(kSlotEnter, kSlotEnter, own);
        frame->SetFrameEvent(kSlotLeave, kSlotLeave, own);
        Entity* bar = frame->GetFrameEntity();
        bar->MoveTo(200, 50);
        frame->Layout();
        // Starting from 0 makes the fade in last ten steps of 0.1, so its course can be watched
        // frame by frame.
        bar->SetAlpha(0.0);
        ButtonWidget* a = MakeButton();
        ButtonWidget* b = MakeButton();
        frame->OnButton(0, a->own_control);
        frame->OnButton(1, b->own_control);
        a->own_control->enabled = 0;
        b->own_control->enabled = 0;

        InputState inside{};
        // The bar is centred on this point, so it counts as inside.
        inside.x = 200;
        inside.y = 50;
        // The state lives on the stack, so the command has to mark its data as lent; a receiver
        // that took ownership would free stack memory.
        CallbackCommand enter{kSlotEnter, &inside, own, kDataLent};
        EXPECT_EQ(frame->OnEvent(enter), 1);
        EXPECT_EQ(frame->hovered(), 1);
        EXPECT_EQ(frame->OnEvent(enter), 1);  // a second enter starts no fade
        std::vector<double> alphas;
        for (int i = 0; i < 12 && core_.HasWork(); ++i) {
            Frame();
            alphas.push_back(bar->GetAlpha());
        }
        ASSERT_GE(alphas.size(), 10u);
        // One step of 0.1 after the first frame also shows that the repeated enter did not stack a
        // second fade. The loop's bound of 12 keeps a fade that does not end from hanging the
        // test.
        EXPECT_NEAR(alphas[0], 0.1, 1e-9);
        EXPECT_NEAR(alphas[4], 0.5, 1e-9);
        EXPECT_EQ(bar->GetAlpha(), 1.0);
        EXPECT_FALSE(core_.HasWork());
        bool enable_after_fade = style & kFrameRefreshEnables;
        EXPECT_EQ(a->own_control->enabled, enable_after_fade ? 1 : 0);
        EXPECT_EQ(b->own_control->enabled, enable_after_fade ? 1 : 0);
        // A point still inside (on a button) is no leave.
        CallbackCommand leave_inside{kSlotLeave, &inside, own, kDataLent};
        frame->OnEvent(leave_inside);
        EXPECT_EQ(frame->hovered(), 1);
        InputState outside{};
        outside.x = 500;
        outside.y = 500;
        CallbackCommand leave{kSlotLeave, &outside, own, kDataLent};
        frame->OnEvent(leave);
        EXPECT_EQ(frame->hovered(), 0);
        EXPECT_EQ(a->own_control->enabled, 0) << "disabled at once";
        EXPECT_EQ(b->own_control->enabled, 0);
        for (int i = 0; i < 12 && core_.HasWork(); ++i) {
            Frame();
        }
        // The fade out ends by hiding the bar as well, not just by making it transparent.
        EXPECT_EQ(bar->GetAlpha(), 0.0);
        EXPECT_EQ(bar->visible, 0);
        // Without the style bits the events give 0.
        frame->AddStyle(0);
        core_.DeleteEntity(bar->id);
    }
    BUTTONFRAME* plain = MakeFrame(1, 0);
    InputState state{};
    // A frame without style bits does not handle these events, and the refresh event must cope
    // with null data.
    EXPECT_EQ(plain->OnEvent(CallbackCommand{kSlotEnter, &state, 0, kDataLent}), 0);
    EXPECT_EQ(plain->OnEvent(CallbackCommand{kEventRefresh, nullptr, 0, kDataLent}), 0);
}

TEST_F(ButtonFrameTest, FadeCancelledOrFrameDeletedFreesItsBlock) {
    BUTTONFRAME* frame = MakeFrame(1, kFrameHoverFade);
    Entity* bar = frame->GetFrameEntity();
    bar->MoveTo(200, 50);
    ASSERT_EQ(frame->Layout(), 0);
    bar->SetAlpha(0.0);  // so the fade in takes frames
    // The later counts are compared with this zero, so a block left by the setup would be noticed
    // here.
    ASSERT_EQ(core_.OwnedDataCount(), 0u);
    InputState inside{};
    inside.x = 200;
    inside.y = 50;
    frame->OnEvent(CallbackCommand{kSlotEnter, &inside, 0, kDataLent});
    ASSERT_EQ(frame->hovered(), 1);
    // The fade in's completion block belongs to its apply.
    EXPECT_EQ(core_.OwnedDataCount(), 1u);
    Frame();
    EXPECT_EQ(core_.OwnedDataCount(), 1u);
    // A fade out cancels the fade in with its completion block.
    InputState outside{};
    // The y stays 0 and the bar spans 40 to 60, so the point is outside on both axes.
    outside.x = 900;
    frame->OnEvent(CallbackCommand{kSlotLeave, &outside, 0, kDataLent});
    ASSERT_EQ(frame->hovered(), 0);
    Frame();
    EXPECT_EQ(core_.OwnedDataCount(), 0u);
    frame->OnEvent(CallbackCommand{kSlotEnter, &inside, 0, kDataLent});
    ASSERT_EQ(frame->hovered(), 1);
    EXPECT_EQ(core_.OwnedDataCount(), 1u);
    // The frame goes while its fade in is pending (LSan also checks the block).
    core_.DeleteEntity(bar->id);
    Frame();
    Frame();
    EXPECT_EQ(core_.OwnedDataCount(), 0u);
    // No apply may stay behind for the deleted bar, since a later update would step a fade whose
    // entity is gone.
    EXPECT_EQ(core_.ApplyCount(), 0u);
}

TEST(GrowMemArrayTest, GrowsCopiesAndKeepsOnZeroSize) {
    ResourceManager& manager = ResourceManager::Instance();
    int32_t capacity = 0;
    // Asking for no extra elements on a null array allocates nothing and leaves the capacity at 0.
    void* none = GrowMemArray(nullptr, 8, &capacity, 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(capacity, 0);
    auto* a = static_cast<int32_t*>(GrowMemArray(nullptr, sizeof(int32_t), &capacity, 3));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(capacity, 3);
    a[0] = 1;
    a[2] = 3;
    // With an existing block, adding 0 still grows it, from 3 elements to 6. The old contents are
    // copied and the new tail is zeroed, which is why b[5] reads 0.
    auto* b = static_cast<int32_t*>(GrowMemArray(a, sizeof(int32_t), &capacity, 0));
    EXPECT_EQ(capacity, 6);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[5], 0);
    EXPECT_EQ(manager.FreeMemRes(a), 0u) << "the old block was freed";
    // The freed size is 6 elements of 4 bytes, 24.
    EXPECT_EQ(manager.FreeMemRes(b), 24u);
}

}  // namespace
