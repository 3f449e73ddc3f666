// A table for the notification handler: an application with a game-data store, four seated
// fixture players and a looker, a hall window and a main frame that record what reaches
// them, and targets that write every call they get as one line.
#pragma once

#include <QApplication>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/game_data.h"
#include "client/app/notify_handler.h"
#include "client/hall/hall_records.h"
#include "client/ui/game_frame_wnd.h"
#include "client/ui/game_msg_box.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/codepage.h"
#include "testbed/server/notify_records.h"
#include "tests/client/client_test_util.h"

namespace notify_test {

namespace rec = testbed::notify;

// Every operation of every target, as "<target>.<operation> <arguments>".
class Recorder : public CNotifyTargets,
                 public INotifyChatPane,
                 public INotifyPlayerPane,
                 public INotifyTablePane,
                 public INotifyScoreBoard,
                 public INotifySeatPanels,
                 public INotifyResultDialog,
                 public INotifyFramePopups,
                 public INotifyConnection {
public:
    // Lines from all targets, in order of arrival; a test can therefore check the order across
    // targets, not just within one.
    std::vector<std::string> calls;
    // Set by a test to choose what IsDialogVisible tells the handler.
    bool dialog_visible = false;

    void Note(const std::string& call) { calls.push_back(call); }
    // Appends the record's length, so a 24-byte record to OnPlayerSay becomes "chat.OnPlayerSay
    // 24". The bytes themselves are not read, so a null record pointer does no harm here.
    void Note(const std::string& call, size_t size) { Note(call + " " + std::to_string(size)); }
    // A player is written by user id alone; wrong names or scores in the PLAYER_INFO do not show
    // in the line.
    void Note(const std::string& call, const PLAYER_INFO& player) {
        Note(call + " " + std::to_string(player.user_id));
    }

    INotifyChatPane* ChatPane() override { return this; }
    INotifyPlayerPane* PlayerPane() override { return this; }
    INotifyTablePane* TablePane() override { return this; }
    INotifyScoreBoard* ScoreBoard() override { return this; }
    INotifySeatPanels* SeatPanels() override { return this; }
    // The table game needs an object of its own: it shares the signature OnHandStart() with the
    // seat panels, and a single override in Recorder would serve both, leaving the two calls
    // impossible to tell apart.
    INotifyTableGame* TableGame() override { return &game_; }
    INotifyResultDialog* ResultDialog() override { return this; }
    INotifyFramePopups* FramePopups() override { return this; }
    INotifyConnection* Connection() override { return this; }
    // These two lines have no target prefix, and the chat text is written exactly as it came,
    // without a code page conversion.
    void AddChatLine(const std::string& text) override { Note("line " + text); }
    void PlaySound(int sound_id) override { Note("sound " + std::to_string(sound_id)); }

    void OnGameStarted(const uint8_t*, size_t size) override { Note("chat.OnGameStarted", size); }
    void AddBankerSummary() override { Note("chat.AddBankerSummary"); }
    void AddHandSummary() override { Note("chat.AddHandSummary"); }
    void OnLookAtHandPermission(const uint8_t*, size_t size) override {
        Note("chat.OnLookAtHandPermission", size);
    }
    void OnPlayerCall(const uint8_t*, size_t size) override { Note("chat.OnPlayerCall", size); }
    void OnPlayerSay(const uint8_t*, size_t size) override { Note("chat.OnPlayerSay", size); }
    void OnChatMessage(const uint8_t*, size_t size) override { Note("chat.OnChatMessage", size); }
    void OnLookerLeave(const PLAYER_INFO& p) override { Note("chat.OnLookerLeave", p); }
    void OnPlayerEnterTable(const PLAYER_INFO& p) override { Note("chat.OnPlayerEnterTable", p); }
    void OnPlayerLeaveTable(const PLAYER_INFO& p) override { Note("chat.OnPlayerLeaveTable", p); }
    void OnRandomTable() override { Note("chat.OnRandomTable"); }

    void RemoveLooker(const PLAYER_INFO& p) override { Note("player.RemoveLooker", p); }
    void ApplyHandScores(const uint8_t*, size_t size) override {
        Note("player.ApplyHandScores", size);
    }
    void AddPlayerRow(const PLAYER_INFO& p) override { Note("player.AddPlayerRow", p); }
    void RemovePlayerRow(const PLAYER_INFO& p) override { Note("player.RemovePlayerRow", p); }
    void UpdateScores(const uint8_t*, size_t size) override { Note("player.UpdateScores", size); }
    void RefreshChairRows() override { Note("player.RefreshChairRows"); }

    void OnPlayerSit(const PLAYER_INFO& p) override { Note("table.OnPlayerSit", p); }
    void OnPlayerLeave(const PLAYER_INFO& p) override { Note("table.OnPlayerLeave", p); }
    void OnTablePlayers() override { Note("table.OnTablePlayers"); }
    void ResetTable() override { Note("table.ResetTable"); }
    void OnHandResult() override { Note("table.OnHandResult"); }
    void RestartClock() override { Note("table.RestartClock"); }

    void SetHandCount(int count) override { Note("board.SetHandCount " + std::to_string(count)); }
    void AddPlayer(const PLAYER_INFO& p) override { Note("board.AddPlayer", p); }
    void RemovePlayer(const PLAYER_INFO& p) override { Note("board.RemovePlayer", p); }
    void ReloadPlayers() override { Note("board.ReloadPlayers"); }
    // Writes three samples: the first and last total and the very last history cell. With
    // totals[0] = 5, totals[3] = 7 and history[3][99] = 9 the line ends in "5 7 9". Reading the
    // far corner shows that the caller filled the array to its end.
    void SetScoreHistory(const int32_t totals[4], const int32_t history[4][100]) override {
        Note("board.SetScoreHistory " + std::to_string(totals[0]) + " " +
             std::to_string(totals[3]) + " " + std::to_string(history[3][99]));
    }
    void RefreshScoreList(int hands) override {
        Note("board.RefreshScoreList " + std::to_string(hands));
    }

    // Hands the chair back unchanged, so the caller goes on with the number it passed.
    int MarkReady(int chair) override {
        Note("seats.MarkReady " + std::to_string(chair));
        return chair;
    }
    void OnHandStart() override { Note("seats.OnHandStart"); }

    bool IsDialogVisible() override { return dialog_visible; }
    void HideContinueButton() override { Note("dialog.HideContinueButton"); }

    // The reason arrives in GBK and is converted, so expected lines can be written as UTF-8
    // literals in the tests.
    void ShowQuitAsk(int user_id, const std::string& reason) override {
        Note("popup.ShowQuitAsk " + std::to_string(user_id) + " " + platform::GbkToUtf8(reason));
    }
    void ShowWatchCardsAsk(int user_id) override {
        Note("popup.ShowWatchCardsAsk " + std::to_string(user_id));
    }

    // Reports 1 without closing anything; the recorded line is the sole effect.
    int Disconnect() override {
        Note("conn.Disconnect");
        return 1;
    }

private:
    struct Game : INotifyTableGame {
        // Points back to the enclosing Recorder so that game lines join the same list in order. It
        // is set from this while the Recorder is still being built, which is fine because the
        // constructor merely stores it. A copied Recorder would keep writing to the original.
        Recorder* r;
        explicit Game(Recorder* recorder) : r(recorder) {}
        void SetChairStates(const uint8_t*, size_t n) override {
            r->Note("game.SetChairStates", n);
        }
        void OnPlayerReady(int chair) override {
            r->Note("game.OnPlayerReady " + std::to_string(chair));
        }
        void OnHandStart() override { r->Note("game.OnHandStart"); }
        void OnHandResult(const uint8_t*, size_t n) override { r->Note("game.OnHandResult", n); }
        void OnWaitForSeat() override { r->Note("game.OnWaitForSeat"); }
        void OnLookAtHandAnswer(const uint8_t*, size_t n) override {
            r->Note("game.OnLookAtHandAnswer", n);
        }
        void OnTileDiscarded(const uint8_t*, size_t n) override {
            r->Note("game.OnTileDiscarded", n);
        }
        void OnHandDealt(const uint8_t*, size_t n) override { r->Note("game.OnHandDealt", n); }
        void OnTileDrawn(const uint8_t*, size_t n) override { r->Note("game.OnTileDrawn", n); }
        void OnClaimWindowClosed(const uint8_t*, size_t n) override {
            r->Note("game.OnClaimWindowClosed", n);
        }
        void OnPungAnnounced(const uint8_t*, size_t n) override {
            r->Note("game.OnPungAnnounced", n);
        }
        void OnChowAnnounced(const uint8_t*, size_t n) override {
            r->Note("game.OnChowAnnounced", n);
        }
        void OnKongAnnounced(const uint8_t*, size_t n) override {
            r->Note("game.OnKongAnnounced", n);
        }
        void OnPung(const uint8_t*, size_t n) override { r->Note("game.OnPung", n); }
        void OnChow(const uint8_t*, size_t n) override { r->Note("game.OnChow", n); }
        // The id goes before the length, because one operation takes the id as an argument: id
        // 229199 with 12 bytes gives "game.OnKong 229199 12".
        void OnKong(uint32_t id, const uint8_t*, size_t n) override {
            r->Note("game.OnKong " + std::to_string(id), n);
        }
        void OnFlower(const uint8_t*, size_t n) override { r->Note("game.OnFlower", n); }
        void OnPlayerOnline(const uint8_t*, size_t n) override {
            r->Note("game.OnPlayerOnline", n);
        }
        void ShowStartButton(int show) override {
            r->Note("game.ShowStartButton " + std::to_string(show));
        }
        void SetAborted(int aborted) override {
            r->Note("game.SetAborted " + std::to_string(aborted));
        }
    } game_{this};
};

class NotifyApp : public client_test::TestApp {
public:
    using client_test::TestApp::TestApp;
    CMainGameData data;
    // Returned by IsGameRunning as it stands; tests set it to choose between the idle and the
    // running case.
    int running = 0;

