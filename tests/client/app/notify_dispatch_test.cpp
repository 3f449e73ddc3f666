// Every notification id reaches its handler, which calls the targets in order with the texts
// of the game; the handler's edge cases.
#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "platform/ui/system_box.h"
#include "rules/record_io.h"
#include "tests/client/app/notify_test_util.h"

namespace {

using namespace notify_test;
using Calls = std::vector<std::string>;

// What one notification must cause when its fixture record is sent to a fresh application. The
// seconds are compared once per box, so a row without boxes can leave them at 0.
struct Row {
    uint32_t id;
    Calls calls;
    std::vector<std::string> boxes;  // texts of the boxes it opens
    int seconds = 0;                 // their count-down
};

// The 500 and the 20 come from the fixture record, so this text has to change along with it.
const std::string kBoxAborted = "玩家1 已经强行退出，游戏结束。(扣除500两,20分)";
// As the box keeps it: its line breaks are plain.
const std::string kBoxPeriods =
    "已超出限定时间，不能继续游戏。下列时间段开放：\n\n9点00分 ~ 11点30分\n14点00分 ~ "
    "18点05分\n";

// Calls are listed in the order they must happen. The number after a call is in many rows the
// record's length in bytes, as in "player.UpdateScores 56"; in others it is a user id, where 1002
// is rec::kUser0 + 1, or a chair.
std::vector<Row> Rows() {
    return {
        {400006, {"popup.ShowQuitAsk 1002 有事", "line  <c=2906200>玩家1请求退出 \r\n"}, {}},
        {400007, {"line  <c=2906200>玩家2答应玩家1的退出请求 \r\n"}, {}},
        {400009, {"game.SetChairStates 16"}, {}},
        {400010, {}, {}},  // seated: nothing
        {201160, {"chat.OnGameStarted 16", "seats.MarkReady 1", "game.OnPlayerReady 1"}, {}},
        {211040, {"chat.AddBankerSummary", "seats.OnHandStart", "game.OnHandStart"}, {}},
        {211080,
         {"player.ApplyHandScores 2792", "chat.AddHandSummary", "table.ResetTable",
          "game.OnHandResult 2792", "table.OnHandResult"},
         {}},
        {211300, {"board.SetHandCount 0", "game.OnWaitForSeat"}, {}},
        {211400, {}, {}},
        {221050, {"popup.ShowWatchCardsAsk 1010"}, {}},
        {221160, {"chat.OnLookAtHandPermission 24", "game.OnLookAtHandAnswer 24"}, {}},
        {221170, {"table.RestartClock", "game.OnTileDiscarded 88"}, {}},
        {221200, {"game.OnHandDealt 16"}, {}},
        {229160, {"game.OnTileDrawn 12"}, {}},
        {229165, {"game.OnClaimWindowClosed 16"}, {}},
        {229170, {"game.OnPungAnnounced 16"}, {}},
        {229175, {"game.OnChowAnnounced 16"}, {}},
        {229180, {"game.OnKongAnnounced 32"}, {}},
        {229185, {"game.OnPung 48"}, {}},
        {229190, {"game.OnChow 48"}, {}},
        {229195, {"game.OnKong 229195 48"}, {}},
        {229197, {"game.OnKong 229197 48"}, {}},
        {229199, {"game.OnKong 229199 48"}, {}},
        {229210, {"game.OnFlower 28"}, {}},
        {229500, {"game.OnPlayerOnline 20"}, {}},
        {201200, {"chat.OnPlayerCall 20", "sound 29012"}, {}},
        {201210, {"chat.OnPlayerSay 53"}, {}},
        {211000,
         {"table.ResetTable", "conn.Disconnect", "game.ShowStartButton 0", "game.SetAborted 1"},
         {kBoxAborted},
         30},
        {211010,
         {"chat.OnPlayerLeaveTable 1002", "player.RemovePlayerRow 1002", "table.OnPlayerLeave 1002",
          "board.RemovePlayer 1002"},
         {}},
        {211011,
         {"chat.OnPlayerEnterTable 1002", "player.AddPlayerRow 1002", "table.OnPlayerSit 1002",
          "board.AddPlayer 1002"},
         {}},
        {211020, {"chat.OnLookerLeave 1010", "player.RemoveLooker 1010"}, {}},
        {211025, {}, {}},
        {211028,
         {"chat.OnRandomTable", "player.RefreshChairRows", "table.OnTablePlayers",
          "chat.AddBankerSummary", "seats.OnHandStart", "game.OnHandStart", "board.ReloadPlayers"},
         {}},
        {211030, {"player.UpdateScores 56"}, {}},
        {211110, {}, {"玩家1的银子不够了，这一桌游戏结束。"}, 30},
        {211130, {}, {"玩家1的积分不够了，这一桌游戏结束。"}, 30},
        {211132, {}, {"玩家1的积分超出限制，这一桌游戏结束。"}, 30},
        {211134, {}, {"玩家1的总局数超出限制(50局)，这一桌游戏结束。"}, 30},
        {211136, {}, {"这一桌的局数超出限制(99局)，游戏结束。"}, 30},
        {211137, {}, {kBoxPeriods}, 60},
        {211138, {}, {"服务器维护"}, 60},
        {211200, {"chat.OnChatMessage 45"}, {}},
        {211410, {"conn.Disconnect"}, {"本局成绩"}, 60},
    };
}

// Sends each row's fixture record, compares calls and boxes, then looks at what the handler
// stored. The last loop goes the other way, from the known ids to the rows, so an id added without
// a row fails here.
TEST_F(NotifyTest, EveryIdReachesItsHandler) {
    ui_test::Watchdog watchdog(60);
    std::vector<uint32_t> covered;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.id);
        // Each row needs its own application, because records such as 211010 empty a chair that
        // later rows rely on. The framework has already run SetUp once and will run TearDown at
        // the end, so tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        testbed::Bytes bytes;
        ASSERT_TRUE(rec::FixtureNotification(row.id, &bytes));
        Send(row.id, bytes);
        EXPECT_EQ(TakeCalls(), row.calls);
        std::vector<std::string> texts;
        for (const Box& box : TakeBoxes()) {
            texts.push_back(box.text);
            EXPECT_EQ(box.seconds, row.seconds);
        }
        EXPECT_EQ(texts, row.boxes);
        covered.push_back(row.id);

