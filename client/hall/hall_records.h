// The hall hand-over without any window: the records the hall and the client exchange, the
// hall's command line, the enciphered payloads, and the pure steps that fold the hall's
// records into the client's tables. The application object and the hall stand-in share it.
//
// Records. Little-endian, every integer a 32-bit word; texts are GBK, zero-terminated within
// their field (a full field has no terminator and is read up to its end, never past it).
// Fields the client does not read (hall values, reserved bytes) are carried as they come.
// Each record has one parser over (pointer, length), which refuses an input shorter than the
// record and reads field by field, and one writer; the structs below are the records' exact
// layouts (sizes and offsets are checked where they are defined).
//
// Payloads. Copy-data of types 1, 4, 6, 7, 13 and 14 is AES-128-ECB under the hall key. A
// payload is deciphered into a buffer of its own length, so it must come in whole 16-byte
// blocks; an empty payload or one with a partial last block is refused with a reason.
//
// The enter record (type 1): ENTER_DATA, TABLE_DATA, n chair records, m looker records (n and
// m in TABLE_DATA) and, when ENTER_DATA's word at 320 is non-zero, a 360-byte level list. A
// payload too short for the two heads is refused; whatever follows is taken as far as whole
// records reach, chairs outside 0..7 are skipped, lookers beyond 64 dropped, and a level list
// cut short is read as far as it goes: nothing outside the tables is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// ---- window messages and copy-data types ----

constexpr uint32_t kMsgHallHello = 0x9105;          // to the hall: wParam window, lParam table
constexpr uint32_t kMsgHallRelayNotice = 0x9107;    // to the hall: wParam window, lParam word
constexpr uint32_t kMsgHallPlayerDetails = 0x9108;  // to the hall: wParam window, lParam user
constexpr uint32_t kMsgHallSignRequest = 0x910C;    // to the hall: wParam window, lParam token

constexpr uint32_t kCopyEnterInfo = 1;       // hall -> client: the enter record
constexpr uint32_t kCopyExitNotice = 2;      // client -> hall: HALL_EXIT_NOTICE, plain
constexpr uint32_t kCopyLookerJoins = 4;     // hall -> client: one PLAYER_INFO
constexpr uint32_t kCopyExitNoticeLost = 5;  // client -> hall: as 2, a hand was lost
constexpr uint32_t kCopyPlayerLeft = 6;      // hall -> client: PLAYER_LEFT_RECORD
constexpr uint32_t kCopyPlayerDetails = 7;   // hall -> client: one PLAYER_INFO
constexpr uint32_t kCopyHallType13 = 13;     // hall -> client: deciphered and dropped
constexpr uint32_t kCopySignAnswer = 14;     // hall -> client's status window: SIGN_REQUEST

constexpr int kChairRecords = 8;
constexpr int kLookerRecords = 64;
constexpr size_t kLevelListSize = 360;
constexpr int kLevelNamesMax = 60;

// ---- records ----

// One player as the hall sends it and the client keeps it (320 bytes).
struct PLAYER_INFO {
    int32_t user_id;  // 0 marks a free record
    int32_t hall_value_4;
    int32_t hall_value_8;
    uint8_t reserved_12[8];
    char name[32];
    char nickname[16];
    int32_t gender;
    int32_t portrait_id;
    int32_t hall_value_76;
    int32_t silver;
    int32_t level;
    char level_name[16];
    int32_t score;
    int32_t experience_minutes;
    int32_t disconnections;
    int32_t net_speed;
    int32_t wins;
    int32_t losses;
    int32_t draws;
    int32_t hall_value_132;
    int32_t play_seconds;
    int32_t table_no;
    int32_t chair;  // a looker-on: the chair watched
    int32_t look_on;
    uint8_t reserved_152[8];
    int32_t friend_mark;
    int32_t unwelcome_mark;
    int32_t known_mark;
    uint8_t reserved_172[20];
    char watched_name[32];  // filled by the client before it shows a looker's details
    uint8_t reserved_224[96];
};

// A player as the server sends it in table notifications and the enter request carries it
// (136 bytes).
struct HALL_PLAYER {
    int32_t user_id;
    int32_t hall_value_4;
    int32_t hall_value_8;
    int32_t table_no;
    int32_t chair;
    int32_t gender;
    int32_t portrait_id;
    int32_t net_speed;
    int32_t hall_value_32;
    char name[32];
    char nickname[16];
    int32_t silver;
    int32_t level;
    int32_t score;
    int32_t disconnections;
    int32_t wins;
    int32_t losses;
    int32_t draws;
    int32_t hall_value_112;
    int32_t play_seconds;
    uint8_t reserved_120[16];
};

