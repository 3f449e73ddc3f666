// The engine-drawn table pane on the offscreen platform: the host contract driven by messages
// to its handle on the engine's test clock, the timers as platform/msg holds them, Qt's input
// turned into the engine's calls, the frame-time ring, the table-view operations with
// recording seat panels, the view kinds, and the demo scene (grab, button, held key).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/hall/hall_records.h"
#include "client/ui/gdi_table_view.h"
#include "client/ui/table_pane.h"
#include "client/ui/table_pane_input.h"
#include "engine/core/engine_clock.h"
#include "engine/core/engine_host.h"
#include "engine/core/morvane_system.h"
#include "engine/core/widget.h"
#include "engine/resource/resource_manager.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/ui_window.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/tablepane_demo_scene.h"

using namespace platform;

namespace {

// Message that starts the game in a pane. Once the screen exists it runs OnInitGameData,
// OnGameStart and OnLayout and arms the frame and mouse timers. A refused pane answers it with 0,
// and a second one to a started pane changes nothing.
constexpr uint32_t kStart = 0x85B1;

using Calls = std::vector<std::string>;

// A system that records its hooks and the input that reaches it.
class RecordingSystem : public MorvaneSystem {
public:
    // The answer decides whether the pane keeps this system. It is asked while CreateTablePane
    // runs, so a test must set can_attach before it builds the Cell; a later change comes too
    // late.
    int CanAttach() override {
        calls.push_back("CanAttach");
        return can_attach;
    }
    // Recorded first and then forwarded, so the base class still sets itself up. ResizeScreen,
    // OnMouseLeave and OnMouseTick forward in the same way; the other overrides only record and
    // replace what the base would do.
    int InitDefaults() override {
        calls.push_back("InitDefaults");
        return MorvaneSystem::InitDefaults();
    }
    void BeforeInit() override { calls.push_back("BeforeInit"); }
    // The size is part of the recorded text, so a test can count screens made at one exact size,
    // as in "OnScreenCreated 640x480".
    void OnScreenCreated() override {
        calls.push_back("OnScreenCreated " + std::to_string(device_width()) + "x" +
                        std::to_string(device_height()));
    }
    void OnLoadResources() override { calls.push_back("OnLoadResources"); }
    void OnInitGameData() override { calls.push_back("OnInitGameData"); }
    void OnGameStart() override { calls.push_back("OnGameStart"); }
    int OnLayout() override {
        calls.push_back("OnLayout");
        return 0;
    }
    void OnShutdown() override { calls.push_back("OnShutdown"); }
    void OnTimer(int32_t id) override { calls.push_back("OnTimer " + std::to_string(id)); }
    // Only the code is kept; the data pointer and its length are dropped. A command posted as 5028
    // shows up as "code 5028".
    int OnGameCallback(int32_t code, void*, int32_t) override {
        calls.push_back("code " + std::to_string(code));
        return 1;
    }
    // Stands for a drawn frame in the tests: an entry means the render chain ran on that tick, no
    // entry means no frame was due.
    void BeforeRender() override { calls.push_back("BeforeRender"); }
    void ResizeScreen(Surface* dc, int32_t w, int32_t h) override {
        calls.push_back("ResizeScreen " + std::to_string(w) + "x" + std::to_string(h));
        MorvaneSystem::ResizeScreen(dc, w, h);
    }
    void OnMouseEnter() override { calls.push_back("OnMouseEnter"); }
    int OnMouseLeave() override {
        calls.push_back("OnMouseLeave");
        return MorvaneSystem::OnMouseLeave();
    }
    void OnMouseTick(int32_t id) override {
        calls.push_back("OnMouseTick");
        MorvaneSystem::OnMouseTick(id);
    }
    // Mouse and key calls go to `input`, apart from the hooks in `calls`, so a test can compare
    // either list exactly without the other getting in the way. None of them reaches the base
    // class.
    void OnMouseMove(int32_t f, int32_t x, int32_t y) override { Input("Move", f, x, y); }
    void OnLButtonDown(int32_t f, int32_t x, int32_t y) override { Input("LDown", f, x, y); }
    void OnLButtonUp(int32_t f, int32_t x, int32_t y) override { Input("LUp", f, x, y); }
    void OnRButtonDown(int32_t f, int32_t x, int32_t y) override { Input("RDown", f, x, y); }
    void OnRButtonUp(int32_t f, int32_t x, int32_t y) override { Input("RUp", f, x, y); }
    void OnMButtonDown(int32_t f, int32_t x, int32_t y) override { Input("MDown", f, x, y); }
    // The second argument is not recorded. The override is there so that a wheel call reaching the
    // engine would leave an entry and fail the test that expects none.
    void OnMouseWheel(int32_t f, int32_t, int32_t x, int32_t y) override { Input("Wheel", f, x, y); }
    void OnKeyDown(int32_t key, int32_t repeat, int32_t flags) override {
        Key("KeyDown", key, repeat, flags);
    }
    void OnKeyUp(int32_t key, int32_t repeat, int32_t flags) override {
        Key("KeyUp", key, repeat, flags);
    }

