/*
 * Assembles the payload bytes of server notifications. Most builders chain writes on a small
 * zero-filled buffer that grows when a write passes its end and gives up its bytes in the last
 * call. The hand start and hand result go another way: a fixture function fills a struct, and the
 * rules writers turn it into bytes. FixtureNotification maps an id to one builder call with sample
 * values, which is how a script's fixture line gets its data. Builders keep no state between
 * calls, so their order does not matter.
 */
#include "testbed/server/notify_records.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/codepage.h"

namespace testbed::notify {

namespace {

// A record of fixed size; writes outside it grow it.
class Record {
public:
    // The size is a minimum: bytes no write reaches stay zero, and a text placed at the end
    // lengthens the record.
    explicit Record(size_t size) : bytes_(size, 0) {}

    // Shifts an unsigned copy, so the byte order does not depend on the host and negative values
    // keep their two's complement form: -1 becomes four 0xFF bytes. Returning the record lets
    // builders chain writes on a temporary.
    Record& Int(size_t offset, int32_t value) {
        Grow(offset + 4);
        const auto u = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            bytes_[offset + i] = static_cast<uint8_t>(u >> (8 * i));
        }
        return *this;
    }
    // The request head: user, room, table, chair.
    Record& Head(int32_t user_id, int32_t chair) {
        // Word 3 may be overwritten by a later write, as PlayerBoutLimit does with its count.
        return Int(0, user_id).Int(4, kRoom).Int(8, kTable).Int(12, chair);
    }
    // GBK bytes and a NUL; with `field` > 0 cut to field - 1 bytes inside a field of that size.
    Record& Text(size_t offset, const std::string& utf8, size_t field = 0) {
        // Converts before measuring, because the GBK length differs from the UTF-8 length: a
        // Chinese character takes two bytes instead of three.
        std::string gbk = platform::Utf8ToGbk(utf8);
        if (field > 0) {
            std::vector<char> cut(field, 0);
            platform::Utf8ToGbkField(utf8, cut.data(), field);
            gbk.assign(cut.data(), strnlen(cut.data(), field));
        }
        // Reserves the whole field even for a short text, so a record ending in a text field keeps
        // its full length. With no field, the record ends right after the NUL.
        Grow(offset + std::max(field, gbk.size() + 1));
        std::memcpy(bytes_.data() + offset, gbk.data(), gbk.size());
        bytes_[offset + gbk.size()] = 0;
        return *this;
    }
    // Copies finished bytes unchanged; TablePlayers uses it to place whole records inside another
    // one.
    Record& Raw(size_t offset, const Bytes& raw) {
        Grow(offset + raw.size());
        std::copy(raw.begin(), raw.end(), bytes_.begin() + static_cast<ptrdiff_t>(offset));
        return *this;
    }
    // Moves the buffer out, so it must be the last call on a record.
    Bytes Take() { return std::move(bytes_); }

private:
    // Only ever enlarges: writes may come in any order, and a low offset after a high one does not
    // cut the record.
    void Grow(size_t size) {
        if (bytes_.size() < size) {
            bytes_.resize(size, 0);
        }
    }

    Bytes bytes_;
};

// Also the stride between players in TablePlayers, so PlayerBytes must not grow past it.
constexpr size_t kPlayerSize = 136;

}  // namespace

// Values differ by chair so that a mix-up of players shows: chair 2 gives user 1003, portrait 3,
// silver 3000 and score 102. The nickname stays empty and the table is the default kTable.
Player FixturePlayer(int32_t chair) {
    Player player;
    player.user_id = kUser0 + chair;
    player.chair = chair;
    player.portrait_id = 1 + chair;
    player.name = "玩家" + std::to_string(chair);
    player.silver = 1000 * (chair + 1);
    player.level = 2;
    player.score = 100 + chair;
    return player;
}

