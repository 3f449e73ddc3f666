/*
 * Checks the claim rules (pung, chow, exposed and concealed kong, flower), the 2-5-8 test and the
 * order of draws from the wall's tail. The claim calls take a hand as a list of tile ids or as
 * counts per kind, the claimed tile, up to two joker ids and a rule word; the list forms also
 * write the ids they would use, with -1 in unused slots. Fixed tables pin down single rules, while
 * two seeded random tests compare the chow list with a plain search that asks MJ_CanChi about one
 * pair at a time.
 */
#include "rules/claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/notation.h"

namespace {

using notation::List32;
using notation::Tile;

constexpr MJ_RULE_FLAGS kJ = 0x1, kF = 0x4, kE = 0x8, kH = 0x20;

// Drops negative entries and keeps the order. Gaps and the length of the -1 tail are lost, so
// tests that care about those compare the whole list instead.
std::vector<int32_t> Valid(const std::vector<int32_t>& out) {
    std::vector<int32_t> ids;
    for (int32_t id : out) {
        if (id >= 0)
            ids.push_back(id);
    }
    return ids;
}

TEST(Claims, PungAndExposedKongReturnTheFirstMatchingIds) {
    // Filled with 7, which Valid would keep, so a slot the call fails to overwrite shows up in the
    // comparison.
    std::vector<int32_t> out(32, 7);
    std::vector<int32_t> hand = List32("1m 5m 9p 5m");
    EXPECT_EQ(MJ_PengTiles(hand.data(), 32, Tile("5m", 3), -1, -1, 0, out.data()), MJ_PENG);
    EXPECT_EQ(Valid(out), (std::vector<int32_t>{hand[1], hand[3]}));
    // An exposed kong needs three matching tiles in hand and there are two here, enough for the
    // pung above but not for this.
    EXPECT_EQ(MJ_MnGangTiles(hand.data(), 32, Tile("5m", 3), -1, -1, 0, out.data()), 0);
    EXPECT_TRUE(Valid(out).empty());  // a refused claim leaves -1s

    hand = List32("5m 1m 5m 5m 2p");
    EXPECT_EQ(MJ_PengTiles(hand.data(), 32, Tile("5m", 3), -1, -1, 0, out.data()), MJ_PENG);
    // With three copies held, the pung stops at the first two in hand order, while the kong below
    // takes all three.
    EXPECT_EQ(Valid(out), (std::vector<int32_t>{hand[0], hand[2]}));
    EXPECT_EQ(MJ_MnGangTiles(hand.data(), 32, Tile("5m", 3), -1, -1, 0, out.data()), MJ_GANG);
    EXPECT_EQ(Valid(out), (std::vector<int32_t>{hand[0], hand[2], hand[3]}));

    // No tile, no claim.
    EXPECT_EQ(MJ_PengTiles(hand.data(), 32, -1, -1, -1, 0, out.data()), 0);
    // An id beyond the tile range is refused just like -1.
    EXPECT_EQ(MJ_PengTiles(hand.data(), 32, 200, -1, -1, 0, out.data()), 0);
}

TEST(Claims, DiscardedJokerIsClaimableOnlyAsItself) {
    const int32_t joker = Tile("4m");
    struct Case {
        MJ_RULE_FLAGS rule;
        int32_t peng, chi, gang;
    };
    // With jokers in play (kJ) a discarded joker cannot be claimed; adding kE lets it stand for
    // its own kind. Under rule 0 the joker id is still passed but has no effect.
    const Case cases[] = {
        {kJ, 0, 0, 0},
        {kJ | kE, MJ_PENG, MJ_CHI, MJ_GANG},
        {0, MJ_PENG, MJ_CHI, MJ_GANG},  // jokers not in play: an ordinary tile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<int32_t> out(32);
        const std::vector<int32_t> pungHand = List32("444m 9p");
        const std::vector<int32_t> chowHand = List32("35m 9p");
        EXPECT_EQ(MJ_PengTiles(pungHand.data(), 32, Tile("4m", 3), joker, -1, c.rule, out.data()),
                  c.peng);
        EXPECT_EQ(MJ_MnGangTiles(pungHand.data(), 32, Tile("4m", 3), joker, -1, c.rule, out.data()),
                  c.gang);
        if (c.gang) {
            EXPECT_EQ(Valid(out), (std::vector<int32_t>{pungHand[0], pungHand[1], pungHand[2]}));
        }
        EXPECT_EQ(MJ_ChiTiles(chowHand.data(), 32, Tile("4m", 3), joker, -1, c.rule, out.data()),
                  c.chi);
    }
}

// The chow gate over the four bits that take part: joker (0x1), substitute (0x4), jokers as
// themselves (0x8), honour chows (0x20).
TEST(Claims, ChowGate) {
    struct Row {
        bool h, e, f, j, allowed;
    };
    // All sixteen combinations, counting up with h as the highest bit. Without j a chow is allowed
    // when e and f are both clear; with j it is refused when h and f are both set. So 0x5 (f, j)
    // allows it, but 0x25 (h, f, j) does not.
    const Row rows[] = {
        {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 0}, {0, 0, 1, 1, 1},
        {0, 1, 0, 0, 0}, {0, 1, 0, 1, 1}, {0, 1, 1, 0, 0}, {0, 1, 1, 1, 1},
        {1, 0, 0, 0, 1}, {1, 0, 0, 1, 1}, {1, 0, 1, 0, 0}, {1, 0, 1, 1, 0},
        {1, 1, 0, 0, 0}, {1, 1, 0, 1, 1}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0},
    };
    // 2m and 3m complete 1m, and the joker 9p is neither held nor claimed, so the rule bits alone
    // decide the result.
    const notation::Counts hand = notation::CountsOf("23m 9s");
    for (const Row& r : rows) {
        const MJ_RULE_FLAGS rule =
            (r.h ? kH : 0) | (r.e ? kE : 0) | (r.f ? kF : 0) | (r.j ? kJ : 0);
        EXPECT_EQ(MJ_CanChi(hand.c, Tile("1m"), Tile("9p"), -1, rule), r.allowed ? MJ_CHI : 0)
            << "rule " << rule;
    }
    EXPECT_EQ(MJ_CanChi(hand.c, Tile("1m"), Tile("9p"), -1, MJ_GAME_RULE_FLAGS), MJ_CHI);
    // Bit 0x100 refuses the chow both alone and on top of the game's rule word, which accepts the
    // same tiles one line earlier.
    EXPECT_EQ(MJ_CanChi(hand.c, Tile("1m"), -1, -1, 0x100), 0);
    EXPECT_EQ(MJ_CanChi(hand.c, Tile("1m"), -1, -1, MJ_GAME_RULE_FLAGS | 0x100), 0);
}

