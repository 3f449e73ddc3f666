// The layouts of the server's notification records, stated once: for every id the dispatch
// knows, the fewest bytes its record must hold and the fields its handler reads at fixed
// offsets (little-endian 32-bit words, texts from an offset up to their NUL inside the
// record, arrays of words). kNotifyLayouts below lists every id with its minimum length; the
// dispatch drops a record shorter than that with a log line before its handler runs.
//
// Handlers read a record only through NotifyRecord<Layout>, whose reads name a field of the
// layout and are checked at compile time to lie inside the layout's minimum length: a read
// and the length check cannot disagree. Parts that repeat (score entries, time periods) are
// described by their start, stride and fields, and their count is cut to the record by the
// handler before it reads them.
//
// Minimum lengths beyond the handler's own reads come from what reads the record after it:
// a parser of a whole record (hand start, hand result, the hall player), or the pane or the
// table game a record is forwarded to. Ids whose records go to the table game as they are
// carry 0: the table game checks each against its own reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/hall/hall_records.h"
#include "rules/record_io.h"
#include "rules/table_records.h"

// Notification ids.
namespace notify_id {
constexpr uint32_t kQuitRequest = 400006;
constexpr uint32_t kQuitReply = 400007;
constexpr uint32_t kChairFlags = 400009;
constexpr uint32_t kScoreHistory = 400010;
constexpr uint32_t kPlayerReady = 201160;
constexpr uint32_t kHandStart = 211040;
constexpr uint32_t kHandResult = 211080;
constexpr uint32_t kWaitForSeat = 211300;
constexpr uint32_t kRankingText = 211400;
constexpr uint32_t kLookAtHandAsk = 221050;
constexpr uint32_t kLookAtHandAnswer = 221160;
constexpr uint32_t kTileDiscarded = 221170;
constexpr uint32_t kHandDealt = 221200;
constexpr uint32_t kTileDrawn = 229160;
constexpr uint32_t kClaimWindowClosed = 229165;
constexpr uint32_t kPungAnnounced = 229170;
constexpr uint32_t kChowAnnounced = 229175;
constexpr uint32_t kKongAnnounced = 229180;
constexpr uint32_t kPung = 229185;
constexpr uint32_t kChow = 229190;
constexpr uint32_t kKongExposed = 229195;
constexpr uint32_t kKongConcealed = 229197;
constexpr uint32_t kKongAdded = 229199;
constexpr uint32_t kFlower = 229210;
constexpr uint32_t kConnectionBroken = 229405;
constexpr uint32_t kPlayerOnline = 229500;
constexpr uint32_t kPlayerCall = 201200;
constexpr uint32_t kChatText = 201210;
constexpr uint32_t kGameAborted = 211000;
constexpr uint32_t kPlayerLeave = 211010;
constexpr uint32_t kPlayerSit = 211011;
constexpr uint32_t kLookerLeft = 211020;
constexpr uint32_t kHallRelay = 211025;
constexpr uint32_t kTablePlayers = 211028;
constexpr uint32_t kScores = 211030;
constexpr uint32_t kSilverShort = 211110;
constexpr uint32_t kScoreShort = 211130;
constexpr uint32_t kScoreOverLimit = 211132;
constexpr uint32_t kPlayerBoutLimit = 211134;
constexpr uint32_t kTableBoutLimit = 211136;
constexpr uint32_t kTimeWindowClosed = 211137;
constexpr uint32_t kServerText = 211138;
constexpr uint32_t kChatMessage = 211200;
constexpr uint32_t kResultLink = 211410;
}  // namespace notify_id

// A field a handler reads: its offset and width in bytes (a text's width is 0: it may be
// empty, and is read up to its NUL, the record's end or the caller's limit).
struct NotifyField {
    size_t offset;
    size_t width;
};
constexpr NotifyField NotifyWord(size_t offset) {
    return {offset, 4};
}
constexpr NotifyField NotifyWords(size_t offset, size_t count) {
    return {offset, 4 * count};
}
constexpr NotifyField NotifyText(size_t offset) {
    return {offset, 0};
}

