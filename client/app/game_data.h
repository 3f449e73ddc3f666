// The game-data store and its chair mapper.
//
// The store keeps the server's view of the table between notifications: the table state
// (reply data of enter-game and table refresh, merged with each hand start, patched by the
// chair-flag and score-history notifications) and the last hand result with its entries.
// Everything that needs a word of that state asks through one query per word, so the layout
// of the server's records is read here and nowhere else.
//
// Records come in as (bytes, length) and go through the bounded readers of rules/: a record
// that is too short or names chairs and counts outside its arrays is refused with a log line
// and leaves the store as it was. The store's own memory has the records' exact layout
// (asserted in rules/table_records.h); the queries read its words.
//
// The chair mapper converts between the server's chairs and the sides of the table as the
// player sees it: 3 the own seat at the bottom, 0 the next chair, 1 the opposite, 2 the
// previous; -1 a chair without a side. The seat panels share it.
//
// UI thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/table_records.h"

class CChairMapper {
public:
    CChairMapper() = default;
    virtual ~CChairMapper() = default;
    CChairMapper(const CChairMapper&) = delete;
    CChairMapper& operator=(const CChairMapper&) = delete;

    // In slot order.
    virtual void GetFlankSides(int side, int* a, int* b);
    virtual void GetOtherSides(int side, int* a, int* b);
    virtual int SideToChair(int side);
    virtual int PrevSide(int side);
    virtual int NextSide(int side);
    virtual int OppositeSide(int side);  // also the opposite chair
    virtual int ChairToSide(int chair);
    virtual int PrevChair(int chair);
    virtual int NextChair(int chair);
    virtual int GetTablePaneWidth();
    virtual int GetTablePaneHeight();
    virtual int PlaySound(int sound_id, unsigned flags);

    // The three words the application sets after construction. The player count takes only
    // 3 or 4 (anything else is refused with a log line and leaves it unchanged).
    void SetPlayerCount(int count);
    int GetPlayerCount() const { return player_count_; }
    void SetSeatWord2(int value) { seat_word_2_ = value; }
    int GetSeatWord2() const { return seat_word_2_; }
    void SetSeatWord3(int value) { seat_word_3_ = value; }
    int GetSeatWord3() const { return seat_word_3_; }

    // A chair that seats a player at this table: 0 .. player count - 1.
    bool IsSeatChair(int chair) const { return chair >= 0 && chair < player_count_; }

protected:
    // The own chair: the application's chair number (0 without an application).
    virtual int OwnChair() const;

    int player_count_ = 4;
    int seat_word_2_ = 4;
    int seat_word_3_ = 1;
};

class CMJGameData : public CChairMapper {
public:
    // ---- records (the product level has the storage; here they do nothing) ----
    // Hand start (211040): merged into the table state; 1 taken, 0 refused.
    virtual int SetStartData(const void* data, size_t size);
    // Hand result (211080): the fixed part and the first n entries (n = the word at +724, cut
    // to 4 and to the entries present); the entry area is zeroed first. 1 taken, 0 refused.
    virtual int SetResultData(const void* data, size_t size);
    virtual TABLE_STATE_RECORD* GetTableState() { return nullptr; }
    // The table state after its 196-byte header.
    virtual uint8_t* GetTableStateBody() { return nullptr; }
    // The hand result; its entries follow it.
    virtual HAND_RESULT* GetResultRecord() { return nullptr; }