    // Writes the name, the flags in decimal and the point: a left press with flags 5 at (20, 30)
    // becomes "LDown 5 20,30". Negative coordinates keep their sign.
    void Input(const char* what, int32_t flags, int32_t x, int32_t y) {
        input.push_back(std::string(what) + " " + std::to_string(flags) + " " +
                        std::to_string(x) + "," + std::to_string(y));
    }
    // Key code and flags are hexadecimal, the repeat count decimal: key 0x41, repeat 1, flags 0x1E
    // gives "KeyDown 41 1 001E". The expected strings in the input test depend on this exact
    // format.
    void Key(const char* what, int32_t key, int32_t repeat, int32_t flags) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %02X %d %04X", what, key, repeat, flags);
        input.push_back(text);
    }
    // Matches whole entries, not prefixes, so a call recorded with arguments has to be asked for
    // with the same arguments.
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    int can_attach = 1;
    Calls calls;
    Calls input;
};

// A top-level window whose only child is the table pane, as the frame's left cell holds it.
class Cell {
public:
    class Holder : public UiWindow {};

    // The window handle must exist before the pane is made, because CreateTablePane takes it as
    // the parent. If no pane comes back the layout stays empty, and hwnd(), face() and Show() must
    // not be used, since they dereference it; tests assert pane() where that matters.
    Cell(int view_kind, TablePaneParts parts, int width = 640, int height = 480) {
        auto* face = new QWidget;
        layout_ = new QVBoxLayout(face);
        // With no margins the pane fills the face, so a 640 x 480 cell gives a 640 x 480 engine
        // screen. The sizes the tests expect rely on this.
        layout_->setContentsMargins(0, 0, 0, 0);
        face->resize(width, height);
        EXPECT_TRUE(holder_.CreateUi(face, "cell", 0, 0));
        pane_ = CreateTablePane(view_kind, holder_.GetSafeHwnd(), std::move(parts));
        if (pane_) {
            layout_->addWidget(pane_->widget());
        }
    }
    // The pane goes first, while its parent window still exists, then the window, and last the
    // widgets whose deletion Qt has deferred. After Release() the reset has nothing left to do.
    ~Cell() {
        pane_.reset();
        holder_.DestroyWindow();
        ui_test::FlushDeletes();
    }
    // Shown: Qt's pending sizes and the show reach the pane.
    void Show() {
        // Showing only queues work in Qt; the events processed at the end carry the laid-out size
        // to the pane, and that is when the engine creates its screen. Tests that need a ready
        // screen call this before they send the start.
        pane_->widget()->show();
        holder_.widget()->show();
        QApplication::processEvents();
    }
    CGameTableView* pane() const { return pane_.get(); }
    // Null when the pane is of a kind that is not engine-drawn, or when there is no pane at all.
    CZqGameTableView* engine_pane() const { return dynamic_cast<CZqGameTableView*>(pane_.get()); }
    HWND hwnd() const { return pane_->GetSafeHwnd(); }
    QWidget* face() const { return pane_->widget(); }
    QWidget* window() const { return holder_.widget(); }
    // Destroys the pane but leaves the window, so a test can look at what the system recorded
    // during the pane's destruction.
    void Release() { pane_.reset(); }

private:
    Holder holder_;
    // Not owned here: the layout belongs to the face widget it was built on and goes with it.
    QVBoxLayout* layout_ = nullptr;
    std::unique_ptr<CGameTableView> pane_;
};

class TablePaneTest : public ui_test::UiTest {
public:
    // Each test starts from the same fixed engine time, so when a frame is due depends on the
    // Tick() calls and not on how fast the machine runs.
    void SetUp() override {
        ui_test::UiTest::SetUp();
        now_ = 50000;
        SetEngineTimeForTesting(now_);
    }
    // The engine clock is global state. It is handed back to the real tick count here, or the
    // frozen time would carry over into later tests.
    void TearDown() override {
        UseTickCountForEngineTime();
        ui_test::UiTest::TearDown();
    }
    // One tick of the frame timer `ms` later, as a message to the pane.
    void Tick(HWND hwnd, uint32_t ms = 1, uintptr_t id = 0) {
        // The time moves before the message goes out, so the handler already sees the new time.
        // SendMessage calls the handler directly, without waiting for a real timer. Id 0 is the
        // frame timer; a test passes the mouse timer's id or any other to reach the other
        // branches.
        now_ += ms;
        SetEngineTimeForTesting(now_);
        SendMessage(hwnd, WM_TIMER, id, 0);
    }
    // `button` is the one that changed and `held` the set that is down after the event, as Qt
    // reports it. A release of the only pressed button therefore passes Qt::NoButton as `held`.
    // The point is relative to the face, and the global one is derived from it.
    static void SendMouse(QWidget* face, QEvent::Type type, QPoint at, Qt::MouseButton button,
                          Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, at, face->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(face, &event);
    }
    // `scan` is the X key code, from which the engine's scan code follows by taking away 8. Key
    // code 38 gives 30, or 0x1E. For the extended Left key, 113 gives 0x69, and with the extended
    // bit 0x100 the flags become 0x0169. Alt adds 0x2000, so F4 at key code 70 gives 0x203E.
    static void SendKey(QWidget* face, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                        quint32 scan, bool repeat = false) {
        QKeyEvent event(type, key, mods, scan, 0, 0, QString(), repeat);
        QApplication::sendEvent(face, &event);
    }

