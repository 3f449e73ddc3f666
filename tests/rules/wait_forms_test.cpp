/*
 * Runs hands through the wait-form and special-form tests and compares the result code and the
 * filled HU_DETAILS with expected values. The two table tests pass each row to Check, which calls
 * the row's function and then reads the wait bit, the last unit and the number of filled slots. A
 * hand is an array of counts without the winning tile, which goes in separately as an id. The last
 * two tests call the library directly and reuse one HU_DETAILS, so a value has to be read before a
 * later call fills the struct again.
 */
#include "rules/wait_forms.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/support/notation.h"

namespace {

using notation::CountsOf;
using notation::Tile;

// Rule bits the cases combine: 0x1 puts joker 1 into play, 0x8 lets a winning joker be tried as
// its own face, and 0x20 admits chows of honours. Rarer bits are or-ed in as plain numbers by the
// cases that need them.
constexpr MJ_RULE_FLAGS kJ = 0x1, kE = 0x8, kH = 0x20;
constexpr uint32_t kDiscard = MJ_HU_ON_DISCARD, kSelf = MJ_HU_SELF_DRAWN;

using Form = int32_t (*)(const int32_t*, int32_t, int32_t, int32_t, MJ_RULE_FLAGS, HU_FORM_MASK,
                         HU_DETAILS*, uint32_t);

// Equality goes by position, so {3, -29, 5} and {3, 5, -29} differ and a case also pins where the
// joker stands. A positive entry is a tile index; -29 is the joker kind 9p, index 29, filling a
// slot.
struct Slots {
    int32_t type;
    std::vector<int32_t> tiles;
    bool operator==(const Slots&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Slots.
// Without it a mismatch would not print as the type and its tile indexes.
void PrintTo(const Slots& s, std::ostream* os) {
    *os << s.type << ":";
    for (int32_t t : s.tiles)
        *os << " " << t;
}

// Relies on the completing unit being the last one stored. Zero entries are unused slots and are
// dropped, so a pair of easts compares as {31, 31} whatever the size of nTile. With no units the
// result has type 0, which no winning case expects.
Slots LastUnit(const HU_DETAILS& d) {
    if (d.nUnits <= 0)
        return {0, {}};
    const HU_UNIT& u = d.unit[d.nUnits - 1];
    Slots s{u.nType, {}};
    for (int32_t t : u.nTile) {
        if (t != 0)
            s.tiles.push_back(t);
    }
    return s;
}

// One row of a table test. The tile is the winning one and is not part of the hand; j1 is the id
// of joker 1, or -1 for none. For a row that expects no win, waitBit is not looked at.
struct Case {
    const char* name;
    Form form;
    int32_t waitBit;
    const char* hand;
    const char* tile;
    MJ_RULE_FLAGS rule;
    uint32_t mode;
    int32_t j1;
    Slots unit;  // type 0: the form does not hold
};

const char* FormName(Form f) {
    if (f == MJ_HuJokerPairWait)
        return "joker pair";
    if (f == MJ_HuPairWait)
        return "pair";
    if (f == MJ_HuPungWait)
        return "pung";
    if (f == MJ_HuClosedWait)
        return "closed";
    if (f == MJ_HuEdgeWait)
        return "edge";
    // Any pointer not matched above gets this label, so a form added to the tables needs its own
    // test here or its failures are reported under the wrong name.
    return "two-sided";
}

void Check(const Case& c) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << FormName(c.form) << ")");
    const notation::Counts hand = CountsOf(c.hand);
    const notation::Counts before = hand;
    HU_DETAILS d{};
    // Copy 3 gives the winning tile another id than the joker constants, which are copy 0: a
    // winning 9p is 107 while k9p is 80. The joker cases therefore pass only if a joker is
    // recognised by its kind and not by its id. Joker 2 is -1 and the form mask 0, so these rows
    // use neither.
    const int32_t r = c.form(hand.c, Tile(c.tile, 3), c.j1, -1, c.rule, 0, &d, c.mode);
    // The counts must come back as they went in, also from a refused hand, so this stands before
    // the early return.
    EXPECT_EQ(std::vector<int32_t>(hand.c, hand.c + 64),
              std::vector<int32_t>(before.c, before.c + 64));
    // A refusal is judged by the return value alone; the contents of the details are left open.
    if (c.unit.type == 0) {
        EXPECT_EQ(r, 0);
        return;
    }
    // On a failure this leaves only Check, so the details of a lost hand are not examined and the
    // caller's loop goes on with the next row.
    ASSERT_EQ(r, MJ_HU);
    EXPECT_EQ(d.nHuForm, c.waitBit);
    EXPECT_EQ(LastUnit(d), c.unit);
    // The rest's units come first; with the completing unit they cover the hand and tile.
    int32_t slots = 0;
    // A joker's slot is negative and still counts as filled. Thirteen held tiles and the winning
    // one make 14, so a unit that is lost or stored twice shows up here even when the last unit is
    // right.
    for (int i = 0; i < d.nUnits; ++i) {
        for (int32_t t : d.unit[i].nTile)
            slots += t != 0;
    }
    EXPECT_EQ(slots, 14);
}

// Both are ids, not indexes: 9p is 72 + 8 = 80 and 4m is 3. In the expected units the same 9p
// appears as index 29.
const int32_t k9p = Tile("9p");  // the joker kind of the joker cases
const int32_t k4m = Tile("4m");

// clang-format off
TEST(WaitForms, WithoutJokers) {
    // Several hands appear twice, once with the form that holds and once with a neighbour that
    // must refuse it, so a form that is too generous fails as well. Expected units hold indexes:
    // 8-9 bamboo are 18 and 19, and the winning 7 makes {17, 18, 19}. Suit chows are listed in
    // rising order, while the honour chow has the two held tiles first and the winning one last,
    // {32, 33, 31}. Two easts are no pair wait because pairing the winner with one of them strands
    // the other.
    const Case cases[] = {
        {"1-2 waits on 3",
         MJ_HuEdgeWait,
         HU_WAIT_EDGE,
         "12m 456p 789p 111s 55z",
         "3m",
         0,
         kDiscard,
         -1,
         {HU_UNIT_CHOW, {1, 2, 3}}},
        {"1-2 on 3 is no closed wait",
         MJ_HuClosedWait,
         0,
         "12m 456p 789p 111s 55z",
         "3m",
         0,
         kDiscard,
         -1,
         {}},
        {"1-2 on 3 is no two-sided wait",
         MJ_HuTwoSidedWait,
         0,
         "12m 456p 789p 111s 55z",
         "3m",
         0,
         kDiscard,
         -1,
         {}},
        {"8-9 waits on 7",
         MJ_HuEdgeWait,
         HU_WAIT_EDGE,
         "89s 456p 789p 111m 55z",
         "7s",
         0,
         kSelf,
         -1,
         {HU_UNIT_CHOW, {17, 18, 19}}},
        {"2-4 waits on 3",
         MJ_HuClosedWait,
         HU_WAIT_CLOSED,
         "24m 456p 789p 111s 55z",
         "3m",
         0,
         kDiscard,
         -1,
         {HU_UNIT_CHOW, {2, 3, 4}}},
        {"4-5 on 3",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "45m 456p 789p 111s 55z",
         "3m",
         0,
         kDiscard,
         -1,
         {HU_UNIT_CHOW, {3, 4, 5}}},
        {"4-5 on 6",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "45m 456p 789p 111s 55z",
         "6m",
         0,
         kDiscard,
         -1,
         {HU_UNIT_CHOW, {4, 5, 6}}},
        {"4-5 on 6 is no edge wait",
         MJ_HuEdgeWait,
         0,
         "45m 456p 789p 111s 55z",
         "6m",
         0,
         kDiscard,
         -1,
         {}},
        {"single east",
         MJ_HuPairWait,
         HU_WAIT_PAIR,
         "1z 123m 456p 789p 111s",
         "1z",
         0,
         kDiscard,
         -1,
         {HU_UNIT_PAIR, {31, 31}}},
        {"two easts",
         MJ_HuPungWait,
         HU_WAIT_PUNG,
         "11z 123m 456p 789p 55s",
         "1z",
         0,
         kDiscard,
         -1,
         {HU_UNIT_PUNG, {31, 31, 31}}},
        {"two easts are no single wait",
         MJ_HuPairWait,
         0,
         "11z 123m 456p 789p 55s",
         "1z",
         0,
         kDiscard,
         -1,
         {}},
        // The lower side (3-4 + 5) leaves 2, 6, 7; the upper side (5 + 6-7) is the wait.
        {"lower side fails, upper holds",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "234m 67m 111p 999s 55z",
         "5m",
         0,
         kDiscard,
         -1,
         {HU_UNIT_CHOW, {5, 6, 7}}},
        {"no win, no form", MJ_HuPairWait, 0, "1z 123m 456p 789p 112s", "1z", 0, kDiscard, -1, {}},
        {"honour two-sided",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "23z 123m 456p 789s 11s",
         "1z",
         kH,
         kDiscard,
         -1,
         {HU_UNIT_CHOW, {32, 33, 31}}},
        {"honours need their rule",
         MJ_HuTwoSidedWait,
         0,
         "23z 123m 456p 789s 11s",
         "1z",
         0,
         kDiscard,
         -1,
         {}},
    };
    // The row "no win, no form" has its pair of easts complete, but 1-1-2 bamboo is left over: a
    // form needs the rest of the hand to work out too.
    for (const Case& c : cases)
        Check(c);
}

TEST(WaitForms, WithJokers) {
    // Restriction bits are tested from both sides. With 0x1000000 the joker pair fails on a
    // discard but holds when self-drawn, and without the bit it holds on the discard as well. A
    // held joker shows as -29 in the place of the tile it replaces, so 2 and 3 with a joker for 4
    // give {2, 3, -29}. A winning joker shows as a positive number: the face it completes, as in
    // {37, 37}, or in the honour chow its own index, {31, 32, 29}.
    const Case cases[] = {
        // A face three above a joker's face waits on one side only.
        {"5-6 on 7 with joker 4m",
         MJ_HuEdgeWait,
         HU_WAIT_EDGE,
         "56m 123p 456p 789s 11z",
         "7m",
         kJ,
         kDiscard,
         k4m,
         {HU_UNIT_CHOW, {5, 6, 7}}},
        {"5-6 on 7 without jokers",
         MJ_HuEdgeWait,
         0,
         "56m 123p 456p 789s 11z",
         "7m",
         0,
         kDiscard,
         k4m,
         {}},
        {"no joker completes an edge",
         MJ_HuEdgeWait,
         0,
         "1m 9p 123p 456s 789s 11z",
         "3m",
         kJ,
         kSelf,
         k9p,
         {}},
        {"pair by a joker, self-drawn",
         MJ_HuPairWait,
         HU_WAIT_PAIR,
         "123m 456p 789s 111s 9p",
         "5z",
         kJ | 0x1000000,
         kSelf,
         k9p,
         {HU_UNIT_PAIR, {35, -29}}},
        {"pair by a joker on a discard",
         MJ_HuPairWait,
         0,
         "123m 456p 789s 111s 9p",
         "5z",
         kJ | 0x1000000,
         kDiscard,
         k9p,
         {}},
        {"pair by a joker, no restriction",
         MJ_HuPairWait,
         HU_WAIT_PAIR,
         "123m 456p 789s 111s 9p",
         "5z",
         kJ,
         kDiscard,
         k9p,
         {HU_UNIT_PAIR, {35, -29}}},
        {"pair by a joker robbing a kong",
         MJ_HuPairWait,
         0,
         "123m 456p 789s 111s 9p",
         "5z",
         kJ | 0x4000,
         MJ_HU_ROB_KONG,
         k9p,
         {}},
        {"joker pair: any tile",
         MJ_HuJokerPairWait,
         HU_WAIT_JOKER_PAIR,
         "123m 456p 789s 111s 9p",
         "5z",
         kJ,
         kSelf,
         k9p,
         {HU_UNIT_PAIR, {35, -29}}},
        {"joker pair never on a discard",
         MJ_HuJokerPairWait,
         0,
         "123m 456p 789s 111s 9p",
         "5z",
         kJ,
         kDiscard,
         k9p,
         {}},
        {"pung: one held and a joker",
         MJ_HuPungWait,
         HU_WAIT_PUNG,
         "1z 9p 123m 456p 789s 55s",
         "1z",
         kJ,
         kDiscard,
         k9p,
         {HU_UNIT_PUNG, {31, 31, -29}}},
        {"pung with a joker under 0x2000000",
         MJ_HuPungWait,
         0,
         "1z 9p 123m 456p 789s 55s",
         "1z",
         kJ | 0x2000000,
         kDiscard,
         k9p,
         {}},
        {"closed with a joker",
         MJ_HuClosedWait,
         HU_WAIT_CLOSED,
         "2m 9p 456p 789s 111s 11z",
         "3m",
         kJ,
         kDiscard,
         k9p,
         {HU_UNIT_CHOW, {2, 3, -29}}},
        {"closed with a joker under 0x4000000",
         MJ_HuClosedWait,
         0,
         "2m 9p 456p 789s 111s 11z",
         "3m",
         kJ | 0x4000000,
         kDiscard,
         k9p,
         {}},
        {"closed with a joker under 0x4000000, self-drawn",
         MJ_HuClosedWait,
         HU_WAIT_CLOSED,
         "2m 9p 456p 789s 111s 11z",
         "3m",
         kJ | 0x4000000,
         kSelf,
         k9p,
         {HU_UNIT_CHOW, {2, 3, -29}}},
        {"two-sided, joker on the lower side",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "3m 9p 111p 456s 789s 11z",
         "5m",
         kJ,
         kDiscard,
         k9p,
         {HU_UNIT_CHOW, {3, -29, 5}}},
        {"two-sided, joker on the upper side",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "6m 9p 111p 456s 789s 11z",
         "5m",
         kJ,
         kDiscard,
         k9p,
         {HU_UNIT_CHOW, {5, 6, -29}}},
        // The winning joker: first as its own face (0x8), then, self-drawn, wild.
        {"joker as its own face",
         MJ_HuPairWait,
         HU_WAIT_PAIR,
         "123m 456p 789s 111s 9p",
         "9p",
         kJ | kE,
         kDiscard,
         k9p,
         {HU_UNIT_PAIR, {29, 29}}},
        {"own face fails, wild pair",
         MJ_HuPairWait,
         HU_WAIT_PAIR,
         "123m 456p 789s 111s 7z",
         "9p",
         kJ | kE,
         kSelf,
         k9p,
         {HU_UNIT_PAIR, {37, 37}}},
        {"own face fails on a discard",
         MJ_HuPairWait,
         0,
         "123m 456p 789s 111s 7z",
         "9p",
         kJ | kE,
         kDiscard,
         k9p,
         {}},
        {"wild edge 8-9",
         MJ_HuEdgeWait,
         HU_WAIT_EDGE,
         "89m 123p 456s 789s 11z",
         "9p",
         kJ,
         kSelf,
         k9p,
         {HU_UNIT_CHOW, {7, 8, 9}}},
        {"wild closed",
         MJ_HuClosedWait,
         HU_WAIT_CLOSED,
         "46m 123p 456s 789s 11z",
         "9p",
         kJ,
         kSelf,
         k9p,
         {HU_UNIT_CHOW, {4, 5, 6}}},
        {"wild pung",
         MJ_HuPungWait,
         HU_WAIT_PUNG,
         "77m 123p 456s 789s 11z",
         "9p",
         kJ,
         kSelf,
         k9p,
         {HU_UNIT_PUNG, {7, 7, 7}}},
        {"wild two-sided is for honours only",
         MJ_HuTwoSidedWait,
         0,
         "45m 123p 456s 789s 11z",
         "9p",
         kJ,
         kSelf,
         k9p,
         {}},
        {"wild two-sided honours",
         MJ_HuTwoSidedWait,
         HU_WAIT_TWO_SIDED,
         "12z 123p 456s 789s 11m",
         "9p",
         kJ | kH,
         kSelf,
         k9p,
         {HU_UNIT_CHOW, {31, 32, 29}}},
    };
    // The pair form and the joker pair form return the same unit {35, -29} for the same self-drawn
    // hand, so only the wait bit in the row tells them apart.
    for (const Case& c : cases)
        Check(c);
}
// clang-format on

TEST(WaitForms, SpecialFormsSetTheWinWord) {
    // Not cleared between calls: each winning call has to replace the flags of the one before, as
    // when all honours follows seven pairs.
    HU_DETAILS d{};
    // Six pairs and a single 7z. With the winning 7z the hand is at once seven pairs, all honours
    // and a set of all seven honour kinds, so one hand serves several forms.
    const notation::Counts pairs = CountsOf("1122334455667z");
    EXPECT_EQ(MJ_HuSevenPairsOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf), MJ_HU);
    EXPECT_EQ(d.nHuFlags, static_cast<int32_t>(HU_FORM_SEVEN_PAIRS));
    EXPECT_EQ(d.nUnits, 7);
    EXPECT_EQ(MJ_HuAllHonoursOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf, 0),
              MJ_HU);
    EXPECT_EQ(d.nHuFlags, static_cast<int32_t>(HU_FORM_ALL_HONOURS));
    // The last argument describes the melds. For all honours 0 and 1 are accepted, while for all
    // 2-5-8 further down 2 is accepted and 1 refused.
    EXPECT_EQ(MJ_HuAllHonoursOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf, 1),
              MJ_HU);
    // Melds that are not all honours rule the hand out before any test.
    EXPECT_EQ(MJ_HuAllHonoursOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf, 2), 0);
    EXPECT_EQ(
        MJ_HuAllHonoursOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf, 0x10000000),
        0);
    // Every kind is held twice here, which a not-connected hand cannot have.
    EXPECT_EQ(MJ_HuNotConnectedOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf), 0);
    EXPECT_EQ(MJ_HuSevenHonoursOnly(pairs.c, Tile("7z", 3), -1, -1, 0, 0x10000f0, &d, kSelf),
              MJ_HU);
    EXPECT_EQ(d.nHuFlags, static_cast<int32_t>(HU_FORM_SEVEN_HONOURS));

    // All tiles are 2, 5 or 8, yet 5m, 8m and 2s stand alone, so the hand does not split into
    // units and only the kinds of its tiles can make it win.
    const notation::Counts tiles258 = CountsOf("2258m 555s 28p 888p 2s");
    EXPECT_EQ(MJ_HuAll258Only(tiles258.c, Tile("5p"), -1, -1, 0, 0x10000f0, &d, kSelf, 2), MJ_HU);
    EXPECT_EQ(d.nHuFlags, static_cast<int32_t>(HU_FORM_ALL_258));
    EXPECT_EQ(MJ_HuAll258Only(tiles258.c, Tile("5p"), -1, -1, 0, 0x10000f0, &d, kSelf, 1), 0);
    // With an empty mask the form is switched off, and the same tiles no longer win.
    EXPECT_EQ(MJ_HuAll258Only(tiles258.c, Tile("5p"), -1, -1, 0, 0, &d, kSelf, 0), 0);
}

