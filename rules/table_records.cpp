/*
 * Converts three table records between raw wire bytes and structs and builds the joined fan-name
 * text. A public reader checks the length, decodes into a local struct through a Describe function
 * and Field, tests the counts and positions with a Checker, and copies to the caller's output only
 * at the end. A public writer checks the buffer size and runs the same Describe function with the
 * writing visitor. The cursors under the visitors do no bounds checks, so the length test has to
 * come before any walk.
 */
#include "rules/table_records.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

// Each record is described once, as the ordered list of its fields (Describe below); the
// reader and the writer walk that list, four little-endian bytes per int and one byte per
// text or reserved byte. The list follows the struct, and the struct is asserted against the
// wire offsets, so the walk puts every field at its wire offset.

const char FAN_NAMES[MJ_FAN_COUNT][16] = {
    "\xb5\xd7\xba\xfa",                  // 底胡
    "\xc7\xe5\xd2\xbb\xc9\xab",          // 清一色
    "\xc8\xab\xc0\xcf\xcd\xb7",          // 全老头
    "\xb8\xdc\xc9\xcf\xbf\xaa\xbb\xa8",  // 杠上开花
    "\xb4\xf3\xb5\xf5\xb3\xb5",          // 大吊车
    "\xba\xa3\xb5\xd7\xc0\xcc\xd4\xc2",  // 海底捞月
    "\xc3\xc5\xc7\xe5",                  // 门清
    "\xb6\xd4\xb6\xd4\xba\xfa",          // 对对胡
    "\xce\xde\xb0\xd9\xb4\xee",          // 无百搭
    "\xb4\xf2\xb0\xd9\xb4\xee",          // 打百搭
    "\xc8\xfd\xb0\xd9\xb4\xee",          // 三百搭
    "\xbb\xc6\xb7\xac",                  // 黄番
    "\xb2\xc6\xc9\xf1\xb9\xe9\xce\xbb",  // 财神归位
    "\xc5\xf6\xb0\xd9\xb4\xee",          // 碰百搭
};

// Parallel to FAN_NAMES: entry i is the value of name i. Fourteen values are given, so slots 14 to
// 31 are zero, just as their names are empty strings.
const int32_t FAN_VALUES[MJ_FAN_COUNT] = {2, -8, -32, -2, -2, -2, -4, -4, -2, -2, -2, -2, -2, -16};

// Clears the field first, so whatever follows the text is already zero. The table's 84 name bytes
// plus 31 separators give a return value of 115, well inside the 255 bytes available for text.
size_t MJ_JoinFanNames(GbkText<256>* field) {
    std::memset(field->bytes, 0, sizeof(field->bytes));
    size_t at = 0;
    for (int i = 0; i < MJ_FAN_COUNT; ++i) {
        // Separators go before every name except the first, even when the name is empty, so the
        // position between bars stays equal to the fan index. The +1 keeps the last byte free for
        // the NUL.
        if (i > 0 && at + 1 < sizeof(field->bytes))
            field->bytes[at++] = '|';
        // The search stops at 16 bytes, so a name that filled its slot without a terminator would
        // not run into the next one.
        const size_t len = strnlen(FAN_NAMES[i], sizeof(FAN_NAMES[i]));
        // Since at never exceeds 255, this subtraction cannot wrap. After the first name at is 4;
        // the bar makes it 5, and the 6-byte second name brings it to 11.
        const size_t room = sizeof(field->bytes) - 1 - at;
        const size_t n = len < room ? len : room;
        std::memcpy(field->bytes + at, FAN_NAMES[i], n);
        at += n;
    }
    return at;
}

