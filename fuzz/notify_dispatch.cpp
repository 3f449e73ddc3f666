// Server notifications into the handler: the first byte picks an id of the dispatch table
// (or, with its top bit, the next four bytes are the id itself), the second sets the
// table's state (hand running, looking on, player count), the rest is the record, in a heap
// block of exactly its size. Every target reads every byte it is given, so a length passed on
// wrong shows as an over-read; player records and the store stay inside their tables.
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "client/app/game_data.h"
#include "client/app/main_app.h"
#include "client/app/notify_handler.h"
#include "client/wiring/game_window_system.h"
#include "platform/ui/system_box.h"
#include "testbed/server/notify_records.h"

namespace {

// Passes one notification per input to a handler whose panes, dialogs and connection are all
// played by a single Targets object. LLVMFuzzerInitialize has to run first, as it creates the app,
// the targets and the handler that the entry point uses through global pointers. These live on
// from input to input: the running, look-on, visible and player-count settings are written again
// before each notification, while seated players and other game data carry over. What an input
// does may therefore depend on the ones before it.
volatile uint8_t g_sink;
// One object serves as both constructor arguments of CMainApp. As a global it exists before
// LLVMFuzzerInitialize builds the FuzzApp.
CGameWindowSystem g_windows;

// Storing the sum in a volatile keeps the compiler from dropping the reads, which are the point of
// the call. With size 0 the pointer is not followed, so a null record is fine.
void Touch(const uint8_t* record, size_t size) {
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum = static_cast<uint8_t>(sum + record[i]);
    }
    g_sink = sum;
}

// Reads the player over its full size through the reference, so one that lies partly outside its
// table or buffer shows up as well.
void Touch(const PLAYER_INFO& player) {
    Touch(reinterpret_cast<const uint8_t*>(&player), sizeof(player));
}

