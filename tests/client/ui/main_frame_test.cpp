// The product's main frame in-process, against the test game server over loopback: its cells
// at the store's sizes with the skin on the splitters, the welcome broadcast, the close with
// each box and dialog answered as it opens, the quit ask through the dispatch, the result
// dialog kept centred, the notice and the skin switch.
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/comm_thread.h"
#include "client/app/notify_handler.h"
#include "client/res/dialog_templates.h"
#include "client/ui/comm_status_dlg.h"
#include "client/ui/game_msg_box.h"
#include "client/ui/main_frame.h"
#include "client/ui/notice_download.h"
#include "client/ui/pane_stand_ins.h"
#include "client/ui/quit_request_dlg.h"
#include "client/ui/skin_splitter.h"
#include "client/ui/toast_dlg.h"
#include "client/net/game_connection.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/sys/codepage.h"
#include "platform/ui/screen.h"
#include "platform/ui/skin_library.h"
#include "testbed/server/game_requests.h"
#include "testbed/server/test_server.h"
#include "tests/client/client_test_util.h"
#include "tests/client/fake_hall.h"
#include "tests/client/ui/dialogs_test_util.h"
#include "tests/client/ui/loopback_http.h"
#include "tests/support/words.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using client_test::ClientTest;
using client_test::FakeHall;
using client_test::TestApp;
using testbed::Bytes;
using testbed::GameRequests;
using testbed::Reply;
using testbed::TestServer;
using test_support::Words;
using Clock = std::chrono::steady_clock;

// The same sixteen bytes in two forms: SetUp() writes the text into the game's ini file for the
// client and gives the numbers to the test server. The two have to be changed together.
constexpr char kPacketKeyText[] = "0f0e0d0c0b0a09080706050403020100";
const Bytes kPacketKey = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kOwnUser = 88;
constexpr int kOwnChair = 2;
constexpr int kAsker = 7;

// CMainFrame with a record of what it went through.
class TestFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    using CMainFrame::StartNoticeDownload;

    std::vector<WPARAM> sizes;  // WM_SIZE kinds
    // Left, top, right and bottom from each request for the skin menu.
    std::vector<std::vector<int>> skin_menu_rects;
    // Counts the calls of LoadSplitterSkin(). The skin tests wait for it to rise as the sign that
    // a switch has run.
    int splitter_skins = 0;
    bool iconic_when_applied = false;

    void LoadSplitterSkin() override {
        ++splitter_skins;
        CMainFrame::LoadSplitterSkin();
    }

protected:
    void OnTimer(uintptr_t id) override {
        if (id == kSkinTimer) {
            // Noted before the base class handles the timer, because that handling brings the
            // frame back from its minimised state.
            iconic_when_applied = IsIconic(GetSafeHwnd());
        }
        CMainFrame::OnTimer(id);
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SIZE) {
            sizes.push_back(wParam);
        }
        if (message == kMsgShowSkinMenu) {
            // The menu itself is the pop-up's; the rectangle is what the bar sends.
            const int* rect = reinterpret_cast<const int*>(wParam);
            // The four numbers are copied because wParam points into the sender's memory, which
            // need not outlive the message. The return below skips the base class, so no real
            // pop-up opens and holds up the test.
            skin_menu_rects.push_back({rect[0], rect[1], rect[2], rect[3]});
            return 0;
        }
        return CMainFrame::WindowProc(message, wParam, lParam);
    }
};

// Answers the modal dialogs as they open, one step each: a step sees the dialog and gives
// the button to press.
class ModalPresser {
public:
    // What Poll() saw of one dialog. The kind is "other" for a dialog that is neither a box nor
    // the quit dialog, and type stays -1 for anything but a box.
    struct Seen {
        std::string kind;  // "box" or "quit"
        std::string text;
        int type = -1;
    };
    using Step = std::function<int(UiDialog&)>;

    ModalPresser() {
        // The timer also fires inside a modal dialog's own event loop, so Poll() gets its turn
        // while the test is still held in the call that opened the dialog.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(20);
    }
    void Add(Step step) { steps_.push_back(std::move(step)); }
    // Presses `button` on the next dialog.
    void Press(int button) {
        Add([button](UiDialog&) { return button; });
    }
    std::vector<Seen> seen;

private:
    // Answers at most one new dialog per tick. A dialog counts when it is modal, visible, has a
    // handle and is not the one answered last; without that last condition a dialog still on its
    // way to closing would use up the next step.
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<UiDialog*>(UiWindow::FromWidget(widget));
            if (!dialog || !dialog->IsModal() || dialog->GetSafeHwnd() == 0 ||
                !widget->isVisible() || dialog->GetSafeHwnd() == last_) {
                continue;
            }
            // Set before the step runs, so a tick that falls inside the step passes over this
            // dialog.
            last_ = dialog->GetSafeHwnd();
            Seen what;
            if (auto* box = dynamic_cast<CGameBoxBase*>(dialog)) {
                what = {"box", box->Text(), box->BoxType()};
            } else if (dynamic_cast<CQuitRequestDlg*>(dialog)) {
                what = {"quit", "", -1};
            } else {
                what = {"other", "", -1};
            }
            seen.push_back(what);
            // With no step left the dialog is cancelled, so one that the test did not expect
            // cannot hold it up; it still shows in seen and upsets the count there.
            int button = IDCANCEL;
            if (!steps_.empty()) {
                button = steps_.front()(*dialog);
                steps_.erase(steps_.begin());
            }
            // Posted and not sent, so the dialog handles the button from its queue after Poll()
            // has returned, not inside the timer call.
            PostMessage(dialog->GetSafeHwnd(), WM_COMMAND, MakeWParam(static_cast<uint16_t>(button), 0),
                        0);
            return;
        }
    }

    QTimer timer_;
    std::vector<Step> steps_;
    HWND last_ = 0;
};

// The box shows "\r\n" as line feeds.
std::string Shown(std::string text) {
    // Each round starts from the front and makes the text one character shorter, so the loop ends;
    // "a\r\nb" becomes "a\nb".
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    return text;
}

