/*
 * Runs hands at one mahjong table: CMainTable holds the tiles and judges moves, while the code
 * here orders the steps, keeps back claims that must wait for other chairs and reports progress as
 * events. A discard opens the claims; a claim goes through Try and is refused, stored in pending_
 * or carried out, and RunPending and Advance later settle stored claims and draw the next tile.
 * Tick has to be called regularly, since a time limit that runs out triggers nothing by itself.
 * Requests, queries and Tick hold the table's lock; the helpers take none and rely on the
 * caller's.
 */
#include "testbed/referee/table_referee.h"

#include <algorithm>

#include "base/lock.h"
#include "rules/claims.h"
#include "rules/tiles.h"

namespace {

constexpr uint32_t kGameRule = 0xa0002209;
constexpr uint32_t kGameHuMask = 0x1010b086;
constexpr uint32_t kGameHuMask2 = 0x611000;

}  // namespace

TableReferee::TableReferee(const RefereeSeams& seams, int32_t tableNumber)
    : table_(new CMainTable(tableNumber, -1, 1, 4, kGameRule, 0, 3, 136, 4, 32, 0, 38, 10, 38,
                            nullptr, 20, 0x7fffffff, 2, 400, 0, 100, 10, 100, kGameHuMask,
                            kGameHuMask2, CMainTable::GetTileSuit, CMainTable::GetTileFace,
                            MJ_IsFlower, MJ_IsHonour, MJ_IsJoker, MJ_SubstituteDefault)) {
    // A seam left empty keeps the table's own source or folder.
    if (seams.random)
        table_->SetRandomSource(seams.random);
    if (seams.tick)
        table_->SetTickSource(seams.tick);
    if (!seams.folder.empty())
        table_->SetConfigFolder(seams.folder);
}

// Takes over a ready-made table with its own settings. It must not be null: the methods lock
// through it without a check.
TableReferee::TableReferee(std::unique_ptr<CMainTable> table) : table_(std::move(table)) {}

TableReferee::~TableReferee() = default;

// Seats a copy of the user with the looker flag cleared: 1 on success, else 0. The user has to be
// added first, because seating names the user by id alone.
int32_t TableReferee::SeatUser(int32_t chair, const CTableUser& user) {
    CLockGuard guard(table_->Lock());
    if (!table_->IsValidChair(chair) || table_->SeatedUser(chair))
        return 0;
    auto record = std::make_unique<CTableUser>(user);
    record->bLookOn = 0;
    if (!table_->AddUser(std::move(record)))
        return 0;
    if (!table_->SeatUser(chair, user.nUserId)) {
        // Undoes AddUser, so a failed seating leaves no user without a seat behind.
        table_->RemoveUserEverywhere(user.nUserId, 1);
        return 0;
    }
    table_->SetChairStateFlags(chair, table_->ChairStateFlags(chair) | 0x1);
    return 1;
}

int32_t TableReferee::AddLooker(int32_t chair, const CTableUser& user) {
    CLockGuard guard(table_->Lock());
    if (!table_->IsValidChair(chair))
        return 0;
    auto record = std::make_unique<CTableUser>(user);
    record->bLookOn = 1;
    if (!table_->AddUser(std::move(record)))
        return 0;
    return table_->AddLooker(chair, user.nUserId);
}

void TableReferee::SetLevelNames(LevelNameMap names) {
    CLockGuard guard(table_->Lock());
    names_ = std::move(names);
}

// Returns 1 when the hand has begun and 0 when one is still running, in which case *failChair is
// not touched; otherwise CheckStart's own result goes back with the chair it named. failChair may
// be null.
int32_t TableReferee::StartHand(const STAKE_PARAMS& params, int32_t* failChair) {
    CLockGuard guard(table_->Lock());
    if (table_->IsHandRunning(0, 0))
        return 0;
    int32_t chair = -1;
    const int32_t result = table_->CheckStart(&chair, params);
    if (failChair)
        *failChair = chair;
    if (result != 1)
        return result;
    pending_.clear();
    const int32_t size = table_->GetHandStartSize();
    for (int32_t c = 0; c < kMjChairs; ++c) {
        // Filled once and kept, so HandStartRecord hands out the state at the start even after
        // tiles have moved. Lookers get a record of their own, made with chair -1.
        startRecords_[c].assign(static_cast<size_t>(size), 0);
        table_->FillHandStart(startRecords_[c].data(), size, c, 0);
    }
    lookerRecord_.assign(static_cast<size_t>(size), 0);
    table_->FillHandStart(lookerRecord_.data(), size, -1, 1);
    RefereeEvent e;
    e.kind = RefereeEventKind::kHandStarted;
    e.chair = table_->Banker();
    e.turnChair = table_->GetTurnChair();
    Emit(std::move(e));
    return 1;
}

