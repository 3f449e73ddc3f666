/*
 * Drives button widgets through a real engine core with a fake scene renderer, and checks alpha or
 * frame, state, events sent, look copying, deletion and sounds. Mouse input enters through the
 * dispatcher, or a command goes straight to a widget's OnEvent. The widget changes its look at
 * once, but its click is queued and reaches the router only when the core pumps its messages.
 * Tests therefore compare looks right after each input and router codes after the pump. Widgets
 * are raw pointers registered with the core, and some tests make them vanish, so ids are saved
 * before the deleting call.
 */
#include "engine/core/widget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/engine_clock.h"
#include "engine/core/input_dispatcher.h"
#include "engine/render/plane.h"
#include "engine/resource/resource_manager.h"
#include "platform/sound/sound.h"
#include "platform/sys/program_resources.h"
#include "tests/engine/core_test_util.h"

namespace {

using core_test::FakeSceneRenderer;

// Records every event a button hears before it handles it.
template <class Base>
class Recording : public Base {
public:
    // The log is borrowed, so the vector has to stay alive for as long as the button can still
    // receive events.
    explicit Recording(std::vector<int32_t>* log) : log_(log) {}
    int OnEvent(const CallbackCommand& record) override {
        // Logging has to come first: Base::OnEvent may delete this very object, as a TextButton
        // click does, and log_ could not be read afterwards.
        log_->push_back(record.code);
        return Base::OnEvent(record);
    }

private:
    std::vector<int32_t>* log_;
};

// Keeps the codes in arrival order, split by channel, and drops the data and size. Both vectors
// stay empty until a test passes the router to PumpMessages.
class Router : public CommandRouter {
public:
    int OnSystemCallback(int32_t code, void*, int32_t) override {
        system.push_back(code);
        return 1;
    }
    int OnGameCallback(int32_t code, void*, int32_t) override {
        game.push_back(code);
        return 1;
    }
    std::vector<int32_t> system, game;
};

class WidgetTest : public testing::Test {
protected:
    // Also inherited by the derived sound fixture, so it runs once for each of the two suites.
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }

    // Engine time is pinned at 1000 so that nothing depends on the real clock. The dispatcher is
    // registered with the core before its control id is read and set as the mouse control, which
    // is how simulated mouse calls find the widgets.
    WidgetTest() : core_(std::make_unique<FakeSceneRenderer>()) {
        SetEngineTimeForTesting(1000);
        input_ = new InputDispatcher;
        core_.RegisterInteractive(input_);
        core_.set_mouse_control(input_->GetControlId());
    }
    // The pinned time outlives a single fixture, so it is undone here for whatever runs next in
    // the process.
    ~WidgetTest() override { UseTickCountForEngineTime(); }

    // Creates the widget and registers it with the core. The returned pointer is only for access:
    // no test deletes it, and it dangles once the widget or its entity has been released.
    template <class T, class... Args>
    T* Register(Args&&... args) {
        auto* object = new T(std::forward<Args>(args)...);
        core_.RegisterInteractive(object);
        return object;
    }

    MorvaneCore core_;
    InputDispatcher* input_;
    Router router_;
};

TEST_F(WidgetTest, ButtonAlphaFollowsEnterPressReleaseLeave) {
    std::vector<int32_t> heard;
    auto* button = Register<Recording<ButtonWidget>>(&heard);
    ASSERT_EQ(button->Create(210020, 100, 100, 40, 20, 1), 1);
    Entity* plane = button->GetPlane();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->GetAlpha(), 0.8);
    std::vector<double> alphas;
    // The point (100, 100) is where the button was created, while (300, 300) further down lies
    // well outside its 40 by 20 area.
    input_->OnMouseMove(100, 100, 0);
    alphas.push_back(plane->GetAlpha());
    input_->OnLeftDown(100, 100, 0);
    alphas.push_back(plane->GetAlpha());
    input_->OnLeftUp(100, 100, 0);
    alphas.push_back(plane->GetAlpha());
    EXPECT_TRUE(router_.game.empty()) << "the click waits for the pump";
    input_->OnMouseMove(300, 300, 0);
    alphas.push_back(plane->GetAlpha());
    EXPECT_EQ(alphas, (std::vector<double>{1.0, 0.3, 1.0, 0.8}));
    // Four mouse inputs give five codes, because the click is an event of its own besides enter,
    // press, release and leave.
    EXPECT_EQ(heard, (std::vector<int32_t>{2, 4, 5, 8, 3}));
    core_.PumpMessages(&router_);
    EXPECT_EQ(router_.game, (std::vector<int32_t>{210020}));
    EXPECT_EQ(button->state, kButtonNormal);
}

