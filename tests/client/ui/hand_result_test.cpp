/*
 * Tests the result window in two layers. The builder tests pass raw record bytes to functions that
 * return rows, fan lists and names, and need no window. The dialog tests put a result into a fake
 * store, call ShowResult to bring it to the screen, then read the controls back or click them. A
 * newly stored result needs another ShowResult before the controls are read. What the dialog does
 * in answer to a button, a row click or the timer is read from its controls or from the log of the
 * fake receivers.
 */
#include "client/ui/hand_result_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <climits>
#include <cstring>

#include "client/res/dialog_templates.h"
#include "platform/ui/screen.h"
#include "tests/client/ui/dialogs_test_util.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using namespace platform;
using namespace dialogs_test;

// The view points into the result and copies nothing, so the result must outlive it. It covers the
// record alone; a chair's entry is handed to BuildFanView separately.
HandResultBytes BytesOf(const HAND_RESULT& result) {
    return HandResultBytes{reinterpret_cast<const uint8_t*>(&result.record),
                           sizeof(HAND_RESULT_RECORD)};
}

// The number beside each name is the portrait index, which the rows and the fan view pass through
// unchanged.
const ResultChair kChairs[kResultChairs] = {{"东风", 0}, {"南风", 1}, {"西风", 2}, {"北风", 3}};

// ---- the builders ----

TEST(HandResultViewTest, RowsShowNameSilverScoreAndHowTheHandEnded) {
    struct Case {
        const char* what;
        std::function<void(HAND_RESULT&)> make;
        std::vector<std::string> statuses;
    };
    const std::vector<Case> cases = {
        {"self-drawn", [](HAND_RESULT& r) { r = SelfDrawnWin(12); }, {"", "", "自摸", ""}},
        {"on a discard",
         [](HAND_RESULT& r) {
             r = SelfDrawnWin(12);
             // Once a chair has given the tile, the winner in chair 2 no longer reads as
             // self-drawn and the giver gets a status of its own.
             r.record.mahjong.nGivingChair = 1;
         },
         {"", "放冲", "抢杠胡", ""}},
        {"pay-all",
         [](HAND_RESULT& r) {
             r = SelfDrawnWin(12);
             r.record.mahjong.nGivingChair = 3;
             // The payer is named by user number and must be matched to a chair: 5003 sits in
             // chair 3. That chair is the giving chair too, and the pay-all text takes precedence
             // over the giver's.
             r.record.mahjong.nPayAllUser = 5003;
         },
         {"", "", "抢杠胡", "包牌"}},
        {"drawn", [](HAND_RESULT& r) { r = DrawnHand(); }, {"", "", "", ""}},
        {"drawn with a giving chair",
         [](HAND_RESULT& r) {
             r = DrawnHand();
             r.record.mahjong.nGivingChair = 1;
         },
         {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HAND_RESULT result = BlankResult();
        // This comes before the fields set below, because each case assigns a whole new result and
        // would wipe them out.
        c.make(result);
        result.record.base.nBanker = 1;
        result.record.base.nSilverDelta[3] = -250;
        result.record.base.nScoreDelta[3] = -7;
        std::vector<ResultRow> rows = BuildResultRows(BytesOf(result), kChairs);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].name, "东风");
        EXPECT_EQ(rows[1].name, "南风(庄)");
        EXPECT_EQ(rows[3].silver, "-250两");
        EXPECT_EQ(rows[3].score, "-7分");
        EXPECT_EQ(rows[2].portrait, 2);
        for (int chair = 0; chair < 4; ++chair) {
            EXPECT_EQ(rows[static_cast<size_t>(chair)].status, c.statuses[static_cast<size_t>(chair)])
                << chair;
        }
    }
}