    CMainGameData* GetGameData() override { return &data; }
    int IsGameRunning() override { return running; }
    // Changes the flag in place, so a test can switch it after SetUp without parsing another
    // command line.
    void SetLookOn(int value) { hall_line_.look_on = value; }
};

// The main frame: counts its WM_CLOSE instead of closing.
struct Frame : CGameFrameWnd {
    using CGameFrameWnd::CGameFrameWnd;
    int closes = 0;
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override {
        // The message stops here and does not reach the base class, so a close request leaves the
        // window standing and frame_ usable for further checks.
        if (message == platform::WM_CLOSE) {
            ++closes;
            return 0;
        }
        return CGameFrameWnd::WindowProc(message, wParam, lParam);
    }
};

// A copy of what one notice dialog held, so tests can look at it after TakeBoxes has destroyed the
// dialog.
struct Box {
    std::string text;
    int seconds = 0;
    int extra_height = 0;
    std::string address;
    int sign = 0;
};

// What the hall's window received.
struct HallLog {
    std::vector<std::pair<platform::WPARAM, platform::LPARAM>> relays;  // 0x9107
    // Only dwData is kept: the structure behind a WM_COPYDATA message belongs to the sender and is
    // valid just while the message is handled.
    std::vector<uint32_t> copy_types;
};

class NotifyTest : public client_test::ClientTest {
protected:
    void SetUp() override {
        client_test::ClientTest::SetUp();
        hall_log_ = std::make_shared<HallLog>();
        // The lambda captures this copy by value, so the window procedure shares ownership of the
        // log and does not depend on the fixture's member.
        auto log = hall_log_;
        hall_ = ui_test::MakeWindow([log](platform::HWND, uint32_t message, platform::WPARAM w,
                                          platform::LPARAM l) -> platform::LRESULT {
            if (message == kMsgHallRelayNotice) {
                log->relays.emplace_back(w, l);
            } else if (message == platform::WM_COPYDATA) {
                log->copy_types.push_back(
                    static_cast<uint32_t>(reinterpret_cast<platform::COPYDATASTRUCT*>(l)->dwData));
            }
            // Every message gets 1, logged or not, so a sender that checks the answer sees it as
            // handled.
            return 1;
        });
        app_ = std::make_unique<NotifyApp>(program_);
        std::ostringstream line;
        // The hall window's handle is written into the line as a number, so the window has to
        // exist before the line is built. The quotes enclose the whole line, and the fields are
        // separated by bars.
        line << "\"1|127.0.0.1|" << rec::kRoom << "|" << hall_ << "|0|" << rec::kUser0 << "|"
             << rec::kTable << "|0|0|0|桌|21417|0|0|0\"";
        app_->SetCommandLine(line.str());
        // A failed ASSERT leaves SetUp at this point with frame_ still null; TearDown therefore
        // checks for the app and its main window before using them.
        ASSERT_EQ(app_->ParseCommandLine(), 1);
        HallTables& tables = app_->MutableTables();
        for (int chair = 0; chair < 4; ++chair) {
            Seat(rec::FixturePlayer(chair));
        }
        // Starts from chair 0's fixture player and changes id and name. The looker takes the same
        // way as seated players: to record bytes, parsed into a HALL_PLAYER, then converted into
        // the table entry.
        rec::Player looker = rec::FixturePlayer(0);
        looker.user_id = rec::kUser0 + 9;
        looker.name = "看客";
        HALL_PLAYER hall_player;
        testbed::Bytes bytes = rec::PlayerBytes(looker);
        ASSERT_TRUE(ParseRecord(bytes.data(), bytes.size(), &hall_player));
        app_->HallToPlayerInfo(tables.lookers[0], hall_player);
        // Set after the conversion, which fills the entry, so that the flag is not overwritten by
        // it.
        tables.lookers[0].look_on = 1;
        // The frame keeps working with *app_, so it must go before the app does; TearDown destroys
        // it through GetMainWnd. Tests must not delete it.
        frame_ = new Frame(*app_);
        ASSERT_TRUE(frame_->CreateFrame("t"));
        app_->SetMainWnd(frame_);
        handler_.SetTargets(&recorder_);
    }
    void TearDown() override {
        // Boxes a test left open are closed first, while the app and the main window still exist.
        TakeBoxes();
        if (app_ && app_->GetMainWnd()) {
            app_->GetMainWnd()->DestroyWindow();
        }
        // Carries out pending deletions now, before the app that the frame was built on is
        // released.
        ui_test::FlushDeletes();
        app_.reset();
        // The hall window outlives the app, so a message sent while the app is being torn down
        // still finds its receiver.
        platform::DestroyWindow(hall_);
        client_test::ClientTest::TearDown();
    }

