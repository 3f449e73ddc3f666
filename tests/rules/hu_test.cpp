/*
 * Win detection is checked here on hands written in tile notation, through both the verdict and
 * the units left in the HU_DETAILS record. The local CanHu turns the notation into a count array
 * and passes it to MJ_CanHu; Units then lifts the record into lists that can be compared, and Show
 * prints them. Slots hold tile indexes: m from 1, s from 11, p from 21, z from 31, and a negative
 * slot is a joker, shown by its own index. Later tests call the unit writers, joker pools and
 * merge directly. Many tests reuse one record, so unit checks must directly follow the call they
 * concern.
 */
#include "rules/hu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/notation.h"

namespace {

using notation::CountsOf;
using notation::Tile;

// The rule bits are literals, so renumbering the flags in the header makes these tests fail
// instead of following along silently.
constexpr MJ_RULE_FLAGS kJ = 0x1, kSub = 0x4, kE = 0x8, kH = 0x20;
constexpr uint32_t kDiscard = MJ_HU_ON_DISCARD, kSelf = MJ_HU_SELF_DRAWN, kRob = MJ_HU_ROB_KONG;

// One recorded unit without its unused slots, so a pair compares as two numbers. Equality is by
// type and by slots in order: {31, 33} and {33, 31} differ.
struct U {
    int32_t type;
    std::vector<int32_t> slots;
    bool operator==(const U&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of U;
// otherwise a failed comparison prints raw bytes.
void PrintTo(const U& u, std::ostream* os) {
    *os << u.type << ":";
    for (int32_t s : u.slots)
        *os << " " << s;
}

// Copies the record's units in stored order. Forms recorded without tiles, such as all honours,
// come out with an empty slot list.
std::vector<U> Units(const HU_DETAILS& d) {
    std::vector<U> units;
    // Bounded by the array as well as by nUnits, so a wrong count in the record cannot lead the
    // loop past the last unit.
    for (int i = 0; i < d.nUnits && i < HU_MAX_UNITS; ++i) {
        U u{d.unit[i].nType, {}};
        // Zero marks an unused slot. Negative values must be kept, as they show where a joker
        // stands.
        for (int32_t t : d.unit[i].nTile) {
            if (t != 0)
                u.slots.push_back(t);
        }
        units.push_back(u);
    }
    return units;
}

std::string Show(const std::vector<U>& units) {
    std::ostringstream text;
    for (const U& u : units) {
        text << u.type << ":";
        for (int32_t s : u.slots)
            text << " " << s;
        text << "; ";
    }
    return text.str();
}

// The hand excludes the winning tile, which MJ_CanHu adds itself. A null tile passes -1, and then
// the hand must already hold all its tiles. The defaults enable no special hand and name no joker.
int32_t CanHu(const char* hand, const char* tile, MJ_RULE_FLAGS rule, uint32_t mode, HU_DETAILS* d,
              HU_FORM_MASK mask = 0, int32_t j1 = -1, int32_t j2 = -1) {
    const notation::Counts c = CountsOf(hand);
    return MJ_CanHu(c.c, tile ? Tile(tile, 3) : -1, j1, j2, rule, mask, d, mode);
}

TEST(Hu, FirstWinRecordsUnitsLastFoundFirst) {
    HU_DETAILS d;
    ASSERT_EQ(CanHu("123456789m 1114z", "4z", 0, kDiscard, &d), MJ_HU);
    // The search takes 123m, 456m, 789m, then the pung of 31 and the pair of 34, and the record
    // lists them backwards. A changed search order would alter this list even if the verdict
    // stayed the same.
    const std::vector<U> want = {{HU_UNIT_PAIR, {34, 34}},
                                 {HU_UNIT_PUNG, {31, 31, 31}},
                                 {HU_UNIT_CHOW, {7, 8, 9}},
                                 {HU_UNIT_CHOW, {4, 5, 6}},
                                 {HU_UNIT_CHOW, {1, 2, 3}}};
    EXPECT_EQ(Units(d), want) << Show(Units(d));
    EXPECT_EQ(d.nHuFlags, 0);  // the shape test zeroes the record; callers add the mode bits
    EXPECT_EQ(MJ_CountJokerSlots(&d), 0);
}

TEST(Hu, RefusedModes) {
    HU_DETAILS d;
    // Bit 0x200 turns down the discard alone: the same hand still wins self-drawn and by robbing a
    // kong.
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", 0x200, kDiscard, &d), 0);
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", 0x200, kSelf, &d), MJ_HU);
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", 0x200, kRob, &d), MJ_HU);
    // Bit 0x400 is the counterpart for robbed kongs and leaves the discard win open.
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", 0x400, kRob, &d), 0);
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", 0x400, kDiscard, &d), MJ_HU);
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", MJ_GAME_RULE_FLAGS, kDiscard, &d), 0);
    EXPECT_EQ(CanHu("123456789m 1114z", "4z", MJ_GAME_RULE_FLAGS, kSelf, &d, MJ_GAME_FORM_MASK,
                    Tile("9p")),
              MJ_HU);
}

TEST(Hu, FlowersNeverWin) {
    HU_DETAILS d;
    // Without the flower this hand wins, so a flower in hand, or as the winning tile in the next
    // case, is enough to refuse it.
    EXPECT_EQ(CanHu("123456789m 111z 4z 1f", "4z", 0, kSelf, &d), 0);
    EXPECT_EQ(CanHu("123456789m 111z 4z", "1f", 0, kSelf, &d), 0);
    // There is no winning tile here: the fourteen honours are all in the hand. The next case has
    // the same fourteen plus one flower and falls to 0.
    EXPECT_EQ(CanHu("1234567z 1234567z", nullptr, 0, kSelf, &d, 0x10000f0), MJ_HU);
    EXPECT_EQ(CanHu("1234567z 123456z 1f", "7z", 0, kSelf, &d, 0x10000f0), 0);
}

TEST(Hu, SevenPairs) {
    HU_DETAILS d;
    EXPECT_EQ(CanHu("225577m 11s 33p 11z 5z", "5z", 0, kDiscard, &d), 0);  // not enabled
    ASSERT_EQ(CanHu("225577m 11s 33p 11z 5z", "5z", 0, kDiscard, &d, HU_FORM_SEVEN_PAIRS), MJ_HU);
    // Pairs are recorded in ascending index order, unlike the standard split, which lists its last
    // unit first. A pair shows as type 4 and four equal tiles as type 8.
    std::vector<U> want = {{4, {2, 2}},   {4, {5, 5}},   {4, {7, 7}},  {4, {11, 11}},
                           {4, {23, 23}}, {4, {31, 31}}, {4, {35, 35}}};
    EXPECT_EQ(Units(d), want) << Show(Units(d));

    // Four equal tiles count as two pairs.
    ASSERT_EQ(CanHu("222255m 11s 33p 11z 5z", "5z", 0, kDiscard, &d, HU_FORM_SEVEN_PAIRS), MJ_HU);
    want = {{8, {2, 2, 2, 2}}, {4, {5, 5}},   {4, {11, 11}},
            {4, {23, 23}},     {4, {31, 31}}, {4, {35, 35}}};
    EXPECT_EQ(Units(d), want) << Show(Units(d));

    // Jokers fill single tiles and threes.
    const int32_t joker = Tile("9p");
    ASSERT_EQ(CanHu("2225m 11s 33p 11z 5z 99p", "5z", kJ, kSelf, &d, HU_FORM_SEVEN_PAIRS, joker),
              MJ_HU);
    // Of the two jokers, one raises 222m to four and the other pairs the single 5m, which makes
    // fourteen tiles with the 5z.
    want = {{8, {2, 2, 2, -29}}, {4, {5, -29}}, {4, {11, 11}},
            {4, {23, 23}},       {4, {31, 31}}, {4, {35, 35}}};
    EXPECT_EQ(Units(d), want) << Show(Units(d));
    // With 8p in place of one joker, three gaps (2m, 5m, 8p) face a single joker.
    EXPECT_EQ(CanHu("2225m 11s 33p 11z 5z 89p", "5z", kJ, kSelf, &d, HU_FORM_SEVEN_PAIRS, joker),
              0);

    // Only 12 or 14 tiles.
    const notation::Counts ten = CountsOf("1122334455m");
    // Ten tiles in five clean pairs are still refused, so it is the tile count that decides here,
    // not a leftover tile.
    EXPECT_EQ(MJ_Hu7Dui(ten.c, 0, 0, 0, 0, 0, 0, HU_FORM_SEVEN_PAIRS, &d), 0);
    const notation::Counts twelve = CountsOf("112233445566m");
    EXPECT_EQ(MJ_Hu7Dui(twelve.c, 0, 0, 0, 0, 0, 0, HU_FORM_SEVEN_PAIRS, &d), MJ_HU);
}

TEST(Hu, AllHonoursAndAll258TakeAnyArrangement) {
    HU_DETAILS d;
    const char* honours = "1112345566777z";
    EXPECT_EQ(CanHu(honours, "2z", 0, kSelf, &d), 0);
    ASSERT_EQ(CanHu(honours, "2z", 0, kSelf, &d, HU_FORM_ALL_HONOURS), MJ_HU);
    EXPECT_EQ(Units(d), (std::vector<U>{{HU_UNIT_ALL_HONOURS, {}}}));
    // Twelve honours and the winning 7z make thirteen tiles and still win, so this form does not
    // insist on fourteen. One suit tile, as in the next case, breaks it.
    EXPECT_EQ(CanHu("111234556677z", "7z", 0, kSelf, &d, MJ_GAME_FORM_MASK), MJ_HU);
    EXPECT_EQ(CanHu("111234556677z 1m", "7z", 0, kSelf, &d, MJ_GAME_FORM_MASK), 0);

    const char* twoFiveEight = "2258m 555s 28p 888p";
    EXPECT_EQ(CanHu(twoFiveEight, "2s", 0, kSelf, &d), 0);
    ASSERT_EQ(CanHu(twoFiveEight, "2s", 0, kSelf, &d, HU_FORM_ALL_258), MJ_HU);
    EXPECT_EQ(Units(d), (std::vector<U>{{HU_UNIT_ALL_258, {}}}));
    EXPECT_EQ(CanHu(twoFiveEight, "3s", 0, kSelf, &d, HU_FORM_ALL_258), 0);
    // A z tile with digit five does not pass for a suit five.
    EXPECT_EQ(CanHu(twoFiveEight, "5z", 0, kSelf, &d, HU_FORM_ALL_258), 0);
}

TEST(Hu, NotConnectedAndSevenHonours) {
    HU_DETAILS d;
    // Suit tiles at least three faces apart, honours free.
    ASSERT_EQ(CanHu("147m 258s 369p 1234z", "5z", 0, kSelf, &d, HU_FORM_NOT_CONNECTED), MJ_HU);
    EXPECT_EQ(Units(d), (std::vector<U>{{HU_UNIT_NOT_CONNECTED, {}}}));
    // A second 4m has a gap of 0 to the first, and the next case has 4m and 6m with a gap of 2.
    // Both fall short of three.
    EXPECT_EQ(CanHu("147m 258s 369p 1234z", "4m", 0, kSelf, &d, HU_FORM_NOT_CONNECTED), 0);
    EXPECT_EQ(CanHu("146m 258s 369p 1234z", "5z", 0, kSelf, &d, HU_FORM_NOT_CONNECTED), 0);
    EXPECT_EQ(CanHu("147m 258s 369p 1234z", "5z", 0, kSelf, &d, 0), 0);

    // Seven honours: every honour held; nothing else is looked at.
    ASSERT_EQ(CanHu("123456z 11m 5599s 23p", "7z", 0, kSelf, &d, HU_FORM_SEVEN_HONOURS), MJ_HU);
    EXPECT_EQ(Units(d), (std::vector<U>{{HU_UNIT_SEVEN_HONOURS, {}}}));
    // With 8p drawn instead, 7z is missing and no joker is named to replace it.
    EXPECT_EQ(CanHu("123456z 11m 5599s 23p", "8p", 0, kSelf, &d, HU_FORM_SEVEN_HONOURS), 0);
    // A joker stands in for a missing honour unless rule bit 0x400000 forbids it.
    const int32_t joker = Tile("9p");
    EXPECT_EQ(CanHu("123456z 11m 5599s 2p", "9p", kJ, kSelf, &d, HU_FORM_SEVEN_HONOURS, joker),
              MJ_HU);
    EXPECT_EQ(
        CanHu("123456z 11m 5599s 2p", "9p", kJ | 0x400000, kSelf, &d, HU_FORM_SEVEN_HONOURS, joker),
        0);
}

// Under the substitute rule the white dragons play joker 1's face; when a special hand fails
// that way, a single tile on joker 1's index is tried as the white dragon again.
TEST(Hu, SubstituteRetry) {
    HU_DETAILS d;
    const int32_t joker = Tile("5m");
    // The white dragon moves onto 5m, and 4m-5m would be connected; as a white dragon it is
    // free.
    ASSERT_EQ(
        CanHu("1m 4m 258s 369p 12345z", "7z", kJ | kSub, kSelf, &d, HU_FORM_NOT_CONNECTED, joker),
        MJ_HU);
    // Without the substitute bit the white dragon stays an honour from the start, so this wins
    // without any retry.
    EXPECT_EQ(CanHu("1m 4m 258s 369p 12345z", "7z", kJ, kSelf, &d, HU_FORM_NOT_CONNECTED, joker),
              MJ_HU);

    // In the standard decomposition the substitute plays the joker's face: 4m 6m + white.
    ASSERT_EQ(CanHu("46m 111s 222s 333s 7z", "9p", kJ | kSub, kSelf, &d, 0, joker), 0);
    // The white dragon closes 4-5-6m, and the drawn 9p completes a pung beside the pair of 5z. In
    // the case above, the 9p was left alone.
    ASSERT_EQ(CanHu("46m 111s 222s 99p 55z 7z", "9p", kJ | kSub, kSelf, &d, 0, joker), MJ_HU);
    // The middle slot is 5 and not -5: a substitute tile is recorded as an ordinary tile, not as a
    // joker. The chow was found first, so it is last in the list.
    EXPECT_EQ(Units(d).back(), (U{HU_UNIT_CHOW, {4, 5, 6}})) << Show(Units(d));
}

TEST(Hu, JokersWild) {
    HU_DETAILS d;
    const int32_t joker = Tile("5p");
    ASSERT_EQ(CanHu("12m 345s 678s 999p 11z", "5p", kJ, kSelf, &d, 0, joker), MJ_HU);
    const std::vector<U> want = {{HU_UNIT_PAIR, {31, 31}},
                                 {HU_UNIT_PUNG, {29, 29, 29}},
                                 {HU_UNIT_CHOW, {16, 17, 18}},
                                 {HU_UNIT_CHOW, {13, 14, 15}},
                                 {HU_UNIT_CHOW, {1, 2, -25}}};
    EXPECT_EQ(Units(d), want) << Show(Units(d));
    EXPECT_EQ(MJ_CountJokerSlots(&d), 1);

    // With the pair already placed, as the standard search sees it.
    const notation::Counts two = CountsOf("12m");
    // MJ_CanHu clears the record, but the standard search is called directly here, so the units of
    // the last win have to be cleared by hand.
    d = HU_DETAILS{};
    ASSERT_EQ(MJ_HuStandard(two.c, 1, 0, 25, 0, 0, kJ, 0, &d, 1), MJ_HU);
    EXPECT_EQ(Units(d), (std::vector<U>{{HU_UNIT_CHOW, {1, 2, -25}}}));

    // Jokers alone: a pung of jokers, a pair of jokers.
    const notation::Counts none{};
    HU_DETAILS e{};
    ASSERT_EQ(MJ_HuStandard(none.c, 3, 2, 25, 7, 0, kJ, 0, &e, 0), MJ_HU);
    // The pung is found first and draws on the smaller pool: both jokers of 7, then one of 25.
    // That leaves two of 25 for the pair.
    EXPECT_EQ(Units(e), (std::vector<U>{{HU_UNIT_PAIR, {-25, -25}}, {HU_UNIT_PUNG, {-25, -7, -7}}}))
        << Show(Units(e));
    // Four jokers make a pung with one left over. An empty hand counts as complete even without a
    // pair, and two jokers fail once the pair is taken, as they could only form a second one.
    EXPECT_EQ(MJ_HuStandard(none.c, 4, 0, 25, 0, 0, kJ, 0, &e, 0), 0);
    EXPECT_EQ(MJ_HuStandard(none.c, 0, 0, 0, 0, 0, 0, 0, &e, 0), MJ_HU);
    EXPECT_EQ(MJ_HuStandard(none.c, 2, 0, 25, 0, 0, kJ, 0, &e, 1), 0);
}

TEST(Hu, JokerBranches) {
    HU_DETAILS d;
    const int32_t joker = Tile("5p");
    const MJ_RULE_FLAGS asSelf = kJ | kE;
    // Needs the joker wild (it plays 3m): wins self-drawn only.
    EXPECT_EQ(CanHu("12m 345s 678s 999p 11z", "5p", asSelf, kSelf, &d, 0, joker), MJ_HU);
    EXPECT_EQ(CanHu("12m 345s 678s 999p 11z", "5p", asSelf, kDiscard, &d, 0, joker), 0);
    EXPECT_EQ(CanHu("12m 345s 678s 999p 11z", "5p", asSelf, kRob, &d, 0, joker), 0);
    EXPECT_EQ(CanHu("12m 345s 678s 999p 11z", "5p", kJ, kDiscard, &d, 0, joker), 0);
    // As its own face it wins on a discard too (under 0x8).
    EXPECT_EQ(CanHu("123m 345s 678s 46p 11z", "5p", asSelf, kDiscard, &d, 0, joker), MJ_HU);
    EXPECT_EQ(MJ_CountJokerSlots(&d), 0);
    // The joker would fit as a real 5p between 4p and 6p, but without bit 0x8 a discarded joker
    // does not win at its own face.
    EXPECT_EQ(CanHu("123m 345s 678s 46p 11z", "5p", kJ, kDiscard, &d, 0, joker), 0);
    // A held joker: first as itself, then wild.
    EXPECT_EQ(CanHu("123m 345s 678s 46p 1z", "1z", asSelf, kDiscard, &d, 0, Tile("5p")), 0);
    EXPECT_EQ(CanHu("123m 345s 678s 456p 1z", "1z", asSelf, kDiscard, &d, 0, Tile("5p")), MJ_HU);
    EXPECT_EQ(MJ_CountJokerSlots(&d), 0);
    // At face value 3-5-5p is no unit, so both jokers turn wild and join the 3p, giving two joker
    // slots. The winning tile is 1z, not a joker, so a discard will do.
    EXPECT_EQ(CanHu("123m 345s 678s 355p 1z", "1z", asSelf, kDiscard, &d, 0, Tile("5p")), MJ_HU);
    EXPECT_EQ(MJ_CountJokerSlots(&d), 2);
    EXPECT_EQ(CanHu("123m 345s 678s 355p 1z", "1z", kJ | 0x200, kDiscard, &d, 0, Tile("5p")), 0);
}

TEST(Hu, HonourChowsOnlyUnderTheirRule) {
    HU_DETAILS d;
    EXPECT_EQ(CanHu("123z 456m 789m 111p 5s", "5s", 0, kSelf, &d), 0);
    ASSERT_EQ(CanHu("123z 456m 789m 111p 5s", "5s", kH, kSelf, &d), MJ_HU);
    // Honours are searched after the suits, so with the last unit listed first their chow stands
    // at the front.
    EXPECT_EQ(Units(d).front(), (U{HU_UNIT_CHOW, {31, 32, 33}})) << Show(Units(d));
    ASSERT_EQ(CanHu("567z 456m 789m 111p 5s", "5s", kH, kSelf, &d), MJ_HU);
    EXPECT_EQ(Units(d).front(), (U{HU_UNIT_CHOW, {35, 36, 37}})) << Show(Units(d));
    // Three different winds need not be neighbours: 31 and 34 form a chow with a joker between
    // them.
    ASSERT_EQ(CanHu("14z 456m 789m 111p 5s 9p", "5s", kH | kJ, kSelf, &d, 0, Tile("9p")), MJ_HU);
    EXPECT_EQ(Units(d).front(), (U{HU_UNIT_CHOW, {31, -29, 34}})) << Show(Units(d));
    ASSERT_EQ(CanHu("34z 456m 789m 111p 5s 9p", "5s", kH | kJ, kSelf, &d, 0, Tile("9p")), MJ_HU);
    EXPECT_EQ(Units(d).front(), (U{HU_UNIT_CHOW, {-29, 33, 34}})) << Show(Units(d));
    EXPECT_EQ(CanHu("145z 456m 789m 111p 5s", "5s", kH, kSelf, &d), 0);  // winds and a dragon
}

TEST(Hu, UnitWritersNeverAppendANinthUnit) {
    HU_DETAILS d;
    // Nine pungs and a pair: a win whose record keeps eight units.
    ASSERT_EQ(CanHu("111222333444555666777888m 999p 1z", "1z", 0, kSelf, &d), MJ_HU);
    EXPECT_EQ(d.nUnits, HU_MAX_UNITS);
    // The reserved words must stay zero, since no unit may spill into them.
    EXPECT_EQ(d.nReserved[0], 0);
    HU_DETAILS full{};
    for (int i = 0; i < 12; ++i) {
        // The return value is the unit count after the call: 1 to 8 for the first eight calls,
        // then 8 each time with nothing added.
        EXPECT_EQ(MJ_AddHuUnit(&full, HU_UNIT_PUNG, 5, 0, 0, 0, 0, -1, 0), i < 8 ? i + 1 : 8);
    }
    EXPECT_EQ(MJ_AddHuUnitTiles(&full, HU_UNIT_PAIR, 1, 1, 0, 0), 8);
    EXPECT_EQ(MJ_AddJokerUnit(&full, HU_UNIT_PAIR, 2, 0, 25, 0), 8);
    for (int32_t w : full.nReserved)
        EXPECT_EQ(w, 0);
    full.nUnits = 1000;  // a bad count is taken as at most eight
    EXPECT_EQ(MJ_AddHuUnit(&full, HU_UNIT_PUNG, 5, 0, 0, 0, 0, -1, 0), 8);
    EXPECT_EQ(MJ_CountFourUnits(&full), 0);
}

TEST(Hu, UnitWriters) {
    HU_DETAILS d{};
    // The joker position picks the replaced tile of the chow from 4: position 0 gives -25, 5, 6
    // and position 2 gives 4, 5, -7. The two counts before the joker indexes say which pool
    // supplied it.
    MJ_AddHuUnit(&d, HU_UNIT_CHOW, 4, 1, 0, 25, 7, 0, 0);
    MJ_AddHuUnit(&d, HU_UNIT_CHOW, 4, 0, 1, 25, 7, 2, 0);
    MJ_AddHuUnit(&d, HU_UNIT_PUNG, 9, 1, 1, 25, 7, -1, 0);
    MJ_AddHuUnit(&d, HU_UNIT_FOUR, 9, 1, 0, 25, 7, -1, 0);
    // For honour chows the last argument selects the winds: 10 with one joker gives 32 and 34
    // beside it, and 4 without jokers gives 31, 33, 34.
    MJ_AddHuUnit(&d, HU_UNIT_CHOW, 0, 1, 0, 25, 7, -1, 10);
    MJ_AddHuUnit(&d, HU_UNIT_CHOW, 0, 0, 0, 25, 7, -1, 4);
    MJ_AddHuUnit(&d, HU_UNIT_SEVEN_HONOURS, 0, 0, 0, 25, 7, -1, 0);
    const std::vector<U> want = {
        {1, {-25, 5, 6}},   {1, {4, 5, -7}},   {2, {9, -25, -7}}, {8, {9, 9, 9, -25}},
        {1, {-25, 32, 34}}, {1, {31, 33, 34}}, {64, {}}};
    EXPECT_EQ(Units(d), want) << Show(Units(d));
    EXPECT_EQ(MJ_CountFourUnits(&d), 1);
    EXPECT_EQ(MJ_CountJokerSlots(&d), 6);
}

TEST(Hu, JokerUnitChecks) {
    HU_DETAILS d{};
    MJ_AddHuUnitTiles(&d, HU_UNIT_CHOW, 1, 2, -3, 0);  // the joker is a 3m: still a chow
    MJ_AddHuUnitTiles(&d, HU_UNIT_PUNG, 9, 9, -9, 0);
    MJ_AddHuUnitTiles(&d, HU_UNIT_PAIR, 5, 5, 0, 0);  // no joker: not counted
    EXPECT_EQ(MJ_CheckJokerUnits(&d, -1, -1, 0), 2);
    MJ_AddHuUnitTiles(&d, HU_UNIT_CHOW, 1, 2, -25, 0);
    // One joker playing a face other than its own turns the whole result to 0; the two good units
    // no longer count.
    EXPECT_EQ(MJ_CheckJokerUnits(&d, -1, -1, 0), 0);

    // A joker slot is judged by its absolute index and slots need no order, so 8, 9, -7 is a chow.
    // 8, 9, 11 fails because it leaves the suit.
    const struct {
        HU_UNIT unit;
        int32_t valid;
    } cases[] = {
        {{HU_UNIT_CHOW, {7, 8, 9, 0}, {}}, 1},  {{HU_UNIT_CHOW, {8, 9, -7, 0}, {}}, 1},
        {{HU_UNIT_CHOW, {8, 9, 11, 0}, {}}, 0}, {{HU_UNIT_CHOW, {31, 32, 33, 0}, {}}, 1},
        {{HU_UNIT_PUNG, {4, -4, 4, 0}, {}}, 1}, {{HU_UNIT_PUNG, {4, 4, 5, 0}, {}}, 0},
        {{HU_UNIT_PAIR, {-4, 4, 0, 0}, {}}, 1}, {{HU_UNIT_FOUR, {4, 4, 4, -5}, {}}, 0},
        {{HU_UNIT_FOUR, {4, 4, 4, -4}, {}}, 1}, {{HU_UNIT_ALL_HONOURS, {}, {}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MJ_IsUnitValid(&c.unit, -1, -1, 0), c.valid);
}

TEST(Hu, MergeAndPools) {
    HU_DETAILS a{}, b{};
    a.nHuFlags = 0x2;
    b.nHuFlags = 0x100;
    b.nFlags[1] = 0x4;
    a.nFan[3] = 5;
    b.nFan[3] = -2;
    b.nCounters[31] = 7;
    b.nUnits = 3;
    // Flag words are combined by OR (0x2 and 0x100 give 0x102), while fans are added with their
    // sign: 5 and -2 give 3.
    MJ_MergeHuDetails(&a, &b);
    EXPECT_EQ(a.nHuFlags, 0x102);
    EXPECT_EQ(a.nFlags[1], 0x4);
    EXPECT_EQ(a.nFan[3], 3);
    EXPECT_EQ(a.nCounters[31], 7);
    EXPECT_EQ(a.nUnits, 0);  // units are not merged

    int32_t p1 = 2, p2 = 1;
    EXPECT_EQ(MJ_TakeJoker(&p1, &p2, 25, 7), 7);  // the smaller pool first
    EXPECT_EQ(MJ_TakeJoker(&p1, &p2, 25, 7), 25);
    EXPECT_EQ(MJ_TakeJoker(&p1, &p2, 25, 7), 25);
    EXPECT_EQ(MJ_TakeJoker(&p1, &p2, 25, 7), 0);
    p1 = 1;
    p2 = 1;
    EXPECT_EQ(MJ_TakeJoker(&p1, &p2, 25, 7), 25);  // pool 1 on a tie
    p1 = 3;
    p2 = 1;
    int32_t s1 = 0, s2 = 0;
    // Five jokers are asked for but only 3 + 1 exist, so the call takes both pools, reports 4 and
    // stores each share for the restore.
    EXPECT_EQ(MJ_UseJoker(&s1, &s2, &p1, &p2, 5), 4);
    EXPECT_EQ(s1, 3);
    EXPECT_EQ(s2, 1);
    MJ_RestoreJokers(s1, s2, &p1, &p2);
    EXPECT_EQ(p1, 3);
    EXPECT_EQ(MJ_JokerTotal(3, 1), 4);
    // A negative pool makes the total 0, not 2.
    EXPECT_EQ(MJ_JokerTotal(3, -1), 0);

    const notation::Counts flowers = CountsOf("1f 2f 3m");
    EXPECT_EQ(MJ_CountFlowers(flowers.c, -1, -1, 0), 2);
}

TEST(Hu, ModeSelectsOneSpecialHand) {
    HU_DETAILS d;
    const char* hand = "1122334455667z";
    const HU_FORM_MASK all = 0x10000f0;
    EXPECT_EQ(CanHu(hand, "7z", 0, kSelf | HU_FORM_SEVEN_PAIRS, &d, all), MJ_HU);
    EXPECT_EQ(Units(d).size(), 7u);
    EXPECT_EQ(CanHu(hand, "7z", 0, kSelf | HU_FORM_ALL_HONOURS, &d, all), MJ_HU);
    EXPECT_EQ(Units(d), (std::vector<U>{{HU_UNIT_ALL_HONOURS, {}}}));
    // The form bit in the mode limits the test to that one hand. These tiles are seven pairs as
    // well, yet asking for another form gives 0.
    EXPECT_EQ(CanHu(hand, "7z", 0, kSelf | HU_FORM_NOT_CONNECTED, &d, all), 0);
    EXPECT_EQ(CanHu(hand, "7z", 0, kSelf | HU_FORM_ALL_258, &d, all), 0);
    // The form named by the mode must also be enabled in the mask.
    EXPECT_EQ(CanHu(hand, "7z", 0, kSelf | HU_FORM_SEVEN_PAIRS, &d, 0), 0);
}

}  // namespace