// The two text fields touch what follows them: the name fills 36 to 67, the nickname 68 to 83, and
// silver starts at 84. Cutting each text to its field keeps a long name from running into the next
// one.
Bytes PlayerBytes(const Player& player) {
    return Record(kPlayerSize)
        .Int(0, player.user_id)
        .Int(12, player.table_no)
        .Int(16, player.chair)
        .Int(24, player.portrait_id)
        .Text(36, player.name, 32)
        .Text(68, player.nickname, 16)
        .Int(84, player.silver)
        .Int(88, player.level)
        .Int(92, player.score)
        .Take();
}

// The reason keeps at most 63 GBK bytes, so the record stays 80 bytes long whatever the text.
Bytes QuitRequest(int32_t user_id, const std::string& reason) {
    return Record(16 + 64).Head(user_id, 0).Text(16, reason, 64).Take();
}

Bytes QuitReply(int32_t user_id, int32_t requester, int32_t agree) {
    return Record(24).Head(user_id, 0).Int(16, requester).Int(20, agree).Take();
}

// Has no request head: the flag of chair i is word i, from offset 0.
Bytes ChairFlags(const std::array<int32_t, 4>& flags) {
    Record record(16);
    for (int i = 0; i < 4; ++i) {
        record.Int(4 * i, flags[i]);
    }
    return record.Take();
}

// Each chair owns a run of 400 bytes. The last word, chair 3 and hand 99, lands at 80 + 1200 + 396
// = 1676 and ends exactly at the record's 1680 bytes.
Bytes ScoreHistory(const std::array<int32_t, 16>& words, const int32_t history[4][100]) {
    Record record(80 + 1600);
    record.Head(kUser0, 0);
    for (int i = 0; i < 16; ++i) {
        record.Int(16 + 4 * i, words[i]);
    }
    for (int chair = 0; chair < 4; ++chair) {
        for (int hand = 0; hand < 100; ++hand) {
            record.Int(80 + 400 * chair + 4 * hand, history[chair][hand]);
        }
    }
    return record.Take();
}

Bytes PlayerReady(int32_t user_id, int32_t chair) {
    return Record(16).Head(user_id, chair).Take();
}

// Clears the struct first, so each field not named below is zero. Places without a tile or
// position need an explicit -1, because 0 is a real tile id here: it is the first one in nOwnHand.
HAND_START_RECORD FixtureHandStart(int32_t hand_no, int32_t banker) {
    HAND_START_RECORD start;
    std::memset(&start, 0, sizeof(start));
    TABLE_HEADER& h = start.header;
    h.nHandNo = hand_no;
    h.nBaseSilver = 50;
    h.nBaseScore = 5;
    h.nBanker = banker;
    h.nTurnChair = banker;
    h.nStatus = 0x1;
    h.nFirstDrawer = banker;
    h.nFirstDiscarder = banker;
    h.nDiscardSeconds = 15;
    h.nDice[0] = 3;
    h.nDice[1] = 5;
    h.nChowAllowed = 1;
    h.nWallStart = 10;
    h.nIndicatorPos = -1;
    h.nJoker1 = -1;
    h.nJoker2 = -1;
    h.nIndicatorTile = -1;
    h.nDrawPos = 63;
    h.nClaimSeconds = 8;
    h.nGraceSeconds = 2;
    for (int chair = 0; chair < 4; ++chair) {
        // The banker starts with one tile more than the others.
        start.nHandCount[chair] = chair == banker ? 14 : 13;
        for (int i = 0; i < 36; ++i) {
            start.nFlowers[chair][i] = -1;
        }
    }
    for (int i = 0; i < 32; ++i) {
        // Tiles 0, 4, 8 up to 48 fill the first 13 slots; the other 19 are marked empty.
        start.nOwnHand[i] = i < 13 ? 4 * i : -1;
    }
    start.nIndicatorPos2 = -1;
    return start;
}

