/*
 * Checks that table state, hand start and hand result records survive the way to little-endian
 * wire bytes and back, and that malformed bytes are refused. A record is first filled with a byte
 * pattern, then the fields with limits are overwritten with accepted values. The writer turns it
 * into bytes, Buffer copies those to a heap block of exact length, and what the reader returns is
 * compared byte for byte. Bad inputs differ from a valid record in one field, one patched word or
 * their length. The remaining tests cover fixed-width GBK text and the table of fan names.
 */
#include "rules/table_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rules/hu.h"

namespace {

// Offsets on the wire follow these structs, so a new field or unexpected padding must stop the
// build instead of silently moving what comes after it.
static_assert(sizeof(HU_DETAILS) == 129 * sizeof(int32_t));
static_assert(sizeof(TABLE_HEADER) == 196 && sizeof(MJ_MELD) == 28);
static_assert(sizeof(MJ_MELD_BLOCK) == 4624 && sizeof(TABLE_STATE_RECORD) == 6712);
static_assert(sizeof(HAND_START_RECORD) == 952 && sizeof(RESULT_ENTRY) == 172);
// A result is a head of 2104 bytes plus 172 for each entry, so four entries make 2792.
static_assert(HandResultSize(0) == 2104 && HandResultSize(4) == 2104 + 4 * 172);

// Bytes on the heap of exactly the given length, so that ASan catches any read past them.
class Buffer {
public:
    // For length 0 one byte is still allocated, but data() then returns null, so a reader has to
    // look at the size before it touches the pointer. The copy takes the smaller of both lengths
    // and cannot run past the source.
    explicit Buffer(const std::vector<uint8_t>& bytes, size_t length)
        : size_(length), data_(new uint8_t[length ? length : 1]) {
        std::memcpy(data_.get(), bytes.data(), length < bytes.size() ? length : bytes.size());
    }
    const uint8_t* data() const { return size_ ? data_.get() : nullptr; }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// Every byte of a record from a running pattern, so no two fields hold the same value.
template <class T>
void Pattern(T* record, uint32_t seed) {
    auto* bytes = reinterpret_cast<uint8_t*>(record);
    for (size_t i = 0; i < sizeof(T); ++i) {
        // The seed is unsigned, so overflow simply wraps, and a fixed start gives the same bytes
        // on each run. The byte comes from bits 16 to 23 because the low bits of such a generator
        // repeat after a short cycle.
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
}

// Fields the readers check get values they accept.
void MakeValid(TABLE_HEADER* h) {
    h->nBanker = 2;
    // A turn chair of -1 means nobody's turn and must be accepted; -2 is among the bad inputs
    // below.
    h->nTurnChair = -1;
    h->nFirstDrawer = 3;
    h->nFirstDiscarder = 0;
    h->nWallStart = 108;
    // Positions run from 0 to 135, so this is the last one allowed.
    h->nIndicatorPos = 135;
    // One more than the highest position is accepted here, because this is a number of tiles and
    // the whole wall may be drawn.
    h->nTailDrawn = 136;
    h->nDrawPos = 0;
}

void MakeValid(MJ_MELD_BLOCK* b) {
    for (int c = 0; c < 4; ++c) {
        b->nPungs[c] = c;
        // Six melds of a kind and 36 discards are the largest counts accepted; 7 and 37 are
        // refused below.
        b->nChows[c] = 6;
        b->nExposedKongs[c] = 0;
        b->nConcealedKongs[c] = 1;
        b->nAddedKongs[c] = 2;
        b->nDiscardCount[c] = 36;
        b->nFlowerCount[c] = 8 * c;
    }
}

TABLE_STATE_RECORD ValidState() {
    TABLE_STATE_RECORD s;
    // The pattern goes first. Afterwards it would overwrite the valid values, and the reader would
    // refuse the record.
    Pattern(&s, 1);
    MakeValid(&s.header);
    MakeValid(&s.melds);
    // The hand counts become 13, 19, 25 and 31, different for each chair, so swapped slots would
    // be noticed while all stay within the limit of 32.
    for (int c = 0; c < 4; ++c)
        s.nHandCount[c] = 13 + c * 6;
    s.nIndicatorPos2 = -1;
    return s;
}

HAND_START_RECORD ValidStart() {
    HAND_START_RECORD s;
    Pattern(&s, 2);
    MakeValid(&s.header);
    // Hand counts run from 32 down to 29 and flower counts are 0, 12, 24 and 36, so both upper
    // limits are reached.
    for (int c = 0; c < 4; ++c) {
        s.nHandCount[c] = 32 - c;
        s.nFlowerCount[c] = c * 12;
    }
    s.nIndicatorPos2 = 94;
    return s;
}

HAND_RESULT ValidResult(int32_t entries) {
    HAND_RESULT r;
    Pattern(&r, 3);
    // A result without entries still needs a chair count from 1 to 4, or the reader would refuse
    // it for the wrong reason.
    r.record.base.nChairs = entries ? entries : 4;
    r.record.base.nBanker = 1;
    r.record.mahjong.nGivingChair = -1;
    r.record.mahjong.nWinner = 3;
    r.record.mahjong.nNextBanker = 0;
    r.record.product.nEntries = entries;
    for (int c = 0; c < 4; ++c)
        r.record.product.nHandCount[c] = c * 4;
    for (int i = 0; i < 4; ++i) {
        r.entries[i].nChair = i;
        // Unused entries do not travel, and the reader returns them as zeros. They must be zero
        // here too, or the byte comparison after a round trip would fail.
        if (i >= entries)
            std::memset(&r.entries[i], 0, sizeof(RESULT_ENTRY));
    }
    return r;
}

template <class T>
std::vector<uint8_t> Image(const T& record) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

template <class T>
bool SameBytes(const T& a, const T& b) {
    // Comparing raw bytes covers each field at once, so one that a reader or writer forgot shows
    // up without being named in a test.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(TableRecords, TableStateRoundTrip) {
    const TABLE_STATE_RECORD s = ValidState();
    std::vector<uint8_t> wire(TABLE_STATE_RECORD_SIZE);
    ASSERT_EQ(WriteTableStateRecord(s, wire.data(), wire.size()), TABLE_STATE_RECORD_SIZE);
    // The wire order is fixed, while a struct's image follows the host, so the comparison holds on
    // little-endian machines only.
    if constexpr (std::endian::native == std::endian::little) {
        // The struct mirrors the wire layout, so on this host the wire bytes are its image.
        EXPECT_EQ(wire, Image(s));
    }
    // Spot checks at the record's own offsets, little-endian.
    auto wordAt = [&](size_t at) {
        // The top byte is shifted as an unsigned value, because bit 31 may be set, as it is for
        // -1. The result is then converted back to a signed word.
        return static_cast<int32_t>(wire[at] | wire[at + 1] << 8 | wire[at + 2] << 16 |
                                    static_cast<uint32_t>(wire[at + 3]) << 24);
    };
    EXPECT_EQ(wordAt(44), 2);             // nBanker
    EXPECT_EQ(wordAt(52), -1);            // nTurnChair
    EXPECT_EQ(wordAt(128), 108);          // nWallStart
    // The meld block follows the header of 196 bytes, the pung counts start 672 bytes into it, and
    // 4 more lead to chair 1.
    EXPECT_EQ(wordAt(196 + 672 + 4), 1);  // nPungs[1]
    EXPECT_EQ(wordAt(4852 + 12), 31);     // nHandCount[3]
    EXPECT_EQ(wordAt(4868), s.nOwnHand[0]);
    // Each row of the score history has 100 words, so element [1][1] is word 101.
    EXPECT_EQ(wordAt(5076 + 4 * 101), s.nScoreHistory[1][1]);
    EXPECT_EQ(wordAt(6692), -1);  // nIndicatorPos2

    const Buffer exact(wire, wire.size());
    TABLE_STATE_RECORD back;
    std::string reason;
    ASSERT_EQ(ReadTableStateRecord(exact.data(), exact.size(), &back, &reason), 1) << reason;
    EXPECT_TRUE(SameBytes(back, s));

    // Bytes after the layout are ignored.
    std::vector<uint8_t> longer = wire;
    longer.resize(wire.size() + 9, 0xee);
    const Buffer more(longer, longer.size());
    ASSERT_EQ(ReadTableStateRecord(more.data(), more.size(), &back, &reason), 1) << reason;
    EXPECT_TRUE(SameBytes(back, s));
}

TEST(TableRecords, HandStartRoundTrip) {
    const HAND_START_RECORD s = ValidStart();
    std::vector<uint8_t> wire(HAND_START_RECORD_SIZE);
    ASSERT_EQ(WriteHandStartRecord(s, wire.data(), wire.size()), HAND_START_RECORD_SIZE);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(wire, Image(s));
    }
    const Buffer exact(wire, wire.size());
    HAND_START_RECORD back;
    std::string reason;
    ASSERT_EQ(ReadHandStartRecord(exact.data(), exact.size(), &back, &reason), 1) << reason;
    EXPECT_TRUE(SameBytes(back, s));
    // With one byte too few the writer reports 0 instead of a partial length, so callers can take
    // 0 as failure.
    EXPECT_EQ(WriteHandStartRecord(s, wire.data(), wire.size() - 1), 0u);
}

TEST(TableRecords, HandResultRoundTripForEveryEntryCount) {
    for (int32_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const HAND_RESULT r = ValidResult(n);
        std::vector<uint8_t> wire(HandResultSize(n));
        ASSERT_EQ(WriteHandResultRecord(r, wire.data(), wire.size()), HandResultSize(n));
        if constexpr (std::endian::native == std::endian::little) {
            std::vector<uint8_t> image = Image(r.record);
            // Only the entries in use follow the head on the wire, so the expected image is put
            // together by hand rather than taken from the whole struct.
            for (int i = 0; i < n; ++i) {
                const std::vector<uint8_t> entry = Image(r.entries[i]);
                image.insert(image.end(), entry.begin(), entry.end());
            }
            EXPECT_EQ(wire, image);
        }
        const Buffer exact(wire, wire.size());
        HAND_RESULT back;
        std::string reason;
        ASSERT_EQ(ReadHandResultRecord(exact.data(), exact.size(), &back, &reason), 1) << reason;
        EXPECT_TRUE(SameBytes(back, r));  // entries past nEntries come back zero
        EXPECT_EQ(WriteHandResultRecord(r, wire.data(), wire.size() - 1), 0u);
    }
    HAND_RESULT bad = ValidResult(2);
    bad.record.product.nEntries = 5;
    // There is room for five entries, so the writer must refuse because of the count itself:
    // HAND_RESULT holds four, and going on would read past them.
    std::vector<uint8_t> wire(HandResultSize(5));
    EXPECT_EQ(WriteHandResultRecord(bad, wire.data(), wire.size()), 0u);
}

// A table of bad inputs: each is refused with its reason and leaves the output as it was.
TEST(TableRecords, BadInputsAreRefusedAndLeaveTheOutputUntouched) {
    struct Bad {
        const char* name;
        // The bytes come from a function, so each input is built only when its case runs.
        std::function<std::vector<uint8_t>()> bytes;
        int kind;  // 0 table state, 1 hand start, 2 hand result
        const char* reason;
    };
    // The builder returns a second lambda that does the work later. It captures by value, because
    // the parameters are gone by the time the case runs. Bytes are cut off only after writing,
    // since the writer needs the full length.
    auto state = [](std::function<void(TABLE_STATE_RECORD&)> change, size_t cut = 0) {
        return [change, cut] {
            TABLE_STATE_RECORD s = ValidState();
            change(s);
            std::vector<uint8_t> w(TABLE_STATE_RECORD_SIZE);
            WriteTableStateRecord(s, w.data(), w.size());
            w.resize(w.size() - cut);
            return w;
        };
    };
    auto start = [](std::function<void(HAND_START_RECORD&)> change, size_t cut = 0) {
        return [change, cut] {
            HAND_START_RECORD s = ValidStart();
            change(s);
            std::vector<uint8_t> w(HAND_START_RECORD_SIZE);
            WriteHandStartRecord(s, w.data(), w.size());
            w.resize(w.size() - cut);
            return w;
        };
    };
    auto result = [](int32_t entries, std::function<void(HAND_RESULT&)> change, size_t cut = 0) {
        return [entries, change, cut] {
            HAND_RESULT r = ValidResult(entries);
            change(r);
            std::vector<uint8_t> w(HandResultSize(entries));
            WriteHandResultRecord(r, w.data(), w.size());
            // Fields the writer itself refuses are patched into the bytes.
            w.resize(w.size() - cut);
            return w;
        };
    };
    // The generic parameter lets this one lambda stand in for a change to any of the three record
    // types.
    auto none = [](auto&) {};
    // Patching the wire gets in entry counts that the writer would not produce. The value is
    // stored low byte first, like the other words.
    auto patch = [](std::vector<uint8_t> w, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            w[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return w;
    };
    // Most fields are set just outside their limit, and the expected text names field, index and
    // value. Offset 724 is the entry count: claiming 4 with three present asks for 2792 bytes
    // where there are 2620.
    const Bad cases[] = {
        {"state cut by one", state(none, 1), 0, "6711 bytes"},
        {"state cut to 0", state(none, TABLE_STATE_RECORD_SIZE), 0, "0 bytes"},
        {"start cut by one", start(none, 1), 1, "951 bytes"},
        {"start cut to 0", start(none, HAND_START_RECORD_SIZE), 1, "0 bytes"},
        {"result cut by one", result(3, none, 1), 2, "its entries"},
        {"result head cut by one", result(0, none, 1), 2, "2103 bytes"},
        {"result cut to 0", result(0, none, HandResultSize(0)), 2, "0 bytes"},
        {"nEntries 4 with room for 3", [&] { return patch(result(3, none)(), 724, 4); }, 2,
         "its entries"},
        {"nEntries 5", [&] { return patch(result(4, none)(), 724, 5); }, 2, "nEntries 5"},
        {"nEntries -1", [&] { return patch(result(0, none)(), 724, -1); }, 2, "nEntries -1"},
        {"nChairs 0", result(2, [](HAND_RESULT& r) { r.record.base.nChairs = 0; }), 2, "nChairs 0"},
        {"nChairs 5", result(2, [](HAND_RESULT& r) { r.record.base.nChairs = 5; }), 2, "nChairs 5"},
        {"meld count 7", state([](TABLE_STATE_RECORD& s) { s.melds.nChows[2] = 7; }), 0,
         "nChows[2] 7"},
        {"negative meld count", state([](TABLE_STATE_RECORD& s) { s.melds.nAddedKongs[0] = -1; }),
         0, "nAddedKongs[0] -1"},
        {"discard count 37", state([](TABLE_STATE_RECORD& s) { s.melds.nDiscardCount[3] = 37; }), 0,
         "nDiscardCount[3] 37"},
        {"flower count 37", start([](HAND_START_RECORD& s) { s.nFlowerCount[1] = 37; }), 1,
         "nFlowerCount[1] 37"},
        {"state hand count 33", state([](TABLE_STATE_RECORD& s) { s.nHandCount[0] = 33; }), 0,
         "nHandCount[0] 33"},
        {"start hand count 33", start([](HAND_START_RECORD& s) { s.nHandCount[3] = 33; }), 1,
         "nHandCount[3] 33"},
        {"result hand count 33",
         result(4, [](HAND_RESULT& r) { r.record.product.nHandCount[2] = 33; }), 2,
         "nHandCount[2] 33"},
        {"winner 4", result(4, [](HAND_RESULT& r) { r.record.mahjong.nWinner = 4; }), 2,
         "nWinner 4"},
        {"giving chair -2", result(4, [](HAND_RESULT& r) { r.record.mahjong.nGivingChair = -2; }),
         2, "nGivingChair -2"},
        {"next banker 4", result(4, [](HAND_RESULT& r) { r.record.mahjong.nNextBanker = 4; }), 2,
         "nNextBanker 4"},
        {"result banker 9", result(4, [](HAND_RESULT& r) { r.record.base.nBanker = 9; }), 2,
         "nBanker 9"},
        {"entry chair 4", result(3, [](HAND_RESULT& r) { r.entries[2].nChair = 4; }), 2,
         "entry nChair[2] 4"},
        {"banker 4", state([](TABLE_STATE_RECORD& s) { s.header.nBanker = 4; }), 0, "nBanker 4"},
        {"turn chair -2", start([](HAND_START_RECORD& s) { s.header.nTurnChair = -2; }), 1,
         "nTurnChair -2"},
        {"first drawer 4", state([](TABLE_STATE_RECORD& s) { s.header.nFirstDrawer = 4; }), 0,
         "nFirstDrawer 4"},
        {"first discarder 7", start([](HAND_START_RECORD& s) { s.header.nFirstDiscarder = 7; }), 1,
         "nFirstDiscarder 7"},
        {"wall start 136", state([](TABLE_STATE_RECORD& s) { s.header.nWallStart = 136; }), 0,
         "nWallStart 136"},
        {"draw position -1", start([](HAND_START_RECORD& s) { s.header.nDrawPos = -1; }), 1,
         "nDrawPos -1"},
        {"indicator -2", state([](TABLE_STATE_RECORD& s) { s.header.nIndicatorPos = -2; }), 0,
         "nIndicatorPos -2"},
        {"second indicator 136", start([](HAND_START_RECORD& s) { s.nIndicatorPos2 = 136; }), 1,
         "nIndicatorPos2 136"},
        {"tail drawn 137", state([](TABLE_STATE_RECORD& s) { s.header.nTailDrawn = 137; }), 0,
         "nTailDrawn 137"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes();
        const Buffer exact(bytes, bytes.size());
        std::string reason;
        int32_t got = 1;
        if (c.kind == 0) {
            TABLE_STATE_RECORD out, before;
            // A recognisable fill makes a partial write visible: a reader that copied fields
            // before finishing its checks would change some of these bytes.
            std::memset(&out, 0xab, sizeof(out));
            before = out;
            got = ReadTableStateRecord(exact.data(), exact.size(), &out, &reason);
            EXPECT_TRUE(SameBytes(out, before));
        } else if (c.kind == 1) {
            HAND_START_RECORD out, before;
            std::memset(&out, 0xab, sizeof(out));
            before = out;
            got = ReadHandStartRecord(exact.data(), exact.size(), &out, &reason);
            EXPECT_TRUE(SameBytes(out, before));
        } else {
            HAND_RESULT out, before;
            std::memset(&out, 0xab, sizeof(out));
            before = out;
            got = ReadHandResultRecord(exact.data(), exact.size(), &out, &reason);
            EXPECT_TRUE(SameBytes(out, before));
        }
        EXPECT_EQ(got, 0);
        // Looking for the expected text makes sure the input failed on the intended field and not
        // on some earlier check.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // Values in per-chair slots that callers do not index are not checked.
    HAND_RESULT r = ValidResult(2);
    // With at most four chairs, slots 6 and 7 are beyond what a valid chair number can reach, so
    // odd values there do no harm.
    r.record.base.nSide[6] = 99;
    r.record.base.nLevel[7] = -50;
    std::vector<uint8_t> w(HandResultSize(2));
    ASSERT_EQ(WriteHandResultRecord(r, w.data(), w.size()), w.size());
    HAND_RESULT out;
    std::string reason;
    EXPECT_EQ(ReadHandResultRecord(w.data(), w.size(), &out, &reason), 1) << reason;
    // 5000 bytes would be enough for any result, so the refusal must come from the null pointer.
    EXPECT_EQ(ReadHandResultRecord(nullptr, 5000, &out, &reason), 0);
}

TEST(TableRecords, TextFieldsReadAsUtf8WithinTheirField) {
    HAND_RESULT r = ValidResult(4);
    // The text fills all 16 bytes, so decoding has to stop at the field's width; looking for a NUL
    // would run on into the next name.
    std::memcpy(r.record.base.szLevelName[0].bytes, "ABCDEFGHIJKLMNOP", 16);  // no NUL
    r.record.base.szLevelName[1].Set("xyz");
    // 8 GBK characters filling the field, then an undecodable lead byte alone before a NUL.
    std::memcpy(r.record.base.szLevelName[2].bytes,
                "\xc7\xe5\xd2\xbb\xc9\xab\xb5\xd7\xba\xfa\xc3\xc5\xc7\xe5\xbb\xc6", 16);
    // The literal is split after \xff because a following b would be read as part of the hex
    // escape. Decoding gives U+FFFD for the bad byte, keeps the b and ignores what follows the
    // NUL.
    std::memcpy(r.record.base.szLevelName[3].bytes,
                "a\xff"
                "b\0zzzzzzzzzzzz",
                16);
    r.record.base.szLevelName[4].Set("一二三四五六七八九十");  // too long: cut on a character
    std::vector<uint8_t> w(HandResultSize(4));
    ASSERT_EQ(WriteHandResultRecord(r, w.data(), w.size()), w.size());
    const Buffer exact(w, w.size());
    HAND_RESULT out;
    std::string reason;
    ASSERT_EQ(ReadHandResultRecord(exact.data(), exact.size(), &out, &reason), 1) << reason;
    EXPECT_EQ(out.record.base.szLevelName[0].Utf8(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(out.record.base.szLevelName[1].Utf8(), "xyz");
    EXPECT_EQ(out.record.base.szLevelName[2].Utf8(), "清一色底胡门清黄");
    EXPECT_EQ(out.record.base.szLevelName[3].Utf8(),
              "a\xef\xbf\xbd"
              "b");
    // Ten characters need 20 bytes. Seven take 14, and an eighth would fill the field and leave no
    // byte for the NUL that Set keeps.
    EXPECT_EQ(out.record.base.szLevelName[4].Utf8(), "一二三四五六七");
    EXPECT_EQ(out.record.base.szLevelName[4].bytes[14], '\0');
}

TEST(TableRecords, FanTable) {
    const char* const names[] = {"底胡",     "清一色", "全老头",   "杠上开花", "大吊车",
                                 "海底捞月", "门清",   "对对胡",   "无百搭",   "打百搭",
                                 "三百搭",   "黄番",   "财神归位", "碰百搭"};
    const int32_t values[] = {2, -8, -32, -2, -2, -2, -4, -4, -2, -2, -2, -2, -2, -16};
    std::string joined;
    for (int i = 0; i < MJ_FAN_COUNT; ++i) {
        SCOPED_TRACE(i);
        const std::string name = platform::GbkFieldToUtf8(FAN_NAMES[i], 16);
        // Only the first 14 entries are named; the slots after them must have an empty name and
        // the value 0.
        EXPECT_EQ(name, i < 14 ? names[i] : "");
        EXPECT_EQ(FAN_VALUES[i], i < 14 ? values[i] : 0);
        // A bar goes before each entry but the first, empty ones included, so the position of a
        // name in the joined text still tells its index.
        if (i)
            joined += "|";
        joined += name;
    }
    GbkText<256> field;
    // The field starts out non-zero, so the zeros expected after the text prove that joining
    // clears the rest.
    std::memset(field.bytes, 0x55, sizeof(field.bytes));
    EXPECT_EQ(MJ_JoinFanNames(&field), 115u);
    for (size_t i = 115; i < 256; ++i)
        EXPECT_EQ(field.bytes[i], '\0') << i;
    // The first name has two characters of two bytes each, so the first bar is at byte 4. The 14
    // names take 84 bytes and the 13 bars between them make 97; the 18 empty entries then add one
    // bar each, which gives 115.
    EXPECT_EQ(std::string(field.bytes, 97).find('|'), 4u);
    EXPECT_EQ(std::string(field.bytes + 97, 18), std::string(18, '|'));
    EXPECT_EQ(field.Utf8(), joined);
}

}  // namespace