TEST(HandResultViewTest, FanViewListsMultipliersAndSumsUpTheBase) {
    struct Case {
        int multiplier;
        std::string total;
    };
    // The total is a plain number at 12, a fixed word at 64 and above, and empty at 0.
    for (const Case& c : {Case{12, "12倍"}, Case{64, "辣板"}, Case{99, "辣板"}, Case{0, ""}}) {
        SCOPED_TRACE(c.multiplier);
        HAND_RESULT result = SelfDrawnWin(c.multiplier);
        const RESULT_ENTRY& entry = result.entries[2];
        FanView view = BuildFanView(BytesOf(result), reinterpret_cast<const uint8_t*>(&entry),
                                    sizeof entry, 2, kChairs);
        EXPECT_TRUE(view.show_player);
        EXPECT_EQ(view.name, "西风");
        EXPECT_EQ(view.portrait, 2);
        // Negative fan values become rows that show their magnitude, while positive values feed
        // the summary instead.
        ASSERT_EQ(view.rows.size(), 3u);
        EXPECT_EQ(view.rows[0].name, "杠上开花");
        EXPECT_EQ(view.rows[0].value, "×2");
        EXPECT_EQ(view.rows[1].name, "海底捞月");
        EXPECT_EQ(view.rows[1].value, "×4");
        EXPECT_EQ(view.rows[2].name, "黄番");
        EXPECT_EQ(view.rows[2].value, "×2");
        EXPECT_EQ(view.summary, "基础银：100两\n\n总计：" + c.total + "\n");
    }
    // The base and total lines come once per positive value; names past the list are empty.
    HAND_RESULT result = SelfDrawnWin(5);
    result.record.product.szFanNames.Set("甲|乙");
    // A second positive value repeats the whole summary block. The repeated text still says 5, the
    // multiplier of the hand, and not the 3 stored here.
    result.entries[2].nFan[1] = 3;
    const RESULT_ENTRY& entry = result.entries[2];
    FanView view = BuildFanView(BytesOf(result), reinterpret_cast<const uint8_t*>(&entry),
                                sizeof entry, 2, kChairs);
    EXPECT_EQ(view.summary, "基础银：100两\n\n总计：5倍\n基础银：100两\n\n总计：5倍\n");
    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.rows[0].name, "");
    EXPECT_EQ(view.rows[1].name, "");
    // Another chair: no negative values, no rows; a drawn hand's view starts "流局".
    FanView other = BuildFanView(BytesOf(result), reinterpret_cast<const uint8_t*>(&result.entries[0]),
                                 sizeof entry, 0, kChairs);
    EXPECT_TRUE(other.rows.empty());
    HAND_RESULT drawn = DrawnHand();
    // A null entry of length 0 is a valid argument: the view then rests on the record alone, and a
    // drawn hand shows no player.
    FanView none = BuildFanView(BytesOf(drawn), nullptr, 0, 1, kChairs);
    EXPECT_EQ(none.summary, "流局\n");
    EXPECT_FALSE(none.show_player);
    EXPECT_TRUE(none.rows.empty());
}

TEST(HandResultViewTest, BuildersStayInsideCutRecordsAndOddChairs) {
    HAND_RESULT result = SelfDrawnWin(64);
    // The magnitude of this value is 2147483648, one more than an int32_t can hold, so it has to
    // be negated in a wider type.
    result.entries[2].nFan[7] = INT32_MIN;
    // A fan-name field without a NUL: all 256 bytes are names.
    std::memset(result.record.product.szFanNames.bytes, 'x', 256);
    result.record.product.szFanNames.bytes[10] = '|';
    // Copies of the exact length, on the heap, so that a read past the end is seen.
    const uint8_t* whole = reinterpret_cast<const uint8_t*>(&result.record);
    const uint8_t* entry_bytes = reinterpret_cast<const uint8_t*>(&result.entries[2]);
    // The cut moves one byte at a time below 800 and above 1790 and seven at a time between, as in
    // 799, 800, 807. A cut can therefore fall inside a field as well as between two.
    for (size_t size = 0; size <= sizeof(HAND_RESULT_RECORD); size += (size < 800 || size > 1790) ? 1 : 7) {
        std::vector<uint8_t> record(whole, whole + size);
        // The entry is cut along with the record until it is whole. At size 0 both vectors are
        // empty and data() may be null, so the length has to be looked at before the pointer is
        // used.
        std::vector<uint8_t> entry(entry_bytes, entry_bytes + std::min(size, sizeof(RESULT_ENTRY)));
        HandResultBytes bytes{record.data(), record.size()};
        // Chairs below and above the table are tried. INT_MAX would overflow an int as soon as one
        // is added to it, so a range check has to come before any arithmetic.
        for (int chair : {-1, 0, 2, 8, INT_MAX}) {
            BuildResultRows(bytes, kChairs);
            FanView view = BuildFanView(bytes, entry.data(), entry.size(), chair, kChairs);
            if (chair == 8 || chair == INT_MAX) {
                EXPECT_EQ(view.name, "");
            }
        }
        std::vector<std::string> names = SplitFanNames(bytes);
        EXPECT_LE(names.size(), 32u);
    }
    HandResultBytes bytes = BytesOf(result);
    std::vector<std::string> names = SplitFanNames(bytes);
    ASSERT_EQ(names.size(), 2u);
    // The separator at index 10 leaves 256 - 11 = 245 bytes for the second name, which ends with
    // the field because no NUL follows.
    EXPECT_EQ(names[1], std::string(245, 'x'));
    FanView view = BuildFanView(bytes, entry_bytes, sizeof(RESULT_ENTRY), 2, kChairs);
    EXPECT_EQ(view.rows[2].value, "×2147483648");
}