// Fills one player record. The name is stored in GBK and cut to one byte less than the field, so
// the zeros written by memset leave an end mark even after a name that is too long.
void SetName(PLAYER_INFO& record, int user, int chair, const std::string& name) {
    record.user_id = user;
    record.chair = chair;
    const std::string gbk = Utf8ToGbk(name);
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, gbk.data(), std::min(gbk.size(), sizeof record.name - 1));
}

// Runs the application, a test server and a fake hall in one process. SetUp() prepares the ini
// values, the skins and the two peers; Make() then brings up the application with its frame.
// TearDownApp() takes just the application down again, so a test can call Make() several times
// against the same server.
class FrameTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        WritePrivateProfileString("KEYS", "PacketKey", kPacketKeyText, GameIni());
        WritePrivateProfileString("PLATFORM", "WebBase", "http://web.example/", GameIni());
        std::error_code error;
        // The skins are copied into the test's own program folder because one of the tests deletes
        // a skin file.
        fs::copy(std::string(PELO_BIN_DIR) + "/skins", program_ + "skins",
                 fs::copy_options::recursive, error);
        ASSERT_FALSE(error) << error.message();
        server_ = std::make_unique<TestServer>(kPacketKey);
        requests_ = std::make_unique<GameRequests>(server_.get());
        ASSERT_TRUE(server_->Start(0));
        hall_ = std::make_unique<FakeHall>();
    }
    void TearDown() override {
        // The application goes first, while the server and the hall it talks to still exist.
        // requests_ was given a pointer to the server, so it goes before the server.
        TearDownApp();
        requests_.reset();
        server_.reset();
        hall_.reset();
        ClientTest::TearDown();
    }

    // The application connected and entered (a seat on the server), with the skin loaded,
    // and its frame at 1000 x 700, shown.
    TestFrame* Make(int look_on = 0) {
        app_ = std::make_unique<TestApp>(program_);
        // The command line ties the application to the peers of this test: among its fields are
        // the hall's window, the own user and chair, the look-on value and the port the server
        // really got.
        app_->SetCommandLine("7|127.0.0.1|3|" + std::to_string(hall_->hwnd()) + "|5|" +
                             std::to_string(kOwnUser) + "|12|" + std::to_string(kOwnChair) + "|" +
                             std::to_string(look_on) + "|0|t|" + std::to_string(server_->port()));
        EXPECT_EQ(app_->ParseCommandLine(), 1);
        EXPECT_TRUE(app_->LoadHallKey());
        app_->ConfigureLayout();
        app_->GetLayoutConfig()->LoadSkin();
        HallTables& tables = app_->MutableTables();
        // Two seats get names: the own one, and chair 0 for the player whose quit request is
        // answered later with a chat line that names him.
        SetName(tables.chairs[kOwnChair], kOwnUser, kOwnChair, "我");
        SetName(tables.chairs[0], kAsker, 0, "老王");
        tables.chairs[kOwnChair].look_on = look_on;
        RegisterSocketWindowClass();
        EXPECT_TRUE(app_->StartCommThread());
        EXPECT_EQ(app_->ConnectServer(), 1);
        std::string error;
        EXPECT_TRUE(app_->Connection().EnterGame(error)) << error;
        // The frame is made last, once the skin is loaded and the table entered, as its splitters
        // take their pictures from the skin.
        auto* frame = new TestFrame(*app_);
        // A frame whose window was not created is deleted by hand here. One that was created is
        // ended through DestroyWindow() instead.
        if (!frame->CreateFrame("t")) {
            delete frame;
            ADD_FAILURE() << "no frame";
            return nullptr;
        }
        app_->SetMainWnd(frame);
        app_->GreetHall(frame->GetSafeHwnd());
        MoveWindow(frame->GetSafeHwnd(), 0, 0, 1000, 700, true);
        ShowWindow(frame->GetSafeHwnd(), SW_SHOW);
        // Waits up to two seconds until the layout has given the table pane a width, because
        // callers read cell sizes as soon as they have the frame.
        ui_test::RunUntil([frame] { return frame->GetTablePaneWidth() > 0; }, 2000);
        return frame;
    }
    // The frame destroyed (its quit taken), the application's exit, the queue drained.
    void TearDownApp() {
        // An application already gone is passed over, so a test may call this in the middle and
        // TearDown() may call it again.
        if (app_) {
            // The main window is null when a test has closed the frame itself. Such a test also
            // has to take the quit from the loop.
            if (app_->GetMainWnd()) {
                app_->GetMainWnd()->DestroyWindow();
                RunUiLoop();  // takes the frame's quit
            }
            app_->ExitInstance();
            app_.reset();
        }
        // Messages still under way are drained until a pass finds none, for up to two seconds, so
        // they do not run into the next application.
        ui_test::RunUntil([] { return DrainUiQueue() == 0; }, 2000);
    }
    // Request ids the server got from `from` on.
    std::vector<uint32_t> RequestIds(size_t from) {
        // Callers note the number of requests before an action and pass it as from, which keeps
        // the traffic of the start-up out of the result.
        std::vector<uint32_t> ids;
        std::vector<testbed::ReceivedRequest> got = server_->Requests();
        for (size_t i = from; i < got.size(); ++i) {
            ids.push_back(got[i].request_id);
        }
        return ids;
    }
    static CPaneStandIn* StandIn(platform::UiWindow* cell) {
        // Gives null for a cell of another class, which the tests check before they use the
        // result.
        return dynamic_cast<CPaneStandIn*>(cell);
    }

    // Members are destroyed from last to first, so app_ goes before the hall, the requests and the
    // server even when TearDown() has not reset them.
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<GameRequests> requests_;
    std::unique_ptr<FakeHall> hall_;
    std::unique_ptr<TestApp> app_;
};

