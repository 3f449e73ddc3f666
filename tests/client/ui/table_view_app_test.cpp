// The table views with the application: the window-drawn view's paint, buttons, right
// release and ask-to-see (against the test game server), and the table pane's resets
// through the notification targets (the connection check and the connection's loss).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/app/notify_handler.h"
#include "client/res/dialog_templates.h"
#include "client/ui/game_frame_wnd.h"
#include "client/ui/game_msg_box.h"
#include "client/ui/gdi_table_view.h"
#include "client/ui/table_pane.h"
#include "client/ui/table_pane_input.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "testbed/server/test_server.h"
#include "tests/client/client_test_util.h"
#include "tests/support/words.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;
using test_support::Words;
using testbed::Bytes;
using testbed::ReceivedRequest;
using testbed::Reply;
using testbed::TestServer;
using Calls = std::vector<std::string>;

// The same sixteen bytes twice: hex text for the ini the client reads and raw bytes for the test
// server, "0f0e" being 15, 14. Change both together, or the two ends no longer hold the same key.
constexpr char kPacketKeyText[] = "0f0e0d0c0b0a09080706050403020100";
const Bytes kPacketKey = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Seats and game that mark the back buffer as they draw, so the order shows in the pixels.
class MarkingSeats : public ITableViewSeats {
public:
    int ChairToSide(int) override { return -1; }
    char* SeatNameField(int, size_t*) override { return nullptr; }
    void RedrawSeat(int) override {}
    void LoadPlayers() override { calls.push_back("LoadPlayers"); }
    void LoadBankerMarker() override { calls.push_back("LoadBankerMarker"); }
    // Saves pixel (1, 1) before overwriting it: row 1, byte 4, at four bytes a pixel. The saved
    // value tells what was drawn before the seats, and the 0x77 mark tells PaintTable whether the
    // seats came before it.
    void DrawAllSeats(Surface& dc) override {
        // What lies under the plate when the plates are drawn.
        std::memcpy(&under_plate, dc.row(1) + 4, 4);
        calls.push_back("DrawAllSeats");
        std::memset(dc.row(1) + 4, 0x77, 4);
    }
    uint32_t under_plate = 0;
    Calls calls;
};

class MarkingGame : public ITableViewGame {
public:
    // Reads the pixel DrawAllSeats marks, so plate_seen is 0x77777777 only if the seats drew
    // first. Its own mark goes to pixel (2, 2), which is row 2, byte 8, so both marks can be found
    // in the finished picture.
    void PaintTable(Surface& dc, int width, int height) override {
        std::memcpy(&plate_seen, dc.row(1) + 4, 4);
        calls.push_back("PaintTable " + std::to_string(width) + "x" + std::to_string(height));
        std::memset(dc.row(2) + 8, 0x33, 4);
    }
    // The two right-button answers differ so that the test can tell which one reached the view: it
    // expects cursor mode 2 after a press and 1 after a release.
    int OnTableRButtonUp(int, int, int) override {
        calls.push_back("OnTableRButtonUp");
        return 1;
    }
    int OnTableRButtonDown(int, int, int) override { return 2; }
    // A non-zero value stands for a claim still waiting; the test sets it to hold back the right
    // release.
    int GetPendingClaim() override { return pending; }
    void PlaceClaimButtons(int w, int h) override {
        calls.push_back("PlaceClaimButtons " + std::to_string(w) + "x" + std::to_string(h));
    }
    void InitBase() override { calls.push_back("InitBase"); }
    void LoadExtraResources() override { calls.push_back("LoadExtraResources"); }
    void ResetTable() override { calls.push_back("ResetTable"); }
    uint32_t plate_seen = 0;
    int pending = 0;
    Calls calls;
};

class Holder : public UiWindow {};

