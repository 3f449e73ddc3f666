// TableReferee: the owner's share of running one table of the rules chain. It seats users and
// lookers, starts a hand with the stake parameters and keeps each chair's hand-start record,
// takes one chair's discard, draw or claim at a time, runs the table's checks and answers
// accepted, waiting or refused (with the refusal code), and then applies what was accepted:
// the claim phase and the next turn after a discard, the draw phase after a draw, tail
// replacements after a kong or flower, and the hand's end (status 0x1000000, end type, result
// record, next banker) when it is decided. Time-outs run from the table's tick source in
// Tick(): claims that waited long enough go ahead, a claim window that is over by time ends
// in the turn chair's draw, and an overdue turn chair discards its first tile.
//
// After every discard the chairs answer with a claim or a pass. The turn chair draws as soon
// as every chair has answered (at once when nobody can claim), when it asks to draw itself
// and no other chair's claim is open, or when the window's time is up.
//
// One table per object, no global state; every call takes the table's lock, so a referee may
// be driven from any thread. What a notification needs comes back as events (TakeEvents).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rules/claim_request.h"
#include "rules/main_table.h"

enum class RefereeAction { kPeng, kChi, kGang, kHu, kHua, kPass };

enum class RefereeAnswer { kAccepted, kWaiting, kRefused };

struct RefereeReply {
    RefereeAnswer answer = RefereeAnswer::kRefused;
    int32_t code = kRefused;  // 0 when accepted or waiting; else the refusal code
};

enum class RefereeEventKind {
    kHandStarted,  // records: the hand-start records are ready
    kDiscarded,    // chair, tile
    kOffers,       // offers per chair after a discard or an added kong; turn chair
    kWaiting,      // chair's claim waits for a higher one
    kDropped,      // chair's waiting claim fell (another claim went first)
    kPassed,       // chair
    kMeld,         // chair, from, tile, meld, meldKind, kongKind
    kDrawn,        // chair, tile, position (head draw)
    kReplacement,  // chair, tile (tail draw after a kong or flower)
    kFlower,       // chair, tile
    kHandEnded,    // record: the hand result
};

inline constexpr int32_t kKongExposed = 1;
inline constexpr int32_t kKongConcealed = 2;
inline constexpr int32_t kKongAdded = 3;

struct RefereeEvent {
    RefereeEventKind kind = RefereeEventKind::kHandStarted;
    int32_t chair = -1;
    int32_t from = -1;
    int32_t tile = -1;
    int32_t position = -1;
    int32_t meldKind = 0;  // MJ_PENG, MJ_CHI or MJ_GANG
    int32_t kongKind = 0;  // kKongExposed, kKongConcealed, kKongAdded
    MJ_MELD meld{};
    int32_t offers[4] = {};
    int32_t turnChair = -1;
    std::vector<uint8_t> record;
};

struct RefereeSeams {
    std::shared_ptr<CTableRandom> random;  // null: the defaults
    TableTickSource tick;
    std::string folder;  // empty: the program's folder
};

class TableReferee {
public:
    // A table of this game, built with the client's arguments.
    explicit TableReferee(const RefereeSeams& seams = RefereeSeams{}, int32_t tableNumber = -1);
    // Runs a table its owner has built (and perhaps set up) already.
    explicit TableReferee(std::unique_ptr<CMainTable> table);
    ~TableReferee();
    TableReferee(const TableReferee&) = delete;
    TableReferee& operator=(const TableReferee&) = delete;

    CMainTable& Table() { return *table_; }

    int32_t SeatUser(int32_t chair, const CTableUser& user);
    int32_t AddLooker(int32_t chair, const CTableUser& user);
    void SetLevelNames(LevelNameMap names);

    // The start check; 1, or its failure code with the failing chair in *failChair.
    int32_t StartHand(const STAKE_PARAMS& params, int32_t* failChair = nullptr);
    // The hand-start record a chair received (chair -1: a looker's, with no hand).
    std::vector<uint8_t> HandStartRecord(int32_t chair);
    std::vector<uint8_t> TableState(int32_t chair);

    RefereeReply Discard(int32_t chair, int32_t tile);
    RefereeReply Draw(int32_t chair);
    RefereeReply Claim(RefereeAction action, const CLAIM_REQUEST& request);
    // A claim as received: the request body is read first (40 bytes at least).
    RefereeReply ClaimBytes(RefereeAction action, const void* data, size_t size);
    void Tick();

    std::vector<RefereeEvent> TakeEvents();
    bool HandOpen();
    // The result record of the last hand that ended (empty before the first).
    std::vector<uint8_t> LastResult();
    size_t WaitingCount();

private:
    struct Pending {
        RefereeAction action;
        CLAIM_REQUEST request;
        int32_t kongKind;
    };
    enum class Verdict { kInvalid, kWait, kGo };

    Verdict Try(Pending* p, bool first);
    void Apply(const Pending& p);
    void RunPending();
    void Advance();
    void DoDraw(int32_t chair);
    bool DoDiscard(int32_t chair, int32_t tile);
    void Replace(int32_t chair);
    void EndWon();
    void EndDrawn();
    void Finish();
    void DropAllPending();
    void Emit(RefereeEvent e) { events_.push_back(std::move(e)); }
    void EmitOffers();
    static int32_t ActionBit(RefereeAction action);
    RefereeReply Refuse(int32_t code = kRefused) { return {RefereeAnswer::kRefused, code}; }

    std::unique_ptr<CMainTable> table_;
    LevelNameMap names_;
    std::map<int32_t, Pending> pending_;  // by chair
    std::vector<RefereeEvent> events_;
    std::vector<uint8_t> startRecords_[kMjChairs];
    std::vector<uint8_t> lookerRecord_;
    std::vector<uint8_t> lastResult_;
};