namespace notify_layout {

using namespace notify_id;

// Records that only a parser of the whole record or a forward reads.
template <uint32_t Id, size_t MinLength>
struct Whole {
    static constexpr uint32_t kId = Id;
    static constexpr size_t kMinLength = MinLength;
};

struct QuitRequest {
    static constexpr uint32_t kId = kQuitRequest;
    static constexpr size_t kMinLength = 16;
    static constexpr NotifyField kUser = NotifyWord(0);
    static constexpr NotifyField kReason = NotifyText(16);
    static constexpr size_t kReasonMax = 63;  // bytes of GBK text
};
struct QuitReply {
    static constexpr uint32_t kId = kQuitReply;
    static constexpr size_t kMinLength = 24;
    static constexpr NotifyField kAnswerer = NotifyWord(0);
    static constexpr NotifyField kRequester = NotifyWord(16);
    static constexpr NotifyField kAgrees = NotifyWord(20);
};
using ChairFlags = Whole<kChairFlags, 16>;  // the table game's chair states
struct ScoreHistory {
    static constexpr uint32_t kId = kScoreHistory;
    static constexpr size_t kMinLength = 80 + 1600;
    static constexpr NotifyField kWords = NotifyWords(16, 16);  // the last four: the totals
    static constexpr size_t kChairHistoryAt = 80;
    static constexpr size_t kHands = 100;
    static constexpr NotifyField kHistory = NotifyWords(kChairHistoryAt, 4 * kHands);
};
struct PlayerReady {
    static constexpr uint32_t kId = kPlayerReady;
    static constexpr size_t kMinLength = 16;
    static constexpr NotifyField kChair = NotifyWord(12);
};
using HandStart = Whole<kHandStart, HAND_START_RECORD_SIZE>;
using HandResult = Whole<kHandResult, HAND_RESULT_RECORD_SIZE>;
using WaitForSeat = Whole<kWaitForSeat, 0>;
struct RankingText {
    static constexpr uint32_t kId = kRankingText;
    static constexpr size_t kMinLength = 32;
    static constexpr NotifyField kAddress = NotifyText(32);
};
struct LookAtHandAsk {
    static constexpr uint32_t kId = kLookAtHandAsk;
    static constexpr size_t kMinLength = 4;
    static constexpr NotifyField kAsker = NotifyWord(0);
};
using LookAtHandAnswer = Whole<kLookAtHandAnswer, 24>;  // the chat pane and the table game
struct PlayerCall {
    static constexpr uint32_t kId = kPlayerCall;
    static constexpr size_t kMinLength = 20;
    static constexpr NotifyField kCalled = NotifyWord(16);
};
using ChatText = Whole<kChatText, 48>;        // the chat pane
using ChatMessage = Whole<kChatMessage, 36>;  // the chat pane
struct GameAborted {
    static constexpr uint32_t kId = kGameAborted;
    static constexpr size_t kMinLength = 28;
    static constexpr NotifyField kChair = NotifyWord(4);
    static constexpr NotifyField kForced = NotifyWord(8);
    static constexpr NotifyField kScoreChange = NotifyWord(20);
    static constexpr NotifyField kSilverChange = NotifyWord(24);
};
struct PlayerLeave {
    static constexpr uint32_t kId = kPlayerLeave;
    static constexpr size_t kMinLength = 32;
    static constexpr NotifyField kUser = NotifyWord(0);
    static constexpr NotifyField kChair = NotifyWord(4);
    static constexpr NotifyField kTable = NotifyWord(28);
};
// A whole HALL_PLAYER, parsed after its chair is checked.
struct PlayerSit {
    static constexpr uint32_t kId = kPlayerSit;
    static constexpr size_t kMinLength = sizeof(HALL_PLAYER);
    static constexpr NotifyField kChair = NotifyWord(16);
};
struct LookerLeft {
    static constexpr uint32_t kId = kLookerLeft;
    static constexpr size_t kMinLength = 4;
    static constexpr NotifyField kUser = NotifyWord(0);
};
struct HallRelay {
    static constexpr uint32_t kId = kHallRelay;
    static constexpr size_t kMinLength = 4;
    static constexpr NotifyField kWord = NotifyWord(0);
};
// The head (table at 4, count at 8, user ids by chair from 12), the players from 64, then a
// hand start.
struct TablePlayers {
    static constexpr uint32_t kId = kTablePlayers;
    static constexpr size_t kMinLength = 64;
    static constexpr NotifyField kCount = NotifyWord(8);
    static constexpr size_t kPlayersAt = 64;
    static constexpr size_t kPlayerSize = sizeof(HALL_PLAYER);
};
// A count, then that many entries of 52 bytes from offset 4.
struct Scores {
    static constexpr uint32_t kId = kScores;
    static constexpr size_t kMinLength = 4;
    static constexpr NotifyField kCount = NotifyWord(0);
    static constexpr size_t kEntriesAt = 4;
    static constexpr size_t kEntrySize = 52;
    // Offsets inside an entry.
    static constexpr NotifyField kEntryUser = NotifyWord(16);
    static constexpr NotifyField kEntryScore = NotifyWord(24);
    static constexpr NotifyField kEntrySilver = NotifyWord(28);
    static constexpr NotifyField kEntryLevel = NotifyWord(32);
    static constexpr NotifyField kEntryLevelName = {36, 16};
};
// A user whose silver or score ended the table.
template <uint32_t Id>
struct UserLimit {
    static constexpr uint32_t kId = Id;
    static constexpr size_t kMinLength = 4;
    static constexpr NotifyField kUser = NotifyWord(0);
};
using SilverShort = UserLimit<kSilverShort>;
using ScoreShort = UserLimit<kScoreShort>;
using ScoreOverLimit = UserLimit<kScoreOverLimit>;
struct PlayerBoutLimit {
    static constexpr uint32_t kId = kPlayerBoutLimit;
    static constexpr size_t kMinLength = 16;
    static constexpr NotifyField kUser = NotifyWord(0);
    static constexpr NotifyField kLimit = NotifyWord(12);
};
struct TableBoutLimit {
    static constexpr uint32_t kId = kTableBoutLimit;
    static constexpr size_t kMinLength = 12;
    static constexpr NotifyField kLimit = NotifyWord(8);
};
// A count of periods (at most 8): period i begins with the word at 28 + 4i and ends with the
// word at 60 + 4i.
struct TimeWindowClosed {
    static constexpr uint32_t kId = kTimeWindowClosed;
    static constexpr size_t kMinLength = 12;
    static constexpr NotifyField kCount = NotifyWord(8);
    static constexpr int kPeriodsMax = 8;
    static constexpr size_t kBeginsAt = 28;
    static constexpr size_t kEndsAt = 60;
};
struct ServerText {
    static constexpr uint32_t kId = kServerText;
    static constexpr size_t kMinLength = 8;
    static constexpr NotifyField kText = NotifyText(8);
};
// "message|address" (GBK).
struct ResultLink {
    static constexpr uint32_t kId = kResultLink;
    static constexpr size_t kMinLength = 32;
    static constexpr NotifyField kText = NotifyText(32);
};
using ConnectionBroken = Whole<kConnectionBroken, 0>;
// Forwarded to the table game as they come.
using TileDiscarded = Whole<kTileDiscarded, 0>;
using HandDealt = Whole<kHandDealt, 0>;
using TileDrawn = Whole<kTileDrawn, 0>;
using ClaimWindowClosed = Whole<kClaimWindowClosed, 0>;
using PungAnnounced = Whole<kPungAnnounced, 0>;
using ChowAnnounced = Whole<kChowAnnounced, 0>;
using KongAnnounced = Whole<kKongAnnounced, 0>;
using Pung = Whole<kPung, 0>;
using Chow = Whole<kChow, 0>;
using KongExposed = Whole<kKongExposed, 0>;
using KongConcealed = Whole<kKongConcealed, 0>;
using KongAdded = Whole<kKongAdded, 0>;
using Flower = Whole<kFlower, 0>;
using PlayerOnline = Whole<kPlayerOnline, 0>;

}  // namespace notify_layout