TEST(Claims, ChowRunsStayInsideTheirSuit) {
    struct Case {
        const char* hand;
        const char* tile;
        MJ_RULE_FLAGS rule;
        bool chow;
    };
    // Suit chows need three consecutive faces with the claimed tile at either end or in the
    // middle, and do not run from 9m into 1s. Under kH, any three different winds (1z to 4z) form
    // a chow, so 2z and 4z go with 1z; the dragons 5z to 7z form their own group, so 4z, 5z, 6z is
    // no chow. Flowers never chow here.
    const Case cases[] = {
        {"23m", "1m", 0, true},       {"78m", "9m", 0, true},  {"12s", "9m", 0, false},
        {"89m", "1s", 0, false},      {"13m", "2m", 0, true},  {"46p", "5p", 0, true},
        {"24p", "5p", 0, false},      {"11m", "1m", 0, false}, {"89p", "7p", 0, true},
        {"34z", "1z", kH, true},      {"2z", "1z", kH, false}, {"24z", "1z", kH, true},
        {"234z", "1z", 0, false},     {"67z", "5z", kH, true}, {"45z", "6z", kH, false},
        {"23z", "1z", kH | kJ, true}, {"12f", "3f", 0, false}, {"23m", "1m", 0x100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hand) + " + " + c.tile);
        const notation::Counts hand = notation::CountsOf(c.hand);
        EXPECT_EQ(MJ_CanChi(hand.c, Tile(c.tile, 3), -1, -1, c.rule), c.chow ? MJ_CHI : 0);
    }
}