TEST(WaitForms, AnyForm) {
    HU_DETAILS d{};
    const notation::Counts edge = CountsOf("12m 456p 789p 111s 55z");
    EXPECT_EQ(MJ_CanHuAnyForm(edge.c, Tile("3m"), -1, -1, 0, 0, &d, kDiscard, 0), MJ_HU);
    EXPECT_EQ(d.nHuForm, HU_WAIT_EDGE);
    // The same hand with 4m leaves 1-2-4, which makes no unit.
    EXPECT_EQ(MJ_CanHuAnyForm(edge.c, Tile("4m"), -1, -1, 0, 0, &d, kDiscard, 0), 0);
    // The first form that holds decides: a single wait before the two-sided one.
    const notation::Counts both = CountsOf("2345m 111p 999s 555z");
    EXPECT_EQ(MJ_CanHuAnyForm(both.c, Tile("5m", 3), -1, -1, 0, 0, &d, kDiscard, 0), MJ_HU);
    // With the fifth tile the characters are 2, 3, 4, 5, 5: the chow 2-3-4 and a pair of fives
    // completed by the winner.
    EXPECT_EQ(d.nHuForm, HU_WAIT_PAIR);
    // The rest of a single wait may itself be a special hand.
    const notation::Counts honours = CountsOf("1112345566777z");
    EXPECT_EQ(MJ_CanHuAnyForm(honours.c, Tile("2z"), -1, -1, 0, MJ_GAME_FORM_MASK, &d, kSelf, 2),
              MJ_HU);
    EXPECT_EQ(d.nHuForm, HU_WAIT_PAIR);
    // The winning 2z pairs with the single 2z. What remains has a lone 3z and a lone 4z and makes
    // no ordinary units, so it is stored as one all-honours unit ahead of the pair.
    EXPECT_EQ(d.unit[0].nType, HU_UNIT_ALL_HONOURS);
    // No wait form holds a not-connected hand; its special form does.
    const notation::Counts apart = CountsOf("147m 258s 369p 1234z");
    EXPECT_EQ(MJ_CanHuAnyForm(apart.c, Tile("5z"), -1, -1, 0, 0x10000f0, &d, kSelf, 0), MJ_HU);
    // The previous call left the pair bit in this field, so the zero shows that a win by special
    // form also resets it.
    EXPECT_EQ(d.nHuForm, 0);
    EXPECT_EQ(d.nHuFlags, static_cast<int32_t>(HU_FORM_NOT_CONNECTED));
}

}  // namespace
