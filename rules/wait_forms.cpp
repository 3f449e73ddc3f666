/*
 * Decides in which way a winning hand was waiting for its last tile. The pair, pung, closed, edge
 * and two-sided waits build a Wait and give RunFrame three steps: completing tiles held, a joker
 * standing in, and a winning joker playing any tile. RunFrame first demands that the whole hand
 * wins, then picks the step; a step takes the completing tiles out of a copy, requires the rest to
 * win and records the unit. The special forms instead pass one form bit to the general win test.
 * MJ_CanHuAnyForm tries the forms in a fixed order and stops at the first that holds.
 */
#include "rules/wait_forms.h"

#include <cstring>
#include <initializer_list>

#include "rules/hu_internal.h"
#include "rules/tile_internal.h"

namespace {

using mj::ValidIndex;

// The nine pairs of honour-chow members, in the order the two-sided wait tries them.
constexpr int32_t kHonourPairs[9][2] = {{31, 32}, {31, 33}, {31, 34}, {32, 33}, {32, 34},
                                        {33, 34}, {35, 36}, {35, 37}, {36, 37}};

// Expects indexes 31..37 and splits them after 34: 32 and 34 belong together, 34 and 35 do not.
bool SameHonourGroup(int32_t a, int32_t b) {
    return (a <= 34) == (b <= 34);
}

}  // namespace

// Jokers a unit took from each pool.
struct Used {
    // Both numbers are the drop of a pool across the taking of jokers, so they stay 0 for a unit
    // made of natural tiles.
    int32_t used1 = 0;
    int32_t used2 = 0;
};
// A working copy of the hand.
struct Rest {
    int32_t c[MJ_COUNTS_SIZE];
};
// The hand with its jokers out, and the pools.
struct Pools {
    // Holds natural tiles only, once the held jokers have been moved to the two pools.
    Rest r;
    int32_t pool1 = 0;
    int32_t pool2 = 0;
};

namespace {

// One wait-form question about one hand. Each attempt works on its own copy of the hand.
class Wait {
public:
    // Keeps the counts pointer without copying, so the array must outlive the object. The counts
    // are the hand without the winning tile: one held copy is enough for a pair wait and two for a
    // pung wait.
    Wait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
         HU_FORM_MASK formMask, HU_DETAILS* details, uint32_t mode)
        : cb_(MJ_GetTileCallbacks()),
          hand_(counts),
          tile_(tile),
          j1_(j1),
          j2_(j2),
          rule_(rule),
          formMask_(formMask),
          d_(details ? details : &scratch_),
          mode_(mode) {
        // Index 0 marks an unusable winning tile. The second check also catches an index outside
        // the array from a foreign callback, and Wins then refuses the hand.
        x_ = (tile >= 0 && tile <= 151) ? mj::IndexOf(cb_, tile, rule) : 0;
        if (!ValidIndex(x_))
            x_ = 0;
        jokers_ = rule & MJ_RULE_JOKERS;
        // Stays false without the joker rule, so the winning tile is then treated as a natural one
        // whatever the joker ids are.
        tileJoker_ = jokers_ && x_ && mj::IsJokerAt(cb_, x_, j1, j2, rule);
        ji1_ = mj::JokerIndex(cb_, j1, rule);
        ji2_ = mj::JokerIndex(cb_, j2, rule);
    }

    // The frame of forms 2 to 6: the whole hand must win first.
    bool Wins() const {
        if (!x_)
            return false;
        // The result for the whole hand goes to a local, because the caller's details are meant
        // for the rest of the hand and the completing unit.
        HU_DETAILS whole;
        return mj::CanHu(cb_, hand_, tile_, j1_, j2_, rule_, formMask_, &whole, mode_) != 0;
    }
    bool JokersInPlay() const { return jokers_; }
    bool TileIsJoker() const { return tileJoker_; }
    bool SelfDrawn() const { return mode_ & MJ_HU_SELF_DRAWN; }
    bool Rule(MJ_RULE_FLAGS bit) const { return rule_ & bit; }
    bool Mode(uint32_t bit) const { return mode_ & bit; }
    int32_t X() const { return x_; }
    int32_t J1Index() const { return ji1_; }
    int32_t J2Index() const { return ji2_; }
    const MJ_TILE_CALLBACKS& Callbacks() const { return cb_; }
    bool IsHonour(int32_t index) const { return mj::IsHonourAt(cb_, index, j1_, j2_, rule_); }