TEST(Claims, ChiTilesListsEveryPairInHandOrder) {
    std::vector<int32_t> hand = List32("3m 4m 6m 7m");
    std::vector<int32_t> out(32);
    EXPECT_EQ(MJ_ChiTiles(hand.data(), 32, Tile("5m", 3), -1, -1, 0, out.data()), MJ_CHI);
    // The output is a flat list of pairs: for 5m these are 3-4, 4-6 and 6-7, so a tile that serves
    // two chows is listed twice.
    EXPECT_EQ(Valid(out),
              (std::vector<int32_t>{hand[0], hand[1], hand[1], hand[2], hand[2], hand[3]}));

    // Copies of the same faces each make their own pair.
    hand = List32("2m 3m 2m 9p");
    EXPECT_EQ(MJ_ChiTiles(hand.data(), 32, Tile("1m", 3), -1, -1, 0, out.data()), MJ_CHI);
    // Both pairs consist of a 2m and the 3m. Order follows hand position, not face, so the second
    // pair starts with the 3m.
    EXPECT_EQ(Valid(out), (std::vector<int32_t>{hand[0], hand[1], hand[1], hand[2]}));

    // The out list holds at most n entries.
    hand = {Tile("3m"), Tile("4m"), Tile("6m"), Tile("7m")};
    // Three pairs match but four slots hold two, so the 6-7 pair is dropped while the result stays
    // MJ_CHI. The whole list is compared because no slot should be left over.
    out.assign(4, 7);
    EXPECT_EQ(MJ_ChiTiles(hand.data(), 4, Tile("5m", 3), -1, -1, 0, out.data()), MJ_CHI);
    EXPECT_EQ(out, (std::vector<int32_t>{hand[0], hand[1], hand[1], hand[2]}));

    // Honour chows list their pairs too.
    hand = List32("2z 3z 4z");
    out.assign(32, 7);
    EXPECT_EQ(MJ_ChiTiles(hand.data(), 32, Tile("1z", 3), -1, -1, kH, out.data()), MJ_CHI);
    // Any two of the other three winds go with 1z, which gives three pairs.
    EXPECT_EQ(Valid(out),
              (std::vector<int32_t>{hand[0], hand[1], hand[0], hand[2], hand[1], hand[2]}));
}

// MJ_ChiTiles skips hand entries that cannot reach the tile's run; whatever it lists must be
// what testing every pair with MJ_CanChi gives, under every rule that affects chows.
TEST(Claims, ChiTilesAgreesWithTestingEveryPair) {
    // The fixed seed repeats the same rounds on each run, so the round number in a failure message
    // is enough to find the hand again.
    std::mt19937 rng(6);
    const MJ_RULE_FLAGS rules[] = {0,  kJ,      kJ | kE,      kJ | kF,           kJ | kE | kF,
                                   kH, kH | kJ, kH | kJ | kE, MJ_GAME_RULE_FLAGS};
    std::vector<int32_t> deck(136);
    for (int i = 0; i < 136; ++i)
        deck[i] = i;
    for (int round = 0; round < 3000; ++round) {
        std::shuffle(deck.begin(), deck.end(), rng);
        // Gives 2 to 32 tiles. The hand comes from the front of the deck, while the claimed tile
        // and dealt jokers come from positions 130 and up, so they never share an id with it.
        const int n = 2 + static_cast<int>(rng() % 31);
        std::vector<int32_t> hand(deck.begin(), deck.begin() + n);
        // In about a quarter of the rounds one slot becomes a hole, which both searches have to
        // step over.
        if (rng() % 4 == 0)
            hand[rng() % n] = -1;
        const int32_t tile = deck[135];
        const int32_t j1 = rng() % 3 ? deck[130] : Tile("7z");  // sometimes the substitute kind
        const int32_t j2 = rng() % 4 == 0 ? deck[131] : -1;
        const MJ_RULE_FLAGS rule = rules[rng() % std::size(rules)];

        std::vector<int32_t> expected;
        for (int i = 0; i + 1 < n; ++i) {
            for (int k = i + 1; k < n; ++k) {
                if (hand[i] < 0 || hand[k] < 0)
                    continue;
                // Counts holding just these two tiles make MJ_CanChi answer for this pair and
                // nothing else in the hand.
                int32_t pair[64] = {};
                ++pair[MJ_GetIndex(hand[i], 0)];
                ++pair[MJ_GetIndex(hand[k], 0)];
                // A pair is added whole or not at all: with n = 5 there is room for two pairs and
                // the fifth slot stays empty.
                if (MJ_CanChi(pair, tile, j1, j2, rule) &&
                    static_cast<int>(expected.size()) + 2 <= n) {
                    expected.push_back(hand[i]);
                    expected.push_back(hand[k]);
                }
            }
        }
        // Zero-filled, and 0 is an id that Valid keeps, so unused slots pass only if the call
        // writes -1 into them.
        std::vector<int32_t> out(n);
        MJ_ChiTiles(hand.data(), n, tile, j1, j2, rule, out.data());
        ASSERT_EQ(Valid(out), expected) << "round " << round << " rule " << rule;
    }
}

