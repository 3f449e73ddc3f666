// What the notification handler reaches besides the application: the panes, the seat
// panels, the table game, the hand-result dialog, the frame's popups and the connection. Each
// is a small interface holding exactly the operations the handler calls; the classes that
// own them implement them. A target this program does not have is null and its steps are
// skipped.
//
// Records are passed as the handler got them, with their length; a receiver that reads
// more than the handler checked checks the length itself. Player records are the
// application's own; the names in them are GBK, as the hall and the server send them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PLAYER_INFO;

// The chat pane.
class INotifyChatPane {
public:
    virtual ~INotifyChatPane() = default;
    virtual void OnGameStarted(const uint8_t* record, size_t size) = 0;
    virtual void AddBankerSummary() = 0;
    virtual void AddHandSummary() = 0;
    virtual void OnLookAtHandPermission(const uint8_t* record, size_t size) = 0;
    virtual void OnPlayerCall(const uint8_t* record, size_t size) = 0;
    virtual void OnPlayerSay(const uint8_t* record, size_t size) = 0;
    virtual void OnChatMessage(const uint8_t* record, size_t size) = 0;
    virtual void OnLookerLeave(const PLAYER_INFO& player) = 0;
    virtual void OnPlayerEnterTable(const PLAYER_INFO& player) = 0;
    virtual void OnPlayerLeaveTable(const PLAYER_INFO& player) = 0;
    virtual void OnRandomTable() = 0;
};

// The player list pane.
class INotifyPlayerPane {
public:
    virtual ~INotifyPlayerPane() = default;
    virtual void RemoveLooker(const PLAYER_INFO& player) = 0;
    virtual void ApplyHandScores(const uint8_t* record, size_t size) = 0;
    virtual void AddPlayerRow(const PLAYER_INFO& player) = 0;
    virtual void RemovePlayerRow(const PLAYER_INFO& player) = 0;
    virtual void UpdateScores(const uint8_t* record, size_t size) = 0;
    virtual void RefreshChairRows() = 0;
};

// The table pane.
class INotifyTablePane {
public:
    virtual ~INotifyTablePane() = default;
    virtual void OnPlayerSit(const PLAYER_INFO& player) = 0;
    virtual void OnPlayerLeave(const PLAYER_INFO& player) = 0;
    virtual void OnTablePlayers() = 0;
    virtual void ResetTable() = 0;
    virtual void OnHandResult() = 0;
    virtual void RestartClock() = 0;
    // The whole pane painted again at once.
    virtual void Repaint() {}
    // The running turn-clock timer's id; 0 while no clock runs.
    virtual uint32_t GetClockTimerId() const { return 0; }
};

// The score board pane.
class INotifyScoreBoard {
public:
    virtual ~INotifyScoreBoard() = default;
    virtual void SetHandCount(int count) = 0;
    virtual void AddPlayer(const PLAYER_INFO& player) = 0;
    virtual void RemovePlayer(const PLAYER_INFO& player) = 0;
    virtual void ReloadPlayers() = 0;
    // Totals and the per-chair history of 100 hands replace the board's, then the list is
    // rebuilt with RefreshScoreList.
    virtual void SetScoreHistory(const int32_t totals[4], const int32_t history[4][100]) = 0;
    virtual void RefreshScoreList(int hands) = 0;
};

// The seat panels.
class INotifySeatPanels {
public:
    virtual ~INotifySeatPanels() = default;
    virtual int MarkReady(int chair) = 0;
    virtual void OnHandStart() = 0;
};

// The table game object: one entry per game notification, with the record and its length.
class INotifyTableGame {
public:
    virtual ~INotifyTableGame() = default;
    virtual void SetChairStates(const uint8_t* record, size_t size) = 0;
    virtual void OnPlayerReady(int chair) = 0;
    virtual void OnHandStart() = 0;
    virtual void OnHandResult(const uint8_t* record, size_t size) = 0;
    virtual void OnWaitForSeat() = 0;
    virtual void OnLookAtHandAnswer(const uint8_t* record, size_t size) = 0;
    virtual void OnTileDiscarded(const uint8_t* record, size_t size) = 0;
    virtual void OnHandDealt(const uint8_t* record, size_t size) = 0;
    virtual void OnTileDrawn(const uint8_t* record, size_t size) = 0;
    virtual void OnClaimWindowClosed(const uint8_t* record, size_t size) = 0;
    virtual void OnPungAnnounced(const uint8_t* record, size_t size) = 0;
    virtual void OnChowAnnounced(const uint8_t* record, size_t size) = 0;
    virtual void OnKongAnnounced(const uint8_t* record, size_t size) = 0;
    virtual void OnPung(const uint8_t* record, size_t size) = 0;
    virtual void OnChow(const uint8_t* record, size_t size) = 0;
    virtual void OnKong(uint32_t id, const uint8_t* record, size_t size) = 0;
    virtual void OnFlower(const uint8_t* record, size_t size) = 0;
    virtual void OnPlayerOnline(const uint8_t* record, size_t size) = 0;
    virtual void ShowStartButton(int show) = 0;
    virtual void SetAborted(int aborted) = 0;
};

// The table game's hand-result dialog.
class INotifyResultDialog {
public:
    virtual ~INotifyResultDialog() = default;
    virtual bool IsDialogVisible() = 0;
    virtual void HideContinueButton() = 0;
};

// The main frame's sliding popups.
class INotifyFramePopups {
public:
    virtual ~INotifyFramePopups() = default;
    // Another player asks to quit; the reason is GBK, at most 63 bytes.
    virtual void ShowQuitAsk(int user_id, const std::string& reason) = 0;
    // A looker-on asks to see the player's tiles.
    virtual void ShowWatchCardsAsk(int user_id) = 0;
};

// The game connection, as far as the handler uses it.
class INotifyConnection {
public:
    virtual ~INotifyConnection() = default;
    virtual int Disconnect() = 0;
};

// Where the handler finds its targets. The default one (DefaultNotifyTargets) gives chat
// lines and sounds through the application, the connection through the application's
// CloseConnection, the seat panels and the table game as the application holds them, and null
// for the panes and the dialogs.
class CNotifyTargets {
public:
    virtual ~CNotifyTargets() = default;
    virtual INotifyChatPane* ChatPane() { return nullptr; }
    virtual INotifyPlayerPane* PlayerPane() { return nullptr; }
    virtual INotifyTablePane* TablePane() { return nullptr; }
    virtual INotifyScoreBoard* ScoreBoard() { return nullptr; }
    // The application's seat panels and table game object (null until the wiring attached
    // them).
    virtual INotifySeatPanels* SeatPanels();
    virtual INotifyTableGame* TableGame();
    virtual INotifyResultDialog* ResultDialog() { return nullptr; }
    virtual INotifyFramePopups* FramePopups() { return nullptr; }
    virtual INotifyConnection* Connection();
    // A chat line in the chat mark-up (UTF-8), as CGameApp::AddChatLine takes it.
    virtual void AddChatLine(const std::string& text);
    virtual void PlaySound(int sound_id);
};

CNotifyTargets& DefaultNotifyTargets();
