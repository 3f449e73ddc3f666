// The operations bar's layout and the player list's rows, record readers and menu texts,
// apart from their panes.
#include "client/ui/player_rows.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <climits>
#include <cstring>
#include <memory>

#include "client/ui/icon_menu.h"
#include "client/ui/operate_layout.h"
#include "platform/sys/codepage.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using platform::Utf8ToGbk;

// Compares each button's place for a range of pane widths. Buttons that do not fit side by side
// are left out, first the third, then the rules, then the settings; the leave button stays even in
// a pane of width 0.
TEST(OperateLayout, ButtonsShownByWidth) {
    struct Case {
        int W;
        int rules, settings, third, leave;  // -1: outside at W + 10
    };
    // With n buttons shown, the gap is (W - 50n) / (n + 1) in whole numbers. 250 holds four: 50 /
    // 5 = 10, so they stand at 10, 70, 130 and 190. 160 holds three: 10 / 4 = 2, so 2, 54 and 106.
    // 120 holds two: 20 / 3 = 6, so 6 and 62. At 40 not even one fits and the gap would be
    // negative; the leave button is held at 0.
    const Case cases[] = {
        {40, -1, -1, -1, 0},     {70, -1, -1, -1, 10},    {120, -1, 6, -1, 62},
        {160, 2, 54, -1, 106},   {250, 10, 70, 130, 190}, {200, 0, 50, 100, 150},
        {0, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.W);
        OperateButtonLayout layout = LayoutOperateButtons(c.W, 41, 50, 36);
        const int expected[4] = {c.rules, c.settings, c.third, c.leave};
        for (int i = 0; i < 4; ++i) {
            // The layout's index and the command ids run in parallel: entry i is always
            // kOperateRules + i, shown or not.
            EXPECT_EQ(layout[i].id, kOperateRules + i);
            EXPECT_EQ(layout[i].x, expected[i] < 0 ? c.W + 10 : expected[i]) << i;
            EXPECT_EQ(layout[i].y, (41 - 36) / 2);
            EXPECT_EQ(layout[i].width, 50);
            EXPECT_EQ(layout[i].height, 36);
        }
    }
    // A pane lower than the buttons: y truncates toward zero.
    EXPECT_EQ(LayoutOperateButtons(250, 30, 50, 36)[0].y, -3);
    // The skin's 0 keeps the construction size.
    EXPECT_EQ(OperateButtonSize(0, kOperateButtonWidth), 50);
    // A negative size counts as unset, like 0; the next line shows a positive one being used as
    // given.
    EXPECT_EQ(OperateButtonSize(-4, kOperateButtonHeight), 36);
    EXPECT_EQ(OperateButtonSize(44, kOperateButtonWidth), 44);
}

TEST(OperateLayout, TheReplacedSpreadAndStack) {
    OperateButtonLayout spread = LayoutOperateButtonsSpread(120, 41, 50, 36, 1, true);
    // Evenly spread whatever the width: (120 - 200) / 5 = -16.
    EXPECT_EQ(spread[0].x, -16);
    // The fourth button comes after four gaps of -16 and three widths: 150 - 64 = 86. The buttons
    // overlap here, and none is left out.
    EXPECT_EQ(spread[3].x, 150 - 64);
    OperateButtonLayout stacked = LayoutOperateButtonsSpread(120, 200, 50, 36, 2, true);
    // The stack has its own order and no gaps: each button starts one height, 36, below the one
    // before, from the top of the pane.
    EXPECT_EQ(stacked[1].y, 0);   // 1002
    EXPECT_EQ(stacked[3].y, 36);  // 1004
    EXPECT_EQ(stacked[0].y, 72);  // 1001
    EXPECT_EQ(stacked[2].y, 108); // 1003
    for (const OperateButtonPlace& place : stacked) {
        EXPECT_EQ(place.x, 0);
    }
    // With the last argument false the 2 does not stack: x is 10, as in the plain row at width
    // 250, where a stack would give 0.
    EXPECT_EQ(LayoutOperateButtonsSpread(250, 41, 50, 36, 2, false)[0].x, 10);
}

