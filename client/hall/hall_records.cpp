/*
 * Converts the hall's wire bytes to records and back, and folds the records into the caller's
 * HallTables. One field visitor drives both the parsers and the writers, so reading and writing
 * share a single list of fields. A payload is deciphered first, then parsed record by record, and
 * the results are copied into chair, looker and level-name slots. No state is kept between calls:
 * everything lives in the arguments. Level names should be in the tables before a table-players
 * record is applied, because that step looks them up there.
 */
#include "client/hall/hall_records.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/cipher_codec.h"
#include "base/codec_flags.h"
#include "base/helpers.h"

// The structs are the wire layouts; every offset the hall and the client rely on is pinned.
#define PELO_AT(record, field, offset) static_assert(offsetof(record, field) == (offset))

// The size check covers the tail that offsets alone leave open: the last field starts at 224 and
// takes 96 bytes, so 320 means no padding. Parse checks its input against this size, so it has to
// equal the wire length.
static_assert(sizeof(PLAYER_INFO) == 320);
PELO_AT(PLAYER_INFO, user_id, 0);
PELO_AT(PLAYER_INFO, hall_value_4, 4);
PELO_AT(PLAYER_INFO, hall_value_8, 8);
PELO_AT(PLAYER_INFO, reserved_12, 12);
PELO_AT(PLAYER_INFO, name, 20);
PELO_AT(PLAYER_INFO, nickname, 52);
PELO_AT(PLAYER_INFO, gender, 68);
PELO_AT(PLAYER_INFO, portrait_id, 72);
PELO_AT(PLAYER_INFO, hall_value_76, 76);
PELO_AT(PLAYER_INFO, silver, 80);
PELO_AT(PLAYER_INFO, level, 84);
PELO_AT(PLAYER_INFO, level_name, 88);
PELO_AT(PLAYER_INFO, score, 104);
PELO_AT(PLAYER_INFO, experience_minutes, 108);
PELO_AT(PLAYER_INFO, disconnections, 112);
PELO_AT(PLAYER_INFO, net_speed, 116);
PELO_AT(PLAYER_INFO, wins, 120);
PELO_AT(PLAYER_INFO, losses, 124);
PELO_AT(PLAYER_INFO, draws, 128);
PELO_AT(PLAYER_INFO, hall_value_132, 132);
PELO_AT(PLAYER_INFO, play_seconds, 136);
PELO_AT(PLAYER_INFO, table_no, 140);
PELO_AT(PLAYER_INFO, chair, 144);
PELO_AT(PLAYER_INFO, look_on, 148);
PELO_AT(PLAYER_INFO, reserved_152, 152);
PELO_AT(PLAYER_INFO, friend_mark, 160);
PELO_AT(PLAYER_INFO, unwelcome_mark, 164);
PELO_AT(PLAYER_INFO, known_mark, 168);
PELO_AT(PLAYER_INFO, reserved_172, 172);
PELO_AT(PLAYER_INFO, watched_name, 192);
PELO_AT(PLAYER_INFO, reserved_224, 224);

static_assert(sizeof(HALL_PLAYER) == 136);
PELO_AT(HALL_PLAYER, user_id, 0);
PELO_AT(HALL_PLAYER, hall_value_4, 4);
PELO_AT(HALL_PLAYER, hall_value_8, 8);
PELO_AT(HALL_PLAYER, table_no, 12);
PELO_AT(HALL_PLAYER, chair, 16);
PELO_AT(HALL_PLAYER, gender, 20);
PELO_AT(HALL_PLAYER, portrait_id, 24);
PELO_AT(HALL_PLAYER, net_speed, 28);
PELO_AT(HALL_PLAYER, hall_value_32, 32);
PELO_AT(HALL_PLAYER, name, 36);
PELO_AT(HALL_PLAYER, nickname, 68);
PELO_AT(HALL_PLAYER, silver, 84);
PELO_AT(HALL_PLAYER, level, 88);
PELO_AT(HALL_PLAYER, score, 92);
PELO_AT(HALL_PLAYER, disconnections, 96);
PELO_AT(HALL_PLAYER, wins, 100);
PELO_AT(HALL_PLAYER, losses, 104);
PELO_AT(HALL_PLAYER, draws, 108);
PELO_AT(HALL_PLAYER, hall_value_112, 112);
PELO_AT(HALL_PLAYER, play_seconds, 116);
PELO_AT(HALL_PLAYER, reserved_120, 120);