// ---- the dialog ----

class HandResultTest : public ui_test::UiTest {
protected:
    // The fake receivers stand in for all four receiver arguments, so a single log keeps the order
    // of calls across them.
    void SetUp() override {
        ui_test::UiTest::SetUp();
        dialog_ = std::make_unique<CHandResultDlg>(store_, receivers_, receivers_, receivers_,
                                                   receivers_);
    }
    // The dialog goes before the base class tears down, and while the store and receivers it
    // refers to still exist.
    void TearDown() override {
        dialog_.reset();
        ui_test::UiTest::TearDown();
    }
    // Gives the Qt widget behind a control, so that a test can click it or read state the dialog
    // has no getter for. The id must belong to the dialog, as the lookup is not checked.
    QWidget* Face(int id) { return UiWindow::FromHandle(dialog_->GetDlgItem(id))->widget(); }
    std::vector<std::pair<std::string, std::string>> Fans() {
        std::vector<std::pair<std::string, std::string>> out;
        CColumnListCtrl& fans = dialog_->FanList();
        for (int i = 0; i < fans.GetItemCount(); ++i) {
            out.push_back({fans.GetItemText(i, 0), fans.GetItemText(i, 1)});
        }
        return out;
    }
    // Judged by the label's picture and not by its visibility: an empty pixmap counts as no
    // portrait.
    bool PortraitShown() {
        return !qobject_cast<QLabel*>(Face(kIdResultPortrait))->pixmap().isNull();
    }
    // Sends a left click to the middle of a row. Item views take mouse events through their
    // viewport, and visualItemRect answers in viewport coordinates, so both events go there. The
    // row must be laid out first or its rectangle is empty.
    void ClickRow(int row) {
        QTreeWidget* tree = dialog_->RowList().tree();
        QRect place = tree->visualItemRect(tree->topLevelItem(row));
        QPointF at = place.center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &press);
        QCoreApplication::sendEvent(tree->viewport(), &release);
    }

    // The receivers' portrait lists are pictures: the application comes first.
    bool app_ = ui_test::App() != nullptr;
    FakeStore store_;
    ResultReceivers receivers_;
    // Declared last, so it is destroyed before the store and receivers even without TearDown.
    std::unique_ptr<CHandResultDlg> dialog_;
};

TEST_F(HandResultTest, ColumnsFollowTheListWidthsAtBothResolutions) {
    ui_test::Watchdog watchdog(30);
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        SetScreenOverride(0, 0, dpi, dpi);
        ResetDpiScale();
        // The dialog from SetUp was made under the earlier scale, so a new one is built after the
        // override and the reset.
        dialog_ = std::make_unique<CHandResultDlg>(store_, receivers_, receivers_, receivers_,
                                                   receivers_);
        ASSERT_EQ(Store(store_, SelfDrawnWin(8)), 1);
        ASSERT_TRUE(dialog_->ShowResult(0, 0));
        ASSERT_TRUE(dialog_->ShowResult(0, 0)) << "shown again, the columns are made anew";
        CColumnListCtrl& rows = dialog_->RowList();
        const int w = rows.GetClientWidth();
        // Still four after two calls, not eight: the second call replaces the columns.
        ASSERT_EQ(rows.GetColumnCount(), 4);
        const std::vector<std::string> titles = {"用户名", "银两", "积分", "状态"};
        // Widths are worked out at 96 dpi and scaled afterwards, truncating each time. With w =
        // 270 they are 108, 50, 50 and 60, which become 135, 62, 62 and 75 at 120 dpi.
        const std::vector<int> widths = {w * 4 / 10, w * 5 / 27, w * 5 / 27, w * 5 / 27 + 10};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rows.GetColumnTitle(i), titles[static_cast<size_t>(i)]);
            EXPECT_EQ(rows.GetColumnWidth(i), widths[static_cast<size_t>(i)] * dpi / 96);
            EXPECT_EQ(rows.GetColumnFormat(i), i == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT);
        }
        CColumnListCtrl& fans = dialog_->FanList();
        const int f = fans.GetClientWidth();
        ASSERT_EQ(fans.GetColumnCount(), 2);
        EXPECT_EQ(fans.GetColumnTitle(0), "胡牌明细");
        EXPECT_EQ(fans.GetColumnTitle(1), "倍数");
        EXPECT_EQ(fans.GetColumnWidth(0), (f / 2 - 1) * dpi / 96);
        // The second column takes what the halving leaves over: for f = 201 the widths are 99 and
        // 100 before scaling.
        EXPECT_EQ(fans.GetColumnWidth(1), (f - f / 2 - 1) * dpi / 96);
        EXPECT_TRUE(rows.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
        EXPECT_EQ(rows.GetImageList(), receivers_.PortraitList16());
    }
    // Takes the 120 dpi setting back, so that it does not carry over to dialogs made by later
    // tests.
    SetScreenOverride(0, 0, 0, 0);
    ResetDpiScale();
}

