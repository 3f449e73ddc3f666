// tablegeom W H small|normal: prints every tile metric and rectangle of the table at a world
// (pane) size of W x H, four players, own chair 0, for review against the layout tables. Runs
// the table game object on the engine's headless host; needs no display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/app/game_data.h"
#include "engine/core/headless_host.h"
#include "table/game_system.h"
#include "table/table_app.h"

namespace {

class ToolApp : public ITableApp {
public:
    // Set before the game is built. The same choice also goes to SetTileMetrics, and the two have
    // to agree.
    int small_screen = 0;
    // GetGameData hands out a pointer to this member, so the application must live as long as the
    // game uses it.
    CMainGameData data;
    int GetChairNo() override { return 0; }
    int IsLookOn() override { return 0; }
    int IsSmallScreen() override { return small_screen; }
    std::string GetGameIniPath() override { return std::string(); }
    std::string GetExeDir() override { return "./"; }
    CMainGameData* GetGameData() override { return &data; }
    CMJGameConnection* GetConnection() override { return nullptr; }
    const PLAYER_INFO* GetChairRecord(int) override { return nullptr; }
    int PlaySound(int, unsigned) override { return 0; }
    platform::HWND GetMainHwnd() override { return 0; }
};

// Right and bottom are exclusive, so the size in brackets is a plain difference: 95 to 119 prints
// as 24.
void Print(const char* name, const RECT& r) {
    std::printf("%-22s %5d %5d %5d %5d   (%d x %d)\n", name, r.left, r.top, r.right, r.bottom,
                r.right - r.left, r.bottom - r.top);
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[3] is not read unless it is there.
    if (argc != 4 || (std::strcmp(argv[3], "small") != 0 && std::strcmp(argv[3], "normal") != 0)) {
        std::fprintf(stderr, "usage: tablegeom W H small|normal\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    // The lower bound also catches words that are not numbers, since atoi returns 0 for them.
    if (width < 1 || height < 1 || width > 10000 || height > 10000) {
        std::fprintf(stderr, "tablegeom: W and H must be 1..10000\n");
        return 2;
    }
    const bool small = std::strcmp(argv[3], "small") == 0;
    auto app = std::make_shared<ToolApp>();
    app->small_screen = small ? 1 : 0;
    CMainGameSystem game(app);
    // The metrics are chosen before the screen is made, the same order as Table::Open in the
    // tests.
    game.SetTileMetrics(small);
    HeadlessHost host(width, height);
    // Exit code 1 means the engine did not start; 2 is kept for wrong arguments.
    if (!host.attach(&game)) {
        return 1;
    }
    host.createScreen();

    const TileMetrics& m = game.Metrics();
    // The size comes from the game and not from the arguments, so a world that differs from the
    // request would show here.
    std::printf("world %d x %d, %s screen\n\nmetrics\n", game.GetWorldWidth(),
                game.GetWorldHeight(), small ? "small" : "normal");
    // The values are copied when the array is built, so it has to stand after the metrics are set.
    const struct {
        const char* name;
        int32_t value;
    } metrics[] = {
        {"OwnTileW", m.OwnTileW},       {"OwnTileH", m.OwnTileH},
        {"WallSideStep", m.WallSideStep}, {"WallSideW", m.WallSideW},
        {"WallEndStep", m.WallEndStep}, {"WallEndW", m.WallEndW},
        {"WallLift", m.WallLift},       {"LyingStep0", m.LyingStep0},
        {"LyingW0", m.LyingW0},         {"LyingEdge0", m.LyingEdge0},
        {"LyingW1", m.LyingW1},         {"LyingDepth1", m.LyingDepth1},
        {"LyingEdge1", m.LyingEdge1},   {"LyingStep2", m.LyingStep2},
        {"LyingW2", m.LyingW2},         {"LyingEdge2", m.LyingEdge2},
        {"LyingW3", m.LyingW3},         {"LyingDepth3", m.LyingDepth3},
        {"LyingEdge3", m.LyingEdge3},   {"SideStep0", m.SideStep0},
        {"SideTop0", m.SideTop0},       {"SideW0", m.SideW0},
        {"SideW1", m.SideW1},           {"SideDepth1", m.SideDepth1},
        {"SideEdge1", m.SideEdge1},     {"SideStep2", m.SideStep2},
        {"SideTop2", m.SideTop2},       {"SideW2", m.SideW2},
        {"ButtonW", m.ButtonW},         {"ButtonH", m.ButtonH},
        {"PlateIconW", m.PlateIconW},   {"PlateIconH", m.PlateIconH},
    };
    for (const auto& metric : metrics) {
        std::printf("  %-14s %d\n", metric.name, metric.value);
    }
    // Each row below has a 20-character label and then six characters a seat, which puts the last
    // digit under its seat number.
    std::printf("\nsizes by seat            0     1     2     3\n");
    std::printf("  GetHandLength     ");
    for (int seat = 0; seat < 4; ++seat) {
        std::printf(" %5d", game.GetHandLength(seat));
    }
    // A row leaves its line open; the newline at the start of the next label ends it.
    std::printf("\n  GetHandDepth      ");
    for (int seat = 0; seat < 4; ++seat) {
        std::printf(" %5d", game.GetHandDepth(seat));
    }
    std::printf("\n  GetLyingOffsetX   ");
    for (int seat = 0; seat < 4; ++seat) {
        std::printf(" %5d", game.GetLyingOffsetX(seat));
    }
    std::printf("\n  GetLyingOffsetY   ");
    for (int seat = 0; seat < 4; ++seat) {
        std::printf(" %5d", game.GetLyingOffsetY(seat));
    }
    std::printf("\n  GetWallSideStacks ");
    for (int seat = 0; seat < 4; ++seat) {
        std::printf(" %5d", game.GetWallSideStacks(seat));
    }
    std::printf("\n  GetWallSideStart  ");
    for (int seat = 0; seat < 4; ++seat) {
        std::printf(" %5d", game.GetWallSideStart(seat));
    }
    // The first newline ends the last row, the second leaves a blank line.
    std::printf("\n\nrectangles              left   top right bottom\n");
    // These four take no seat, so they are printed once, ahead of the blocks for each seat.
    Print("GetCentreRect", game.GetCentreRect());
    Print("GetClockRect", game.GetClockRect());
    Print("GetBankerTextRect", game.GetBankerTextRect());
    Print("GetDiceRect", game.GetDiceRect());
    for (int seat = 0; seat < 4; ++seat) {
        std::printf("seat %d\n", seat);
        Print("  GetHandRect", game.GetHandRect(seat));
        Print("  GetCurrentDiscardRect", game.GetCurrentDiscardRect(seat));
        Print("  GetWallSideRect", game.GetWallSideRect(seat));
        Print("  GetDiscardPoolRect", game.GetDiscardPoolRect(seat));
        Print("  GetFlowerAreaRect", game.GetFlowerAreaRect(seat));
        Print("  GetFlowerRowRect", game.GetFlowerRowRect(seat));
    }
    // Shut down while the game attached to the host still exists.
    host.shutdown();
    return 0;
}