namespace {

// --- field walk -------------------------------------------------------------------------

class WireWriter {
public:
    // The caller must supply a buffer that holds the whole record, because each write just
    // advances the pointer.
    explicit WireWriter(uint8_t* out) : p_(out) {}
    void Int(int32_t v) {
        // Going through unsigned makes the shifts well defined for negative values: -1 becomes
        // four 0xFF bytes. 6712 is 0x1A38 and goes out as 38 1A 00 00, whatever the host's byte
        // order.
        const uint32_t u = static_cast<uint32_t>(v);
        p_[0] = static_cast<uint8_t>(u);
        p_[1] = static_cast<uint8_t>(u >> 8);
        p_[2] = static_cast<uint8_t>(u >> 16);
        p_[3] = static_cast<uint8_t>(u >> 24);
        p_ += 4;
    }
    void Byte(uint8_t b) { *p_++ = b; }

private:
    uint8_t* p_;
};

// Counterpart of WireWriter. Reading bytewise also means the input needs no alignment.
class WireReader {
public:
    explicit WireReader(const uint8_t* in) : p_(in) {}
    int32_t Int() {
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        const uint32_t u =
            uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24;
        p_ += 4;
        return static_cast<int32_t>(u);
    }
    uint8_t Byte() { return *p_++; }

private:
    const uint8_t* p_;
};

// Visitors see every field as a reference: Write reads it, Read assigns it.
struct Write {
    // The cursor lives inside the visitor, so the visitor must be passed by reference all the way
    // down; a copy would restart later fields at an old position.
    WireWriter w;
    void Int(const int32_t& v) { w.Int(v); }
    void Byte(const uint8_t& b) { w.Byte(b); }
    void Char(const char& c) { w.Byte(static_cast<uint8_t>(c)); }
};
struct Read {
    WireReader r;
    void Int(int32_t& v) { v = r.Int(); }
    void Byte(uint8_t& b) { b = r.Byte(); }
    void Char(char& c) { c = static_cast<char>(r.Byte()); }
};

// Declared ahead because Field and the Describe functions call each other: a Describe function
// hands over its members, and Field calls back for nested structs.
template <class V, class T>
void Field(V& v, T& f);

template <class V, class M>
void DescribeMeld(V& v, M& m) {
    Field(v, m.nTile);
    Field(v, m.nFromChair);
    Field(v, m.nConcealed);
    Field(v, m.nReserved);
}

// The order of these calls is the wire order. The offset asserts cover only the struct, so
// swapping two int fields here would still compile, and a write followed by a read would still
// agree with itself while the wire bytes were wrong.
template <class V, class H>
void DescribeHeader(V& v, H& h) {
    Field(v, h.szHandId);
    Field(v, h.nHandNo);
    Field(v, h.nBaseSilver);
    Field(v, h.nBaseScore);
    Field(v, h.nBanker);
    Field(v, h.nBankerRun);
    Field(v, h.nTurnChair);
    Field(v, h.nStatus);
    Field(v, h.nBankerHu);
    Field(v, h.nFirstDrawer);
    Field(v, h.nFirstDiscarder);
    Field(v, h.nDiscardSeconds);
    Field(v, h.nCardParamA);
    Field(v, h.nCardParamB);
    Field(v, h.nSilverMode);
    Field(v, h.nNoQuit);
    Field(v, h.nDice);
    Field(v, h.nChairFlagged);
    Field(v, h.nChowAllowed);
    Field(v, h.nRuleBit29);
    Field(v, h.nRuleBit30);
    Field(v, h.nRuleBit31);
    Field(v, h.nWallStart);
    Field(v, h.nIndicatorPos);
    Field(v, h.nJoker1);
    Field(v, h.nJoker2);
    Field(v, h.nIndicatorTile);
    Field(v, h.nTailDrawn);
    Field(v, h.nDrawPos);
    Field(v, h.nClaimSeconds);
    Field(v, h.nGraceSeconds);
    Field(v, h.reserved);
}

// Each of the five meld lists takes 4 x 6 x 28 = 672 bytes plus 16 for its counts. With two tile
// lists of 576 + 16 bytes, that makes 5 x 688 + 2 x 592 = 4624.
template <class V, class B>
void DescribeMeldBlock(V& v, B& b) {
    Field(v, b.pungs);
    Field(v, b.nPungs);
    Field(v, b.chows);
    Field(v, b.nChows);
    Field(v, b.exposedKongs);
    Field(v, b.nExposedKongs);
    Field(v, b.concealedKongs);
    Field(v, b.nConcealedKongs);
    Field(v, b.addedKongs);
    Field(v, b.nAddedKongs);
    Field(v, b.nDiscards);
    Field(v, b.nDiscardCount);
    Field(v, b.nFlowers);
    Field(v, b.nFlowerCount);
}

template <class V, class S>
void DescribeTableState(V& v, S& s) {
    Field(v, s.header);
    Field(v, s.melds);
    Field(v, s.reserved1);
    Field(v, s.nHandCount);
    Field(v, s.nOwnHand);
    Field(v, s.nLastScore);
    Field(v, s.nTotalScore);
    Field(v, s.nLastSilver);
    Field(v, s.nTotalSilver);
    Field(v, s.nReserved2);
    Field(v, s.nScoreHistory);
    Field(v, s.nChairState);
    Field(v, s.nIndicatorPos2);
    Field(v, s.reserved3);
}

// The flowers follow the own hand directly here, while in the table state they sit inside the meld
// block, so the two records need separate lists.
template <class V, class S>
void DescribeHandStart(V& v, S& s) {
    Field(v, s.header);
    Field(v, s.nHandCount);
    Field(v, s.nOwnHand);
    Field(v, s.nFlowers);
    Field(v, s.nFlowerCount);
    Field(v, s.nIndicatorPos2);
    Field(v, s.reserved);
}

template <class V, class R>
void DescribeHandResult(V& v, R& r) {
    // Field has no branch for the three layer structs, so their members are listed here through
    // references. With auto& the reference is const when writing and mutable when reading, which
    // lets one list serve both directions.
    auto& b = r.base;
    Field(v, b.nEndType);
    Field(v, b.nResultFlags);
    Field(v, b.nChairs);
    Field(v, b.nHandNo);
    Field(v, b.nBanker);
    Field(v, b.nSide);
    Field(v, b.nBankerStays);
    Field(v, b.nSettleUnits);
    Field(v, b.reserved1);
    Field(v, b.nChairWordsA);
    Field(v, b.nChairWordsB);
    Field(v, b.nBaseScore);
    Field(v, b.nBaseSilver);
    Field(v, b.nScoreBefore);
    Field(v, b.nSilverBefore);
    Field(v, b.nFixedScore);
    Field(v, b.nFixedSilver);
    Field(v, b.nScoreDelta);
    Field(v, b.nSilverDelta);
    Field(v, b.nFee);
    Field(v, b.nLevel);
    Field(v, b.szLevelName);
    Field(v, b.nNextBaseSilver);
    Field(v, b.reserved2);
    auto& m = r.mahjong;
    Field(v, m.nExposedKongs);
    Field(v, m.nConcealedKongs);
    Field(v, m.nAddedKongs);
    Field(v, m.nFlowerCount);
    Field(v, m.nWinValue);
    Field(v, m.nWon);
    Field(v, m.nGivingChair);
    Field(v, m.nWinner);
    Field(v, m.nWinTile);
    Field(v, m.nBankerRun);
    Field(v, m.nNextBanker);
    Field(v, m.nPayAllUser);
    Field(v, m.nWinnerCount);
    auto& p = r.product;
    Field(v, p.nReserved1);
    Field(v, p.nReserved2);
    Field(v, p.nEntries);
    Field(v, p.reserved3);
    Field(v, p.nHandCount);
    Field(v, p.nHands);
    Field(v, p.Melds);
    Field(v, p.szFanNames);
    Field(v, p.nReserved4);
    Field(v, p.reserved5);
}

// Describes one entry of 172 bytes: 12 for the first three ints, 128 for nFan, 16 for the next
// four ints and 16 reserved. The cursor is placed by the caller for each entry.
template <class V, class E>
void DescribeEntry(V& v, E& e) {
    Field(v, e.nChair);
    Field(v, e.nHuFlags);
    Field(v, e.nHuForm);
    Field(v, e.nFan);
    Field(v, e.nMultiplier);
    Field(v, e.nExposedKongs);
    Field(v, e.nAddedKongs);
    Field(v, e.nConcealedKongs4);
    Field(v, e.reserved);
}

// Lets Field recognise GbkText of any length with a single branch.
template <class T>
struct IsGbkText : std::false_type {};
template <size_t N>
struct IsGbkText<GbkText<N>> : std::true_type {};

// Picks the action for a field at compile time. Arrays recurse element by element, so
// nScoreHistory[4][100] ends up as 400 Int calls in row order; nested structs go back to their own
// Describe function.
template <class V, class T>
void Field(V& v, T& f) {
    using U = std::remove_const_t<T>;
    if constexpr (std::is_array_v<U>) {
        for (auto& e : f)
            Field(v, e);
    } else if constexpr (std::is_same_v<U, int32_t>) {
        v.Int(f);
    } else if constexpr (std::is_same_v<U, uint8_t>) {
        v.Byte(f);
    } else if constexpr (std::is_same_v<U, char>) {
        v.Char(f);
    } else if constexpr (IsGbkText<U>::value) {
        // The whole array travels, including the bytes after the NUL, so a text field always takes
        // its full width and later offsets do not depend on the text.
        Field(v, f.bytes);
    } else if constexpr (std::is_same_v<U, MJ_MELD>) {
        DescribeMeld(v, f);
    } else if constexpr (std::is_same_v<U, TABLE_HEADER>) {
        DescribeHeader(v, f);
    } else if constexpr (std::is_same_v<U, MJ_MELD_BLOCK>) {
        DescribeMeldBlock(v, f);
    } else {
        // The condition depends on U, so it fires only when an unsupported type really reaches
        // this branch. A new nested struct or integer width needs its own branch above.
        static_assert(sizeof(U) == 0, "no wire description for this field type");
    }
}

// --- checks -----------------------------------------------------------------------------

class Checker {
public:
    // Both pointers are kept, not copied, and must outlive the checker. The reason string is
    // written only on failure.
    Checker(const char* record, std::string* reason) : record_(record), reason_(reason) {}