TEST_F(HandResultTest, AWinShowsTheWinnersFansAndAClickShowsAnotherChairs) {
    ui_test::Watchdog watchdog(30);
    ASSERT_EQ(Store(store_, SelfDrawnWin(64)), 1);
    store_.pane_width = 800;
    store_.pane_height = 600;
    ASSERT_TRUE(dialog_->ShowResult(100, 50));
    const HWND hwnd = dialog_->GetSafeHwnd();
    EXPECT_TRUE(dialog_->IsDialogVisible());
    EXPECT_EQ(GetWindowText(hwnd), receivers_.title);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(hwnd, &outer));
    // The arguments of ShowResult are the corner of the pane, and the dialog is centred on the
    // pane: 100 + 800 / 2 and 50 + 600 / 2. One pixel of tolerance covers the halving of odd
    // sizes.
    EXPECT_NEAR((outer.left + outer.right) / 2, 100 + 400, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, 50 + 300, 1);
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultNextSilver), "下一局基础银：\n120 两");
    CColumnListCtrl& rows = dialog_->RowList();
    ASSERT_EQ(rows.GetItemCount(), 4);
    EXPECT_EQ(rows.GetItemText(0, 0), "东风(庄)");
    EXPECT_EQ(rows.GetItemText(2, 1), "300两");
    EXPECT_EQ(rows.GetItemText(2, 2), "9分");
    EXPECT_EQ(rows.GetItemText(2, 3), "自摸");
    EXPECT_EQ(rows.GetItemImage(3), 3);
    EXPECT_EQ(Fans(), (std::vector<std::pair<std::string, std::string>>{
                          {"杠上开花", "×2"}, {"海底捞月", "×4"}, {"黄番", "×2"}}));
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultName), "西风");
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultSummary), "基础银：100两\n\n总计：辣板\n");
    EXPECT_TRUE(PortraitShown());

    // Chair 1 has a fan of its own; chair 0 none.
    HAND_RESULT with_loser = SelfDrawnWin(64);
    // Negative, so it becomes a row in the list of chair 1. The winner's entry is left as it was.
    with_loser.entries[1].nFan[6] = -4;
    ASSERT_EQ(Store(store_, with_loser), 1);
    ASSERT_TRUE(dialog_->ShowResult(100, 50));
    // The handle taken before the second ShowResult is still good, since the window is reused.
    // Waiting for it to be visible gives the rows their places before a click is aimed at them.
    ASSERT_TRUE(ui_test::RunUntil([&] { return IsWindowVisible(hwnd); }));
    ClickRow(1);
    EXPECT_EQ(Fans(), (std::vector<std::pair<std::string, std::string>>{{"门清", "×4"}}));
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultName), "南风");
    ClickRow(0);
    EXPECT_TRUE(Fans().empty());
    ClickRow(2);
    ASSERT_EQ(Fans().size(), 3u);
    EXPECT_EQ(Fans().back().first, "黄番");
    EXPECT_TRUE(dialog_->FanList().IsItemVisible(2)) << "the last row is scrolled into view";
}

TEST_F(HandResultTest, ADrawnHandShowsNoWinnerAndAShorterResultNoStaleEntry) {
    ui_test::Watchdog watchdog(30);
    // A win is shown first, so that the name, portrait and fans checked below have something to be
    // cleared from.
    ASSERT_EQ(Store(store_, SelfDrawnWin(8)), 1);
    ASSERT_TRUE(dialog_->ShowResult(0, 0));
    ASSERT_TRUE(PortraitShown());
    ASSERT_EQ(Store(store_, DrawnHand()), 1);
    ASSERT_TRUE(dialog_->ShowResult(0, 0));
    // The dialog shows this text without the line break that the builder puts after it.
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultSummary), "流局");
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultName), "");
    EXPECT_FALSE(PortraitShown());
    EXPECT_TRUE(Fans().empty());
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(dialog_->RowList().GetItemText(row, 3), "");
    }
    // Two entries after four: chair 2's old entry is gone.
    HAND_RESULT two = SelfDrawnWin(8);
    two.record.product.nEntries = 2;
    ASSERT_EQ(Store(store_, two), 1);
    ASSERT_TRUE(dialog_->ShowResult(0, 0));
    // The remaining row is made from the record and not from the winner's entry, so it survives
    // when the entry is missing. The summary needs a positive value in the entry and is empty.
    EXPECT_EQ(Fans(), (std::vector<std::pair<std::string, std::string>>{{"黄番", "×2"}}));
    EXPECT_EQ(dialog_->GetDlgItemText(kIdResultSummary), "");
}

