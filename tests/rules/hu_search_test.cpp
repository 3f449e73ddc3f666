// The win test's fast paths against its plain depth-first search, which stays in the library
// as the reference: the standard form guided by the outcome tables on every count vector of
// one suit and of the honours, with joker pools and the pair taken or not; and whole win
// tests (default tile routines, one working copy, the record zeroed once) on random hands
// under several rule words, joker pairs, form masks and modes. Results and whole records must
// match word for word. The quick path of the usual hand is held to the plain search the same
// way: its filter and its split on every count vector of a suit and of the honours with up to
// 8 jokers, and whole win tests through MJ_CanHu on random and odd hands.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "rules/hu.h"
#include "rules/hu_internal.h"
#include "rules/tiles.h"
#include "tests/support/random_hands.h"

namespace {

std::string Words(const HU_DETAILS& d) {
    std::ostringstream text;
    const int32_t* w = d.Words();
    for (int i = 0; i < 129; ++i) {
        if (w[i])
            text << " [" << i << "]=" << w[i];
    }
    return text.str();
}

// Pools that reach both of the search's joker orders (pool 1 first on a tie, else the smaller).
constexpr int32_t kPools[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {2, 1}, {3, 0}, {1, 3}};

// Every count vector of a group of kinds (base 5 over `faces` kinds from `first`).
void CheckGroup(int32_t first, int32_t faces, int32_t from, int32_t to) {
    int wins = 0;
    for (int32_t code = from; code < to; ++code) {
        int32_t counts[64] = {};
        int32_t tiles = 0;
        for (int32_t f = 0, c = code; f < faces; ++f, c /= 5) {
            counts[first + f] = c % 5;
            tiles += c % 5;
        }
        for (const auto& pool : kPools) {
            if (tiles + pool[0] + pool[1] > 17)
                continue;  // beyond any hand; the plain search grows slow there
            for (bool pairTaken : {false, true}) {
                HU_DETAILS plain{}, guided{};
                const int32_t a = mj::HuStandard(counts, pool[0], pool[1], 7, 25, 0, &plain,
                                                 pairTaken, mj::StandardPath::kPlain);
                const int32_t b = mj::HuStandard(counts, pool[0], pool[1], 7, 25, 0, &guided,
                                                 pairTaken, mj::StandardPath::kGuided);
                ASSERT_EQ(a, b) << "code " << code << " pools " << pool[0] << "," << pool[1]
                                << " pair " << pairTaken;
                ASSERT_EQ(0, std::memcmp(&plain, &guided, sizeof(plain)))
                    << "code " << code << " plain" << Words(plain) << " guided" << Words(guided);
                wins += a != 0;
            }
        }
    }
    EXPECT_GT(wins, 0);
}

constexpr int32_t kSuitCodes = 1953125;  // 5^9
constexpr int32_t kSuitShards = 8;

class GuidedSuit : public ::testing::TestWithParam<int> {};

TEST_P(GuidedSuit, EveryCountVectorMatchesThePlainSearch) {
    const int32_t shard = GetParam();
    const int32_t from = kSuitCodes / kSuitShards * shard;
    const int32_t to = shard + 1 == kSuitShards ? kSuitCodes : from + kSuitCodes / kSuitShards;
    CheckGroup(11, 9, from, to);  // bamboo: a suit that the search reaches after another
}

INSTANTIATE_TEST_SUITE_P(Shards, GuidedSuit, ::testing::Range(0, kSuitShards));

TEST(GuidedHonours, EveryCountVectorMatchesThePlainSearch) {
    CheckGroup(31, 7, 0, 78125);
}

// Mixed groups, and what the tables leave to the plain search: counts above 4, stray
// indexes, honour chows, negative counts, more than 8 jokers.
TEST(GuidedSearch, HandsAcrossGroupsAndOutsideTheTables) {
    struct Case {
        const char* name;
        int32_t at[8][2];  // index, count; index 0 ends
        int32_t pool1, pool2;
        MJ_RULE_FLAGS rule;
    };
    const Case cases[] = {
        {"four suits and honours", {{1, 3}, {2, 1}, {3, 1}, {14, 2}, {25, 3}, {37, 3}}, 1, 0, 0},
        {"pair across groups", {{9, 2}, {11, 1}, {12, 1}, {13, 1}, {31, 3}}, 0, 0, 0},
        {"jokers fill a gap", {{1, 1}, {3, 1}, {5, 1}, {7, 1}, {33, 2}}, 2, 0, 0},
        {"count above 4", {{5, 5}, {6, 1}, {7, 1}}, 1, 0, 0},
        {"stray index", {{10, 3}, {21, 2}}, 0, 0, 0},
        {"honour chows", {{31, 1}, {32, 1}, {33, 1}, {35, 2}}, 0, 0, MJ_RULE_HONOUR_CHOW},
        {"nine jokers", {{1, 1}}, 5, 4, 0},
        {"jokers alone", {}, 5, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t counts[64] = {};
        for (const auto& e : c.at) {
            if (e[0])
                counts[e[0]] = e[1];
        }
        for (bool pairTaken : {false, true}) {
            HU_DETAILS plain{}, fast{};
            const int32_t a = mj::HuStandard(counts, c.pool1, c.pool2, 3, 4, c.rule, &plain,
                                             pairTaken, mj::StandardPath::kPlain);
            for (auto path : {mj::StandardPath::kGuided, mj::StandardPath::kUsual}) {
                fast = HU_DETAILS{};
                EXPECT_EQ(a, mj::HuStandard(counts, c.pool1, c.pool2, 3, 4, c.rule, &fast,
                                            pairTaken, path))
                    << c.name;
                EXPECT_EQ(0, std::memcmp(&plain, &fast, sizeof(plain))) << c.name;
            }
        }
    }
}

// Whole win tests. The records start dirty so that a word the fast path leaves unwritten
// shows.
void CheckRandomHands(uint64_t seed, int hands) {
    random_hands::Generator gen(seed);
    const MJ_RULE_FLAGS rules[] = {MJ_GAME_RULE_FLAGS, MJ_GAME_RULE_FLAGS & ~MJ_RULE_JOKER_AS_SELF,
                                   MJ_RULE_JOKERS, 0, MJ_RULE_JOKERS | MJ_RULE_NO_ROB_WIN};
    const HU_FORM_MASK masks[] = {0, 0x10000f0, MJ_GAME_FORM_MASK};
    const uint32_t modes[] = {MJ_HU_ON_DISCARD, MJ_HU_SELF_DRAWN, MJ_HU_ROB_KONG,
                              MJ_HU_SELF_DRAWN | HU_FORM_SEVEN_PAIRS};
    int wins = 0;
    for (int n = 0; n < hands; ++n) {
        random_hands::Hand h = n % 2 ? gen.Built(gen.Below(4) == 0) : gen.Random14();
        const MJ_RULE_FLAGS rule = rules[gen.Below(5)];
        const HU_FORM_MASK mask = masks[gen.Below(3)];
        const uint32_t mode = modes[gen.Below(4)];
        const int32_t j2 = gen.Below(4) == 0 ? static_cast<int32_t>(gen.Below(136)) : -1;
        const int32_t tile = gen.Below(50) == 0 ? static_cast<int32_t>(136 + gen.Below(16))
                                                : h.tile;  // now and then a flower
        HU_DETAILS plain, fast;
        std::memset(&plain, 0x5a, sizeof(plain));
        std::memset(&fast, 0x5a, sizeof(fast));
        const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
        const int32_t a = mj::CanHu(cb, h.counts, tile, h.j1, j2, rule, mask, &plain, mode, false);
        const int32_t b = mj::CanHu(cb, h.counts, tile, h.j1, j2, rule, mask, &fast, mode, true);
        ASSERT_EQ(a, b) << random_hands::Describe(h) << " rule " << rule << " mask " << mask
                        << " mode " << mode << " j2 " << j2;
        ASSERT_EQ(0, std::memcmp(&plain, &fast, sizeof(plain)))
            << random_hands::Describe(h) << " plain" << Words(plain) << " fast" << Words(fast);
        wins += a != 0;
    }
    EXPECT_GT(wins, hands / 20);
}

class FastWinTest : public ::testing::TestWithParam<int> {};

TEST_P(FastWinTest, RandomHandsMatchThePlainPath) {
    CheckRandomHands(0xfa570000u + static_cast<uint64_t>(GetParam()), 100000);
}

INSTANTIATE_TEST_SUITE_P(Shards, FastWinTest, ::testing::Range(0, 4));

// The quick path's filter (whether the tables let the hand split with J jokers) and its split
// against the plain search on every count vector of a group: the filter must say yes exactly
// when the search wins, and the split must write the same record.
void CheckQuickGroup(int32_t first, int32_t faces, int32_t from, int32_t to) {
    // Both joker orders, and every joker count up to 8.
    constexpr int32_t kQuickPools[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {2, 1},
                                          {3, 0}, {1, 3}, {3, 2}, {0, 6}, {4, 3}, {4, 4}};
    int wins = 0, filtered = 0;
    for (int32_t code = from; code < to; ++code) {
        int32_t counts[64] = {};
        int32_t tiles = 0;
        for (int32_t f = 0, c = code; f < faces; ++f, c /= 5) {
            counts[first + f] = c % 5;
            tiles += c % 5;
        }
        for (const auto& pool : kQuickPools) {
            const int32_t jokers = pool[0] + pool[1];
            if (tiles + jokers > 17)
                continue;  // beyond any hand; the plain search grows slow there
            for (bool pairTaken : {false, true}) {
                HU_DETAILS plain{}, quick{};
                const int32_t a = mj::HuStandard(counts, pool[0], pool[1], 7, 25, 0, &plain,
                                                 pairTaken, mj::StandardPath::kPlain);
                ASSERT_EQ(a != 0, mj::StandardMaySplit(counts, jokers, pairTaken) == 1)
                    << "code " << code << " jokers " << jokers << " pair " << pairTaken;
                const int32_t b =
                    mj::QuickStandard(counts, pool[0], pool[1], 7, 25, &quick, pairTaken);
                ASSERT_EQ(a, b) << "code " << code << " pools " << pool[0] << "," << pool[1]
                                << " pair " << pairTaken;
                ASSERT_EQ(0, std::memcmp(&plain, &quick, sizeof(plain)))
                    << "code " << code << " plain" << Words(plain) << " quick" << Words(quick);
                wins += a != 0;
                filtered += a == 0;
            }
        }
    }
    EXPECT_GT(wins, 0);
    EXPECT_GT(filtered, 0);
}

class QuickSuit : public ::testing::TestWithParam<int> {};

TEST_P(QuickSuit, FilterAndSplitMatchThePlainSearchOnEveryCountVector) {
    const int32_t shard = GetParam();
    const int32_t from = kSuitCodes / kSuitShards * shard;
    const int32_t to = shard + 1 == kSuitShards ? kSuitCodes : from + kSuitCodes / kSuitShards;
    CheckQuickGroup(21, 9, from, to);  // dots: the last suit, before the honours
}

INSTANTIATE_TEST_SUITE_P(Shards, QuickSuit, ::testing::Range(0, kSuitShards));

TEST(QuickHonours, FilterAndSplitMatchThePlainSearchOnEveryCountVector) {
    CheckQuickGroup(31, 7, 0, 78125);
}

// What the quick path leaves to the full one, and what it must refuse to cover.
TEST(QuickSearch, CountsOutsideTheQuickPath) {
    int32_t counts[64] = {};
    counts[5] = 3;
    HU_DETAILS d{};
    EXPECT_EQ(1, mj::StandardMaySplit(counts, 0, false));
    counts[6] = 5;  // a fifth tile
    EXPECT_EQ(-1, mj::StandardMaySplit(counts, 0, false));
    EXPECT_EQ(-1, mj::QuickStandard(counts, 0, 0, 0, 0, &d, false));
    counts[6] = -1;
    EXPECT_EQ(-1, mj::StandardMaySplit(counts, 0, false));
    counts[6] = 0;
    counts[10] = 1;  // between the suits
    EXPECT_EQ(-1, mj::StandardMaySplit(counts, 0, false));
    counts[10] = 0;
    counts[41] = 1;  // a flower
    EXPECT_EQ(-1, mj::StandardMaySplit(counts, 0, false));
    counts[41] = 0;
    EXPECT_EQ(-1, mj::StandardMaySplit(counts, 9, false));  // more jokers than the tables know
    EXPECT_EQ(1, mj::StandardMaySplit(counts, 3, true));
    EXPECT_EQ(0, mj::StandardMaySplit(counts, 1, true));
}

// Whole win tests through the library's entry (which takes the quick path for the usual hand)
// against the plain path, under rule words and modes that reach every special hand, both joker
// orders, honour chows and the substitute (left to the full path), and odd count arrays: a
// fifth tile, a negative count, a flower in hand, a flower or no tile as the winning tile.
TEST(QuickWinTest, MatchesThePlainPathThroughTheEntry) {
    random_hands::Generator gen(0x9c1c4);
    const MJ_RULE_FLAGS rules[] = {
        MJ_GAME_RULE_FLAGS,
        MJ_GAME_RULE_FLAGS & ~MJ_RULE_JOKER_AS_SELF,
        MJ_RULE_JOKERS,
        MJ_RULE_JOKERS | MJ_RULE_NO_JOKER_SEVEN_HONOURS,
        0,
        MJ_RULE_NO_DISCARD_WIN | MJ_RULE_NO_ROB_WIN,
        MJ_RULE_JOKERS | MJ_RULE_JOKER_AS_SELF | MJ_RULE_HONOUR_CHOW,
        MJ_RULE_JOKERS | MJ_RULE_SUBSTITUTE,
    };
    const HU_FORM_MASK masks[] = {0, 0x10000f0, MJ_GAME_FORM_MASK, HU_FORM_SEVEN_PAIRS,
                                  HU_FORM_NOT_CONNECTED | HU_FORM_SEVEN_HONOURS};
    const uint32_t modes[] = {MJ_HU_ON_DISCARD,
                              MJ_HU_SELF_DRAWN,
                              MJ_HU_ROB_KONG,
                              MJ_HU_SELF_DRAWN | HU_FORM_SEVEN_PAIRS,
                              MJ_HU_SELF_DRAWN | HU_FORM_NOT_CONNECTED,
                              MJ_HU_ON_DISCARD | HU_FORM_SEVEN_HONOURS,
                              MJ_HU_SELF_DRAWN | HU_FORM_ALL_HONOURS,
                              MJ_HU_SELF_DRAWN | HU_FORM_ALL_258};
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    int wins = 0;
    constexpr int kHands = 200000;
    for (int n = 0; n < kHands; ++n) {
        random_hands::Hand h = n % 2 ? gen.Built(gen.Below(4) == 0) : gen.Random14();
        switch (gen.Below(40)) {
            case 0:
                h.counts[h.ids.empty() ? 1 : 5] = 5;
                break;
            case 1:
                h.counts[gen.Below(38)] = -1;
                break;
            case 2:
                h.counts[41 + gen.Below(16)] = 1;
                break;
            case 3:
                h.tile = static_cast<int32_t>(136 + gen.Below(16));
                break;
            case 4:
                h.tile = -1;
                break;
            case 5:
                h.counts[10 * gen.Below(4)] = 1;  // an index between the groups
                break;
            default:
                break;
        }
        const MJ_RULE_FLAGS rule = rules[gen.Below(8)];
        const HU_FORM_MASK mask = masks[gen.Below(5)];
        const uint32_t mode = modes[gen.Below(8)];
        const int32_t j1 = gen.Below(8) == 0 ? -1 : h.j1;
        const int32_t j2 = gen.Below(3) == 0 ? static_cast<int32_t>(gen.Below(152)) : -1;
        HU_DETAILS plain, quick;
        std::memset(&plain, 0x5a, sizeof(plain));
        std::memset(&quick, 0x5a, sizeof(quick));
        const int32_t a = mj::CanHu(cb, h.counts, h.tile, j1, j2, rule, mask, &plain, mode, false);
        const int32_t b = MJ_CanHu(h.counts, h.tile, j1, j2, rule, mask, &quick, mode);
        ASSERT_EQ(a, b) << random_hands::Describe(h) << " rule " << rule << " mask " << mask
                        << " mode " << mode << " j1 " << j1 << " j2 " << j2;
        ASSERT_EQ(0, std::memcmp(&plain, &quick, sizeof(plain)))
            << random_hands::Describe(h) << " plain" << Words(plain) << " quick" << Words(quick);
        EXPECT_EQ(a, MJ_CanHu(h.counts, h.tile, j1, j2, rule, mask, nullptr, mode));
        wins += a != 0;
    }
    EXPECT_GT(wins, kHands / 20);
}

}  // namespace