// The getters return this object or its member game_, never null, so the handler finds a target
// wherever it asks for one. Methods that receive bytes or a player read them through Touch; most
// others do nothing.
class Targets : public CNotifyTargets,
                public INotifyChatPane,
                public INotifyPlayerPane,
                public INotifyTablePane,
                public INotifyScoreBoard,
                public INotifySeatPanels,
                public INotifyResultDialog,
                public INotifyFramePopups,
                public INotifyConnection {
public:
    INotifyChatPane* ChatPane() override { return this; }
    INotifyPlayerPane* PlayerPane() override { return this; }
    INotifyTablePane* TablePane() override { return this; }
    INotifyScoreBoard* ScoreBoard() override { return this; }
    INotifySeatPanels* SeatPanels() override { return this; }
    INotifyTableGame* TableGame() override { return &game_; }
    INotifyResultDialog* ResultDialog() override { return this; }
    INotifyFramePopups* FramePopups() override { return this; }
    INotifyConnection* Connection() override { return this; }
    void AddChatLine(const std::string& text) override { g_sink = text.empty() ? 0 : text[0]; }
    void PlaySound(int) override {}

    void OnGameStarted(const uint8_t* d, size_t n) override { Touch(d, n); }
    void AddBankerSummary() override {}
    void AddHandSummary() override {}
    void OnLookAtHandPermission(const uint8_t* d, size_t n) override { Touch(d, n); }
    void OnPlayerCall(const uint8_t* d, size_t n) override { Touch(d, n); }
    void OnPlayerSay(const uint8_t* d, size_t n) override { Touch(d, n); }
    void OnChatMessage(const uint8_t* d, size_t n) override { Touch(d, n); }
    void OnLookerLeave(const PLAYER_INFO& p) override { Touch(p); }
    void OnPlayerEnterTable(const PLAYER_INFO& p) override { Touch(p); }
    void OnPlayerLeaveTable(const PLAYER_INFO& p) override { Touch(p); }
    void OnRandomTable() override {}
    void RemoveLooker(const PLAYER_INFO& p) override { Touch(p); }
    void ApplyHandScores(const uint8_t* d, size_t n) override { Touch(d, n); }
    void AddPlayerRow(const PLAYER_INFO& p) override { Touch(p); }
    void RemovePlayerRow(const PLAYER_INFO& p) override { Touch(p); }
    void UpdateScores(const uint8_t* d, size_t n) override { Touch(d, n); }
    void RefreshChairRows() override {}
    void OnPlayerSit(const PLAYER_INFO& p) override { Touch(p); }
    void OnPlayerLeave(const PLAYER_INFO& p) override { Touch(p); }
    void OnTablePlayers() override {}
    void ResetTable() override {}
    void OnHandResult() override {}
    void RestartClock() override {}
    void SetHandCount(int) override {}
    void AddPlayer(const PLAYER_INFO& p) override { Touch(p); }
    void RemovePlayer(const PLAYER_INFO& p) override { Touch(p); }
    void ReloadPlayers() override {}
    // The array parameters are really pointers, so sizeof would give the wrong length and the
    // sizes are written out: 4 totals of 4 bytes make 16, and 4 rows of 100 make 1600.
    void SetScoreHistory(const int32_t totals[4], const int32_t history[4][100]) override {
        Touch(reinterpret_cast<const uint8_t*>(totals), 16);
        Touch(reinterpret_cast<const uint8_t*>(history), 1600);
    }
    void RefreshScoreList(int) override {}
    // Chairs 0 to 3 come back unchanged; -1 or 4 aborts. The range stays at four even when the
    // player count is set to three.
    int MarkReady(int chair) override {
        if (chair < 0 || chair >= 4) {
            std::abort();  // the handler passes seats only
        }
        return chair;
    }
    void OnHandStart() override {}
    bool IsDialogVisible() override { return visible; }
    void HideContinueButton() override {}
    // The reason may hold 63 bytes at most; 64 abort.
    void ShowQuitAsk(int, const std::string& reason) override {
        if (reason.size() > 63) {
            std::abort();
        }
    }
    void ShowWatchCardsAsk(int) override {}
    int Disconnect() override { return 1; }

    // Public because the entry point sets it from the state byte before each notification.
    bool visible = false;

private:
    // Kept apart from the outer class, as the table game has its own OnHandStart and an
    // OnHandResult that takes the record. It lives inside Targets, so the pointer from TableGame()
    // stays valid as long as the targets do.
    struct Game : INotifyTableGame {
        void SetChairStates(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnPlayerReady(int chair) override {
            if (chair < 0 || chair >= 4) {
                std::abort();
            }
        }
        void OnHandStart() override {}
        void OnHandResult(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnWaitForSeat() override {}
        void OnLookAtHandAnswer(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnTileDiscarded(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnHandDealt(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnTileDrawn(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnClaimWindowClosed(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnPungAnnounced(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnChowAnnounced(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnKongAnnounced(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnPung(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnChow(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnKong(uint32_t, const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnFlower(const uint8_t* d, size_t n) override { Touch(d, n); }
        void OnPlayerOnline(const uint8_t* d, size_t n) override { Touch(d, n); }
        void ShowStartButton(int) override {}
        void SetAborted(int) override {}
    } game_;
};

// Replaces the game data and the running flag with public members that the entry point can set
// directly; the look-on flag still sits in the base class's hall_line_ and needs a setter.
class FuzzApp : public CMainApp {
public:
    FuzzApp() : CMainApp(g_windows, g_windows) {}
    CMainGameData data;
    int running = 0;
    CMainGameData* GetGameData() override { return &data; }
    int IsGameRunning() override { return running; }
    void SetLookOn(int value) { hall_line_.look_on = value; }
};

// Boxes are the message boxes' own business: here their texts are only built.
class Handler : public CMainNotifyHandler {
protected:
    // Takes the finished text and opens nothing, so no input waits on a window. The first
    // character is read only when there is one.
    void ShowBox(const std::string& text, int, int) override {
        g_sink = text.empty() ? 0 : text[0];
    }
    void ShowLinkBox(const std::string& text, const std::string& address, int, int) override {
        g_sink = static_cast<uint8_t>(text.size() + address.size());
    }
};

// Set once at start-up and never deleted, so they stay valid for all inputs.
FuzzApp* g_app;
Targets* g_targets;
Handler* g_handler;

// Fills chairs 0 to 3 straight in the app's tables, without going through the handler. The fixture
// takes the same path as a hall record: bytes, then HALL_PLAYER, then PLAYER_INFO. A chair whose
// record does not parse keeps what it held.
void SeatFixturePlayers() {
    HallTables& tables = g_app->MutableTables();
    for (int chair = 0; chair < 4; ++chair) {
        testbed::Bytes bytes = testbed::notify::PlayerBytes(testbed::notify::FixturePlayer(chair));
        HALL_PLAYER player;
        if (ParseRecord(bytes.data(), bytes.size(), &player)) {
            g_app->HallToPlayerInfo(tables.chairs[chair], player);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Must come before the QApplication is built, because Qt picks its platform plugin there;
    // offscreen needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, so that it outlives this function and is there for every later input.
    static QApplication qt(*argc, *argv);
    LogInit("NotifyFuzz", kLogCrLf);  // no file: the fuzzer's lines go nowhere
    // Answers 1 to whatever box is asked, in place of a user.
    platform::SetBoxAnswerer([](std::string_view, std::string_view, uint32_t) { return 1; });
    g_app = new FuzzApp;
    g_targets = new Targets;
    g_handler = new Handler;
    g_handler->SetTargets(g_targets);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes choose the id and the state, so a shorter input has nothing to run.
    if (size < 2) {
        return 0;
    }
    const std::vector<uint32_t>& ids = testbed::notify::NotificationIds();
    uint32_t id = ids[data[0] % ids.size()];
    size_t at = 2;
    // With the top bit set but fewer than six bytes, the id from the table stands and the record
    // still begins at offset 2. A ten-byte input starting with 0x80 takes its id from bytes 2 to
    // 5, in the machine's own byte order, and leaves a record of four bytes.
    if ((data[0] & 0x80) && size >= 6) {
        std::memcpy(&id, data + 2, 4);
        at = 6;
    }
    // Bits 0 to 4 are used. For example 0x1B means running, looking on, dialog hidden, three
    // players and the fixture players seated.
    const uint8_t state = data[1];
    g_app->running = state & 1;
    g_app->SetLookOn((state >> 1) & 1);
    g_targets->visible = (state >> 2) & 1;
    g_app->data.SetPlayerCount((state & 8) ? 3 : 4);
    // A clear bit does not empty the chairs: players seated by an earlier input stay.
    if (state & 0x10) {
        SeatFixturePlayers();
    }
    const size_t n = size - at;
    // An empty record is passed as null with length 0. Otherwise the block ends exactly at the
    // last byte, so that under ASan reading one more is reported.
    std::unique_ptr<uint8_t[]> record(n ? new uint8_t[n] : nullptr);
    if (n) {
        std::memcpy(record.get(), data + at, n);
    }
    g_handler->OnNotify(id, record.get(), n);
    // Checked after each notification, whichever id it had, because the entries are kept in data
    // that outlives the input.
    if (g_app->data.GetResultEntryCount() < 0 || g_app->data.GetResultEntryCount() > 4) {
        std::abort();
    }
    return 0;
}