TEST_F(HandResultTest, ContinueReadiesThePlayerAndLeaveClosesTheGame) {
    ui_test::Watchdog watchdog(30);
    // The order is the contract: the result is reported closed while the dialog is visible, then
    // the dialog hides, then the start button and the ready marks follow. An onlooker skips the
    // start button, and an aborted game also hides it.
    struct Case {
        int look_on, aborted;
        std::vector<std::string> log;
    };
    // Each call, marked when the dialog was still shown at the time.
    for (const Case& c :
         {Case{0, 0, {"OnResultClosed (shown)", "OnStartButton", "MarkReady 1", "MarkReady 3"}},
          Case{1, 0, {"OnResultClosed (shown)", "MarkReady 1", "MarkReady 3"}},
          Case{0, 1,
               {"OnResultClosed (shown)", "OnStartButton", "ShowStartButton 0", "MarkReady 1",
                "MarkReady 3"}}}) {
        SCOPED_TRACE(std::to_string(c.look_on) + std::to_string(c.aborted));
        receivers_.look_on = c.look_on;
        receivers_.aborted = c.aborted;
        // Only the flagged chairs 1 and 3 may appear as MarkReady in the logs.
        receivers_.ready[1] = receivers_.ready[3] = true;
        ASSERT_EQ(Store(store_, SelfDrawnWin(8)), 1);
        ASSERT_TRUE(dialog_->ShowResult(0, 0));
        std::vector<std::string> seen;
        receivers_.on_log = [&](const std::string& what) {
            seen.push_back(what + (dialog_->IsDialogVisible() ? " (shown)" : ""));
        };
        static_cast<QPushButton*>(Face(IDOK))->click();
        // The callback refers to the local vector, which ends with this pass of the loop, so it is
        // taken off first.
        receivers_.on_log = nullptr;
        EXPECT_EQ(seen, c.log);
        EXPECT_FALSE(dialog_->IsDialogVisible());
        EXPECT_NE(dialog_->GetSafeHwnd(), 0u) << "hidden, never destroyed";
    }

    receivers_.log.clear();
    ASSERT_TRUE(dialog_->ShowResult(0, 0));
    bool visible_at_close = false;
    receivers_.on_close = [&] { visible_at_close = dialog_->IsDialogVisible(); };
    static_cast<QPushButton*>(Face(IDCANCEL))->click();
    // Leaving makes one call and does not report the result as closed, unlike Continue. The game
    // is told while the dialog is still up, and the dialog hides afterwards.
    EXPECT_EQ(receivers_.log, std::vector<std::string>{"CloseGame"});
    EXPECT_TRUE(visible_at_close);
    EXPECT_FALSE(dialog_->IsDialogVisible());

}

TEST_F(HandResultTest, HideContinueButtonAndTheContinueTimer) {
    ui_test::Watchdog watchdog(30);
    ASSERT_EQ(Store(store_, SelfDrawnWin(8)), 1);
    ASSERT_TRUE(dialog_->ShowResult(0, 0));
    dialog_->HideContinueButton();
    EXPECT_TRUE(Face(IDOK)->isHidden());
    EXPECT_FALSE(Face(IDCANCEL)->isHidden());
    // Timer 2012 answers as Continue; a click on the dialog stops it first.
    const HWND hwnd = dialog_->GetSafeHwnd();
    SetTimer(hwnd, CHandResultDlg::kContinueTimer, 30, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog_->widget(), &press);
    // The condition is never true, so this simply runs the event loop for 200 ms, time enough for
    // a 30 ms timer to fire several times if the click had not stopped it.
    ui_test::RunUntil([] { return false; }, 200);
    EXPECT_TRUE(receivers_.log.empty());
    SetTimer(hwnd, CHandResultDlg::kContinueTimer, 30, nullptr);
    // The timer still answers although the Continue button is hidden, so it does not depend on the
    // button.
    ASSERT_TRUE(ui_test::RunUntil([&] { return !receivers_.log.empty(); }));
    EXPECT_EQ(receivers_.log.front(), "OnResultClosed");
    EXPECT_FALSE(dialog_->IsDialogVisible());
}

}  // namespace
