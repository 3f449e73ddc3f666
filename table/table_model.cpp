/*
 * Derives a tile's suit, face, picture and kind from its id, hands out the table's tile records,
 * and fills them from the kept table state. Ids run in blocks: three suits of 36, then 28 tiles in
 * seven faces, then two groups of eight flowers. The records are addressed by area, view seat and
 * slot, with null for a place that does not exist. The loaders walk the state by chair, map each
 * chair to a seat and mark the slots they fill as used; they do not clear leftover slots beyond
 * the new count.
 */
#include <algorithm>

#include "client/app/game_data.h"
#include "rules/tiles.h"
#include "table/game_system.h"

// ---- tile-id rules ----

int CMJGameSystemBase::TileSuit(int id) {
    // The limits are tested in rising order, so each test needs only the upper one. A negative id
    // also lands in suit 0, so callers that may hold -1 must check for it themselves.
    if (id < 36) {
        return 0;
    }
    if (id < 72) {
        return 1;
    }
    if (id < 108) {
        return 2;
    }
    if (id < 136) {
        return 3;
    }
    if (id < 144) {
        return 4;
    }
    if (id < 152) {
        return 5;
    }
    return -1;
}

int CMJGameSystemBase::TileFace(int id) {
    if (id < 0 || id >= 152) {
        return 0;
    }
    if (id < 108) {
        // Each suit's block is a multiple of nine long, so the remainder works without taking off
        // the block's start: id 40 gives 40 % 9 + 1 = 5.
        return id % 9 + 1;
    }
    if (id < 136) {
        return (id - 108) % 7 + 1;
    }
    if (id < 144) {
        // Ids 136 to 143 give faces 1 to 8, and the last group from 144 does the same below.
        return id - 135;
    }
    return id - 143;
}

int CMJGameSystemBase::TileImageColumn(int id) {
    // A negative id would give a column before the strip: it shows the back.
    if (id == kFaceDownTile || id < 0) {
        return kBackColumn;
    }
    // The strip holds nine columns for each suit (0 to 26), seven for the next block (27 to 33),
    // eight from 34 and four from 42. Ids 148 to 151 show the back.
    if (id < 36) {
        return id % 9;
    }
    if (id < 72) {
        return id % 9 + 9;
    }
    if (id < 108) {
        return id % 9 + 18;
    }
    if (id < 136) {
        return (id - 108) % 7 + 27;
    }
    if (id < 144) {
        return id - 136 + 34;
    }
    if (id < 148) {
        return id - 144 + 42;
    }
    if (id < 152) {
        return kBackColumn;
    }
    return 0;
}

int CMJGameSystemBase::TileOrderKey(int id) {
    CMainGameData* data = app_.GetGameData();
    if (data && IsSubstituteTile(id) && data->GetStartWord124() == 0) {
        // The substitute sorts where the joker's face would.
        const int joker = data->GetJokerTile();
        return TileSuit(joker) * 10 + TileFace(joker);
    }
    // Faces stay below ten, so tiles sort by suit first and then by face: id 40 has suit 1 and
    // face 5, giving 15.
    return TileSuit(id) * 10 + TileFace(id);
}

void CMJGameSystemBase::TileKindIds(int id, int out[4]) {
    const int suit = TileSuit(id);
    // The sign is tested as well because TileSuit puts negative ids in suit 0.
    if (id < 0 || suit < 0) {
        // No tile: no kind.
        out[0] = out[1] = out[2] = out[3] = -1;
        return;
    }
    if (suit >= 4) {
        // A flower is the only tile of its kind.
        out[0] = id;
        return;
    }
    // Copies of a face lie one full run of faces apart. Id 40 gives 40, 49, 58 and 67; id 110 has
    // face 3 in suit 3 and gives 110, 117, 124 and 131.
    const int first = suit * 36 + TileFace(id) - 1;
    const int step = suit == 3 ? 7 : 9;
    for (int i = 0; i < 4; ++i) {
        out[i] = first + i * step;
    }
}

