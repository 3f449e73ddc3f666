/*
 * Keeps the table state and the last hand's result for the product and answers questions about
 * them, in three layers: seat arithmetic, word getters over the raw records, and the store that
 * fills those records. Incoming bytes go through a record reader into a local copy first, and the
 * stored record changes only when the reader accepts them. The getters then read words by byte
 * offset, so they follow the wire layout and not the field names. The own seat, names, sounds and
 * screen size come from the application object, with neutral values while there is none. Start
 * data updates part of a state already held, whereas table state and result data replace the whole
 * record.
 */
#include "client/app/game_data.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "client/app/game_app.h"
#include "client/app/seat_sides.h"
#include "rules/record_io.h"

using table_record::Get32;

// The store's records have the wire layout (asserted with the records); on this host a word
// in memory is the wire word.
static_assert(std::endian::native == std::endian::little);

// ---- chair mapper ----

int CChairMapper::OwnChair() const {
    CGameApp* app = GetGameApp();
    return app ? app->GetChairNo() : 0;
}

// The count is the modulus of NextChair and PrevChair, so only 3 and 4 are let in. Any other value
// is logged and the old count stays in force.
void CChairMapper::SetPlayerCount(int count) {
    if (count != 3 && count != 4) {
        LogPrintf("game data: player count %d refused, it stays %d", count, player_count_);
        return;
    }
    player_count_ = count;
}

// The ring closes at the player count: with three players chair 2 is followed by chair 0, with
// four by chair 3. A chair that IsSeatChair refuses gives -1.
int CChairMapper::NextChair(int chair) {
    if (!IsSeatChair(chair)) {
        return -1;
    }
    return (chair + 1) % player_count_;
}

int CChairMapper::PrevChair(int chair) {
    if (!IsSeatChair(chair)) {
        return -1;
    }
    // The count is added before subtracting because the remainder of a negative number is negative
    // in C++: with four players chair 0 gives (4 + 0 - 1) % 4 = 3.
    return (player_count_ + chair - 1) % player_count_;
}

// Sides are counted over four places even when three play, so the player count plays no part here:
// side 3 gives (3 + 2) % 4 = 1.
int CChairMapper::OppositeSide(int side) {
    if (side < 0) {
        return -1;
    }
    return (side + 2) % 4;
}

int CChairMapper::ChairToSide(int chair) {
    const int own = OwnChair();
    if (chair < 0) {
        return -1;
    }
    // With no own chair the opposite one is passed as -2, a value that a chair reaching this point
    // cannot equal, since negative chairs have already returned.
    return seat_sides::SideOfChair(chair, own, NextChair(own), PrevChair(own),
                                   own >= 0 ? (own + 2) % 4 : -2);
}

int CChairMapper::SideToChair(int side) {
    const int own = OwnChair();
    return seat_sides::ChairOfSide(side, own, NextChair(own), PrevChair(own),
                                   own >= 0 ? (own + 2) % 4 : -1);
}

// With three players side 1 is stepped over, so the round runs 0, 2, 3, 0. PrevSide has the
// matching exception at side 2; the two must change together to stay inverse.
int CChairMapper::NextSide(int side) {
    if (side < 0) {
        return -1;
    }
    if (player_count_ == 3 && side == 0) {
        return 2;
    }
    return (side + 1) % 4;
}

int CChairMapper::PrevSide(int side) {
    if (side < 0) {
        return -1;
    }
    if (player_count_ == 3 && side == 2) {
        return 0;
    }
    return (side + 3) % 4;
}

// The results go through locals first, so a caller that wants just one of the sides may pass null
// for the other.
void CChairMapper::GetFlankSides(int side, int* a, int* b) {
    int first = -1;
    int second = -1;
    seat_sides::FlankSides(player_count_, side, &first, &second);
    if (a) {
        *a = first;
    }
    if (b) {
        *b = second;
    }
}

void CChairMapper::GetOtherSides(int side, int* a, int* b) {
    seat_sides::OtherSides(side, a, b);
}