    // A winning substitute plays joker 1's kind in the chow waits.
    int32_t ChowIndex() const {
        // With joker kind 5 and substitute 37, a winning 37 is examined as a 5, so a closed wait
        // looks for 4 and 6. A winning joker keeps its own index.
        if (!jokers_ || tileJoker_ || !(rule_ & MJ_RULE_SUBSTITUTE) || !ValidIndex(ji1_)) {
            return x_;
        }
        return x_ == mj::SubstituteIndex(cb_, j1_, j2_, rule_) ? ji1_ : x_;
    }

    // Answers 0 outside the array, so the wait forms can ask about x - 2 or x + 2 without testing
    // the edges first.
    int32_t Held(int32_t index) const { return ValidIndex(index) ? hand_[index] : 0; }

    using Rest = ::Rest;
    // Passing the same index twice removes two tiles, as the pung wait does; 0 removes none. The
    // caller checks with Held first, since nothing here stops a count from going below 0.
    Rest Without(int32_t a = 0, int32_t b = 0) const {
        Rest r;
        std::memcpy(r.c, hand_, sizeof(r.c));
        if (a)
            --r.c[a];
        if (b)
            --r.c[b];
        return r;
    }

    // Rest tests. Plain: no jokers. CanHu: the rest wins with no winning tile. Wild: the
    // rest's jokers are out and wild.
    enum class Test { kPlain, kCanHu, kWild };
    // Treat r as used up afterwards: the wild test strips its jokers in place. Each attempt
    // therefore starts from a new copy.
    bool RestWins(Rest& r, Test test) {
        switch (test) {
            case Test::kPlain:
                // Empty pools and joker ids of -1 keep the shape test free of jokers.
                return mj::CheckShapes(cb_, r.c, 0, 0, -1, -1, rule_, formMask_, d_, mode_);
            case Test::kCanHu:
                // No tile joins here, so the rest must be complete by itself: of 13 held tiles a
                // pair wait leaves 12 and a pung wait 11.
                return mj::CanHu(cb_, r.c, -1, j1_, j2_, rule_, formMask_, d_, mode_);
            case Test::kWild: {
                // The false argument takes the jokers out even under the joker-as-self rule, so
                // they reach the shape test only through the pools.
                int32_t pool2 = 0;
                const int32_t pool1 =
                    mj::RemoveJokers(cb_, r.c, -1, j1_, j2_, nullptr, rule_, false, &pool2);
                return mj::CheckShapes(cb_, r.c, pool1, pool2, j1_, j2_, rule_, formMask_, d_,
                                       mode_);
            }
        }
        return false;
    }

    // The test of the three main paths: no jokers in play, a joker as its own face, jokers
    // wild (the winning tile being no joker).
    Test HeldTest(bool chowForm) const {
        // Pair and pung units leave the rest to the full win test, while chow units have the
        // remaining jokers taken out and used as wild tiles.
        if (!jokers_)
            return Test::kPlain;
        if (tileJoker_)
            return Test::kCanHu;
        return chowForm ? Test::kWild : Test::kCanHu;
    }

    // Takes the rest's jokers out; n of them stand in the completing unit and the rest must
    // win with the others. The joker slot value goes to *slot.
    using Used = ::Used;
    // Natural members of the unit must already be out of r. Only the jokers left after taking n
    // are offered to the rest, so a joker is not used twice.
    bool RestWinsWithJokers(Rest& r, int32_t n, Used* used) {
        int32_t pool2 = 0;
        int32_t pool1 = mj::RemoveJokers(cb_, r.c, -1, j1_, j2_, nullptr, rule_, false, &pool2);
        const int32_t before1 = pool1, before2 = pool2;
        int32_t saved1 = 0, saved2 = 0;
        // Fewer jokers taken than asked for means the pools can not fill the unit.
        if (MJ_UseJoker(&saved1, &saved2, &pool1, &pool2, n) < n)
            return false;
        // A pool that falls from 2 to 1 gives 1 used joker, which the unit record receives.
        used->used1 = before1 - pool1;
        used->used2 = before2 - pool2;
        return mj::CheckShapes(cb_, r.c, pool1, pool2, j1_, j2_, rule_, formMask_, d_, mode_);
    }
    // A joker stands in a unit's tile list as its negated index, so joker kind 5 gives -5. Call it
    // only after a joker was taken: with nothing used it would name joker 2.
    int32_t JokerSlot(const Used& used) const { return used.used1 ? -ji1_ : -ji2_; }

