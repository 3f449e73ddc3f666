// Seat mapping of the table: the server numbers players by chair, the table is drawn by view
// seat with the own player at the bottom (3); 0 is the next chair's seat along the left
// edge, 1 the opposite seat at the top, 2 the previous chair's along the right edge, -1 a
// chair without a seat. The operations are CMJGameSystemBase's (game_system.h); the steps
// inside the table are shared with the store's chair mapper (client/app/seat_sides.h), and
// the table adds its own treatment of values outside it: chairs step by plain remainder, so a
// not yet known own chair (-1) maps chairs 0, 1 and 2 to seats 0, 1 and 2; seats step by the
// non-negative remainder.
#pragma once

// (n mod m) in 0..m-1 for every n (m > 0).
constexpr int PositiveMod(int n, int m) {
    const int r = n % m;
    return r < 0 ? r + m : r;
}
