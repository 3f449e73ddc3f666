// The readers of the server's table records on arbitrary bytes. The first byte picks the
// record (table state, hand start, hand result, claim request), the rest is the record. A
// record that reads must write back to the same bytes, and what the table game does with its
// fields (tile counting, claim tests on its hand, the replay of tail draws, a win test) must
// stay inside its arrays. A claim request that reads goes through every request check of a
// running table, which must refuse nonsense without reaching outside its arrays.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "rules/claim_request.h"
#include "rules/claims.h"
#include "rules/hu.h"
#include "rules/main_table.h"
#include "rules/table_records.h"
#include "rules/tiles.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Runs one tile list through the claim and win tests under two rule sets. Most results are
// dropped, because the aim is that the calls stay inside hand, out and counts for any tile values
// the record held.
void UseHand(const int32_t* hand, int32_t n, int32_t tile, int32_t j1, int32_t j2) {
    int32_t out[MJ_MAX_LIST_TILES];  // n is at most 36
    for (MJ_RULE_FLAGS rule : {MJ_GAME_RULE_FLAGS, MJ_RULE_JOKERS | 0x4 | 0x20u}) {
        MJ_PengTiles(hand, n, tile, j1, j2, rule, out);
        MJ_MnGangTiles(hand, n, tile, j1, j2, rule, out);
        MJ_ChiTiles(hand, n, tile, j1, j2, rule, out);
        // The peng, gang and chi calls share out, so this counts what it holds after the chi call.
        Check(CountValidInts(out, n) <= n);
        MJ_AnGangInHand(hand, n, j1, j2, rule, out);
        // Zeroed for each rule set, so the second count does not start from the tiles of the
        // first.
        int32_t counts[64] = {};
        const int32_t tiles = MJ_CountTiles(hand, n, counts, rule);
        // Longer lists, such as a 36-tile discard pool, are counted but skip the win test.
        if (tiles <= 14) {
            HU_DETAILS d;
            if (MJ_CanHu(counts, tile, j1, j2, rule, 0x10000f0, &d, MJ_HU_SELF_DRAWN)) {
                Check(d.nUnits >= 0 && d.nUnits <= HU_MAX_UNITS);
            }
        }
    }
}

void UseHeader(const TABLE_HEADER& h) {
    (void)h.szHandId.Utf8();
    // Both values are passed by address and carry the replay from one draw to the next. The loop
    // ends when counter reaches nTailDrawn, so MJ_GetWallTail has to move it forward; a zero or
    // negative nTailDrawn draws nothing.
    int32_t counter = 0, skipped = 0;
    while (counter < h.nTailDrawn) {
        const int32_t at =
            MJ_GetWallTail(h.nWallStart, h.nIndicatorPos, MJ_WALL_POSITIONS, &counter, &skipped);
        Check(at >= 0 && at < MJ_WALL_POSITIONS);
    }
}

// Call this after a successful read, when data is known to hold need bytes. The output buffer has
// exactly that size, so a writer that goes past the record is caught by the sanitizer, and one
// that stops short fails the length check.
template <class Record>
void CheckRewrite(const Record& r, size_t (*write)(const Record&, void*, size_t),
                  const uint8_t* data, size_t need) {
    std::vector<uint8_t> again(need);
    Check(write(r, again.data(), again.size()) == need);
    Check(std::memcmp(again.data(), data, need) == 0);
}

// A table of this game in the banker's first turn, dealt the same way every time.
class FixedChance : public CTableRandom {
public:
    // The same value for every bound, which together with the fixed dice and the fixed clock below
    // makes a failing claim input repeatable.
    int32_t Below(int32_t) override { return 2; }
    void Dice(int32_t* d1, int32_t* d2, int32_t) override { *d1 = 3, *d2 = 4; }
};

CMainTable& RunningTable() {
    // Built on the first claim input and kept for the whole process. Later inputs meet the same
    // table, and nothing here resets it between them.
    static CMainTable* table = [] {
        auto* t = new CMainTable(-1, -1, 1, 4, 0xa0002209, 0, 3, 136, 4, 32, 0, 38, 10, 38, nullptr,
                                 20, 0x7fffffff, 2, 400, 0, 100, 10, 100, 0x1010b086, 0x611000,
                                 CMainTable::GetTileSuit, CMainTable::GetTileFace, MJ_IsFlower,
                                 MJ_IsHonour, MJ_IsJoker, MJ_SubstituteDefault);
        t->SetRandomSource(std::make_shared<FixedChance>());
        t->SetTickSource([] { return 1000u; });
        // Users 100 to 103 take chairs 0 to 3. Each is handed to the table before SeatUser refers
        // to it by its id.
        for (int32_t c = 0; c < 4; ++c) {
            auto user = std::make_unique<CTableUser>();
            user->nUserId = 100 + c;
            t->AddUser(std::move(user));
            t->SeatUser(c, 100 + c);
        }
        STAKE_PARAMS p;
        p.nBaseScoreRequest = 1;
        // The score and count limits are opened to the full int32 range, so that none of them
        // stands in the way of the start.
        p.nMinScore = INT32_MIN;
        p.nMaxScore = INT32_MAX;
        p.nMostStarts = p.nMostHands = INT32_MAX;
        t->CheckStart(nullptr, p);
        return t;
    }();
    return *table;
}