// The first part of the enter record (444 bytes).
struct ENTER_DATA {
    uint8_t reserved_0[12];
    int32_t notice_no;
    int32_t room_options;
    char place_name[64];
    char advert_host[64];
    char notice_host[64];
    char position_text[64];
    uint8_t reserved_276[4];
    int32_t notice_interval;  // seconds
    uint8_t reserved_284[8];
    int32_t room_configs;
    uint8_t reserved_296[8];
    int32_t enter_request_number;  // a hall number copied into the enter request
    int32_t second_hall_number;    // command-line field 15, given back on restart
    uint8_t reserved_312[8];
    int32_t has_level_list;  // non-zero: the level list follows the player records
    uint8_t reserved_324[120];
};

// The second part of the enter record (176 bytes).
struct TABLE_DATA {
    int32_t table_no;
    int32_t reserved_4;
    int32_t chair_count;   // chair records that follow
    int32_t looker_count;  // looker records that follow them
    uint8_t reserved_16[160];
};

// The client's last word to the hall (188 bytes), sent plain as copy-data type 2 or 5.
struct HALL_EXIT_NOTICE {
    uint32_t window;  // the client's main window, 0 when there is none yet
    int32_t user_id;
    int32_t table_no;
    int32_t chair;
    int32_t required_major;
    int32_t look_on;
    int32_t hand_lost;
    int32_t game_id;
    int32_t required_minor;
    uint8_t reserved_36[152];
};

// A signature request and the hall's answer to it (280 bytes). The request's address in
// the client's memory is a 32-bit token here: the hall echoes it at 268.
struct SIGN_REQUEST {
    int32_t user_id;
    uint32_t event;  // 0: no handle crosses processes here
    char signature[256];
    uint8_t reserved_264[4];
    uint32_t token;
    uint8_t reserved_272[8];
};

// A player left the table (copy-data type 6, 16 bytes).
struct PLAYER_LEFT_RECORD {
    uint32_t hall_window;
    int32_t user_id;
    int32_t table_no;
    int32_t chair;
};

// Parsers: false (nothing written) for fewer bytes than the record; bytes beyond it are not
// read. Writers fill exactly sizeof(record) bytes.
bool ParseRecord(const uint8_t* data, size_t size, PLAYER_INFO* out);
bool ParseRecord(const uint8_t* data, size_t size, HALL_PLAYER* out);
bool ParseRecord(const uint8_t* data, size_t size, ENTER_DATA* out);
bool ParseRecord(const uint8_t* data, size_t size, TABLE_DATA* out);
bool ParseRecord(const uint8_t* data, size_t size, HALL_EXIT_NOTICE* out);
bool ParseRecord(const uint8_t* data, size_t size, SIGN_REQUEST* out);
bool ParseRecord(const uint8_t* data, size_t size, PLAYER_LEFT_RECORD* out);
void WriteRecord(const PLAYER_INFO& record, uint8_t* out);
void WriteRecord(const HALL_PLAYER& record, uint8_t* out);
void WriteRecord(const ENTER_DATA& record, uint8_t* out);
void WriteRecord(const TABLE_DATA& record, uint8_t* out);
void WriteRecord(const HALL_EXIT_NOTICE& record, uint8_t* out);
void WriteRecord(const SIGN_REQUEST& record, uint8_t* out);
void WriteRecord(const PLAYER_LEFT_RECORD& record, uint8_t* out);

template <class Record>
std::vector<uint8_t> RecordBytes(const Record& record) {
    std::vector<uint8_t> bytes(sizeof(Record));
    WriteRecord(record, bytes.data());
    return bytes;
}

// ---- texts in fixed fields ----

// The length of the longest start of `text` of at most `limit` bytes that does not split a
// GBK double-byte character.
size_t GbkCutLength(std::string_view text, size_t limit);

// The field's text: up to its first zero byte, or the whole field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string(field, length);
}

// Stores `text` cut to N - 1 bytes (at a character boundary) and zero-fills the rest.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
    size_t length = GbkCutLength(text, N - 1);
    for (size_t i = 0; i < N; ++i) {
        field[i] = i < length ? text[i] : '\0';
    }
}

// ---- the hall key and payloads ----

// Exactly 32 hex digits (either case; blanks around them allowed) into the 16 key bytes.
bool ParseHexKey(std::string_view text, uint8_t key[16]);

// Deciphers a payload into *out (its own length); false with *why for an empty payload or
// one that is not whole blocks.
bool DecipherHallPayload(const uint8_t key[16], const uint8_t* data, size_t size,
                         std::vector<uint8_t>* out, std::string* why);
// Enciphers as the hall does: whole blocks, the last one zero-padded (n - n % 16 + 16 bytes).
std::vector<uint8_t> EncipherHallPayload(const uint8_t key[16], const uint8_t* data, size_t size);

// ---- the client's tables ----

// What the application keeps of the hand-over. Level names are GBK, as in the records.
struct HallTables {
    ENTER_DATA enter{};
    TABLE_DATA table{};
    std::array<PLAYER_INFO, kChairRecords> chairs{};
    std::array<PLAYER_INFO, kLookerRecords> lookers{};
    std::map<int, std::string> level_names;
};