TEST_F(FrameTest, CellsAtTheStoresSizesWithTheSkinOnTheSplitters) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    CMainGameData* store = app_->GetGameData();
    // Room for the table pane's width and the right column, whatever the screen.
    MoveWindow(frame->GetSafeHwnd(), 0, 0, store->GetLayoutTablePaneWidth() + 400, 700, true);
    // The condition is never true, so this simply runs the UI loop for 50 ms and lets the new size
    // take effect.
    ui_test::RunUntil([&] { return false; }, 50);
    RECT client;
    ASSERT_TRUE(GetClientRect(frame->GetSafeHwnd(), &client));

    // The dialog bar: one button high across the top, "皮肤" at its right end.
    const int bar = frame->DialogBarHeight();
    EXPECT_GT(bar, 0);
    ASSERT_NE(frame->GetDialogBar(), nullptr);
    EXPECT_EQ(frame->GetDialogBar()->geometry(), QRect(0, 0, client.Width(), bar));
    auto* bar_dialog = dynamic_cast<UiDialog*>(UiWindow::FromHandle(frame->DialogBarHwnd()));
    ASSERT_NE(bar_dialog, nullptr);
    QWidget* skin = UiWindow::FromHandle(bar_dialog->GetDlgItem(kIdDlgBarSkin))->widget();
    // QRect::right() is the last column inside the rectangle, hence the + 1: a button that ends a
    // bar 1000 wide has right() 999.
    EXPECT_EQ(skin->geometry().right() + 1, client.Width());
    EXPECT_EQ(skin->height(), bar);
    EXPECT_FALSE(UiWindow::FromHandle(bar_dialog->GetDlgItem(kIdDlgBarPlaceholder))
                     ->widget()
                     ->isVisible());

    // The cells, as the splitter lays them out from the store's sizes.
    CSkinSplitterWnd* outer = frame->OuterSplitter();
    CSkinSplitterWnd* inner = frame->InnerSplitter();
    EXPECT_EQ(outer->widget()->geometry(), QRect(0, bar, client.Width(), client.Height() - bar));
    CPaneStandIn* table = StandIn(frame->TableCell());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Name(), "table pane");
    EXPECT_EQ(table->Width(), store->GetLayoutTablePaneWidth());
    EXPECT_EQ(table->Height(), client.Height() - bar - 2);
    EXPECT_EQ(frame->GetTablePaneWidth(), table->Width());
    EXPECT_EQ(frame->GetTablePaneHeight(), table->Height());
    EXPECT_EQ(store->GetTablePaneWidth(), table->Width()) << "the chair mapper reads the frame";
    EXPECT_EQ(store->GetTablePaneHeight(), table->Height());
    // The first three rows have set heights. The score row follows the store on a small screen and
    // is 140 on others.
    const int heights[3] = {store->GetOperatePaneHeight(),
                            app_->IsSmallScreen() ? store->GetScorePaneHeight() : 140,
                            store->GetPlayerPaneHeight()};
    const char* names[4] = {"operations bar", "score board", "player list", "chat"};
    int used = 0;
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        CPaneStandIn* cell = StandIn(frame->InnerCell(row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Name(), names[row]);
        EXPECT_EQ(cell->Width(), inner->widget()->width() - 2);
        if (row < 3) {
            EXPECT_EQ(cell->Height(), heights[row]);
            // Adds up the rows so far and the bar below each, so that the chat row can be checked
            // as the remainder. Say the rows were 60, 140 and 200 with bars of 5: 415 is used, and
            // an inner height of 700 leaves 700 - 2 - 415 = 283.
            used += heights[row] + CSkinSplitterWnd::kBarSize;
        } else {
            EXPECT_EQ(cell->Height(), inner->widget()->height() - 2 - used) << "the rest";
        }
    }

    // skin1's bars on both splitters, style 2.
    const QImage* vertical = skinppGetBitmapRes("SplitterVerBK");
    const QImage* horizontal = skinppGetBitmapRes("SplitterHorBK");
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    for (CSkinSplitterWnd* splitter : {outer, inner}) {
        EXPECT_EQ(splitter->GetStyle(), 2);
        // The addresses are compared, not the pixels: both splitters have to hold the very
        // pictures that the skin library hands out.
        EXPECT_EQ(splitter->VerticalBitmap(), vertical);
        EXPECT_EQ(splitter->HorizontalBitmap(), horizontal);
    }

    // The getters give the cells; the targets give null for a stand-in.
    EXPECT_EQ(frame->GetTablePane(), table->widget());
    EXPECT_EQ(frame->GetChatPane(), frame->InnerCell(3)->widget());
    EXPECT_EQ(frame->GetPlayerPane(), frame->InnerCell(2)->widget());
    EXPECT_EQ(frame->GetOperatePane(), frame->InnerCell(0));
    EXPECT_EQ(frame->GetOperateBar(), frame->InnerCell(0));
    EXPECT_EQ(frame->GetAdvertPane(), frame->InnerCell(1));
    EXPECT_EQ(frame->ScoreBoard(), frame->InnerCell(1));
    EXPECT_EQ(frame->GetAdvertTarget(), nullptr);
    EXPECT_EQ(frame->GetGameData(), store);
    CNotifyTargets& targets = app_->GetNotifyHandler()->Targets();
    EXPECT_EQ(&targets, &frame->Targets());
    EXPECT_EQ(targets.ChatPane(), nullptr);
    EXPECT_EQ(targets.PlayerPane(), nullptr);
    EXPECT_EQ(targets.TablePane(), nullptr);
    EXPECT_EQ(targets.ScoreBoard(), nullptr);
    EXPECT_EQ(targets.ResultDialog(), nullptr);
    // The cast picks the INotifyFramePopups part of the frame, whose address can differ from that
    // of the frame itself.
    EXPECT_EQ(targets.FramePopups(), static_cast<INotifyFramePopups*>(frame));

    // Chat lines reach the chat cell; without a chat pane they go nowhere.
    app_->AddChatLine("一行");
    auto* chat = dynamic_cast<CChatPaneStandIn*>(frame->InnerCell(3));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->ChatLines(), std::vector<std::string>{"一行"});
    // With the chat marked as missing, GetChatPane() gives null although the cell still exists,
    // and the line added next must not arrive there.
    app_->SetChatMissing(1);
    EXPECT_EQ(frame->GetChatPane(), nullptr);
    app_->AddChatLine("丢了");
    EXPECT_EQ(chat->ChatLines().size(), 1u);

    // A new size lays everything out again.
    MoveWindow(frame->GetSafeHwnd(), 0, 0, 900, 650, true);
    // client still holds the old rectangle here, so the wait ends once the pane is lower than it
    // was. The rectangle is read anew after that.
    ui_test::RunUntil([&] { return table->Height() < client.Height() - bar - 2; }, 2000);
    ASSERT_TRUE(GetClientRect(frame->GetSafeHwnd(), &client));
    EXPECT_EQ(table->Height(), client.Height() - bar - 2);
    EXPECT_EQ(frame->GetTablePaneHeight(), table->Height());
}

