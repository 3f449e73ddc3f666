// Random legal hands for the win-test cross-check and the benchmark: either 14 random tiles of
// the 136, or four units and a pair (sometimes with one tile swapped), with a random tile as
// joker 1. Tile ids come from the test's own id table (tests/support/notation.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/notation.h"

namespace random_hands {

struct Hand {
    int32_t counts[64] = {};   // the concealed hand without the winning tile
    std::vector<int32_t> ids;  // its ids
    int32_t tile = -1;         // the winning tile
    int32_t j1 = -1;           // joker 1 (joker 2 is none)
};

inline int32_t IndexOfId(int32_t id) {
    if (id < 108)
        return id / 36 * 10 + id % 9 + 1;
    return 30 + (id - 108) % 7 + 1;
}

// The 34 kinds of the 136 tiles, as indexes.
inline int32_t KindIndex(int kind) {
    return kind < 27 ? kind / 9 * 10 + kind % 9 + 1 : kind + 4;
}

inline std::string Describe(const Hand& h) {
    std::ostringstream text;
    text << "hand";
    for (int32_t id : h.ids)
        text << " " << id;
    text << " | tile " << h.tile << " | joker " << h.j1;
    return text.str();
}

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    // 14 different tiles of the 136: 13 in hand, the last the winning tile.
    Hand Random14() {
        int32_t deck[136];
        for (int i = 0; i < 136; ++i)
            deck[i] = i;
        for (int i = 0; i < 14; ++i)
            std::swap(deck[i], deck[i + Below(136 - i)]);
        Hand h;
        h.ids.assign(deck, deck + 13);
        h.tile = deck[13];
        h.j1 = static_cast<int32_t>(Below(136));
        Count(&h);
        return h;
    }

    // Four units (chows, pungs, now and then a four) and a pair; the winning tile is one of
    // them. With swapOne a random tile is then exchanged for another kind.
    Hand Built(bool swapOne) {
        int held[64];
        std::vector<int32_t> kinds;  // one index per tile
        for (;;) {
            std::fill(held, held + 64, 0);
            kinds.clear();
            bool legal = true;
            auto add = [&](int32_t index, int n) {
                for (int i = 0; i < n; ++i)
                    kinds.push_back(index);
                held[index] += n;
                legal = legal && held[index] <= 4;
            };
            for (int u = 0; u < 4; ++u) {
                const uint32_t r = Below(100);
                if (r < 55) {
                    const int32_t start = static_cast<int32_t>(Below(3) * 10 + 1 + Below(7));
                    add(start, 1);
                    add(start + 1, 1);
                    add(start + 2, 1);
                } else {
                    add(KindIndex(static_cast<int>(Below(34))), r < 95 ? 3 : 4);
                }
            }
            add(KindIndex(static_cast<int>(Below(34))), 2);
            if (legal)
                break;
        }
        if (swapOne) {
            for (;;) {
                const int32_t to = KindIndex(static_cast<int>(Below(34)));
                const size_t at = Below(static_cast<uint32_t>(kinds.size()));
                if (to == kinds[at] || held[to] >= 4)
                    continue;
                --held[kinds[at]];
                ++held[to];
                kinds[at] = to;
                break;
            }
        }
        // Distinct ids: the next copy of each kind.
        int copies[64] = {};
        std::vector<int32_t> ids;
        for (int32_t index : kinds) {
            const char suit = "mspz"[index / 10];
            ids.push_back(notation::Id(suit, index % 10, copies[index]++));
        }
        const size_t win = Below(static_cast<uint32_t>(ids.size()));
        Hand h;
        h.tile = ids[win];
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(win));
        std::shuffle(ids.begin(), ids.end(), rng_);
        h.ids = ids;
        // Half of them get a joker kind they hold.
        h.j1 = Below(2) ? h.ids[Below(static_cast<uint32_t>(h.ids.size()))]
                        : static_cast<int32_t>(Below(136));
        Count(&h);
        return h;
    }

    // 32 different tiles and a discard that is none of them.
    std::vector<int32_t> Random32(int32_t* discard) {
        int32_t deck[136];
        for (int i = 0; i < 136; ++i)
            deck[i] = i;
        for (int i = 0; i < 33; ++i)
            std::swap(deck[i], deck[i + Below(136 - i)]);
        *discard = deck[32];
        return std::vector<int32_t>(deck, deck + 32);
    }

private:
    static void Count(Hand* h) {
        for (int32_t id : h->ids)
            ++h->counts[IndexOfId(id)];
    }

    std::mt19937_64 rng_;
};

}  // namespace random_hands
