// The game-data store: chair mapping, the record offsets its queries read, the hand-start
// merge, the hand result's entries, the chat summaries and the pane sizes.
#include "client/app/game_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "rules/record_io.h"
#include "testbed/server/notify_records.h"

namespace {

using table_record::Get32;
using table_record::Put32;

// Stands in for the client's window and seat state: the overrides return plain fields, and the
// mapper asks for them on each call, so a test can change own_chair or the screen size between two
// queries and see the new answer without reloading a record.
class TestData : public CMainGameData {
public:
    int own_chair = 0;
    int screen_width = 1280;
    int screen_height = 1024;
    std::vector<std::string> names = {"甲", "乙", "丙", "丁"};

protected:
    int OwnChair() const override { return own_chair; }
    int ScreenWidth() const override { return screen_width; }
    int ScreenHeight() const override { return screen_height; }
    // The limit is inclusive, so the 600-pixel-high screen in PaneSizes counts as small.
    int IsSmallScreen() const override { return screen_height <= 600; }
    std::string ChairPlayerName(int chair) const override {
        // A chair without a player, such as the -1 of a drawn hand, gives an empty name instead of
        // indexing outside the vector.
        return chair >= 0 && chair < 4 ? names[chair] : std::string();
    }
};

const uint8_t* Bytes(const void* record) {
    return static_cast<const uint8_t*>(record);
}

TEST(ChairMapper, FourPlayersOwnChairTwo) {
    TestData data;
    data.own_chair = 2;
    // Sides count on from the own chair, which sits at side 3: side = (chair - own + 3) % 4. With
    // own chair 2, chair 3 gives 4 % 4 = 0 and chair 0 gives 1.
    const int sides[4] = {1, 2, 3, 0};  // of chairs 0..3
    for (int chair = 0; chair < 4; ++chair) {
        EXPECT_EQ(data.ChairToSide(chair), sides[chair]) << chair;
        EXPECT_EQ(data.SideToChair(sides[chair]), chair) << chair;
    }
    EXPECT_EQ(data.NextChair(3), 0);
    EXPECT_EQ(data.PrevChair(0), 3);
    EXPECT_EQ(data.OppositeSide(3), 1);
    // 4 and 8 would wrap to a valid chair under a bare modulo, and the INT limits would overflow
    // if arithmetic came before the range check. Each must come back as -1.
    for (int bad : {-1, 4, 8, INT_MAX, INT_MIN}) {
        EXPECT_EQ(data.ChairToSide(bad), -1) << bad;
        EXPECT_EQ(data.NextChair(bad), -1) << bad;
        EXPECT_EQ(data.PrevChair(bad), -1) << bad;
        EXPECT_EQ(data.SideToChair(bad), -1) << bad;
    }
}

TEST(ChairMapper, ThreePlayersLeaveTheTopEmpty) {
    TestData data;
    data.SetPlayerCount(3);
    data.own_chair = 0;
    EXPECT_EQ(data.ChairToSide(1), 0);
    EXPECT_EQ(data.ChairToSide(2), 2);
    EXPECT_EQ(data.ChairToSide(0), 3);
    // With side 1 empty, the turn order runs 3, 0, 2 and back to 3, so stepping on from side 0
    // must skip the top.
    EXPECT_EQ(data.NextSide(0), 2);
    EXPECT_EQ(data.PrevSide(2), 0);
    EXPECT_EQ(data.NextSide(3), 0);
    for (int own = 0; own < 3; ++own) {
        data.own_chair = own;
        for (int chair = 0; chair < 3; ++chair) {
            EXPECT_NE(data.ChairToSide(chair), 1) << own << " " << chair;
        }
    }
    // Flank sides by player count; other counts are refused and keep the last one.
    struct Row {
        // a and b are the expected outputs for one side, lower side first. At three players side 0
        // is flanked by 2 and 3, since 1 is empty. The last row passes a side that does not exist
        // and expects -1 in both outputs.
        int count, side, a, b;
    } rows[] = {{4, 0, 1, 3}, {4, 2, 1, 3}, {4, 1, 0, 2}, {4, 3, 0, 2},  {3, 0, 2, 3},
                {3, 1, 0, 2}, {3, 3, 0, 2}, {3, 2, 0, 3}, {3, 7, -1, -1}};
    for (const Row& row : rows) {
        data.SetPlayerCount(row.count);
        // 9 is neither a side nor the -1 for a bad side, so an output the call fails to write
        // shows up in the comparison.
        int a = 9, b = 9;
        data.GetFlankSides(row.side, &a, &b);
        EXPECT_EQ(a, row.a) << row.count << " " << row.side;
        EXPECT_EQ(b, row.b) << row.count << " " << row.side;
    }
    // The last row of the table left the count at 3, and the refused 0 must not replace it.
    data.SetPlayerCount(0);
    EXPECT_EQ(data.GetPlayerCount(), 3);
    int a = 9, b = 9;
    data.GetOtherSides(0, &a, &b);
    // Both outputs are packed into one number to check their order too: a = 2 and b = 1 give 21.
    // The next call reuses a and b without resetting them, because its expectation is measured
    // against these values.
    EXPECT_EQ(a * 10 + b, 21);
    data.GetOtherSides(3, &a, &b);
    EXPECT_EQ(a * 10 + b, 21);  // unchanged
}

// Every own chair at three and four players: the own chair at the bottom (3), the next chair
// on the left (0), the opposite one at the top (1, empty at three players), the previous one
// on the right (2).
TEST(ChairMapper, EveryOwnChairAtThreeAndFourPlayers) {
    struct Row {
        int players;
        int own;
        // Three-player rows give only three values. The fourth is zero-filled and is not read,
        // because the loop below stops at row.players.
        int sides[4];  // of chairs 0..players-1
    } rows[] = {
        {4, 0, {3, 0, 1, 2}}, {4, 1, {2, 3, 0, 1}}, {4, 2, {1, 2, 3, 0}}, {4, 3, {0, 1, 2, 3}},
        {3, 0, {3, 0, 2}},    {3, 1, {2, 3, 0}},    {3, 2, {0, 2, 3}},
    };
    for (const Row& row : rows) {
        TestData data;
        data.SetPlayerCount(row.players);
        data.own_chair = row.own;
        for (int chair = 0; chair < row.players; ++chair) {
            SCOPED_TRACE(testing::Message() << row.players << " players, own chair " << row.own
                                            << ", chair " << chair);
            EXPECT_EQ(data.ChairToSide(chair), row.sides[chair]);
            EXPECT_EQ(data.SideToChair(row.sides[chair]), chair);
        }
    }
}

// Words written at the record's offsets by hand, not through the struct, so that a wrong
// offset in the layout or in a query shows.
TEST(GameData, QueriesReadTheirOffsets) {
    // The sizes are asserted first because the offsets below mean nothing in a record of another
    // size. A hand result is a fixed part of 2104 bytes plus 172 per entry, so three entries take
    // 2620.
    ASSERT_EQ(TABLE_STATE_RECORD_SIZE, 6712u);
    ASSERT_EQ(HAND_START_RECORD_SIZE, 952u);
    ASSERT_EQ(HandResultSize(0), 2104u);
    ASSERT_EQ(HandResultSize(3), 2104u + 3 * 172u);
    uint8_t state[TABLE_STATE_RECORD_SIZE] = {};
    // Offsets count bytes from the start of the record. The flags value 0x101 sets bits 0 and 8,
    // which lets GetStartFlag1 and GetStartFlag256 both be checked against the same word.
    struct Word {
        size_t offset;
        int32_t value;
        int (CMJGameData::*query)();
    } words[] = {
        {32, 7, &CMJGameData::GetHandNo},         {36, 50, &CMJGameData::GetBaseSilver},
        {40, 5, &CMJGameData::GetBaseScore},      {44, 2, &CMJGameData::GetBankerChair},
        {48, 3, &CMJGameData::GetStartWord48},    {52, 1, &CMJGameData::GetStartWord52},
        {56, 0x101, &CMJGameData::GetStartFlags}, {60, 8, &CMJGameData::GetStartWord60},
        {72, 15, &CMJGameData::GetStartWord72},   {76, 76, &CMJGameData::GetStartWord76},
        {84, 1, &CMJGameData::IsSilverMode},      {88, 1, &CMJGameData::IsNoQuitMode},
        {108, 1, &CMJGameData::GetStartWord108},  {112, 1, &CMJGameData::GetStartWord112},
        {116, 1, &CMJGameData::GetStartWord116},  {120, 1, &CMJGameData::GetStartWord120},
        {124, 1, &CMJGameData::GetStartWord124},  {128, 12, &CMJGameData::GetStartWord128},
        {132, 20, &CMJGameData::GetJokerWallPos}, {136, 31, &CMJGameData::GetJokerTile},
        {140, 32, &CMJGameData::GetStartWord140}, {144, 33, &CMJGameData::GetStartWord144},
        {148, 4, &CMJGameData::GetStartWord148},  {152, 60, &CMJGameData::GetStartWord152},
        {156, 8, &CMJGameData::GetStartWord156},  {160, 2, &CMJGameData::GetStartWord160},
    };
    for (const Word& w : words) {
        Put32(state + w.offset, w.value);
    }
    // The dice fill the four words at 92 to 104, between the table's entries for 88 and 108.
    // Values 1 to 4 let their order be read back as 1234.
    for (int die = 0; die < 4; ++die) {
        Put32(state + 92 + 4 * die, die + 1);
    }
    // One count per chair in the words 4852 to 4864, each different, so chair 3 must answer 13 + 3
    // = 16.
    for (int chair = 0; chair < 4; ++chair) {
        Put32(state + 4852 + 4 * chair, 13 + chair);
    }
    // The own hand is a list of 32 words ended by the first -1: tiles 0 to 12 followed by -1 count
    // as 13.
    for (int i = 0; i < 32; ++i) {
        Put32(state + 4868 + 4 * i, i < 13 ? i : -1);
    }
    Put32(state + 6692, -1);
    TestData data;
    EXPECT_EQ(data.GetHandNo(), 0);
    ASSERT_EQ(data.SetTableStateData(state, sizeof(state)), 1);
    for (const Word& w : words) {
        EXPECT_EQ((data.*w.query)(), w.value) << "offset " << w.offset;
    }
    EXPECT_EQ(data.GetStartFlag1(), 1);
    EXPECT_EQ(data.GetStartFlag256(), 1);
    // The word holds 33, but the query answers only whether it is set, hence 1.
    EXPECT_EQ(data.HasStartWord144(), 1);
    int dice[4];
    data.GetDice(dice);
    EXPECT_EQ(dice[0] * 1000 + dice[1] * 100 + dice[2] * 10 + dice[3], 1234);
    EXPECT_EQ(data.GetHandCount(3), 16);
    EXPECT_EQ(data.GetHandCount(4), 0);
    EXPECT_EQ(data.GetHandCount(-1), 0);
    int hand[32];
    EXPECT_EQ(data.GetOwnHandList(hand), 13);
    EXPECT_EQ(hand[12], 12);
    // The body pointer lies 196 bytes into the stored record, right after the header, so stepping
    // back 196 and on 44 must reach the banker chair word, 2.
    EXPECT_EQ(Get32(data.GetTableStateBody() - 196 + 44), 2);
    // The setter writes into the stored record itself, so the raw word at offset 56 has to change
    // as well as the query's answer.
    data.SetStartFlags(0);
    EXPECT_EQ(Get32(Bytes(data.GetTableState()) + 56), 0);
    // A full list without -1 counts 32.
    for (int i = 0; i < 32; ++i) {
        Put32(state + 4868 + 4 * i, i);
    }
    ASSERT_EQ(data.SetTableStateData(state, sizeof(state)), 1);
    EXPECT_EQ(data.GetOwnHandList(hand), 32);
}

TEST(GameData, TableStateRepliesOfEveryLength) {
    TestData data;
    // The buffer is 100 bytes longer than the record, to serve as the overlong reply.
    uint8_t state[TABLE_STATE_RECORD_SIZE + 100] = {};
    Put32(state + 32, 9);
    Put32(state + 6692, -1);
    Put32(state + 6708, 77);  // the last word
    // Longer replies are cut to the record; shorter ones zero the rest.
    ASSERT_EQ(data.SetTableStateData(state, sizeof(state)), 1);
    EXPECT_EQ(Get32(Bytes(data.GetTableState()) + 6708), 77);
    // 100 bytes still cover the hand number at 32 but end long before 6708. The 77 left there by
    // the previous reply must become 0, otherwise old and new state would mix.
    ASSERT_EQ(data.SetTableStateData(state, 100), 1);
    EXPECT_EQ(data.GetHandNo(), 9);
    EXPECT_EQ(Get32(Bytes(data.GetTableState()) + 6708), 0);
    // A null pointer counts as an empty reply whatever length is passed: it is accepted and clears
    // the record, so the hand number falls from 9 to 0.
    EXPECT_EQ(data.SetTableStateData(nullptr, 50), 1);
    EXPECT_EQ(data.GetHandNo(), 0);
    // A chair or count outside its array is refused and changes nothing.
    Put32(state + 32, 11);
    // Word 44 is the banker chair, and 9 is no chair. The 11 written at 32 would show if the
    // record were copied before the check.
    Put32(state + 44, 9);
    EXPECT_EQ(data.SetTableStateData(state, sizeof(state)), 0);
    EXPECT_EQ(data.GetHandNo(), 0);
}

TEST(GameData, HandStartMergesSixRangesAndKeepsTheRest) {
    TestData data;
    // An old state whose every byte is known (within what the reader accepts).
    TABLE_STATE_RECORD old;
    // The fill marks bytes the merge must leave alone. As an integer it is 0x11111111, far outside
    // any chair or count, so the header, melds and hand counts are replaced below; otherwise the
    // reader would refuse this state.
    std::memset(&old, 0x11, sizeof(old));
    old.header = testbed::notify::FixtureHandStart(1, 0).header;
    std::memset(&old.melds, 0, sizeof(old.melds));
    for (int& count : old.nHandCount) {
        count = 5;
    }
    old.nIndicatorPos2 = 3;
    for (int chair = 0; chair < 4; ++chair) {
        old.nScoreHistory[chair][0] = 40 + chair;
        old.nChairState[chair] = chair;
    }
    uint8_t old_bytes[TABLE_STATE_RECORD_SIZE];
    ASSERT_EQ(WriteTableStateRecord(old, old_bytes, sizeof(old_bytes)), TABLE_STATE_RECORD_SIZE);
    ASSERT_EQ(data.SetTableStateData(old_bytes, sizeof(old_bytes)), 1);

    HAND_START_RECORD start = testbed::notify::FixtureHandStart(2, 3);
    // Values set apart from the old state, so that the merged flower and indicator words can be
    // told from kept ones.
    start.nFlowers[2][0] = 140;
    start.nFlowerCount[2] = 1;
    start.nIndicatorPos2 = 17;
    const testbed::Bytes start_bytes = testbed::notify::HandStart(start);
    ASSERT_EQ(data.SetStartData(start_bytes.data(), start_bytes.size()), 1);

    // Each row says which bytes of the hand start land where in the table state. Byte 200 of the
    // hand start, for example, lies 4 into the second range and goes to 4856, the hand count of
    // chair 1. The ranges add up to 936 bytes; the last 16 of the 952 are not merged.
    struct Range {
        size_t from, bytes, to;
    } ranges[] = {{0, 196, 0},      {196, 16, 4852}, {212, 128, 4868},
                  {340, 576, 4228}, {916, 16, 4804}, {932, 4, 6692}};
    // For every byte of the table state, the hand-start byte it must come from, or -1 where the
    // old byte must survive. source[4856] becomes 200.
    std::vector<int> source(TABLE_STATE_RECORD_SIZE, -1);
    for (const Range& r : ranges) {
        for (size_t i = 0; i < r.bytes; ++i) {
            source[r.to + i] = static_cast<int>(r.from + i);
        }
    }
    const uint8_t* now = Bytes(data.GetTableState());
    for (size_t i = 0; i < TABLE_STATE_RECORD_SIZE; ++i) {
        const int expected = source[i] < 0 ? old_bytes[i] : start_bytes[source[i]];
        ASSERT_EQ(now[i], expected) << "byte " << i;
    }
    EXPECT_EQ(data.GetHandNo(), 2);
    EXPECT_EQ(data.GetBankerChair(), 3);
    // 43 is the 40 + 3 written into the old state: score history and chair states are outside the
    // six ranges and outlive a new hand.
    EXPECT_EQ(data.GetTableState()->nScoreHistory[3][0], 43);
    EXPECT_EQ(data.GetTableState()->nChairState[2], 2);

    // Short or out-of-range hand starts are refused and change nothing.
    EXPECT_EQ(data.SetStartData(start_bytes.data(), start_bytes.size() - 1), 0);
    // Each chair has room for 36 flowers (576 bytes / 4 chairs / 4 bytes), so 37 is the first
    // count that would run past its row.
    start.nFlowerCount[1] = 37;
    const testbed::Bytes bad = testbed::notify::HandStart(start);
    EXPECT_EQ(data.SetStartData(bad.data(), bad.size()), 0);
    EXPECT_EQ(data.GetTableState()->melds.nFlowerCount[1], 0);
}

TEST(GameData, HandResultKeepsOnlyItsOwnEntries) {
    TestData data;
    using testbed::notify::FixtureHandResult;
    using testbed::notify::HandResult;
    // The fixture takes the hand number, the winning chairs and the number of entries.
    testbed::Bytes four = HandResult(FixtureHandResult(1, {0}, 4));
    ASSERT_EQ(data.SetResultData(four.data(), four.size()), 1);
    EXPECT_EQ(data.GetResultEntryCount(), 4);
    ASSERT_NE(data.FindResultEntry(3), nullptr);
    EXPECT_EQ(data.FindResultEntry(3)->nMultiplier, 4);

    // A 2-entry result after a 4-entry one: entries 2 and 3 are gone, not found.
    testbed::Bytes two = HandResult(FixtureHandResult(2, {1}, 2));
    ASSERT_EQ(data.SetResultData(two.data(), two.size()), 1);
    EXPECT_EQ(data.GetResultEntryCount(), 2);
    EXPECT_EQ(data.FindResultEntry(3), nullptr);
    EXPECT_EQ(data.FindResultEntry(2), nullptr);
    ASSERT_NE(data.FindResultEntry(1), nullptr);
    // Not being found is not enough: the bytes of entries 2 and 3, from 344 up to 688, must be
    // zeroed so that nothing of the earlier result stays in the record.
    const uint8_t* entries = Bytes(data.GetResultRecord()->entries);
    for (size_t i = 2 * RESULT_ENTRY_SIZE; i < 4 * RESULT_ENTRY_SIZE; ++i) {
        ASSERT_EQ(entries[i], 0) << i;
    }

    // More entries announced than kept or than present are cut; the fixed part stays.
    testbed::Bytes six = HandResult(FixtureHandResult(3, {2}, 4));
    // The buffer grows to 2104 + 6 * 172 = 3136 bytes, so six entries really are present and only
    // the store's room for four limits the count. Word 724 is the announced count.
    six.resize(HandResultSize(6));
    Put32(six.data() + 724, 6);
    ASSERT_EQ(data.SetResultData(six.data(), six.size()), 1);
    EXPECT_EQ(data.GetResultEntryCount(), 4);
    Put32(six.data() + 724, 4);
    // 2376 bytes hold the fixed part, one entry and 100 bytes of a second. An incomplete entry is
    // dropped, leaving 1 although 4 are announced.
    ASSERT_EQ(data.SetResultData(six.data(), HandResultSize(1) + 100), 1);
    EXPECT_EQ(data.GetResultEntryCount(), 1);
    EXPECT_EQ(data.GetWinnerChair(), 2);
    // A negative count is treated as no entries and the result is still accepted, unlike the bad
    // winner chair below.
    Put32(six.data() + 724, -5);
    ASSERT_EQ(data.SetResultData(six.data(), six.size()), 1);
    EXPECT_EQ(data.GetResultEntryCount(), 0);

    // Too short, or a winner outside the chairs: refused, the last result stays.
    EXPECT_EQ(data.SetResultData(six.data(), HAND_RESULT_RECORD_SIZE - 1), 0);
    // Word 680 is the winner chair. 8 is refused, while the -1 of a drawn hand is a valid value.
    Put32(six.data() + 680, 8);
    EXPECT_EQ(data.SetResultData(six.data(), six.size()), 0);
    EXPECT_EQ(data.GetWinnerChair(), 2);

    int hand[32];
    EXPECT_EQ(data.GetResultHandList(1, hand), 13);
    EXPECT_EQ(hand[0], 1);
    // For a chair out of range the caller's buffer is still reset: hand[0] goes from 1 to the end
    // marker -1, so the previous chair's tiles cannot be taken for this one's.
    EXPECT_EQ(data.GetResultHandList(4, hand), 0);
    EXPECT_EQ(hand[0], -1);
    EXPECT_EQ(data.GetResultHandList(-1, hand), 0);
}

TEST(GameData, SummariesAndScoreHistory) {
    TestData data;
    using testbed::notify::FixtureHandResult;
    using testbed::notify::HandResult;
    HAND_START_RECORD start = testbed::notify::FixtureHandStart(4, 1);
    testbed::Bytes start_bytes = testbed::notify::HandStart(start);
    ASSERT_EQ(data.SetStartData(start_bytes.data(), start_bytes.size()), 1);
    EXPECT_EQ(data.GetBankerSummary(),
              "【第4局】庄：<c=255>乙 <>\r\n         基：<c=255>5<> 分\r\n");
    // Silver mode changes both the amount and the unit of the base: 5 分 from the base score
    // becomes 50 两 from the base silver.
    start.header.nSilverMode = 1;
    start_bytes = testbed::notify::HandStart(start);
    ASSERT_EQ(data.SetStartData(start_bytes.data(), start_bytes.size()), 1);
    EXPECT_EQ(data.GetBankerSummary(),
              "【第4局】庄：<c=255>乙 <>\r\n         基：<c=255>50<> 两\r\n");

    // An empty winner list makes a drawn hand, which names no winner in the summary.
    testbed::Bytes drawn = HandResult(FixtureHandResult(4, {}));
    ASSERT_EQ(data.SetResultData(drawn.data(), drawn.size()), 1);
    EXPECT_EQ(data.IsDrawnHand(), 1);
    EXPECT_EQ(data.GetWinnerChair(), -1);
    EXPECT_EQ(data.GetHandSummary(), "【第4局】流局。<>\r\n");
    testbed::Bytes two = HandResult(FixtureHandResult(4, {0, 2}));
    ASSERT_EQ(data.SetResultData(two.data(), two.size()), 1);
    EXPECT_EQ(data.GetResultFlag1000000(), 1);
    EXPECT_EQ(data.GetHandSummary(), "【第4局】胡：<c=255>甲,丙 <>\r\n");

    int32_t words[16];
    int32_t history[4][100] = {};
    for (int i = 0; i < 16; ++i) {
        words[i] = 100 + i;
    }
    // The last cell of the history, at (3 * 100 + 99) * 4 = 1596 bytes from its start, proves that
    // the whole 4 by 100 table is copied.
    history[3][99] = -7;
    // Must be set before SetScoreHistory: the 16 words end at 5056 and the history starts at 5076,
    // and the call has to leave the words between them, from 5060 on, as they are.
    data.GetTableState()->nReserved2[0] = 1;  // the quit counts the client keeps
    data.SetScoreHistory(words, history);
    const uint8_t* state = Bytes(data.GetTableState());
    EXPECT_EQ(Get32(state + 4996), 100);
    EXPECT_EQ(Get32(state + 5056), 115);
    EXPECT_EQ(Get32(state + 5060), 1);
    EXPECT_EQ(Get32(state + 5076 + 1596), -7);
}

TEST(GameData, PaneSizes) {
    TestData data;
    data.screen_width = 1024;
    data.screen_height = 600;
    EXPECT_EQ(data.GetLayoutTablePaneWidth(), 786);
    EXPECT_EQ(data.GetPlayerPaneHeight(), 120);
    EXPECT_EQ(data.GetAdvertPaneHeight(), 132);
    EXPECT_EQ(data.GetScorePaneHeight(), 100);
    EXPECT_EQ(data.GetOperatePaneHeight(), 36);
    // On the small screen this seat word doubles the operate pane from 36 to 72. It stays 2 for
    // the checks below, where the large screen gives 36 regardless.
    data.SetSeatWord3(2);
    EXPECT_EQ(data.GetOperatePaneHeight(), 72);
    data.screen_width = 1280;
    data.screen_height = 1024;
    EXPECT_EQ(data.GetLayoutTablePaneWidth(), 995);
    EXPECT_EQ(data.GetPlayerPaneHeight(), 200);
    EXPECT_EQ(data.GetOperatePaneHeight(), 36);
    EXPECT_EQ(data.GetNamePlateWidth(), 250);
    EXPECT_EQ(data.GetBaseLabel(), "基");
    EXPECT_EQ(data.GetKongWord(), "杠");
}

// The mahjong level has no storage: every query answers 0 without a record.
TEST(GameData, MahjongLevelWithoutStorage) {
    // The base class is used directly, since TestData would bring the record that CMainGameData
    // holds.
    CMJGameData data;
    EXPECT_EQ(data.GetTableState(), nullptr);
    EXPECT_EQ(data.GetHandNo(), 0);
    EXPECT_EQ(data.HasStartWord144(), 0);
    EXPECT_EQ(data.SetStartData(nullptr, 0), 0);
    EXPECT_EQ(data.GetBankerSummary(), "");
    // With no record to write to, the setter must drop the value instead of following a null
    // pointer, so the flags still read 0.
    data.SetStartFlags(5);
    EXPECT_EQ(data.GetStartFlags(), 0);
}

}  // namespace