    // The player's own chair number picks the slot, and whoever sat there is replaced. A failed
    // ASSERT returns from this helper only; the calling test continues.
    void Seat(const rec::Player& player) {
        HALL_PLAYER hall_player;
        testbed::Bytes bytes = rec::PlayerBytes(player);
        ASSERT_TRUE(ParseRecord(bytes.data(), bytes.size(), &hall_player));
        app_->HallToPlayerInfo(app_->MutableTables().chairs[player.chair], hall_player);
    }

    // Sends a record in a heap block of exactly its size, so that any read past it shows.
    void Send(uint32_t id, const testbed::Bytes& bytes, size_t size) {
        // A size below bytes.size() sends a truncated record: size 8 of a 20-byte record gives an
        // 8-byte block. It must not be larger, since memcpy would read beyond bytes. Size 0 passes
        // a null pointer. The block is freed on return, so the handler may not keep the pointer.
        std::unique_ptr<uint8_t[]> copy(size ? new uint8_t[size] : nullptr);
        if (size) {
            std::memcpy(copy.get(), bytes.data(), size);
        }
        handler_.OnNotify(id, copy.get(), size);
    }
    void Send(uint32_t id, const testbed::Bytes& bytes) { Send(id, bytes, bytes.size()); }

    // The game boxes now open; they are closed.
    std::vector<Box> TakeBoxes() {
        std::vector<Box> boxes;
        // topLevelWidgets returns a list by value, so destroying dialogs inside the loop does not
        // disturb the iteration.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The cast yields null for other kinds of window. The IsWindow test then skips a
            // dialog object whose window is already gone, so that a closed box is not reported.
            auto* dialog = dynamic_cast<CGameNoticeDlg*>(platform::UiWindow::FromWidget(widget));
            if (!dialog || !platform::IsWindow(dialog->GetSafeHwnd())) {
                continue;
            }
            // The values have to be copied before DestroyWindow, after which the dialog can no
            // longer be asked.
            boxes.push_back({dialog->Text(), dialog->SecondsLeft(), dialog->ExtraHeight(),
                             dialog->Address(), dialog->Sign()});
            dialog->DestroyWindow();
        }
        ui_test::FlushDeletes();
        return boxes;
    }
    // Empties the recorder while returning its lines, so each check sees just the calls made since
    // the previous one.
    std::vector<std::string> TakeCalls() { return std::exchange(recorder_.calls, {}); }

    platform::HWND hall_ = 0;
    std::shared_ptr<HallLog> hall_log_;
    std::unique_ptr<NotifyApp> app_;
    // Not owned; it is valid from SetUp until TearDown destroys the main window.
    Frame* frame_ = nullptr;
    // Declared before handler_, which holds a pointer to it: members are destroyed in reverse
    // order, so the recorder outlives the handler.
    Recorder recorder_;
    CMainNotifyHandler handler_;
};

}  // namespace notify_test