std::vector<uint8_t> TableReferee::HandStartRecord(int32_t chair) {
    CLockGuard guard(table_->Lock());
    if (chair == -1)
        return lookerRecord_;
    return (chair >= 0 && chair < kMjChairs) ? startRecords_[chair] : std::vector<uint8_t>{};
}

std::vector<uint8_t> TableReferee::TableState(int32_t chair) {
    CLockGuard guard(table_->Lock());
    std::vector<uint8_t> record(static_cast<size_t>(table_->GetTableStateSize()), 0);
    table_->FillTableState(record.data(), static_cast<int32_t>(record.size()), chair,
                           chair < 0 ? 1 : 0);
    return record;
}

// Starting a hand does not clear it, so during a hand this is the result of the one before.
std::vector<uint8_t> TableReferee::LastResult() {
    CLockGuard guard(table_->Lock());
    return lastResult_;
}

size_t TableReferee::WaitingCount() {
    CLockGuard guard(table_->Lock());
    return pending_.size();
}

bool TableReferee::HandOpen() {
    CLockGuard guard(table_->Lock());
    return table_->IsHandOpen() != 0;
}

std::vector<RefereeEvent> TableReferee::TakeEvents() {
    CLockGuard guard(table_->Lock());
    std::vector<RefereeEvent> out;
    out.swap(events_);
    return out;
}

// Gives the bit that ClaimPriority and the meld events work with. Flowers and passes fall to 0;
// Apply sets MJ_HUA for a flower itself.
int32_t TableReferee::ActionBit(RefereeAction action) {
    switch (action) {
        case RefereeAction::kPeng:
            return MJ_PENG;
        case RefereeAction::kChi:
            return MJ_CHI;
        case RefereeAction::kGang:
            return MJ_GANG;
        case RefereeAction::kHu:
            return MJ_HU;
        default:
            return 0;
    }
}

void TableReferee::EmitOffers() {
    RefereeEvent e;
    e.kind = RefereeEventKind::kOffers;
    for (int32_t i = 0; i < kMjChairs; ++i)
        e.offers[i] = table_->ClaimOffer(i);
    e.turnChair = table_->GetTurnChair();
    Emit(std::move(e));
}

// ---- Requests ----

RefereeReply TableReferee::Discard(int32_t chair, int32_t tile) {
    CLockGuard guard(table_->Lock());
    // A waiting claim may still change whose turn it is, so nobody discards before it is settled.
    if (!table_->IsHandOpen() || !pending_.empty())
        return Refuse();
    if ((table_->Status() & (kStatusRobDiscardKong | kStatusRobAddedKong)) != 0)
        return Refuse();
    if (!DoDiscard(chair, tile))
        return Refuse();
    return {RefereeAnswer::kAccepted, 0};
}

// Serves both the Discard request and the default discard of Tick. The claim phase opens and the
// turn moves on before the offers are read; Advance may then draw within the same call, when
// ClaimAnswered already holds for all chairs.
bool TableReferee::DoDiscard(int32_t chair, int32_t tile) {
    if (!table_->Discard(chair, tile))
        return false;
    RefereeEvent e;
    e.kind = RefereeEventKind::kDiscarded;
    e.chair = chair;
    e.tile = tile;
    Emit(std::move(e));
    table_->OpenClaimPhase();
    table_->NextTurn();
    pending_.clear();
    EmitOffers();
    Advance();
    return true;
}

// Unlike Advance, this does not ask for the time limit or for all answers. The request counts as
// accepted even when no tile can be drawn and DoDraw ends the hand.
RefereeReply TableReferee::Draw(int32_t chair) {
    CLockGuard guard(table_->Lock());
    if (!table_->IsHandOpen() || !pending_.empty())
        return Refuse();
    if (!(table_->Status() & kStatusClaimPhase) || chair != table_->GetTurnChair()) {
        return Refuse();
    }
    if (!table_->IsClaimWindowOver(chair))
        return Refuse();
    DoDraw(chair);
    return {RefereeAnswer::kAccepted, 0};
}

RefereeReply TableReferee::ClaimBytes(RefereeAction action, const void* data, size_t size) {
    CLAIM_REQUEST request{};
    if (!ReadClaimRequest(data, size, &request, nullptr))
        return Refuse();
    return Claim(action, request);
}