TEST_F(FrameTest, TheSkinButtonAsksForTheMenuBelowIt) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    auto* bar = dynamic_cast<UiDialog*>(UiWindow::FromHandle(frame->DialogBarHwnd()));
    auto* button = static_cast<QPushButton*>(
        UiWindow::FromHandle(bar->GetDlgItem(kIdDlgBarSkin))->widget());
    // click() runs its handlers before it returns, so the rectangle is already recorded on the
    // next line without running the loop.
    button->click();
    ASSERT_EQ(frame->skin_menu_rects.size(), 1u);
    const std::vector<int>& rect = frame->skin_menu_rects[0];
    RECT outer;
    ASSERT_TRUE(GetWindowRect(frame->GetSafeHwnd(), &outer));
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    // The rectangle is measured from the frame's outer corner, not from the screen's: a button at
    // screen position (940, 30) in a frame at (20, 10) starts at (920, 20).
    EXPECT_EQ(rect, (std::vector<int>{at.x() - outer.left, at.y() - outer.top,
                                      at.x() - outer.left + button->width(),
                                      at.y() - outer.top + button->height()}));
}

TEST_F(FrameTest, TheBroadcastGoesToChatPlayersAndTableThenTheAdvertToTheScoreBoard) {
    ui_test::Watchdog watchdog(60);
    // The address is written with blanks around it; the one that reaches the score board has to
    // come without them.
    WritePrivateProfileString("ADVERT", "WWW3", "  http://ad.example/board.htm ", GameIni());
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    SetFieldText(app_->MutableTables().enter.advert_host, "http://adhost");
    // SendMessage returns after the broadcast has gone through the chat, the players and the
    // table. The advert for the score board is posted, so it arrives once the loop runs again.
    SendMessage(frame->GetSafeHwnd(), kMsgFrameWelcome, 0, 0);
    CPaneStandIn* chat = StandIn(frame->InnerCell(3));
    CPaneStandIn* players = StandIn(frame->InnerCell(2));
    CPaneStandIn* table = StandIn(frame->TableCell());
    auto* board = dynamic_cast<CScoreBoardStandIn*>(frame->ScoreBoard());
    ASSERT_NE(board, nullptr);
    for (CPaneStandIn* pane : {chat, players, table}) {
        ASSERT_EQ(pane->Messages().size(), 1u) << pane->Name();
        EXPECT_EQ(pane->Messages()[0].message, kMsgFrameWelcome);
    }
    EXPECT_LT(chat->Messages()[0].order, players->Messages()[0].order);
    EXPECT_LT(players->Messages()[0].order, table->Messages()[0].order);
    EXPECT_TRUE(board->AdvertAddresses().empty()) << "posted, not sent";
    ASSERT_TRUE(ui_test::RunUntil([&] { return board->AdvertAddresses().size() == 1; }));
    EXPECT_EQ(board->Messages()[0].order > table->Messages()[0].order, true);
    // Without [ADVERT] WWW3: the web host's form.
    WritePrivateProfileString("ADVERT", "WWW3", "", GameIni());
    SendMessage(frame->GetSafeHwnd(), kMsgFrameWelcome, 0, 0);
    ASSERT_TRUE(ui_test::RunUntil([&] { return board->AdvertAddresses().size() == 2; }));
    EXPECT_EQ(board->AdvertAddresses(),
              (std::vector<std::string>{"http://ad.example/board.htm",
                                        "http://adhost/advert/window/7/zq.htm"}));
    // A copy posted to a board that went before it took it is freed (LSan).
    PostMessage(board->GetSafeHwnd(), kMsgFrameWelcome,
                reinterpret_cast<WPARAM>(new char[4]{'a', 'b', 'c', 0}), 0);
    // The board goes while the message is still in its queue, so the board's own handler does not
    // get to see the array.
    board->DestroyWindow();
    DrainUiQueue();
}

