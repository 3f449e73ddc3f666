// The seat panels: players loaded by seat, voice folders, ready and banker marks, the
// redraws they ask of the table game, and the window-drawn table's seat names.
#include <cstdlib>
#include <map>
#include <set>

#include "tests/engine/surface_png.h"
#include "tests/table/table_test_util.h"

namespace {

using namespace table_test;

// Counts the name plates the panels ask for.
class PlateGame : public CMainGameSystem {
public:
    using CMainGameSystem::CMainGameSystem;
    // Seat numbers in the order of the calls. The override draws nothing, so a test can compare
    // the whole list, duplicates included, and clears it between steps.
    std::vector<int> plates;
    void DrawNamePlate(int seat) override { plates.push_back(seat); }
};

// The member order matters: game and panels are both built from app, and panels, declared last, is
// destroyed before the game whose bare pointer it was given.
struct Panels {
    std::shared_ptr<FakeTableApp> app = std::make_shared<FakeTableApp>();
    PlateGame game{app};
    CMainSeatPanel panels{app};
    Panels() {
        panels.SetGameSystem(&game);
        // View kind 2 is what the plate-counting tests run with; the seat name test switches to
        // kind 1 before it loads its players.
        panels.SetViewKind(2);
    }
};

// The own chair sits at seat 3 and the others follow in turn, seat = (chair - own + 3) mod 4. With
// own chair 1, chair 2 lands at (2 - 1 + 3) mod 4 = 0 and chair 0 at 2.
TEST(SeatPanels, LoadPlayersBySeat) {
    Panels p;
    p.app->chair = 1;
    p.app->Seat(0, 100, 0, "甲");
    p.app->Seat(1, 101, 1, "乙");
    p.app->Seat(2, 102, 0, "丙");
    p.app->Seat(3, 103, 1, "丁");
    p.panels.LoadPlayers();
    EXPECT_EQ(p.panels.Seat(3).user_id, 101);
    // Seat() stored the name as GBK, so equality with this literal also shows that loading
    // converts it back.
    EXPECT_EQ(p.panels.Seat(3).name, "乙");
    EXPECT_EQ(p.panels.Seat(3).gender, 1);
    EXPECT_EQ(p.panels.Seat(0).chair, 2);
    EXPECT_EQ(p.panels.Seat(1).chair, 3);
    EXPECT_EQ(p.panels.Seat(1).name, "丁");
    EXPECT_EQ(p.panels.Seat(2).chair, 0);
    EXPECT_EQ(p.panels.Seat(2).user_id, 100);
}

// Two men and two women get both voices of their gender; which one comes first depends on
// the random start, and both orders appear.
TEST(SeatPanels, VoiceFolders) {
    std::set<std::string> orders;
    for (uint32_t seed = 0; seed < 16; ++seed) {
        Panels p;
        p.app->Seat(0, 1, 0, "a");
        p.app->Seat(1, 2, 0, "b");
        p.app->Seat(2, 3, 1, "c");
        p.app->Seat(3, 4, 1, "d");
        // The seed has to be in place before LoadPlayers, after which the folders are read.
        p.panels.SetRandomSeed(seed);
        p.panels.LoadPlayers();
        // Own chair 0: chairs 0, 1, 2, 3 at seats 3, 0, 1, 2.
        const std::string men[2] = {p.panels.VoiceFolder(3), p.panels.VoiceFolder(0)};
        const std::string women[2] = {p.panels.VoiceFolder(1), p.panels.VoiceFolder(2)};
        // Compared as sets because either order is right. Two men given the same folder would
        // collapse to one element and fail.
        EXPECT_EQ(std::set<std::string>(men, men + 2),
                  (std::set<std::string>{"/pelo/sound/00/", "/pelo/sound/01/"}));
        EXPECT_EQ(std::set<std::string>(women, women + 2),
                  (std::set<std::string>{"/pelo/sound/10/", "/pelo/sound/11/"}));
        // Independent starts for men and women could give four different joined strings. Two in
        // all means the starts are linked and that the 16 seeds reached both.
        orders.insert(men[0] + women[0]);
    }
    EXPECT_EQ(orders.size(), 2u) << "the first man and the first woman always share parity";

    // Second case: more men than there are male voices, and a gender value that is neither 0 nor
    // 1.
    Panels p;
    for (int chair = 0; chair < 3; ++chair) {
        p.app->Seat(chair, chair + 1, 0, "m");
    }
    p.app->Seat(3, 4, 2, "x");
    p.panels.LoadPlayers();
    std::map<std::string, int> uses;
    // The men's chairs 0, 1 and 2 at their seats, own chair first.
    for (int seat : {3, 0, 1}) {
        ++uses[p.panels.VoiceFolder(seat)];
    }
    EXPECT_EQ(uses.size(), 2u);  // three men: two share a folder
    EXPECT_EQ(p.panels.VoiceFolder(2), "/pelo/sound//");  // no gender: the base folder
    // A seat outside the table gives an empty string, not the base folder that a seated player
    // without a voice gets.
    EXPECT_EQ(p.panels.VoiceFolder(7), "");
}

TEST(SeatPanels, ThreePlayersLeaveTheTopSeatEmpty) {
    Panels p;
    // Panels and game each take their own player count, so both have to be told.
    p.panels.SetPlayerCount(3);
    p.game.SetPlayerCount(3);
    // All four chair records are filled, so seat 1 stays empty because of the player count and not
    // for lack of data.
    for (int chair = 0; chair < 4; ++chair) {
        p.app->Seat(chair, chair + 1, 0, "p");
    }
    p.panels.LoadPlayers();
    EXPECT_EQ(p.panels.Seat(1).user_id, 0);
    EXPECT_EQ(p.panels.Seat(1).chair, -1);
    EXPECT_EQ(p.panels.Seat(1).voice_folder, "");
    p.panels.OnHandStart();
    EXPECT_EQ(p.game.plates, (std::vector<int>{0, 2, 3}));
    p.game.plates.clear();
    // Neither a direct redraw of the empty seat nor a ready mark for any of the four chairs may
    // ask for plate 1.
    p.panels.RedrawSeat(1);
    for (int chair = 0; chair < 4; ++chair) {
        p.panels.MarkReady(chair);
    }
    EXPECT_EQ(std::count(p.game.plates.begin(), p.game.plates.end(), 1), 0);
}

TEST(SeatPanels, HandStartMarksEverySeatReadyAndTheBanker) {
    Panels p;
    p.app->chair = 1;
    p.app->State().header.nBanker = 3;
    // Set beforehand so that the reset by OnHandStart shows.
    p.game.SetDiceThrown(1);
    p.panels.LoadPlayers();
    p.panels.OnHandStart();
    EXPECT_EQ(p.game.IsDiceThrown(), 0);
    for (int seat = 0; seat < 4; ++seat) {
        EXPECT_EQ(p.panels.Seat(seat).ready, 1);
        EXPECT_EQ(p.panels.Seat(seat).banker, seat == 1 ? 1 : 0) << seat;  // chair 3: opposite
    }
    // One request for each seat, in seat order, although both the ready and the banker mark were
    // set.
    EXPECT_EQ(p.game.plates, (std::vector<int>{0, 1, 2, 3}));
    // The result closed: white names until each player is ready again.
    p.panels.SetAllBanker(0);
    p.panels.SetAllReady(0);
    for (int seat = 0; seat < 4; ++seat) {
        EXPECT_EQ(p.panels.Seat(seat).ready, 0);
    }
    p.game.plates.clear();
    // MarkReady takes a chair and returns its seat: chair 2 with own chair 1 is seat 0. It asks
    // for that one plate and no other.
    EXPECT_EQ(p.panels.MarkReady(2), 0);
    EXPECT_EQ(p.panels.Seat(0).ready, 1);
    EXPECT_EQ(p.game.plates, (std::vector<int>{0}));
    // The banker comes back from the table state, where nBanker is still 3, although
    // SetAllBanker(0) had cleared the marks.
    p.panels.RefreshHandMarks();
    EXPECT_EQ(p.panels.Seat(1).banker, 1);
}

// A chair just below the range, one just above it and one further out: MarkReady answers -1, no
// seat changes and no plate is asked for.
TEST(SeatPanels, ChairsWithoutASeatAreIgnored) {
    Panels p;
    p.panels.LoadPlayers();
    for (int chair : {-1, 4, 7}) {
        EXPECT_EQ(p.panels.MarkReady(chair), -1);
        p.panels.SetBanker(chair, 1);
    }
    for (int seat = 0; seat < 4; ++seat) {
        EXPECT_EQ(p.panels.Seat(seat).ready, 0);
        EXPECT_EQ(p.panels.Seat(seat).banker, 0);
    }
    EXPECT_TRUE(p.game.plates.empty());
}

// Each plate touches the inner edge of its hand area and is centred along it. Seat 0: left is 95,
// the area's right edge, and top is (227 + 653 - 250) / 2 = 315. The side seats swap the plate's
// width and height.
TEST(SeatPanels, SeatRectsLieAgainstTheHandAreas) {
    Panels p;
    HeadlessHost host(995, 960);
    ASSERT_TRUE(host.attach(&p.game));
    host.createScreen();
    // Hand areas: 46,227,95,653 / 284,46,710,95 / 900,227,949,653 / 113,827,881,914;
    // plates 250 x 24.
    EXPECT_EQ(R(p.panels.GetSeatRect(0)), "95,315,119,565");
    EXPECT_EQ(R(p.panels.GetSeatRect(1)), "372,95,622,119");
    EXPECT_EQ(R(p.panels.GetSeatRect(2)), "876,315,900,565");
    EXPECT_EQ(R(p.panels.GetSeatRect(3)), "372,803,622,827");
    // A seat past the last gives an empty rectangle.
    EXPECT_EQ(R(p.panels.GetSeatRect(4)), "0,0,0,0");
    host.shutdown();
}

// Pixels of exactly one colour (BGR bytes) inside a rectangle.
int CountColour(const platform::Surface& s, const RECT& r, uint8_t b, uint8_t g, uint8_t red) {
    int n = 0;
    // Right and bottom are exclusive, so rectangles that touch share no pixel.
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            // Four bytes a pixel, so the surface has to be 32 bits deep; the fourth byte is not
            // compared.
            const uint8_t* p = s.row(y) + x * 4;
            n += p[0] == b && p[1] == g && p[2] == red ? 1 : 0;
        }
    }
    return n;
}