RefereeReply TableReferee::Claim(RefereeAction action, const CLAIM_REQUEST& request) {
    CLockGuard guard(table_->Lock());
    const int32_t chair = request.nChair;
    if (!table_->IsHandOpen() || !table_->IsValidChair(chair))
        return Refuse();
    if (action == RefereeAction::kPass) {
        const int32_t status = table_->Status();
        const bool open =
            (status & (kStatusClaimPhase | kStatusRobAddedKong | kStatusRobDiscardKong)) != 0;
        // A chair that has answered or has a claim waiting cannot pass, so a waiting claim cannot
        // be withdrawn this way.
        if (!open || table_->ClaimAnswered(chair) || pending_.count(chair))
            return Refuse();
        table_->OnPass(chair);
        RefereeEvent e;
        e.kind = RefereeEventKind::kPassed;
        e.chair = chair;
        Emit(std::move(e));
        // The pass may be what a claim was waiting for: if chair 1's chow waited for chair 3
        // alone, it is applied now. Advance then draws only if no claim remains and the claim
        // phase is still open.
        RunPending();
        Advance();
        return {RefereeAnswer::kAccepted, 0};
    }
    if (pending_.count(chair))
        return Refuse();
    Pending p{action, request, 0};
    const Verdict verdict = Try(&p, true);
    if (verdict == Verdict::kInvalid) {
        return Refuse(action == RefereeAction::kHu ? table_->GetHuRefusalCode(chair) : kRefused);
    }
    if (verdict == Verdict::kWait) {
        // Stored after Try, so the kong kind and whatever ValidateHu wrote to the request are kept
        // for the next look.
        pending_[chair] = p;
        RefereeEvent e;
        e.kind = RefereeEventKind::kWaiting;
        e.chair = chair;
        e.tile = request.nTile;
        Emit(std::move(e));
        return {RefereeAnswer::kWaiting, 0};
    }
    if (action == RefereeAction::kHu) {
        // The win must also hold when it is applied.
        CLAIM_REQUEST win = p.request;
        // A refusal here leaves the waiting claims in place, because they are dropped only after
        // OnHu has accepted.
        if (table_->OnHu(win) <= 0)
            return Refuse(table_->GetHuRefusalCode(chair));
        DropAllPending();
        EndWon();
        return {RefereeAnswer::kAccepted, 0};
    }
    DropAllPending();
    Apply(p);
    Advance();
    return {RefereeAnswer::kAccepted, 0};
}

// Judges a claim without carrying it out. RunPending repeats it with `first` false, since a claim
// that was valid on arrival may no longer be so. It may change *p, which the caller has to keep.
TableReferee::Verdict TableReferee::Try(Pending* p, bool first) {
    CMainTable& t = *table_;
    CLAIM_REQUEST& r = p->request;
    switch (p->action) {
        case RefereeAction::kPeng:
            if (!t.IsValidPeng(r))
                return Verdict::kInvalid;
            return t.WaitForPeng(r) ? Verdict::kWait : Verdict::kGo;
        case RefereeAction::kChi:
            if (!t.IsValidChi(r))
                return Verdict::kInvalid;
            return t.WaitForChi(r) ? Verdict::kWait : Verdict::kGo;
        case RefereeAction::kGang: {
            if (first) {
                // The request tells just a kong on a discard from one out of the hand. The latter
                // is an added kong if FindPung finds the pung, else a concealed one; later looks
                // skip this part and use the stored kind.
                if (r.nKind == kKongOnDiscard) {
                    p->kongKind = kKongExposed;
                } else if (r.nKind == kKongFromHand) {
                    p->kongKind = t.FindPung(r.nChair, r.nHand, 3) ? kKongAdded : kKongConcealed;
                } else {
                    return Verdict::kInvalid;  // no other kind of kong
                }
            }
            // A concealed kong is neither announced nor made to wait, so no other chair is offered
            // a win on it here.
            if (p->kongKind == kKongConcealed) {
                return t.IsValidAnGang(r) ? Verdict::kGo : Verdict::kInvalid;
            }
            const bool valid =
                t.IsValidKongRequest(r) &&
                (p->kongKind == kKongExposed ? t.IsValidMnGang(r) : t.IsValidPnGang(r));
            if (!valid)
                return Verdict::kInvalid;
            // Later looks must not announce the kong or offer the robbing again.
            if (first) {
                t.OnKongAnnounced(r);
                int32_t robbers[8] = {};
                if (t.CollectRobKongWinners(r, robbers) > 0) {
                    RefereeEvent e;
                    e.kind = RefereeEventKind::kOffers;
                    // The flags read here sit in the second half of the array: robbers[6] set
                    // gives chair 2 the offer to win or pass, and chairs without a flag get 0.
                    for (int32_t i = 0; i < kMjChairs; ++i) {
                        e.offers[i] = robbers[4 + i] ? (MJ_HU | kOfferPass) : 0;
                    }
                    e.turnChair = t.GetTurnChair();
                    Emit(std::move(e));
                }
            }
            const int32_t wait =
                p->kongKind == kKongExposed ? t.WaitForMnGang(r) : t.WaitForPnGang(r);
            return wait ? Verdict::kWait : Verdict::kGo;
        }
        case RefereeAction::kHu:
            if (!t.ValidateHu(&r))
                return Verdict::kInvalid;
            return t.WaitForOtherWinners(r) ? Verdict::kWait : Verdict::kGo;
        case RefereeAction::kHua:
            return t.IsValidHua(r) ? Verdict::kGo : Verdict::kInvalid;
        default:
            return Verdict::kInvalid;
    }
}