int CChairMapper::GetTablePaneWidth() {
    // The frame keeps the table pane's size as the pane recorded it.
    CGameApp* app = GetGameApp();
    IGameMainWindow* frame = app ? app->GetMainWnd() : nullptr;
    return frame ? frame->GetTablePaneWidth() : 0;
}

int CChairMapper::GetTablePaneHeight() {
    CGameApp* app = GetGameApp();
    IGameMainWindow* frame = app ? app->GetMainWnd() : nullptr;
    return frame ? frame->GetTablePaneHeight() : 0;
}

int CChairMapper::PlaySound(int sound_id, unsigned flags) {
    CGameApp* app = GetGameApp();
    return app ? app->PlaySound(sound_id, flags) : 0;
}

// ---- mahjong level ----

int CMJGameData::SetStartData(const void*, size_t) {
    return 0;
}

int CMJGameData::SetResultData(const void*, size_t) {
    return 0;
}

// The offset is in bytes from the start of the record, and the whole four-byte word must lie
// inside it. Zero is returned for a missing record or a bad offset as well as for a word that is
// zero; a caller that needs the difference must test GetTableState itself, as HasStartWord144
// does.
int CMJGameData::StateWord(size_t offset) {
    const TABLE_STATE_RECORD* state = GetTableState();
    if (!state || offset + 4 > TABLE_STATE_RECORD_SIZE) {
        return 0;
    }
    return Get32(reinterpret_cast<const uint8_t*>(state) + offset);
}

// Works like StateWord but covers the fixed part of the result only. The entries that follow it
// are out of reach here and are found through FindResultEntry.
int CMJGameData::ResultWord(size_t offset) {
    const HAND_RESULT* result = GetResultRecord();
    if (!result || offset + 4 > HAND_RESULT_RECORD_SIZE) {
        return 0;
    }
    return Get32(reinterpret_cast<const uint8_t*>(&result->record) + offset);
}

int CMJGameData::GetStartWord112() {
    return StateWord(112);
}
// The word counts as present unless it is -1. The record is tested first because StateWord gives 0
// without one, which would pass as present.
int CMJGameData::HasStartWord144() {
    return GetTableState() && StateWord(144) != -1 ? 1 : 0;
}
int CMJGameData::GetStartFlag256() {
    return (StateWord(56) & 0x100) ? 1 : 0;
}
int CMJGameData::GetStartFlag1() {
    return (StateWord(56) & 0x1) ? 1 : 0;
}
int CMJGameData::GetStartWord108() {
    return StateWord(108);
}
int CMJGameData::GetStartWord116() {
    return StateWord(116);
}
// Gives the word as it stands, not reduced to 0 or 1, so test it against zero.
int CMJGameData::IsSilverMode() {
    return StateWord(84);
}
int CMJGameData::GetStartWord120() {
    return StateWord(120);
}
int CMJGameData::GetStartWord124() {
    return StateWord(124);
}
int CMJGameData::IsNoQuitMode() {
    return StateWord(88);
}
int CMJGameData::IsDrawnHand() {
    return (ResultWord(0) & 0x2) ? 1 : 0;
}
int CMJGameData::GetResultFlag2000000() {
    return (ResultWord(0) & 0x2000000) ? 1 : 0;
}
int CMJGameData::GetResultFlag1000000() {
    return (ResultWord(0) & 0x1000000) ? 1 : 0;
}
int CMJGameData::GetResultFlag4000000() {
    return (ResultWord(0) & 0x4000000) ? 1 : 0;
}
// A missing result gives -1 here, because the 0 from ResultWord would read as chair 0.
int CMJGameData::GetWinnerChair() {
    return GetResultRecord() ? ResultWord(680) : -1;
}
int CMJGameData::GetStartFlags() {
    return StateWord(56);
}
// Replaces the whole field, not single bits. Without a table state the value is dropped silently.
void CMJGameData::SetStartFlags(int value) {
    if (TABLE_STATE_RECORD* state = GetTableState()) {
        state->header.nStatus = value;
    }
}
int CMJGameData::GetBankerChair() {
    return StateWord(44);
}
int CMJGameData::GetStartWord48() {
    return StateWord(48);
}
int CMJGameData::GetStartWord52() {
    return StateWord(52);
}
int CMJGameData::GetStartWord152() {
    return StateWord(152);
}
int CMJGameData::GetStartWord128() {
    return StateWord(128);
}
int CMJGameData::GetStartWord148() {
    return StateWord(148);
}
// The four values are consecutive words at offsets 92, 96, 100 and 104; without a table state all
// four read as 0.
void CMJGameData::GetDice(int out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = StateWord(92 + 4 * i);
    }
}
int CMJGameData::GetBaseScore() {
    return StateWord(40);
}
int CMJGameData::GetBaseSilver() {
    return StateWord(36);
}
int CMJGameData::GetHandNo() {
    return StateWord(32);
}
int CMJGameData::GetStartWord144() {
    return StateWord(144);
}
int CMJGameData::GetJokerWallPos() {
    return StateWord(132);
}
int CMJGameData::GetJokerTile() {
    return StateWord(136);
}
int CMJGameData::GetStartWord140() {
    return StateWord(140);
}
int CMJGameData::GetStartWord60() {
    return StateWord(60);
}
// This level has no tiles to list: every slot becomes -1, the end mark, and the count is 0. The
// product level overrides the answer with real lists and falls back on the result version for a
// chair out of range.
int CMJGameData::GetOwnHandList(int out[32]) {
    for (int i = 0; i < 32; ++i) {
        out[i] = -1;
    }
    return 0;
}
int CMJGameData::GetResultHandList(int, int out[32]) {
    for (int i = 0; i < 32; ++i) {
        out[i] = -1;
    }
    return 0;
}
int CMJGameData::GetHandCount(int) {
    return 0;
}
int CMJGameData::GetStartWord76() {
    return StateWord(76);
}
int CMJGameData::GetStartWord72() {
    return StateWord(72);
}
int CMJGameData::GetStartWord156() {
    return StateWord(156);
}
int CMJGameData::GetStartWord160() {
    return StateWord(160);
}

