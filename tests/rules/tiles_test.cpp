/*
 * Pins down the tile arithmetic the table rules rest on: how a tile id becomes a suit, face and
 * index, how tiles are counted by index into 64 slots, and how jokers are recognised and taken out
 * of those counts. Expected values are mostly literal ids and indexes, while hands come from the
 * notation helpers as 32-slot id lists or count arrays. Most cases pass the rule flags explicitly
 * and stand alone. The tile callbacks are the exception, being one shared record, so the test that
 * replaces them has to put the defaults back before it ends.
 */
#include "rules/tiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/notation.h"

namespace {

// Passed wherever jokers are in play. With flags of 0 the same joker ids are ignored, and some
// cases add 0x4 or 0x8 to change what happens to the removed tiles.
constexpr MJ_RULE_FLAGS kJokers = MJ_RULE_JOKERS;

TEST(TileCodes, IdsMapToSuitFaceAndIndex) {
    struct Case {
        int32_t id, suit, face, index;
    };
    // The ids sit on the edges of each range. Suited ids run 36 to a suit, nine faces per copy, so
    // 71 is suit 1, face 9, index 1 * 10 + 9 = 19. Honours start at 108 with seven per copy, so
    // 115 is the second copy of face 1. Ids 136 to 151 are flowers with a face each, and anything
    // outside 0..151 gives suit -1, face 0 and index -10.
    const Case cases[] = {
        {0, 0, 1, 1},     {9, 0, 1, 1},     {18, 0, 1, 1},    {27, 0, 1, 1},     {8, 0, 9, 9},
        {35, 0, 9, 9},    {36, 1, 1, 11},   {71, 1, 9, 19},   {72, 2, 1, 21},    {107, 2, 9, 29},
        {108, 3, 1, 31},  {115, 3, 1, 31},  {111, 3, 4, 34},  {112, 3, 5, 35},   {135, 3, 7, 37},
        {136, 4, 1, 41},  {151, 4, 16, 56}, {-1, -1, 0, -10}, {152, -1, 0, -10}, {200, -1, 0, -10},
        {-7, -1, 0, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MJ_GetSuit(c.id, 0), c.suit);
        EXPECT_EQ(MJ_GetFace(c.id, 0), c.face);
        EXPECT_EQ(MJ_GetIndex(c.id, 0), c.index);
    }
}

TEST(TileCodes, EveryRealIdHasFourCopiesOfItsKind) {
    int perIndex[64] = {};
    for (int32_t id = 0; id < 152; ++id) {
        const int32_t index = MJ_GetIndex(id, 0);
        // These two checks are fatal because index is used as a subscript next; a bad value must
        // stop the test before it writes outside perIndex.
        ASSERT_GT(index, 0);
        ASSERT_LT(index, 64);
        ++perIndex[index];
    }
    for (int i = 0; i < 64; ++i) {
        // Indexes ending in 0 belong to no tile. The 27 suited and 7 honour kinds with four copies
        // make 136 ids, and the 16 single flowers bring the total to 152.
        const bool kind = (i % 10 >= 1 && i < 30) || (i >= 31 && i <= 37);
        const bool flower = i >= 41 && i <= 56;
        EXPECT_EQ(perIndex[i], kind ? 4 : flower ? 1 : 0) << i;
    }
}

TEST(TileCodes, MakeIndexIndexToTileAndSameTile) {
    EXPECT_EQ(MJ_MakeIndex(2, 9), 29);
    EXPECT_EQ(MJ_MakeIndex(-1, 3), 0);
    EXPECT_EQ(MJ_MakeIndex(1, 0), 0);
    EXPECT_EQ(MJ_IndexToTile(0, 0), -1);
    // The tile returned is the lowest id of the kind: index 37 is honour 7, so 108 + 6 = 114.
    EXPECT_EQ(MJ_IndexToTile(37, 0), 114);
    EXPECT_EQ(MJ_IndexToTile(11, 0), 36);
    // Index -10, the one invalid ids map to, turns into 152, which is itself just past the last
    // real id; the gaps 0 and 40 give -1 instead.
    EXPECT_EQ(MJ_IndexToTile(-10, 0), 152);
    EXPECT_EQ(MJ_IndexToTile(40, 0), -1);
    EXPECT_EQ(MJ_IsSameTile(0, 27, 0), 1);
    EXPECT_EQ(MJ_IsSameTile(0, 1, 0), 0);
    EXPECT_EQ(MJ_IsSameTile(108, 115, 0), 1);
}

TEST(TileCodes, CountTilesTakesOnlyRealIds) {
    // The eight tiles fill the front of the list, so slots 20 and 21 are free to hold ids that
    // must not be counted.
    std::vector<int32_t> list = notation::List32("123m 55p 77z 1f");
    list[20] = 200;  // a face-down tile is no tile
    list[21] = 152;
    ASSERT_EQ(list.size(), 32u);
    int32_t counts[64] = {};
    EXPECT_EQ(MJ_CountTiles(list.data(), 32, counts, 0), 8);
    EXPECT_EQ(counts[1] + counts[2] + counts[3], 3);
    EXPECT_EQ(counts[25], 2);
    EXPECT_EQ(counts[37], 2);
    EXPECT_EQ(counts[41], 1);
    EXPECT_EQ(SumInts(counts, 64), 8);
}

TEST(TileCodes, CopySameTilesStopsAtTheOutLength) {
    const std::vector<int32_t> list = notation::List32("5m 1p 5m 5m 5m");
    int32_t out[4] = {-1, -1, -1, -1};
    // Matching is by kind, not by id. Four 5m are in the list but the out length is 2, so the
    // copies from slots 0 and 2 are taken and out[2] keeps its -1.
    EXPECT_EQ(MJ_CopySameTiles(list.data(), 32, notation::Tile("5m"), out, 2, 0), 2);
    EXPECT_EQ(out[0], list[0]);
    EXPECT_EQ(out[1], list[2]);
    EXPECT_EQ(out[2], -1);
    EXPECT_EQ(MJ_CopyIndexTiles(list.data(), 32, 21, out, 4, 0), 1);
    EXPECT_EQ(out[0], list[1]);
}

TEST(TileCodes, ListHelpers) {
    int32_t ints[6] = {3, 0, -1, 7, -5, 2};
    // Valid means not negative, so 3, 0, 7 and 2 count and zero is included. The sum below takes
    // the negatives too: 3 + 0 - 1 + 7 - 5 + 2 = 6.
    EXPECT_EQ(CountValidInts(ints, 6), 4);
    EXPECT_EQ(SumInts(ints, 6), 6);
    MJ_ClearQuad(ints);
    // Only the first four entries were cleared; of the remaining -5 and 2, just the 2 is valid.
    EXPECT_EQ(CountValidInts(ints, 6), 1);
    FillMinusOne(ints, 0);
    FillMinusOne(ints, -3);
    FillMinusOne(ints, 6);
    EXPECT_EQ(CountValidInts(ints, 6), 0);
}

TEST(Kinds, FlowersHonoursWindsDragons) {
    // The index form and the tile form take different numbers: 41 is the first flower index, 136
    // the first flower id.
    EXPECT_EQ(MJ_IsFlower(41, -1, -1, 0), 1);
    EXPECT_EQ(MJ_IsFlower(37, -1, -1, 0), 0);
    EXPECT_EQ(MJ_IsFlower(-10, -1, -1, 0), 0);
    EXPECT_EQ(MJ_IsFlowerTile(136, -1, -1, 0), 1);
    EXPECT_EQ(MJ_IsFlowerTile(135, -1, -1, 0), 0);
    EXPECT_EQ(MJ_IsFlowerTile(-1, -1, -1, 0), 0);
    EXPECT_EQ(MJ_IsHonour(31, -1, -1, 0), 1);
    EXPECT_EQ(MJ_IsHonour(37, -1, -1, 0), 1);
    EXPECT_EQ(MJ_IsHonour(29, -1, -1, 0), 0);
    // The wind and dragon tests answer with the index itself rather than 1, so compare their
    // result with 0, not with 1.
    EXPECT_EQ(MJ_IsWindIndex(34, 0), 34);
    EXPECT_EQ(MJ_IsWindIndex(35, 0), 0);
    EXPECT_EQ(MJ_IsDragonIndex(35, 0), 35);
    EXPECT_EQ(MJ_IsDragonIndex(38, 0), 0);
}

TEST(Jokers, JokerTest) {
    const int32_t j = notation::Tile("4m");
    EXPECT_EQ(MJ_IsJoker(4, j, -1, kJokers), 1);
    EXPECT_EQ(MJ_IsJoker(4, j, -1, 0), 0);  // jokers not in play
    EXPECT_EQ(MJ_IsJoker(5, j, -1, kJokers), 0);
    EXPECT_EQ(MJ_IsJoker(0, j, -1, kJokers), 0);
    // Joker 2 counts here because joker 1 is valid as well.
    EXPECT_EQ(MJ_IsJoker(25, j, notation::Tile("5p"), kJokers), 1);
    // Without joker 1 there are no jokers, whatever joker 2 is.
    for (int32_t index = -10; index < 64; ++index) {
        EXPECT_EQ(MJ_IsJoker(index, -1, notation::Tile("5p"), kJokers), 0) << index;
    }
    // A flower never is a joker.
    EXPECT_EQ(MJ_IsJoker(41, 136, -1, kJokers), 0);
    // A joker id stands for its whole kind, so another copy of 4m is a joker too.
    EXPECT_EQ(MJ_IsJokerTile(notation::Tile("4m", 3), j, -1, kJokers), 1);
    EXPECT_EQ(MJ_IsJokerTile(-1, j, -1, kJokers), 0);
    EXPECT_EQ(MJ_IsJokerTile(200, j, -1, kJokers), 0);
}

TEST(Jokers, JokerIndexesAndCounts) {
    int32_t i1 = 99, i2 = 99;
    EXPECT_EQ(MJ_GetJokerIndexes(-1, -1, kJokers, &i1, &i2), 0);
    EXPECT_EQ(i1, 99);
    EXPECT_EQ(MJ_GetJokerIndexes(notation::Tile("9s"), -1, kJokers, &i1, &i2), 1);
    EXPECT_EQ(i1, 19);
    // Only the indexes of jokers that exist are written, so a caller must set the outputs
    // beforehand; i2 keeps its 99.
    EXPECT_EQ(i2, 99);

    notation::Counts c = notation::CountsOf("444m 55p 1z");
    int32_t count2 = 10;
    EXPECT_EQ(MJ_CountJokers(c.c, notation::Tile("4m"), notation::Tile("5p"), kJokers, &count2), 3);
    // Joker 2 tiles are added to what the caller passed in, 10 + 2 = 12, while the return value
    // holds joker 1 alone.
    EXPECT_EQ(count2, 12);
    count2 = 10;
    EXPECT_EQ(MJ_CountJokers(c.c, -1, notation::Tile("5p"), kJokers, &count2), 0);
    EXPECT_EQ(count2, 10);
    EXPECT_EQ(MJ_CountJokers(c.c, notation::Tile("4m"), -1, 0, &count2), 0);
    EXPECT_EQ(MJ_CountJokers(c.c, 300, -1, kJokers, &count2), 0);  // no valid joker index
}

TEST(Jokers, SubstituteIsIndex37ByDefault) {
    EXPECT_EQ(MJ_SubstituteDefault(4, 0, 0), 37);
    EXPECT_EQ(MJ_GetSubstituteIndex(notation::Tile("4m"), -1, 0), 37);
    EXPECT_EQ(MJ_IsSubstituteIndex(37, -1, -1, 0), 37);
    EXPECT_EQ(MJ_IsSubstituteIndex(36, -1, -1, 0), 0);
    EXPECT_EQ(MJ_IsSubstitute(notation::Tile("7z", 2), notation::Tile("4m"), -1, 0), 37);
    EXPECT_EQ(MJ_IsSubstitute(notation::Tile("6z"), notation::Tile("4m"), -1, 0), 0);
    EXPECT_EQ(MJ_IsSubstitute(-1, -1, -1, 0), 0);
}

TEST(Jokers, RemoveJokers) {
    const int32_t j1 = notation::Tile("4m"), j2 = notation::Tile("5p");
    struct Case {
        const char* name;
        MJ_RULE_FLAGS rule;
        int32_t keep;
        int32_t tile;
        int32_t wantJ1, wantJ2, wantAt4, wantAt25, wantAt37;
    };
    // Hand: three 4m (joker 1), two 5p (joker 2), two white dragons (the substitute).
    const Case cases[] = {
        {"jokers off: only the tile", 0, 0, notation::Tile("4m", 3), 0, 0, 4, 2, 2},
        {"jokers out", kJokers, 0, notation::Tile("1m"), 3, 2, 0, 0, 2},
        {"winning joker joins its pool", kJokers, 0, notation::Tile("4m", 3), 4, 2, 0, 0, 2},
        {"keep without 0x8 still takes out", kJokers, 1, -1, 3, 2, 0, 0, 2},
        {"0x8 and keep: only the tile", kJokers | 0x8, 1, notation::Tile("1m"), 0, 0, 3, 2, 2},
        {"substitute moves onto joker 1", kJokers | 0x4, 0, -1, 3, 2, 2, 0, 0},
        {"0x8, keep, substitute replaces", kJokers | 0x8 | 0x4, 1, -1, 0, 0, 2, 2, 0},
    };
    // The winning tile is added before jokers are taken out, so a fourth 4m makes a pool of 4.
    // With 0x4 the two white dragons then land on the emptied index 4. When 0x8 and keep leave the
    // jokers in place, the dragons' count replaces the three there, giving 2 and not 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notation::Counts counts = notation::CountsOf("444m 55p 77z");
        // Starting from -5 shows that both outputs are written in each case, even when the result
        // is 0.
        int32_t index = -5, pool2 = -5;
        EXPECT_EQ(MJ_RemoveJokers(counts.c, c.tile, j1, j2, &index, c.rule, c.keep, &pool2),
                  c.wantJ1);
        EXPECT_EQ(pool2, c.wantJ2);
        // No winning tile reports index 0, not the -10 that MJ_GetIndex gives for a negative id.
        EXPECT_EQ(index, c.tile < 0 ? 0 : MJ_GetIndex(c.tile, 0));
        EXPECT_EQ(counts.c[4], c.wantAt4);
        EXPECT_EQ(counts.c[25], c.wantAt25);
        EXPECT_EQ(counts.c[37], c.wantAt37);
    }
}