void TableReferee::Apply(const Pending& p) {
    CMainTable& t = *table_;
    const CLAIM_REQUEST& r = p.request;
    RefereeEvent e;
    e.kind = RefereeEventKind::kMeld;
    e.chair = r.nChair;
    e.from = r.nFrom;
    e.tile = r.nTile;
    e.meldKind = ActionBit(p.action);
    e.kongKind = p.kongKind;
    switch (p.action) {
        case RefereeAction::kPeng:
            t.OnPeng(r);
            // Relies on the new meld being the last in the list; the same holds for the chows and
            // kongs below.
            e.meld = t.Pungs(r.nChair).back();
            break;
        case RefereeAction::kChi:
            t.OnChi(r);
            e.meld = t.Chows(r.nChair).back();
            break;
        case RefereeAction::kGang:
            if (p.kongKind == kKongExposed) {
                t.OnMnGang(r);
                e.meld = t.ExposedKongs(r.nChair).back();
            } else if (p.kongKind == kKongConcealed) {
                t.OnAnGang(r);
                e.meld = t.ConcealedKongs(r.nChair).back();
            } else {
                t.OnPnGang(r);
                e.meld = t.AddedKongs(r.nChair).back();
            }
            break;
        case RefereeAction::kHua:
            t.OnHua(r);
            e.kind = RefereeEventKind::kFlower;
            e.tile = r.FlowerTile();
            e.meldKind = MJ_HUA;
            break;
        case RefereeAction::kHu: {
            // Reached from RunPending alone, as Claim applies a direct win itself. OnHu gets a
            // copy because p is const, and the return skips the meld event, since Finish reports
            // the end of the hand.
            CLAIM_REQUEST win = r;
            if (t.OnHu(win) > 0)
                EndWon();
            return;
        }
        default:
            return;
    }
    e.turnChair = t.GetTurnChair();
    Emit(std::move(e));
    // A kong or a flower leaves the hand a tile short, so a replacement follows, after the event
    // that explains it.
    if (p.action == RefereeAction::kGang || p.action == RefereeAction::kHua)
        Replace(r.nChair);
}

void TableReferee::DropAllPending() {
    for (const auto& [chair, p] : pending_) {
        RefereeEvent e;
        e.kind = RefereeEventKind::kDropped;
        e.chair = chair;
        e.tile = p.request.nTile;
        Emit(std::move(e));
    }
    pending_.clear();
}

// Ranks the waiting claims and tries them from the highest down; the first that may go wins and
// the rest are dropped. At most one claim is applied in a call, since pending_ is empty after it.
void TableReferee::RunPending() {
    while (!pending_.empty() && table_->IsHandOpen()) {
        std::vector<int32_t> order;
        for (const auto& [chair, p] : pending_)
            order.push_back(chair);
        // Descending: priorities 1, 3, 2 for chairs 0, 1, 2 give the order 1, 2, 0. Equal ones
        // keep the order they have in pending_.
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const Pending& pa = pending_[a];
            const Pending& pb = pending_[b];
            return table_->ClaimPriority(a, pa.request.nFrom, ActionBit(pa.action)) >
                   table_->ClaimPriority(b, pb.request.nFrom, ActionBit(pb.action));
        });
        bool applied = false;
        for (int32_t chair : order) {
            Pending p = pending_[chair];
            const Verdict verdict = Try(&p, false);
            if (verdict == Verdict::kWait) {
                pending_[chair] = p;
                continue;
            }
            // Erased before DropAllPending, so the winning claim is not reported as dropped.
            pending_.erase(chair);
            if (verdict == Verdict::kInvalid) {
                RefereeEvent e;
                e.kind = RefereeEventKind::kDropped;
                e.chair = chair;
                e.tile = p.request.nTile;
                Emit(std::move(e));
                continue;
            }
            DropAllPending();
            Apply(p);
            applied = true;
            break;
        }
        // Whatever remains is waiting; another round would find the same and the loop would not
        // end.
        if (!applied)
            break;
    }
}