TEST_F(WidgetTest, ButtonStatesHotKeyAndEvents) {
    auto* button = Register<ButtonWidget>();
    ASSERT_EQ(button->Create(210021, 100, 100, 40, 20, 1), 1);
    Entity* plane = button->GetPlane();
    // Event 70 gives 0.8 even while the mouse is over the button.
    input_->OnMouseMove(100, 100, 0);
    ASSERT_EQ(plane->GetAlpha(), 1.0);
    button->own_control->SetEnabled(1);
    EXPECT_EQ(plane->GetAlpha(), 0.8);
    button->own_control->SetEnabled(0);
    EXPECT_EQ(plane->GetAlpha(), 0.3);
    EXPECT_TRUE(button->state & kButtonPressed);
    // The hot key on a disabled, then hidden button does nothing; shown and enabled it clicks.
    button->SetHotKey(0x0D);
    InputState key{};
    key.key_down = 0x0D;
    // The command only points at key, so changing key.key_down later changes what this same
    // command reports.
    CallbackCommand down{kSlotKeyDown, &key, 0, kDataLent};
    button->OnEvent(down);
    // Writing the field directly skips SetEnabled and its events. The button is now enabled but
    // hidden, so the next key press tests hiding alone.
    button->own_control->enabled = 1;
    button->Hide();
    button->OnEvent(down);
    // Pumping here proves that neither key press queued a click, since an unpumped click would
    // leave the router empty as well.
    core_.PumpMessages(&router_);
    EXPECT_TRUE(router_.game.empty());
    button->Show();
    button->OnEvent(down);
    // 0x1B does not match the hot key 0x0D, so of the two presses on the shown button only the
    // first may click, and 210021 is expected once.
    key.key_down = 0x1B;
    button->OnEvent(down);
    core_.PumpMessages(&router_);
    EXPECT_EQ(router_.game, (std::vector<int32_t>{210021}));
    // A hidden button refreshes to 0.8 with a click entry, else 0.3, and loses the hover bit.
    button->state = kButtonHovered;
    button->Hide();
    button->Refresh();
    EXPECT_EQ(plane->GetAlpha(), 0.8);
    EXPECT_EQ(button->state, kButtonNormal);
    // Clears the click entry that Create made, which moves the next Refresh from the 0.8 case to
    // the 0.3 case.
    button->own_control->SetEventSlot(kSlotClick, 0, 0, nullptr);
    button->Refresh();
    EXPECT_EQ(plane->GetAlpha(), 0.3);
    // SetEvent: slots outside 0..29 are refused; code 0 stores the slot number.
    int data = 7;
    button->SetEvent(30, 99, nullptr);
    button->SetEvent(-1, 99, nullptr);
    button->SetEvent(8, 0, &data);
    ControlEvent& entry = button->own_control->events[8];
    EXPECT_EQ(entry.code, 8);
    // SetEvent takes no target, so the entry is addressed to the button's own control id.
    EXPECT_EQ(entry.target, button->GetControlId());
    EXPECT_EQ(entry.data, &data);
    EXPECT_EQ(button->own_control->events[0].code, 0);
}

TEST_F(WidgetTest, LookRecordCopiesOutAndInWithoutLinks) {
    auto* a = Register<ButtonWidget>();
    auto* b = Register<ButtonWidget>();
    a->Create(1, 50, 50, 40, 20, 1);
    b->Create(2, 150, 50, 40, 20, 1);
    a->SetTextAt(3, 4, "确定", 0);
    a->SetBackColor(0x123456, 0);
    a->SetHotKey(0x41);
    ButtonLook look;
    CallbackCommand out{kEventStateOut, &look, 0, kDataLent};
    EXPECT_EQ(a->OnEvent(out), 0);
    CallbackCommand in{kEventStateIn, &look, 0, kDataLent};
    EXPECT_EQ(b->OnEvent(in), 0);
    EXPECT_EQ(b->caption, "确定");
    EXPECT_EQ(b->back_color, 0x123456u);
    EXPECT_EQ(b->hot_key, 0x41);
    // b was created with command 2, so the 1 found here came from a through the look record.
    EXPECT_EQ(b->click.code, 1);
    // The links stay b's own.
    EXPECT_EQ(b->GetPlane()->GetX(), 150);
    EXPECT_EQ(b->own_control->owner, b);
    // The user data block copies out and in by its size.
    auto* block = static_cast<int*>(std::malloc(sizeof(int)));
    *block = 5;
    a->SetUserData(block, sizeof(int));
    int copy = 0;
    CallbackCommand user_out{kEventUserDataOut, &copy, 0, kDataLent};
    EXPECT_EQ(a->OnEvent(user_out), 0);
    EXPECT_EQ(copy, 5);
}

