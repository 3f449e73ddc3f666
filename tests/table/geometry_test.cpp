// Seat geometry at the pane sizes of a 1280 x 1024 screen (995 x 960, normal tiles) and of a
// 1024 x 600 screen (786 x 560, small tiles), four players, 17 stacks a side. Every expected
// rectangle was worked out by hand from the layout tables; none was printed by the code.
#include "tests/table/table_test_util.h"

namespace {

using namespace table_test;

struct Expected {
    std::string what;
    std::string rect;
};

std::vector<Expected> Rects(CMainGameSystem& g) {
    std::vector<Expected> out;
    out.push_back({"centre", R(g.GetCentreRect())});
    out.push_back({"clock", R(g.GetClockRect())});
    out.push_back({"banker text", R(g.GetBankerTextRect())});
    out.push_back({"dice", R(g.GetDiceRect())});
    for (int seat = 0; seat < 4; ++seat) {
        const std::string s = " " + std::to_string(seat);
        out.push_back({("hand" + s), R(g.GetHandRect(seat))});
        out.push_back({("current" + s), R(g.GetCurrentDiscardRect(seat))});
        out.push_back({("wall" + s), R(g.GetWallSideRect(seat))});
        out.push_back({("pool" + s), R(g.GetDiscardPoolRect(seat))});
        out.push_back({("flower area" + s), R(g.GetFlowerAreaRect(seat))});
        out.push_back({("flower row" + s), R(g.GetFlowerRowRect(seat))});
    }
    return out;
}

void ExpectRects(CMainGameSystem& g, const std::vector<std::string>& want) {
    const std::vector<Expected> got = Rects(g);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rect, want[i]) << got[i].what;
    }
}

TEST(TableGeometry, NormalScreen995x960) {
    Table t;
    t.Open(995, 960, false);
    ExpectRects(t.game, {
        "391,390,603,510",  // centre: 497 - 106, 480 - 60 - 30
        "401,417,466,482",  // clock: 10 in, (120 - 65) / 2 down
        "476,390,603,510",  // banker text: clock right + 10
        "391,401,603,500",  // dice: 212 x 99, 60 - 49 down
        // seat 0
        "46,227,95,653", "119,401,173,478", "369,370,391,611", "293,400,359,621",
        "95,227,128,406", "95,227,128,238",
        // seat 1
        "284,46,710,95", "470,119,524,196", "314,354,603,390", "333,283,593,344",
        "502,95,710,131", "710,95,710,131",
        // seat 2
        "900,227,949,653", "822,401,876,478", "603,289,625,530", "635,279,701,500",
        "867,474,900,653", "867,642,900,653",
        // seat 3
        "113,827,881,914", "470,726,524,803", "391,510,680,546", "401,556,661,617",
        "113,791,321,827", "113,791,113,827",
    });
}

TEST(TableGeometry, SmallScreen786x560) {
    Table t;
    t.Open(786, 560, true);
    ExpectRects(t.game, {
        "287,210,499,330", "297,237,362,302", "372,210,499,330", "287,221,499,320",
        // seat 0: its flower column starts at the top of seat 1's pool
        "10,41,59,467", "83,224,125,284", "265,190,287,431", "197,212,263,433",
        "59,111,92,290", "59,111,92,122",
        // seat 1: its flower row ends at the right of seat 2's pool
        "180,10,606,59", "372,83,414,143", "210,174,499,210", "237,111,497,172",
        "381,59,589,95", "589,59,589,95",
        // seat 2: its flower column ends at the bottom of seat 3's pool
        "727,41,776,467", "661,224,703,284", "499,109,521,350", "523,107,589,328",
        "694,250,727,429", "694,418,727,429",
        // seat 3: its flower row starts at the left of seat 0's pool
        "93,480,693,550", "372,396,414,456", "287,330,576,366", "289,368,549,429",
        "197,444,405,480", "197,444,197,480",
    });
}

TEST(TableGeometry, SizesAndOffsetsOfBothModes) {
    for (bool small : {true, false}) {
        Table t;
        t.Open(small ? 786 : 995, small ? 560 : 960, small);
        CMainGameSystem& g = t.game;
        const TileMetrics& m = g.Metrics();
        EXPECT_EQ(m.OwnTileW, small ? 42 : 54);
        EXPECT_EQ(m.OwnTileH, small ? 60 : 77);
        EXPECT_EQ(m.ButtonW, 40);
        EXPECT_EQ(m.PlateIconH, 30);
        for (int seat = 0; seat < 3; ++seat) {
            EXPECT_EQ(g.GetHandLength(seat), 426);
            EXPECT_EQ(g.GetHandDepth(seat), 49);
        }
        EXPECT_EQ(g.GetHandLength(3), small ? 600 : 768);
        EXPECT_EQ(g.GetHandDepth(3), small ? 70 : 87);
        EXPECT_EQ(g.GetLyingOffsetY(0), 0);
        EXPECT_EQ(g.GetLyingOffsetY(1), 11);
        EXPECT_EQ(g.GetLyingOffsetY(2), 0);
        EXPECT_EQ(g.GetLyingOffsetY(3), small ? 17 : 25);
        EXPECT_EQ(g.GetLyingOffsetX(2), 16);
        EXPECT_EQ(g.GetLyingOffsetX(0), 0);
        EXPECT_EQ(g.GetLyingOffsetX(3), 0);
        // The own hand's bottom: 10 or 46 pixels above the world's.
        const RECT own = g.GetHandRect(3);
        EXPECT_EQ(g.GetWorldHeight() - own.bottom, small ? 10 : 46);
        EXPECT_EQ(own.right - own.left, small ? 600 : 768);
        EXPECT_EQ(own.bottom - own.top, small ? 70 : 87);
        // Side hands: 49 x 426, centred 10 (16) above the middle less the box's shift.
        const RECT left = g.GetHandRect(0);
        EXPECT_EQ(left.right - left.left, 49);
        EXPECT_EQ(left.bottom - left.top, 426);
        EXPECT_EQ(g.GetWorldHeight() / 2 - (left.top + 213), small ? 16 + 10 : 10 + 30);
        // 17 stacks: the left wall 22 x 241, the top wall 289 x 36.
        const RECT wall0 = g.GetWallSideRect(0);
        const RECT wall1 = g.GetWallSideRect(1);
        EXPECT_EQ(R(RECT{0, 0, wall0.right - wall0.left, wall0.bottom - wall0.top}), "0,0,22,241");
        EXPECT_EQ(R(RECT{0, 0, wall1.right - wall1.left, wall1.bottom - wall1.top}), "0,0,289,36");
        EXPECT_EQ(R(g.GetHandRect(4)), "0,0,0,0");
        EXPECT_EQ(R(g.GetDiscardPoolRect(-1)), "0,0,0,0");
    }
}