int CMJGameData::ScreenWidth() const {
    CGameApp* app = GetGameApp();
    return app ? app->Ui().ScreenWidth() : 0;
}

int CMJGameData::ScreenHeight() const {
    CGameApp* app = GetGameApp();
    return app ? app->Ui().ScreenHeight() : 0;
}

// The application's own flag decides when there is one. Without it ScreenHeight has no screen to
// ask and gives 0, so the comparison answers 1.
int CMJGameData::IsSmallScreen() const {
    CGameApp* app = GetGameApp();
    return app ? app->IsSmallScreen() : (ScreenHeight() <= 600 ? 1 : 0);
}

// Computed from the screen width, unlike GetTablePaneWidth, which asks the frame for the recorded
// size. Multiplying comes first because 14 / 18 alone is 0 in integers: 1024 gives 14336 / 18 =
// 796, or 786 on a small screen.
int CMJGameData::GetLayoutTablePaneWidth() {
    const int width = ScreenWidth() * 14 / 18;
    return IsSmallScreen() ? width - 10 : width;
}

int CMJGameData::GetScorePaneHeight() {
    return ScreenHeight() / 6;
}

int CMJGameData::GetOperatePaneHeight() {
    return IsSmallScreen() && seat_word_3_ == 2 ? 72 : 36;
}

// A fixed part plus one row per player: four players need 4 * 32 + 72 = 200 pixels, or 4 * 16 + 56
// = 120 on a small screen.
int CMJGameData::GetPlayerPaneHeight() {
    return IsSmallScreen() ? player_count_ * 16 + 56 : player_count_ * 32 + 72;
}

int CMJGameData::GetAdvertPaneHeight() {
    return IsSmallScreen() ? player_count_ * 16 + 68 : player_count_ * 24 + 68;
}

// ---- product level ----

CMainGameData::CMainGameData() {
    std::memset(&state_, 0, sizeof(state_));
    std::memset(&result_, 0, sizeof(result_));
}