// The buffer has the full record size before the writer runs, since the writer gets a fixed span
// and cannot enlarge it.
Bytes HandStart(const HAND_START_RECORD& record) {
    Bytes bytes(HAND_START_RECORD_SIZE);
    WriteHandStartRecord(record, bytes.data(), bytes.size());
    return bytes;
}

// The winners are used as array indexes, so they must be chairs 0 to 3. The first one becomes
// nWinner, and an empty list sets the winner and the winning tile to -1.
HAND_RESULT FixtureHandResult(int32_t hand_no, const std::vector<int32_t>& winners,
                              int32_t entries) {
    HAND_RESULT result;
    std::memset(&result, 0, sizeof(result));
    HAND_RESULT_RECORD& r = result.record;
    r.base.nEndType = winners.empty() ? 0x2 : 0x1000000;
    r.base.nChairs = 4;
    r.base.nHandNo = hand_no;
    r.base.nBanker = 0;
    r.base.nBaseSilver = 50;
    r.mahjong.nGivingChair = -1;
    r.mahjong.nWinner = winners.empty() ? -1 : winners.front();
    r.mahjong.nWinTile = winners.empty() ? -1 : 8;
    r.mahjong.nNextBanker = 0;
    r.mahjong.nPayAllUser = -1;
    r.mahjong.nWinnerCount = static_cast<int32_t>(winners.size());
    for (int32_t chair : winners) {
        r.mahjong.nWinValue[chair] = 4;
        r.mahjong.nWon[chair] = 1;
    }
    r.product.nEntries = entries;
    for (int chair = 0; chair < 4; ++chair) {
        r.product.nHandCount[chair] = 13;
        for (int i = 0; i < 32; ++i) {
            // Adding the chair keeps the hands apart: chair 0 holds 0, 4, 8 and so on, chair 1
            // holds 1, 5, 9, and together they use ids 0 to 51 once each.
            r.product.nHands[chair][i] = i < 13 ? 4 * i + chair : -1;
        }
        // The deltas sum to zero (30 - 10 - 10 - 10) and stay the same whoever is in the winners
        // list.
        r.base.nScoreDelta[chair] = chair == 0 ? 30 : -10;
    }
    MJ_JoinFanNames(&r.product.szFanNames);
    // The second bound keeps the loop inside the entries array; nEntries still carries the number
    // the caller asked for.
    for (int i = 0; i < entries && i < RESULT_MAX_ENTRIES; ++i) {
        result.entries[i].nChair = i;
        result.entries[i].nMultiplier = 1 + i;
    }
    return result;
}

// The length follows the entry count, with a negative count sized as none.
Bytes HandResult(const HAND_RESULT& result) {
    const int32_t n = result.record.product.nEntries;
    Bytes bytes(HandResultSize(n < 0 ? 0 : n));
    // When the writer reports 0, the result is empty rather than a zero-filled record that could
    // pass for a real one.
    if (WriteHandResultRecord(result, bytes.data(), bytes.size()) == 0) {
        bytes.clear();
    }
    return bytes;
}

// The id alone is the message, so the payload is empty.
Bytes WaitForSeat() {
    return {};
}

// The text starts where the fixed part ends, so the length is 32 plus the GBK bytes plus the NUL.
Bytes RankingText(const std::string& text) {
    return Record(32).Text(32, text).Take();
}

Bytes LookAtHandAsk(int32_t asker) {
    return Record(16).Head(asker, 0).Take();
}

// The looker at +16 is the user who asked, not the one answering; the head names the answerer.
Bytes LookAtHandAnswer(int32_t user_id, int32_t chair, int32_t looker, int32_t allow) {
    return Record(24).Head(user_id, chair).Int(16, looker).Int(20, allow).Take();
}

// Carries no request head: word 1 is the chair here, not the room. The claims, one word per chair,
// take 24 to 39, and the tile is the last word.
Bytes TileDiscarded(int32_t chair, int32_t tile, const std::array<int32_t, 4>& claims) {
    Record record(88);
    record.Int(4, chair).Int(84, tile);
    for (int c = 0; c < 4; ++c) {
        record.Int(24 + 4 * c, claims[c]);
    }
    return record.Take();
}