    // The hand with its jokers out, for the wild variants.
    using Pools = ::Pools;
    // The pools hold the held jokers only. A winning joker is not among them, so the wild steps
    // use it for free and still offer the full pools to the rest.
    Pools WithoutJokers() const {
        Pools p;
        std::memcpy(p.r.c, hand_, sizeof(p.r.c));
        p.pool1 = mj::RemoveJokers(cb_, p.r.c, -1, j1_, j2_, nullptr, rule_, false, &p.pool2);
        return p;
    }
    // Takes the pool sizes by value, so a step can offer reduced pools and keep the original ones
    // in p for its next attempt.
    bool PoolsWin(Pools& p, int32_t pool1, int32_t pool2) {
        return mj::CheckShapes(cb_, p.r.c, pool1, pool2, j1_, j2_, rule_, formMask_, d_, mode_);
    }

    HU_DETAILS* D() { return d_; }
    // jokerPos counts the members of a chow from the lowest, 0 to 2; -1 names no position.
    void Unit(int32_t type, int32_t index, const Used& used = {}, int32_t jokerPos = -1) {
        MJ_AddHuUnit(d_, type, index, used.used1, used.used2, ji1_, ji2_, jokerPos, 0);
    }
    // Names the three members one by one, for units that a kind or a lowest index can not
    // describe, such as the chow 31, 32, 34.
    void Tiles(int32_t type, int32_t a, int32_t b, int32_t c) {
        MJ_AddHuUnitTiles(d_, type, a, b, c, 0);
    }
    // Adds the form bit without clearing bits set earlier. Call it last, after the rest has won
    // and the unit is recorded.
    int32_t Done(int32_t bit) {
        d_->nHuForm |= bit;
        return MJ_HU;
    }

private:
    const MJ_TILE_CALLBACKS& cb_;
    const int32_t* hand_;
    int32_t tile_;
    int32_t j1_;
    int32_t j2_;
    MJ_RULE_FLAGS rule_;
    HU_FORM_MASK formMask_;
    // Takes the results when the caller passes no details, so the steps can write without a null
    // test. d_ may then point into this same object, which is why a Wait should not be copied.
    HU_DETAILS scratch_;
    HU_DETAILS* d_;
    uint32_t mode_;
    int32_t x_ = 0;
    bool jokers_ = false;
    bool tileJoker_ = false;
    int32_t ji1_ = 0;
    int32_t ji2_ = 0;
};

// The paths of the frame: which one applies, given the form's own three steps.
template <class HeldAttempt, class JokerAttempt, class WildVariant>
int32_t RunFrame(Wait& w, int32_t bit, bool chowForm, HeldAttempt held, JokerAttempt jokers,
                 WildVariant wild) {
    // Comes before all steps, so they may assume a valid x and a hand that wins as a whole.
    if (!w.Wins())
        return 0;
    if (!w.JokersInPlay())
        return held(w.HeldTest(chowForm)) ? w.Done(bit) : 0;
    if (w.TileIsJoker()) {
        // A winning joker is first tried as its own face, which needs the joker-as-self rule.
        if (w.Rule(MJ_RULE_JOKER_AS_SELF) && held(Wait::Test::kCanHu))
            return w.Done(bit);
        // As a wild tile the winning joker counts only when self-drawn; on a discard or a robbed
        // kong the form fails here.
        return w.SelfDrawn() && wild() ? w.Done(bit) : 0;
    }
    // This step must cover both cases itself: all completing tiles held, or a joker in place of a
    // missing one.
    return jokers() ? w.Done(bit) : 0;
}