    // `name` is the field, `slot` its index or -1.
    bool Range(const char* name, int slot, int32_t value, int32_t lo, int32_t hi) {
        // Both bounds are inclusive. A hand count of 40 for chair 2 gives the text "table state:
        // nHandCount[2] 40 outside 0..32".
        if (value >= lo && value <= hi)
            return true;
        char index[16] = "";
        if (slot >= 0)
            std::snprintf(index, sizeof(index), "[%d]", slot);
        char text[160];
        std::snprintf(text, sizeof(text), "%s: %s%s %d outside %d..%d", record_, name, index,
                      static_cast<int>(value), static_cast<int>(lo), static_cast<int>(hi));
        return Fail(text);
    }
    // Stops at the first bad element, so the reason names the lowest failing index.
    template <size_t N>
    bool Ranges(const char* name, const int32_t (&values)[N], int32_t lo, int32_t hi) {
        for (size_t i = 0; i < N; ++i) {
            if (!Range(name, static_cast<int>(i), values[i], lo, hi))
                return false;
        }
        return true;
    }
    bool Length(size_t size, size_t need, const char* what = "the layout") {
        if (size >= need)
            return true;
        char text[160];
        std::snprintf(text, sizeof(text), "%s: %zu bytes, %s needs %zu", record_, size, what, need);
        return Fail(text);
    }

private:
    // Returns false in every case so that a check can report and fail in one statement.
    bool Fail(const char* text) {
        if (reason_)
            *reason_ = text;
        return false;
    }

