// The table game object as a whole: command routing and the data rule, the tile callbacks its
// construction leaves, the engine hooks in the pane's order, the reset's steps and the
// settings written at shutdown.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/render/render_plane.h"
#include "platform/sys/profile.h"
#include "rules/main_table.h"
#include "rules/tiles.h"
#include "tests/table/table_test_util.h"

namespace {

using namespace table_test;

// Records which family each code reached, and the hooks and reset steps in order.
class RecordingGame : public CMainGameSystem {
public:
    using CMainGameSystem::CMainGameSystem;
    // Log of what the game called, oldest first. A family entry reads "deal 210001"; a hook or
    // reset step is its name, with the argument added where the tests check it.
    std::vector<std::string> calls;

    // The five family overrides log first and then return what the product's handler returns, so
    // the data rule seen by the tests is the real one and not the recorder's.
    int OnDealEvent(int32_t code, void* data, int32_t target) override {
        Note("deal", code);
        return CMainGameSystem::OnDealEvent(code, data, target);
    }
    int OnTileEvent(int32_t code, void* data, int32_t target) override {
        Note("tile", code);
        return CMainGameSystem::OnTileEvent(code, data, target);
    }
    int OnButtonEvent(int32_t code, void* data, int32_t target) override {
        Note("button", code);
        return CMainGameSystem::OnButtonEvent(code, data, target);
    }
    int OnAnimationEvent(int32_t code, void* data, int32_t target) override {
        Note("animation", code);
        return CMainGameSystem::OnAnimationEvent(code, data, target);
    }
    int OnOtherEvent(int32_t code, void* data, int32_t target) override {
        Note("other", code);
        return CMainGameSystem::OnOtherEvent(code, data, target);
    }

    // Answers 1 without asking the base class, so the tests can attach the game to a headless
    // host.
    int CanAttach() override {
        calls.push_back("CanAttach");
        return 1;
    }
    // From here on most overrides only record and leave the base work out. The order of the calls
    // can then be tested, but their effects cannot.
    void OnScreenCreated() override { calls.push_back("screen"); }
    void OnLoadResources() override { calls.push_back("OnLoadResources"); }
    void OnInitGameData() override { calls.push_back("OnInitGameData"); }
    void OnGameStart() override { calls.push_back("OnGameStart"); }
    // Unlike the stubs around it, this one still runs the product's layout after logging.
    int OnLayout() override {
        calls.push_back("OnLayout");
        return CMainGameSystem::OnLayout();
    }
    void LayoutBars() override { calls.push_back("LayoutBars"); }
    void Refresh(int kind) override { calls.push_back("Refresh " + std::to_string(kind)); }
    void FreeDiceFrames() override { calls.push_back("FreeDiceFrames"); }

    // The reset steps are stubs as well: after ResetTable the wall, hands and pools have not been
    // laid out by the product's code, and only the log tells that their turn came.
    void ClearTransientSprites() override { calls.push_back("transients"); }
    void UnbindAllTiles() override { calls.push_back("UnbindAllTiles"); }
    void LayOutWall() override { calls.push_back("LayOutWall"); }
    void SetWallUsed(int used) override { calls.push_back("SetWallUsed " + std::to_string(used)); }
    void ResetHands() override { calls.push_back("ResetHands"); }
    void LayOutDiscardPools() override { calls.push_back("LayOutDiscardPools"); }
    void ResetCurrentDiscards() override { calls.push_back("ResetCurrentDiscards"); }
    void LayOutFlowerRows() override { calls.push_back("LayOutFlowerRows"); }
    // Runs the real step too, because the reset test reads the clock's words afterwards.
    void ResetClockLayout() override {
        calls.push_back("ResetClockLayout");
        CMainGameSystem::ResetClockLayout();
    }
    void ClearSeatMarkers() override { calls.push_back("ClearSeatMarkers"); }