        // What each handler leaves in the application and the store.
        const HallTables& tables = app_->Tables();
        switch (row.id) {
            case 211040:
            case 211028:
                // 211028 carries a hand start behind its players, so it leaves the same hand
                // number as 211040.
                EXPECT_EQ(app_->data.GetHandNo(), 1);
                break;
            case 211080:
                EXPECT_EQ(app_->data.GetWinnerChair(), 0);
                EXPECT_EQ(app_->data.GetResultEntryCount(), 4);
                break;
            case 211400:
                EXPECT_EQ(app_->GetRankingAddress(), "http://127.0.0.1/rank");
                break;
            case 211010:
                // User id 0 marks an empty chair.
                EXPECT_EQ(tables.chairs[1].user_id, 0);
                break;
            case 211011:
                EXPECT_EQ(tables.chairs[1].user_id, rec::kUser0 + 1);
                // The chair tables keep names in GBK while this source is UTF-8, hence the
                // conversion before comparing.
                EXPECT_EQ(FieldText(tables.chairs[1].name), platform::Utf8ToGbk("玩家1"));
                break;
            case 211025:
                // The relay reaches the hall's log through the message loop, so the test has to
                // run the loop until it arrives. The ASSERT also protects the relays[0] reads
                // below.
                ASSERT_TRUE(ui_test::RunUntil([&] { return hall_log_->relays.size() == 1; }));
                EXPECT_EQ(hall_log_->relays[0].first, app_->GetMainHwnd());
                EXPECT_EQ(hall_log_->relays[0].second, 5u);
                break;
            case 211030:
                EXPECT_EQ(tables.chairs[0].score, 120);
                EXPECT_EQ(tables.chairs[0].silver, 900);
                EXPECT_EQ(tables.chairs[0].level, 3);
                EXPECT_EQ(FieldText(tables.chairs[0].level_name), platform::Utf8ToGbk("新手"));
                break;
            case 211000:
                EXPECT_EQ(frame_->IsTableOpen(), 0);
                break;
            default:
                break;
        }
    }
    // The table covers every id the server has a record for, but the connection loss.
    for (uint32_t id : rec::NotificationIds()) {
        // 229405 destroys the main window and shows a system box instead of a notice box, so it
        // has a test of its own below.
        if (id != 229405) {
            EXPECT_NE(std::find(covered.begin(), covered.end(), id), covered.end()) << id;
        }
    }
}