// Tests whether the winning tile made the pair. Holding one 5 beside complete melds and winning
// with a 5 qualifies, because the hand without the held 5 wins alone.
int32_t PairWait(Wait& w) {
    const int32_t x = w.X();
    auto held = [&](Wait::Test test) {
        if (w.Held(x) < 1)
            return false;
        Wait::Rest r = w.Without(x);
        if (!w.RestWins(r, test))
            return false;
        w.Unit(HU_UNIT_PAIR, x);
        return true;
    };
    auto jokers = [&] {
        // With a natural partner in hand the answer is final: if that rest fails, no joker is
        // tried as the partner.
        if (w.Held(x) >= 1)
            return held(w.HeldTest(false));
        // The two rule bits bar only a pair completed by a joker; the natural pair above has
        // already returned.
        if (w.Rule(MJ_RULE_JOKER_PAIR_SELF_DRAWN) && !w.SelfDrawn())
            return false;
        if (w.Rule(MJ_RULE_ROB_NO_JOKER_PAIR) && w.Mode(MJ_HU_ROB_KONG))
            return false;
        // Nothing natural is removed, because a joker from the pool is the tile's partner.
        Wait::Rest r = w.Without();
        Wait::Used used;
        if (!w.RestWinsWithJokers(r, 1, &used))
            return false;
        w.Unit(HU_UNIT_PAIR, x, used);
        return true;
    };
    auto wild = [&] {
        Wait::Pools p = w.WithoutJokers();
        bool empty = true;
        // The winning joker can pair with any natural kind, so each held one is tried as the
        // partner in index order.
        for (int32_t i = 1; i < MJ_COUNTS_SIZE; ++i) {
            if (p.r.c[i] <= 0)
                continue;
            empty = false;
            // Taken out for one test and put back whatever the answer, so the next kind starts
            // from the same hand.
            --p.r.c[i];
            const bool ok = w.PoolsWin(p, p.pool1, p.pool2);
            ++p.r.c[i];
            if (ok) {
                w.Unit(HU_UNIT_PAIR, i);
                return true;
            }
        }
        // The pair of two jokers needs a hand that is empty apart from exactly one held joker. If
        // any natural tile was tried and failed, the form fails.
        if (!empty || p.pool1 + p.pool2 != 1)
            return false;
        // Nothing but one more joker: the two jokers make the pair.
        std::memset(w.D(), 0, sizeof(HU_DETAILS));
        const int32_t from = MJ_TakeJoker(&p.pool1, &p.pool2, w.J1Index(), w.J2Index());
        // The joker goes in negated, the same marking that JokerSlot uses.
        w.Tiles(HU_UNIT_PAIR, 0, -from, 0);
        return true;
    };
    return RunFrame(w, HU_WAIT_PAIR, false, held, jokers, wild);
}

// Tests whether the winning tile made a pung, with two, one or no natural copies held.
int32_t PungWait(Wait& w) {
    const int32_t x = w.X();
    auto held = [&](Wait::Test test) {
        if (w.Held(x) < 2)
            return false;
        Wait::Rest r = w.Without(x, x);
        if (!w.RestWins(r, test))
            return false;
        w.Unit(HU_UNIT_PUNG, x);
        return true;
    };
    auto jokers = [&] {
        // Two held copies settle the answer without jokers, as the single copy does in the pair
        // wait.
        if (w.Held(x) >= 2)
            return held(w.HeldTest(false));
        if (w.Rule(MJ_RULE_JOKER_PUNG_SELF_DRAWN) && !w.SelfDrawn())
            return false;
        // One held copy leaves one place for a joker, and no held copy leaves two. The argument 0
        // to Without removes nothing in the second case.
        const bool one = w.Held(x) == 1;
        Wait::Rest r = w.Without(one ? x : 0);
        Wait::Used used;
        if (!w.RestWinsWithJokers(r, one ? 1 : 2, &used))
            return false;
        w.Unit(HU_UNIT_PUNG, x, used);
        return true;
    };
    auto wild = [&] {
        Wait::Pools p = w.WithoutJokers();
        // First pass: two natural tiles with the winning joker as the third, which leaves all held
        // jokers to the rest.
        for (int32_t i = 1; i < MJ_COUNTS_SIZE; ++i) {
            if (p.r.c[i] < 2)
                continue;
            p.r.c[i] -= 2;
            const bool ok = w.PoolsWin(p, p.pool1, p.pool2);
            p.r.c[i] += 2;
            if (ok) {
                w.Unit(HU_UNIT_PUNG, i);
                return true;
            }
        }
        // The second pass puts a held joker in the unit as well, so it needs at least one in the
        // pools.
        if (p.pool1 + p.pool2 < 1)
            return false;
        for (int32_t i = 1; i < MJ_COUNTS_SIZE; ++i) {
            if (p.r.c[i] < 1)
                continue;
            // Working copies of the pools, so that p still has the full numbers when the next kind
            // is tried.
            int32_t pool1 = p.pool1, pool2 = p.pool2, saved1 = 0, saved2 = 0;
            MJ_UseJoker(&saved1, &saved2, &pool1, &pool2, 1);
            --p.r.c[i];
            const bool ok = w.PoolsWin(p, pool1, pool2);
            ++p.r.c[i];
            if (ok) {
                // The differences give the held joker only. The winning joker is not counted as
                // used.
                w.Unit(HU_UNIT_PUNG, i, Wait::Used{p.pool1 - pool1, p.pool2 - pool2});
                return true;
            }
        }
        return false;
    };
    return RunFrame(w, HU_WAIT_PUNG, false, held, jokers, wild);
}