    const char* record_;
    std::string* reason_;
};

constexpr int32_t kLastChair = 3;
constexpr int32_t kLastWallPos = MJ_WALL_POSITIONS - 1;

// Accepts -1 as well as 0 to 3, so code that indexes with an accepted chair must still handle -1
// first.
bool Chair(Checker& c, const char* name, int32_t value) {
    return c.Range(name, -1, value, -1, kLastChair);
}

// The chain stops at the first failure, which is the one reported. Positions end at 135, but
// nTailDrawn is a count and may reach 136; only nIndicatorPos may be -1 among the wall fields.
bool CheckHeader(Checker& c, const TABLE_HEADER& h) {
    return Chair(c, "nBanker", h.nBanker) && Chair(c, "nTurnChair", h.nTurnChair) &&
           Chair(c, "nFirstDrawer", h.nFirstDrawer) &&
           Chair(c, "nFirstDiscarder", h.nFirstDiscarder) &&
           c.Range("nWallStart", -1, h.nWallStart, 0, kLastWallPos) &&
           c.Range("nDrawPos", -1, h.nDrawPos, 0, kLastWallPos) &&
           c.Range("nIndicatorPos", -1, h.nIndicatorPos, -1, kLastWallPos) &&
           c.Range("nTailDrawn", -1, h.nTailDrawn, 0, MJ_WALL_POSITIONS);
}

// The upper limits equal the array lengths, 6 melds and 36 tiles per chair, so a loop up to an
// accepted count stays inside its array.
bool CheckMeldBlock(Checker& c, const MJ_MELD_BLOCK& b) {
    return c.Ranges("nPungs", b.nPungs, 0, MJ_MAX_MELDS) &&
           c.Ranges("nChows", b.nChows, 0, MJ_MAX_MELDS) &&
           c.Ranges("nExposedKongs", b.nExposedKongs, 0, MJ_MAX_MELDS) &&
           c.Ranges("nConcealedKongs", b.nConcealedKongs, 0, MJ_MAX_MELDS) &&
           c.Ranges("nAddedKongs", b.nAddedKongs, 0, MJ_MAX_MELDS) &&
           c.Ranges("nDiscardCount", b.nDiscardCount, 0, MJ_MAX_LIST_TILES) &&
           c.Ranges("nFlowerCount", b.nFlowerCount, 0, MJ_MAX_LIST_TILES);
}

// Requires that the caller has already checked the length. The target may be uninitialised, since
// the description assigns every field.
template <class Record, class Describe>
void Decode(const void* data, Record* into, Describe describe) {
    Read v{WireReader(static_cast<const uint8_t*>(data))};
    describe(v, *into);
}

// Reserved bytes and text padding are copied from the struct as they are, so the caller must have
// zeroed them to meet the wire format.
template <class Record, class Describe>
void Encode(const Record& record, void* out, Describe describe) {
    Write v{WireWriter(static_cast<uint8_t*>(out))};
    describe(v, record);
}

// Function templates cannot be passed without fixing their types, so these generic lambdas wrap
// them; one object then works for both the reading and the writing visitor.
constexpr auto kTableState = [](auto& v, auto& s) { DescribeTableState(v, s); };
constexpr auto kHandStart = [](auto& v, auto& s) { DescribeHandStart(v, s); };
constexpr auto kHandResult = [](auto& v, auto& r) { DescribeHandResult(v, r); };
constexpr auto kEntry = [](auto& v, auto& e) { DescribeEntry(v, e); };

}  // namespace