// The pointer leads into the live state just past its header. Writes through it skip the checks of
// SetTableStateData, and a later accepted state overwrites them.
uint8_t* CMainGameData::GetTableStateBody() {
    return reinterpret_cast<uint8_t*>(&state_) + TABLE_HEADER_SIZE;
}

int CMainGameData::SetTableStateData(const void* data, size_t size) {
    // A short reply is taken as far as it goes; the rest reads as zero.
    uint8_t padded[TABLE_STATE_RECORD_SIZE] = {};
    // Bytes beyond the record size are ignored, and null data counts as no bytes, which leaves an
    // all-zero record for the reader to judge.
    const size_t n = data ? std::min(size, TABLE_STATE_RECORD_SIZE) : 0;
    if (n) {
        std::memcpy(padded, data, n);
    }
    TABLE_STATE_RECORD record;
    std::string reason;
    if (!ReadTableStateRecord(padded, sizeof(padded), &record, &reason)) {
        LogPrintf("game data: table state of %zu bytes refused: %s", size, reason.c_str());
        return 0;
    }
    state_ = record;
    return 1;
}

// Start data is merged into the state held, so it has to come after the table state it belongs to;
// a later SetTableStateData replaces everything merged here. Nothing is touched until the reader
// has accepted the bytes.
int CMainGameData::SetStartData(const void* data, size_t size) {
    HAND_START_RECORD start;
    std::string reason;
    if (!ReadHandStartRecord(data, size, &start, &reason)) {
        LogPrintf("game data: hand start of %zu bytes refused: %s", size, reason.c_str());
        return 0;
    }
    // Melds, discards, score history and the chair words keep their values.
    state_.header = start.header;
    std::memcpy(state_.nHandCount, start.nHandCount, sizeof(state_.nHandCount));
    std::memcpy(state_.nOwnHand, start.nOwnHand, sizeof(state_.nOwnHand));
    std::memcpy(state_.melds.nFlowers, start.nFlowers, sizeof(state_.melds.nFlowers));
    std::memcpy(state_.melds.nFlowerCount, start.nFlowerCount, sizeof(state_.melds.nFlowerCount));
    state_.nIndicatorPos2 = start.nIndicatorPos2;
    return 1;
}

int CMainGameData::SetResultData(const void* data, size_t size) {
    // This check also guards the steps below: the count at offset 724 lies within the fixed part,
    // and the unsigned subtraction for the entries present would wrap around on a shorter size.
    if (!data || size < HAND_RESULT_RECORD_SIZE) {
        LogPrintf("game data: hand result of %zu bytes refused: it needs %zu", data ? size : 0,
                  HAND_RESULT_RECORD_SIZE);
        return 0;
    }
    // More entries than the store holds, or than the record brings, are cut: the reader sees
    // the fixed part with the count it can keep and just those entries.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int32_t announced = Get32(bytes + 724);
    // The division drops an incomplete entry at the end. If 5 entries are announced but the bytes
    // hold three and a half, present is 3 and 3 are kept, provided the store's limit allows it.
    const size_t present = (size - HAND_RESULT_RECORD_SIZE) / RESULT_ENTRY_SIZE;
    int32_t n = announced < 0 ? 0 : announced;
    if (n > RESULT_MAX_ENTRIES) {
        n = RESULT_MAX_ENTRIES;
    }
    if (static_cast<size_t>(n) > present) {
        n = static_cast<int32_t>(present);
    }
    if (n != announced) {
        LogPrintf("game data: hand result announces %d entries, %d kept", announced, n);
    }
    uint8_t cut[HAND_RESULT_RECORD_SIZE + RESULT_MAX_ENTRIES * RESULT_ENTRY_SIZE];
    const size_t keep = HandResultSize(n);
    std::memcpy(cut, bytes, keep);
    // The count in the copy must match the shortened length, otherwise the reader would be told of
    // entries that were cut off.
    table_record::Put32(cut + 724, n);
    HAND_RESULT result;
    std::string reason;
    if (!ReadHandResultRecord(cut, keep, &result, &reason)) {
        LogPrintf("game data: hand result of %zu bytes refused: %s", size, reason.c_str());
        return 0;
    }
    // The reader leaves the entries it did not read zero, so an older, longer result leaves
    // nothing behind.
    result_ = result;
    result_entries_ = n;
    return 1;
}