// True for 1..9, 11..19 and 21..29. The gaps at 10 and 20 are excluded, so x % 10 is a face of
// 1..9 for any index that passes.
bool SuitTile(int32_t index) {
    return index > 0 && index < 30 && index % 10 != 0;
}

// Wild variants of the chow waits: the winning joker plays the missing member of a run whose
// other two members are held; the unit records the run.
template <class Pick>
bool WildRun(Wait& w, Pick pick) {
    Wait::Pools p = w.WithoutJokers();
    for (int32_t suit = 0; suit < 3; ++suit) {
        // A run starts at 7 at the latest, so from + 2 does not pass face 9 of the suit.
        for (int32_t face = 1; face <= 7; ++face) {
            const int32_t from = suit * 10 + face;
            int32_t a = 0, b = 0;
            // The step supplied by the form names the two members that must be held; the winning
            // joker plays the third.
            if (!pick(from, &a, &b) || p.r.c[a] < 1 || p.r.c[b] < 1)
                continue;
            --p.r.c[a];
            --p.r.c[b];
            const bool ok = w.PoolsWin(p, p.pool1, p.pool2);
            ++p.r.c[a];
            ++p.r.c[b];
            if (ok) {
                w.Unit(HU_UNIT_CHOW, from);
                return true;
            }
        }
    }
    return false;
}

int32_t ClosedWait(Wait& w) {
    // The wild variant below does not depend on the winning tile's kind.
    const int32_t x = w.ChowIndex();
    // Faces 1 and 9 can not be the middle of a run. Index 15 qualifies and needs 14 and 16.
    const bool middle = SuitTile(x) && x % 10 != 1 && x % 10 != 9;
    auto held = [&](Wait::Test test) {
        if (!middle || w.Held(x - 1) < 1 || w.Held(x + 1) < 1)
            return false;
        Wait::Rest r = w.Without(x - 1, x + 1);
        if (!w.RestWins(r, test))
            return false;
        w.Unit(HU_UNIT_CHOW, x - 1);
        return true;
    };
    auto jokers = [&] {
        if (!middle)
            return false;
        const bool low = w.Held(x - 1) >= 1, high = w.Held(x + 1) >= 1;
        // With both neighbours held the jokers are left to the rest, and a failure there is final.
        if (low && high)
            return held(w.HeldTest(true));
        // One joker may replace one neighbour, so at least one natural neighbour is required.
        if (!low && !high)
            return false;
        if (w.Rule(MJ_RULE_JOKER_CLOSED_SELF_DRAWN) && !w.SelfDrawn())
            return false;
        // Removes the neighbour that is there; the joker stands for the other.
        Wait::Rest r = w.Without(low ? x - 1 : x + 1);
        Wait::Used used;
        if (!w.RestWinsWithJokers(r, 1, &used))
            return false;
        // The run starts at x - 1 either way. With the lower neighbour held the joker is the upper
        // member, position 2; otherwise it is the lower one, position 0.
        w.Unit(HU_UNIT_CHOW, x - 1, used, low ? 2 : 0);
        return true;
    };
    auto wild = [&] {
        // Asks for the two outer members, such as 4 and 6, and leaves the middle to the winning
        // joker.
        return WildRun(w, [](int32_t from, int32_t* a, int32_t* b) {
            *a = from;
            *b = from + 2;
            return true;
        });
    };
    return RunFrame(w, HU_WAIT_CLOSED, true, held, jokers, wild);
}