// Score and silver derive from the user id, so a figure tells whose it is: user 12 has 120 points
// and 1200 silver. A figure on the wrong row can't pass by chance.
PLAYER_INFO Player(int user, const char* name, int chair, int look_on = 0) {
    PLAYER_INFO r;
    std::memset(&r, 0, sizeof r);
    r.user_id = user;
    SetFieldText(r.name, Utf8ToGbk(name));
    SetFieldText(r.level_name, Utf8ToGbk("新手"));
    r.score = user * 10;
    r.silver = user * 100;
    r.chair = chair;
    r.look_on = look_on;
    return r;
}

class PlayerRowsTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        ui_test::UiTest::SetUp();
        tree_ = std::make_unique<QTreeWidget>();
        // An ASSERT here ends SetUp, and the test body is then not run with an unattached list.
        ASSERT_TRUE(list_.Attach(tree_.get()));
        SetColumns(false);
    }
    // Can be called again on a live list; the spec takes effect through ApplyColumns.
    void SetColumns(bool silver_first) {
        list_.SetColumnSpec(PlayerColumnSpec(silver_first));
        list_.ApplyColumns();
    }
    // Gives the user ids from top to bottom. The id is kept as the row's item data, and that is
    // what rows are found by.
    std::vector<intptr_t> Users() {
        std::vector<intptr_t> out;
        for (int i = 0; i < list_.GetItemCount(); ++i) {
            out.push_back(list_.GetItemData(i));
        }
        return out;
    }
    // Reads a cell by column title, so it does not depend on which column set is active.
    std::string CellOf(int user, const char* title) {
        return PlayerRowCell(list_, list_.FindItemByData(user), title);
    }

    // Declared before list_, so the tree is destroyed after the control attached to it.
    std::unique_ptr<QTreeWidget> tree_;
    CColumnListCtrl list_;
};