int CMJGameSystemBase::IsFlowerTile(int id) {
    CMainGameData* data = app_.GetGameData();
    // Without game data both values are -1, and the shared rule function decides from the id and
    // the rule flags.
    const int j1 = data ? data->GetJokerTile() : -1;
    const int j2 = data ? data->GetStartWord140() : -1;
    return MJ_IsFlowerTile(id, j1, j2, GetRuleFlags());
}

int CMJGameSystemBase::IsJokerTile(int id) {
    CMainGameData* data = app_.GetGameData();
    const int j1 = data ? data->GetJokerTile() : -1;
    const int j2 = data ? data->GetStartWord140() : -1;
    return MJ_IsJokerTile(id, j1, j2, GetRuleFlags());
}

int CMJGameSystemBase::IsSubstituteTile(int id) {
    CMainGameData* data = app_.GetGameData();
    const int j1 = data ? data->GetJokerTile() : -1;
    const int j2 = data ? data->GetStartWord140() : -1;
    return MJ_IsSubstitute(id, j1, j2, GetRuleFlags());
}

// ---- tile lists ----

int CMJGameSystemBase::CountListTiles(const int list[kTileListSize]) {
    // Empty places may lie anywhere in the list, so the whole of it is scanned.
    return static_cast<int>(std::count_if(list, list + kTileListSize, [](int id) {
        return id != -1;
    }));
}

int CMJGameSystemBase::ClearTileList(int list[kTileListSize]) {
    std::fill(list, list + kTileListSize, -1);
    return -1;
}

void CMJGameSystemBase::RemoveFromList(int list[kTileListSize], int id) {
    // Blanks every entry equal to the id and leaves the gap, so the other tiles keep their
    // positions.
    std::replace(list, list + kTileListSize, id, -1);
}

// ---- records ----

MJ_TILE* CMJGameSystemBase::GetTileRecord(int area, int seat, int slot) {
    // Worked out ahead for all areas, though the wall has no seats and ignores it.
    const bool seat_ok = seat >= 0 && seat < kSeats;
    switch (area) {
        case kAreaWall:
            return slot >= 0 && slot < kWallRecords ? &tiles_.wall[slot] : nullptr;
        // Hand and meld tiles share one array per seat, so both areas return the same record for
        // the same slot.
        case kAreaHand:
        case kAreaMeld:
            return seat_ok && slot >= 0 && slot < kHandRecords ? &tiles_.hands[seat][slot]
                                                               : nullptr;
        case kAreaFlower:
            return seat_ok && slot >= 0 && slot < kFlowerRecords ? &tiles_.flowers[seat][slot]
                                                                 : nullptr;
        case kAreaPool:
            return seat_ok && slot >= 0 && slot < kPoolRecords ? &tiles_.pools[seat][slot]
                                                               : nullptr;
        case kAreaCurrent:
            // There is a single current discard per seat, so the slot is not looked at.
            return seat_ok ? &tiles_.current[seat] : nullptr;
        default:
            return nullptr;
    }
}

int CMJGameSystemBase::HasDrawnTile(int seat) {
    // Slot 0 is kept for the drawn tile; the rest of the hand starts at slot 1.
    const MJ_TILE* tile = GetTileRecord(kAreaHand, seat, 0);
    return tile ? tile->bUsed : 0;
}

int CMJGameSystemBase::IsHandKnown(int seat) {
    // Slot 1 speaks for the whole hand: if it is not face down, the hand counts as known.
    const MJ_TILE* tile = GetTileRecord(kAreaHand, seat, 1);
    return tile && tile->nTileId != kFaceDownTile ? 1 : 0;
}

// ---- reset ----

void CMJGameSystem::ResetTable() {
    ClearTransientSprites();
    UnbindAllTiles();
    LayOutWall();
    SetWallUsed(1);
    ResetHands();
    LayOutDiscardPools();
    ResetCurrentDiscards();
    LayOutFlowerRows();
    ResetClockLayout();
    ClearSeatMarkers();
}