Bytes HandDealt() {
    return Record(16).Head(kUser0, 0).Take();
}

Bytes TileDrawn(int32_t chair, int32_t tile, int32_t wall_pos) {
    return Record(12).Int(0, chair).Int(4, tile).Int(8, wall_pos).Take();
}

Bytes ClaimWindowClosed() {
    return Record(16).Head(kUser0, 0).Take();
}

// Derives the user from the chair, so the head always names a matching pair: chair 2 goes with
// user 1003.
Bytes Announced(int32_t chair) {
    return Record(16).Head(kUser0 + chair, chair).Take();
}

// No request head either; the four claim words fill the second half of the 32 bytes.
Bytes KongAnnounced(int32_t chair, int32_t keep_chair, int32_t tile, int32_t kind,
                    const std::array<int32_t, 4>& claims) {
    Record record(32);
    record.Int(0, chair).Int(4, keep_chair).Int(8, tile).Int(12, kind);
    for (int c = 0; c < 4; ++c) {
        record.Int(16 + 4 * c, claims[c]);
    }
    return record.Take();
}

// The tiles end at 36 and the wall position sits at 44, so the two words between them stay zero. A
// meld of three tiles passes -1 as its fourth.
Bytes Meld(int32_t chair, int32_t from_chair, const std::array<int32_t, 4>& tiles,
           int32_t wall_pos) {
    Record record(48);
    record.Head(kUser0 + chair, chair).Int(16, from_chair).Int(44, wall_pos);
    for (int i = 0; i < 4; ++i) {
        record.Int(20 + 4 * i, tiles[i]);
    }
    return record.Take();
}

Bytes Flower(int32_t chair, int32_t flower, int32_t replacement, int32_t wall_pos) {
    return Record(28)
        .Head(kUser0 + chair, chair)
        .Int(16, flower)
        .Int(20, replacement)
        .Int(24, wall_pos)
        .Take();
}

Bytes ConnectionBroken() {
    return {};
}

Bytes PlayerOnline(int32_t chair, int32_t state) {
    return Record(20).Head(kUser0 + chair, chair).Int(16, state).Take();
}

Bytes PlayerCall(int32_t caller, int32_t called) {
    return Record(20).Head(caller, 0).Int(16, called).Take();
}

Bytes ChatText(int32_t speaker, const std::string& text) {
    return Record(48).Head(speaker, 0).Text(48, text).Take();
}

// The chair takes word 1 where the request head would have the room; words 3 and 4 stay zero.
Bytes GameAborted(int32_t chair, int32_t forced, int32_t score, int32_t silver) {
    return Record(28)
        .Int(0, kUser0 + chair)
        .Int(4, chair)
        .Int(8, forced)
        .Int(20, score)
        .Int(24, silver)
        .Take();
}

// As in GameAborted, word 1 is the chair; the table comes only in the last word.
Bytes PlayerLeave(int32_t user_id, int32_t chair, int32_t table_no) {
    return Record(32).Int(0, user_id).Int(4, chair).Int(28, table_no).Take();
}

// The payload is the bare player record, so the table and chair come from the player's own fields.
Bytes PlayerSit(const Player& player) {
    return PlayerBytes(player);
}

Bytes LookerLeft(int32_t user_id) {
    return Record(16).Head(user_id, 0).Take();
}

Bytes HallRelay(int32_t word) {
    return Record(4).Int(0, word).Take();
}