int32_t ReadTableStateRecord(const void* data, size_t size, TABLE_STATE_RECORD* out,
                             std::string* reason) {
    Checker c("table state", reason);
    // A null pointer is treated as zero bytes, so the length check below refuses it with an
    // ordinary reason.
    if (!data)
        size = 0;
    if (!c.Length(size, TABLE_STATE_RECORD_SIZE))
        return 0;
    // Decoding into a local keeps the caller's record unchanged when a later check fails.
    TABLE_STATE_RECORD record;
    Decode(data, &record, kTableState);
    if (!CheckHeader(c, record.header) || !CheckMeldBlock(c, record.melds) ||
        !c.Ranges("nHandCount", record.nHandCount, 0, MJ_MAX_HAND_TILES) ||
        !c.Range("nIndicatorPos2", -1, record.nIndicatorPos2, -1, kLastWallPos)) {
        return 0;
    }
    *out = record;
    return 1;
}

int32_t ReadHandStartRecord(const void* data, size_t size, HAND_START_RECORD* out,
                            std::string* reason) {
    Checker c("hand start", reason);
    if (!data)
        size = 0;
    if (!c.Length(size, HAND_START_RECORD_SIZE))
        return 0;
    HAND_START_RECORD record;
    Decode(data, &record, kHandStart);
    if (!CheckHeader(c, record.header) ||
        !c.Ranges("nHandCount", record.nHandCount, 0, MJ_MAX_HAND_TILES) ||
        !c.Ranges("nFlowerCount", record.nFlowerCount, 0, MJ_MAX_LIST_TILES) ||
        !c.Range("nIndicatorPos2", -1, record.nIndicatorPos2, -1, kLastWallPos)) {
        return 0;
    }
    *out = record;
    return 1;
}