// The close, one table of cases: each box and dialog answered by the case, the requests the
// server got, and whether the window stayed.
TEST_F(FrameTest, CloseAsksWhatTheRoomAndTheHandRequire) {
    // Each case makes an application of its own, sets the room, the hand and the quit count
    // directly in the tables, closes the window and compares dialogs, requests and outcome. The
    // server and the hall live through all the cases, which is why their counts are taken anew
    // each time.
    ui_test::Watchdog watchdog(240);
    constexpr int kRunning = 210030;
    constexpr int kBit1 = 1 << 1, kBit6 = 1 << 6, kBit14 = 1 << 14;
    struct Case {
        const char* name;
        int configs = 0;
        int options = 0;
        int quit_count = 0;
        uint32_t running = kRunning;  // 201130's code
        uint32_t leave = 0;           // 201125's code
        int hand_lost = 0;
        // buttons[i] is the answer to expect_seen[i]. Both are empty where the close asks nothing.
        std::vector<ModalPresser::Seen> expect_seen;
        std::vector<int> buttons;
        bool closes = false;
        std::vector<uint32_t> expect_requests;
    };
    const std::string penalty = Shown(kTextQuitPenalty);
    const std::string refused = Shown(kTextLeaveRefused);
    // With a hand running, kBit1 refuses at once. Otherwise a quit count of 1 brings the quit
    // dialog and a count of 2 the penalty box, unless kBit14 turns it into the refusal. OK on the
    // quit dialog or the penalty box sends 201120 and closes. With kBit6 and no hand running,
    // 201125 is sent in place of 201120, and its reply code decides whether the window may go.
    const std::vector<Case> cases = {
        {"system seating, a hand running", kBit1, 0, 0, kRunning, 0, 0,
         {{"box", refused, 0}}, {IDOK}, false, {201130}},
        {"under 2 requests, Cancel stays", 0, 0, 1, kRunning, 0, 0, {{"quit", "", -1}},
         {IDCANCEL}, false, {201130}},
        {"under 2 requests, OK leaves", 0, 0, 1, kRunning, 0, 0, {{"quit", "", -1}}, {IDOK},
         true, {201130, 201120}},
        {"2 requests, penalty accepted", 0, 0, 2, kRunning, 0, 0, {{"box", penalty, 33}},
         {IDOK}, true, {201130, 201120}},
        {"2 requests, penalty declined", 0, 0, 2, kRunning, 0, 0, {{"box", penalty, 33}},
         {IDCANCEL}, false, {201130}},
        {"2 requests, leaving forbidden", 0, kBit14, 2, kRunning, 0, 0, {{"box", refused, 0}},
         {IDOK}, false, {201130}},
        {"new leave protocol refused", kBit6, 0, 0, 0, 210086, 0,
         {{"box", Shown(kTextKeepPlaying), 0}}, {IDOK}, false, {201130, 201125}},
        {"new leave protocol accepted", kBit6, 0, 0, 0, 0, 0, {}, {}, true, {201130, 201125}},
        {"no hand, the hand lost earlier", 0, 0, 0, 0, 0, 1, {}, {}, true, {201130, 201120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The replies are set before Make(), so they are in place whenever the close asks. Every
        // case sends 201130; the reply to 201125 matters where kBit6 is set.
        requests_->SetReply(201130, Reply::With(c.running));
        requests_->SetReply(201125, Reply::With(c.leave));
        TestFrame* frame = Make();
        ASSERT_NE(frame, nullptr);
        app_->MutableTables().enter.room_configs = c.configs;
        app_->MutableTables().enter.room_options = c.options;
        app_->SetHandLost(c.hand_lost);
        // The quit counts are an array of 32-bit numbers, one per chair, that starts kCountOffset
        // bytes into the table state. For chair 2 this writes the four bytes at kCountOffset + 8.
        reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(app_->GetGameData()->GetTableState()) +
                                   CQuitRequestDlg::kCountOffset)[kOwnChair] = c.quit_count;
        // Taken after Make(), so the requests and copies of the start-up do not count towards the
        // case.
        const size_t before = server_->Requests().size();
        const size_t copies_before = hall_->Copies().size();
        // A new presser for each case, so that no step or dialog is carried over from the one
        // before.
        ModalPresser presser;
        for (int button : c.buttons) {
            presser.Add([&, button](UiDialog&) {
                // A second close while the first one asks changes nothing.
                SendMessage(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
                return button;
            });
        }
        // Returns when the close has been decided: the dialogs run their own loops inside this
        // call while the presser answers them. Their list can therefore be checked right away.
        SendMessage(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
        ASSERT_EQ(presser.seen.size(), c.expect_seen.size());
        for (size_t i = 0; i < presser.seen.size(); ++i) {
            EXPECT_EQ(presser.seen[i].kind, c.expect_seen[i].kind);
            EXPECT_EQ(presser.seen[i].text, c.expect_seen[i].text);
            EXPECT_EQ(presser.seen[i].type, c.expect_seen[i].type);
        }
        ASSERT_TRUE(server_->WaitForRequests(before + c.expect_requests.size(), 5000));
        if (c.closes) {
            EXPECT_EQ(app_->GetMainWnd(), nullptr);
            // Takes the quit that the closed frame left behind. TearDownApp() would not do so, as
            // there is no main window any more.
            EXPECT_EQ(RunUiLoop(), 0) << "the frame's end ends the loop";
            EXPECT_EQ(app_->GetCommThread(), nullptr);
            std::vector<std::pair<uintptr_t, Bytes>> copies = hall_->Copies();
            ASSERT_EQ(copies.size(), copies_before + 1);
            // The hall gets one more copy when the application ends, and its kind depends on
            // whether the hand was lost earlier.
            EXPECT_EQ(copies.back().first, c.hand_lost ? kCopyExitNoticeLost : kCopyExitNotice);
        } else {
            EXPECT_EQ(app_->GetMainWnd(), frame);
            // After a declined close the frame must not count as closing any longer, or a later
            // close would be passed over like the second one sent from the step.
            EXPECT_FALSE(frame->IsClosing());
            EXPECT_NE(app_->GetCommThread(), nullptr);
            EXPECT_EQ(hall_->Copies().size(), copies_before);
        }
        ui_test::RunUntil([] { return false; }, 200);  // nothing else arrives
        EXPECT_EQ(RequestIds(before), c.expect_requests);
        EXPECT_TRUE(requests_->Violations().empty());
        TearDownApp();
    }
}

// Gives null for a handle that no longer belongs to a window.
QWidget* Face(HWND hwnd) {
    UiWindow* window = UiWindow::FromHandle(hwnd);
    return window ? window->widget() : nullptr;
}

// Sends a press and a release straight to the widget at (2, 2), so neither the mouse nor the
// window's place on the screen matters. The release names the left button as its cause but lists
// no button as held, as Qt does for a real click.
void Click(QWidget* label) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                        label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    QCoreApplication::sendEvent(label, &release);
}

// Finds the first top-level window of class T that still has a handle. A window whose handle is
// gone can remain in Qt's list for a while and is passed over. The result is null when there is
// none.
template <typename T>
T* FindTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = dynamic_cast<T*>(UiWindow::FromWidget(widget));
            found && found->GetSafeHwnd() != 0) {
            return found;
        }
    }
    return nullptr;
}

