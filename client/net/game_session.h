// What a request needs of the player and the program: the seat the hall gave (user id, room,
// table, chair, game id, looker-on), the game's ini (its packet key) and the program's own
// version. A value: the application builds it from the hall's parsed command line, hands it
// to the connection when it makes the connection, and hands a new one whenever the hall or
// the server moves the player (the table-players record).
#pragma once

#include <cstdint>
#include <string>

#include "client/hall/hall_records.h"

struct GameSession {
    int32_t user_id = 0;
    int32_t room_id = 0;
    int32_t table_no = -1;
    int32_t chair = -1;
    int32_t game_id = 0;
    int32_t look_on = 0;
    std::string game_ini_path;  // [KEYS] PacketKey
    int version_major = 0;
    int version_minor = 0;
};

// The session of a parsed command line.
inline GameSession MakeGameSession(const HallCommandLine& line, std::string game_ini_path,
                                   int version_major, int version_minor) {
    GameSession session;
    session.user_id = line.user_id;
    session.room_id = line.room_id;
    session.table_no = line.table_no;
    session.chair = line.chair;
    session.game_id = line.game_id;
    session.look_on = line.look_on;
    session.game_ini_path = std::move(game_ini_path);
    session.version_major = version_major;
    session.version_minor = version_minor;
    return session;
}
