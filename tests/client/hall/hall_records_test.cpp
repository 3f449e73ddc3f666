/*
 * Pins down the byte layout and reading rules of what passes between the hall and a table client:
 * fixed-size records, field texts, enciphered payloads, the enter record, hand-over messages and
 * the command line. Builders such as EnterRecord and TablePlayersRecord assemble payloads whose
 * counts may contradict their content; the tests feed these to the parsers and compare the filled
 * tables afterwards. Many cases sit on a boundary: one byte short, one entry too many, a character
 * across a field's end. The tests share no state and build their own tables and lines, so their
 * order does not matter.
 */
#include "client/hall/hall_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Parses random bytes into a Record and writes them back, so a field that is skipped, swapped or
// visited twice shows up as a byte difference without the test knowing the record's fields.
template <class Record>
void ExpectByteExactRoundTrip(const char* name) {
    SCOPED_TRACE(name);
    // Seeding with the record's size gives the same bytes on every run, so a failure can be
    // repeated. Two records of equal size get equal bytes.
    std::mt19937 random(static_cast<uint32_t>(sizeof(Record)));
    // Three surplus bytes show that ParseRecord accepts a payload longer than the record; the
    // comparison below leaves them out.
    Bytes bytes(sizeof(Record) + 3);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    Record record;
    EXPECT_FALSE(ParseRecord(bytes.data(), sizeof(Record) - 1, &record));
    // ASSERT leaves this helper before an unparsed record is written out, but not the calling
    // test, which goes on with the next record type.
    ASSERT_TRUE(ParseRecord(bytes.data(), bytes.size(), &record));
    // Every byte is visited once: random bytes come back as they went in.
    EXPECT_EQ(RecordBytes(record), Bytes(bytes.begin(), bytes.begin() + sizeof(Record)));
}

