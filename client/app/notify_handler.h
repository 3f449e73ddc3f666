// The dispatch of the server's notifications. The main frame hands every notification of the
// current connection (but the connection-loss ids 1 and 2) to OnNotify with its record and
// the record's length, and frees the record afterwards: what a handler keeps, it copies.
//
// Three levels: CGameNotifyHandler (table, player and connection-wide ids), CMJGameNotify-
// Handler (the mahjong game's ids) and CMainNotifyHandler (the product's four ids). Each
// level's OnNotify takes its own ids and passes the others down; the lowest ignores ids it
// does not know.
//
// Records are the server's and are trusted in nothing. Their layouts are stated once, in
// notify_layouts.h; a record shorter than its layout's minimum length is dropped with a log
// line (id and length). A chair that is not a seat of
// the table makes the notification ignored (log line). Counts are cut to the tables and to
// the record; texts are read up to their NUL inside the record (a level text to 15 bytes).
// The forwards to the panes and the table game pass the length on.
//
// UI thread only. Handlers may block (a modal box); notifications that arrive meanwhile wait
// in the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/app/notify_layouts.h"
#include "client/app/notify_targets.h"

class CGameApp;
class CMainGameData;
struct PLAYER_INFO;


// The fewest bytes a record of `id` must hold (kNotifyLayouts; 0 for ids whose handler
// reads nothing, and for unknown ids).
size_t NotifyMinLength(uint32_t id);

// Whether a result page's host may receive the player's signature. There is no list of such
// hosts, so no address is signed.
bool IsAllowedSignHost(const std::string& address);

class CGameNotifyHandler {
public:
    CGameNotifyHandler() = default;
    virtual ~CGameNotifyHandler() = default;
    CGameNotifyHandler(const CGameNotifyHandler&) = delete;
    CGameNotifyHandler& operator=(const CGameNotifyHandler&) = delete;

    // The targets (null: the default ones). Kept, not owned.
    void SetTargets(CNotifyTargets* targets) { targets_ = targets; }
    CNotifyTargets& Targets() { return targets_ ? *targets_ : DefaultNotifyTargets(); }

    // ---- in slot order ----
    virtual void OnNotify(uint32_t id, const uint8_t* record, size_t size);
    virtual void OnScores(const uint8_t* record, size_t size);
    virtual void OnGameAborted(const uint8_t* record, size_t size);
    virtual void OnChatText(const uint8_t* record, size_t size);
    virtual void OnChatMessage(const uint8_t* record, size_t size);
    virtual void OnPlayerCall(const uint8_t* record, size_t size);
    virtual void OnHallRelay(const uint8_t* record, size_t size);
    virtual void OnLookerLeft(const uint8_t* record, size_t size);
    virtual void OnSilverShort(const uint8_t* record, size_t size);
    virtual void OnScoreShort(const uint8_t* record, size_t size);
    virtual void OnScoreOverLimit(const uint8_t* record, size_t size);
    virtual void OnPlayerBoutLimit(const uint8_t* record, size_t size);
    virtual void OnTableBoutLimit(const uint8_t* record, size_t size);
    virtual void OnTimeWindowClosed(const uint8_t* record, size_t size);
    virtual void OnServerText(const uint8_t* record, size_t size);
    virtual void OnResultLink(const uint8_t* record, size_t size);
    virtual void OnPlayerSit(const uint8_t* record, size_t size);
    virtual void OnPlayerLeave(const uint8_t* record, size_t size);
    virtual void OnTablePlayers(const uint8_t* record, size_t size);
    virtual void OnTableHandStart(const uint8_t* record, size_t size);

protected:
    // The application, or null (then every handler does nothing).
    CGameApp* App() const;
    // The game-data store, when the application has one.
    CMainGameData* GameData() const;
    // The table's player count (the store's, else 4).
    int PlayerCount() const;
    // A game box: "确定" and "取消", type 65, closing the main window when it goes. The link
    // box opens `address` (signed when `sign`) on OK.
    virtual void ShowBox(const std::string& text, int seconds, int extra_height = 0);
    virtual void ShowLinkBox(const std::string& text, const std::string& address, int sign,
                             int seconds);
    // The base level's steps of 211000: the table closed.
    void CloseTable();
    // The player record of a user, for writing; null when unknown.
    PLAYER_INFO* MutablePlayer(int user_id);
    // The steps every level takes for a checked sit or leave record: the chair's record filled
    // or found, and the chat and player panes told (on leave the table pane too). The player,
    // or null when the record is refused; each level adds its own steps after.
    PLAYER_INFO* SeatPlayer(const NotifyRecord<notify_layout::PlayerSit>& rec);
    PLAYER_INFO* UnseatPlayer(const NotifyRecord<notify_layout::PlayerLeave>& rec);