// One line of the table.
struct NotifyLayoutEntry {
    uint32_t id;
    size_t min_length;
};

template <class... Layouts>
struct NotifyLayoutList {
    static constexpr NotifyLayoutEntry kEntries[] = {{Layouts::kId, Layouts::kMinLength}...};
};

// Every id the dispatch knows, with its record's minimum length.
inline constexpr auto& kNotifyLayouts = NotifyLayoutList<
    notify_layout::QuitRequest, notify_layout::QuitReply, notify_layout::ChairFlags,
    notify_layout::ScoreHistory, notify_layout::PlayerReady, notify_layout::HandStart,
    notify_layout::HandResult, notify_layout::WaitForSeat, notify_layout::RankingText,
    notify_layout::LookAtHandAsk, notify_layout::LookAtHandAnswer, notify_layout::PlayerCall,
    notify_layout::ChatText, notify_layout::ChatMessage, notify_layout::GameAborted,
    notify_layout::PlayerLeave, notify_layout::PlayerSit, notify_layout::LookerLeft,
    notify_layout::HallRelay, notify_layout::TablePlayers, notify_layout::Scores,
    notify_layout::SilverShort, notify_layout::ScoreShort, notify_layout::ScoreOverLimit,
    notify_layout::PlayerBoutLimit, notify_layout::TableBoutLimit,
    notify_layout::TimeWindowClosed, notify_layout::ServerText, notify_layout::ResultLink,
    notify_layout::ConnectionBroken, notify_layout::TileDiscarded, notify_layout::HandDealt,
    notify_layout::TileDrawn, notify_layout::ClaimWindowClosed, notify_layout::PungAnnounced,
    notify_layout::ChowAnnounced, notify_layout::KongAnnounced, notify_layout::Pung,
    notify_layout::Chow, notify_layout::KongExposed, notify_layout::KongConcealed,
    notify_layout::KongAdded, notify_layout::Flower, notify_layout::PlayerOnline>::kEntries;