// Copied with memcpy because an offset into a byte buffer need not be aligned for a 32-bit read.
// The caller sees to it that four bytes follow the offset.
int32_t WordAt(const Bytes& bytes, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST_F(FrameTest, AnotherPlayersQuitRequestAsksAndTheAnswerGoesBack) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    const std::string audio = root_ + "audio.raw";
    // SDL reads its driver variables when audio is opened, so the sound is shut down before they
    // change. The disk driver writes to a file, which lets a sound play without any device and
    // keeps the channel busy long enough to be seen.
    ShutdownSound();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
    // The record is zeroed, then gets the asker's number at offset 0 and the reason in GBK from
    // offset 16. The zeros left behind the reason end the text.
    Bytes record(80, 0);
    const int32_t asker = kAsker;
    std::memcpy(record.data(), &asker, 4);
    const std::string reason = Utf8ToGbk("家里有事");
    std::memcpy(record.data() + 16, reason.data(), reason.size());
    ASSERT_TRUE(server_->SendNotification(400006, record));
    CQuitAskDlg* popup = nullptr;
    // The condition itself stores the pointer, so popup is set when the wait succeeds.
    ASSERT_TRUE(ui_test::RunUntil([&] { return (popup = FindTopLevel<CQuitAskDlg>()) != nullptr; }));
    EXPECT_TRUE(ui_test::RunUntil([] { return IsSoundChannelBusy(); }, 3000)) << "sound 29015";
    EXPECT_EQ(popup->UserId(), kAsker);
    EXPECT_EQ(popup->Reason(), "家里有事");
    EXPECT_EQ(popup->Receiver(), frame->GetSafeHwnd());
    EXPECT_EQ(popup->Width(), DpiScaleX(200));
    EXPECT_GE(popup->Height(), DpiScaleY(105));
    EXPECT_EQ(popup->HoldMs(), 30000);
    auto* chat = dynamic_cast<CChatPaneStandIn*>(frame->InnerCell(3));
    ASSERT_NE(chat, nullptr);
    // Counted before the click, so the wait below ends with the line that the answer adds.
    const size_t lines = chat->ChatLines().size();
    Click(Face(popup->GetDlgItem(kIdQuitAskAgree)));
    ASSERT_TRUE(ui_test::RunUntil([&] { return chat->ChatLines().size() > lines; }));
    EXPECT_EQ(chat->ChatLines().back(), " <c=2906200>我答应老王的退出请求 \r\n");
    // The sound is left to finish for up to five seconds before audio is shut down again and the
    // dummy driver is put back for the tests that follow.
    ui_test::RunUntil([] { return !IsSoundChannelBusy(); }, 5000);
    ShutdownSound();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_TRUE(server_->WaitForRequests(server_->Requests().size(), 10));
    ASSERT_TRUE(ui_test::RunUntil([&] {
        for (const auto& request : server_->Requests()) {
            if (request.request_id == 400007) {
                return true;
            }
        }
        return false;
    }));
    for (const auto& request : server_->Requests()) {
        if (request.request_id == 400007) {
            // The answer is 40 bytes long: the own user at offset 0, the asker at 16 and the
            // decision at 20, where 1 means agreed.
            ASSERT_EQ(request.data.size(), 40u);
            EXPECT_EQ(WordAt(request.data, 0), kOwnUser);
            EXPECT_EQ(WordAt(request.data, 16), kAsker);
            EXPECT_EQ(WordAt(request.data, 20), 1);
        }
    }
    EXPECT_TRUE(requests_->Violations().empty());
    // Refusing: "拒绝" and 0.
    SendMessage(frame->GetSafeHwnd(), kMsgQuitAnswer, kAsker, 0);
    // wParam names the asker and lParam holds the decision, 0 for a refusal. The message is sent,
    // not posted, so the chat line is there at once.
    EXPECT_EQ(chat->ChatLines().back(), " <c=2906200>我拒绝老王的退出请求 \r\n");
}

TEST_F(FrameTest, AShownResultDialogStaysCentredOnTheTablePane) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    CMainGameData& store = *app_->GetGameData();
    ASSERT_EQ(dialogs_test::Store(store, dialogs_test::BlankResult()), 1);
    dialogs_test::ResultReceivers receivers;
    CHandResultDlg dialog(store, receivers, receivers, *frame, receivers);
    frame->SetResultDialog(&dialog);
    // Hands its results back through pointers because ASSERT_TRUE returns without a value, which
    // works just in a function of type void.
    auto centre = [&](int* x, int* y) {
        RECT rect;
        ASSERT_TRUE(GetWindowRect(dialog.GetSafeHwnd(), &rect));
        *x = (rect.left + rect.right) / 2;
        *y = (rect.top + rect.bottom) / 2;
    };
    // Hidden: a resize leaves it where it is.
    MoveWindow(frame->GetSafeHwnd(), 0, 0, 980, 690, true);
    ASSERT_TRUE(dialog.ShowResult(0, 0));
    RECT outer;
    for (const auto& [w, h] : {std::pair{1000, 700}, std::pair{760, 560}}) {
        SCOPED_TRACE(w);
        // The dialog is first moved away to (3, 4), so being centred afterwards can come from the
        // frame's resize alone.
        MoveWindow(dialog.GetSafeHwnd(), 3, 4, 300, 200, true);
        MoveWindow(frame->GetSafeHwnd(), 20, 30, w, h, true);
        ASSERT_TRUE(ui_test::RunUntil([&] { return frame->GetTablePaneHeight() > 0; }));
        ASSERT_TRUE(GetWindowRect(frame->GetSafeHwnd(), &outer));
        int x = 0, y = 0;
        centre(&x, &y);
        // The target is the frame's outer corner plus half the pane: with the frame at 20 and a
        // pane 600 wide that is x 320. One pixel is allowed because the halves are cut to whole
        // numbers.
        EXPECT_NEAR(x, outer.left + frame->GetTablePaneWidth() / 2, 1);
        EXPECT_NEAR(y, outer.top + frame->GetTablePaneHeight() / 2, 1);
        RECT rect;
        GetWindowRect(dialog.GetSafeHwnd(), &rect);
        EXPECT_EQ(rect.Width(), 300) << "its size stays";
    }
    // Hidden again: not moved.
    ShowWindow(dialog.GetSafeHwnd(), SW_HIDE);
    MoveWindow(dialog.GetSafeHwnd(), 3, 4, 300, 200, true);
    MoveWindow(frame->GetSafeHwnd(), 0, 0, 990, 680, true);
    RECT rect;
    GetWindowRect(dialog.GetSafeHwnd(), &rect);
    EXPECT_EQ(rect.left, 3);
    // The dialog is a local object and ends with this test, while the frame lives on until
    // TearDown(). The frame must not keep the pointer.
    frame->SetResultDialog(nullptr);
}

// ---- the notice ----

class NoticeFrameTest : public FrameTest {
protected:
    // Makes the frame and points its notice at the local HTTP server. An interval of 0 means no
    // polling, otherwise it is in seconds. The time-outs are set here so that the stalled download
    // ends within the test's own wait.
    TestFrame* MakeWithNotice(int interval) {
        TestFrame* frame = Make();
        if (frame) {
            ENTER_DATA& enter = app_->MutableTables().enter;
            SetFieldText(enter.notice_host, http_->host());
            enter.notice_no = 5;
            enter.notice_interval = interval;
            frame->Notice().SetTimeouts({400, 5000});
        }
        return frame;
    }
    std::string NoticeFile() const { return program_ + "temp/5_7.txt"; }
    // Declared before http_, so it is destroyed after it: the server's thread reads body_ for each
    // answer and has been joined by then. An empty body_ makes the server stall.
    std::string body_;
    std::unique_ptr<http_test::HttpServer> http_ = std::make_unique<http_test::HttpServer>(
        [this](const std::string&) { return body_; });
};