// The search stops at the kept count because the unused entries are zero and would match chair 0.
// The pointer leads into the stored result, so its contents change with the next accepted
// SetResultData.
const RESULT_ENTRY* CMainGameData::FindResultEntry(int chair) const {
    for (int i = 0; i < result_entries_; ++i) {
        if (result_.entries[i].nChair == chair) {
            return &result_.entries[i];
        }
    }
    return nullptr;
}

// The 16 words are four groups of four: 0 to 3 last score, 4 to 7 total score, 8 to 11 last
// silver, 12 to 15 total silver.
void CMainGameData::SetScoreHistory(const int32_t words[16], const int32_t history[4][100]) {
    std::memcpy(state_.nLastScore, words, 4 * sizeof(int32_t));
    std::memcpy(state_.nTotalScore, words + 4, 4 * sizeof(int32_t));
    std::memcpy(state_.nLastSilver, words + 8, 4 * sizeof(int32_t));
    std::memcpy(state_.nTotalSilver, words + 12, 4 * sizeof(int32_t));
    std::memcpy(state_.nScoreHistory, history, sizeof(state_.nScoreHistory));
}

namespace {

// Copies all 32 slots, even those after the end mark, and returns the position of the first -1.
// The list 5, 9, -1, 7 gives 2 while out[3] is still 7. A list without -1 counts as full, 32.
int CountBeforeEnd(const int32_t* list, int out[32]) {
    int count = 32;
    for (int i = 0; i < 32; ++i) {
        out[i] = list[i];
        if (list[i] == -1 && count == 32) {
            count = i;
        }
    }
    return count;
}

}  // namespace

int CMainGameData::GetOwnHandList(int out[32]) {
    return CountBeforeEnd(state_.nOwnHand, out);
}

int CMainGameData::GetResultHandList(int chair, int out[32]) {
    if (chair < 0 || chair >= 4) {
        return CMJGameData::GetResultHandList(chair, out);
    }
    return CountBeforeEnd(result_.record.product.nHands[chair], out);
}

int CMainGameData::GetHandCount(int chair) {
    return chair >= 0 && chair < 4 ? state_.nHandCount[chair] : 0;
}

std::string CMainGameData::ChairPlayerName(int chair) const {
    CGameApp* app = GetGameApp();
    return app ? app->GetChairPlayerName(chair) : std::string();
}

// The mode selects amount and unit together, so silver is never shown with the score's unit. The
// text is cut at the buffer's 511 bytes if names run long.
std::string CMainGameData::GetBankerSummary() {
    const bool silver = IsSilverMode() != 0;
    char text[512];
    std::snprintf(text, sizeof(text),
                  "【第%d局】庄：<c=255>%s <>\r\n         %s：<c=255>%d<> %s\r\n", GetHandNo(),
                  ChairPlayerName(GetBankerChair()).c_str(), GetBaseLabel().c_str(),
                  silver ? GetBaseSilver() : GetBaseScore(), silver ? "两" : "分");
    return text;
}

// A drawn hand returns early, without names. Otherwise every chair with a positive nWon is listed,
// as several can win one hand; the comma goes before each name but the first, giving "A,B" for two
// winners.
std::string CMainGameData::GetHandSummary() {
    char text[512];
    const int hand_no = GetHandNo();
    if (IsDrawnHand()) {
        std::snprintf(text, sizeof(text), "【第%d局】流局。<>\r\n", hand_no);
        return text;
    }
    std::string names;
    bool first = true;
    for (int chair = 0; chair < 4; ++chair) {
        if (result_.record.mahjong.nWon[chair] > 0) {
            names += first ? "" : ",";
            names += ChairPlayerName(chair);
            first = false;
        }
    }
    std::snprintf(text, sizeof(text), "【第%d局】胡：<c=255>%s <>\r\n", hand_no, names.c_str());
    return text;
}
