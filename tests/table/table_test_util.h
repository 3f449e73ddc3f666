// A table game on a stand-in application: own chair, flags, folders, a game-data store of its
// own and chair records the test fills, and the sounds and posts it is asked for. The engine
// runs headless at a world size of the test's choosing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/game_data.h"
#include "client/hall/hall_records.h"
#include "engine/core/headless_host.h"
#include "platform/sys/codepage.h"
#include "table/game_system.h"
#include "table/seat_panel.h"
#include "table/table_app.h"

namespace table_test {

class FakeTableApp : public ITableApp {
public:
    int chair = 0;
    int look_on = 0;
    int small_screen = 0;
    std::string ini;
    std::string exe_dir = "/pelo/";
    CMainGameData data;
    std::array<PLAYER_INFO, kChairRecords> chairs{};
    std::vector<std::pair<int, unsigned>> sounds;

    int GetChairNo() override { return chair; }
    int IsLookOn() override { return look_on; }
    int IsSmallScreen() override { return small_screen; }
    std::string GetGameIniPath() override { return ini; }
    std::string GetExeDir() override { return exe_dir; }
    CMainGameData* GetGameData() override { return &data; }
    CMJGameConnection* GetConnection() override { return nullptr; }
    const PLAYER_INFO* GetChairRecord(int c) override {
        return c >= 0 && c < kChairRecords ? &chairs[c] : nullptr;
    }
    int PlaySound(int sound_id, unsigned flags) override {
        sounds.emplace_back(sound_id, flags);
        return 0;
    }
    platform::HWND GetMainHwnd() override { return 0; }

    void Seat(int c, int user_id, int gender, const std::string& name_utf8) {
        PLAYER_INFO& p = chairs[c];
        p = PLAYER_INFO{};
        p.user_id = user_id;
        p.gender = gender;
        p.chair = c;
        platform::Utf8ToGbkField(name_utf8, p.name, sizeof p.name);
    }
    TABLE_STATE_RECORD& State() { return *data.GetTableState(); }
};

// A table game object on a headless pane of W x H (attached and its screen made).
struct Table {
    std::shared_ptr<FakeTableApp> app = std::make_shared<FakeTableApp>();
    CMainGameSystem game{app};
    std::unique_ptr<HeadlessHost> host;

    void Open(int width, int height, bool small) {
        app->small_screen = small ? 1 : 0;
        game.SetTileMetrics(small);
        host = std::make_unique<HeadlessHost>(width, height);
        ASSERT_TRUE(host->attach(&game));
        host->createScreen();
        ASSERT_EQ(game.GetWorldWidth(), width);
        ASSERT_EQ(game.GetWorldHeight(), height);
    }
    ~Table() {
        if (host) {
            host->shutdown();
        }
    }
};

inline std::string R(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom);
}

// A folder of its own for a test, removed with it.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelo-table-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern + "/" : std::string();
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

}  // namespace table_test