TEST_F(NoticeFrameTest, ThePollIntervalArmsTimerTwoAndATaggedNoticeReachesTheChat) {
    ui_test::Watchdog watchdog(60);
    body_ = http_test::Ok("<NOTIFY>" + Utf8ToGbk("今晚十点维护"));
    // Interval 0: no timer.
    TestFrame* frame = MakeWithNotice(0);
    ASSERT_NE(frame, nullptr);
    SendMessage(frame->GetSafeHwnd(), kMsgFrameEnterStep1, 0, 0);
    // KillTimer fails for a timer that was not set, which makes it a test for the absence of one.
    EXPECT_FALSE(KillTimer(frame->GetSafeHwnd(), CGameFrameWnd::kNoticeTimer));
    TearDownApp();

    // One second: a download a second, each shown and its file deleted.
    frame = MakeWithNotice(1);
    ASSERT_NE(frame, nullptr);
    auto* chat = dynamic_cast<CChatPaneStandIn*>(frame->InnerCell(3));
    const auto start = Clock::now();
    SendMessage(frame->GetSafeHwnd(), kMsgFrameEnterStep1, 0, 0);
    ASSERT_TRUE(ui_test::RunUntil([&] { return chat->SystemLines().size() >= 2; }, 5000));
    // At one download a second the second notice comes about two seconds after the start; 100 ms
    // are allowed for timer slack.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(chat->SystemLines()[0], "<NOTIFY>今晚十点维护");
    EXPECT_FALSE(fs::exists(NoticeFile()));
    ASSERT_FALSE(http_->RequestLines().empty());
    EXPECT_EQ(http_->RequestLines()[0], "GET //notify/game/7.txt HTTP/1.1");
}

TEST_F(NoticeFrameTest, UntaggedStalledAndDestroyedDownloadsShowNothing) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = MakeWithNotice(0);
    ASSERT_NE(frame, nullptr);
    auto* chat = dynamic_cast<CChatPaneStandIn*>(frame->InnerCell(3));
    // No tag: nothing shown, the file as it was.
    std::filesystem::create_directories(program_ + "temp");
    { std::ofstream(NoticeFile()) << "old"; }
    body_ = http_test::Ok("plain text");
    frame->StartNoticeDownload();
    ASSERT_TRUE(ui_test::RunUntil([&] { return !frame->Notice().InFlight(); }, 5000));
    // Runs the loop a little longer, so that a chat line posted at the last moment would still be
    // caught.
    ui_test::RunUntil([] { return false; }, 100);
    EXPECT_TRUE(chat->SystemLines().empty());
    std::ifstream in(NoticeFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // Stalled: the next poll is skipped while it runs; its time-out ends it quietly.
    body_.clear();
    // The earlier download has left its line with the server as well, so the stalled one is
    // recognised by the count going up.
    const size_t before = http_->RequestLines().size();
    frame->StartNoticeDownload();
    ASSERT_TRUE(frame->Notice().InFlight());
    // Waits until the stalled request has reached the server. A second download wrongly started
    // after this would show as one more line.
    ASSERT_TRUE(ui_test::RunUntil([&] { return http_->RequestLines().size() > before; }));
    const size_t seen = http_->RequestLines().size();
    frame->StartNoticeDownload();
    ui_test::RunUntil([] { return false; }, 200);
    EXPECT_EQ(http_->RequestLines().size(), seen);
    ASSERT_TRUE(ui_test::RunUntil([&] { return !frame->Notice().InFlight(); }, 5000));
    EXPECT_TRUE(chat->SystemLines().empty());
    // Destroyed mid-download: the worker is stopped at once (and nothing posted to it).
    frame->StartNoticeDownload();
    ASSERT_TRUE(frame->Notice().InFlight());
    // The server still holds the connection without an answer, so a window that waited for the
    // transfer would show in the time that DestroyWindow() takes.
    const auto start = Clock::now();
    frame->DestroyWindow();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    // Takes the frame's quit here, because TearDownApp() runs the loop just for a main window that
    // still exists.
    EXPECT_EQ(RunUiLoop(), 0);
}

// ---- skins ----