// Each period adds 12 units to the box before DPI scaling: two give 24, eight give 96. Without
// periods the box keeps its height and also drops the sentence that introduces the list.
TEST_F(NotifyTest, TimeWindowBoxGrowsByItsPeriods) {
    Send(211137, rec::TimeWindowClosed({}));
    std::vector<Box> none = TakeBoxes();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].text, "已超出限定时间，不能继续游戏。");
    EXPECT_EQ(none[0].extra_height, 0);
    // Times are hour * 100 + minute: 900 is shown as 9点00分 and 1805 as 18点05分, with two digits for
    // the minutes only.
    Send(211137, rec::TimeWindowClosed({{900, 1130}, {1400, 1805}}));
    std::vector<Box> two = TakeBoxes();
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].text, kBoxPeriods);
    EXPECT_EQ(two[0].extra_height, platform::DpiScaleY(24));
    // Ten announced: no more than eight are read.
    std::vector<std::pair<int32_t, int32_t>> periods(8, {800, 900});
    // The record has eight periods but its count says 10. A height of 12 * 8 = 96 shows that the
    // count was cut.
    Send(211137, rec::TimeWindowClosed(periods, 10));
    std::vector<Box> eight = TakeBoxes();
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(eight[0].extra_height, platform::DpiScaleY(96));
}

// Covers the two branches the 211000 row leaves out: a player who left without force, whose text
// names no penalty, and a visible result dialog, which adds the HideContinueButton call at the
// end.
TEST_F(NotifyTest, AbortedWithoutForceAndWithTheResultDialogOpen) {
    recorder_.dialog_visible = true;
    Send(211000, rec::GameAborted(2, 0, 0, 0));
    EXPECT_EQ(TakeCalls(), (Calls{"table.ResetTable", "conn.Disconnect", "game.ShowStartButton 0",
                                  "game.SetAborted 1", "dialog.HideContinueButton"}));
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "玩家2 已经离开，游戏结束。");
    // The dialog in view: a new player does not reach the table pane.
    Send(211011, rec::PlayerSit(rec::FixturePlayer(3)));
    // Compared with the 211011 row, only table.OnPlayerSit is gone; the chat, the player list and
    // the board still learn of the player.
    EXPECT_EQ(TakeCalls(), (Calls{"chat.OnPlayerEnterTable 1004", "player.AddPlayerRow 1004",
                                  "board.AddPlayer 1004"}));
}

TEST_F(NotifyTest, NothingChangesWhileAHandRuns) {
    // Both records below would be acted on if no hand were running, so the flag alone has to stop
    // them.
    app_->running = 1;
    rec::Player newcomer = rec::FixturePlayer(1);
    // An id different from the one in chair 1, so that an overwritten chair would show in the
    // check below.
    newcomer.user_id = 2002;
    Send(211011, rec::PlayerSit(newcomer));
    Send(211010, rec::PlayerLeave(rec::kUser0 + 1, 1, rec::kTable));
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(app_->Tables().chairs[1].user_id, rec::kUser0 + 1);
    // 211300 while a hand runs resets only the board's hand count.
    Send(211300, rec::WaitForSeat());
    // The 211300 row also expects game.OnWaitForSeat, which must not come during a hand.
    EXPECT_EQ(TakeCalls(), Calls{"board.SetHandCount 0"});
}