// A top-level window whose child is the view.
struct ViewCell {
    explicit ViewCell(std::unique_ptr<CGameTableView> made) : view(std::move(made)) {}
    // The layout has no margins, so the view fills the 600 by 400 face and PaintTable can be
    // checked for exactly that size. The holder's window must exist before CreateTablePane, which
    // is given its handle.
    ViewCell(int kind, TablePaneParts parts) {
        auto* face = new QWidget;
        auto* layout = new QVBoxLayout(face);
        layout->setContentsMargins(0, 0, 0, 0);
        face->resize(600, 400);
        EXPECT_TRUE(holder.CreateUi(face, "cell", 0, 0));
        view = CreateTablePane(kind, holder.GetSafeHwnd(), std::move(parts));
        layout->addWidget(view->widget());
    }
    // The view goes first, while the window it was made under still exists; the holder's window
    // follows, and the delayed deletes are flushed last.
    ~ViewCell() {
        view.reset();
        holder.DestroyWindow();
        ui_test::FlushDeletes();
    }
    void Show() {
        view->widget()->show();
        holder.widget()->show();
        QApplication::processEvents();
    }
    // Null when the kind given to the constructor produced another class, so a test checks it
    // before use.
    CMJGameTableView* gdi() const { return dynamic_cast<CMJGameTableView*>(view.get()); }
    Holder holder;
    std::unique_ptr<CGameTableView> view;
};

// An unknown handle or a window without a widget gives an empty rectangle, so a missing button
// fails the comparison instead of crashing the test.
QRect Geometry(HWND hwnd) {
    UiWindow* window = UiWindow::FromHandle(hwnd);
    return window && window->widget() ? window->widget()->geometry() : QRect();
}

class TableViewAppTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Written before any test calls LoadHallKey, which Prepare expects to succeed. The server
        // gets the same key in binary form just below.
        WritePrivateProfileString("KEYS", "PacketKey", kPacketKeyText, GameIni());
        server_ = std::make_unique<TestServer>(kPacketKey);
        ASSERT_TRUE(server_->Start(0));
        server_->SetHandler(
            201001, [](const ReceivedRequest&) { return Reply::With(10, Words({2, 0})); });
    }
    void TearDown() override {
        // Empties the UI queue, for two seconds at most, while the server is still there; only
        // then are the server and the base fixture taken down.
        ui_test::RunUntil([] { return DrainUiQueue() == 0; }, 2000);
        server_.reset();
        ClientTest::TearDown();
    }
    // The app from a command line (looker-on or not), connected when asked.
    void Prepare(TestApp& app, int look_on, bool connect) {
        // The looker-on flag is the ninth field and the port the last. The port comes from the
        // running server, so SetUp must have started it before this.
        app.SetCommandLine("7|127.0.0.1|3|1|5|88|12|2|" + std::to_string(look_on) + "|0|t|" +
                           std::to_string(server_->port()));
        ASSERT_EQ(app.ParseCommandLine(), 1);
        if (connect) {
            // The order matters: the key and the socket window class are in place before the
            // communication thread starts, and the connection is made through that thread last.
            ASSERT_TRUE(app.LoadHallKey());
            RegisterSocketWindowClass();
            ASSERT_TRUE(app.StartCommThread());
            ASSERT_EQ(app.ConnectServer(), 1);
        }
    }
    // Collects the message boxes on screen by walking every widget of the application. Widgets
    // that belong to no box give a null cast and are skipped, as are boxes that are hidden or have
    // lost their handle. The result is a separate list, so a caller can destroy boxes while going
    // through it.
    static std::vector<CGameBoxBase*> Boxes() {
        std::vector<CGameBoxBase*> boxes;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = dynamic_cast<CGameBoxBase*>(UiWindow::FromWidget(widget));
            if (box && box->GetSafeHwnd() != 0 && widget->isVisible()) {
                boxes.push_back(box);
            }
        }
        return boxes;
    }

    std::unique_ptr<TestServer> server_;
};

// The window-drawn view ----------------------------------------------------------------------