int32_t EdgeWait(Wait& w) {
    const int32_t x = w.ChowIndex();
    // Face 0 stands for an index outside the suits; both sides then stay closed and only the wild
    // step can succeed.
    const int32_t face = SuitTile(x) ? x % 10 : 0;
    // A joker kind can not be used in a run as its own face, so a tile three faces from a
    // joker of its suit waits on one side only, like a 3 or a 7.
    bool low = face == 3, high = face == 7;
    // Under the substitute rule the substitute plays joker 1's kind in runs, so the missing kind
    // does not close a side and this block is skipped.
    if (face && w.JokersInPlay() && !w.Rule(MJ_RULE_SUBSTITUTE)) {
        for (int32_t joker : {w.J1Index(), w.J2Index()}) {
            if (!SuitTile(joker) || joker / 10 != x / 10)
                continue;
            // With joker face 5, an 8 completes 6-7-8 but 5-6-7 is ruled out, so 8 == 5 + 3 opens
            // the low side. In the same way a 2 completing 2-3-4 matches 5 - 3 on the high side.
            low = low || face == joker % 10 + 3;
            high = high || face == joker % 10 - 3;
        }
    }
    // Removes the two held tiles a and b; from is the lowest member of the finished run, which is
    // what the unit records.
    auto side = [&](Wait::Test test, int32_t a, int32_t b, int32_t from) {
        if (w.Held(a) < 1 || w.Held(b) < 1)
            return false;
        Wait::Rest r = w.Without(a, b);
        if (!w.RestWins(r, test))
            return false;
        w.Unit(HU_UNIT_CHOW, from);
        return true;
    };
    auto held = [&](Wait::Test test) {
        // Both sides can be open, as for a 7 with joker face 4. The high side is then tried when
        // the low one is not held or its rest fails.
        return (low && side(test, x - 2, x - 1, x - 2)) || (high && side(test, x + 1, x + 2, x));
    };
    auto jokers = [&] { return held(w.HeldTest(true)); };  // never a joker for a missing tile
    auto wild = [&] {
        Wait::Pools p = w.WithoutJokers();
        for (int32_t suit = 0; suit < 3; ++suit) {
            const int32_t base = suit * 10;
            // Each row holds the two tiles to be held and the start of the run: 1-2 waits for a 3
            // and starts at 1, 8-9 waits for a 7 and starts at 7.
            const int32_t runs[2][3] = {{base + 1, base + 2, base + 1},
                                        {base + 8, base + 9, base + 7}};
            for (const auto& run : runs) {
                if (p.r.c[run[0]] < 1 || p.r.c[run[1]] < 1)
                    continue;
                --p.r.c[run[0]];
                --p.r.c[run[1]];
                const bool ok = w.PoolsWin(p, p.pool1, p.pool2);
                ++p.r.c[run[0]];
                ++p.r.c[run[1]];
                if (ok) {
                    w.Unit(HU_UNIT_CHOW, run[2]);
                    return true;
                }
            }
        }
        return false;
    };
    return RunFrame(w, HU_WAIT_EDGE, true, held, jokers, wild);
}