TEST(TableGeometry, FlowerRowsGrowFromTheirFirstFlower) {
    Table t;
    t.Open(995, 960, false);
    for (int seat = 0; seat < 4; ++seat) {
        for (int i = 0; i < 3; ++i) {
            t.game.AddFlower(seat, 136 + i);
        }
    }
    // Seat 1's three flowers: the right-most 78 pixels of its area (502..710).
    EXPECT_EQ(R(t.game.GetFlowerRowRect(1)), "632,95,710,131");
    EXPECT_EQ(R(t.game.GetFlowerRowRect(0)), "95,227,128,301");   // 227 + 63 + 11
    EXPECT_EQ(R(t.game.GetFlowerRowRect(2)), "867,579,900,653");  // 474 + 21 x 5
    EXPECT_EQ(R(t.game.GetFlowerRowRect(3)), "113,791,191,827");
    EXPECT_EQ(t.game.CountFlowers(3), 3);
}

TEST(TableGeometry, WallSegmentsFollowTheOwnChair) {
    Table t;
    t.Open(995, 960, false);
    int counts[4];
    t.game.GetWallStackCounts(counts);
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{17, 17, 17, 17}));
    t.app->chair = 2;
    EXPECT_EQ(t.game.GetWallSideStart(0), 68);
    EXPECT_EQ(t.game.GetWallSideStart(1), 102);
    EXPECT_EQ(t.game.GetWallSideStart(2), 0);
    EXPECT_EQ(t.game.GetWallSideStart(3), 34);
    EXPECT_EQ(t.game.GetWallSideStacks(1), 17);

    const struct {
        int players, tiles;
        int32_t counts[4];
    } cases[] = {
        {4, 136, {17, 17, 17, 17}}, {4, 138, {18, 17, 17, 17}}, {4, 140, {18, 17, 18, 17}},
        {4, 142, {18, 18, 18, 17}}, {3, 102, {17, 17, 0, 17}},  {3, 104, {18, 17, 0, 17}},
        {3, 106, {18, 17, 0, 18}},
    };
    for (const auto& c : cases) {
        int32_t got[4];
        WallStackCounts(c.players, c.tiles, got);
        EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(c.counts, c.counts + 4))
            << c.players << "/" << c.tiles;
    }
}

TEST(TableGeometry, WallTilesAndTheIndicator) {
    Table t;
    t.Open(995, 960, false);
    MJ_TILE& top = t.game.Tiles().wall[5];
    top.nSeat = 1;
    top.nX = 17;
    top.nY = 10;
    top.bUsed = 1;
    // Top wall 314,354: 17 x (16 + 10) at (331, 364).
    EXPECT_EQ(R(t.game.GetWallTileRect(5)), "331,364,348,390");
    MJ_TILE& left = t.game.Tiles().wall[6];
    left.nSeat = 0;
    left.nY = 9;
    EXPECT_EQ(R(t.game.GetWallTileRect(6)), "369,379,391,392");
    EXPECT_EQ(R(t.game.GetWallTileRect(168)), "0,0,0,0");

    t.app->State().nIndicatorPos2 = 5;
    top.nFace = 0;  // face down: no indicator
    EXPECT_EQ(R(t.game.GetIndicatorRect()), "0,0,0,0");
    EXPECT_EQ(R(t.game.GetIndicatorZoomRect()), "0,0,0,0");
    top.nFace = 1;
    EXPECT_EQ(R(t.game.GetIndicatorRect()), "331,364,348,390");
    // 54 x 77 centred on (339, 377).
    EXPECT_EQ(R(t.game.GetIndicatorZoomRect()), "312,339,366,416");
    top.bUsed = 0;
    EXPECT_EQ(R(t.game.GetIndicatorRect()), "0,0,0,0");
    t.app->State().nIndicatorPos2 = -1;
    EXPECT_EQ(R(t.game.GetIndicatorRect()), "0,0,0,0");
}

TEST(TableGeometry, PlacementRule) {
    // A 33 x 32 tile at (33, 21) of a pool at (293, 400): centre (343, 438); in a hand area
    // one pixel less each way.
    EXPECT_EQ(PlaceCentre(293, 33, 33, false), 343);
    EXPECT_EQ(PlaceCentre(400, 21, 32, false), 438);
    EXPECT_EQ(PlaceCentre(400, 21, 32, true), 437);
}

}  // namespace