static_assert(sizeof(ENTER_DATA) == 444);
PELO_AT(ENTER_DATA, notice_no, 12);
PELO_AT(ENTER_DATA, room_options, 16);
PELO_AT(ENTER_DATA, place_name, 20);
PELO_AT(ENTER_DATA, advert_host, 84);
PELO_AT(ENTER_DATA, notice_host, 148);
PELO_AT(ENTER_DATA, position_text, 212);
PELO_AT(ENTER_DATA, reserved_276, 276);
PELO_AT(ENTER_DATA, notice_interval, 280);
PELO_AT(ENTER_DATA, reserved_284, 284);
PELO_AT(ENTER_DATA, room_configs, 292);
PELO_AT(ENTER_DATA, reserved_296, 296);
PELO_AT(ENTER_DATA, enter_request_number, 304);
PELO_AT(ENTER_DATA, second_hall_number, 308);
PELO_AT(ENTER_DATA, reserved_312, 312);
PELO_AT(ENTER_DATA, has_level_list, 320);
PELO_AT(ENTER_DATA, reserved_324, 324);

// reserved_4 needs no line of its own: a 32-bit word between offsets 0 and 8 can only sit at 4.
static_assert(sizeof(TABLE_DATA) == 176);
PELO_AT(TABLE_DATA, table_no, 0);
PELO_AT(TABLE_DATA, chair_count, 8);
PELO_AT(TABLE_DATA, looker_count, 12);
PELO_AT(TABLE_DATA, reserved_16, 16);

static_assert(sizeof(HALL_EXIT_NOTICE) == 188);
PELO_AT(HALL_EXIT_NOTICE, window, 0);
PELO_AT(HALL_EXIT_NOTICE, user_id, 4);
PELO_AT(HALL_EXIT_NOTICE, table_no, 8);
PELO_AT(HALL_EXIT_NOTICE, chair, 12);
PELO_AT(HALL_EXIT_NOTICE, required_major, 16);
PELO_AT(HALL_EXIT_NOTICE, look_on, 20);
PELO_AT(HALL_EXIT_NOTICE, hand_lost, 24);
PELO_AT(HALL_EXIT_NOTICE, game_id, 28);
PELO_AT(HALL_EXIT_NOTICE, required_minor, 32);
PELO_AT(HALL_EXIT_NOTICE, reserved_36, 36);

static_assert(sizeof(SIGN_REQUEST) == 280);
PELO_AT(SIGN_REQUEST, user_id, 0);
PELO_AT(SIGN_REQUEST, event, 4);
PELO_AT(SIGN_REQUEST, signature, 8);
PELO_AT(SIGN_REQUEST, reserved_264, 264);
PELO_AT(SIGN_REQUEST, token, 268);
PELO_AT(SIGN_REQUEST, reserved_272, 272);

static_assert(sizeof(PLAYER_LEFT_RECORD) == 16);
PELO_AT(PLAYER_LEFT_RECORD, hall_window, 0);
PELO_AT(PLAYER_LEFT_RECORD, user_id, 4);
PELO_AT(PLAYER_LEFT_RECORD, table_no, 8);
PELO_AT(PLAYER_LEFT_RECORD, chair, 12);

#undef PELO_AT