void UseClaim(const CLAIM_REQUEST& r) {
    CMainTable& t = RunningTable();
    t.IsValidKongRequest(r);
    t.IsValidPeng(r);
    t.IsValidChi(r);
    t.IsValidMnGang(r);
    t.IsValidAnGang(r);
    t.IsValidPnGang(r);
    t.IsValidHua(r);
    // ValidateHu takes a pointer to non-const, so it works on a copy and the two calls after it
    // still see the request as it was read.
    CLAIM_REQUEST copy = r;
    t.ValidateHu(&copy);
    t.MayClaimNow(r.nChair, r.nFrom);
    t.FindPung(r.nChair, r.nHand, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The remainder makes every first byte useful: 4 selects the table state as 0 does, and 7 the
    // claim request. Remainder 2 has no test of its own and lands in the final else.
    const int kind = data[0] % 4;
    ++data;
    --size;
    std::string reason;
    if (kind == 0) {
        TABLE_STATE_RECORD s;
        if (!ReadTableStateRecord(data, size, &s, &reason)) {
            // A reader that refuses a record must also say why; the other kinds are held to the
            // same rule.
            Check(!reason.empty());
            return 0;
        }
        CheckRewrite(s, WriteTableStateRecord, data, TABLE_STATE_RECORD_SIZE);
        UseHeader(s.header);
        for (int c = 0; c < 4; ++c) {
            // These bounds are checked before UseHand reads that many entries and writes its lists
            // into a fixed array.
            Check(s.melds.nDiscardCount[c] <= 36 && s.nHandCount[c] <= 32);
            UseHand(s.melds.nDiscards[c], s.melds.nDiscardCount[c], s.header.nIndicatorTile,
                    s.header.nJoker1, s.header.nJoker2);
        }
        // All 32 slots go in, whatever the hand count says, so unused slots with odd values are
        // tested as well.
        UseHand(s.nOwnHand, 32, s.melds.nDiscards[0][0], s.header.nJoker1, s.header.nJoker2);
    } else if (kind == 1) {
        HAND_START_RECORD s;
        if (!ReadHandStartRecord(data, size, &s, &reason)) {
            Check(!reason.empty());
            return 0;
        }
        CheckRewrite(s, WriteHandStartRecord, data, HAND_START_RECORD_SIZE);
        UseHeader(s.header);
        UseHand(s.nOwnHand, 32, s.header.nIndicatorTile, s.header.nJoker1, s.header.nJoker2);
    } else if (kind == 3) {
        CLAIM_REQUEST r;
        if (!ReadClaimRequest(data, size, &r, &reason)) {
            Check(!reason.empty());
            return 0;
        }
        uint8_t again[CLAIM_REQUEST_SIZE];
        Check(WriteClaimRequest(r, again, sizeof(again)) == CLAIM_REQUEST_SIZE);
        Check(std::memcmp(again, data, CLAIM_REQUEST_SIZE) == 0);
        UseClaim(r);
    } else {
        HAND_RESULT r;
        if (!ReadHandResultRecord(data, size, &r, &reason)) {
            Check(!reason.empty());
            return 0;
        }
        // The result record varies in length: its entry count decides how many bytes the rewrite
        // must reproduce.
        const int32_t n = r.record.product.nEntries;
        CheckRewrite(r, WriteHandResultRecord, data, HandResultSize(n));
        for (const auto& name : r.record.base.szLevelName)
            (void)name.Utf8();
        (void)r.record.product.szFanNames.Utf8();
        for (int c = 0; c < 4; ++c) {
            UseHand(r.record.product.nHands[c], r.record.product.nHandCount[c],
                    r.record.mahjong.nWinTile, -1, -1);
        }
        // -1 is accepted next to the four chairs 0 to 3.
        for (int i = 0; i < n; ++i)
            Check(r.entries[i].nChair >= -1 && r.entries[i].nChair <= 3);
    }
    return 0;
}
