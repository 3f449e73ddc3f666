// The game layer of the test server: it accepts every request the client's connection sends,
// checks each body's size and fields against the seat of the connection it came on, answers
// with a reply set per request id, and relays what the table's other clients must see.
//
// Seats: a connection's seat (user, room, table, chair, looker-on) comes from its enter
// request (200110); every later request that carries the request head (user, room, table,
// chair) must name that seat. A request whose size or fields do not fit, or that needs a seat
// before the connection has one, is a violation: it is answered 1010 (when the client waits)
// and kept in a list that tests expect empty, and nothing is relayed for it.
//
// Default replies: 201001 code 10 with the version words (2, 0); 200110 code 200500 without
// a table state; 201130 code 0 without data; 201140 code 10 with an empty 6712-byte table
// state; 201125 code 0; the waited table-game requests code 10 with a zero block (48 bytes for
// the kong request 229015, 32 for the others). SetReply replaces the reply of one id (any
// kind: an answer, silence, a late answer).
//
// Relays, to the other clients of the same room and table: 201160, 201200, 201210, 400006,
// 400007 under their own id with the request body; 201211 as 201210 to every client of the
// table, the sender too; 221050 to the players seated at the chair the asker watches; 221052
// as 221160 to the asker named at +16. The idle reminder (229405) is never relayed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testbed/server/test_server.h"

namespace testbed {

struct Seat {
    bool known = false;
    int32_t user_id = 0;
    int32_t game_id = 0;
    int32_t room = 0;
    int32_t table = 0;
    int32_t chair = 0;  // a looker-on: the chair watched
    int32_t look_on = 0;
};

struct Violation {
    int connection = 0;
    uint32_t request_id = 0;
    std::string what;
};

constexpr int kTableStateBytes = 6712;

class GameRequests {
public:
    // Installs a handler for every request id on the server (before it starts or while it
    // runs).
    explicit GameRequests(TestServer* server);
    ~GameRequests();
    GameRequests(const GameRequests&) = delete;
    GameRequests& operator=(const GameRequests&) = delete;

    // The request ids handled, in the order of the client's request table.
    static const std::vector<uint32_t>& RequestIds();

    void SetVersion(uint32_t major, uint32_t minor);
    void SetReply(uint32_t request_id, Reply reply);
    void ResetReply(uint32_t request_id);  // back to the default
    // Prints each violation to stderr as it happens (the program does).
    void SetReportToStderr(bool on);

    std::vector<Violation> Violations();
    void ClearViolations();
    Seat SeatOf(int connection);
    // The connections seated at a table (lookers too), in connection order.
    std::vector<int> TableConnections(int32_t room, int32_t table);

    // The words of the version answer.
    static Bytes Words(std::initializer_list<uint32_t> words);

private:
    // Shared with the handlers, which may outlive this object on the server's thread.
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace testbed