// The substitute never moves onto index 0 (no joker 1) nor onto itself (joker 1 is the white
// dragon); either would lose tiles.
TEST(Jokers, RemoveJokersNeverLosesTheSubstitute) {
    notation::Counts counts = notation::CountsOf("77z 1m");
    int32_t index = 0, pool2 = 0;
    MJ_RemoveJokers(counts.c, -1, -1, -1, &index, kJokers | 0x4, 0, &pool2);
    EXPECT_EQ(counts.c[37], 2);
    EXPECT_EQ(counts.c[0], 0);

    counts = notation::CountsOf("777z 1m");
    // Joker 1 and the substitute share index 37 here, and keep leaves the jokers in the counts, so
    // all three must still be there.
    MJ_RemoveJokers(counts.c, -1, notation::Tile("7z"), -1, &index, kJokers | 0x8 | 0x4, 1, &pool2);
    EXPECT_EQ(counts.c[37], 3);

    // A joker 2 without joker 1 is no joker, so it stays in the counts.
    counts = notation::CountsOf("55p");
    EXPECT_EQ(MJ_RemoveJokers(counts.c, -1, -1, notation::Tile("5p"), &index, kJokers, 0, &pool2),
              0);
    EXPECT_EQ(pool2, 0);
    EXPECT_EQ(counts.c[25], 2);

    // A stray joker id indexes nothing.
    counts = notation::CountsOf("55p");
    EXPECT_EQ(MJ_RemoveJokers(counts.c, 500, 200, 777, &index, kJokers | 0x4, 0, &pool2), 0);
    // The invalid tile 500 also reports 0, so the index can be used as a subscript without meeting
    // -10.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(SumInts(counts.c, 64), 2);
}