int32_t TwoSidedWait(Wait& w) {
    const int32_t x = w.ChowIndex();
    // The range is checked before the callback because the honour pairs cover 31..37 only,
    // whatever a foreign callback calls an honour.
    const bool honour = x >= 31 && x <= 37 && w.IsHonour(x);
    // Suit tiles, and honours under the honour-chow rule; the wild variant takes any tile.
    const bool open = SuitTile(x) || (honour && w.Rule(MJ_RULE_HONOUR_CHOW));
    // Used only for suit tiles; honours leave through their own branches before the face is looked
    // at.
    const int32_t face = SuitTile(x) ? x % 10 : 0;

    // Honour chows: the other members of x's group.
    auto honourPairs = [&](Wait::Test test) {
        // For x = 32 the pairs 31-33, 31-34 and 33-34 remain, and for x = 36 only 35-37. A pair
        // whose rest fails does not end the search.
        for (const auto& pair : kHonourPairs) {
            const int32_t a = pair[0], b = pair[1];
            if (a == x || b == x || !SameHonourGroup(a, x))
                continue;
            if (w.Held(a) < 1 || w.Held(b) < 1)
                continue;
            Wait::Rest r = w.Without(a, b);
            if (!w.RestWins(r, test))
                continue;
            w.Tiles(HU_UNIT_CHOW, a, b, x);
            return true;
        }
        return false;
    };
    // Counts different kinds held, not copies. *one keeps the last kind found, so it identifies
    // the member only when the result is 1.
    auto othersHeld = [&](int32_t* one) {
        int32_t n = 0;
        const int32_t first = x <= 34 ? 31 : 35, last = x <= 34 ? 34 : 37;
        for (int32_t i = first; i <= last; ++i) {
            if (i != x && w.Held(i) > 0) {
                ++n;
                *one = i;
            }
        }
        return n;
    };

    auto side = [&](Wait::Test test, int32_t a, int32_t b, int32_t from) {
        if (w.Held(a) < 1 || w.Held(b) < 1)
            return false;
        Wait::Rest r = w.Without(a, b);
        if (!w.RestWins(r, test))
            return false;
        w.Unit(HU_UNIT_CHOW, from);
        return true;
    };
    auto held = [&](Wait::Test test) {
        if (!open)
            return false;
        if (honour) {
            int32_t one = 0;
            return othersHeld(&one) >= 2 && honourPairs(test);
        }
        // A 3 completing 1-2-3 and a 7 completing 7-8-9 are edge waits, so the low side starts at
        // face 4 and the high side ends at 6. Faces 4 to 6 may use either.
        return (face >= 4 && side(test, x - 2, x - 1, x - 2)) ||
               (face <= 6 && side(test, x + 1, x + 2, x));
    };
    // One held member and a joker in place of the other.
    auto withJoker = [&](int32_t member, int32_t from, int32_t jokerPos) {
        // The held member leaves the hand and one joker leaves the pools; from and jokerPos only
        // describe the finished run.
        Wait::Rest r = w.Without(member);
        Wait::Used used;
        if (!w.RestWinsWithJokers(r, 1, &used))
            return false;
        w.Unit(HU_UNIT_CHOW, from, used, jokerPos);
        return true;
    };
    auto jokers = [&] {
        if (!open)
            return false;
        const Wait::Test test = w.HeldTest(true);
        if (honour) {
            int32_t one = 0;
            const int32_t others = othersHeld(&one);
            // With two other kinds held the chow must be natural; a joker is considered only when
            // exactly one is held.
            if (others >= 2)
                return honourPairs(test);
            if (others != 1)
                return false;
            Wait::Rest r = w.Without(one);
            Wait::Used used;
            if (!w.RestWinsWithJokers(r, 1, &used))
                return false;
            // The members are listed one by one, with the joker as a negated index, because an
            // honour chow need not be consecutive.
            w.Tiles(HU_UNIT_CHOW, one, w.JokerSlot(used), x);
            return true;
        }
        if (face >= 4) {
            // For x = 6 these are 4 and 5. With only the 4 held the joker plays 5 at position 1;
            // with only the 5 held it plays 4 at position 0.
            const bool a = w.Held(x - 2) >= 1, b = w.Held(x - 1) >= 1;
            if (a && b) {
                if (side(test, x - 2, x - 1, x - 2))
                    return true;
            } else if (a) {
                if (withJoker(x - 2, x - 2, 1))
                    return true;
            } else if (b) {
                if (withJoker(x - 1, x - 2, 0))
                    return true;
            }
        }
        if (face <= 6) {
            // Reached when the low side gave no win. For x = 4, a held 5 puts the joker at 6,
            // position 2, and a held 6 puts it at 5, position 1.
            const bool a = w.Held(x + 1) >= 1, b = w.Held(x + 2) >= 1;
            if (a && b)
                return side(test, x + 1, x + 2, x);
            if (a)
                return withJoker(x + 1, x, 2);
            if (b)
                return withJoker(x + 2, x, 1);
        }
        return false;
    };
    auto wild = [&] {
        // This step searches honour pairs only, so it gives a winning joker no two-sided wait
        // unless honour chows are allowed.
        if (!w.Rule(MJ_RULE_HONOUR_CHOW))
            return false;
        Wait::Pools p = w.WithoutJokers();
        for (const auto& pair : kHonourPairs) {
            const int32_t a = pair[0], b = pair[1];
            if (p.r.c[a] < 1 || p.r.c[b] < 1)
                continue;
            --p.r.c[a];
            --p.r.c[b];
            const bool ok = w.PoolsWin(p, p.pool1, p.pool2);
            ++p.r.c[a];
            ++p.r.c[b];
            if (ok) {
                // The last slot takes the winning joker's own index, not the kind it plays.
                w.Tiles(HU_UNIT_CHOW, a, b, w.X());
                return true;
            }
        }
        return false;
    };
    return RunFrame(w, HU_WAIT_TWO_SIDED, true, held, jokers, wild);
}

// Asks the general win test for one form by adding its bit to the mode, and marks the same bit in
// the details only after a win.
int32_t SpecialForm(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                    HU_FORM_MASK formMask, HU_DETAILS* details, uint32_t mode, uint32_t form) {
    HU_DETAILS scratch;
    HU_DETAILS* d = details ? details : &scratch;
    if (!mj::CanHu(MJ_GetTileCallbacks(), counts, tile, j1, j2, rule, formMask, d, mode | form)) {
        return 0;
    }
    d->nHuFlags |= static_cast<int32_t>(form);
    return MJ_HU;
}

}  // namespace

int32_t MJ_HuPairWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                      uint32_t mode) {
    Wait w(counts, tile, j1, j2, rule, formMask, details, mode);
    return PairWait(w);
}

