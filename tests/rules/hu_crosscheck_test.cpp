// MJ_CanHu against the reference win test: every count vector of one suit and of the honours
// without jokers, then a million random legal hands with jokers under this game's rule words,
// form masks and win modes. Each run is split into shards that ctest runs in parallel.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "rules/hu.h"
#include "tests/support/hu_reference.h"
#include "tests/support/notation.h"
#include "tests/support/random_hands.h"

namespace {

// Lists the non-zero kinds for failure messages. The winning tile is printed apart because counts
// does not include it.
std::string Show(const int32_t* counts, int32_t tile) {
    std::ostringstream text;
    text << "counts";
    for (int i = 0; i < 64; ++i) {
        if (counts[i])
            text << " [" << i << "]=" << counts[i];
    }
    text << " | tile " << tile;
    return text.str();
}

// A standard-form win's units cover the hand and the winning tile exactly: positive slots are
// the held tiles used as themselves, negative ones the wild jokers (of a joker kind). Eight
// units may fall short of a long hand; then they cover part of it.
::testing::AssertionResult UnitsCoverHand(const HU_DETAILS& d, const int32_t* counts, int32_t tile,
                                          int32_t j1, bool sevenPairsOn) {
    if (d.nUnits < 0 || d.nUnits > HU_MAX_UNITS) {
        return ::testing::AssertionFailure() << "unit count " << d.nUnits;
    }
    int32_t hand[64];
    for (int i = 0; i < 64; ++i)
        hand[i] = counts[i];
    // Counts leave out the winning tile, but the units include it, so it is added before
    // comparing.
    if (tile >= 0)
        ++hand[MJ_GetIndex(tile, 0)];
    // Kind indexes start at 1, which leaves 0 free to mean that there is no joker.
    const int32_t jokerIndex = j1 >= 0 ? MJ_GetIndex(j1, 0) : 0;

    int32_t positive[64] = {};
    int32_t negative = 0;
    bool onlyPairsAndFours = true;
    for (int u = 0; u < d.nUnits; ++u) {
        const HU_UNIT& unit = d.unit[u];
        // Types from this value on are not built from standard units, so such wins are accepted
        // without a coverage check.
        if (unit.nType >= HU_UNIT_NOT_CONNECTED)
            return ::testing::AssertionSuccess();
        onlyPairsAndFours =
            onlyPairsAndFours && (unit.nType == HU_UNIT_PAIR || unit.nType == HU_UNIT_FOUR);
        for (int32_t t : unit.nTile) {
            if (t > 0 && t < 64) {
                ++positive[t];
            } else if (t < 0) {
                // A wild joker is recorded as its negated kind index, so a negative slot naming
                // another kind is an error. Zero slots are empty and are passed over.
                if (-t != jokerIndex) {
                    return ::testing::AssertionFailure() << "joker slot " << t;
                }
                ++negative;
            }
        }
    }
    const int32_t held = jokerIndex ? hand[jokerIndex] : 0;
    // Fewer units than the maximum means the list is complete and must match exactly; a filled
    // list may have been cut short, so it merely must not exceed the hand.
    const bool full = d.nUnits < HU_MAX_UNITS;
    // Tries one reading for all jokers at once. As wild tiles, none may appear in a positive slot
    // of their kind and the negative slots must account for them; as themselves, they count like
    // ordinary tiles and no negative slot may appear.
    auto matches = [&](bool wild) {
        for (int i = 1; i < 64; ++i) {
            const int32_t want = wild && i == jokerIndex ? 0 : hand[i];
            if (full ? positive[i] != want : positive[i] > want)
                return false;
        }
        const int32_t jokers = wild ? held : 0;
        if (full && negative == jokers)
            return true;
        // Seven pairs leave spare jokers unrecorded.
        return negative <= jokers && (!full || (sevenPairsOn && onlyPairsAndFours));
    };
    if (matches(false) || (jokerIndex && matches(true)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "units do not cover the hand";
}

// --- exhaustive, jokers off ----------------------------------------------------------------

constexpr int kSuitCodes = 1953125;  // 5^9
// 1953125 does not divide evenly by ten: each shard gets 195312 codes and the last one also takes
// the remaining five.
constexpr int kSuitShards = 10;

class ExhaustiveSuit : public ::testing::TestWithParam<int> {};

TEST_P(ExhaustiveSuit, EveryCountVectorMatchesTheReference) {
    reference::Prepare();
    const int shard = GetParam();
    const int from = kSuitCodes / kSuitShards * shard;
    const int to = shard + 1 == kSuitShards ? kSuitCodes : from + kSuitCodes / kSuitShards;
    const HU_FORM_MASK masks[] = {0, 0x10000f0};
    int wins = 0;
    // Code 0 is the empty vector, which has no tile to win on and would make code % held divide by
    // zero.
    for (int code = std::max(from, 1); code < to; ++code) {
        const int suit = code % 3;
        int32_t counts[64] = {};
        int heldFaces[9];
        int held = 0;
        // Each base-5 digit is the count of one face. Code 7 means two of face 1 and one of face
        // 2, in suit 7 % 3 = 1, so counts[11] = 2 and counts[12] = 1.
        for (int f = 1, c = code; f <= 9; ++f, c /= 5) {
            counts[suit * 10 + f] = c % 5;
            if (c % 5)
                heldFaces[held++] = f;
        }
        // Picks the winning tile among the held faces, varying with the code. For code 7, 7 % 2 =
        // 1 selects face 2, and the decrement below then leaves counts[12] at 0.
        const int face = heldFaces[code % held];
        const int32_t tile = notation::Id("msp"[suit], face, counts[suit * 10 + face] - 1);
        --counts[suit * 10 + face];
        for (HU_FORM_MASK mask : masks) {
            HU_DETAILS d;
            const bool lib = MJ_CanHu(counts, tile, -1, -1, 0, mask, &d, MJ_HU_SELF_DRAWN) != 0;
            const bool ref = reference::CanHu(counts, tile, -1, -1, 0, mask, MJ_HU_SELF_DRAWN);
            ASSERT_EQ(lib, ref) << Show(counts, tile) << " mask " << mask;
            if (lib) {
                ++wins;
                ASSERT_TRUE(UnitsCoverHand(d, counts, tile, -1, mask & 0x10)) << Show(counts, tile);
            }
        }
    }
    // Guards against an empty success in which both sides refuse every hand.
    EXPECT_GT(wins, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, ExhaustiveSuit, ::testing::Range(0, kSuitShards));

TEST(ExhaustiveHonours, EveryCountVectorMatchesTheReference) {
    reference::Prepare();
    const MJ_RULE_FLAGS rules[] = {0, MJ_RULE_HONOUR_CHOW};
    const HU_FORM_MASK masks[] = {0, 0x1000070};  // all honours would take every vector
    // Seven honour kinds with zero to four copies give 5^7 = 78125 codes, decoded as in the suit
    // test, with 0 left out for the same reason.
    for (int code = 1; code < 78125; ++code) {
        int32_t counts[64] = {};
        int heldFaces[7];
        int held = 0;
        for (int f = 1, c = code; f <= 7; ++f, c /= 5) {
            counts[30 + f] = c % 5;
            if (c % 5)
                heldFaces[held++] = f;
        }
        const int face = heldFaces[code % held];
        const int32_t tile = notation::Id('z', face, counts[30 + face] - 1);
        --counts[30 + face];
        for (MJ_RULE_FLAGS rule : rules) {
            for (HU_FORM_MASK mask : masks) {
                HU_DETAILS d;
                const bool lib = MJ_CanHu(counts, tile, -1, -1, rule, mask, &d, MJ_HU_ON_DISCARD);
                const bool ref =
                    reference::CanHu(counts, tile, -1, -1, rule, mask, MJ_HU_ON_DISCARD);
                ASSERT_EQ(lib, ref) << Show(counts, tile) << " rule " << rule << " mask " << mask;
                if (lib) {
                    ASSERT_TRUE(UnitsCoverHand(d, counts, tile, -1, mask & 0x10));
                }
            }
        }
    }
}

// --- random legal hands with jokers --------------------------------------------------------

constexpr int kRandomShards = 10;
constexpr int kRandomHands = 1000000;

// The array reference fixes the number of rule words at two, matching gen.Below(2) in the loop.
void RunRandomShard(int shard, const MJ_RULE_FLAGS (&rules)[2], int hands) {
    reference::Prepare();
    // Seeding from the shard number gives each shard its own hands and makes a failure repeatable.
    random_hands::Generator gen(0x5eed0000u + static_cast<uint64_t>(shard));
    const HU_FORM_MASK masks[] = {0, 0x10000f0, MJ_GAME_FORM_MASK};
    const uint32_t modes[] = {MJ_HU_ON_DISCARD, MJ_HU_SELF_DRAWN, MJ_HU_ROB_KONG};
    int wins = 0, jokerWins = 0;
    for (int n = 0; n < hands; ++n) {
        // Alternates between random and built hands, since purely random ones would seldom win.
        // All choices come from one generator, so an added or moved draw changes the hands that
        // follow.
        const random_hands::Hand h = n % 2 ? gen.Built(gen.Below(4) == 0) : gen.Random14();
        const MJ_RULE_FLAGS rule = rules[gen.Below(2)];
        const HU_FORM_MASK mask = masks[gen.Below(3)];
        const uint32_t mode = modes[gen.Below(3)];
        HU_DETAILS d;
        const bool lib = MJ_CanHu(h.counts, h.tile, h.j1, -1, rule, mask, &d, mode) != 0;
        const bool ref = reference::CanHu(h.counts, h.tile, h.j1, -1, rule, mask, mode);
        ASSERT_EQ(lib, ref) << random_hands::Describe(h) << " rule " << std::hex << rule << " mask "
                            << mask << " mode " << mode;
        if (!lib)
            continue;
        ++wins;
        // Counts wins that use at least one wild joker, so the check after the loop proves that
        // joker wins were really compared.
        jokerWins += MJ_CountJokerSlots(&d) > 0;
        ASSERT_TRUE(UnitsCoverHand(d, h.counts, h.tile, h.j1, mask & 0x10))
            << random_hands::Describe(h);
    }
    // More than one hand in a hundred must win, over 1000 for a shard of 100000, or the comparison
    // would hardly test wins.
    EXPECT_GT(wins, hands / 100);
    EXPECT_GT(jokerWins, 0);
}

class RandomHands : public ::testing::TestWithParam<int> {};

// This game's rule word, and the same without jokers counting as themselves.
TEST_P(RandomHands, MatchTheReference) {
    RunRandomShard(GetParam(), {MJ_GAME_RULE_FLAGS, MJ_GAME_RULE_FLAGS & ~MJ_RULE_JOKER_AS_SELF},
                   kRandomHands / kRandomShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomHands, ::testing::Range(0, kRandomShards));

// Beyond this game's rules: honour chows with jokers, and no refusal of discards.
TEST(RandomHandsOtherRules, MatchTheReference) {
    // 100 serves merely as a seed outside the range 0 to 9 used by the shards above, so these
    // hands start from a different seed.
    RunRandomShard(100,
                   {MJ_RULE_JOKERS | MJ_RULE_JOKER_AS_SELF | MJ_RULE_HONOUR_CHOW,
                    MJ_RULE_JOKERS | MJ_RULE_HONOUR_CHOW | MJ_RULE_NO_ROB_WIN},
                   100000);
}

}  // namespace