void TableReferee::Advance() {
    CMainTable& t = *table_;
    if (!t.IsHandOpen() || !pending_.empty() || !(t.Status() & kStatusClaimPhase))
        return;
    const int32_t turn = t.GetTurnChair();
    // Half a second before the limit counts as up: 10 seconds give 9500 ms. In signed 64-bit form
    // a limit of 0 becomes -500 and is met at once, where unsigned arithmetic would wrap to a huge
    // wait.
    const bool timeUp = static_cast<int64_t>(t.Since(t.LastRemovalTick())) >=
                        static_cast<int64_t>(t.ClaimSeconds()) * 1000 - 500;
    bool allAnswered = true;
    for (int32_t i = 0; i < t.ChairCount(); ++i)
        allAnswered = allAnswered && t.ClaimAnswered(i);
    // Time or answers do not suffice alone: the table must also call the claim window over for the
    // chair that draws.
    if ((timeUp || allAnswered) && t.IsClaimWindowOver(turn))
        DoDraw(turn);
}

void TableReferee::DoDraw(int32_t chair) {
    CMainTable& t = *table_;
    // A negative position means that no tile was drawn: the hand ends without a winner and no draw
    // is reported.
    const int32_t position = t.DrawTile(chair);
    if (position < 0) {
        EndDrawn();
        return;
    }
    t.DrawPhase();
    RefereeEvent e;
    e.kind = RefereeEventKind::kDrawn;
    e.chair = chair;
    e.position = position;
    e.tile = t.CardAt(position);
    e.turnChair = t.GetTurnChair();
    Emit(std::move(e));
}

// Differs from DoDraw in that DrawPhase is not called and the event carries no position; a
// negative tile ends the hand in the same way.
void TableReferee::Replace(int32_t chair) {
    const int32_t tile = table_->GetReplacementTile(chair);
    if (tile < 0) {
        EndDrawn();
        return;
    }
    RefereeEvent e;
    e.kind = RefereeEventKind::kReplacement;
    e.chair = chair;
    e.tile = tile;
    e.turnChair = table_->GetTurnChair();
    Emit(std::move(e));
}

void TableReferee::Tick() {
    CLockGuard guard(table_->Lock());
    CMainTable& t = *table_;
    if (!t.IsHandOpen())
        return;
    // Waiting claims come first, because a draw would pass over the tile they want. Either step
    // can end the hand, hence the second check.
    RunPending();
    Advance();
    if (!t.IsHandOpen() || !pending_.empty())
        return;
    // Read after these steps, as Advance may just have drawn and changed the status.
    const int32_t status = t.Status();
    if ((status & kStatusOwnTurn) && !(status & (kStatusRobAddedKong | kStatusRobDiscardKong)) &&
        t.IsDiscardTimedOut()) {
        MJ_ACTION action{};
        t.MakeDefaultDiscard(&action);
        if (action.nTiles[0] >= 0)
            DoDiscard(t.GetTurnChair(), action.nTiles[0]);
    }
}

// ---- Hand end ----

void TableReferee::EndWon() {
    // The decided bit and the kind of end have to be set before Finish, whose call of FinishHand
    // passes on neither.
    table_->SetStatusBits(kStatusDecided);
    table_->SetEndType();
    Finish();
}

void TableReferee::EndDrawn() {
    table_->SetStatusBits(kStatusDecided);
    table_->SetEndDrawn(0);
    Finish();
}

void TableReferee::Finish() {
    CMainTable& t = *table_;
    std::vector<uint8_t> result(static_cast<size_t>(t.GetHandResultSize()), 0);
    t.FinishHand(result.data(), 0, 0, 0, &names_);
    t.EndHand(result.data(), 0);
    // Clears without sending dropped events, unlike DropAllPending.
    pending_.clear();
    // Copied first, because the event then takes the vector over.
    lastResult_ = result;
    RefereeEvent e;
    e.kind = RefereeEventKind::kHandEnded;
    e.record = std::move(result);
    Emit(std::move(e));
}