// Hands crowded round the tile (every copy of a few kinds, and now and then a stray entry), so
// that many pairs share their kinds: the whole out list, its -1 tail included, and the result
// must be what testing each pair and the whole hand with MJ_CanChi gives.
TEST(Claims, ChiTilesOnCrowdedHandsMatchesTestingEveryPair) {
    std::mt19937 rng(61);
    const MJ_RULE_FLAGS rules[] = {0, kJ, kJ | kE, kJ | kF, kH, kH | kJ | kE, MJ_GAME_RULE_FLAGS};
    for (int round = 0; round < 3000; ++round) {
        // The tile's kind and its neighbours (a suit run, or the winds and dragons).
        const int32_t tile = static_cast<int32_t>(rng() % 136);
        // Each suit takes 36 ids and the honours start at 108. Tile 50 gives base 36, so the pool
        // is drawn from ids 36 to 71.
        const int32_t base = tile < 108 ? tile / 36 * 36 : 108;
        const int32_t kinds = tile < 108 ? 9 : 7;
        std::vector<int32_t> pool;
        for (int32_t copy = 0; copy < 4; ++copy) {
            for (int32_t f = 0; f < kinds; ++f) {
                // Ids run through all faces of one copy before the next copy starts, hence the
                // step of kinds per copy.
                const int32_t id = base + copy * kinds + f;
                if (id != tile)
                    pool.push_back(id);
            }
        }
        std::shuffle(pool.begin(), pool.end(), rng);
        const int sizes[] = {13, 14, 32};
        const int n = sizes[rng() % 3];
        std::vector<int32_t> hand(pool.begin(), pool.begin() + std::min<int>(n, pool.size()));
        // The honour pool has 27 tiles, fewer than the largest size of 32, so the rest is padded
        // with -1.
        hand.resize(n, -1);
        if (rng() % 3 == 0)
            hand[rng() % n] = static_cast<int32_t>(rng() % 160);  // any id, or none
        // Half the time the joker is the hand's first entry, so that jokers held in the hand come
        // up often.
        const int32_t j1 = rng() % 2 ? static_cast<int32_t>(rng() % 136) : hand[0];
        const int32_t j2 = rng() % 4 == 0 ? static_cast<int32_t>(rng() % 136) : -1;
        const MJ_RULE_FLAGS rule = rules[rng() % std::size(rules)];

        int32_t counts[64] = {};
        std::vector<int32_t> expected(n, -1);
        int written = 0;
        for (int32_t id : hand) {
            // Stray ids can go up to 159, while 151 is the last one counted here; the pair loop
            // below applies the same limit.
            if (id >= 0 && id < 152)
                ++counts[MJ_GetIndex(id, 0)];
        }
        for (int i = 0; i + 1 < n && written + 2 <= n; ++i) {
            for (int k = i + 1; k < n && written + 2 <= n; ++k) {
                if (hand[i] < 0 || hand[i] > 151 || hand[k] < 0 || hand[k] > 151)
                    continue;
                int32_t pair[64] = {};
                ++pair[MJ_GetIndex(hand[i], 0)];
                ++pair[MJ_GetIndex(hand[k], 0)];
                if (MJ_CanChi(pair, tile, j1, j2, rule)) {
                    expected[written++] = hand[i];
                    expected[written++] = hand[k];
                }
            }
        }
        // 77 is neither -1 nor an expected filler, so the full comparison exposes a tail slot that
        // was not cleared.
        std::vector<int32_t> out(n, 77);
        // The result must depend on the whole hand's counts, independently of how many pairs fit
        // into the list.
        EXPECT_EQ(MJ_ChiTiles(hand.data(), n, tile, j1, j2, rule, out.data()),
                  MJ_CanChi(counts, tile, j1, j2, rule))
            << "round " << round;
        ASSERT_EQ(out, expected) << "round " << round << " rule " << rule;
    }
}

TEST(Claims, ConcealedKong) {
    std::vector<int32_t> hand = List32("7777p 1m 2222s");
    std::vector<int32_t> out(32);
    EXPECT_EQ(MJ_AnGangInHand(hand.data(), 32, -1, -1, MJ_GAME_RULE_FLAGS, out.data()), MJ_GANG);
    // The 2s kong is expected although the 7p come first in the hand: 2s has the lower kind index,
    // 12 against 27.
    EXPECT_EQ(Valid(out), (std::vector<int32_t>{hand[5], hand[6], hand[7], hand[8]}));

    // Four jokers: a kong only when jokers count as themselves.
    hand = List32("4444m 1p");
    const int32_t joker = Tile("4m");
    EXPECT_EQ(MJ_AnGangInHand(hand.data(), 32, joker, -1, kJ, out.data()), 0);
    EXPECT_TRUE(Valid(out).empty());
    EXPECT_EQ(MJ_AnGangInHand(hand.data(), 32, joker, -1, kJ | kE, out.data()), MJ_GANG);
    EXPECT_EQ(Valid(out), (std::vector<int32_t>{hand[0], hand[1], hand[2], hand[3]}));
    EXPECT_EQ(MJ_AnGangInHand(hand.data(), 32, joker, -1, 0, out.data()), MJ_GANG);

    notation::Counts counts = notation::CountsOf("4444m 1111p");
    int32_t index = -1;
    // The four 4m are jokers and cannot form a kong under kJ alone, so the search has to go on to
    // 1p, whose index is 20 + 1 = 21.
    EXPECT_EQ(MJ_CanAnGang(counts.c, -1, joker, -1, kJ, &index), MJ_GANG);
    EXPECT_EQ(index, 21);
    counts = notation::CountsOf("444m 111p");
    EXPECT_EQ(MJ_CanAnGang(counts.c, -1, -1, -1, 0, &index), 0);
    // The index still held 21 from the call before, so this shows that a failed search resets it
    // to 0.
    EXPECT_EQ(index, 0);
}