// Parsing and writing cover every byte of every record, little-endian, and a short input is
// refused.
TEST(HallRecords, EveryRecordRoundTripsByteForByte) {
    ExpectByteExactRoundTrip<PLAYER_INFO>("PLAYER_INFO");
    ExpectByteExactRoundTrip<HALL_PLAYER>("HALL_PLAYER");
    ExpectByteExactRoundTrip<ENTER_DATA>("ENTER_DATA");
    ExpectByteExactRoundTrip<TABLE_DATA>("TABLE_DATA");
    ExpectByteExactRoundTrip<HALL_EXIT_NOTICE>("HALL_EXIT_NOTICE");
    ExpectByteExactRoundTrip<SIGN_REQUEST>("SIGN_REQUEST");
    ExpectByteExactRoundTrip<PLAYER_LEFT_RECORD>("PLAYER_LEFT_RECORD");

    // 0x40000102 goes out lowest byte first as 02 01 00 40, and -2 as FE FF FF FF. Four 32-bit
    // fields make 16 bytes with no padding between them.
    PLAYER_LEFT_RECORD left{0x40000102u, -2, 3, 1};
    EXPECT_EQ(RecordBytes(left),
              (Bytes{0x02, 0x01, 0x00, 0x40, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(HallRecords, FieldTextsStopAtTheFieldAndAtCharacters) {
    char field[8];
    // Filling the field with 'x' leaves no zero in it, so a reader that looks for a terminator
    // beyond the field would run into foreign memory.
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(FieldText(field), "xxxxxxxx");  // no terminator: the field's end
    SetFieldText(field, "abc");
    EXPECT_EQ(FieldText(field), "abc");
    // This byte held 'x' before the short text was set. SetFieldText must clear it, or old content
    // would stay at the field's end.
    EXPECT_EQ(field[7], '\0');
    // Seven of the eight bytes can hold text. The six letters leave room for one byte, which would
    // be half of the two-byte character, so the whole character is dropped.
    SetFieldText(field, "abcdef\xD6\xD0");  // a GBK character would straddle the end
    EXPECT_EQ(FieldText(field), "abcdef");
    // Five letters and the two-byte character fill the seven bytes exactly; the 'z' no longer
    // fits.
    SetFieldText(field, "abcde\xD6\xD0z");
    EXPECT_EQ(FieldText(field), "abcde\xD6\xD0");
    // The limit of 5 exceeds the text's single byte, so the result is bounded by the text as well
    // as by the limit, and the missing second byte is not counted.
    EXPECT_EQ(GbkCutLength("\xD6", 5), 1u);  // a lone lead byte at the end is one byte
    EXPECT_EQ(GbkCutLength("ab", 0), 0u);
}

TEST(HallRecords, HexKeys) {
    uint8_t key[16] = {};
    // Blanks around the key and digits of either case are accepted. The digits count up from 00 to
    // 0F, so byte i of the key must equal i.
    ASSERT_TRUE(ParseHexKey(" 000102030405060708090a0B0c0D0e0F\t", key));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(key[i], i);
    }
    // In order: no digits, 31 digits, 33 digits, a letter outside the hex range, and a blank in
    // the middle in place of a digit. Blanks are tolerated only at the ends.
    for (const char* bad :
         {"", "000102030405060708090a0b0c0d0e0", "000102030405060708090a0b0c0d0e0f0",
          "000102030405060708090a0b0c0d0e0g", "00010203 405060708090a0b0c0d0e0f"}) {
        // The 9 is a marker: a refused key must not leave a partly written one behind, and the
        // very first digits of the longer bad texts are valid.
        uint8_t untouched[16] = {9};
        EXPECT_FALSE(ParseHexKey(bad, untouched)) << bad;
        EXPECT_EQ(untouched[0], 9);
    }
}

// Payloads of whole blocks decipher into their own length; empty ones and partial blocks
// are refused.
TEST(HallRecords, PayloadsDecipherOnlyWholeBlocks) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Lengths 0 to 48 cover zero to three whole blocks and each possible remainder in between.
    for (size_t length = 0; length <= 48; ++length) {
        Bytes plain(length);
        for (size_t i = 0; i < length; ++i) {
            plain[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        Bytes cipher = EncipherHallPayload(key, plain.data(), plain.size());
        // Enciphering goes up to the next multiple of 16 and adds a full block when the length
        // already is one: 0 and 15 give 16, 16 gives 32, 48 gives 64.
        ASSERT_EQ(cipher.size(), length - length % 16 + 16) << length;
        Bytes back;
        std::string why;
        ASSERT_TRUE(DecipherHallPayload(key, cipher.data(), cipher.size(), &back, &why));
        // The fill is not stripped: 20 bytes come back as 32, the last 12 of them zero. The
        // deciphered size therefore does not tell the original length, and a reader must take it
        // from the content.
        ASSERT_EQ(back.size(), cipher.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(length)), plain);
        EXPECT_EQ(Bytes(back.begin() + static_cast<long>(length), back.end()),
                  Bytes(back.size() - length, 0));
    }
    Bytes junk(100, 0x5A);
    // 100 is six blocks and four bytes, so a large payload is refused for its remainder just like
    // a small one. A refusal gives a reason and leaves the output vector as it was.
    for (size_t size : {0u, 1u, 15u, 17u, 100u}) {
        Bytes out{1, 2, 3};
        std::string why;
        EXPECT_FALSE(DecipherHallPayload(key, junk.data(), size, &out, &why)) << size;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(out, (Bytes{1, 2, 3}));
    }
}

// ---- the enter record ----

PLAYER_INFO Player(int32_t user, int32_t chair, int32_t look_on = 0) {
    // Value-initialising zeroes the fields not set here. The name carries the user id and the
    // table number matches the one EnterRecord writes.
    PLAYER_INFO p{};
    p.user_id = user;
    p.chair = chair;
    p.look_on = look_on;
    p.table_no = 5;
    SetFieldText(p.name, "p" + std::to_string(user));
    return p;
}

// Builds an enter record; counts are written as given, whatever records follow.
Bytes EnterRecord(const std::vector<PLAYER_INFO>& chairs, const std::vector<PLAYER_INFO>& lookers,
                  int32_t chair_count, int32_t looker_count, int32_t has_levels,
                  const std::string& levels) {
    ENTER_DATA enter{};
    enter.room_options = 4;
    enter.has_level_list = has_levels;
    SetFieldText(enter.place_name, "place");
    TABLE_DATA table{};
    table.table_no = 5;
    table.chair_count = chair_count;
    table.looker_count = looker_count;
    // The payload's order is the enter data, the table data, the chair records, the looker records
    // and last the level list. ApplyEnterRecord has no offsets to go by, so each part's place
    // follows from the counts before it.
    Bytes bytes = RecordBytes(enter);
    Bytes more = RecordBytes(table);
    bytes.insert(bytes.end(), more.begin(), more.end());
    for (const auto* list : {&chairs, &lookers}) {
        for (const PLAYER_INFO& p : *list) {
            more = RecordBytes(p);
            bytes.insert(bytes.end(), more.begin(), more.end());
        }
    }
    // An empty text appends no list at all, even when has_levels announces one; that is how a
    // record with a missing list is made.
    if (!levels.empty()) {
        Bytes list(kLevelListSize, 0);
        // The list always takes kLevelListSize bytes: a shorter text is followed by zeros, a
        // longer one is cut and then has no terminator.
        std::memcpy(list.data(), levels.data(), std::min(levels.size(), list.size()));
        bytes.insert(bytes.end(), list.begin(), list.end());
    }
    return bytes;
}

TEST(EnterRecord, ChairsByTheirChairLookersInOrderAndLevels) {
    HallTables tables;
    tables.chairs[1] = Player(99, 1);  // a slot the record does not name keeps its record
    // The four records stand in an order unrelated to their chairs. Each goes to the slot its own
    // chair field names, so the first lands in chairs[3] and the second in chairs[0]; -1 and 8 lie
    // outside the table and are counted as skipped.
    Bytes record = EnterRecord({Player(10, 3), Player(11, 0), Player(12, -1), Player(13, 8)},
                               {Player(20, 2, 1)}, 4, 1, 1, "新手|高手");
    EnterRecordSummary summary;
    ASSERT_EQ(ApplyEnterRecord(record.data(), record.size(), &tables, &summary), 1);
    EXPECT_EQ(tables.enter.room_options, 4);
    EXPECT_EQ(FieldText(tables.enter.place_name), "place");
    EXPECT_EQ(tables.table.table_no, 5);
    EXPECT_EQ(tables.chairs[3].user_id, 10);
    EXPECT_EQ(tables.chairs[0].user_id, 11);
    EXPECT_EQ(tables.chairs[1].user_id, 99);
    // Lookers are stored by their position in the record: this one watches chair 2 and still takes
    // slot 0.
    EXPECT_EQ(tables.lookers[0].user_id, 20);
    EXPECT_EQ(summary.chairs_taken, 2);
    EXPECT_EQ(summary.chairs_skipped, 2);  // chairs -1 and 8
    EXPECT_EQ(summary.lookers_taken, 1);
    EXPECT_TRUE(summary.level_list);
    EXPECT_EQ(tables.level_names, (std::map<int, std::string>{{0, "新手"}, {1, "高手"}}));

    // The arguments after the tables are the user, the look-on flag and the chair. The user's
    // record must agree in both flag and chair for a 1; an absent user gives 0.
    EXPECT_EQ(OwnRecordAgrees(tables, 10, 0, 3), 1);
    EXPECT_EQ(OwnRecordAgrees(tables, 10, 1, 3), 0);  // the hall says looker, the line not
    EXPECT_EQ(OwnRecordAgrees(tables, 10, 0, 2), 0);
    EXPECT_EQ(OwnRecordAgrees(tables, 20, 1, 2), 1);  // a looker watching chair 2
    EXPECT_EQ(OwnRecordAgrees(tables, 21, 0, 0), 0);  // absent
    EXPECT_EQ(OwnRecordAgrees(tables, 0, 0, 2), 0);   // 0 marks free records, never a user
}

TEST(EnterRecord, LookersBeyondSixtyFourAreDroppedAndTheLevelListStillFound) {
    std::vector<PLAYER_INFO> lookers;
    for (int i = 0; i < 65; ++i) {
        lookers.push_back(Player(100 + i, 0, 1));
    }
    HallTables tables;
    // The level list starts behind all 65 looker records. The reader must step over the dropped
    // one too, or it would take that record's bytes for level names.
    Bytes record = EnterRecord({}, lookers, 0, 65, 1, "a|b|c");
    EnterRecordSummary summary;
    ASSERT_EQ(ApplyEnterRecord(record.data(), record.size(), &tables, &summary), 1);
    EXPECT_EQ(summary.lookers_taken, 64);
    EXPECT_EQ(summary.lookers_dropped, 1);
    // Ids start at 100, so slot 63, the last one, holds 163, and the dropped looker is 164.
    EXPECT_EQ(tables.lookers[63].user_id, 163);
    EXPECT_EQ(FindPlayer(tables, 164), nullptr);
    EXPECT_EQ(tables.level_names.size(), 3u);
}

// The level list is read only when the word at 320 says so, ends at its first empty name,
// and holds at most 60 names.
TEST(EnterRecord, LevelLists) {
    struct Case {
        const char* name;
        int32_t has_levels;
        std::string list;
        std::map<int, std::string> expected;
    };
    std::string sixty_one;
    std::map<int, std::string> sixty;
    for (int i = 0; i < 61; ++i) {
        // Names are the numbers 0 to 60 joined by bars: 10 of one digit, 51 of two and 60 bars
        // make 172 bytes. The list's size is thus not what stops the reader, only the limit of 60
        // names.
        sixty_one += (i ? "|" : "") + std::to_string(i);
        if (i < 60) {
            sixty[i] = std::to_string(i);
        }
    }
    // Each expected map accounts for the entry planted at key 7 below. It survives unless the list
    // itself reaches an eighth name, which shows that reading adds to the map and does not clear
    // it.
    const std::vector<Case> cases = {
        {"word at 320 is 0", 0, "a|b", {{7, "old"}}},
        {"third name empty", 1, "a|b||d|e", {{0, "a"}, {1, "b"}, {7, "old"}}},
        {"first name empty", 1, "|a", {{7, "old"}}},
        {"trailing bar", 1, "a|", {{0, "a"}, {7, "old"}}},
        {"61 names", 1, sixty_one,
         [&] {
             // The long list's own name at index 7 replaces the planted "old"; name 60 is the one
             // beyond the limit and does not appear.
             auto m = sixty;
             m[7] = "7";
             return m;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HallTables tables;
        tables.level_names[7] = "old";
        Bytes record = EnterRecord({}, {}, 0, 0, c.has_levels, c.list);
        ASSERT_EQ(ApplyEnterRecord(record.data(), record.size(), &tables, nullptr), 1);
        EXPECT_EQ(tables.level_names, c.expected);
    }
    // A list with no terminator within its 360 bytes stops at them.
    std::map<int, std::string> names;
    std::string full(400, 'x');
    ReadLevelList(reinterpret_cast<const uint8_t*>(full.data()), full.size(), &names);
    // 400 bytes are offered and 360 are taken. Indexing creates a missing entry as an empty text,
    // so a read that found nothing would fail here with size 0.
    EXPECT_EQ(names[0].size(), kLevelListSize);
}

// Short payloads and counts beyond the payload: what fits is taken, nothing else is read
// or written.
TEST(EnterRecord, CutRecordsAndWildCounts) {
    const Bytes whole =
        EnterRecord({Player(10, 3), Player(11, 1)}, {Player(20, 1, 1)}, 2, 1, 1, "a|b");
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        std::vector<int32_t> chairs_present;  // user ids in chairs 3 and 1
        int32_t looker;
        bool levels;
    };
    // The two fixed parts are required: with one byte less the result is 0 and the tables stay as
    // they were. Past them, a cut payload still gives 1.
    const size_t heads = sizeof(ENTER_DATA) + sizeof(TABLE_DATA);
    auto cut = [&](size_t size) {
        return Bytes(whole.begin(), whole.begin() + static_cast<long>(size));
    };
    // A player record is 320 bytes. With heads + 320 + 100 the first chair is complete and the
    // second has 100 bytes, so it is not taken; heads + 640 + 319 leaves the looker one byte
    // short. The level list has no such minimum: its first two bytes, "a|", already give one name.
    const std::vector<Case> cases = {
        {"empty", {}, 0, {0, 0}, 0, false},
        {"heads cut", cut(heads - 1), 0, {0, 0}, 0, false},
        {"heads only", cut(heads), 1, {0, 0}, 0, false},
        {"second chair cut", cut(heads + 320 + 100), 1, {10, 0}, 0, false},
        {"looker cut", cut(heads + 640 + 319), 1, {10, 11}, 0, false},
        {"level list cut", cut(heads + 960 + 2), 1, {10, 11}, 20, true},
        {"whole", whole, 1, {10, 11}, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HallTables tables;
        // The summary pointer is optional; null is passed here and the tables are filled all the
        // same.
        EXPECT_EQ(ApplyEnterRecord(c.bytes.data(), c.bytes.size(), &tables, nullptr), c.result);
        EXPECT_EQ(tables.chairs[3].user_id, c.chairs_present[0]);
        EXPECT_EQ(tables.chairs[1].user_id, c.chairs_present[1]);
        EXPECT_EQ(tables.lookers[0].user_id, c.looker);
        EXPECT_EQ(!tables.level_names.empty(), c.levels);
    }
    // The same wild count is used for chairs and lookers while a single chair record follows. The
    // count must never size a loop, an offset or a copy without being checked against the bytes
    // left.
    for (int32_t count : {INT_MAX, -1, INT_MIN}) {
        SCOPED_TRACE(count);
        Bytes record = EnterRecord({Player(10, 3)}, {}, count, count, 1, "");
        HallTables tables;
        EnterRecordSummary summary;
        ASSERT_EQ(ApplyEnterRecord(record.data(), record.size(), &tables, &summary), 1);
        EXPECT_EQ(summary.chairs_taken, count > 0 ? 1 : 0);
        // With INT_MAX one record is taken and INT_MAX - 1 are reported missing. A negative count
        // stands for no records, and the condition keeps count - 1 from overflowing for INT_MIN.
        EXPECT_EQ(summary.chairs_missing, count > 0 ? count - 1 : 0);
        EXPECT_EQ(summary.lookers_taken, 0);
    }
}

TEST(HallHandOver, LookersJoinTheFirstFreeSlotUntilAllAreTaken) {
    HallTables tables;
    // Slots 0 and 2 are occupied, so the next lookers fill the gap at 1 and then 3. The returned
    // slot shows that existing lookers are neither moved nor overwritten.
    tables.lookers[0] = Player(1, 0, 1);
    tables.lookers[2] = Player(3, 0, 1);
    EXPECT_EQ(AddLooker(&tables, Player(7, 1, 1)), 1);
    EXPECT_EQ(AddLooker(&tables, Player(8, 1, 1)), 3);
    for (int i = 4; i < kLookerRecords; ++i) {
        ASSERT_EQ(AddLooker(&tables, Player(100 + i, 1, 1)), i);
    }
    // With all slots taken the answer is -1 and the newcomer is stored nowhere.
    EXPECT_EQ(AddLooker(&tables, Player(999, 1, 1)), -1);
    EXPECT_EQ(FindPlayer(tables, 999), nullptr);
}

TEST(HallHandOver, PlayerLeftActsOnlyOnOurOpenTableFromOurHall) {
    const PLAYER_LEFT_RECORD record{0x40000001u, 12, 5, 2};
    // The message counts only when the table is open, its table number is ours and its window
    // value is the one our hall gave. The three refusals below change one condition at a time.
    EXPECT_TRUE(PlayerLeftApplies(record, true, 5, 0x40000001u));
    EXPECT_FALSE(PlayerLeftApplies(record, true, 6, 0x40000001u));   // another table
    EXPECT_FALSE(PlayerLeftApplies(record, true, 5, 0x40000002u));   // not the hall's window
    EXPECT_FALSE(PlayerLeftApplies(record, false, 5, 0x40000001u));  // table closed
    Bytes bytes = RecordBytes(record);
    PLAYER_LEFT_RECORD back{};
    // The record is 16 bytes; 15 are refused.
    EXPECT_FALSE(ParseRecord(bytes.data(), 15, &back));
    ASSERT_TRUE(ParseRecord(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.chair, 2);
}

TEST(HallHandOver, PlayerConversionsMapEveryField) {
    HALL_PLAYER hall{};
    int32_t value = 1;
    // The fields get 1 to 17 in this order, so two fields swapped in the conversion give a wrong
    // number. The level receives 11, the key used in the level map below.
    for (int32_t* field :
         {&hall.user_id, &hall.hall_value_4, &hall.hall_value_8, &hall.table_no, &hall.chair,
          &hall.gender, &hall.portrait_id, &hall.net_speed, &hall.hall_value_32, &hall.silver,
          &hall.level, &hall.score, &hall.disconnections, &hall.wins, &hall.losses, &hall.draws,
          &hall.hall_value_112}) {
        *field = value++;
    }
    hall.play_seconds = 3599;
    SetFieldText(hall.name, "名字");
    SetFieldText(hall.nickname, "nick");
    std::memset(hall.reserved_120, 0xEE, sizeof hall.reserved_120);
    const std::map<int, std::string> levels{{11, "一二三四五六七八"}};  // 24 bytes of UTF-8

    // The look-on flag, the two marks and the watched name have no counterpart in the hall's
    // record. The conversion must update the existing record in place and leave them alone.
    PLAYER_INFO info = Player(0, 0, 1);
    info.friend_mark = 1;
    info.known_mark = 2;
    SetFieldText(info.watched_name, "w");
    EXPECT_EQ(HallToPlayerInfo(&info, hall, levels), 0);
    EXPECT_EQ(info.user_id, 1);
    EXPECT_EQ(info.hall_value_4, 2);
    EXPECT_EQ(info.hall_value_8, 3);
    EXPECT_EQ(info.table_no, 4);
    EXPECT_EQ(info.chair, 5);
    EXPECT_EQ(info.gender, 6);
    EXPECT_EQ(info.portrait_id, 7);
    EXPECT_EQ(info.net_speed, 8);
    EXPECT_EQ(info.hall_value_76, 9);
    EXPECT_EQ(info.silver, 10);
    EXPECT_EQ(info.level, 11);
    EXPECT_EQ(info.score, 12);
    EXPECT_EQ(info.disconnections, 13);
    EXPECT_EQ(info.wins, 14);
    EXPECT_EQ(info.losses, 15);
    EXPECT_EQ(info.draws, 16);
    EXPECT_EQ(info.hall_value_132, 17);
    EXPECT_EQ(info.play_seconds, 3599);
    // Whole minutes are kept: 3599 / 60 is 59.
    EXPECT_EQ(info.experience_minutes, 59);
    EXPECT_EQ(FieldText(info.name), "名字");
    EXPECT_EQ(FieldText(info.nickname), "nick");
    EXPECT_EQ(FieldText(info.level_name).size(), 15u);  // cut to the field
    EXPECT_EQ(info.look_on, 1);                         // left alone
    EXPECT_EQ(info.friend_mark, 1);
    EXPECT_EQ(info.known_mark, 2);
    EXPECT_EQ(FieldText(info.watched_name), "w");

    hall.level = 12;  // not in the list
    hall.play_seconds = -61;
    // An unknown level gives 1 instead of 0 and empties the name, so the earlier level's name does
    // not linger. All other fields are still converted; -61 seconds become -1 minute because the
    // division truncates toward zero.
    EXPECT_EQ(HallToPlayerInfo(&info, hall, levels), 1);
    EXPECT_EQ(FieldText(info.level_name), "");
    EXPECT_EQ(info.experience_minutes, -1);

    HALL_PLAYER back{};
    // The reserved bytes are not carried by PLAYER_INFO. A pattern other than the 0xEE set above
    // tells apart bytes left alone from bytes cleared or copied.
    std::memset(back.reserved_120, 0x11, sizeof back.reserved_120);
    PlayerInfoToHall(&back, info);
    HALL_PLAYER expected = hall;
    std::memset(expected.reserved_120, 0x11, sizeof expected.reserved_120);
    // Comparing whole records covers each field at once, including the -61 seconds, which would
    // come back as -60 if they were rebuilt from the minutes.
    EXPECT_EQ(RecordBytes(back), RecordBytes(expected));
}

Bytes TablePlayersRecord(int32_t table, int32_t count, const std::vector<int32_t>& users) {
    // The head is 64 bytes: the table at 4, the count at 8 and up to eight user ids from 12 to 43.
    // One HALL_PLAYER per user follows, also for users beyond the eighth, so the body can hold
    // more than the head lists.
    Bytes bytes(64, 0);
    auto put = [&](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    put(4, table);
    put(8, count);
    for (size_t i = 0; i < users.size() && i < 8; ++i) {
        put(12 + 4 * i, users[i]);
    }
    for (int32_t user : users) {
        HALL_PLAYER p{};
        p.user_id = user;
        p.table_no = table;
        Bytes more = RecordBytes(p);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

TEST(HallHandOver, TablePlayersRefillTheChairs) {
    HallTables tables;
    // A player from before the refill, in a chair the new record does not reach; it has to be gone
    // afterwards.
    tables.chairs[5] = Player(55, 5);
    TablePlayers record;
    Bytes bytes = TablePlayersRecord(9, 3, {7, 8, 30});
    ASSERT_TRUE(ParseTablePlayers(bytes.data(), bytes.size(), &record));
    int32_t own_chair = 1;
    int32_t table_no = 5;
    ApplyTablePlayers(record, 30, &tables, &own_chair, &table_no);
    // The records all carry chair 0, so the seat comes from the position in the list: user 30 is
    // third and gets chair 2.
    EXPECT_EQ(own_chair, 2);
    EXPECT_EQ(table_no, 9);
    EXPECT_EQ(tables.table.table_no, 9);
    EXPECT_EQ(tables.table.chair_count, 3);
    EXPECT_EQ(tables.chairs[2].user_id, 30);
    EXPECT_EQ(tables.chairs[5].user_id, 0);  // cleared

    ApplyTablePlayers(record, 31, &tables, &own_chair, &table_no);
    EXPECT_EQ(own_chair, 2);  // not among them: unchanged

    std::vector<int32_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine players are sent in full, but a table has eight chairs and the ninth is left out.
    bytes = TablePlayersRecord(1, 9, nine);
    ASSERT_TRUE(ParseTablePlayers(bytes.data(), bytes.size(), &record));
    EXPECT_EQ(record.players.size(), 8u);
    bytes = TablePlayersRecord(1, 3, {1, 2, 3});
    // The third record of 136 bytes is one byte short. Two players remain, and the id list is
    // shortened with them although the head names three, so both lists keep the same length.
    bytes.resize(64 + 2 * 136 + 135);
    ASSERT_TRUE(ParseTablePlayers(bytes.data(), bytes.size(), &record));
    EXPECT_EQ(record.players.size(), 2u);
    EXPECT_EQ(record.user_ids.size(), 2u);
    EXPECT_FALSE(ParseTablePlayers(bytes.data(), 63, &record));
}

TEST(HallHandOver, SignAnswersCountOnlyForThePendingRequest) {
    SIGN_REQUEST answer{};
    answer.user_id = 7;
    answer.token = 3;
    SetFieldText(answer.signature, "abc123");
    std::string signature = "untouched";
    // 0 means the answer is not for the pending request, 2 that the token fits but the user
    // differs, 1 that the signature was taken. The text is written only for 1.
    EXPECT_EQ(ReadSignAnswer(answer, 4, 7, &signature), 0);  // another request's token
    EXPECT_EQ(ReadSignAnswer(answer, 0, 7, &signature), 0);  // nothing pending
    EXPECT_EQ(ReadSignAnswer(answer, 3, 8, &signature), 2);  // another user: no signature
    EXPECT_EQ(signature, "untouched");
    EXPECT_EQ(ReadSignAnswer(answer, 3, 7, &signature), 1);
    EXPECT_EQ(signature, "abc123");
    // Without a terminator in the field, the signature ends after 255 bytes.
    std::memset(answer.signature, 'z', sizeof answer.signature);  // no terminator
    EXPECT_EQ(ReadSignAnswer(answer, 3, 7, &signature), 1);
    EXPECT_EQ(signature, std::string(255, 'z'));
}

// ---- the command line ----

TEST(HallCommandLine, FieldCountsDefaultsAndLimits) {
    HallCommandLine line;
    // The result is the number of fields found, also when there are too few. A line needs nine, up
    // to the look-on flag; with eight the caller's object is not changed.
    EXPECT_EQ(ParseHallCommandLine("1|h|3|4|5|6|7|8", 21417, &line), 8);
    EXPECT_EQ(line.field_count, 0);  // untouched below 9 fields

    ASSERT_EQ(ParseHallCommandLine("1|h|3|4|5|6|7|8|1", 21417, &line), 9);
    EXPECT_EQ(line.look_on, 1);
    EXPECT_EQ(line.reconnect, 0);
    EXPECT_EQ(line.port, 21417);

    // The quotes around the whole line are removed before splitting; otherwise the first field
    // would begin with a quote and read as 0. Fields past the tenth are absent and take their
    // defaults.
    ASSERT_EQ(ParseHallCommandLine("\"11|srv.example|33|1073742080|55|66|7|2|0|1\"", 21417, &line),
              10);
    EXPECT_EQ(line.game_id, 11);
    EXPECT_EQ(line.server_host, "srv.example");
    EXPECT_EQ(line.room_id, 33);
    EXPECT_EQ(line.hall_window, 1073742080u);
    EXPECT_EQ(line.hall_number, 55);
    EXPECT_EQ(line.user_id, 66);
    EXPECT_EQ(line.table_no, 7);
    EXPECT_EQ(line.chair, 2);
    EXPECT_EQ(line.reconnect, 1);
    EXPECT_EQ(line.title, "");
    EXPECT_EQ(line.port, 21417);
    EXPECT_EQ(line.room_options, 0);
    EXPECT_EQ(line.room_configs, 0);

    ASSERT_EQ(ParseHallCommandLine("1|h|3|4|5|6|7|8|0|0|T|0|9", 21417, &line), 13);
    EXPECT_EQ(line.port, 21417);  // 0 is the default
    EXPECT_EQ(line.room_options, 9);

    // The sixteenth field is counted in the result, but no member receives it.
    ASSERT_EQ(ParseHallCommandLine("1|h|3|4|5|6|7|8|0|0|T|2000|9|10|11|extra", 21417, &line), 16);
    EXPECT_EQ(line.port, 2000);
    EXPECT_EQ(line.room_configs, 10);
    EXPECT_EQ(line.second_hall_number, 11);

    const std::string host(40, 'h');
    std::string title(126, 't');
    title += "\xB1\xEA\xCC\xE2";  // 130 bytes: a character straddles byte 127
    // The host is cut to 31 bytes. The title may have 127, and its byte 127 would be the first
    // half of a two-byte character, so it ends at 126.
    ASSERT_EQ(ParseHallCommandLine("1|" + host + "|3|4|5|6|7|8|0|0|" + title, 21417, &line), 11);
    EXPECT_EQ(line.server_host, std::string(31, 'h'));
    EXPECT_EQ(line.title, std::string(126, 't'));

    // Splitting an empty text still yields one empty field, so the result is 1, not 0. A lone
    // quote is stripped to the same empty text.
    EXPECT_EQ(ParseHallCommandLine("", 21417, &line), 1);
    EXPECT_EQ(ParseHallCommandLine("\"", 21417, &line), 1);
}

TEST(HallCommandLine, NumbersReadAsAtoiWithoutOverflow) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading white space and one sign are skipped and reading stops at the first other character,
    // so "0x10" gives 0. A sign must be followed directly by a digit. Values out of range are held
    // at the nearest limit, where atoi's behaviour is undefined.
    const Case cases[] = {
        {"12", 12},
        {" 12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-5", -5},
        {"+7", 7},
        {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"0x10", 0},
        {"\t\n3", 3},
        {"- 3", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text), c.value) << c.text;
    }
}

TEST(HallCommandLine, BuildAndParseAgree) {
    HallCommandLine line;
    line.game_id = 1;
    line.server_host = "127.0.0.1";
    line.room_id = 3;
    line.hall_window = 0x7FFFFFFF;
    line.hall_number = -5;
    line.user_id = 6;
    line.table_no = 7;
    line.chair = 3;
    line.look_on = 1;
    line.reconnect = 1;
    line.title = "标题";
    line.port = 4000;
    line.room_options = 1 << 14;
    line.room_configs = 1 << 6;
    line.second_hall_number = 15;
    const std::string text = BuildHallCommandLine(line);
    // All fifteen fields are written although field_count is still unset. The window value is
    // written as a decimal number, 0x7FFFFFFF as 2147483647, and the option bits as 16384 and 64.
    EXPECT_EQ(text, "1|127.0.0.1|3|2147483647|-5|6|7|3|1|1|标题|4000|16384|64|15");
    HallCommandLine back;
    ASSERT_EQ(ParseHallCommandLine("\"" + text + "\"", 21417, &back), 15);
    line.field_count = 15;
    EXPECT_EQ(BuildHallCommandLine(back), text);
    EXPECT_EQ(back.hall_window, line.hall_window);
    // The second argument sets how many fields are written, whatever field_count says. Eight
    // fields are one less than ParseHallCommandLine needs.
    EXPECT_EQ(BuildHallCommandLine(line, 8), "1|127.0.0.1|3|2147483647|-5|6|7|3");
}

}  // namespace