namespace {

// 444 + 176 = 620 bytes, which is also the offset of the first chair record.
constexpr size_t kEnterHeads = sizeof(ENTER_DATA) + sizeof(TABLE_DATA);
// The two words at 4 and 8 and eight user ids from 12 end at byte 44, so reads of the head stay
// inside these 64 bytes.
constexpr size_t kTablePlayersHead = 64;

// Built byte by byte, so it works at any alignment and on any host byte order: 78 56 34 12 gives
// 0x12345678. The casts come before the shifts because a plain byte promotes to signed int, where
// a top byte of 0x80 or more would not fit after the shift by 24.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Write32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Every field of a record, in order; the visitor finds each field's offset from its address.
template <class R, class F>
void VisitFields(R& r, F&& f) {
    using T = std::remove_const_t<R>;
    // T has const stripped, so the parser's mutable record and the writer's const one take the
    // same branch. A new struct field must be added here too: left out, it would stay unset in
    // Parse and its bytes unwritten in Write.
    if constexpr (std::is_same_v<T, PLAYER_INFO>) {
        f(r.user_id), f(r.hall_value_4), f(r.hall_value_8), f(r.reserved_12), f(r.name);
        f(r.nickname), f(r.gender), f(r.portrait_id), f(r.hall_value_76), f(r.silver);
        f(r.level), f(r.level_name), f(r.score), f(r.experience_minutes);
        f(r.disconnections), f(r.net_speed), f(r.wins), f(r.losses), f(r.draws);
        f(r.hall_value_132), f(r.play_seconds), f(r.table_no), f(r.chair), f(r.look_on);
        f(r.reserved_152), f(r.friend_mark), f(r.unwelcome_mark), f(r.known_mark);
        f(r.reserved_172), f(r.watched_name), f(r.reserved_224);
    } else if constexpr (std::is_same_v<T, HALL_PLAYER>) {
        f(r.user_id), f(r.hall_value_4), f(r.hall_value_8), f(r.table_no), f(r.chair);
        f(r.gender), f(r.portrait_id), f(r.net_speed), f(r.hall_value_32), f(r.name);
        f(r.nickname), f(r.silver), f(r.level), f(r.score), f(r.disconnections), f(r.wins);
        f(r.losses), f(r.draws), f(r.hall_value_112), f(r.play_seconds), f(r.reserved_120);
    } else if constexpr (std::is_same_v<T, ENTER_DATA>) {
        f(r.reserved_0), f(r.notice_no), f(r.room_options), f(r.place_name), f(r.advert_host);
        f(r.notice_host), f(r.position_text), f(r.reserved_276), f(r.notice_interval);
        f(r.reserved_284), f(r.room_configs), f(r.reserved_296), f(r.enter_request_number);
        f(r.second_hall_number), f(r.reserved_312), f(r.has_level_list), f(r.reserved_324);
    } else if constexpr (std::is_same_v<T, TABLE_DATA>) {
        f(r.table_no), f(r.reserved_4), f(r.chair_count), f(r.looker_count), f(r.reserved_16);
    } else if constexpr (std::is_same_v<T, HALL_EXIT_NOTICE>) {
        f(r.window), f(r.user_id), f(r.table_no), f(r.chair), f(r.required_major);
        f(r.look_on), f(r.hand_lost), f(r.game_id), f(r.required_minor), f(r.reserved_36);
    } else if constexpr (std::is_same_v<T, SIGN_REQUEST>) {
        f(r.user_id), f(r.event), f(r.signature), f(r.reserved_264), f(r.token);
        f(r.reserved_272);
    } else {
        // A record type without a branch stops the build here instead of being visited with the
        // wrong fields.
        static_assert(std::is_same_v<T, PLAYER_LEFT_RECORD>);
        f(r.hall_window), f(r.user_id), f(r.table_no), f(r.chair);
    }
}

// The one length check covers the whole record, since every field lies inside sizeof(R). It runs
// before the first store, so a refused input leaves *out as it was.
template <class R>
bool Parse(const uint8_t* data, size_t size, R* out) {
    if (data == nullptr || out == nullptr || size < sizeof(R)) {
        return false;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(out);
    // A field's distance from the start of the struct is its distance in the wire data; the
    // static_asserts above are what make this true.
    VisitFields(*out, [&](auto& field) {
        const uint8_t* from = data + (reinterpret_cast<const uint8_t*>(&field) - base);
        using F = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_array_v<F>) {
            std::memcpy(field, from, sizeof field);
        } else {
            // Integers go through Read32 rather than memcpy to stay independent of host byte
            // order. The cast keeps the bits: FF FF FF FF in a signed field becomes -1.
            field = static_cast<F>(Read32(from));
        }
    });
    return true;
}

// The mirror of Parse. No length is passed, so the caller must provide sizeof(R) writable bytes at
// `out`.
template <class R>
void Write(const R& record, uint8_t* out) {
    const auto* base = reinterpret_cast<const uint8_t*>(&record);
    VisitFields(record, [&](const auto& field) {
        uint8_t* to = out + (reinterpret_cast<const uint8_t*>(&field) - base);
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_array_v<F>) {
            std::memcpy(to, field, sizeof field);
        } else {
            Write32(to, static_cast<uint32_t>(field));
        }
    });
}