TEST(SeatPanels, SeatNamesAreYellowWhenReadyElseWhite) {
    Panels p;
    HeadlessHost host(995, 960);
    ASSERT_TRUE(host.attach(&p.game));
    host.createScreen();
    p.panels.SetViewKind(1);
    for (int chair = 0; chair < 4; ++chair) {
        p.app->Seat(chair, chair + 1, 0, "玩家WWW");
    }
    p.panels.LoadPlayers();
    p.panels.MarkReady(1);  // seat 0, drawn turned
    // The last check counts black pixels as untouched, so it depends on a new surface being black.
    platform::Surface picture(995, 960, 32);
    p.panels.SetSeatSurface(&picture);
    p.panels.DrawAllSeats(picture);
    // Optional: with the variable set the picture is also written to that path, which changes none
    // of the checks.
    if (const char* shot = std::getenv("PELO_SEAT_SHOT")) {
        scene_test::WriteSurfacePng(shot, picture);
    }
    for (int seat = 0; seat < 4; ++seat) {
        const RECT r = p.panels.GetSeatRect(seat);
        // Exact matches, so a pixel of a blended shade counts as neither colour; more than 10 pure
        // pixels are enough to tell which was used.
        const int yellow = CountColour(picture, r, 0, 255, 255);
        const int white = CountColour(picture, r, 255, 255, 255);
        if (seat == 0) {
            EXPECT_GT(yellow, 10) << seat;
            EXPECT_EQ(white, 0) << seat;
        } else {
            EXPECT_GT(white, 10) << seat;
            EXPECT_EQ(yellow, 0) << seat;
        }
    }
    // Nothing outside the plates.
    const int outside = CountColour(picture, RECT{0, 0, 995, 960}, 0, 0, 0);
    int inside = 0;
    for (int seat = 0; seat < 4; ++seat) {
        const RECT r = p.panels.GetSeatRect(seat);
        inside += (r.right - r.left) * (r.bottom - r.top) - CountColour(picture, r, 0, 0, 0);
    }
    // The left side is the non-black pixels of the whole picture, the right side those within the
    // four plates. The plates do not overlap, so no pixel is counted twice, and a name running
    // past its plate would make the left side larger.
    EXPECT_EQ(995 * 960 - outside, inside);
    host.shutdown();
}

}  // namespace