// Each record has exactly one wrong field: the table, then the chair, then the user id. A leave
// counts only when all three match the seated player.
TEST_F(NotifyTest, LeaveOfAnotherTableOrChairChangesNothing) {
    Send(211010, rec::PlayerLeave(rec::kUser0 + 1, 1, rec::kTable + 1));
    Send(211010, rec::PlayerLeave(rec::kUser0 + 1, 2, rec::kTable));
    Send(211010, rec::PlayerLeave(4242, 1, rec::kTable));
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(app_->Tables().chairs[1].user_id, rec::kUser0 + 1);
}

// There are two independent reasons to drop the ask. The 221050 row shows that the popup appears
// when neither holds.
TEST_F(NotifyTest, LookAtHandAskDroppedWhenRejectedOrUnwelcome) {
    app_->MutableTables().lookers[0].unwelcome_mark = 1;
    Send(221050, rec::LookAtHandAsk(rec::kUser0 + 9));
    EXPECT_EQ(TakeCalls(), Calls{});
    // Cleared so that the second ask can be dropped only because of the setting.
    app_->MutableTables().lookers[0].unwelcome_mark = 0;
    platform::WritePrivateProfileString("GAMESET", "RejectKanPaiAsk", "1", GameIni());
    // Loads the value just written to the ini into the running application.
    app_->LoadGameSettings();
    Send(221050, rec::LookAtHandAsk(rec::kUser0 + 9));
    EXPECT_EQ(TakeCalls(), Calls{});
}

// The same record is sent twice, first while seated and then while looking on, so only the look-on
// state can explain the difference.
TEST_F(NotifyTest, ScoreHistoryOnlyWhileLookingOn) {
    int32_t history[4][100] = {};
    // The very last cell is set, so a copy that stops early or mixes up rows and columns is
    // noticed.
    history[3][99] = -7;
    std::array<int32_t, 16> words{};
    for (int i = 0; i < 16; ++i) {
        // Every word has its own value, which tells where it lands: words[0] = 100 becomes
        // nLastScore[0] and words[15] = 115 becomes nTotalSilver[3].
        words[i] = 100 + i;
    }
    const testbed::Bytes record = rec::ScoreHistory(words, history);
    // Set beforehand so that the check at the end can tell a kept value from one overwritten by
    // the record.
    app_->data.GetTableState()->nReserved2[1] = 1;
    Send(400010, record);
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(app_->data.GetTableState()->nLastScore[0], 0);
    app_->SetLookOn(1);
    Send(400010, record);
    EXPECT_EQ(TakeCalls(), (Calls{"board.SetScoreHistory 112 115 -7", "board.RefreshScoreList 0"}));
    const TABLE_STATE_RECORD* state = app_->data.GetTableState();
    EXPECT_EQ(state->nLastScore[0], 100);
    EXPECT_EQ(state->nTotalSilver[3], 115);
    EXPECT_EQ(state->nReserved2[1], 1);  // the quit counts stay the client's
    EXPECT_EQ(state->nScoreHistory[3][99], -7);
}

// A refused address does not suppress the message: all three boxes open, and two of them just hold
// an empty address.
TEST_F(NotifyTest, ResultLinkOpensOnlyWebAddressesAndSignsNone) {
    Send(211410, rec::ResultLink("本局成绩", "https://127.0.0.1/r?a=1"));
    Send(211410, rec::ResultLink("本局成绩", "file:///etc/passwd"));
    Send(211410, rec::RankingText("只有消息"));  // no '|': no address
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    std::vector<std::string> addresses;
    for (const Box& box : boxes) {
        addresses.push_back(box.address);
        EXPECT_EQ(box.sign, 0);
        EXPECT_EQ(box.seconds, 60);
    }
    // Sorted so that the test doesn't depend on the order in which the boxes are collected; the
    // two empty addresses come first.
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"", "", "https://127.0.0.1/r?a=1"}));
    EXPECT_FALSE(IsAllowedSignHost("https://127.0.0.1/"));
    // A GBK character whose second byte is '|' does not split the text.
    const testbed::Bytes bar_in_text = rec::ResultLink("亅", "http://h/");
    // Confirms the precondition of this case. If the second byte were not '|', the expectations
    // below would pass without testing the split.
    ASSERT_EQ(platform::Utf8ToGbk("亅")[1], '|');
    Send(211410, bar_in_text);
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "亅");
    EXPECT_EQ(boxes[0].address, "http://h/");
}