// Takes either case, so 'b' and 'B' both give 11. A non-digit gives -1, because 0 is already the
// value of '0'.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// These overloads are the public face of the Parse template, which stays private to this file; the
// type of `out` picks the record.
bool ParseRecord(const uint8_t* data, size_t size, PLAYER_INFO* out) {
    return Parse(data, size, out);
}
bool ParseRecord(const uint8_t* data, size_t size, HALL_PLAYER* out) {
    return Parse(data, size, out);
}
bool ParseRecord(const uint8_t* data, size_t size, ENTER_DATA* out) {
    return Parse(data, size, out);
}
bool ParseRecord(const uint8_t* data, size_t size, TABLE_DATA* out) {
    return Parse(data, size, out);
}
bool ParseRecord(const uint8_t* data, size_t size, HALL_EXIT_NOTICE* out) {
    return Parse(data, size, out);
}
bool ParseRecord(const uint8_t* data, size_t size, SIGN_REQUEST* out) {
    return Parse(data, size, out);
}
bool ParseRecord(const uint8_t* data, size_t size, PLAYER_LEFT_RECORD* out) {
    return Parse(data, size, out);
}
// Overloads rather than separate names, because RecordBytes in the header calls WriteRecord for
// whatever record type it is given.
void WriteRecord(const PLAYER_INFO& record, uint8_t* out) {
    Write(record, out);
}
void WriteRecord(const HALL_PLAYER& record, uint8_t* out) {
    Write(record, out);
}
void WriteRecord(const ENTER_DATA& record, uint8_t* out) {
    Write(record, out);
}
void WriteRecord(const TABLE_DATA& record, uint8_t* out) {
    Write(record, out);
}
void WriteRecord(const HALL_EXIT_NOTICE& record, uint8_t* out) {
    Write(record, out);
}
void WriteRecord(const SIGN_REQUEST& record, uint8_t* out) {
    Write(record, out);
}
void WriteRecord(const PLAYER_LEFT_RECORD& record, uint8_t* out) {
    Write(record, out);
}

// Walks from the start, since a byte seen alone near the cut may be either half of a pair: trail
// bytes can fall in the lead range too. For B0 A1 B0 A1 and a limit of 3, the first pair brings
// `at` to 2, the second would reach 4, and the result is 2.
size_t GbkCutLength(std::string_view text, size_t limit) {
    size_t at = 0;
    while (at < text.size()) {
        // A lead byte 0x81..0xFE with a byte after it starts a double-byte character.
        auto byte = static_cast<unsigned char>(text[at]);
        // A lead byte that ends the text has no partner and counts as one byte, so the walk never
        // steps past the end.
        size_t width = byte >= 0x81 && byte <= 0xFE && at + 1 < text.size() ? 2 : 1;
        if (at + width > limit) {
            break;
        }
        at += width;
    }
    return at;
}

bool ParseHexKey(std::string_view text, uint8_t key[16]) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // The length is checked after trimming, so the digit loop can index 0 to 31 freely. Blanks
    // between digits are not removed and fail as non-digits.
    if (text.size() != 32) {
        return false;
    }
    // Digits are collected here first, so a bad one halfway leaves the caller's key unchanged.
    uint8_t bytes[16];
    for (size_t i = 0; i < 16; ++i) {
        int high = HexValue(text[2 * i]);
        int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The first digit is the high half: "3F" gives 3 << 4 | 15 = 63.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::memcpy(key, bytes, 16);
    return true;
}

bool DecipherHallPayload(const uint8_t key[16], const uint8_t* data, size_t size,
                         std::vector<uint8_t>* out, std::string* why) {
    // Returns false itself, so each check can report and leave in one statement; `why` may be
    // null.
    auto refuse = [why](const char* text) {
        if (why != nullptr) {
            *why = text;
        }
        return false;
    };
    // Tested on its own because a size of 0 would pass the whole-blocks check below.
    if (size == 0 || data == nullptr) {
        return refuse("empty payload");
    }
    if (size % 16 != 0) {
        return refuse("payload length is not a whole number of blocks");
    }
    // The codec takes its length as an int, and the buffer below is 16 bytes longer than the
    // payload; the limit keeps both sums within int.
    if (size > static_cast<size_t>(INT_MAX) - 16) {
        return refuse("payload too long");
    }
    // The codec reports room for one more block than whole blocks decipher into.
    std::vector<uint8_t> plain(size + 16);
    int length = 0;
    CCipherCodec codec;
    if (!codec.Process(key, 128, data, static_cast<int>(size), plain.data(), &length,
                       kCipherOn | kCodecDecode)) {
        return refuse("payload cannot be deciphered");
    }
    // Drops the spare block: a 48-byte payload uses a 64-byte buffer and yields 48 bytes. Any
    // padding the sender added therefore stays in the result, and readers must accept bytes after
    // their record. *out is replaced only after this point, so a refusal leaves it alone.
    plain.resize(size);
    *out = std::move(plain);
    return true;
}