// ---- loaders from the kept table state ----
//
// The kept state passed the store's checking reader when it arrived, but later notifications
// write into it too; so every count and chair taken from it is bounded here before it indexes
// an area.

namespace {

int CutCount(int32_t count, int limit) {
    // A negative count becomes 0 and one above the limit becomes the limit, so the loops that use
    // it stay inside their arrays.
    return std::clamp<int32_t>(count, 0, limit);
}

}  // namespace

void CMJGameSystem::LoadDiscardsFromState() {
    const TABLE_STATE_RECORD* state = KeptState();
    if (!state) {
        return;
    }
    for (int chair = 0; chair < player_count_; ++chair) {
        const int seat = ChairToView(chair);
        if (seat < 0 || seat >= kSeats) {
            continue;
        }
        const int n = CutCount(state->melds.nDiscardCount[chair], kPoolRecords);
        for (int j = 0; j < n; ++j) {
            const int32_t id = state->melds.nDiscards[chair][j];
            // The list ends at the first -1 even if the count promises more, so no empty entry is
            // marked as a used tile.
            if (id == -1) {
                break;
            }
            tiles_.pools[seat][j].nTileId = id;
            tiles_.pools[seat][j].bUsed = 1;
        }
    }
}

void CMJGameSystem::LoadFlowersFromState() {
    const TABLE_STATE_RECORD* state = KeptState();
    if (!state) {
        return;
    }
    for (int chair = 0; chair < player_count_; ++chair) {
        const int seat = ChairToView(chair);
        if (seat < 0 || seat >= kSeats) {
            continue;
        }
        // The same bounding as for the discards, with the flower row's own limit.
        const int n = CutCount(state->melds.nFlowerCount[chair], kFlowerRecords);
        for (int j = 0; j < n; ++j) {
            const int32_t id = state->melds.nFlowers[chair][j];
            if (id == -1) {
                break;
            }
            tiles_.flowers[seat][j].nTileId = id;
            tiles_.flowers[seat][j].bUsed = 1;
        }
    }
}

void CMJGameSystem::LoadOwnHandFromState() {
    CMainGameData* data = app_.GetGameData();
    if (!data) {
        return;
    }
    // The drawn-tile slot is emptied at all seats first, because the flag below sets it again for
    // one seat at most.
    for (auto& hand : tiles_.hands) {
        hand[0].bUsed = 0;
        hand[0].bStanding = 0;
    }
    if (data->GetStartFlags() & 0x100) {
        // The player at turn holds a drawn tile.
        const int seat = ChairToView(data->GetStartWord52());
        if (seat >= 0 && seat < kSeats) {
            tiles_.hands[seat][0].bUsed = 1;
            tiles_.hands[seat][0].bStanding = 1;
        }
    }
    // The concealed hand ends at slot 13; the melds' slots lie above it.
    constexpr int kLastConcealedSlot = 13;
    // This relies on the drawn-tile marks set just above. With a drawn tile the hand fills slots 0
    // to 13, at most 14 tiles; without one it starts at slot 1 and takes at most 13.
    const int first = HasDrawnTile(3) ? 0 : 1;
    const int n = CutCount(data->GetHandCount(OwnChair()), kLastConcealedSlot + 1 - first);
    int list[kTileListSize];
    // Entries that the hand list does not fill then read as -1, not as leftover memory.
    ClearTileList(list);
    data->GetOwnHandList(list);
    const bool looker = app_.IsLookOn() != 0;
    for (int i = 0; i < n; ++i) {
        MJ_TILE& tile = tiles_.hands[3][first + i];
        tile.bUsed = 1;
        tile.bStanding = 1;
        // A looker gets the right number of standing tiles, but with their backs shown in place of
        // the ids.
        tile.nTileId = looker ? kFaceDownTile : list[i];
    }
}