// Holds when a held joker can be the winning tile's partner while the other tiles win without it.
// Complete melds plus one joker is the plain case, where any natural tile makes the pair.
int32_t MJ_HuJokerPairWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                           MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                           uint32_t mode) {
    if (!(rule & MJ_RULE_JOKERS) || (mode & (MJ_HU_ON_DISCARD | MJ_HU_ROB_KONG)))
        return 0;
    // The first test gets its own details, so the unit it records does not end up beside the joker
    // pair in the caller's.
    HU_DETAILS pair;
    if (!MJ_HuPairWait(counts, tile, j1, j2, rule, formMask, &pair, mode))
        return 0;
    Wait w(counts, tile, j1, j2, rule, formMask, details, mode);
    Wait::Pools p = w.WithoutJokers();
    if (p.pool1 + p.pool2 == 0)
        return 0;
    int32_t pool1 = p.pool1, pool2 = p.pool2, saved1 = 0, saved2 = 0;
    MJ_UseJoker(&saved1, &saved2, &pool1, &pool2, 1);
    // The hand goes in with no natural tile removed and one joker fewer. This is stricter than the
    // pair wait, which may have used a natural partner.
    if (!w.PoolsWin(p, pool1, pool2))
        return 0;
    w.Unit(HU_UNIT_PAIR, w.X(), Wait::Used{p.pool1 - pool1, p.pool2 - pool2});
    return w.Done(HU_WAIT_JOKER_PAIR);
}

int32_t MJ_HuPungWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                      uint32_t mode) {
    Wait w(counts, tile, j1, j2, rule, formMask, details, mode);
    return PungWait(w);
}

int32_t MJ_HuClosedWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                        MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                        uint32_t mode) {
    Wait w(counts, tile, j1, j2, rule, formMask, details, mode);
    return ClosedWait(w);
}

int32_t MJ_HuEdgeWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                      uint32_t mode) {
    Wait w(counts, tile, j1, j2, rule, formMask, details, mode);
    return EdgeWait(w);
}

int32_t MJ_HuTwoSidedWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                          MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                          uint32_t mode) {
    Wait w(counts, tile, j1, j2, rule, formMask, details, mode);
    return TwoSidedWait(w);
}

int32_t MJ_HuSevenPairsOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                            MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                            uint32_t mode) {
    return SpecialForm(counts, tile, j1, j2, rule, formMask, details, mode, HU_FORM_SEVEN_PAIRS);
}

int32_t MJ_HuNotConnectedOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                              MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                              uint32_t mode) {
    return SpecialForm(counts, tile, j1, j2, rule, formMask, details, mode, HU_FORM_NOT_CONNECTED);
}

int32_t MJ_HuSevenHonoursOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                              MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                              uint32_t mode) {
    return SpecialForm(counts, tile, j1, j2, rule, formMask, details, mode, HU_FORM_SEVEN_HONOURS);
}

int32_t MJ_HuAllHonoursOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                            MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                            uint32_t mode, uint32_t meldMask) {
    // A mask of 0 puts no condition on the melds; any other mask must contain this form's bit
    // before the hand is tested.
    if (meldMask != 0 && !(meldMask & HU_MELD_ALL_HONOURS))
        return 0;
    return SpecialForm(counts, tile, j1, j2, rule, formMask, details, mode, HU_FORM_ALL_HONOURS);
}

int32_t MJ_HuAll258Only(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                        MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                        uint32_t mode, uint32_t meldMask) {
    if (meldMask != 0 && !(meldMask & HU_MELD_ALL_258))
        return 0;
    return SpecialForm(counts, tile, j1, j2, rule, formMask, details, mode, HU_FORM_ALL_258);
}

int32_t MJ_CanHuAnyForm(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                        MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                        uint32_t mode, uint32_t meldMask) {
    using Form = int32_t (*)(const int32_t*, int32_t, int32_t, int32_t, MJ_RULE_FLAGS, HU_FORM_MASK,
                             HU_DETAILS*, uint32_t);
    // The order decides which form is reported. The joker pair wait comes before the pair wait
    // because it succeeds only where that one does too, so after it it would never be reached.
    static constexpr Form kForms[] = {
        MJ_HuJokerPairWait,  MJ_HuPairWait,         MJ_HuPungWait,
        MJ_HuClosedWait,     MJ_HuEdgeWait,         MJ_HuTwoSidedWait,
        MJ_HuSevenPairsOnly, MJ_HuNotConnectedOnly, MJ_HuSevenHonoursOnly,
    };
    for (Form form : kForms) {
        if (form(counts, tile, j1, j2, rule, formMask, details, mode))
            return MJ_HU;
    }
    // The last two forms also take meldMask, so they do not fit the table's signature and are
    // called separately.
    if (MJ_HuAllHonoursOnly(counts, tile, j1, j2, rule, formMask, details, mode, meldMask)) {
        return MJ_HU;
    }
    return MJ_HuAll258Only(counts, tile, j1, j2, rule, formMask, details, mode, meldMask);
}