TEST_F(FrameTest, ChoosingAnotherSkinMinimisesSwitchesAndRestores) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    CMainLayoutConfig* layout = app_->GetLayoutConfig();
    ASSERT_EQ(layout->GetSkinList().size(), 2u);
    const std::string skin1 = layout->GetSkinList().at(0);
    const std::string skin2 = layout->GetSkinList().at(1);
    ASSERT_EQ(layout->GetSkinPath(), skin1);
    // Kept across the switch to check two things: the splitter gets another picture, and the old
    // one can still be read.
    const QImage* old_bitmap = frame->OuterSplitter()->VerticalBitmap();
    const int skins_before = frame->splitter_skins;

    // The skin in use: nothing happens.
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand, 0);
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
    // No timer to kill means that no switch was started.
    EXPECT_FALSE(KillTimer(frame->GetSafeHwnd(), CGameFrameWnd::kSkinTimer));

    // skin2: minimised, then applied on timer 4, then restored and laid out again.
    const size_t sizes = frame->sizes.size();
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand + 1, 0);
    // The command only minimises the frame and leaves the rest to the timer, so the frame is seen
    // as iconic before the loop runs again.
    EXPECT_TRUE(IsIconic(frame->GetSafeHwnd()));
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame->splitter_skins > skins_before; }));
    EXPECT_TRUE(frame->iconic_when_applied);
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
    // The choice has to reach the ini file, the skin library and the status dialog of the
    // communication thread alike.
    EXPECT_EQ(GetPrivateProfileString("SKIN", "Path", "", GameIni()), skin2);
    EXPECT_EQ(SkinCurrentPath(), skin2);
    auto* status = dynamic_cast<CCommStatusDlg*>(app_->GetCommThread()->GetStatusDlg());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetSkinPath(), skin2);
    EXPECT_EQ(frame->OuterSplitter()->VerticalBitmap(), skinppGetBitmapRes("SplitterVerBK"));
    EXPECT_EQ(frame->InnerSplitter()->HorizontalBitmap(), skinppGetBitmapRes("SplitterHorBK"));
    EXPECT_NE(frame->OuterSplitter()->VerticalBitmap(), old_bitmap);
    EXPECT_GE(old_bitmap->width(), 1) << "a picture handed out stays valid";
    ASSERT_GT(frame->sizes.size(), sizes);
    // The last size the frame saw is the restored one, so the cells were laid out after it came
    // back and not for the minimised window.
    EXPECT_EQ(frame->sizes.back(), SIZE_RESTORED);

    // A skin file removed after the choice: the switch fails, the frame is restored anyway.
    const int skins_now = frame->splitter_skins;
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand, 0);
    EXPECT_TRUE(IsIconic(frame->GetSafeHwnd()));
    // Removed between the command and the timer: the file was there when the choice was checked
    // and is gone when the skin is applied.
    fs::remove(skin1);
    // The splitter skin is loaded again even though the switch failed, so the same count serves as
    // the signal.
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame->splitter_skins > skins_now; }));
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
    EXPECT_EQ(frame->sizes.back(), SIZE_RESTORED);
    // Gone before the choice: nothing happens (back on skin2 first).
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand + 1, 0);
    // skins_now dates from before the failed switch, which already raised the count by one, so
    // this waits for the second rise.
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame->splitter_skins > skins_now + 1; }));
    ASSERT_EQ(layout->GetSkinPath(), skin2);
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand, 0);
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
    // The missing file is noticed when the command arrives, so the frame is neither minimised nor
    // given a timer.
    EXPECT_FALSE(KillTimer(frame->GetSafeHwnd(), CGameFrameWnd::kSkinTimer));
    EXPECT_EQ(layout->GetSkinPath(), skin2);
    // Commands outside the list do nothing.
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand + 63, 0);
    // The list holds two skins, so offsets 0 and 1 are the ones in use; 63 and 64 both lie beyond
    // it.
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand + 64, 0);
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
}

// An `xdg-open` first on PATH that appends its argument to a file.
class RecordingOpener {
public:
    // Puts its own folder in front of PATH for as long as the object lives. It has to exist before
    // the code under test starts the opener.
    explicit RecordingOpener(const std::string& root) : log_(root + "opened") {
        const std::string bin = root + "bin/";
        fs::create_directories(bin);
        {
            // The block closes the file before it is made executable and run; Linux refuses to run
            // a file that is still open for writing.
            std::ofstream script(bin + "xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_ << "'\n";
        }
        fs::permissions(bin + "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Copied into a string at once, because the pointer from getenv may no longer hold after
        // setenv. The destructor puts this value back.
        old_path_ = path ? path : "";
        setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", old_path_.c_str(), 1); }
    // As long as the script has not run there is no log file, and the result is an empty list.
    std::vector<std::string> Lines() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string log_;
    std::string old_path_;
};

TEST_F(FrameTest, MoreSkinsOpensTheSkinPageUnsigned) {
    ui_test::Watchdog watchdog(60);
    RecordingOpener opener(root_);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kMoreSkinsCommand, 0);
    // The script runs as a process of its own, so its line appears some time after the message has
    // returned.
    ASSERT_TRUE(ui_test::RunUntil([&] { return !opener.Lines().empty(); }));
    // The address is the WebBase value from SetUp() followed by the path of the skin page, with no
    // further parameters.
    EXPECT_EQ(opener.Lines(), std::vector<std::string>{"http://web.example/skin/Pelo/"});
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
}

}  // namespace
namespace {

// A maximised frame that switches skins comes back maximised, its cells laid out again.
TEST_F(FrameTest, AMaximisedFrameStaysMaximisedAcrossASkinSwitch) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    // ShowInFront() leaves the frame maximised, which is the state that the switch has to bring
    // back.
    EXPECT_TRUE(frame->ShowInFront("t"));
    ASSERT_TRUE(IsZoomed(frame->GetSafeHwnd()));
    const int skins = frame->splitter_skins;
    SendMessage(frame->GetSafeHwnd(), kMsgSkinCommand, CLayoutConfig::kFirstSkinCommand + 1, 0);
    EXPECT_TRUE(IsIconic(frame->GetSafeHwnd()));
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame->splitter_skins > skins; }));
    EXPECT_FALSE(IsIconic(frame->GetSafeHwnd()));
    // Coming back from the minimised state must lead to the maximised one, not to the 1000 x 700
    // that Make() had set.
    EXPECT_TRUE(IsZoomed(frame->GetSafeHwnd()));
    RECT client;
    ASSERT_TRUE(GetClientRect(frame->GetSafeHwnd(), &client));
    // The splitter is as wide as the maximised client area, so the layout ran again after the
    // restore.
    EXPECT_EQ(frame->OuterSplitter()->widget()->width(), client.Width());
}

// The application's leave (nothing calls it): the leave notice for the own seat, then the
// connection closed.
TEST_F(FrameTest, LeaveTableSendsTheLeaveNoticeAndCloses) {
    ui_test::Watchdog watchdog(60);
    TestFrame* frame = Make();
    ASSERT_NE(frame, nullptr);
    const size_t before = server_->Requests().size();
    app_->LeaveTable();
    EXPECT_FALSE(app_->Connection().IsConnected());
    // The client has already closed its side here. The notice was written before that, so it still
    // reaches the server, if a little later.
    ASSERT_TRUE(server_->WaitForRequests(before + 1, 5000));
    // The request at index before is the first one after the count was taken, which is the leave
    // notice.
    const testbed::ReceivedRequest left = server_->Requests()[before];
    EXPECT_EQ(left.request_id, 201120u);
    EXPECT_EQ(WordAt(left.data, 0), kOwnUser);
    // In this request the chair stands at offset 12, behind the user at offset 0.
    EXPECT_EQ(WordAt(left.data, 12), kOwnChair);
    EXPECT_EQ(app_->GetMainWnd(), frame) << "the window stays";
}

}  // namespace