// Holds only while the shared record has its defaults.
TEST(Callbacks, DefaultsAreInPlace) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    EXPECT_EQ(cb.isFlower, &MJ_IsFlower);
    EXPECT_EQ(cb.isHonour, &MJ_IsHonour);
    EXPECT_EQ(cb.isJoker, &MJ_IsJoker);
    EXPECT_EQ(cb.substitute, &MJ_SubstituteDefault);
    EXPECT_EQ(cb.suit, &MJ_GetSuit);
    EXPECT_EQ(cb.face, &MJ_GetFace);
}

// Index 35 is the first dragon, 5z, which differs from the default 37 and so shows which callback
// was called.
int32_t SubstituteRed(int32_t, int32_t, MJ_RULE_FLAGS) {
    return 35;
}

TEST(Callbacks, EveryRoutineReadsThroughTheRecord) {
    MJ_TILE_CALLBACKS custom = MJ_DefaultTileCallbacks();
    custom.substitute = &SubstituteRed;
    custom.isFlower = nullptr;  // null takes the default
    MJ_SetTileCallbacks(custom);
    EXPECT_EQ(MJ_GetTileCallbacks().isFlower, &MJ_IsFlower);
    EXPECT_EQ(MJ_GetSubstituteIndex(-1, -1, 0), 35);
    EXPECT_EQ(MJ_IsSubstitute(notation::Tile("5z"), -1, -1, 0), 35);
    // Later code in the same process reads this record, so the defaults must return; the checks
    // above are non-fatal and cannot skip this line.
    MJ_SetTileCallbacks(MJ_DefaultTileCallbacks());
    EXPECT_EQ(MJ_GetSubstituteIndex(-1, -1, 0), 37);
    // Compares addresses: after the reset the getter hands out the default record itself, not an
    // equal copy.
    EXPECT_EQ(&MJ_GetTileCallbacks(), &MJ_DefaultTileCallbacks());
}

}  // namespace
