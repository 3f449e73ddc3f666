// Builders of the notification records the server sends unasked, one per notification the
// client dispatches, for tests and for the server's script (TestServer::SendNotification).
//
// Every builder writes little-endian 32-bit words at the offsets the client reads, zero
// elsewhere; texts are given in UTF-8 and written in GBK with a NUL. Records whose head is
// the request head carry the fixture's room and table (kRoom, kTable) in words 1 and 2. The
// table records (hand start, hand result) come from the writers of rules/ with the fixture
// values below.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rules/table_records.h"
#include "testbed/server/script.h"

namespace testbed::notify {

// The fixture table: four players, users kUser0 + chair at chairs 0..3.
constexpr int32_t kRoom = 7;
constexpr int32_t kTable = 3;
constexpr int32_t kUser0 = 1001;

// A player as table notifications carry it (the 136-byte HALL_PLAYER).
struct Player {
    int32_t user_id = 0;
    int32_t table_no = kTable;
    int32_t chair = 0;
    int32_t portrait_id = 1;
    std::string name;      // UTF-8, at most 31 bytes in GBK
    std::string nickname;  // UTF-8, at most 15 bytes in GBK
    int32_t silver = 0;
    int32_t level = 0;
    int32_t score = 0;
};
Player FixturePlayer(int32_t chair);  // user kUser0 + chair, name "玩家<chair>"
Bytes PlayerBytes(const Player& player);

// ---- the product's ids ----
Bytes QuitRequest(int32_t user_id, const std::string& reason);       // 400006
Bytes QuitReply(int32_t user_id, int32_t requester, int32_t agree);  // 400007
Bytes ChairFlags(const std::array<int32_t, 4>& flags);               // 400009
// 400010: sixteen words at +16, the history (4 x 100 words) at +80.
Bytes ScoreHistory(const std::array<int32_t, 16>& words, const int32_t history[4][100]);

// ---- the mahjong ids ----
Bytes PlayerReady(int32_t user_id, int32_t chair);  // 201160
HAND_START_RECORD FixtureHandStart(int32_t hand_no, int32_t banker);
Bytes HandStart(const HAND_START_RECORD& record);  // 211040
// A hand won by the given chairs (none: a drawn hand), with one entry per chair.
HAND_RESULT FixtureHandResult(int32_t hand_no, const std::vector<int32_t>& winners,
                              int32_t entries = 4);
Bytes HandResult(const HAND_RESULT& result);  // 211080
Bytes WaitForSeat();                          // 211300, no data
Bytes RankingText(const std::string& text);   // 211400: text at +32
Bytes LookAtHandAsk(int32_t asker);           // 221050
Bytes LookAtHandAnswer(int32_t user_id, int32_t chair, int32_t looker, int32_t allow);   // 221160
Bytes TileDiscarded(int32_t chair, int32_t tile, const std::array<int32_t, 4>& claims);  // 221170
Bytes HandDealt();                                                                       // 221200
Bytes TileDrawn(int32_t chair, int32_t tile, int32_t wall_pos);                          // 229160
Bytes ClaimWindowClosed();                                                               // 229165
Bytes Announced(int32_t chair);  // 229170, 229175: the announcer at +12
Bytes KongAnnounced(int32_t chair, int32_t keep_chair, int32_t tile, int32_t kind,
                    const std::array<int32_t, 4>& claims);  // 229180
// 229185, 229190, 229195, 229197, 229199: claimer +12, discarder +16, tiles from +20, the
// replacement's wall position +44.
Bytes Meld(int32_t chair, int32_t from_chair, const std::array<int32_t, 4>& tiles,
           int32_t wall_pos);
Bytes Flower(int32_t chair, int32_t flower, int32_t replacement, int32_t wall_pos);  // 229210
Bytes ConnectionBroken();                                                            // 229405
Bytes PlayerOnline(int32_t chair, int32_t state);                                    // 229500

// ---- the table and player ids ----
Bytes PlayerCall(int32_t caller, int32_t called);                                 // 201200
Bytes ChatText(int32_t speaker, const std::string& text);                         // 201210
Bytes GameAborted(int32_t chair, int32_t forced, int32_t score, int32_t silver);  // 211000
Bytes PlayerLeave(int32_t user_id, int32_t chair, int32_t table_no);              // 211010
Bytes PlayerSit(const Player& player);                                            // 211011
Bytes LookerLeft(int32_t user_id);                                                // 211020
Bytes HallRelay(int32_t word);                                                    // 211025
// 211028: the 64-byte head, the players, then the hand start.
Bytes TablePlayers(int32_t table_no, const std::vector<Player>& players,
                   const HAND_START_RECORD& start);
struct ScoreEntry {
    int32_t user_id = 0;
    int32_t score = 0;
    int32_t silver = 0;
    int32_t level = 0;
    std::string level_text;  // UTF-8
};
Bytes Scores(const std::vector<ScoreEntry>& entries);   // 211030
Bytes UserNotice(int32_t user_id);                      // 211110, 211130, 211132: the user at +0
Bytes PlayerBoutLimit(int32_t user_id, int32_t count);  // 211134
Bytes TableBoutLimit(int32_t count);                    // 211136
// 211137: periods as (begin, end), each hour x 100 + minute; `announced` < 0: their number.
Bytes TimeWindowClosed(const std::vector<std::pair<int32_t, int32_t>>& periods,
                       int32_t announced = -1);
Bytes ServerText(const std::string& text);                                  // 211138
Bytes ChatMessage(int32_t user_id, int32_t type, const std::string& text);  // 211200
Bytes ResultLink(const std::string& message, const std::string& address);   // 211410

// Every id above with the fixture's values, for a script line "notify <id> fixture"; false
// for an id without a builder.
bool FixtureNotification(uint32_t id, Bytes* out);
// The ids FixtureNotification knows, in the order of the dispatch table.
const std::vector<uint32_t>& NotificationIds();

}  // namespace testbed::notify