TEST_F(PlayerRowsTest, ColumnSetsByRoomOption) {
    const std::vector<std::string> level_first = {"用户名", "级别", "积分", "银子", "旁观对象"};
    const std::vector<std::string> silver_first = {"用户名", "银子", "级别", "积分", "旁观对象"};
    for (bool silver : {false, true}) {
        SetColumns(silver);
        const auto& titles = silver ? silver_first : level_first;
        ASSERT_EQ(list_.GetColumnCount(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(list_.GetColumnTitle(i), titles[i]);
            EXPECT_EQ(list_.FindColumn(titles[i]), i);
        }
        // Widths belong to the columns, not to positions: third is the score with 80 when the
        // level leads, and the level with 60 when silver leads.
        EXPECT_EQ(list_.GetColumnWidth(2), silver ? 60 : 80);
        EXPECT_EQ(list_.FindColumn("没有"), -1);
    }
}

TEST_F(PlayerRowsTest, AddingRows) {
    // A record without a user id or without a name is no player: both are refused and leave no row
    // behind.
    EXPECT_FALSE(AddPlayerRow(list_, Player(0, "无名", 0), 0, ""));
    EXPECT_FALSE(AddPlayerRow(list_, Player(5, "", 0), 0, ""));
    EXPECT_EQ(list_.GetItemCount(), 0);
    ASSERT_TRUE(AddPlayerRow(list_, Player(1, "甲", 0), 3, ""));
    ASSERT_TRUE(AddPlayerRow(list_, Player(2, "乙", 1), 4, ""));
    EXPECT_EQ(CellOf(1, kColumnName), "甲");
    EXPECT_EQ(CellOf(1, kColumnLevel), "新手");
    EXPECT_EQ(CellOf(1, kColumnScore), "10");
    EXPECT_EQ(CellOf(1, kColumnSilver), "100");
    EXPECT_EQ(list_.GetItemImage(list_.FindItemByData(1)), 3);
    // Again: the row moves to the end, once.
    ASSERT_TRUE(AddPlayerRow(list_, Player(1, "甲", 0), 3, ""));
    // User 1 had the first row; adding it again replaces that row instead of leaving two.
    EXPECT_EQ(Users(), (std::vector<intptr_t>{2, 1}));
    // A looker: no portrait, the watched player's name.
    ASSERT_TRUE(AddPlayerRow(list_, Player(9, "看客", 1, 1), 5, "乙"));
    // Image 5 was passed in, but a looker's row does not take it.
    EXPECT_EQ(list_.GetItemImage(list_.FindItemByData(9)), -1);
    EXPECT_EQ(CellOf(9, kColumnWatched), "乙");
    EXPECT_EQ(CellOf(2, kColumnWatched), "");
    EXPECT_TRUE(RemovePlayerRow(list_, 2));
    // The row is already gone, which is reported as false.
    EXPECT_FALSE(RemovePlayerRow(list_, 2));
    EXPECT_EQ(Users(), (std::vector<intptr_t>{1, 9}));
}

// 211030 with entries for the given users; `count` is what the record claims.
std::vector<uint8_t> ScoreRecord(int32_t count, const std::vector<int32_t>& users) {
    // The record is a 4-byte count followed by entries of 52 bytes, with the user id at byte 16 of
    // each. The second id therefore lies at 4 + 52 + 16 = 72. The size follows the users and not
    // the count, so a test can make the two disagree.
    std::vector<uint8_t> bytes(4 + 52 * users.size());
    std::memcpy(bytes.data(), &count, 4);
    for (size_t i = 0; i < users.size(); ++i) {
        std::memcpy(bytes.data() + 4 + 52 * i + 16, &users[i], 4);
    }
    return bytes;
}

// Two kinds of server figures are put through the chairs onto the rows. Rows stand as 10, 90, 12,
// 11, which is not chair order, so code that took a chair number for a row number would put
// figures on the wrong player.
TEST_F(PlayerRowsTest, FiguresLandOnTheirOwnUsersRows) {
    // Rows in arrival order: chair 0, a looker, chair 2, then a late sitter in chair 1.
    PLAYER_INFO chairs[8];
    // Leaves chairs 3 to 7 with user id 0, which means empty.
    std::memset(chairs, 0, sizeof chairs);
    chairs[0] = Player(10, "东", 0);
    chairs[1] = Player(11, "南", 1);
    chairs[2] = Player(12, "西", 2);
    AddPlayerRow(list_, chairs[0], 0, "");
    AddPlayerRow(list_, Player(90, "看客", 0, 1), -1, "东");
    AddPlayerRow(list_, chairs[2], 0, "");
    AddPlayerRow(list_, chairs[1], 0, "");

    // A score update in chair order: each entry's figures on that user's row.
    EXPECT_EQ(ScoreEntryUsers(ScoreRecord(3, {10, 11, 12}).data(), 4 + 52 * 3),
              (std::vector<int32_t>{10, 11, 12}));
    // Goes over all eight chairs; the empty ones match no row. User 11 goes from 110 to 111.
    for (PLAYER_INFO& chair : chairs) {
        chair.score += 1;
        UpdatePlayerRowFigures(list_, chair);
    }
    EXPECT_EQ(CellOf(11, kColumnScore), "111");
    EXPECT_EQ(CellOf(12, kColumnScore), "121");
    // User 90 looks on at chair 0, yet that chair's new score does not reach this row.
    EXPECT_EQ(CellOf(90, kColumnScore), "900");  // the looker's row keeps its own
    // An unknown user or an empty chair changes no row.
    EXPECT_FALSE(UpdatePlayerRowFigures(list_, Player(77, "外人", 3)));
    EXPECT_FALSE(UpdatePlayerRowFigures(list_, chairs[5]));

    // A hand result: chair i's new figures on chair i's user's row.
    std::vector<uint8_t> result(2104, 0);
    // Writes a 32-bit value at a byte offset; memcpy is used because the buffer is plain bytes.
    auto word = [&](size_t at, int32_t value) { std::memcpy(result.data() + at, &value, 4); };
    // Byte 8 holds the number of chairs.
    word(8, 3);
    for (int i = 0; i < 3; ++i) {
        // Each figure is an array of 32-bit words indexed by chair. The score is the word at 160
        // plus the one at 288, silver the word at 192 plus the one at 320. For chair 1 that makes
        // 2000 + 5 = 2005 and 2000 - 1 = 1999.
        word(160 + 4 * i, 1000 * (i + 1));
        word(288 + 4 * i, 5);
        word(192 + 4 * i, 2000);
        word(320 + 4 * i, -i);
        word(384 + 4 * i, 7);
        // Level texts take 16 bytes per chair. Only three are written; the zeros of the buffer end
        // the text.
        std::memcpy(result.data() + 416 + 16 * i, "gao", 3);
    }
    std::vector<HandChairScore> scores = ReadHandScores(result.data(), result.size());
    ASSERT_EQ(scores.size(), 3u);
    // Changes the chairs only. The list follows with UpdatePlayerRowFigures, called for each chair
    // below.
    ApplyHandChairScores(scores, chairs);
    for (int i = 0; i < 3; ++i) {
        // The result replaces the old score instead of adding to it: chair 0 had 101 and now has
        // 1005.
        EXPECT_EQ(chairs[i].score, 1000 * (i + 1) + 5);
        EXPECT_EQ(chairs[i].silver, 2000 - i);
        EXPECT_EQ(chairs[i].level, 7);
        EXPECT_EQ(FieldText(chairs[i].level_name), "gao");
        UpdatePlayerRowFigures(list_, chairs[i]);
    }
    EXPECT_EQ(CellOf(11, kColumnScore), "2005");
    EXPECT_EQ(CellOf(11, kColumnSilver), "1999");
    EXPECT_EQ(CellOf(12, kColumnScore), "3005");
    EXPECT_EQ(CellOf(90, kColumnScore), "900");
}

TEST(PlayerRecords, CountsAreBoundedByTheRecord) {
    // 211030 claiming more entries than it holds: only whole entries are read.
    std::vector<uint8_t> record = ScoreRecord(INT_MAX, {1, 2});
    EXPECT_EQ(ScoreEntryUsers(record.data(), record.size()), (std::vector<int32_t>{1, 2}));
    // Two entries take 4 + 104 = 108 bytes. With 107 the second is incomplete and is dropped.
    EXPECT_EQ(ScoreEntryUsers(record.data(), record.size() - 1), (std::vector<int32_t>{1}));
    // Three bytes can't hold even the count.
    EXPECT_TRUE(ScoreEntryUsers(record.data(), 3).empty());
    // One whole entry is there, 4 + 52 = 56 bytes, but a negative count reads as none.
    EXPECT_TRUE(ScoreEntryUsers(ScoreRecord(-5, {1}).data(), 56).empty());
    EXPECT_TRUE(ScoreEntryUsers(nullptr, 0).empty());

    // A hand result's chair count of 2^31 - 1 or below zero: at most 8, at least 0.
    std::vector<uint8_t> result(2104, 0);
    int32_t count = INT_MAX;
    std::memcpy(result.data() + 8, &count, 4);
    // The buffer is long enough for the eight chairs, so here the upper limit decides and not the
    // length.
    EXPECT_EQ(ReadHandScores(result.data(), result.size()).size(), 8u);
    count = -1;
    std::memcpy(result.data() + 8, &count, 4);
    EXPECT_TRUE(ReadHandScores(result.data(), result.size()).empty());
    // A short record holds fewer chairs: only whole level texts are read.
    count = 8;
    std::memcpy(result.data() + 8, &count, 4);
    // Three texts end at 416 + 48 = 464. The five bytes after that are not a whole fourth text, so
    // three chairs are read although the count says 8.
    EXPECT_EQ(ReadHandScores(result.data(), 416 + 16 * 3 + 5).size(), 3u);
    // The record ends inside the count, which occupies bytes 8 to 11.
    EXPECT_TRUE(ReadHandScores(result.data(), 10).empty());
    // An unterminated level text stops at its field; sums are held to 32 bits.
    std::memset(result.data() + 416, 'x', 16 * 8);
    int32_t big = INT_MAX;
    // Both parts of chair 0's score become INT_MAX. Their sum, 4294967294, does not fit 32 bits
    // and is held at INT_MAX instead of wrapping to -2.
    std::memcpy(result.data() + 160, &big, 4);
    std::memcpy(result.data() + 288, &big, 4);
    std::vector<HandChairScore> scores = ReadHandScores(result.data(), result.size());
    ASSERT_EQ(scores.size(), 8u);
    // The neighbouring texts are all x as well, so reading past the field would give more than 16.
    EXPECT_EQ(scores[0].level_text, std::string(16, 'x'));
    EXPECT_EQ(scores[0].score, INT_MAX);
}

// One situation and what the menu must make of it: call_enabled belongs to item 1905,
// permission_enabled and permission_text to item 1906.
struct MenuRow {
    const char* what;
    PlayerMenuFacts facts;
    bool call_enabled;
    bool permission_enabled;
    const char* permission_text;
};

TEST(PlayerMenu, TextsAndStates) {
    // This case has no UiTest fixture, so it sets up the application object itself before using
    // menus.
    ui_test::App();
    PlayerMenuFacts base;
    base.display_name = "东方 [小东]";
    base.name_cell = "东方";
    base.level_cell = "雀圣";
    base.score_cell = "120";
    base.silver_cell = "3000";
    // Copies the base facts and applies one change, so each row of the table states only how it
    // differs from an ordinary player.
    auto with = [&](auto change) {
        PlayerMenuFacts facts = base;
        change(facts);
        return facts;
    };
    // Calling is possible only for another seated player, permitting only for a looker of the own
    // chair. The permission text names the player for lookers, but not while the user is looking
    // on, and turns from 允许 to 禁止 once the permission is given.
    const MenuRow rows[] = {
        {"a player", base, true, false, "允许看牌"},
        {"the own row", with([](PlayerMenuFacts& f) { f.is_own = true; }), false, false, "允许看牌"},
        {"while looking on", with([](PlayerMenuFacts& f) { f.own_looks_on = true; f.is_looker = true;
                                      f.watches_own_chair = true; }),
         false, false, "允许看牌"},
        {"a looker of another chair", with([](PlayerMenuFacts& f) { f.is_looker = true; }), false,
         false, "允许东方看牌"},
        {"a looker of the own chair",
         with([](PlayerMenuFacts& f) { f.is_looker = true; f.watches_own_chair = true; }), false,
         true, "允许东方看牌"},
        {"a permitted looker",
         with([](PlayerMenuFacts& f) { f.is_looker = true; f.watches_own_chair = true;
                                       f.permitted = true; }),
         false, true, "禁止东方看牌"},
    };
    for (const MenuRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Loaded anew for each row, because PreparePlayerMenu changes texts and states in place.
        CIconMenu menu;
        ASSERT_EQ(menu.LoadMenu(130), 1);
        // A reference into the loaded menu, so it is valid only as long as menu lives.
        CIconMenu& popup = *menu.GetSubMenu(0);
        PreparePlayerMenu(popup, row.facts);
        EXPECT_EQ(popup.FindRecord(1900)->TextUtf8(), "东方 [小东]");
        EXPECT_EQ(popup.FindRecord(1902)->TextUtf8(), "级别：雀圣");
        EXPECT_EQ(popup.FindRecord(1903)->TextUtf8(), "积分：120分");
        EXPECT_EQ(popup.FindRecord(1904)->TextUtf8(), "银子：3000两");
        EXPECT_EQ(popup.GetDefaultItem(), 1901u);
        auto enabled = [&](uint32_t id) {
            // An item counts as enabled only if neither of the two flags is set.
            return (popup.FindRecord(id)->flags & (MF_GRAYED | MF_DISABLED)) == 0;
        };
        EXPECT_EQ(enabled(1905), row.call_enabled);
        EXPECT_EQ(enabled(1906), row.permission_enabled);
        EXPECT_EQ(popup.FindRecord(1906)->TextUtf8(), row.permission_text);
        // The second part of the result is the position in the popup.
        EXPECT_EQ(popup.FindItem(1904).second, 6);  // level first: 1902, 1903, 1904
    }
    // Silver first with room option bit 2.
    CIconMenu menu;
    ASSERT_EQ(menu.LoadMenu(130), 1);
    PreparePlayerMenu(*menu.GetSubMenu(0), with([](PlayerMenuFacts& f) { f.silver_first = true; }));
    CIconMenu& popup = *menu.GetSubMenu(0);
    // The three figures keep positions 4 to 6; silver moves to the front and the level and score
    // shift down by one.
    EXPECT_EQ(popup.ItemAt(4)->command, 1904u);
    EXPECT_EQ(popup.ItemAt(4)->TextUtf8(), "银子：3000两");
    EXPECT_EQ(popup.ItemAt(5)->command, 1902u);
    EXPECT_EQ(popup.ItemAt(6)->command, 1903u);
    // The reordering must neither lose nor double an item.
    EXPECT_EQ(popup.GetMenuItemCount(), 11);
}

}  // namespace