TEST_F(WidgetTest, CaptionIsCutAtACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "确";  // three bytes each: 255 falls on a boundary, 256 would not
    }
    // The extra byte shifts each character off the multiples of three. With a limit of 255, 84
    // characters fit, 1 + 84 * 3 = 253, and the next would end at 256, so the caption keeps 253
    // bytes.
    text = "x" + text;
    auto* button = Register<ButtonWidget>();
    button->SetTextAt(0, 0, text.c_str(), 0);
    EXPECT_EQ(button->caption.size(), 253u);
    EXPECT_EQ(CutUtf8("ab", 255), "ab");
    // The string is one byte plus three, so a limit of 2 falls inside the second character and
    // that character is dropped whole.
    EXPECT_EQ(CutUtf8("a确", 2), "a");
    EXPECT_EQ(CutUtf8(nullptr, 2), "");
}

TEST_F(WidgetTest, WidgetReleaseDeletesControlEntityAndWidgetOnce) {
    auto* button = Register<ButtonWidget>();
    button->Create(1, 50, 50, 40, 20, 1);
    // Both ids are read now because the button pointer is invalid after Release, while looking up
    // a stale id is still allowed and gives null.
    int32_t entity = button->GetPlane()->id;
    int32_t control = button->GetControlId();
    size_t objects = core_.ObjectCount();
    button->Release();
    EXPECT_EQ(core_.FindEntity(entity), nullptr);
    EXPECT_EQ(core_.FindControl(control), nullptr);
    EXPECT_EQ(core_.ObjectCount(), objects - 1);
    // And through the entity.
    auto* other = Register<ImageButton>();
    int32_t id = scene_test::RegisterImage(4, 4, 4, 0, scene_test::Fill32(64, 0xFF00FF00));
    (void)id;
    other->Create(nullptr, 1, nullptr, 0);
    int32_t image = other->GetImageEntity() ? other->GetImageEntity()->id : 0;
    int32_t overlay = other->overlay_id;
    core_.DeleteEntity(image);
    EXPECT_EQ(core_.FindEntity(overlay), nullptr);
    // Registering the second widget brought the count back to objects, so deleting its image must
    // have removed the widget exactly once.
    EXPECT_EQ(core_.ObjectCount(), objects - 1);
}

TEST_F(WidgetTest, TextButtonDeletesItsBoxAfterTheClickWentOut) {
    Entity* box = core_.CreateEntity(kEntityPlane, "", 100, 100, 100, 60, 0, 1, 1, 1.0);
    Plane(*box).Init(100, 60, 0, 0xff00ff);
    box->AddToLayer(core_.renderer(), 4);
    int32_t box_id = box->id;
    std::vector<int32_t> heard;
    auto* inner = Register<Recording<TextButton>>(&heard);
    inner->CreateWithCommand(0, 210030, nullptr, 100, 120, 30, 20, 1);
    // With this set, a click deletes the parent box along with the button. The lone button below
    // has no box, and its click removes just itself.
    inner->SetCloseBox(1);
    int32_t inner_entity = inner->GetPlane()->id;
    box->AttachChild(inner->GetPlane(), 0x1802F);
    auto* lone = Register<TextButton>();
    lone->CreateWithCommand(0, 210031, nullptr, 300, 300, 30, 20, 1);
    int32_t lone_entity = lone->GetPlane()->id;
    size_t objects = core_.ObjectCount();

    CallbackCommand click{kSlotClick, nullptr, 0, kDataLent};
    EXPECT_EQ(inner->OnEvent(click), 1);  // the button is gone once this returns
    EXPECT_EQ(core_.FindEntity(box_id), nullptr);
    EXPECT_EQ(core_.FindEntity(inner_entity), nullptr);
    EXPECT_EQ(lone->OnEvent(click), 1);
    EXPECT_EQ(core_.FindEntity(lone_entity), nullptr);
    // Two widgets were registered before the count was taken and both are gone, although neither
    // was released directly.
    EXPECT_EQ(core_.ObjectCount(), objects - 2);
    // The widgets no longer exist at this point, so the queued commands must not depend on them.
    // They arrive in the order of the clicks.
    core_.PumpMessages(&router_);
    EXPECT_EQ(router_.game, (std::vector<int32_t>{210030, 210031}));
}