    // Hands over the log and leaves it empty, so each call covers only what happened since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

private:
    void Note(const char* family, int32_t code) {
        calls.push_back(std::string(family) + " " + std::to_string(code));
    }
};

// The app must stay declared ahead of the game: members are built in declaration order, and the
// game's constructor is given the app.
struct RecordingTable {
    std::shared_ptr<FakeTableApp> app = std::make_shared<FakeTableApp>();
    RecordingGame game{app};
};

// The cases pin both sides of each range edge: 210001 to 210009 go to deal, up to 210022 to tile,
// up to 210038 to button, up to 210061 to animation. Codes outside, such as 210000, 210062 and -1,
// must fall to other.
TEST(TableRouting, EachCodeReachesItsFamily) {
    RecordingTable t;
    const struct {
        int32_t code;
        const char* family;
    } cases[] = {
        {210000, "other"},     {210001, "deal"},      {210009, "deal"},   {210010, "tile"},
        {210022, "tile"},      {210023, "button"},    {210038, "button"}, {210039, "animation"},
        {210061, "animation"}, {210062, "other"},     {210063, "other"},  {1, "other"},
        {97, "other"},         {-1, "other"},         {210040, "animation"},
        {210036, "button"},    {210024, "button"},    {210002, "deal"},   {210021, "tile"},
    };
    for (const auto& c : cases) {
        t.game.OnGameCallback(c.code, nullptr, 0);
        // Emptying the log for each case makes the size check mean that exactly one family handler
        // ran for this code. It is an ASSERT because an empty log would make calls[0] invalid.
        const std::vector<std::string> calls = t.game.Take();
        ASSERT_EQ(calls.size(), 1u) << c.code;
        EXPECT_EQ(calls[0], std::string(c.family) + " " + std::to_string(c.code));
    }
}

// A result of 1 leaves the data to the pump, which frees it; 0 says the handler has kept it. The
// neighbours 210039, 210041 and 210061 show that the two exceptions are single codes and not
// ranges.
TEST(TableRouting, DataRuleKeepsClockStepsAndJokerEntriesOnly) {
    RecordingTable t;
    for (int32_t code : {210000, 210001, 210022, 210036, 210038, 210039, 210041, 210052, 210061,
                         210063, 1, 97, -1, 123456}) {
        EXPECT_EQ(t.game.OnGameCallback(code, nullptr, 0), 1) << code;
    }
    EXPECT_EQ(t.game.OnGameCallback(210040, nullptr, 0), 0);
    EXPECT_EQ(t.game.OnGameCallback(210060, nullptr, 0), 0);
}

TEST(TableRouting, ThePumpFreesDataUnlessTheHandlerKeepsIt) {
    RecordingTable t;
    // LSan reports the 210036 block if the pump keeps it; ASan the 210040 block if the pump
    // frees what the clock owns (it is freed here).
    void* kept = std::malloc(40);
    t.game.registry().PostCommand(210040, kept);
    t.game.registry().PostCommand(210036, std::malloc(24));
    t.game.registry().PostCommand(97, std::malloc(8));
    // Nothing may reach the handlers before this call is made, or after it in another order: the
    // log must show the three commands as they were posted.
    t.game.PumpMessages();
    EXPECT_EQ(t.game.Take(), (std::vector<std::string>{"animation 210040", "button 210036",
                                                        "other 97"}));
    // Writing all 40 bytes touches the block after the pump has run, so an early free shows up
    // here as a use after free, before the free below.
    std::memset(kept, 0, 40);
    std::free(kept);
}

TEST(TableGameObject, TheConstructorLeavesTheProductsTileCallbacks) {
    // The callbacks are shared by the whole process, so an earlier test's game may have set them.
    // Restoring the defaults first makes the checks below depend on this constructor.
    MJ_SetTileCallbacks(MJ_DefaultTileCallbacks());
    RecordingTable t;
    const MJ_TILE_CALLBACKS& callbacks = MJ_GetTileCallbacks();
    // Spelling out the pointer type selects this exact signature, even where the name is
    // overloaded.
    int32_t (*suit)(int32_t, MJ_RULE_FLAGS) = &CMainTable::GetTileSuit;
    int32_t (*face)(int32_t, MJ_RULE_FLAGS) = &CMainTable::GetTileFace;
    EXPECT_EQ(callbacks.suit, suit);
    EXPECT_EQ(callbacks.face, face);
    EXPECT_EQ(callbacks.isFlower, &MJ_IsFlower);
    EXPECT_EQ(callbacks.isHonour, &MJ_IsHonour);
    EXPECT_EQ(callbacks.isJoker, &MJ_IsJoker);
    EXPECT_EQ(callbacks.substitute, &MJ_SubstituteDefault);
}

TEST(TableGameObject, StartsWithTheProductsWords) {
    RecordingTable t;
    CMainGameSystem& g = t.game;
    EXPECT_EQ(g.GetViewKind(), 2);
    EXPECT_EQ(g.GetPlayerCount(), 4);
    EXPECT_EQ(g.GetSeatWord2(), 4);
    EXPECT_EQ(g.GetSeatWord3(), 1);
    EXPECT_EQ(g.IsPlaying(), 0);
    EXPECT_EQ(g.IsAborted(), 0);
    EXPECT_EQ(g.GetRuleFlags(), 0xa0002209u);
    EXPECT_EQ(g.GetWallSize(), 136);
    EXPECT_EQ(g.GetFlowerSlots(), 8);
    EXPECT_EQ(g.GetHandSlots(), 18);
    EXPECT_EQ(g.GetHandSize(), 14);
    EXPECT_EQ(g.GetCentreBoxShift(), 30);
    // Changed after construction on purpose: the shift must follow the app's current screen mode,
    // going from 30 to 10, and not a value stored at the start.
    t.app->small_screen = 1;
    EXPECT_EQ(g.GetCentreBoxShift(), 10);
    EXPECT_EQ(g.GetCentreBoxWidth(), 212);
    EXPECT_EQ(g.GetCentreBoxHeight(), 120);
    for (int chair = 0; chair < 4; ++chair) {
        EXPECT_EQ(g.GetChairTimerState(chair), -1);
    }
    // An unsupported count is ignored rather than clamped or stored, so 4 stays; 3 is then
    // accepted.
    g.SetPlayerCount(5);
    EXPECT_EQ(g.GetPlayerCount(), 4);
    g.SetPlayerCount(3);
    EXPECT_EQ(g.GetPlayerCount(), 3);
}

TEST(TableGameObject, HooksRunInThePanesOrder) {
    RecordingTable t;
    HeadlessHost host(995, 960);
    host.set_init_early(1);
    ASSERT_TRUE(host.attach(&t.game));
    host.OnInitialUpdate();
    EXPECT_EQ(t.game.Take(), (std::vector<std::string>{"CanAttach", "screen", "OnLoadResources"}));
    host.start();  // the pane's 0x85B1
    // The last four entries come back on a resize, while the data set-up and game start belong to
    // the start alone.
    EXPECT_EQ(t.game.Take(), (std::vector<std::string>{"OnInitGameData", "OnGameStart",
                                                       "OnLayout", "LayoutBars",
                                                       "UnbindAllTiles", "Refresh 100"}));
    ViewInfo view{};
    t.game.GetView(&view);
    EXPECT_EQ(view.camera_y, 960 - 960 / 2);

    // A resize lays the table out again; the camera keeps the bottom of the world in view.
    host.resize(786, 561);
    EXPECT_EQ(t.game.Take(), (std::vector<std::string>{"OnLayout", "LayoutBars",
                                                       "UnbindAllTiles", "Refresh 100"}));
    t.game.GetView(&view);
    EXPECT_EQ(view.screen_height, 561);
    // Integer division matters for the odd height: 561 / 2 is 280, so the camera's centre lies 280
    // above the bottom of the world.
    EXPECT_EQ(view.camera_y, view.world_height - 561 / 2);
    host.shutdown();
    EXPECT_EQ(t.game.Take(), (std::vector<std::string>{"FreeDiceFrames"}));
}

TEST(TableGameObject, ShutdownWritesSkinAndMusicAndKeepsTheOtherLines) {
    TempFolder folder;
    RecordingTable t;
    t.app->ini = folder.path + "Pelo.ini";
    {
        // The inner scope closes the stream, so the lines are on disk before the game is attached.
        std::ofstream ini(t.app->ini);
        ini << "[GAMESET]\nSilence=1\nMusic=1\n[SKIN]\nDefault=0\nOther=keep\n";
    }
    HeadlessHost host(640, 480);
    ASSERT_TRUE(host.attach(&t.game));
    host.start();
    // Both new values differ from the file's (1 becomes 0, 0 becomes 2), so the checks cannot pass
    // on the old lines.
    t.game.SetMusicOn(0);
    t.game.SetStyleIndex(2);
    host.shutdown();
    const std::string& ini = t.app->ini;
    // The default of -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(platform::GetPrivateProfileInt("GAMESET", "Music", -1, ini), 0);
    EXPECT_EQ(platform::GetPrivateProfileInt("SKIN", "Default", -1, ini), 2);
    EXPECT_EQ(platform::GetPrivateProfileInt("GAMESET", "Silence", -1, ini), 1);
    EXPECT_EQ(platform::GetPrivateProfileString("SKIN", "Other", "", ini), "keep");
}

TEST(TableGameObject, ResetTableRunsItsStepsInOrder) {
    RecordingTable t;
    // Dirties the clock first, so that words which are merely zero from construction cannot hide a
    // reset that skips them.
    t.game.Clock().nCountdown = 9;
    t.game.Clock().nWords[8] = 7;
    t.game.ResetTable();
    EXPECT_EQ(t.game.Take(),
              (std::vector<std::string>{"transients", "UnbindAllTiles", "LayOutWall",
                                        "SetWallUsed 1", "ResetHands", "LayOutDiscardPools",
                                        "ResetCurrentDiscards", "LayOutFlowerRows",
                                        "ResetClockLayout", "ClearSeatMarkers"}));
    const MJ_CLOCK& clock = t.game.Clock();
    // Views the clock as a row of 32-bit words, so the loop relies on the order and size of its
    // fields: moving or inserting one within the first 21 shifts the expected indexes.
    const int32_t* words = reinterpret_cast<const int32_t*>(&clock);
    for (int i = 0; i < 21; ++i) {
        // Words 6 and 7 must be 4, word 8 must be 24 and word 9 must be 25; the other seventeen
        // must be 0.
        const int32_t want = i == 6 || i == 7 ? 4 : i == 8 ? 24 : i == 9 ? 25 : 0;
        EXPECT_EQ(words[i], want) << "word " << i;
    }
}

}  // namespace
