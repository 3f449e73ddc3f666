// The table model: tile-id rules, tile lists, the records' addressing, the loaders from the
// kept table state (bounded against every count and chair it takes) and the base operations
// the product keeps.
#include "tests/table/table_test_util.h"

namespace {

using namespace table_test;

TEST(TableTileRules, SuitFaceAndColumn) {
    Table t;
    CMainGameSystem& g = t.game;
    // Suits 0 to 2 have 36 ids each, suit 3 has 28 and suits 4 and 5 have eight each. Within suits
    // 0 to 3 the faces repeat: 114 is (114 - 108) mod 7 + 1 = 7. The column is suit * 9 + face - 1
    // up to 135, so 71 gives 9 + 8 = 17; the flowers go on from 34, and 148 to 151 share column 46
    // with the tile back.
    const struct {
        int id, suit, face, column;
    } cases[] = {
        {0, 0, 1, 0},      {35, 0, 9, 8},     {36, 1, 1, 9},    {71, 1, 9, 17},
        {72, 2, 1, 18},    {107, 2, 9, 26},   {108, 3, 1, 27},  {114, 3, 7, 33},
        {135, 3, 7, 33},   {136, 4, 1, 34},   {143, 4, 8, 41},  {144, 5, 1, 42},
        {147, 5, 4, 45},   {148, 5, 5, 46},   {151, 5, 8, 46},  {152, -1, 0, 0},
        {199, -1, 0, 0},   {200, -1, 0, 46},  {-1, 0, 0, 46},   {-9, 0, 0, 46},
    };
    // Ids off the table have fixed answers too: a negative id reports suit 0 with face 0, so suit
    // alone does not tell it from a real tile, while 152 and up report suit -1.
    for (const auto& c : cases) {
        EXPECT_EQ(g.TileSuit(c.id), c.suit) << c.id;
        EXPECT_EQ(g.TileFace(c.id), c.face) << c.id;
        EXPECT_EQ(g.TileImageColumn(c.id), c.column) << c.id;
    }
}

TEST(TableTileRules, KindIdsAndOtherCopies) {
    Table t;
    int kinds[4];
    // The four copies lie 9 apart in the number suits and 7 apart among the honours, lowest first:
    // 10 is face 2, whose first copy is 1, then 10, 19 and 28.
    t.game.TileKindIds(10, kinds);
    EXPECT_EQ(std::vector<int>(kinds, kinds + 4), (std::vector<int>{1, 10, 19, 28}));
    t.game.TileKindIds(110, kinds);
    EXPECT_EQ(std::vector<int>(kinds, kinds + 4), (std::vector<int>{110, 117, 124, 131}));
    int copies[3];
    // The same list without the tile asked about, still ascending.
    t.game.OtherTileCopies(10, copies);
    EXPECT_EQ(std::vector<int>(copies, copies + 3), (std::vector<int>{1, 19, 28}));
    t.game.OtherTileCopies(131, copies);
    EXPECT_EQ(std::vector<int>(copies, copies + 3), (std::vector<int>{110, 117, 124}));
    // A flower has no other copies.
    t.game.OtherTileCopies(140, copies);
    EXPECT_EQ(std::vector<int>(copies, copies + 3), (std::vector<int>{-1, -1, -1}));
}

TEST(TableTileRules, OrderKeyOfTheSubstitute) {
    Table t;
    // A reference into the application's record: the changes below take effect at the next call,
    // with no loader in between.
    TABLE_STATE_RECORD& state = t.app->State();
    // Jokers: 5 characters (ids 4, 13, 22, 31); the substitute is white dragon (114 ...).
    state.header.nJoker1 = 4;
    state.header.nJoker2 = -1;
    const int substitute = 114;
    ASSERT_NE(t.game.IsSubstituteTile(substitute), 0);
    state.header.nRuleBit31 = 0;
    // With the rule bit clear the substitute sorts in the joker's place, suit 0 face 5. With it
    // set it keeps its own key, suit 3 face 7, which is 37.
    EXPECT_EQ(t.game.TileOrderKey(substitute), 0 * 10 + 5);
    EXPECT_EQ(t.game.TileOrderKeyOf(substitute), 5);
    state.header.nRuleBit31 = 1;
    EXPECT_EQ(t.game.TileOrderKey(substitute), 3 * 10 + 7);
    // An ordinary tile keeps suit * 10 + face: 40 is suit 1, face 5.
    EXPECT_EQ(t.game.TileOrderKey(40), 15);
    // A joker is a kind and not one id: 13 is a copy of 4, while 14 is the next face.
    EXPECT_NE(t.game.IsJokerTile(13), 0);
    EXPECT_EQ(t.game.IsJokerTile(14), 0);
    EXPECT_NE(t.game.IsFlowerTile(136), 0);
    EXPECT_EQ(t.game.IsFlowerTile(135), 0);
}

TEST(TableTileRules, Lists) {
    Table t;
    int list[kTileListSize];
    // Clearing returns -1, and the count of 0 shows that no entry is left looking like a tile.
    EXPECT_EQ(t.game.ClearTileList(list), -1);
    EXPECT_EQ(t.game.CountListTiles(list), 0);
    list[3] = 7;
    list[9] = 7;
    // Tile 0 in the last place checks both that 0 counts as a tile and that the count reaches
    // index 31.
    list[31] = 0;
    EXPECT_EQ(t.game.CountListTiles(list), 3);
    // Both entries of 7 go in one call, and the tile at index 31 is not moved up to close the
    // gaps.
    t.game.RemoveFromList(list, 7);
    EXPECT_EQ(t.game.CountListTiles(list), 1);
    EXPECT_EQ(list[31], 0);
}

TEST(TableModel, RecordsAreAddressedWithinTheirAreas) {
    Table t;
    TABLE_TILES& tiles = t.game.Tiles();
    // The wall belongs to no seat, so seat 9 is accepted here; in the same way the current discard
    // takes slot 99, having one record for each seat.
    EXPECT_EQ(t.game.GetTileRecord(kAreaWall, 9, 167), &tiles.wall[167]);
    EXPECT_EQ(t.game.GetTileRecord(kAreaHand, 2, 31), &tiles.hands[2][31]);
    // Hand and meld areas address the same 32 records, so a write through one is seen through the
    // other.
    EXPECT_EQ(t.game.GetTileRecord(kAreaMeld, 2, 31), &tiles.hands[2][31]);
    EXPECT_EQ(t.game.GetTileRecord(kAreaFlower, 1, 35), &tiles.flowers[1][35]);
    EXPECT_EQ(t.game.GetTileRecord(kAreaPool, 3, 0), &tiles.pools[3][0]);
    EXPECT_EQ(t.game.GetTileRecord(kAreaCurrent, 0, 99), &tiles.current[0]);
    // The first slot past each area, negative seats and slots, and area numbers that do not exist:
    // a null pointer is the answer to all of them.
    const struct {
        int area, seat, slot;
    } outside[] = {{kAreaWall, 0, 168}, {kAreaWall, 0, -1},  {kAreaHand, -1, 0},
                   {kAreaHand, 4, 0},   {kAreaHand, 0, 32},  {kAreaFlower, 0, 36},
                   {kAreaPool, 0, -1},  {kAreaCurrent, -1, 0}, {0, 0, 0},
                   {7, 0, 0}};
    for (const auto& c : outside) {
        EXPECT_EQ(t.game.GetTileRecord(c.area, c.seat, c.slot), nullptr)
            << c.area << "/" << c.seat << "/" << c.slot;
    }
    EXPECT_EQ(t.game.HasDrawnTile(-1), 0);
    // Slot 0 is the drawn tile's place, apart from the hand proper, which starts at slot 1.
    tiles.hands[1][0].bUsed = 1;
    EXPECT_EQ(t.game.HasDrawnTile(1), 1);
    // A back in slot 1 makes the whole hand count as unknown.
    tiles.hands[1][1].nTileId = 200;
    EXPECT_EQ(t.game.IsHandKnown(1), 0);
    tiles.hands[1][1].nTileId = 12;
    EXPECT_EQ(t.game.IsHandKnown(1), 1);
}

// A kept state of a 4-player table with own chair 2: chair c sits at view seat (c + 2) mod 4
// ... precisely chairs 0, 1, 2, 3 at seats 1, 2, 3, 0.
struct StateTable : Table {
    // The lists are filled with -1 because a zero would be read as tile 0. The turn chair starts
    // as nobody, so a test that needs a drawn tile sets it.
    StateTable() {
        app->chair = 2;
        TABLE_STATE_RECORD& s = app->State();
        for (auto& list : s.melds.nDiscards) {
            std::fill(std::begin(list), std::end(list), -1);
        }
        for (auto& list : s.melds.nFlowers) {
            std::fill(std::begin(list), std::end(list), -1);
        }
        std::fill(std::begin(s.nOwnHand), std::end(s.nOwnHand), -1);
        s.header.nTurnChair = -1;
    }
};

TEST(TableLoaders, DiscardsAndFlowersStopAtMinusOne) {
    StateTable t;
    TABLE_STATE_RECORD& s = t.app->State();
    // The count claims four, but the -1 at index 2 ends the list, so two tiles arrive. Chair 0 is
    // at seat 1.
    s.melds.nDiscardCount[0] = 4;
    s.melds.nDiscards[0][0] = 5;
    s.melds.nDiscards[0][1] = 6;
    s.melds.nDiscards[0][2] = -1;
    s.melds.nDiscards[0][3] = 8;  // after the end: not loaded
    s.melds.nFlowerCount[3] = 2;
    s.melds.nFlowers[3][0] = 136;
    s.melds.nFlowers[3][1] = 141;
    t.game.LoadDiscardsFromState();
    t.game.LoadFlowersFromState();
    const TABLE_TILES& tiles = t.game.Tiles();
    EXPECT_EQ(tiles.pools[1][0].nTileId, 5);
    EXPECT_EQ(tiles.pools[1][1].nTileId, 6);
    EXPECT_EQ(tiles.pools[1][1].bUsed, 1);
    EXPECT_EQ(tiles.pools[1][2].bUsed, 0);
    EXPECT_EQ(tiles.pools[1][3].bUsed, 0);
    EXPECT_EQ(tiles.flowers[0][0].nTileId, 136);
    EXPECT_EQ(tiles.flowers[0][1].nTileId, 141);
    EXPECT_EQ(tiles.flowers[0][1].bUsed, 1);
}

TEST(TableLoaders, OwnHandWithTheDrawnTileAtTheTurnSeat) {
    StateTable t;
    TABLE_STATE_RECORD& s = t.app->State();
    s.header.nStatus = 0x101;
    s.header.nTurnChair = 2;  // the own chair: the own seat holds a drawn tile
    s.nHandCount[2] = 3;
    s.nOwnHand[0] = 11;
    s.nOwnHand[1] = 22;
    s.nOwnHand[2] = 33;
    TABLE_TILES& tiles = t.game.Tiles();
    tiles.hands[0][0].bUsed = 1;  // cleared: slot 0 of every seat loses its tile first
    t.game.LoadOwnHandFromState();
    EXPECT_EQ(tiles.hands[0][0].bUsed, 0);
    // With the own chair at turn the hand starts at the drawn slot: three tiles fill slots 0 to 2.
    EXPECT_EQ(tiles.hands[3][0].nTileId, 11);
    EXPECT_EQ(tiles.hands[3][2].nTileId, 33);
    EXPECT_EQ(tiles.hands[3][2].bStanding, 1);
    EXPECT_EQ(tiles.hands[3][3].bUsed, 0);

    // Another chair at turn: its seat gets the drawn tile, the own hand starts at slot 1.
    s.header.nTurnChair = 0;
    // Assigning through the reference empties the game's own records, so the next checks see this
    // load alone.
    tiles = TABLE_TILES{};
    t.game.LoadOwnHandFromState();
    EXPECT_EQ(tiles.hands[1][0].bUsed, 1);
    EXPECT_EQ(tiles.hands[1][0].bStanding, 1);
    EXPECT_EQ(tiles.hands[3][0].bUsed, 0);
    EXPECT_EQ(tiles.hands[3][1].nTileId, 11);
    EXPECT_EQ(tiles.hands[3][3].nTileId, 33);

    // A looker-on sees backs.
    t.app->look_on = 1;
    tiles = TABLE_TILES{};
    t.game.LoadOwnHandFromState();
    for (int slot = 1; slot <= 3; ++slot) {
        // The number of tiles is still right for a looker-on; their ids are withheld.
        EXPECT_EQ(tiles.hands[3][slot].nTileId, 200);
        EXPECT_EQ(tiles.hands[3][slot].bUsed, 1);
    }
    EXPECT_EQ(tiles.hands[3][4].bUsed, 0);
}

// Bad counts in the kept state: nothing is written outside the areas (ASan would see a write
// past the object's arrays, this test any record that changed where it must not).
TEST(TableLoaders, CountsOutsideTheAreasAreCut) {
    // One past the 36 records, a negative count, and both ends of the 32-bit range.
    const int32_t counts[] = {37, -1, 0x7fffffff, static_cast<int32_t>(0x80000000)};
    for (int32_t count : counts) {
        // A fresh table for each count, so that tiles of one round cannot hide a missing load in
        // the next.
        StateTable t;
        TABLE_STATE_RECORD& s = t.app->State();
        for (int chair = 0; chair < 4; ++chair) {
            s.melds.nDiscardCount[chair] = count;
            s.melds.nFlowerCount[chair] = count;
            for (int j = 0; j < 36; ++j) {
                s.melds.nDiscards[chair][j] = j;
                // The remainder keeps the ids within the flowers, 136 to 151.
                s.melds.nFlowers[chair][j] = 136 + j % 16;
            }
        }
        s.header.nStatus = 0x100;
        s.header.nTurnChair = -1;  // nobody at turn: no seat
        // More than the 32 entries of nOwnHand and more than a hand holds.
        s.nHandCount[2] = 40;
        for (int i = 0; i < 32; ++i) {
            s.nOwnHand[i] = i;
        }
        const TABLE_TILES before = t.game.Tiles();
        t.game.LoadDiscardsFromState();
        t.game.LoadFlowersFromState();
        t.game.LoadOwnHandFromState();
        const TABLE_TILES& after = t.game.Tiles();
        // A count that is too large is cut to the full area; a negative one loads nothing.
        const int loaded = count > 0 ? 36 : 0;
        for (int seat = 0; seat < 4; ++seat) {
            for (int j = 0; j < 36; ++j) {
                EXPECT_EQ(after.pools[seat][j].bUsed, j < loaded ? 1 : 0) << count;
                EXPECT_EQ(after.flowers[seat][j].bUsed, j < loaded ? 1 : 0) << count;
            }
            EXPECT_EQ(after.hands[seat][0].bUsed, 0) << "no seat at turn";
        }
        // The own hand fills slots 1..13 and no further.
        for (int slot = 0; slot < kHandRecords; ++slot) {
            EXPECT_EQ(after.hands[3][slot].bUsed, slot >= 1 && slot <= 13 ? 1 : 0) << slot;
        }
        // Entry i goes to slot i + 1 because slot 0 is kept for the drawn tile.
        EXPECT_EQ(after.hands[3][13].nTileId, 12);
        EXPECT_EQ(0, std::memcmp(before.wall, after.wall, sizeof before.wall));
        EXPECT_EQ(0, std::memcmp(before.current, after.current, sizeof before.current));
        EXPECT_EQ(0, std::memcmp(&before.drag, &after.drag, sizeof before.drag));
        // Seat 3 is left out because it is the own seat, which the load does fill.
        for (int seat = 0; seat < 3; ++seat) {
            EXPECT_EQ(0, std::memcmp(before.hands[seat], after.hands[seat], sizeof before.hands[seat]));
        }
    }
}

TEST(TableBaseOps, FlowersHandsAndCurrentDiscards) {
    Table t;
    TABLE_TILES& tiles = t.game.Tiles();
    // Eight is as many as AddFlower takes, although the area has 36 records: the ninth and the two
    // seats outside the table must change nothing.
    for (int i = 0; i < 8; ++i) {
        t.game.AddFlower(2, 136 + i);
    }
    EXPECT_EQ(tiles.flowers[2][7].nTileId, 143);
    const TABLE_TILES full = tiles;
    t.game.AddFlower(2, 150);
    t.game.AddFlower(-1, 150);
    t.game.AddFlower(4, 150);
    EXPECT_EQ(0, std::memcmp(&full, &tiles, sizeof full));

    for (int slot = 0; slot <= 15; ++slot) {
        // Ids equal to the slots, so a listed id tells where it came from. Slots 0, 1 and 5 are
        // lying.
        tiles.hands[0][slot].nTileId = slot;
        tiles.hands[0][slot].bUsed = 1;
        tiles.hands[0][slot].bStanding = slot >= 2 && slot != 5;
    }
    int list[kTileListSize];
    EXPECT_EQ(t.game.ListConcealedTiles(0, list), 11);  // slots 2..13 but 5
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[3], 6);
    EXPECT_EQ(list[10], 13);
    EXPECT_EQ(list[11], -1);
    // Hiding turns the standing tiles of the hand to backs. Lying tiles 1 and 5 are already open
    // to all and keep their ids.
    t.game.HideHand(0);
    EXPECT_EQ(tiles.hands[0][0].nTileId, 200);  // slot 0 in any case
    EXPECT_EQ(tiles.hands[0][1].nTileId, 1);
    EXPECT_EQ(tiles.hands[0][5].nTileId, 5);
    EXPECT_EQ(tiles.hands[0][13].nTileId, 200);
    EXPECT_EQ(tiles.hands[0][14].nTileId, 14);  // a meld slot above the hand
    // A seat outside the table must simply return.
    t.game.HideHand(9);

    EXPECT_EQ(t.game.IsCurrentDiscardShown(1), 0);
    // One switch for all four seats.
    t.game.SetCurrentDiscardsShown(1);
    for (int seat = 0; seat < 4; ++seat) {
        EXPECT_EQ(t.game.IsCurrentDiscardShown(seat), 1);
    }
    EXPECT_EQ(t.game.IsCurrentDiscardShown(4), 0);
    EXPECT_EQ(t.game.SendIdleState(), 0);  // no connection
}

}  // namespace