// An empty result means failure, either a length beyond the codec's int range or a refusal by the
// codec; a success is not empty even for empty input.
std::vector<uint8_t> EncipherHallPayload(const uint8_t key[16], const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX) - 16) {
        return {};
    }
    // There is always room for one block beyond the whole ones: 20 bytes give 20 - 4 + 16 = 32, 32
    // bytes give 48, and 0 bytes give 16.
    std::vector<uint8_t> cipher(size - size % 16 + 16);
    int length = 0;
    CCipherCodec codec;
    if (!codec.Process(key, 128, size == 0 ? nullptr : data, static_cast<int>(size), cipher.data(),
                       &length, kCipherOn | kCodecEncode)) {
        return {};
    }
    cipher.resize(static_cast<size_t>(length));
    return cipher;
}

int ApplyEnterRecord(const uint8_t* data, size_t size, HallTables* tables,
                     EnterRecordSummary* summary) {
    EnterRecordSummary local;
    EnterRecordSummary& sum = summary != nullptr ? *summary : local;
    sum = EnterRecordSummary{};
    if (data == nullptr || size < kEnterHeads) {
        return 0;
    }
    // Both results can be ignored: the check against kEnterHeads has already shown that the two
    // heads are present.
    ParseRecord(data, size, &tables->enter);
    ParseRecord(data + sizeof(ENTER_DATA), size - sizeof(ENTER_DATA), &tables->table);
    size_t at = kEnterHeads;
    // A negative count from the payload is taken as no records. The same is done for lookers
    // below.
    const int64_t chairs = std::max<int32_t>(tables->table.chair_count, 0);
    for (int64_t i = 0; i < chairs; ++i, at += sizeof(PLAYER_INFO)) {
        PLAYER_INFO record;
        // `at` moves on only after a whole record was parsed, so it never passes `size` and the
        // subtraction cannot wrap. This is also what bounds the loop when the announced count is
        // huge.
        if (!ParseRecord(data + at, size - at, &record)) {
            // With 5 chairs announced and 1260 bytes, 620 + 2 * 320 uses the payload up, the parse
            // fails at i = 2, and 3 are missing.
            sum.chairs_missing = static_cast<int>(std::min<int64_t>(chairs - i, INT_MAX));
            return 1;  // the payload ends here: no lookers or levels either
        }
        // The slot comes from the record's own chair, not from its position. If two records name
        // the same chair, the later one stays and both count as taken.
        if (record.chair >= 0 && record.chair < kChairRecords) {
            tables->chairs[static_cast<size_t>(record.chair)] = record;
            ++sum.chairs_taken;
        } else {
            ++sum.chairs_skipped;
        }
    }
    const int64_t lookers = std::max<int32_t>(tables->table.looker_count, 0);
    for (int64_t i = 0; i < lookers; ++i, at += sizeof(PLAYER_INFO)) {
        PLAYER_INFO record;
        if (!ParseRecord(data + at, size - at, &record)) {
            // Added to, not assigned, because records beyond slot 64 may have been counted
            // already: with 70 announced and 66 present, 64 are taken, 2 passed over and 4 added
            // here, so 6 are dropped.
            sum.lookers_dropped += static_cast<int>(std::min<int64_t>(lookers - i, INT_MAX));
            return 1;
        }
        if (i < kLookerRecords) {
            tables->lookers[static_cast<size_t>(i)] = record;
            ++sum.lookers_taken;
        } else {
            ++sum.lookers_dropped;  // passed over, so the level list after it is found
        }
    }
    // The list starts wherever the player records ended, so both loops must have run in full. When
    // no bytes are left, the flag alone does not set level_list.
    if (tables->enter.has_level_list != 0 && at < size) {
        ReadLevelList(data + at, std::min(kLevelListSize, size - at), &tables->level_names);
        sum.level_list = true;
    }
    return 1;
}

