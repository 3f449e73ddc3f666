// The tile callbacks may be rewritten (a table being built) while other threads analyse hands.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rules/claims.h"
#include "rules/hu.h"
#include "rules/tiles.h"
#include "tests/support/notation.h"

namespace {

// What a table level passes: its own suit and face routines, forwarding to the library's.
int32_t TableSuit(int32_t id, MJ_RULE_FLAGS rule) {
    return MJ_GetSuit(id, rule);
}
int32_t TableFace(int32_t id, MJ_RULE_FLAGS rule) {
    return MJ_GetFace(id, rule);
}

TEST(TileCallbacks, RewriteWhileOtherThreadsAnalyse) {
    MJ_TILE_CALLBACKS table = MJ_DefaultTileCallbacks();
    table.suit = &TableSuit;
    table.face = &TableFace;

    const notation::Counts hand = notation::CountsOf("123456789m 1114z");
    const std::vector<int32_t> list = notation::List32("5m 5m 3m 4m 6m 7m 9p");
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            int32_t out[32];
            for (int i = 0; i < 3000; ++i) {
                HU_DETAILS d;
                if (MJ_CanHu(hand.c, notation::Tile("4z", 3), -1, -1, 0, 0, &d, MJ_HU_SELF_DRAWN) !=
                        MJ_HU ||
                    d.nUnits != 5) {
                    ++wrong;
                }
                if (MJ_GetIndex(notation::Tile("7z"), 0) != 37)
                    ++wrong;
                if (MJ_ChiTiles(list.data(), 32, notation::Tile("5m", 2), -1, -1, 0, out) !=
                        MJ_CHI ||
                    CountValidInts(out, 32) != 6) {
                    ++wrong;
                }
            }
            ++finished;
        });
    }
    std::thread writer([&] {
        for (int i = 0; finished.load() < 3; ++i) {
            MJ_SetTileCallbacks(i % 2 ? table : MJ_DefaultTileCallbacks());
        }
    });
    for (std::thread& r : readers)
        r.join();
    writer.join();
    EXPECT_EQ(wrong.load(), 0);

    // Rewriting with the record in force changes nothing; records are shared, not copied.
    MJ_SetTileCallbacks(table);
    const MJ_TILE_CALLBACKS* first = &MJ_GetTileCallbacks();
    MJ_SetTileCallbacks(MJ_DefaultTileCallbacks());
    MJ_SetTileCallbacks(table);
    EXPECT_EQ(&MJ_GetTileCallbacks(), first);
    MJ_SetTileCallbacks(MJ_DefaultTileCallbacks());
    EXPECT_EQ(&MJ_GetTileCallbacks(), &MJ_DefaultTileCallbacks());
}

}  // namespace
