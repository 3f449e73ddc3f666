// The table game's loaders on arbitrary kept table states. Byte 0 picks the own chair (-2..5),
// byte 1 the player count (3 or 4, other values refused), byte 2 the looker-on flag; the rest
// is the 6712-byte state, zero-filled when short. The state is written straight into the
// store, as later notifications write into it, so nothing has checked it: every loader and
// query must stay inside the table's areas, and records outside the areas a loader fills must
// be left alone.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/app/game_data.h"
#include "client/hall/hall_records.h"
#include "table/game_system.h"
#include "table/table_app.h"

namespace {

class FuzzApp : public ITableApp {
public:
    int chair = 0;
    int look_on = 0;
    CMainGameData data;
    int GetChairNo() override { return chair; }
    int IsLookOn() override { return look_on; }
    int IsSmallScreen() override { return 0; }
    std::string GetGameIniPath() override { return std::string(); }
    std::string GetExeDir() override { return std::string(); }
    CMainGameData* GetGameData() override { return &data; }
    CMJGameConnection* GetConnection() override { return nullptr; }
    const PLAYER_INFO* GetChairRecord(int) override { return nullptr; }
    int PlaySound(int, unsigned) override { return 0; }
    platform::HWND GetMainHwnd() override { return 0; }
};

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::shared_ptr<FuzzApp> app = std::make_shared<FuzzApp>();
    static CMainGameSystem* game = new CMainGameSystem(app);
    if (size < 3) {
        return 0;
    }
    app->chair = static_cast<int>(data[0] % 8) - 2;
    game->SetPlayerCount(3 + data[1] % 3);  // 5 is refused
    app->look_on = data[2] & 1;
    TABLE_STATE_RECORD* state = app->data.GetTableState();
    std::memset(state, 0, sizeof *state);
    std::memcpy(state, data + 3, std::min(size - 3, sizeof *state));

    TABLE_TILES& tiles = game->Tiles();
    tiles = TABLE_TILES{};
    game->LoadDiscardsFromState();
    game->LoadFlowersFromState();
    game->RebuildMeldsFromState();
    game->LoadOwnHandFromState();

    // Nothing but pools, flowers and hand slots 0..13 may have changed.
    const TABLE_TILES empty{};
    Check(std::memcmp(tiles.wall, empty.wall, sizeof empty.wall) == 0);
    Check(std::memcmp(tiles.current, empty.current, sizeof empty.current) == 0);
    Check(std::memcmp(&tiles.drag, &empty.drag, sizeof empty.drag) == 0);
    for (int seat = 0; seat < kSeats; ++seat) {
        for (int slot = 14; slot < kHandRecords; ++slot) {
            Check(std::memcmp(&tiles.hands[seat][slot], &empty.hands[seat][slot],
                              sizeof(MJ_TILE)) == 0);
        }
    }
    int used = 0;
    for (int slot = 0; slot <= 13; ++slot) {
        used += tiles.hands[3][slot].bUsed;
    }
    Check(used <= 14);

    // Queries that take seats and positions from the state.
    game->GetIndicatorRect();
    game->GetIndicatorZoomRect();
    int list[kTileListSize];
    game->ListConcealedTiles(3, list);
    for (int seat = -1; seat <= 4; ++seat) {
        game->HasDrawnTile(seat);
        game->IsHandKnown(seat);
        game->ChairToView(state->header.nTurnChair);
        game->ViewToChair(seat);
    }
    for (int slot = 0; slot < 14; ++slot) {
        const int id = tiles.hands[3][slot].nTileId;
        game->TileOrderKey(id);
        game->TileImageColumn(id);
        int copies[3];
        game->OtherTileCopies(id, copies);
    }
    return 0;
}
