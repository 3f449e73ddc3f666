/*
 * Converts between the server's chairs and the view seats, and steps around the table in either
 * numbering. Chair steps wrap at the player count, while seat steps wrap at four places and jump
 * the empty top seat when three play. The mapping calls read the own chair afresh and pass its
 * neighbours to the shared helpers, so no mapping is kept that could go stale.
 */
#include "table/seat_map.h"

#include "client/app/seat_sides.h"
#include "table/game_system.h"

int CMJGameSystemBase::NextChair(int chair) {
    return (chair + 1) % player_count_;
}

int CMJGameSystemBase::PrevChair(int chair) {
    // Adding the count first lets chair 0 step back to the last chair: with four players, (4 + 0 -
    // 1) % 4 is 3.
    return (player_count_ + chair - 1) % player_count_;
}

int CMJGameSystemBase::Opposite(int n) {
    return PositiveMod(n + 2, 4);
}

int CMJGameSystemBase::ChairToView(int chair) {
    // The own chair is the application's now: it changes when the server moves the player.
    const int own = OwnChair();
    return seat_sides::SideOfChair(chair, own, NextChair(own), PrevChair(own), Opposite(own));
}

int CMJGameSystemBase::ViewToChair(int seat) {
    const int own = OwnChair();
    return seat_sides::ChairOfSide(seat, own, NextChair(own), PrevChair(own), Opposite(own));
}

int CMJGameSystemBase::NextSide(int seat) {
    // Seat 1 is empty at three players, so the step from 0 lands on 2; PrevSide mirrors it.
    if (player_count_ == 3 && seat == 0) {
        return 2;
    }
    return PositiveMod(seat + 1, 4);
}

int CMJGameSystemBase::PrevSide(int seat) {
    if (player_count_ == 3 && seat == 2) {
        return 0;
    }
    return PositiveMod(seat + 3, 4);
}

void CMJGameSystemBase::GetFlankSides(int seat, int* first, int* second) {
    if (player_count_ != 3 && player_count_ != 4) {
        if (first) {
            *first = -1;
        }
        if (second) {
            *second = -1;
        }
        return;
    }
    seat_sides::FlankSides(player_count_, seat, first, second);
}

void CMJGameSystemBase::GetOtherSides(int seat, int* first, int* second) {
    seat_sides::OtherSides(seat, first, second);
    // At three players the empty top seat goes last.
    if (player_count_ == 3 && first && second && *first == 1) {
        *first = *second;
        *second = 1;
    }
}