// The hand start follows the last player directly, so its offset depends on their number: with
// four players it begins at 64 + 4 * 136 = 608.
Bytes TablePlayers(int32_t table_no, const std::vector<Player>& players,
                   const HAND_START_RECORD& start) {
    Record record(64);
    record.Int(4, table_no).Int(8, static_cast<int32_t>(players.size()));
    size_t at = 64;
    for (size_t i = 0; i < players.size(); ++i) {
        // The head lists at most eight user ids, at 12 to 43. Players beyond that are still
        // counted and appended in full.
        if (i < 8) {
            record.Int(12 + 4 * i, players[i].user_id);
        }
        record.Raw(at, PlayerBytes(players[i]));
        at += kPlayerSize;
    }
    record.Raw(at, HandStart(start));
    return record.Take();
}

// Entries are 52 bytes apart after the count word, so n entries make 4 + 52 * n bytes. The offsets
// below include those 4 bytes: entry 1 has its user at 20 + 52 = 72. An empty list leaves just the
// count.
Bytes Scores(const std::vector<ScoreEntry>& entries) {
    Record record(4);
    record.Int(0, static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 52 * i;
        record.Int(4 + at, 0)
            .Int(20 + at, entries[i].user_id)
            .Int(28 + at, entries[i].score)
            .Int(32 + at, entries[i].silver)
            .Int(36 + at, entries[i].level)
            .Text(40 + at, entries[i].level_text, 16);
    }
    return record.Take();
}

Bytes UserNotice(int32_t user_id) {
    return Record(16).Head(user_id, 0).Take();
}

// The count replaces the chair in the head's last word.
Bytes PlayerBoutLimit(int32_t user_id, int32_t count) {
    return Record(16).Head(user_id, 0).Int(12, count).Take();
}

Bytes TableBoutLimit(int32_t count) {
    return Record(12).Int(4, kRoom).Int(8, count).Take();
}

// Begins and ends are two parallel arrays of eight words, at 28 and at 60, not pairs side by side.
// Periods past the eighth are dropped.
Bytes TimeWindowClosed(const std::vector<std::pair<int32_t, int32_t>>& periods, int32_t announced) {
    Record record(92);
    // An `announced` of 0 or more is written as it is, so a test can send a count that differs
    // from the periods carried.
    record.Int(4, kRoom).Int(8, announced < 0 ? static_cast<int32_t>(periods.size()) : announced);
    for (size_t i = 0; i < periods.size() && i < 8; ++i) {
        record.Int(28 + 4 * i, periods[i].first).Int(60 + 4 * i, periods[i].second);
    }
    return record.Take();
}

Bytes ServerText(const std::string& text) {
    return Record(8).Int(4, kRoom).Text(8, text).Take();
}

Bytes ChatMessage(int32_t user_id, int32_t type, const std::string& text) {
    return Record(36).Int(0, user_id).Int(8, type).Text(36, text).Take();
}

// Message and address are converted together as one text with a single NUL at the end.
Bytes ResultLink(const std::string& message, const std::string& address) {
    return Record(32).Head(kUser0, 0).Text(32, message + "|" + address).Take();
}

// Built on the first call and then shared. The list is separate from the switch in
// FixtureNotification, so a new id has to be added to both.
const std::vector<uint32_t>& NotificationIds() {
    static const std::vector<uint32_t> ids = {
        400006, 400007, 400009, 400010, 201160, 211040, 211080, 211300, 211400, 221050, 221160,
        221170, 221200, 229160, 229165, 229170, 229175, 229180, 229185, 229190, 229195, 229197,
        229199, 229210, 229405, 229500, 201200, 201210, 211000, 211010, 211011, 211020, 211025,
        211028, 211030, 211110, 211130, 211132, 211134, 211136, 211137, 211138, 211200, 211410};
    return ids;
}