    uint32_t now_ = 0;
};

// The pane gets a plain pointer and the caller keeps ownership, so the system has to outlive the
// Cell; the tests declare it first for that reason. The main window is reported as visible on
// every call, and `seats` and `game` keep their defaults.
TablePaneParts WithSystem(MorvaneSystem* system) {
    TablePaneParts parts;
    parts.system = system;
    parts.is_main_window_visible = [] { return true; };
    return parts;
}

// The host contract ------------------------------------------------------------------------

TEST_F(TablePaneTest, HostContractScenarios) {
    ui_test::Watchdog watchdog(60);
    // One row of the table. Each runs against its own system and its own hidden Cell of view kind
    // 2, so no row depends on what an earlier one did.
    struct Scenario {
        const char* name;
        std::function<void(TablePaneTest&, Cell&, RecordingSystem&)> run;
        // Makes the system answer 0 to CanAttach. It defaults to false, so just the refusing row
        // has to name it.
        bool refuse = false;
    };
    const Scenario scenarios[] = {
        {"attach: the hooks, and the pane is the engine's host",
         [](TablePaneTest&, Cell& cell, RecordingSystem& s) {
             // Building the Cell alone causes these three calls. No screen hook is among them,
             // because the pane has not been given a real size yet.
             EXPECT_EQ(s.calls, (Calls{"CanAttach", "InitDefaults", "BeforeInit"}));
             EXPECT_EQ(&GetEngineHost(), static_cast<EngineHost*>(cell.engine_pane()));
         }},
        {"refused attach: neither system nor host",
         [](TablePaneTest& t, Cell& cell, RecordingSystem& s) {
             EXPECT_EQ(cell.engine_pane()->system(), nullptr);
             EXPECT_NE(&GetEngineHost(), static_cast<EngineHost*>(cell.engine_pane()));
             cell.Show();
             EXPECT_EQ(SendMessage(cell.hwnd(), kStart, 0, 0), 0);
             // In an attached and started pane 40 ms would be more than enough for a frame. Here
             // neither showing, starting nor ticking may reach the system, so its list still holds
             // the one CanAttach call.
             t.Tick(cell.hwnd(), 40);
             EXPECT_EQ(s.calls, Calls{"CanAttach"});
             EXPECT_EQ(GetTimerElapse(cell.hwnd(), 0), 0u);
         },
         true},
        {"screen at the first real size: provisional sizes never reach the engine",
         [](TablePaneTest&, Cell& cell, RecordingSystem& s) {
             cell.face()->resize(100, 30);  // hidden: not the cell's size
             QApplication::processEvents();
             EXPECT_FALSE(s.screen_ready());
             EXPECT_EQ(cell.pane()->GetRecordedWidth(), 0);
             cell.Show();
             ASSERT_TRUE(s.screen_ready());
             // Being last in the list shows that the resources load after the screen is created,
             // and that showing the pane does not start the game by itself.
             EXPECT_EQ(s.calls.back(), "OnLoadResources");
             EXPECT_EQ(s.Count("OnScreenCreated 640x480"), 1);
             EXPECT_EQ(cell.pane()->GetRecordedWidth(), 640);
             EXPECT_EQ(cell.pane()->GetRecordedHeight(), 480);
         }},
        {"start: timers, OnInitGameData, OnGameStart, started, OnLayout; a second is ignored",
         [](TablePaneTest& t, Cell& cell, RecordingSystem& s) {
             cell.Show();
             // Drops the attach and screen hooks, so the comparison below sees only what the start
             // message causes.
             s.calls.clear();
             SendMessage(cell.hwnd(), kStart, 0, 0);
             const int32_t expected_mouse = cell.engine_pane()->mouse_timer_id();
             EXPECT_GE(expected_mouse, 19840323) << "above every other id of the pane";
             EXPECT_EQ(s.calls, (Calls{"OnInitGameData", "OnGameStart", "OnLayout"}));
             EXPECT_TRUE(cell.engine_pane()->started());
             EXPECT_EQ(GetTimerElapse(cell.hwnd(), 0), kTimerMinimum) << "1 ms at the floor";
             EXPECT_EQ(GetTimerElapse(cell.hwnd(), expected_mouse), 100u);
             s.calls.clear();
             SendMessage(cell.hwnd(), kStart, 0, 0);
             EXPECT_TRUE(s.calls.empty());
             // A second start that armed another mouse timer would take the next id, so that id
             // must have no timer. An elapse of 0 means that none is armed.
             EXPECT_EQ(GetTimerElapse(cell.hwnd(), expected_mouse + 1), 0u);
             (void)t;
         }},
        {"a pump on every tick, the render chain only when a frame is due",
         [](TablePaneTest& t, Cell& cell, RecordingSystem& s) {
             cell.Show();
             SendMessage(cell.hwnd(), kStart, 0, 0);
             // Draws a first frame, so the count below begins at a known frame time. Frames are 30
             // ms apart: the 29 ticks of 1 ms that follow stay below that, and the one after the
             // loop reaches it.
             t.Tick(cell.hwnd(), 30);
             s.calls.clear();
             for (int i = 0; i < 29; ++i) {
                 // One command per tick, with codes 5000 to 5028. Exactly 29 recorded calls
                 // afterwards show that every tick delivered its command and that nothing else
                 // ran.
                 s.registry().PostCommand(5000 + i, nullptr);
                 t.Tick(cell.hwnd(), 1);
             }
             EXPECT_EQ(s.Count("BeforeRender"), 0);
             EXPECT_EQ(s.Count("code 5028"), 1);
             EXPECT_EQ(s.calls.size(), 29u);
             t.Tick(cell.hwnd(), 1);
             EXPECT_EQ(s.Count("BeforeRender"), 1);
         }},
        {"enter, mouse ticks, leave; out and back between two ticks is nothing",
         [](TablePaneTest& t, Cell& cell, RecordingSystem& s) {
             cell.Show();
             CZqGameTableView* pane = cell.engine_pane();
             POINT cursor{-100, -100};
             // The probe takes the place of the real cursor position and reads the local `cursor`
             // by reference, so assigning to that variable moves the cursor for the next tick.
             // Positions are in screen coordinates, hence the mapping of the inside point.
             pane->SetCursorProbe([&cursor] { return cursor; });
             SendMessage(cell.hwnd(), kStart, 0, 0);
             const uintptr_t mouse = static_cast<uintptr_t>(pane->mouse_timer_id());
             QPoint inside = cell.face()->mapToGlobal(QPoint(10, 10));
             s.calls.clear();
             // Six ticks in all: one outside, three inside, two outside. They give one enter,
             // three mouse ticks and one leave. The first tick outside reports nothing, since the
             // cursor was never in, and the last repeats no leave.
             t.Tick(cell.hwnd(), 100, mouse);
             cursor = POINT{inside.x(), inside.y()};
             t.Tick(cell.hwnd(), 100, mouse);
             t.Tick(cell.hwnd(), 100, mouse);
             // Out and back before the next tick.
             cursor = POINT{-100, -100};
             cursor = POINT{inside.x(), inside.y()};
             t.Tick(cell.hwnd(), 100, mouse);
             cursor = POINT{-100, -100};
             t.Tick(cell.hwnd(), 100, mouse);
             t.Tick(cell.hwnd(), 100, mouse);
             EXPECT_EQ(s.calls, (Calls{"OnMouseEnter", "OnMouseTick", "OnMouseTick",
                                       "OnMouseTick", "OnMouseLeave"}));
         }},
        {"other ids reach OnTimer, even before the start",
         [](TablePaneTest& t, Cell& cell, RecordingSystem& s) {
             s.calls.clear();
             // The cell is neither shown nor started here, so these ids need no screen. 10000 is
             // the id of the table clock's timer.
             t.Tick(cell.hwnd(), 1, 10000);
             t.Tick(cell.hwnd(), 1, 7);
             EXPECT_EQ(s.calls, (Calls{"OnTimer 10000", "OnTimer 7"}));
         }},
        {"input before the screen is ready is dropped",
         [](TablePaneTest&, Cell& cell, RecordingSystem& s) {
             // Both messages are thrown away rather than kept for later: after Show() the list
             // holds the second click alone.
             SendMessage(cell.hwnd(), kWmLButtonDown, kMkLButton, MousePointParam(5, 5));
             SendMessage(cell.hwnd(), kWmKeyDown, 0x41, 1);
             EXPECT_TRUE(s.input.empty());
             cell.Show();
             SendMessage(cell.hwnd(), kWmLButtonDown, kMkLButton, MousePointParam(5, 5));
             EXPECT_EQ(s.input, Calls{"LDown 1 5,5"});
         }},
        {"an equal-size resize still resizes the screen; 1023 x 767 works",
         [](TablePaneTest&, Cell& cell, RecordingSystem& s) {
             cell.Show();
             s.calls.clear();
             cell.window()->resize(640, 480);
             // Qt sends no resize event when the size stays the same, so the message is sent by
             // hand. Its last argument holds the width in the low 16 bits and the height in the
             // high 16. Exactly one ResizeScreen must follow.
             SendMessage(cell.hwnd(), WM_SIZE, 0, 640 | (480 << 16));
             EXPECT_EQ(s.calls, Calls{"ResizeScreen 640x480"});
             // Odd sizes must arrive unrounded, both in the engine's device size and in the size
             // the pane records.
             cell.window()->resize(1023, 767);
             QApplication::processEvents();
             EXPECT_EQ(s.device_width(), 1023);
             EXPECT_EQ(s.device_height(), 767);
             EXPECT_EQ(cell.pane()->GetRecordedWidth(), 1023);
         }},
        {"shutdown stops the timers; no WM_TIMER arrives after it",
         [](TablePaneTest&, Cell& cell, RecordingSystem& s) {
             cell.Show();
             SendMessage(cell.hwnd(), kStart, 0, 0);
             const auto mouse = static_cast<uintptr_t>(cell.engine_pane()->mouse_timer_id());
             s.Shutdown();
             EXPECT_EQ(s.Count("OnShutdown"), 1);
             EXPECT_EQ(GetTimerElapse(cell.hwnd(), 0), 0u);
             EXPECT_EQ(GetTimerElapse(cell.hwnd(), mouse), 0u);
             // Real time this time, not the test clock: 120 ms is longer than the 100 ms period of
             // the mouse timer, so either timer, if still armed, would have a message waiting by
             // now.
             std::this_thread::sleep_for(std::chrono::milliseconds(120));
             MSG msg;
             EXPECT_FALSE(PeekMessage(&msg, cell.hwnd(), WM_TIMER, WM_TIMER, PM_REMOVE));
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Declared before the Cell, so it is destroyed after the pane that points to it.
        RecordingSystem system;
        system.can_attach = scenario.refuse ? 0 : 1;
        Cell cell(2, WithSystem(&system));
        ASSERT_NE(cell.pane(), nullptr);
        scenario.run(*this, cell, system);
        // The pane has to be gone before OnShutdown is counted. In the shutdown row the system was
        // already shut down by then, so a count of 1 also shows that the hook does not run twice.
        // A refused system was never attached and has nothing to shut down.
        cell.Release();
        if (!scenario.refuse) {
            EXPECT_EQ(system.Count("OnShutdown"), 1) << "destroying the pane shuts down";
            EXPECT_NE(&GetEngineHost(), nullptr);
        }
        MSG msg;
        // Empties the thread's queue, so messages left by this scenario do not reach the next one.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        }
    }
}

// Timers ---------------------------------------------------------------------------------------

TEST_F(TablePaneTest, ClockTimersAsTheQueueHoldsThem) {
    RecordingSystem system;
    Cell cell(2, WithSystem(&system));
    CGameTableView* pane = cell.pane();
    HWND hwnd = cell.hwnd();
    const uintptr_t clock = CGameTableView::kClockTimerId;
    // RestartClock with no clock running arms nothing.
    pane->RestartClock();
    EXPECT_EQ(GetTimerElapse(hwnd, clock), 0u);
    EXPECT_EQ(pane->GetClockTimerId(), 0u);
    pane->StartClock();
    EXPECT_EQ(GetTimerElapse(hwnd, clock), 1000u);
    EXPECT_EQ(pane->GetClockTimerId(), 10000u);
    pane->RestartClock();
    EXPECT_EQ(GetTimerElapse(hwnd, clock), 1000u);
    EXPECT_EQ(pane->GetClockTimerId(), 10000u);
    pane->StopClock();
    EXPECT_EQ(GetTimerElapse(hwnd, clock), 0u);
    EXPECT_EQ(pane->GetClockTimerId(), 0u);
    pane->StartClock();
    // Called through the interface, as the rest of the client's notifications are in these tests.
    // Resetting the table has to stop a running clock and clear its id, just as StopClock() does.
    static_cast<INotifyTablePane*>(pane)->ResetTable();
    EXPECT_EQ(GetTimerElapse(hwnd, clock), 0u);
    EXPECT_EQ(pane->GetClockTimerId(), 0u);
}

TEST_F(TablePaneTest, ABlockOfTheLoopIsFollowedByOneTick) {
    RecordingSystem system;
    Cell cell(2, WithSystem(&system));
    cell.Show();
    SendMessage(cell.hwnd(), kStart, 0, 0);
    MSG msg;
    // Clears ticks that are already waiting, so the count below covers only the blocked stretch.
    while (PeekMessage(&msg, cell.hwnd(), WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
    // The frame timer runs out many times during these 200 ms, but a timer that is due yields a
    // single waiting WM_TIMER, not one per period. Without that, a long block would be followed by
    // a burst of ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int frame_ticks = 0;
    while (PeekMessage(&msg, cell.hwnd(), WM_TIMER, WM_TIMER, PM_REMOVE)) {
        // The 100 ms mouse timer may have come due as well, so only messages with id 0, the frame
        // timer, are counted.
        frame_ticks += msg.wParam == 0 ? 1 : 0;
    }
    EXPECT_EQ(frame_ticks, 1);
}

// Input ----------------------------------------------------------------------------------------

TEST_F(TablePaneTest, QtInputBecomesTheEnginesCalls) {
    RecordingSystem system;
    Cell cell(2, WithSystem(&system));
    cell.Show();
    QWidget* face = cell.face();
    struct Case {
        const char* name;
        std::function<void()> send;
        Calls expected;
    };
    const Qt::KeyboardModifiers none{};
    // The rows share one pane and run in order: the second releases the button that the first
    // pressed. A row added in between has to leave the buttons as it found them.
    const Case cases[] = {
        {"left press with Shift",
         [&] {
             // The flags add up from the Windows mouse-key bits: left button 1, right button 2,
             // Shift 4, Ctrl 8. Left with Shift is 1 + 4 = 5, and the right press with Ctrl
             // further down is 2 + 8 = 10.
             SendMouse(face, QEvent::MouseButtonPress, {20, 30}, Qt::LeftButton, Qt::LeftButton,
                       Qt::ShiftModifier);
         },
         {"LDown 5 20,30"}},
        {"its release has no MK_LBUTTON",
         [&] {
             SendMouse(face, QEvent::MouseButtonRelease, {20, 30}, Qt::LeftButton,
                       Qt::NoButton, Qt::ShiftModifier);
         },
         {"LUp 4 20,30"}},
        {"right press with Ctrl",
         [&] {
             SendMouse(face, QEvent::MouseButtonPress, {7, 8}, Qt::RightButton, Qt::RightButton,
                       Qt::ControlModifier);
             SendMouse(face, QEvent::MouseButtonRelease, {7, 8}, Qt::RightButton, Qt::NoButton);
         },
         {"RDown 10 7,8", "RUp 0 7,8"}},
        {"middle button and wheel: nothing",
         [&] {
             SendMouse(face, QEvent::MouseButtonPress, {7, 8}, Qt::MiddleButton,
                       Qt::MiddleButton);
             SendMouse(face, QEvent::MouseButtonRelease, {7, 8}, Qt::MiddleButton, Qt::NoButton);
             QWheelEvent wheel(QPointF(7, 8), face->mapToGlobal(QPointF(7, 8)), QPoint(),
                               QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
             QApplication::sendEvent(face, &wheel);
         },
         {}},
        {"a double click is a press",
         [&] {
             SendMouse(face, QEvent::MouseButtonDblClick, {9, 9}, Qt::LeftButton,
                       Qt::LeftButton);
             SendMouse(face, QEvent::MouseButtonRelease, {9, 9}, Qt::LeftButton, Qt::NoButton);
         },
         {"LDown 1 9,9", "LUp 0 9,9"}},
        {"a move outside with a button held: nothing",
         [&] {
             SendMouse(face, QEvent::MouseButtonPress, {9, 9}, Qt::LeftButton, Qt::LeftButton);
             // Of the four events two get through: the press, and the last move, which has no
             // button held. The move with the button down and the release, both outside the pane,
             // produce no call, so the engine sees no LUp for this press.
             SendMouse(face, QEvent::MouseMove, {-5, 700}, Qt::NoButton, Qt::LeftButton);
             SendMouse(face, QEvent::MouseButtonRelease, {-5, 700}, Qt::LeftButton,
                       Qt::NoButton);
             SendMouse(face, QEvent::MouseMove, {-5, 700}, Qt::NoButton, Qt::NoButton);
         },
         {"LDown 1 9,9", "Move 0 -5,700"}},
        // Keys: code, repeat 1, flags (scan code = X key code - 8).
        {"'A'", [&] { SendKey(face, QEvent::KeyPress, Qt::Key_A, none, 38); },
         {"KeyDown 41 1 001E"}},
        {"Shift+1 gives the 1 key",
         [&] { SendKey(face, QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10); },
         {"KeyDown 31 1 0002"}},
        {"Enter", [&] { SendKey(face, QEvent::KeyPress, Qt::Key_Return, none, 36); },
         {"KeyDown 0D 1 001C"}},
        {"Esc", [&] { SendKey(face, QEvent::KeyPress, Qt::Key_Escape, none, 9); },
         {"KeyDown 1B 1 0001"}},
        {"F1", [&] { SendKey(face, QEvent::KeyPress, Qt::Key_F1, none, 67); },
         {"KeyDown 70 1 003B"}},
        {"Left, extended", [&] { SendKey(face, QEvent::KeyPress, Qt::Key_Left, none, 113); },
         {"KeyDown 25 1 0169"}},
        {"keypad 0",
         [&] { SendKey(face, QEvent::KeyPress, Qt::Key_0, Qt::KeypadModifier, 90); },
         {"KeyDown 60 1 0052"}},
        {"auto-repeat: 0x4000 and no key-up",
         [&] {
             // While a key is held, Qt reports a release and a press for each repeat. The release
             // must be swallowed, or the engine would think the key was let go. The press carries
             // the repeat bit: 0x001E + 0x4000 = 0x401E.
             SendKey(face, QEvent::KeyRelease, Qt::Key_A, none, 38, true);
             SendKey(face, QEvent::KeyPress, Qt::Key_A, none, 38, true);
         },
         {"KeyDown 41 1 401E"}},
        {"key-up: 0xC000", [&] { SendKey(face, QEvent::KeyRelease, Qt::Key_A, none, 38); },
         {"KeyUp 41 1 C01E"}},
        {"Alt+F4's flags", [&] { SendKey(face, QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, 70); },
         {"KeyDown 73 1 203E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.input.clear();
        c.send();
        // The whole list is compared, so an extra call fails the row just as a missing or wrong
        // one does.
        EXPECT_EQ(system.input, c.expected);
    }
    // Without click focus, clicking the pane would not bring it the keyboard. Only this bit is
    // tested, so a wider focus policy passes too.
    EXPECT_EQ(face->focusPolicy() & Qt::ClickFocus, Qt::ClickFocus);
}

TEST_F(TablePaneTest, AverageFrameTimeRing) {
    RecordingSystem system;
    Cell cell(2, WithSystem(&system));
    CZqGameTableView* pane = cell.engine_pane();
    int32_t average = -1;
    // The sum is divided by the full ring of 100 slots even while most are still empty: ten
    // samples of 30 make 300, and 300 / 100 = 3.
    for (int i = 0; i < 10; ++i) {
        average = pane->AverageFrameTime(30);
    }
    EXPECT_EQ(average, 3);
    for (int i = 10; i < 100; ++i) {
        pane->AverageFrameTime(30);
    }
    // The index rests at 100 after the last slot is filled; the next call wraps it. That call puts
    // 130 in place of the first 30, so the sum goes from 3000 to 3100, the average to 31 and the
    // index to 1.
    EXPECT_EQ(pane->frame_sample_index(), 100u);
    EXPECT_EQ(pane->AverageFrameTime(130), 31) << "the oldest sample was replaced";
    EXPECT_EQ(pane->frame_sample_index(), 1u);
}

// Table-view operations -----------------------------------------------------------------------

class RecordingSeats : public ITableViewSeats {
public:
    // Moves each chair on by one so that chair and side differ: chair 2 is side 3. A view that
    // used the chair number as the side would write to the wrong seat. Chairs outside 0 to 3 have
    // no side and give -1.
    int ChairToSide(int chair) override { return chair >= 0 && chair < 4 ? (chair + 1) % 4 : -1; }
    // Hands out the seat's own buffer and its size, so the view writes the name straight into it.
    // For an unknown side the result is null and *size is left untouched.
    char* SeatNameField(int side, size_t* size) override {
        if (side < 0 || side > 3) {
            return nullptr;
        }
        *size = sizeof names[side];
        return names[side];
    }
    void RedrawSeat(int side) override { calls.push_back("RedrawSeat " + std::to_string(side)); }
    void LoadPlayers() override { calls.push_back("LoadPlayers"); }
    void LoadBankerMarker() override { calls.push_back("LoadBankerMarker"); }
    char names[4][32] = {};
    Calls calls;
};

// Keeps its own list, apart from the one of the seats, so the order is checked within each list
// but not between the two.
class RecordingGame : public ITableViewGame {
public:
    void PrepareNextHand() override { calls.push_back("PrepareNextHand"); }
    void LoadTableSkin() override { calls.push_back("LoadTableSkin"); }
    void OnTableViewDestroy() override { calls.push_back("OnTableViewDestroy"); }
    void LayoutToolBar() override { calls.push_back("LayoutToolBar"); }
    Calls calls;
};

TEST_F(TablePaneTest, TableViewCallsThroughTheDispatchInterface) {
    RecordingSystem system;
    RecordingSeats seats;
    RecordingGame game;
    TablePaneParts parts = WithSystem(&system);
    parts.seats = &seats;
    parts.game = &game;
    Cell cell(2, std::move(parts));
    INotifyTablePane* pane = cell.pane();

    PLAYER_INFO player{};
    player.chair = 2;
    std::memcpy(player.name, "Alice", 5);
    // Fills the field with non-zero bytes, so the check of its last byte can tell a cleared field
    // from one that was zero all along.
    std::memset(seats.names[3], 'x', sizeof seats.names[3]);
    pane->OnPlayerSit(player);
    EXPECT_STREQ(seats.names[3], "Alice");
    EXPECT_EQ(seats.names[3][31], '\0') << "the rest of the field is cleared";
    // A full field of double-byte characters: 15 whole ones fit beside the NUL.
    for (int i = 0; i < 32; i += 2) {
        // Sixteen pairs fill all 32 bytes and leave no NUL in the source. The target holds 31
        // bytes and the NUL; cutting at 31 would split the last pair, so the result is 15 pairs,
        // or 30 bytes.
        player.name[i] = static_cast<char>(0xD6);
        player.name[i + 1] = static_cast<char>(0xD0);
    }
    pane->OnPlayerSit(player);
    EXPECT_EQ(std::strlen(seats.names[3]), 30u);
    // A lead byte without its trail byte is left out.
    std::memset(player.name, 0, sizeof player.name);
    std::memset(player.name, 'a', 30);
    // Here 31 bytes would fit, but the last one is a lead byte followed by NUL. It is dropped,
    // which again leaves 30.
    player.name[30] = static_cast<char>(0xB0);
    pane->OnPlayerSit(player);
    EXPECT_EQ(std::strlen(seats.names[3]), 30u);
    pane->OnPlayerLeave(player);
    EXPECT_STREQ(seats.names[3], "");
    player.chair = 9;  // no side: nothing written, nothing redrawn
    pane->OnPlayerSit(player);
    // Three sits and one leave on side 3 make four redraws; the sit on chair 9 adds none.
    EXPECT_EQ(seats.calls, (Calls{"RedrawSeat 3", "RedrawSeat 3", "RedrawSeat 3", "RedrawSeat 3"}));

    seats.calls.clear();
    pane->OnTablePlayers();
    // OnHandResult and ResetTable between them account for LoadBankerMarker and PrepareNextHand;
    // each of the other calls, apart from StartClock, passes one call on to its recorder. The
    // clock is started in between so that the last check can see the reset stop it.
    pane->OnHandResult();
    cell.pane()->StartClock();
    pane->ResetTable();
    cell.pane()->LoadTableSkin();
    cell.pane()->LayoutButtons(800, 600);
    cell.pane()->OnTableGameDestroy();
    EXPECT_EQ(seats.calls, (Calls{"LoadPlayers", "LoadBankerMarker"}));
    EXPECT_EQ(game.calls,
              (Calls{"PrepareNextHand", "LoadTableSkin", "LayoutToolBar", "OnTableViewDestroy"}));
    EXPECT_EQ(pane->GetClockTimerId(), 0u);
}

TEST_F(TablePaneTest, ViewKindsGiveTheirViews) {
    // Kind 1 is the window-drawn view, which never even asks CanAttach. Kinds 2 and 0 both give
    // the engine-drawn one.
    for (int kind : {1, 2, 0}) {
        SCOPED_TRACE(kind);
        RecordingSystem system;
        Cell cell(kind, WithSystem(&system));
        ASSERT_NE(cell.pane(), nullptr);
        if (kind == 1) {
            EXPECT_NE(dynamic_cast<CMJGameTableView*>(cell.pane()), nullptr);
            EXPECT_TRUE(system.calls.empty()) << "the window-drawn view attaches nothing";
        } else {
            auto* pane = dynamic_cast<CMJGameTableView2*>(cell.pane());
            ASSERT_NE(pane, nullptr);
            EXPECT_EQ(pane->early_screen(), 1);
            EXPECT_EQ(pane->system(), &system);
        }
    }
}

// The demo ---------------------------------------------------------------------------------

bool SameAsOutput(QWidget* face, const MorvaneSystem& system) {
    // There is no output until a frame has been drawn, and that counts as a mismatch.
    const Surface* out = system.output();
    if (!out) {
        return false;
    }
    QImage grab = face->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The sizes must agree before any pixel is read, because the loops below take their limits
    // from the grab and would otherwise run past the engine's rows.
    if (grab.width() != system.device_width() || grab.height() != system.device_height()) {
        return false;
    }
    for (int y = 0; y < grab.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(grab.constScanLine(y));
        const uint8_t* row = out->row(y);
        for (int x = 0; x < grab.width(); ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + x * 4, 4);
            // The top byte is masked off on both sides: in RGB32 it carries no colour. The first
            // difference is reported with its position and ends the comparison, so a wrong picture
            // gives one message and not thousands.
            if ((line[x] & 0xFFFFFF) != (pixel & 0xFFFFFF)) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return false;
            }
        }
    }
    return true;
}

TEST_F(TablePaneTest, DemoGrabButtonAndHeldKey) {
    ui_test::Watchdog watchdog(60);
    DemoPaneWindow demo(800, 600);
    ASSERT_TRUE(demo.ok());
    CMJGameTableView2* pane = demo.pane();
    DemoTableSystem& system = demo.system();
    // Not shown: black, no timer.
    QImage before = pane->widget()->grab().toImage();
    EXPECT_EQ(before.pixel(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetTimerElapse(pane->GetSafeHwnd(), 0), 0u);
    demo.Show(false);
    QApplication::processEvents();
    ASSERT_TRUE(system.screen_ready());
    QImage ready = pane->widget()->grab().toImage();
    EXPECT_EQ(ready.pixel(400, 300) & 0xFFFFFF, 0u) << "black until the first frame";
    // The scene is built by the start and not by showing the window, so built() is checked after
    // this message.
    SendMessage(pane->GetSafeHwnd(), kStart, 0, 0);
    ASSERT_TRUE(system.built());
    EXPECT_GE(system.registry().EntityCount(), 200u);
    Tick(pane->GetSafeHwnd(), 30);
    ASSERT_NE(system.output(), nullptr);
    EXPECT_TRUE(SameAsOutput(pane->widget(), system));

    // A click on the button reaches the game at the next tick, with no frame due.
    QWidget* face = pane->widget();
    QPoint at(system.button_x(), system.button_y());
    SendMouse(face, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    SendMouse(face, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(face, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // Taken after the click and before the tick, so the comparison below shows whether that tick
    // drew anything. The tick comes 1 ms after the last frame, well short of the 30 ms a frame
    // needs. The code list is still empty here: the click waits for the tick.
    const int frames = system.frames;
    EXPECT_TRUE(system.codes.empty());
    Tick(pane->GetSafeHwnd(), 1);
    EXPECT_EQ(system.codes, std::vector<int32_t>{DemoTableSystem::kButtonCode});
    EXPECT_EQ(system.frames, frames) << "no frame was due";

    // A held key moves the sprite; its release stops it.
    const int32_t x0 = system.mover()->GetX();
    SendKey(face, QEvent::KeyPress, Qt::Key_Right, {}, 114);
    // Acts out a held key with five repeats, each a release and a press followed by a frame. The
    // mover must keep going through the repeated releases.
    for (int i = 0; i < 5; ++i) {
        SendKey(face, QEvent::KeyRelease, Qt::Key_Right, {}, 114, true);
        SendKey(face, QEvent::KeyPress, Qt::Key_Right, {}, 114, true);
        Tick(pane->GetSafeHwnd(), 30);
    }
    EXPECT_TRUE(system.moving());
    SendKey(face, QEvent::KeyRelease, Qt::Key_Right, {}, 114);
    Tick(pane->GetSafeHwnd(), 30);
    const int32_t x1 = system.mover()->GetX();
    // Six frames pass between the two positions. At least four steps are required, so the test
    // does not depend on whether the first frame or the one after the release moves the sprite.
    EXPECT_GE(x1 - x0, 4 * DemoTableSystem::kStep);
    Tick(pane->GetSafeHwnd(), 30);
    Tick(pane->GetSafeHwnd(), 30);
    EXPECT_EQ(system.mover()->GetX(), x1) << "stopped with the key";
    EXPECT_TRUE(SameAsOutput(pane->widget(), system));
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
