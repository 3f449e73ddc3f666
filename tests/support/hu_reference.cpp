/*
 * Decides whether a hand wins by looking up precomputed splits instead of searching. CanHu refuses
 * barred modes, adds the winning tile and decides whether jokers count as their own faces or as
 * wild; Shapes then tries the special hands and last the standard one. Standard turns each suit
 * and the honours into a base-5 code, reads the possible outcomes from a table and merges them.
 * The tables are function statics, built once and only read afterwards.
 */
#include "tests/support/hu_reference.h"

#include <mutex>
#include <vector>

namespace reference {
namespace {

// What a group of kinds (one suit, or the honours) can be split into: a set of (pair used,
// jokers used) outcomes, bit p * 9 + k, k = 0..8 jokers standing in the group's units.
using Outcomes = uint32_t;
constexpr int kMaxJokers = 8;
// Nine bits, one for each joker count 0 to 8. Masking with it drops outcomes that need more
// jokers, which would otherwise run into the pair row.
constexpr Outcomes kRow = 0x1ff;

// Adds a unit to every outcome in the set at once. Starting from 1, a pair with one joker gives
// bit 9 + 1, that is 0x400; outcomes that already have a pair vanish when another is added.
Outcomes Shift(Outcomes o, int jokers, bool pair) {
    const Outcomes noPair = o & kRow, withPair = (o >> 9) & kRow;
    if (pair)
        return ((noPair << jokers) & kRow) << 9;  // a second pair is not allowed
    return ((noPair << jokers) & kRow) | (((withPair << jokers) & kRow) << 9);
}

// A unit as the held tiles it takes from each kind of the group, plus jokers.
struct Unit {
    // Indexed from 0 within the group, so face 1 of a suit is entry 0.
    int take[9] = {};
    int jokers = 0;
    bool pair = false;
};

int Pow5(int n) {
    int p = 1;
    while (n-- > 0)
        p *= 5;
    return p;
}

// Every count vector of a group (each kind 0..4, coded in base 5), with the outcomes of all
// the ways to build it from units. Built forward: from the empty group, add each unit to each
// vector already reached. Adding a unit only raises digits, so the vectors are final when the
// walk in rising code order reaches them.
class Table {
public:
    // A unit's delta is what it adds to a code: a fully held run of the first three kinds adds 1 +
    // 5 + 25 = 31. Each unit holds at least one tile, so its delta is positive and it writes only
    // to codes the walk has yet to reach.
    Table(int kinds, const std::vector<Unit>& units) : kinds_(kinds), at_(Pow5(kinds), 0) {
        std::vector<int> delta;
        for (const Unit& u : units) {
            int d = 0;
            for (int i = 0; i < kinds; ++i)
                d += u.take[i] * Pow5(i);
            delta.push_back(d);
        }
        at_[0] = 1;  // nothing held: no pair, no jokers
        int digits[9];
        for (int code = 0; code < static_cast<int>(at_.size()); ++code) {
            const Outcomes o = at_[code];
            if (!o)
                continue;
            for (int i = 0, c = code; i < kinds; ++i, c /= 5)
                digits[i] = c % 5;
            for (size_t u = 0; u < units.size(); ++u) {
                bool fits = true;
                // Without this limit a digit could reach 5 and carry into the next kind, and the
                // outcome would land on a different hand.
                for (int i = 0; i < kinds && fits; ++i)
                    fits = digits[i] + units[u].take[i] <= 4;
                if (fits)
                    at_[code + delta[u]] |= Shift(o, units[u].jokers, units[u].pair);
            }
        }
    }
    Outcomes At(int code) const { return at_[code]; }
    int Kinds() const { return kinds_; }

private:
    int kinds_;
    std::vector<Outcomes> at_;
};

// Pungs, pairs and fours of each kind.
void AddSameKindUnits(int kinds, std::vector<Unit>* units) {
    for (int k = 0; k < kinds; ++k) {
        // Starts at one held tile: a unit made of jokers alone would have delta 0. Standard
        // accounts for those from the jokers left over.
        for (int held = 1; held <= 3; ++held) {  // pungs with 3 - held jokers
            Unit u;
            u.take[k] = held;
            u.jokers = 3 - held;
            units->push_back(u);
        }
        for (int held = 1; held <= 2; ++held) {
            Unit u;
            u.take[k] = held;
            u.jokers = 2 - held;
            u.pair = true;
            units->push_back(u);
        }
        // Takes no jokers, so four equal tiles count as one unit only when all are held.
        Unit four;
        four.take[k] = 4;
        units->push_back(four);
    }
}

// A run of three kinds with any non-empty part of it held, jokers for the rest.
void AddRunUnits(const int (&members)[3], std::vector<Unit>* units) {
    // Each bit marks a held member: subset 5 holds the first and third tile and needs one joker
    // for the middle.
    for (int subset = 1; subset < 8; ++subset) {
        Unit u;
        for (int i = 0; i < 3; ++i) {
            if (subset & (1 << i)) {
                ++u.take[members[i]];
            } else {
                ++u.jokers;
            }
        }
        units->push_back(u);
    }
}

// One table serves all three suits, since they split alike. It has 5^9 = 1953125 entries, which is
// why it is built once.
const Table& SuitTable() {
    static const Table table = [] {
        std::vector<Unit> units;
        AddSameKindUnits(9, &units);
        for (int f = 0; f + 2 < 9; ++f)
            AddRunUnits({f, f + 1, f + 2}, &units);
        return Table(9, units);
    }();
    return table;
}

// The first call builds both tables, whichever one it returns.
const Table& HonourTable(bool honourChows) {
    static const Table plain = [] {
        std::vector<Unit> units;
        AddSameKindUnits(7, &units);
        return Table(7, units);
    }();
    static const Table chows = [] {
        std::vector<Unit> units;
        AddSameKindUnits(7, &units);
        // Offsets from index 31: any three of the four winds form a run, and the three dragons
        // form one.
        const int runs[5][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {4, 5, 6}};
        for (const auto& run : runs)
            AddRunUnits(run, &units);
        return Table(7, units);
    }();
    return honourChows ? chows : plain;
}

// Outcomes of two groups together.
Outcomes Combine(Outcomes a, Outcomes b) {
    // Joker counts add up and at most one side may bring the pair. If a has one joker without a
    // pair and b has two with a pair, the result is bit 9 + 3.
    Outcomes out = 0;
    for (int k = 0; k <= kMaxJokers; ++k) {
        if (a & (1u << k))
            out |= Shift(b, k, false);
        if (a & (1u << (9 + k)))
            out |= (((b & kRow) << k) & kRow) << 9;
    }
    return out;
}

bool Real(int index) {
    return (index > 0 && index < 30 && index % 10 != 0) || (index >= 31 && index <= 37);
}

bool Standard(const int32_t* c, int jokers, bool honourChows) {
    if (jokers > kMaxJokers)
        return false;
    for (int i = 0; i < 64; ++i) {
        // Has to come before the coding, because a count outside 0 to 4 would give the code of
        // another hand or an index outside the table.
        if (c[i] < 0 || c[i] > 4 || (c[i] > 0 && !Real(i)))
            return false;
    }
    Outcomes all = 1;
    for (int suit = 0; suit < 3; ++suit) {
        int code = 0;
        // Runs from face 9 down so that face 1 ends with weight 1, matching entry 0 of a unit.
        for (int f = 9; f >= 1; --f)
            code = code * 5 + c[suit * 10 + f];
        all = Combine(all, SuitTable().At(code));
    }
    int code = 0;
    for (int f = 7; f >= 1; --f)
        code = code * 5 + c[30 + f];
    all = Combine(all, HonourTable(honourChows).At(code));
    // Jokers left over make pungs of jokers and, without a pair yet, one pair of jokers.
    for (int k = 0; k <= jokers; ++k) {
        const int left = jokers - k;
        // A hand without any pair also passes when the remainder is 0. With two jokers and k = 0,
        // the two left over form the pair.
        if ((all & (1u << k)) && (left % 3 == 0 || left % 3 == 2))
            return true;
        if ((all & (1u << (9 + k))) && left % 3 == 0)
            return true;
    }
    return false;
}

int Total(const int32_t* c) {
    int total = 0;
    for (int i = 0; i < 64; ++i)
        total += c[i];
    return total;
}

bool SevenPairs(const int32_t* c, int jokers) {
    const int total = Total(c) + jokers;
    // The even total also settles spare jokers: once each single has one, an even number is left
    // and they pair among themselves.
    if (total != 12 && total != 14)
        return false;
    int singles = 0;
    for (int i = 0; i < 64; ++i) {
        if (c[i] > 4)
            return false;
        // An odd count leaves one tile to be matched, while four of a kind count as two pairs.
        singles += c[i] % 2;
    }
    return singles <= jokers;
}

bool NotConnected(const int32_t* c, int jokers) {
    if (Total(c) + jokers != 14)
        return false;
    for (int i = 0; i < 64; ++i) {
        if (c[i] > 1)
            return false;
    }
    for (int suit = 0; suit < 3; ++suit) {
        for (int f = 1; f <= 9; ++f) {
            if (!c[suit * 10 + f])
                continue;
            // Faces of one suit must lie at least three apart, as in 1-4-7. Jokers count toward
            // the 14 but are not placed.
            for (int g = f + 1; g <= f + 2 && g <= 9; ++g) {
                if (c[suit * 10 + g])
                    return false;
            }
        }
    }
    return true;
}

bool SevenHonours(const int32_t* c, int jokers, MJ_RULE_FLAGS rule) {
    int missing = 0;
    for (int i = 31; i <= 37; ++i)
        missing += c[i] == 0;
    if (missing == 0)
        return true;
    // Each missing kind costs one joker, and rule bit 0x400000 forbids using them here. Other
    // tiles in the hand do not matter.
    return !(rule & 0x400000) && jokers >= missing;
}

bool OnlyKinds(const int32_t* c, int jokers, bool (*allowed)(int)) {
    if (Total(c) + jokers <= 0)
        return false;
    for (int i = 0; i < 64; ++i) {
        if (c[i] && !allowed(i))
            return false;
    }
    return true;
}

bool Honour(int i) {
    return i >= 31 && i <= 37;
}
bool TwoFiveEight(int i) {
    return i > 0 && i < 30 && (i % 10 == 2 || i % 10 == 5 || i % 10 == 8);
}

}  // namespace

void Prepare() {
    SuitTable();
    HonourTable(false);
    HonourTable(true);
}

bool Shapes(const int32_t* c, int32_t jokers, MJ_RULE_FLAGS rule, HU_FORM_MASK mask,
            uint32_t mode) {
    for (int i = 40; i < 64; ++i) {
        if (c[i] > 0)
            return false;  // flowers
    }
    const bool pairs = (mask & 0x10) && SevenPairs(c, jokers);
    const bool apart = (mask & 0x20) && NotConnected(c, jokers);
    const bool honours7 = (mask & 0x40) && SevenHonours(c, jokers, rule);
    const bool honours = (mask & 0x80) && OnlyKinds(c, jokers, Honour);
    const bool tiles258 = (mask & 0x1000000) && OnlyKinds(c, jokers, TwoFiveEight);
    // A mode that names a form asks for that form alone: the standard hand is not tried, and the
    // answer is false if the mask has the form switched off.
    if (mode & 0x10)
        return pairs;
    if (mode & 0x20)
        return apart;
    if (mode & 0x40)
        return honours7;
    if (mode & 0x80)
        return honours;
    if (mode & 0x1000000)
        return tiles258;
    return pairs || apart || honours7 || honours || tiles258 || Standard(c, jokers, rule & 0x20);
}

bool CanHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
           HU_FORM_MASK mask, uint32_t mode) {
    if ((rule & 0x200) && (mode & 0x1))
        return false;
    if ((rule & 0x400) && (mode & 0x4))
        return false;
    int32_t hand[64];
    for (int i = 0; i < 64; ++i)
        hand[i] = counts[i];
    // Index 0 stands for no tile, which is what -1 or an id out of range becomes.
    const int tileIndex = tile >= 0 && tile <= 151 ? MJ_GetIndex(tile, 0) : 0;
    if (tileIndex)
        ++hand[tileIndex];
    if (!(rule & 0x1) || j1 == -1)
        return Shapes(hand, 0, rule, mask, mode);

    auto jokerIndex = [](int32_t id) {
        const int index = id >= 0 && id <= 151 ? MJ_GetIndex(id, 0) : 0;
        return index < 40 ? index : 0;  // flowers are never jokers
    };
    const int i1 = jokerIndex(j1), i2 = jokerIndex(j2);
    // The test for index > 0 keeps an absent joker 2, whose index is 0, from matching.
    auto isJoker = [&](int index) { return index > 0 && (index == i1 || index == i2); };

    auto asThemselves = [&] { return Shapes(hand, 0, rule, mask, mode); };
    auto wild = [&] {
        int32_t rest[64];
        int jokers = 0;
        for (int i = 0; i < 64; ++i) {
            // Works on the hand with the winning tile in it, so a winning joker is counted among
            // the wild ones.
            rest[i] = isJoker(i) ? 0 : hand[i];
            jokers += isJoker(i) ? hand[i] : 0;
        }
        return Shapes(rest, jokers, rule, mask, mode);
    };
    const bool discardOrRob = mode & 0x5;
    // A winning joker is wild only outside the modes 0x1 and 0x4; in those it can win just as its
    // own face, and only under rule bit 0x8.
    if (isJoker(tileIndex)) {
        if (rule & 0x8) {
            if (asThemselves())
                return true;
            if (discardOrRob)
                return false;
        } else if (discardOrRob) {
            return false;
        }
        return wild();
    }
    bool held = false;
    for (int i = 0; i < 64; ++i)
        held = held || (isJoker(i) && counts[i] > 0);
    // Tried first because held jokers may fit as plain tiles, even in a four, which wild jokers
    // cannot fill. With none held, wild() gives the same answer.
    if ((rule & 0x8) && held && asThemselves())
        return true;
    return wild();
}

}  // namespace reference
