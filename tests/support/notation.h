// Hands written as text for the rules tests: digits followed by their suit letter, m
// characters, s bamboo, p dots, z honours (1 east .. 4 north, 5 red, 6 green, 7 white),
// f flowers. "123m 44z" is characters 1, 2, 3 and two norths. Every tile gets the next unused
// copy of its kind, so a parsed hand holds distinct ids.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace notation {

// The id of copy `copy` (0..3) of a kind; flowers have one copy.
inline int32_t Id(char suit, int face, int copy = 0) {
    switch (suit) {
        case 'm':
            return face - 1 + 9 * copy;
        case 's':
            return 36 + face - 1 + 9 * copy;
        case 'p':
            return 72 + face - 1 + 9 * copy;
        case 'z':
            return 108 + face - 1 + 7 * copy;
        case 'f':
            return 135 + face;
    }
    throw std::invalid_argument("bad suit");
}

inline int32_t IndexOf(char suit, int face) {
    switch (suit) {
        case 'm':
            return face;
        case 's':
            return 10 + face;
        case 'p':
            return 20 + face;
        case 'z':
            return 30 + face;
        case 'f':
            return 40 + face;
    }
    throw std::invalid_argument("bad suit");
}

// "5m" -> the index of characters 5.
inline int32_t Index(std::string_view one) {
    return IndexOf(one.at(1), one.at(0) - '0');
}

// The ids of a hand; `taken` counts copies already used per index, so several calls can share
// one tile set.
inline std::vector<int32_t> Ids(std::string_view text, int (*taken)[64] = nullptr) {
    int local[64] = {};
    int(&used)[64] = taken ? *taken : local;
    std::vector<int32_t> ids;
    std::string faces;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            faces += ch;
        } else if (ch == ' ') {
            continue;
        } else {
            for (char f : faces) {
                const int face = f - '0';
                const int index = IndexOf(ch, face);
                ids.push_back(Id(ch, face, used[index]++));
                if (used[index] > (ch == 'f' ? 1 : 4))
                    throw std::invalid_argument("fifth copy");
            }
            faces.clear();
        }
    }
    if (!faces.empty())
        throw std::invalid_argument("faces without a suit");
    return ids;
}

// The id of one tile: "7z" -> the first white dragon, 114.
inline int32_t Tile(std::string_view one, int copy = 0) {
    return Id(one.at(1), one.at(0) - '0', copy);
}

struct Counts {
    int32_t c[64] = {};
};

inline Counts CountsOf(std::string_view text) {
    Counts counts;
    std::string faces;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            faces += ch;
        } else if (ch != ' ') {
            for (char f : faces)
                ++counts.c[IndexOf(ch, f - '0')];
            faces.clear();
        }
    }
    return counts;
}

// A 32-entry hand list: the ids, then -1.
inline std::vector<int32_t> List32(std::string_view text) {
    std::vector<int32_t> list = Ids(text);
    list.resize(32, -1);
    return list;
}

}  // namespace notation