void ReadLevelList(const uint8_t* data, size_t size, std::map<int, std::string>* names) {
    size = std::min(size, kLevelListSize);
    const char* text = reinterpret_cast<const char*>(data);
    size_t end = 0;
    // The list may lack a terminator, so the search is bounded by the size as well as by the zero
    // byte.
    while (end < size && text[end] != '\0') {
        ++end;
    }
    std::string_view list(text, end);
    for (int index = 0; index < kLevelNamesMax; ++index) {
        // Without a further bar, find returns npos and substr takes the whole rest, so the last
        // name is stored before the loop leaves.
        size_t bar = list.find('|');
        std::string_view name = list.substr(0, bar);
        // For "A|B||C" the names are 0 = A and 1 = B, and C is not reached. A trailing bar ends
        // the list the same way. Entries of higher index from an earlier list stay in the map.
        if (name.empty()) {
            return;
        }
        (*names)[index] = std::string(name);
        if (bar == std::string_view::npos) {
            return;
        }
        list.remove_prefix(bar + 1);
    }
}

// The pointer aims into `tables`, so a later refill of the slot changes what it shows. The zero
// test must come first, or the first free slot would match.
const PLAYER_INFO* FindPlayer(const HallTables& tables, int32_t user_id) {
    if (user_id == 0) {
        return nullptr;
    }
    for (const PLAYER_INFO& record : tables.chairs) {
        if (record.user_id == user_id) {
            return &record;
        }
    }
    for (const PLAYER_INFO& record : tables.lookers) {
        if (record.user_id == user_id) {
            return &record;
        }
    }
    return nullptr;
}

// Compares the first record FindPlayer meets, so a user in both a chair and a looker slot is
// judged by the chair record.
int OwnRecordAgrees(const HallTables& tables, int32_t own_user_id, int32_t look_on,
                    int32_t own_chair) {
    const PLAYER_INFO* own = FindPlayer(tables, own_user_id);
    return own != nullptr && own->look_on == look_on && own->chair == own_chair ? 1 : 0;
}