TEST_F(TableViewAppTest, WindowDrawnViewPaintsInOrderAndCopies) {
    MarkingSeats seats;
    MarkingGame game;
    TestApp app(program_);
    Prepare(app, 0, false);
    // Runs once with the plain table colour and once with a cloth bitmap. The seats and the game
    // outlive each round, so their call lists are cleared before the view is made and hold only
    // that round's calls.
    for (bool cloth : {false, true}) {
        SCOPED_TRACE(cloth);
        seats.calls.clear();
        game.calls.clear();
        TablePaneParts parts;
        parts.app = &app;
        parts.seats = &seats;
        parts.game = &game;
        parts.game_data = app.GetGameData();
        if (cloth) {
            // Only the cloth is supplied; false for other names says there is no such bitmap. All
            // four pixels are alike, so the expected colour doesn't depend on how the cloth is
            // laid over the table.
            parts.skin_bitmap = [](const std::string& name, Surface* out) {
                if (name != "TableCloth") {
                    return false;
                }
                out->Create(2, 2, 32);
                for (int i = 0; i < 4; ++i) {
                    // The bytes are blue, green, red and alpha in memory, so on a little-endian
                    // machine the pixel reads as 0xFF302010. That is where the expected ground
                    // 0x302010 comes from.
                    std::memcpy(out->bits() + i * 4, "\x10\x20\x30\xFF", 4);
                }
                return true;
            };
        }
        ViewCell cell(1, std::move(parts));
        CMJGameTableView* view = cell.gdi();
        ASSERT_NE(view, nullptr);
        cell.Show();
        view->LoadTableSkin();
        // A colour reference keeps red in the low byte and a pixel keeps blue there, but green is
        // the middle byte in both. So green 64 is 0x4000 here and in the picture below.
        EXPECT_EQ(view->table_color(), 0x4000u);
        // Grabbing renders the widget, so the checks that follow see a complete paint. The fixed
        // format makes the pixels comparable as 0xRRGGBB once the top byte is masked off.
        QImage grab = view->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const uint32_t ground = cloth ? 0x00302010u : 0x00004000u;  // RGB(0, 64, 0)
        // The seats and the game keep separate call lists, which can't show who came first. The
        // order is proved by pixel (1, 1): ground colour when the seats start, 0x77 when the table
        // is painted.
        EXPECT_EQ(seats.under_plate & 0xFFFFFF, ground) << "the background comes first";
        EXPECT_EQ(game.plate_seen, 0x77777777u) << "then the plates, then the table";
        EXPECT_EQ(game.calls.back(), "PaintTable 600x400");
        EXPECT_EQ(grab.pixel(50, 50) & 0xFFFFFF, ground);
        EXPECT_EQ(grab.pixel(1, 1) & 0xFFFFFF, 0x777777u);
        EXPECT_EQ(grab.pixel(2, 2) & 0xFFFFFF, 0x333333u);
        EXPECT_EQ(view->background_dc(), &view->back_buffer());
        EXPECT_EQ(game.calls.front(), "LoadExtraResources") << "the initial update";
    }
}

TEST_F(TableViewAppTest, WindowDrawnButtonsAndRightRelease) {
    MarkingGame game;
    TestApp app(program_);
    Prepare(app, 0, false);
    TablePaneParts parts;
    parts.app = &app;
    parts.game = &game;
    parts.game_data = app.GetGameData();
    // Made by hand: a resize before the buttons exist only asks for a new back buffer.
    auto view = std::make_unique<CMJGameTableView>(parts);
    ASSERT_TRUE(view->CreatePane(0, false, "view"));
    // The size travels in one value, width in the low 16 bits and height in the high 16. It is
    // sent before OnInitialUpdate, so there are no buttons yet to place.
    SendMessage(view->GetSafeHwnd(), WM_SIZE, 0, 500 | (300 << 16));
    EXPECT_EQ(view->rebuild(), 1);
    EXPECT_EQ(view->GetButton(kIdTableStart), 0u);
    EXPECT_TRUE(game.calls.empty());
    view->OnInitialUpdate();
    ASSERT_NE(view->GetButton(kIdTableStart), 0u);
    EXPECT_FALSE(IsWindowVisible(view->GetButton(kIdTableStart)));
    EXPECT_FALSE(IsWindowEnabled(view->GetButton(kIdTablePung)));
    EXPECT_EQ(view->GetButton(kIdTableExtraFirst), 0u) << "no extra claim block";
    // Drops what the initial update recorded, so the next comparison sees only the calls the
    // resize makes.
    game.calls.clear();
    const int w = 800, h = 600;
    SendMessage(view->GetSafeHwnd(), WM_SIZE, 0, w | (h << 16));
    // For 800 by 600 the ask button sits in the bottom left corner at (0, 576), and the start
    // button is centred at (360, 440): half of 800 less half its width of 80, and 160 above the
    // bottom.
    EXPECT_EQ(Geometry(view->GetButton(kIdTableAskToSee)), QRect(0, h - 24, 70, 24));
    EXPECT_EQ(Geometry(view->GetButton(kIdTableStart)), QRect(w / 2 - 40, h - 160, 80, 30));
    EXPECT_EQ(game.calls, Calls{"PlaceClaimButtons 800x600"});

    // A right press that picks a tile up: the four-way arrow.
    SendMessage(view->GetSafeHwnd(), kWmRButtonDown, kMkRButton, MousePointParam(5, 5));
    // The mode is the 2 that OnTableRButtonDown answered.
    EXPECT_EQ(view->cursor_mode(), 2);
    // A release while a claim is pending changes nothing, not even the cursor.
    game.calls.clear();
    game.pending = 1;
    SendMessage(view->GetSafeHwnd(), kWmRButtonUp, 0, MousePointParam(5, 5));
    // The pending claim is asked about before the game hears of the release, so the call list
    // stays empty and the mode keeps the value from the press.
    EXPECT_TRUE(game.calls.empty());
    EXPECT_EQ(view->cursor_mode(), 2);
    EXPECT_EQ(view->widget()->cursor().shape(), Qt::SizeAllCursor);
    game.pending = 0;
    SendMessage(view->GetSafeHwnd(), kWmRButtonUp, 0, MousePointParam(5, 5));
    // With no claim pending the same release reaches the game, and its answer 1 becomes the cursor
    // mode.
    EXPECT_EQ(game.calls, Calls{"OnTableRButtonUp"});
    EXPECT_EQ(view->cursor_mode(), 1);
    // The claim button's colour and state.
    view->EnableClaimButton(kIdTablePung, 1);
    EXPECT_TRUE(IsWindowEnabled(view->GetButton(kIdTablePung)));
    view->EnableClaimButton(kIdTablePung, 0);
    EXPECT_FALSE(IsWindowEnabled(view->GetButton(kIdTablePung)));
}

