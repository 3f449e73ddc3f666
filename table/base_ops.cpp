// The base level's table-model operations that the product keeps.
#include <algorithm>

#include "client/net/mj_game_connection.h"
#include "table/game_system.h"

void CMJGameSystemBase::ResetClockLayout() {
    // The whole record is reset first. Done after the four offsets, this assignment would wipe
    // them.
    clock_ = MJ_CLOCK{};
    // The hand's and the first digit's places from the clock's top-left.
    clock_.nHandX = 4;
    clock_.nHandY = 4;
    clock_.nDigitX = 24;
    clock_.nDigitY = 25;
}

int CMJGameSystemBase::IsCurrentDiscardShown(int seat) {
    const MJ_TILE* tile = GetTileRecord(kAreaCurrent, seat, 0);
    // A seat without a record counts as not shown.
    return tile ? tile->bUsed : 0;
}

void CMJGameSystemBase::SetCurrentDiscardsShown(int shown) {
    for (MJ_TILE& tile : tiles_.current) {
        tile.bUsed = shown;
    }
}

RECT CMJGameSystemBase::GetBankerTextRect() {
    const RECT centre = GetCentreRect();
    return RECT{GetClockRect().right + 10, centre.top, centre.right, centre.bottom};
}

// Packs the ids of used, standing tiles from slots 0 to 13 at the front of out, so an index in out
// is not a slot number: standing tiles in slots 0, 2 and 5 land in out[0] to out[2]. Entries from
// the returned count on keep what ClearTileList put there.
int CMJGameSystemBase::ListConcealedTiles(int seat, int out[kTileListSize]) {
    ClearTileList(out);
    int count = 0;
    for (int slot = 0; slot <= 13; ++slot) {
        const MJ_TILE* tile = GetTileRecord(kAreaHand, seat, slot);
        if (tile && tile->bUsed == 1 && tile->bStanding == 1) {
            out[count++] = tile->nTileId;
        }
    }
    return count;
}

void CMJGameSystemBase::OtherTileCopies(int id, int out[3]) {
    int kind[4] = {-1, -1, -1, -1};
    TileKindIds(id, kind);
    int n = 0;
    for (int other : kind) {
        // If kind holds 4, 5, 6, 7 and id is 5, out becomes 4, 6, 7. When id is not among the
        // four, the n < 3 test stops a fourth write past the array.
        if (other != id && n < 3) {
            out[n++] = other;
        }
    }
    while (n < 3) {
        out[n++] = -1;
    }
}

void CMJGameSystemBase::HideHand(int seat) {
    if (seat < 0 || seat >= kSeats) {
        return;
    }
    for (int slot = 0; slot <= 13; ++slot) {
        MJ_TILE& tile = tiles_.hands[seat][slot];
        // Slot 0 is turned face down even when its tile is not standing; other tiles that are not
        // standing keep their faces.
        if (tile.bStanding || slot == 0) {
            tile.nTileId = kFaceDownTile;
        }
    }
}

void CMJGameSystemBase::AddFlower(int seat, int id) {
    if (seat < 0 || seat >= kSeats) {
        return;
    }
    const int slots = std::min(GetFlowerSlots(), kFlowerRecords);
    for (int slot = 0; slot < slots; ++slot) {
        MJ_TILE& tile = tiles_.flowers[seat][slot];
        // The first unused record takes the tile; with none free the call changes nothing.
        if (!tile.bUsed) {
            tile.bUsed = 1;
            tile.nTileId = id;
            return;
        }
    }
}

int CMJGameSystemBase::SendIdleState() {
    if (app_.IsLookOn()) {
        return 0;
    }
    CMJGameConnection* connection = app_.GetConnection();
    return connection ? connection->SendRequest229505() : 0;
}