// A slot is free when its user id is 0. Users already listed are not looked for, so a second join
// of the same user takes another slot.
int AddLooker(HallTables* tables, const PLAYER_INFO& record) {
    for (size_t i = 0; i < tables->lookers.size(); ++i) {
        if (tables->lookers[i].user_id == 0) {
            tables->lookers[i] = record;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Only decides and changes no table. The record's user and chair play no part, so acting on them
// is left to the caller.
bool PlayerLeftApplies(const PLAYER_LEFT_RECORD& record, bool table_open, int32_t own_table,
                       uint32_t hall_window) {
    return table_open && record.table_no == own_table && record.hall_window == hall_window;
}

// The two layouts carry the same values at different offsets, which shows in the names:
// hall_value_32 goes to hall_value_76, and hall_value_112 to hall_value_132.
int HallToPlayerInfo(PLAYER_INFO* out, const HALL_PLAYER& in,
                     const std::map<int, std::string>& levels) {
    out->user_id = in.user_id;
    out->hall_value_4 = in.hall_value_4;
    out->hall_value_8 = in.hall_value_8;
    out->table_no = in.table_no;
    out->chair = in.chair;
    out->gender = in.gender;
    out->portrait_id = in.portrait_id;
    out->net_speed = in.net_speed;
    out->hall_value_76 = in.hall_value_32;
    // Both structs declare these text fields with equal sizes, 32 and 16 bytes, so the copies
    // neither overrun the source nor leave a tail behind.
    std::memcpy(out->name, in.name, sizeof out->name);
    std::memcpy(out->nickname, in.nickname, sizeof out->nickname);
    out->silver = in.silver;
    out->level = in.level;
    out->score = in.score;
    out->disconnections = in.disconnections;
    out->wins = in.wins;
    out->losses = in.losses;
    out->draws = in.draws;
    out->hall_value_132 = in.hall_value_112;
    out->play_seconds = in.play_seconds;
    // Integer division drops the started minute: 3599 seconds give 59. It rounds toward zero, so
    // -90 gives -1, and the return value tells the caller of the negative time.
    out->experience_minutes = in.play_seconds / 60;
    auto level = levels.find(in.level);
    // An unknown level stores an empty text, and SetFieldText zero-fills the field, so no earlier
    // level name survives.
    SetFieldText(out->level_name, level == levels.end() ? std::string_view() : level->second);
    return in.play_seconds < 0 ? 1 : 0;
}

// Level name, experience, looker-on flag and marks have no place in HALL_PLAYER and are not
// carried. HallToPlayerInfo can rebuild the first two from the level and play_seconds.
void PlayerInfoToHall(HALL_PLAYER* out, const PLAYER_INFO& in) {
    out->user_id = in.user_id;
    out->hall_value_4 = in.hall_value_4;
    out->hall_value_8 = in.hall_value_8;
    out->table_no = in.table_no;
    out->chair = in.chair;
    out->gender = in.gender;
    out->portrait_id = in.portrait_id;
    out->net_speed = in.net_speed;
    out->hall_value_32 = in.hall_value_76;
    std::memcpy(out->name, in.name, sizeof out->name);
    std::memcpy(out->nickname, in.nickname, sizeof out->nickname);
    out->silver = in.silver;
    out->level = in.level;
    out->score = in.score;
    out->disconnections = in.disconnections;
    out->wins = in.wins;
    out->losses = in.losses;
    out->draws = in.draws;
    out->hall_value_112 = in.hall_value_132;
    out->play_seconds = in.play_seconds;
}

bool ParseTablePlayers(const uint8_t* data, size_t size, TablePlayers* out) {
    if (data == nullptr || size < kTablePlayersHead) {
        return false;
    }
    out->table_no = static_cast<int32_t>(Read32(data + 4));
    const int32_t announced = static_cast<int32_t>(Read32(data + 8));
    // The head check above keeps the subtraction from wrapping, and the division ignores a partial
    // last record: 500 bytes leave 436, which holds 3 players.
    const size_t present = (size - kTablePlayersHead) / sizeof(HALL_PLAYER);
    // The clamp comes before the cast, since a negative count turned into size_t would be huge.
    // With 5 announced and 3 present, 3 are read.
    const size_t count =
        std::min<size_t>({static_cast<size_t>(std::clamp(announced, 0, kChairRecords)), present});
    // Cleared so that a reused *out does not grow; this comes after the length check, so a refused
    // record leaves the old contents.
    out->user_ids.clear();
    out->players.clear();
    for (size_t i = 0; i < count; ++i) {
        out->user_ids.push_back(static_cast<int32_t>(Read32(data + 12 + 4 * i)));
        HALL_PLAYER player;
        const size_t at = kTablePlayersHead + i * sizeof(HALL_PLAYER);
        // The result needs no check: `count` is no more than the whole records present.
        ParseRecord(data + at, size - at, &player);
        out->players.push_back(player);
    }
    return true;
}

void ApplyTablePlayers(const TablePlayers& record, int32_t own_user_id, HallTables* tables,
                       int32_t* own_chair, int32_t* table_no) {
    // The chair is the position in the id list, and the first match wins.
    for (size_t i = 0; i < record.user_ids.size(); ++i) {
        if (record.user_ids[i] == own_user_id) {
            *own_chair = static_cast<int32_t>(i);
            break;
        }
    }
    *table_no = record.table_no;
    tables->table.table_no = record.table_no;
    // Counts the players actually parsed, which may be fewer than the server announced.
    tables->table.chair_count = static_cast<int32_t>(record.players.size());
    // Needed because HallToPlayerInfo leaves some fields alone: without it, the looker-on flag,
    // marks and watched name of a chair's previous occupant would pass to the new one. Chairs past
    // the last player end up free, with user id 0.
    tables->chairs.fill(PLAYER_INFO{});
    // Slots are filled by position, and the chair stored in a player's record is not consulted.
    // The second bound protects the array if the caller built a list of more than 8.
    for (size_t i = 0; i < record.players.size() && i < tables->chairs.size(); ++i) {
        HallToPlayerInfo(&tables->chairs[i], record.players[i], tables->level_names);
    }
}

int ReadSignAnswer(const SIGN_REQUEST& answer, uint32_t pending_token, int32_t own_user_id,
                   std::string* signature) {
    // A pending token of 0 means no request is waiting. Without that test, an answer whose token
    // is also 0 would count as a match.
    if (pending_token == 0 || answer.token != pending_token) {
        return 0;
    }
    if (answer.user_id != own_user_id) {
        return 2;
    }
    std::string text = FieldText(answer.signature);
    // A field with no terminator yields 256 bytes and must lose at least one. If it is filled with
    // double-byte characters, the cut falls at 254 rather than splitting the last pair. *signature
    // is set on this path alone; results 0 and 2 leave it as it was.
    text.resize(GbkCutLength(text, sizeof answer.signature - 1));
    *signature = std::move(text);
    return 1;
}

int32_t ReadDecimal(std::string_view text) {
    size_t at = 0;
    // The range from tab to carriage return takes in newline, vertical tab and form feed, the same
    // blanks atoi skips.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Capping at each step keeps value * 10 far inside 64 bits however many digits follow. The
        // cap is 2147483648, one above INT32_MAX, so that "-2147483648" can still be reached; a
        // positive value at the cap is brought down to 2147483647 by the clamp below.
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{INT32_MAX} + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int ParseHallCommandLine(std::string_view text, int32_t default_port, HallCommandLine* out) {
    // A copy, because SplitFields takes a writable buffer and the caller's text is only a view.
    std::string line(text);
    if (!line.empty() && line.front() == '"') {
        // A lone quote is handled apart, since its length less 2 would wrap. The last character is
        // dropped whatever it is.
        line = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
    }
    char* fields[kHallFieldsSplit] = {};
    const int count = SplitFields(line.data(), fields, kHallFieldsSplit, nullptr);
    if (count < kHallFieldsMin) {
        return count;
    }
    // Fields are numbered from 1, as in the header's comments. A number past the last field reads
    // as 0 without touching its pointer, which is still null.
    auto number = [&](int field) { return field <= count ? ReadDecimal(fields[field - 1]) : 0; };
    HallCommandLine parsed;
    parsed.field_count = count;
    parsed.game_id = number(1);
    std::string_view host = fields[1];
    parsed.server_host = std::string(host.substr(0, GbkCutLength(host, 31)));
    parsed.room_id = number(3);
    // A handle with the top bit set travels as a negative number: "-1" becomes 0xFFFFFFFF. Written
    // unsigned, it would saturate at 0x7FFFFFFF.
    parsed.hall_window = static_cast<uint32_t>(number(4));
    parsed.hall_number = number(5);
    parsed.user_id = number(6);
    parsed.table_no = number(7);
    parsed.chair = number(8);
    parsed.look_on = number(9);
    parsed.reconnect = number(10);  // a missing tenth field reads as 0
    // Text needs its own presence test, because a string_view cannot be made from the null pointer
    // of a missing field.
    if (count >= 11) {
        std::string_view title = fields[10];
        parsed.title = std::string(title.substr(0, GbkCutLength(title, 127)));
    }
    parsed.port = number(12);
    // A missing field 12 and a written 0 both arrive here as 0 and get the default.
    if (parsed.port == 0) {
        parsed.port = default_port;
    }
    parsed.room_options = number(13);
    parsed.room_configs = number(14);
    parsed.second_hall_number = number(15);
    *out = std::move(parsed);
    return count;
}

std::string BuildHallCommandLine(const HallCommandLine& line, int fields) {
    // The order must match the field numbers in ParseHallCommandLine. The window is printed as a
    // signed number so that ReadDecimal can restore it: 0x80000001 is written as -2147483647.
    const std::string values[15] = {
        std::to_string(line.game_id),
        line.server_host,
        std::to_string(line.room_id),
        std::to_string(static_cast<int32_t>(line.hall_window)),
        std::to_string(line.hall_number),
        std::to_string(line.user_id),
        std::to_string(line.table_no),
        std::to_string(line.chair),
        std::to_string(line.look_on),
        std::to_string(line.reconnect),
        line.title,
        std::to_string(line.port),
        std::to_string(line.room_options),
        std::to_string(line.room_configs),
        std::to_string(line.second_hall_number),
    };
    std::string text;
    // The clamp keeps the index inside the array: 0 fields still gives the first one, and 40 gives
    // all 15. A line of fewer than 9 fields is one that ParseHallCommandLine does not accept.
    for (int i = 0; i < std::clamp(fields, 1, 15); ++i) {
        if (i > 0) {
            text.push_back('|');
        }
        text += values[i];
    }
    return text;
}