TEST(Claims, Flower) {
    const notation::Counts counts = notation::CountsOf("3f 1m");
    // The tile must be a flower and be in the hand: 4f fails because it is not held, 1m because it
    // is no flower.
    EXPECT_EQ(MJ_CanHua(counts.c, Tile("3f"), -1, -1, 0), MJ_HUA);
    EXPECT_EQ(MJ_CanHua(counts.c, Tile("4f"), -1, -1, 0), 0);
    EXPECT_EQ(MJ_CanHua(counts.c, Tile("1m"), -1, -1, 0), 0);
    EXPECT_EQ(MJ_CanHua(counts.c, -1, -1, -1, 0), 0);
}

TEST(Claims, Is258) {
    for (int i = -10; i < 64; ++i) {
        // The face is the last digit of a suit index, so 12, 25 and 8 qualify. Indexes from 30 up
        // are not suit tiles, which is why 32 does not.
        const bool want = i > 0 && i < 30 && (i % 10 == 2 || i % 10 == 5 || i % 10 == 8);
        EXPECT_EQ(MJ_Is258(i), want ? 1 : 0) << i;
    }
}

TEST(WallTail, DrawsRunBackwardsFromTheBase) {
    struct Case {
        int32_t base, skip, counter;
        int32_t position, counterAfter, skipped;
    };
    // Draw k without a skip lands on base - 2 * (k / 2 + 1) + k % 2, wrapped into 136: base 50
    // gives 48, 49, 46, 47. Landing on the skipped position moves on to the next draw, so the
    // counter rises by two and skipped becomes 1.
    const Case cases[] = {
        {50, -1, 0, 48, 1, 0},
        {50, -1, 1, 49, 2, 0},
        {50, -1, 2, 46, 3, 0},
        {50, -1, 3, 47, 4, 0},
        {1, -1, 0, 135, 1, 0},
        {1, -1, 1, 0, 2, 0},
        {0, -1, 3, 133, 4, 0},
        {50, 48, 0, 49, 2, 1},
        {50, 46, 2, 47, 4, 1},
        // Stepping over the wall's last position wraps to position 0.
        {1, 135, 0, 0, 2, 1},
        {3, 135, 2, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "base " << c.base << " skip " << c.skip << " k " << c.counter);
        // Starting skipped at 7 proves that the call also writes it when nothing is skipped.
        int32_t counter = c.counter, skipped = 7;
        EXPECT_EQ(MJ_GetWallTail(c.base, c.skip, 136, &counter, &skipped), c.position);
        EXPECT_EQ(counter, c.counterAfter);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(WallTail, ReplayOfEveryTailDrawStaysInsideTheWall) {
    for (int32_t base = 0; base < 136; ++base) {
        for (int32_t s = 1; s <= 12; ++s) {
            // The skipped position is the first one of the s-th pair back from the base; adding
            // 136 keeps the remainder from going negative when base is small.
            const int32_t skip = (base - 2 * s + 136) % 136;
            std::vector<bool> taken(136, false);
            int32_t counter = 0, skipped = 0;
            // With s at most 12 the skip falls at counter 22 or earlier, so each replay passes it
            // and makes 39 draws.
            while (counter < 40) {
                const int32_t p = MJ_GetWallTail(base, skip, 136, &counter, &skipped);
                // The range checks must stop the test before p is used as an index into taken.
                ASSERT_GE(p, 0);
                ASSERT_LT(p, 136);
                ASSERT_NE(p, skip);
                ASSERT_FALSE(taken[p]) << "base " << base << " skip " << skip << " pos " << p;
                taken[p] = true;
            }
        }
    }
}

}  // namespace
