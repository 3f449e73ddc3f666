// Chairs to view seats and back, and the side steps, against the store's chair mapper where
// the two must agree.
#include "tests/table/table_test_util.h"

namespace {

using namespace table_test;

// The store's mapper with the own chair of the test.
class Mapper : public CChairMapper {
public:
    int own = 0;

protected:
    int OwnChair() const override { return own; }
};

TEST(TableSeatMap, ChairsAndSeatsBothWays) {
    const struct {
        int players;
        int own;
        int views[4];   // chairs 0..3 -> view seat
        int chairs[4];  // view seats 0..3 -> chair
    } cases[] = {
        {4, 2, {1, 2, 3, 0}, {3, 0, 1, 2}},
        {4, 0, {3, 0, 1, 2}, {1, 2, 3, 0}},
        // Three players: the previous chair is tested before the opposite one, so nobody is
        // drawn at the top, and the top seat names the previous chair.
        {3, 0, {3, 0, 2, -1}, {1, 2, 2, 0}},
        // The own chair not yet known.
        {4, -1, {0, 1, 2, -1}, {0, 1, 2, -1}},
    };
    for (const auto& c : cases) {
        Table t;
        t.app->chair = c.own;
        t.game.SetPlayerCount(c.players);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t.game.ChairToView(i), c.views[i]) << c.players << "/" << c.own << " chair " << i;
            EXPECT_EQ(t.game.ViewToChair(i), c.chairs[i]) << c.players << "/" << c.own << " seat " << i;
        }
        EXPECT_EQ(t.game.ViewToChair(4), -1);
        EXPECT_EQ(t.game.ViewToChair(-1), -1);
    }
}

TEST(TableSeatMap, TheOwnChairIsReadOnEachCall) {
    Table t;
    t.app->chair = 1;
    EXPECT_EQ(t.game.ChairToView(1), 3);
    t.app->chair = 3;
    EXPECT_EQ(t.game.ChairToView(1), 1);
    EXPECT_EQ(t.game.ChairToView(3), 3);
}

TEST(TableSeatMap, SideSteps) {
    Table t;
    EXPECT_EQ(t.game.Opposite(-1), 1);
    EXPECT_EQ(t.game.Opposite(-6), 0);
    EXPECT_EQ(t.game.Opposite(3), 1);
    EXPECT_EQ(t.game.NextSide(3), 0);
    EXPECT_EQ(t.game.NextSide(0), 1);
    EXPECT_EQ(t.game.NextSide(-1), 0);
    EXPECT_EQ(t.game.PrevSide(0), 3);
    EXPECT_EQ(t.game.PrevSide(2), 1);
    EXPECT_EQ(t.game.PrevSide(-2), 1);
    t.game.SetPlayerCount(3);
    EXPECT_EQ(t.game.NextSide(0), 2);
    EXPECT_EQ(t.game.PrevSide(2), 0);
    EXPECT_EQ(t.game.NextSide(2), 3);
    EXPECT_EQ(t.game.PrevChair(0), 2);
    EXPECT_EQ(t.game.NextChair(2), 0);
}

TEST(TableSeatMap, FlankSides) {
    const struct {
        int players;
        int seat;
        int first, second;
    } cases[] = {
        {4, 0, 1, 3}, {4, 2, 1, 3}, {4, 1, 0, 2}, {4, 3, 0, 2},
        {3, 0, 2, 3}, {3, 1, 0, 2}, {3, 3, 0, 2}, {3, 2, 0, 3},
        // A seat outside the table leaves what the caller had.
        {4, 7, 8, 9}, {3, 7, 8, 9}, {4, -1, 8, 9},
    };
    for (const auto& c : cases) {
        Table t;
        t.game.SetPlayerCount(c.players);
        int first = 8;
        int second = 9;
        t.game.GetFlankSides(c.seat, &first, &second);
        EXPECT_EQ(first, c.first) << c.players << " seat " << c.seat;
        EXPECT_EQ(second, c.second) << c.players << " seat " << c.seat;
    }
    // Five players are refused as the store's mapper refuses them: four stay.
    Table t;
    Mapper mapper;
    t.game.SetPlayerCount(5);
    mapper.SetPlayerCount(5);
    EXPECT_EQ(t.game.GetPlayerCount(), 4);
    EXPECT_EQ(mapper.GetPlayerCount(), 4);
    int first = 8;
    int second = 9;
    t.game.GetFlankSides(0, &first, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
}

TEST(TableSeatMap, OtherSidesAgainstTheStoresMapper) {
    for (int players : {3, 4}) {
        for (int seat = -1; seat <= 4; ++seat) {
            Table t;
            Mapper mapper;
            t.game.SetPlayerCount(players);
            mapper.SetPlayerCount(players);
            // The caller's values: the empty top seat first, so the table's last step shows.
            int a = 1;
            int b = 2;
            int ma = 1;
            int mb = 2;
            t.game.GetOtherSides(seat, &a, &b);
            mapper.GetOtherSides(seat, &ma, &mb);
            if (players == 3 && (seat < 0 || seat > 2)) {
                // Only the table moves the empty top seat last.
                EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 1)) << seat;
                EXPECT_EQ(std::make_pair(ma, mb), std::make_pair(1, 2)) << seat;
            } else {
                EXPECT_EQ(std::make_pair(a, b), std::make_pair(ma, mb))
                    << players << " seat " << seat;
            }
        }
    }
    Table t;
    int a = 0;
    int b = 0;
    t.game.GetOtherSides(0, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 1));
    t.game.GetOtherSides(1, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 2));
    t.game.GetOtherSides(2, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 1));
}

TEST(TableSeatMap, SeatedChairsMapAsTheStoreMapsThem) {
    for (int players : {3, 4}) {
        for (int own = 0; own < players; ++own) {
            Table t;
            Mapper mapper;
            t.app->chair = own;
            mapper.own = own;
            t.game.SetPlayerCount(players);
            mapper.SetPlayerCount(players);
            for (int chair = 0; chair < players; ++chair) {
                EXPECT_EQ(t.game.ChairToView(chair), mapper.ChairToSide(chair));
            }
            for (int seat = 0; seat < 4; ++seat) {
                if (players == 3 && seat == 1) {
                    continue;  // the store has no chair for the empty top seat
                }
                EXPECT_EQ(t.game.ViewToChair(seat), mapper.SideToChair(seat));
            }
        }
    }
}

}  // namespace
