// A local game server speaking the client's stream protocol, for tests and the demo.
//
// It listens on 127.0.0.1, reads each client's greeting block by its length and keeps it,
// cuts and checks the client's packets, decodes the requests with the key (AES-128, the game's
// settings), and answers: kind 2 with the request's message id, a reply code and data. It
// sends notifications of its own (kind 1, its own message-id counter per connection,
// fragments of at most 4000 bytes, CRC on). One thread does all the socket work; the calls
// below may come from any thread and are carried out on it, in order.
//
// For tests it also lets a handler per request id answer, stay silent, answer late or hold an
// answer until the next request, and sends raw bytes, fragments in any order, bad CRCs, an
// orderly close or a reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/wire_format.h"
#include "testbed/server/script.h"

namespace testbed {

struct ReceivedPacket {
    int connection = 0;  // 1 for the first connection, 2 for the next ...
    int32_t length = 0;  // L
    PacketHeader header{};
    bool crc_ok = false;  // the packet verified (length, n and, with the flag, the CRC)
};

struct ReceivedRequest {
    int connection = 0;
    int32_t message_id = 0;
    uint32_t response_expected = 0;
    uint32_t request_id = 0;  // the body's message id word
    Bytes data;
};

// A notification a handler has sent along with its answer (a relay to other clients).
struct Relay {
    int connection = 0;
    uint32_t id = 0;
    Bytes data;
};

struct Reply {
    enum class Kind { kReply, kNone, kDelayed, kHoldUntilNext };
    Kind kind = Kind::kNone;
    uint32_t code = 0;
    Bytes data;
    int delay_ms = 0;
    std::vector<Relay> relays;  // sent after the answer, also for a request sent unwaited

    static Reply With(uint32_t code, Bytes data = {}) {
        return Reply{Kind::kReply, code, std::move(data), 0, {}};
    }
    static Reply None() { return Reply{}; }
    static Reply Delayed(int ms, uint32_t code, Bytes data = {}) {
        return Reply{Kind::kDelayed, code, std::move(data), ms, {}};
    }
    // Kept until the next request of the connection arrives, then sent before its answer.
    static Reply HoldUntilNext(uint32_t code, Bytes data = {}) {
        return Reply{Kind::kHoldUntilNext, code, std::move(data), 0, {}};
    }
};
using Handler = std::function<Reply(const ReceivedRequest&)>;

struct PacketOptions {
    bool crc = true;
    int fragment_size = 4000;
    std::vector<int> order;         // fragment indexes (0-based) in sending order; empty: in order
    int corrupt_crc_fragment = -1;  // this fragment (0-based) goes out with a wrong CRC
};

class TestServer {
public:
    explicit TestServer(Bytes key);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and starts the server thread.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t port() const { return port_; }

    void SetHandler(uint32_t request_id, Handler handler);
    void SetScript(std::vector<ScriptLine> script);  // played to each new client

    // What arrived so far; the waits give false after timeout_ms.
    bool WaitForConnections(int count, int timeout_ms);
    bool WaitForRequests(size_t count, int timeout_ms);
    bool WaitForPackets(size_t count, int timeout_ms);
    bool WaitForDisconnect(int connection, int timeout_ms);
    std::vector<Bytes> Greetings();
    std::vector<ReceivedPacket> Packets();
    std::vector<ReceivedRequest> Requests();
    int ConnectionCount();

    // To the newest connection; false when there is none or it broke.
    bool SendNotification(uint32_t id, const Bytes& data, const PacketOptions& options = {});
    // To the connection of that number; false when it is gone.
    bool SendNotificationTo(int connection, uint32_t id, const Bytes& data,
                            const PacketOptions& options = {});
    bool SendResponse(int32_t message_id, uint32_t code, const Bytes& data, bool crc = true);
    // In pieces of `piece` bytes (0: at once) with pause_ms between them.
    bool SendRaw(const Bytes& bytes, int piece = 0, int pause_ms = 0);
    bool CloseConnection();  // orderly end
    bool ResetConnection();  // end with a reset
    // Notifications of `size` data bytes, one after another, until StopFlood or a broken
    // connection.
    bool StartFlood(uint32_t id, int size);
    void StopFlood();

    // Packet builders for raw sends. The message id comes from the connection's counter
    // when `message_id` is 0 (NextMessageId).
    std::vector<Bytes> NotificationPackets(uint32_t id, const Bytes& data, int32_t message_id,
                                           const PacketOptions& options = {});
    std::vector<Bytes> ResponsePackets(int32_t message_id, uint32_t code, const Bytes& data,
                                       const PacketOptions& options = {});
    int32_t NextMessageId();

private:
    struct State;
    std::shared_ptr<State> state_;
    uint16_t port_ = 0;
};

}  // namespace testbed