    // Shared record checks (a log line on failure).
    bool LongEnough(uint32_t id, size_t size, size_t need);
    bool SeatChair(uint32_t id, int chair);

private:
    CNotifyTargets* targets_ = nullptr;
};

class CMJGameNotifyHandler : public CGameNotifyHandler {
public:
    void OnNotify(uint32_t id, const uint8_t* record, size_t size) override;
    void OnScores(const uint8_t* record, size_t size) override;
    void OnGameAborted(const uint8_t* record, size_t size) override;
    void OnTableHandStart(const uint8_t* record, size_t size) override;

    // ---- in slot order ----
    virtual void OnHandStart(const uint8_t* record, size_t size);
    virtual void OnHandResult(const uint8_t* record, size_t size);
    virtual void OnPlayerReady(const uint8_t* record, size_t size);
    virtual void OnTileDiscarded(const uint8_t* record, size_t size);
    virtual void OnTileDrawn(const uint8_t* record, size_t size);
    virtual void OnLookAtHandAsk(const uint8_t* record, size_t size);
    virtual void OnLookAtHandAnswer(const uint8_t* record, size_t size);
    virtual void OnHandDealt(const uint8_t* record, size_t size);
    virtual void OnClaimWindowClosed(const uint8_t* record, size_t size);
    virtual void OnPungAnnounced(const uint8_t* record, size_t size);
    virtual void OnPung(const uint8_t* record, size_t size);
    virtual void OnChowAnnounced(const uint8_t* record, size_t size);
    virtual void OnChow(const uint8_t* record, size_t size);
    virtual void OnKongAnnounced(const uint8_t* record, size_t size);
    virtual void OnKong(uint32_t id, const uint8_t* record, size_t size);
    virtual void OnFlower(const uint8_t* record, size_t size);
    virtual void OnConnectionBroken(const uint8_t* record, size_t size);
    virtual void OnPlayerOnline(const uint8_t* record, size_t size);
    virtual void OnMsg211300();
    virtual void OnRankingText(const uint8_t* record, size_t size);
};

class CMainNotifyHandler : public CMJGameNotifyHandler {
public:
    void OnNotify(uint32_t id, const uint8_t* record, size_t size) override;
    void OnGameAborted(const uint8_t* record, size_t size) override;
    void OnPlayerSit(const uint8_t* record, size_t size) override;
    void OnPlayerLeave(const uint8_t* record, size_t size) override;
    void OnTableHandStart(const uint8_t* record, size_t size) override;
    void OnHandResult(const uint8_t* record, size_t size) override;
    void OnPlayerReady(const uint8_t* record, size_t size) override;
    void OnMsg211300() override;
    void OnRankingText(const uint8_t* record, size_t size) override;

    virtual void OnScoreHistory(const uint8_t* record, size_t size);

    void OnQuitRequest(const uint8_t* record, size_t size);
    void OnQuitReply(const uint8_t* record, size_t size);
    void OnChairFlags(const uint8_t* record, size_t size);
};

// The text of the connection-loss notification's box.
extern const char kTextConnectionBroken[];