// For an unknown id `out` keeps its previous content.
bool FixtureNotification(uint32_t id, Bytes* out) {
    static const int32_t kNoHistory[4][100] = {};
    const std::array<int32_t, 4> no_claims = {0, 0, 0, 0};
    const std::array<int32_t, 4> tiles = {8, 9, 10, -1};
    switch (id) {
        case 400006:
            *out = QuitRequest(kUser0 + 1, "有事");
            return true;
        case 400007:
            *out = QuitReply(kUser0 + 2, kUser0 + 1, 1);
            return true;
        case 400009:
            *out = ChairFlags({0, 1, 0, 0});
            return true;
        case 400010:
            *out = ScoreHistory({}, kNoHistory);
            return true;
        case 201160:
            *out = PlayerReady(kUser0 + 1, 1);
            return true;
        case 211040:
            *out = HandStart(FixtureHandStart(1, 0));
            return true;
        case 211080:
            *out = HandResult(FixtureHandResult(1, {0}));
            return true;
        case 211300:
            *out = WaitForSeat();
            return true;
        case 211400:
            *out = RankingText("http://127.0.0.1/rank");
            return true;
        // User 1010 lies outside the four seated users, 1001 to 1004, so the asker is a looker-on;
        // 221160 below answers that same user.
        case 221050:
            *out = LookAtHandAsk(kUser0 + 9);
            return true;
        case 221160:
            *out = LookAtHandAnswer(kUser0, 0, kUser0 + 9, 0);
            return true;
        case 221170:
            *out = TileDiscarded(1, 8, no_claims);
            return true;
        case 221200:
            *out = HandDealt();
            return true;
        case 229160:
            *out = TileDrawn(1, 12, 64);
            return true;
        case 229165:
            *out = ClaimWindowClosed();
            return true;
        case 229170:
        case 229175:
            *out = Announced(2);
            return true;
        case 229180:
            *out = KongAnnounced(2, -1, 8, 1, no_claims);
            return true;
        // The five ids share one record: chair 2 claims from chair 1, with three tiles and an
        // empty fourth slot.
        case 229185:
        case 229190:
        case 229195:
        case 229197:
        case 229199:
            *out = Meld(2, 1, tiles, 130);
            return true;
        case 229210:
            *out = Flower(1, 136, 20, 131);
            return true;
        case 229405:
            *out = ConnectionBroken();
            return true;
        case 229500:
            *out = PlayerOnline(2, 2);
            return true;
        case 201200:
            *out = PlayerCall(kUser0 + 1, kUser0);
            return true;
        case 201210:
            *out = ChatText(kUser0 + 1, "你好");
            return true;
        case 211000:
            *out = GameAborted(1, 1, -20, -500);
            return true;
        case 211010:
            *out = PlayerLeave(kUser0 + 1, 1, kTable);
            return true;
        case 211011:
            *out = PlayerSit(FixturePlayer(1));
            return true;
        case 211020:
            *out = LookerLeft(kUser0 + 9);
            return true;
        case 211025:
            *out = HallRelay(5);
            return true;
        case 211028:
            *out = TablePlayers(
                kTable, {FixturePlayer(0), FixturePlayer(1), FixturePlayer(2), FixturePlayer(3)},
                FixtureHandStart(1, 0));
            return true;
        case 211030:
            *out = Scores({{kUser0, 120, 900, 3, "新手"}});
            return true;
        case 211110:
        case 211130:
        case 211132:
            *out = UserNotice(kUser0 + 1);
            return true;
        case 211134:
            *out = PlayerBoutLimit(kUser0 + 1, 50);
            return true;
        case 211136:
            *out = TableBoutLimit(99);
            return true;
        // Two periods, 9:00 to 11:30 and 14:00 to 18:05: the count becomes 2, the begins go to 28
        // and 32, the ends to 60 and 64.
        case 211137:
            *out = TimeWindowClosed({{900, 1130}, {1400, 1805}});
            return true;
        case 211138:
            *out = ServerText("服务器维护");
            return true;
        case 211200:
            *out = ChatMessage(kUser0 + 1, 2, "系统消息");
            return true;
        case 211410:
            *out = ResultLink("本局成绩", "http://127.0.0.1/result");
            return true;
        default:
            return false;
    }
}

}  // namespace testbed::notify