// How much of an enter record was taken, for the log.
struct EnterRecordSummary {
    int chairs_taken = 0;
    int chairs_skipped = 0;  // chair outside 0..7
    int chairs_missing = 0;  // announced but not in the payload
    int lookers_taken = 0;
    int lookers_dropped = 0;  // beyond 64, or announced but not in the payload
    bool level_list = false;
};

// Folds an enter record into the tables: 0 (tables untouched) when the payload is shorter
// than ENTER_DATA and TABLE_DATA, else 1. Chair records go to the slot their chair names
// (others keep what they held); looker records fill slots 0..m-1 in order; level names
// replace those of the same index.
int ApplyEnterRecord(const uint8_t* data, size_t size, HallTables* tables,
                     EnterRecordSummary* summary);

// Reads a level list (at most 360 bytes, up to its first zero byte): the i-th name of the
// '|'-separated list names level i; at most 60 names; the list ends at the first empty name.
void ReadLevelList(const uint8_t* data, size_t size, std::map<int, std::string>* names);

// The record of a user, chair records first, then lookers; null when absent. User id 0
// marks free records and is never found.
const PLAYER_INFO* FindPlayer(const HallTables& tables, int32_t user_id);

// 1 when the own record exists and its looker-on flag and chair equal the command line's.
int OwnRecordAgrees(const HallTables& tables, int32_t own_user_id, int32_t look_on,
                    int32_t own_chair);

// A looker joins (type 4): the first free looker slot takes the record; its index, or -1
// when all 64 are taken.
int AddLooker(HallTables* tables, const PLAYER_INFO& record);

// A player left (type 6): true when the frame must act on it: its table is open, the
// record's table is ours and its window is the hall's.
bool PlayerLeftApplies(const PLAYER_LEFT_RECORD& record, bool table_open, int32_t own_table,
                       uint32_t hall_window);

// The conversions between the two player records. HallToPlayerInfo takes the level name
// from `levels` (empty when absent, at most 15 bytes) and the experience as whole minutes;
// it leaves looker-on flag, marks and watched name alone; 1 when the play time is negative.
// PlayerInfoToHall leaves the reserved tail alone.
int HallToPlayerInfo(PLAYER_INFO* out, const HALL_PLAYER& in,
                     const std::map<int, std::string>& levels);
void PlayerInfoToHall(HALL_PLAYER* out, const PLAYER_INFO& in);

// The server's table-players record: a 64-byte head (table at 4, count at 8, user ids by
// chair from 12), then the players from offset 64.
struct TablePlayers {
    int32_t table_no = 0;
    std::vector<int32_t> user_ids;     // by chair
    std::vector<HALL_PLAYER> players;  // in chair order
};
// false for fewer than 64 bytes; the count is cut to 8 and to the whole records present.
bool ParseTablePlayers(const uint8_t* data, size_t size, TablePlayers* out);
// Refills the chair records from it: the own chair becomes the own user's position among the
// user ids (unchanged when absent), the table number the record's, in the tables too.
void ApplyTablePlayers(const TablePlayers& record, int32_t own_user_id, HallTables* tables,
                       int32_t* own_chair, int32_t* table_no);

// The hall's answer to a sign request (type 14): 0 not the pending request's (ignored); 1 the
// pending one with our user id, *signature its text (at most 255 bytes); 2 the pending one
// for another user (the wait ends, no signature).
int ReadSignAnswer(const SIGN_REQUEST& answer, uint32_t pending_token, int32_t own_user_id,
                   std::string* signature);

// ---- the command line ----

// The hall's command line, as the client stores it.
struct HallCommandLine {
    int field_count = 0;  // fields found (at most 30 are split)
    int32_t game_id = 0;
    std::string server_host;  // at most 31 bytes
    int32_t room_id = 0;
    uint32_t hall_window = 0;
    int32_t hall_number = 0;  // not read: given back on restart
    int32_t user_id = 0;
    int32_t table_no = -1;
    int32_t chair = -1;
    int32_t look_on = 0;
    int32_t reconnect = 0;  // 0 when the tenth field is missing
    std::string title;      // at most 127 bytes; empty without field 11
    int32_t port = 0;       // 0 or missing: the default port
    int32_t room_options = 0;
    int32_t room_configs = 0;
    int32_t second_hall_number = 0;  // not read: given back on restart
};

constexpr int kHallFieldsMin = 9;
constexpr int kHallFieldsSplit = 30;

// Reads a number as atoi does: blanks, a sign, the leading digits, 0 without any; a value
// beyond 32 bits saturates instead of wrapping.
int32_t ReadDecimal(std::string_view text);

// Parses the process's command-line text: a text that begins with a double quote loses its
// first and last characters; the rest is split at '|'. Returns the number of fields; *out is
// filled when there are at least 9 (fields 11 to 15 only when present; port 0 or missing
// becomes default_port).
int ParseHallCommandLine(std::string_view text, int32_t default_port, HallCommandLine* out);

// The first `fields` fields (1 to 15) in the hall's order, '|'-separated, not quoted.
std::string BuildHallCommandLine(const HallCommandLine& line, int fields = 15);