TEST_F(TableViewAppTest, LookerAsksToSeeOnlyWhileAHandRuns) {
    ui_test::Watchdog watchdog(60);
    std::atomic<int> asks{0};
    // Counts the requests and sends no reply, so nothing the server says can change the button or
    // the timer during the checks.
    server_->SetHandler(221050, [&asks](const ReceivedRequest&) {
        ++asks;
        return Reply::None();
    });
    TestApp app(program_);
    Prepare(app, 1, true);
    std::vector<std::string> lines;
    TablePaneParts parts;
    parts.app = &app;
    parts.game_data = app.GetGameData();
    parts.add_chat_line = [&lines](const std::string& line) { lines.push_back(line); };
    ViewCell cell(1, std::move(parts));
    CMJGameTableView* view = cell.gdi();
    // The buttons exist as soon as the cell is built, before anything is shown, so the handle can
    // be taken here and kept for the whole test.
    HWND ask = view->GetButton(kIdTableAskToSee);
    cell.Show();
    // The looker's buttons are checked after this message. The app was prepared with the looker-on
    // flag at 1, which is why the ask button appears and the start button doesn't.
    SendMessage(view->GetSafeHwnd(), 0x85B1, 0, 0);
    EXPECT_TRUE(IsWindowVisible(ask)) << "a looker gets the ask button";
    EXPECT_FALSE(IsWindowVisible(view->GetButton(kIdTableStart)));

    // No hand: nothing is sent and the button stays enabled.
    SendMessage(view->GetSafeHwnd(), WM_COMMAND, MakeWParam(kIdTableAskToSee, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindowEnabled(ask));
    // An elapse of 0 means the timer isn't running. Together with the enabled button and the empty
    // chat this shows that a click without a hand has no effect on the view.
    EXPECT_EQ(GetTimerElapse(view->GetSafeHwnd(), CMJGameTableView::kAskTimerId), 0u);
    EXPECT_TRUE(lines.empty());

    // A hand runs: the request, timer 7 at 15 s, the button off, the chat line.
    app.GetGameData()->SetStartFlags(1);
    // The very same click as before; only the start flags differ, so what follows is due to the
    // running hand.
    SendMessage(view->GetSafeHwnd(), WM_COMMAND, MakeWParam(kIdTableAskToSee, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindowEnabled(ask));
    EXPECT_EQ(GetTimerElapse(view->GetSafeHwnd(), CMJGameTableView::kAskTimerId), 15000u);
    // Fatal if it fails, because the next line reads the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " <c=2906200>请求" + app.GetChairDisplayName(app.GetChairNo()) +
                            "给我看牌\r\n");
    // The request crosses a socket, so the count is waited for while the UI queue runs, not read
    // straight after the click.
    EXPECT_TRUE(ui_test::RunUntil([&] { return asks.load() == 1; }, 5000));
    app.ExitInstance();
}

// The table pane's resets through the targets ---------------------------------------------

class Targets : public CNotifyTargets {
public:
    // Hands out the pane the test has set, or null if none. The pane isn't owned here and must
    // outlive its use through the handler.
    INotifyTablePane* TablePane() override { return pane; }
    INotifyTablePane* pane = nullptr;
};

class CountingPane : public CMJGameTableView2 {
public:
    using CMJGameTableView2::CMJGameTableView2;
    // Counts, then runs the real reset, so the tests can check both how often it happened and that
    // the clock really stopped.
    void ResetTable() override {
        ++resets;
        CMJGameTableView2::ResetTable();
    }
    int resets = 0;
};

TEST_F(TableViewAppTest, ARefreshAfterAFailureResetsTheClockOnce) {
    ui_test::Watchdog watchdog(60);
    std::atomic<int> tries{0};
    // The first try increments the counter to 1 and gets code 1010; the second makes it 2 and gets
    // code 10 with 6712 zero bytes. One call of CheckConnection is expected to go through both.
    server_->SetHandler(201140, [&tries](const ReceivedRequest&) {
        return ++tries == 2 ? Reply::With(10, Bytes(6712, 0)) : Reply::With(1010);
    });
    TestApp app(program_);
    Prepare(app, 0, true);
    CountingPane pane{TablePaneParts{}};
    ASSERT_TRUE(pane.CreatePane(0, false, "pane"));
    Targets targets;
    targets.pane = &pane;
    // The handler is given the address of a local object, so this must be undone before the end of
    // the test: the app was declared earlier and is destroyed after the targets and the pane.
    app.GetNotifyHandler()->SetTargets(&targets);
    pane.StartClock();
    // The answer is 10000 while the pane's clock runs and 0 once the reset has stopped it, so it
    // is read before and after the check.
    EXPECT_EQ(app.IsGameRunning(), 10000) << "view kind 1 reads the pane's clock";
    app.CheckConnection();
    EXPECT_EQ(tries.load(), 2);
    // Two tries but one reset: the pane isn't reset for each request.
    EXPECT_EQ(pane.resets, 1);
    EXPECT_EQ(pane.GetClockTimerId(), 0u);
    EXPECT_EQ(app.IsGameRunning(), 0);
    app.GetNotifyHandler()->SetTargets(nullptr);
    app.ExitInstance();
}

TEST_F(TableViewAppTest, ALostConnectionStopsARunningClock) {
    ui_test::Watchdog watchdog(60);
    // Both message ids must have the same effect, so each gets a fresh app, frame and pane, and no
    // state carries over from one round to the next.
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        TestApp app(program_);
        Prepare(app, 0, true);
        auto* frame = new CGameFrameWnd(app);
        ASSERT_TRUE(frame->CreateFrame("t"));
        app.SetMainWnd(frame);
        CountingPane pane{TablePaneParts{}};
        ASSERT_TRUE(pane.CreatePane(0, false, "pane"));
        Targets targets;
        targets.pane = &pane;
        app.GetNotifyHandler()->SetTargets(&targets);
        pane.StartClock();
        RouteHeader* route = NewRouteHeader();
        MessageRecord* record = NewMessageRecord();
        // The route names the app's present connection, so the message counts as coming from the
        // live socket. The route and the record travel as pointers, and once posted the test
        // neither uses nor frees them.
        route->connection_id = static_cast<uint32_t>(app.Connection().GetConnectionId());
        record->header.message_id = id;
        ASSERT_TRUE(PostMessage(frame->GetSafeHwnd(), WM_SOCKET_MESSAGE,
                                reinterpret_cast<WPARAM>(route), reinterpret_cast<LPARAM>(record)));
        // The posted message is handled while this loop pumps the queue. A visible box is the sign
        // that the loss has been dealt with, so the pane is examined only after it.
        ASSERT_TRUE(ui_test::RunUntil([&] { return !Boxes().empty(); }, 5000));
        EXPECT_EQ(pane.resets, 1);
        EXPECT_EQ(pane.GetClockTimerId(), 0u);
        EXPECT_EQ(app.IsHandLost(), 1) << "the clock ran: a hand was running";
        for (CGameBoxBase* box : Boxes()) {
            box->DestroyWindow();
        }
        MSG msg;
        // Takes the frame's waiting close messages out of the queue, so that the drain below
        // doesn't deliver them.
        while (PeekMessage(&msg, frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
        }
        // Cleared before the frame goes and the queue is drained, so that nothing handled from
        // here on reaches the local pane through the handler.
        app.GetNotifyHandler()->SetTargets(nullptr);
        frame->DestroyWindow();
        DrainUiQueue();
        app.ExitInstance();
    }
}

}  // namespace