int32_t ReadHandResultRecord(const void* data, size_t size, HAND_RESULT* out, std::string* reason) {
    Checker c("hand result", reason);
    if (!data)
        size = 0;
    if (!c.Length(size, HAND_RESULT_RECORD_SIZE))
        return 0;
    HAND_RESULT result;
    // Entries past nEntries are never decoded, so this is what makes them zero in the output.
    std::memset(&result, 0, sizeof(result));
    Decode(data, &result.record, kHandResult);
    const HAND_RESULT_RECORD& r = result.record;
    // nEntries must be bounded before it is used for a size: -1 would wrap to 2104 - 172 = 1932
    // and slip past the second length check. With four entries the record needs 2104 + 4 x 172 =
    // 2792 bytes.
    if (!c.Range("nChairs", -1, r.base.nChairs, 1, 4) ||
        !c.Range("nEntries", -1, r.product.nEntries, 0, RESULT_MAX_ENTRIES) ||
        !c.Length(size, HandResultSize(r.product.nEntries), "its entries")) {
        return 0;
    }
    if (!Chair(c, "nBanker", r.base.nBanker) || !Chair(c, "nGivingChair", r.mahjong.nGivingChair) ||
        !Chair(c, "nWinner", r.mahjong.nWinner) ||
        !Chair(c, "nNextBanker", r.mahjong.nNextBanker) ||
        !c.Ranges("nHandCount", r.product.nHandCount, 0, MJ_MAX_HAND_TILES)) {
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < r.product.nEntries; ++i) {
        // The size of a record with i entries is also the offset of entry i: 2104 for the first,
        // 2620 for the fourth.
        Decode(bytes + HandResultSize(i), &result.entries[i], kEntry);
        if (!c.Range("entry nChair", i, result.entries[i].nChair, -1, kLastChair))
            return 0;
    }
    *out = result;
    return 1;
}

// Values are written as given; the range checks are applied only on reading. Bytes of the buffer
// beyond the record are left alone.
size_t WriteTableStateRecord(const TABLE_STATE_RECORD& record, void* out, size_t size) {
    if (!out || size < TABLE_STATE_RECORD_SIZE)
        return 0;
    Encode(record, out, kTableState);
    return TABLE_STATE_RECORD_SIZE;
}

size_t WriteHandStartRecord(const HAND_START_RECORD& record, void* out, size_t size) {
    if (!out || size < HAND_START_RECORD_SIZE)
        return 0;
    Encode(record, out, kHandStart);
    return HAND_START_RECORD_SIZE;
}

size_t WriteHandResultRecord(const HAND_RESULT& result, void* out, size_t size) {
    const int32_t n = result.record.product.nEntries;
    // The count is tested first because it both feeds the size calculation and bounds the loop
    // over the four-element entries array.
    if (n < 0 || n > RESULT_MAX_ENTRIES || !out || size < HandResultSize(n))
        return 0;
    Encode(result.record, out, kHandResult);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    for (int32_t i = 0; i < n; ++i) {
        Encode(result.entries[i], bytes + HandResultSize(i), kEntry);
    }
    return HandResultSize(n);
}