class ImageButtonSoundTest : public WidgetTest {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("pelo_widget_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        // SDL's disk driver writes the sound to a file, so no audio device is needed. The
        // variables have to be set before the test enables the sound library.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder_ / "out.raw").c_str(), 1);
    }
    void TearDown() override {
        // Sound is shut down before the folder is removed, since the output file and the effect
        // file live in it.
        ResourceManager::Instance().UnloadBass();
        platform::ShutdownSound();
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

// Builds a 44-byte header followed by 8 data bytes, 52 in total. The sizes in the header and the
// 52 written to leave.wav depend on the loop count and must change with it.
std::vector<uint8_t> TinyWav() {
    std::vector<uint8_t> b = {'R', 'I', 'F',  'F',  44,  0,   0,    0,    'W', 'A', 'V',
                              'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                              1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58, 1,   0,   2,
                              0,   16,  0,    'd',  'a', 't', 'a',  8,    0,   0,   0};
    for (int i = 0; i < 8; ++i) {
        // The cast wraps the last value: 7 * 40 = 280 becomes 24.
        b.push_back(static_cast<uint8_t>(i * 40));
    }
    return b;
}

TEST_F(ImageButtonSoundTest, FramesFollowTheStatesAndSoundsTheirOrder) {
    int32_t id = scene_test::RegisterImage(4, 4, 4, 0, scene_test::Fill32(64, 0xFF00FF00));
    ResourceRecord* record = ResourceManager::Instance().GetById(id);
    ASSERT_NE(record, nullptr);
    platform::AddProgramResource("sound", 12, TinyWav());
    platform::AddProgramResource("sound", 13, TinyWav());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the player can open it.
    std::ofstream(folder_ / "leave.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(TinyWav().data()), 52);
    // The trailing slash is needed because the effect name is appended directly, as the sample key
    // looked up below shows.
    core_.sound_player().SetEffectFolder(folder_.string() + "/");
    core_.sound_player().EnableBass();
    ASSERT_TRUE(core_.sound_player().use_library());
    ResourceManager& manager = ResourceManager::Instance();

    auto* button = Register<ImageButton>();
    // The generated image's name is its key without the category.
    int32_t found = 0;
    std::string name;
    // RegisterImage returns an id but Create wants a name, and the serial depends on how many
    // images were registered earlier. The loop tries names until one resolves to the id, and stops
    // before name is overwritten.
    for (int serial = 1; serial < 100 && !found; ++serial) {
        name = "scene_test_" + std::to_string(serial);
        if (manager.FindImageId(name) == id) {
            found = id;
        }
    }
    ASSERT_EQ(found, id);
    ASSERT_NE(button->Create(name.c_str(), 210040, nullptr, 0), 0);
    button->MoveTo(60, 60);
    Entity* image = button->GetImageEntity();
    ASSERT_NE(image, nullptr);
    ScriptValue press, hover, leave, none;
    press.InitText("12");
    hover.InitText("13");
    leave.InitText("leave.wav");
    none.InitText("0");
    button->SetSounds(press, hover, leave);
    image->Show();
    image->Commit();

    std::vector<uint32_t> frames;
    // A sample exists only once its sound has been played, so FindSample tells which sounds have
    // gone off. After the hover, 13 is loaded and 12 is not.
    input_->OnMouseMove(60, 60, 0);
    frames.push_back(image->GetFrame());
    EXPECT_NE(manager.FindSample("系统音效13sound.sound"), 0u) << "hover plays the second";
    EXPECT_EQ(manager.FindSample("系统音效12sound.sound"), 0u);
    input_->OnLeftDown(60, 60, 0);
    frames.push_back(image->GetFrame());
    EXPECT_NE(manager.FindSample("系统音效12sound.sound"), 0u) << "press plays the first";
    input_->OnLeftUp(60, 60, 0);
    frames.push_back(image->GetFrame());
    // Releasing over the button returns to the hover frame without playing the leave sound.
    EXPECT_EQ(manager.FindSample(folder_.string() + "/leave.wav"), 0u);
    input_->OnMouseMove(300, 300, 0);
    frames.push_back(image->GetFrame());
    EXPECT_NE(manager.FindSample(folder_.string() + "/leave.wav"), 0u) << "leave: named effect";
    EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 1, 0}));
    // Taken after the three real sounds, so any load caused by the two silent values would raise
    // the count.
    int samples = manager.GetSampleCount();
    button->PlaySound(none);
    button->PlaySound(ScriptValue{});
    EXPECT_EQ(manager.GetSampleCount(), samples) << "\"0\" and the empty value play nothing";
    core_.PumpMessages(&router_);
    EXPECT_EQ(router_.game, (std::vector<int32_t>{210040}));
}

}  // namespace