// Cancel must close the main window just as the end of the box does after OK.
TEST_F(NotifyTest, ClosingABoxClosesTheMainWindow) {
    ui_test::Watchdog watchdog(30);
    Send(211110, rec::UserNotice(rec::kUser0 + 1));
    platform::HWND box = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<CGameNoticeDlg*>(platform::UiWindow::FromWidget(widget))) {
            box = dialog->GetSafeHwnd();
        }
    }
    ASSERT_NE(box, 0u);
    // The message is only posted, so nothing has happened yet when this returns; the loop below
    // has to run before the close can be counted.
    platform::PostMessage(box, platform::WM_COMMAND, platform::IDCANCEL, 0);
    ASSERT_TRUE(ui_test::RunUntil([&] { return frame_->closes == 1; }));
}

// The order is proved from inside the box: the answerer notes how many notices the hall had
// received at the moment the box came up, and 1 means the hall was told first.
TEST_F(NotifyTest, ConnectionBrokenTellsTheHallThenShowsTheBoxThenDestroysTheWindow) {
    std::vector<std::string> seen;
    std::shared_ptr<HallLog> log = hall_log_;
    size_t notices_before_box = 0;
    platform::SetBoxAnswerer([&](std::string_view text, std::string_view, uint32_t type) {
        seen.emplace_back(text);
        notices_before_box = log->copy_types.size();
        EXPECT_EQ(type, platform::MB_OK);
        return platform::IDOK;
    });
    Send(229405, rec::ConnectionBroken());
    // The answerer refers to locals of this test, so it must not stay installed after they are
    // gone.
    platform::SetBoxAnswerer(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"网络连接中断，请重新登录大厅"});
    EXPECT_EQ(notices_before_box, 1u);
    EXPECT_EQ(log->copy_types, std::vector<uint32_t>{kCopyExitNotice});
    // The window is deleted later through the event loop, so pending deletions are carried out
    // before looking for it.
    ui_test::FlushDeletes();
    EXPECT_EQ(app_->GetMainWnd(), nullptr);
    // The window is gone, and the fixture must not keep a pointer to it.
    frame_ = nullptr;
}

// Some of these ids lie right beside real ones, such as 211001 after 211000 and 229406 after
// 229405. The 64 bytes of 0xFF would give any handler reached by mistake something to act on.
TEST_F(NotifyTest, UnknownIdsAndConnectionIdsAreIgnored) {
    for (uint32_t id : {0u, 1u, 2u, 211001u, 229406u, 0xFFFFFFFFu}) {
        Send(id, testbed::Bytes(64, 0xFF));
    }
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace

namespace {

// Enter and refresh replies reach the kept state only through the store's reader.
TEST_F(NotifyTest, TableStateRepliesAreCheckedBeforeTheyAreKept) {
    std::vector<uint8_t> state(TABLE_STATE_RECORD_SIZE, 0);
    // Offset 32 holds the hand number, as the check two lines below shows.
    table_record::Put32(state.data() + 32, 9);
    ASSERT_EQ(app_->StoreTableState(state.data(), state.size()), 1);
    EXPECT_EQ(app_->data.GetHandNo(), 9);
    // A chair outside its array: refused, the kept state stays.
    table_record::Put32(state.data() + 32, 11);
    // The hand number was changed to 11 in the same record, so a reader that stored fields before
    // checking them all would show 11 instead of 9.
    table_record::Put32(state.data() + 44, 9);
    EXPECT_EQ(app_->StoreTableState(state.data(), state.size()), 0);
    // 36 bytes end just after the hand number at offsets 32 to 35. The bad chair at 44 is cut off,
    // so the same buffer that was refused in full is now accepted.
    EXPECT_EQ(app_->data.GetHandNo(), 9);
    // A short reply is taken as far as it goes.
    EXPECT_EQ(app_->StoreTableState(state.data(), 36), 1);
    EXPECT_EQ(app_->data.GetHandNo(), 11);
}

}  // namespace
