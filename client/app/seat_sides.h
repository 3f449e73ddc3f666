// The chair and side steps that the game-data store's chair mapper and the table game share.
// Sides: 3 the own seat at the bottom, 0 the next chair, 1 the opposite, 2 the previous. Each
// caller passes its own next, previous and opposite chairs, so that each keeps its treatment
// of chairs and sides outside the table; what lies inside is decided here once.
#pragma once

namespace seat_sides {

// The side of `chair`, tested in this order: own, next, previous, opposite; -1 for none.
inline int SideOfChair(int chair, int own, int next, int prev, int opposite) {
    if (chair == own) {
        return 3;
    }
    if (chair == next) {
        return 0;
    }
    if (chair == prev) {
        return 2;
    }
    if (chair == opposite) {
        return 1;
    }
    return -1;
}

// The chair seated at `side`; -1 for a side outside 0..3.
inline int ChairOfSide(int side, int own, int next, int prev, int opposite) {
    switch (side) {
        case 0:
            return next;
        case 1:
            return opposite;
        case 2:
            return prev;
        case 3:
            return own;
        default:
            return -1;
    }
}

// The two sides beside `side` at a table of `count` players (3 or 4); false, outputs
// untouched, for another count or a side outside 0..3.
inline bool FlankSides(int count, int side, int* a, int* b) {
    int first;
    int second;
    if (count == 4 && (side == 0 || side == 2)) {
        first = 1;
        second = 3;
    } else if ((count == 4 || count == 3) && (side == 1 || side == 3)) {
        first = 0;
        second = 2;
    } else if (count == 3 && side == 0) {
        first = 2;
        second = 3;
    } else if (count == 3 && side == 2) {
        first = 0;
        second = 3;
    } else {
        return false;
    }
    if (a) {
        *a = first;
    }
    if (b) {
        *b = second;
    }
    return true;
}

// The two other seats of the other players seen from `side` 0..2; false, outputs untouched,
// for any other side.
inline bool OtherSides(int side, int* a, int* b) {
    static constexpr int kOther[3][2] = {{2, 1}, {0, 2}, {0, 1}};
    if (side < 0 || side > 2) {
        return false;
    }
    if (a) {
        *a = kOther[side][0];
    }
    if (b) {
        *b = kOther[side][1];
    }
    return true;
}

}  // namespace seat_sides