    // ---- queries of the table state, in slot order ----
    virtual int GetStartWord112();
    virtual int HasStartWord144();
    virtual int GetStartFlag256();
    virtual int GetStartFlag1();
    virtual int GetStartWord108();
    virtual int GetStartWord116();
    virtual int IsSilverMode();
    virtual int GetStartWord120();
    virtual int GetStartWord124();
    virtual int IsNoQuitMode();
    virtual int IsDrawnHand();
    virtual int GetResultFlag2000000();
    virtual int GetResultFlag1000000();
    virtual int GetResultFlag4000000();
    virtual int GetWinnerChair();
    virtual int GetStartFlags();
    virtual void SetStartFlags(int value);
    virtual int GetBankerChair();
    virtual int GetStartWord48();
    virtual int GetStartWord52();
    virtual int GetStartWord152();
    virtual int GetStartWord128();
    virtual int GetStartWord148();
    virtual void GetDice(int out[4]);
    virtual int GetBaseScore();
    virtual int GetBaseSilver();
    virtual int GetHandNo();
    virtual int GetStartWord144();
    virtual int GetJokerWallPos();
    virtual int GetJokerTile();
    virtual int GetStartWord140();
    virtual int GetStartWord60();
    // The 32-word list, and the entries before the first -1 (at most 32). A chair outside
    // 0..3 gives 0 and a list of -1.
    virtual int GetOwnHandList(int out[32]);
    virtual int GetResultHandList(int chair, int out[32]);
    virtual int GetHandCount(int chair);  // 0 for a chair outside 0..3
    virtual int GetStartWord76();
    virtual int GetStartWord72();
    virtual int GetStartWord156();
    virtual int GetStartWord160();

    // The view kind the application sets (1 window-drawn table, 2 engine-drawn table).
    void SetViewKind(int kind) { view_kind_ = kind; }
    int GetViewKind() const { return view_kind_; }

    // ---- texts (UTF-8) ----
    virtual std::string GetBaseLabel() { return "基"; }
    virtual std::string GetKongWord() { return "杠"; }
    virtual std::string GetWelcomeText() { return std::string(); }
    virtual std::string GetBankerSummary() { return std::string(); }
    virtual std::string GetHandSummary() { return std::string(); }

    // ---- pane sizes, in pixels ----
    virtual int GetNamePlateWidth() { return 250; }
    virtual int GetNamePlateHeight() { return 24; }
    virtual int GetLayoutTablePaneWidth();
    virtual int GetScorePaneHeight();
    virtual int GetOperatePaneHeight();
    virtual int GetPlayerPaneHeight();
    virtual int GetAdvertPaneHeight();

protected:
    // The screen and the application's small-screen flag (screen height at most 600).
    virtual int ScreenWidth() const;
    virtual int ScreenHeight() const;
    virtual int IsSmallScreen() const;

private:
    int view_kind_ = 1;
    int StateWord(size_t offset);
    int ResultWord(size_t offset);
};

class CMainGameData : public CMJGameData {
public:
    CMainGameData();

    int SetStartData(const void* data, size_t size) override;
    int SetResultData(const void* data, size_t size) override;
    TABLE_STATE_RECORD* GetTableState() override { return &state_; }
    uint8_t* GetTableStateBody() override;
    HAND_RESULT* GetResultRecord() override { return &result_; }

    int GetOwnHandList(int out[32]) override;
    int GetResultHandList(int chair, int out[32]) override;
    int GetHandCount(int chair) override;

    std::string GetBankerSummary() override;
    std::string GetHandSummary() override;

    // The reply data of enter-game and table refresh: at most 6712 bytes are taken, the rest
    // of the state is zeroed, and the whole goes through the table-state reader. 1 taken; 0
    // refused (log line), the state as it was.
    int SetTableStateData(const void* data, size_t size);
    // The score-history notification: sixteen words into +4996..+5059 and the history of
    // 4 x 100 words into +5076.
    void SetScoreHistory(const int32_t words[16], const int32_t history[4][100]);
    // The entries the last hand result brought (0..4); only these are looked up.
    int GetResultEntryCount() const { return result_entries_; }
    // The entry of a chair among them, or null.
    const RESULT_ENTRY* FindResultEntry(int chair) const;

protected:
    // The player name of a chair (UTF-8), from the application.
    virtual std::string ChairPlayerName(int chair) const;

private:
    TABLE_STATE_RECORD state_;
    HAND_RESULT result_;
    int result_entries_ = 0;
};