// A record of one layout, as its handler reads it: only fields inside the layout's minimum
// length at fixed offsets (checked when compiled); repeating parts at an offset the handler
// has checked against Size().
template <class Layout>
class NotifyRecord {
public:
    // `size` is at least Layout::kMinLength (the dispatch has checked it).
    NotifyRecord(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

    template <NotifyField F>
    int32_t Word() const {
        static_assert(F.width == 4 && F.offset + 4 <= Layout::kMinLength,
                      "a word outside the record's minimum length");
        return table_record::Get32(data_ + F.offset);
    }
    template <NotifyField F>
    void Words(int32_t* out) const {
        static_assert(F.width % 4 == 0 && F.offset + F.width <= Layout::kMinLength,
                      "words outside the record's minimum length");
        table_record::GetInts(data_, F.offset, out, F.width / 4);
    }
    template <NotifyField F>
    std::string Text(size_t limit) const {
        static_assert(F.width == 0 && F.offset <= Layout::kMinLength,
                      "a text that starts outside the record's minimum length");
        return TextAt(F.offset, limit);
    }
    // A word of a repeating part: `base` + the field's offset, which the caller has checked
    // to lie inside the record.
    template <NotifyField F>
    int32_t WordAt(size_t base) const {
        static_assert(F.width == 4);
        return table_record::Get32(data_ + base + F.offset);
    }
    int32_t WordAt(size_t offset) const { return table_record::Get32(data_ + offset); }
    // The bytes from `offset` up to the first NUL, the end of the record or `limit` bytes.
    std::string TextAt(size_t offset, size_t limit) const {
        if (!data_ || offset >= size_) {
            return std::string();
        }
        const size_t room = size_ - offset < limit ? size_ - offset : limit;
        const auto* start = reinterpret_cast<const char*>(data_ + offset);
        return std::string(start, strnlen(start, room));
    }

private:
    const uint8_t* data_;
    size_t size_;
};
