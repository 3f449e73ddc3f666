/*
 * Runs a loopback TCP server on a single thread that reads clients' greetings and encrypted,
 * fragmented requests, hands the requests to handlers and writes back replies and notifications.
 * In a pass of the loop, queued commands run first, then poll waits, ready sockets are read, due
 * replies, script lines and floods go out, and broken connections are closed last. Incoming bytes
 * travel from the receive buffer through packet checks and reassembly to decoding and the handler.
 * Calls from other threads that need a connection are queued with a promise and an eventfd wakes
 * the loop, while received data is read under a mutex with a condition variable. Start must
 * succeed before a send can, and Stop joins the thread before the descriptors go.
 */
#include "testbed/server/test_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/byte_buffer.h"
#include "base/codec_flags.h"
#include "base/data_transform.h"
#include "base/message_limits.h"
#include "base/message_record.h"
#include "platform/net/socket.h"

namespace testbed {
namespace {

// Taken from the steady clock, so a change of the system time moves no deadline. The values serve
// for comparison with one another, not as a time of day.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int kMaxGreeting = 64 * 1024;
// Upper limit handed to the length check, the packet check and the decoder for incoming data.
// Outgoing fragments are bounded by kMaxChunkLength instead, so a caller can ask for other sizes
// than this.
constexpr int kServerMaxChunk = 4000;

// A reply detached from its request, so that it can be sent after the handler has returned: the
// message id is what ties it to the request on the client's side.
struct Held {
    int32_t message_id;
    uint32_t code;
    Bytes data;
};

// What the server thread keeps for one client. Sending and reading code does not remove a
// connection; it sets broken, and Reap closes and erases it at the end of the pass, so pointers
// and poll indexes stay valid until then.
struct Connection {
    int number = 0;
    platform::SOCKET fd = platform::INVALID_SOCKET;
    bool greeted = false;
    Bytes rx;
    struct Partial {
        // Fragment numbers start at 1, so a message whose first seen fragment is number 2 does not
        // match and is dropped.
        uint32_t next = 1;
        Bytes buffer;
    };
    // Keyed by message id, so fragments of several messages may interleave as long as those of one
    // message come in order.
    std::map<int32_t, Partial> partial;
    // Counter for the server's own notifications; it is raised before use, so the first id is 1.
    // Replies carry the id of the request and leave it alone.
    int32_t message_id = 0;
    // Room for one held reply. HandleRequest empties it before it stores another, and a reply
    // still held when the connection is erased goes unsent.
    std::optional<Held> held;
    size_t script_position = 0;
    int64_t script_due = 0;
    bool script_running = false;
    bool half_closed = false;  // our end was sent: read until the client closes, send nothing
    bool flood = false;
    uint32_t flood_id = 0;
    int flood_size = 0;
    bool broken = false;
};

// Names the connection by number, not by pointer, because Reap may have freed it by the time the
// reply is due. Find then gives null and the reply is dropped.
struct Delayed {
    int64_t due;
    int connection;
    Held reply;
};

}  // namespace

// Shared between the calling threads and the server thread. The mutex covers the members from
// packets to stopping; connections and delayed have no lock and may be touched only from the loop
// or from a command given to Run. The key is set in the constructor and only read afterwards.
struct TestServer::State {
    Bytes key;
    // Atomic because packets are also built on callers' threads by NotificationPackets and
    // ResponsePackets. The count runs across all connections, so one client can see gaps.
    std::atomic<uint32_t> sequence{0};

    std::mutex mu;
    // Signalled after a change to the connection count, greetings, packets, requests or
    // disconnected; the waits test their own condition again at each wake.
    std::condition_variable changed;
    std::vector<ReceivedPacket> packets;
    std::vector<ReceivedRequest> requests;
    std::vector<Bytes> greetings;
    int connections_made = 0;
    // Numbers are entered by Reap and not taken out, and a number is not used twice, so a wait for
    // a past disconnect succeeds at once.
    std::set<int> disconnected;
    std::map<uint32_t, Handler> handlers;
    std::vector<ScriptLine> script;
    std::deque<std::pair<std::function<bool()>, std::shared_ptr<std::promise<bool>>>> commands;
    bool stopping = false;

    // An eventfd that the loop polls beside the sockets. Without a write to it, a new command or a
    // stop would wait for the poll timeout, up to 200 ms.
    int wake_fd = -1;
    platform::SOCKET listener = platform::INVALID_SOCKET;
    std::thread thread;

    // Server thread only.
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<Delayed> delayed;

    // Runs `command` on the server thread and gives its result.
    bool Run(std::function<bool()> command) {
        // Shared with the queue entry, so the promise still exists for the server thread if the
        // wait below gives up first.
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> result = done->get_future();
        {
            std::lock_guard lock(mu);
            // Checked under the same lock that Stop takes to set stopping: a command is either
            // refused here or queued early enough for the loop or Stop to settle its promise.
            if (!thread.joinable() || stopping) {
                return false;
            }
            commands.emplace_back(std::move(command), done);
        }
        uint64_t one = 1;
        (void)!write(wake_fd, &one, sizeof one);
        // Must not be reached from the server thread, so a handler may not call a method that uses
        // Run: the loop would wait for itself until the 60 seconds are over. A timeout does not
        // withdraw the command, which may still run later.
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            return false;
        }
        return result.get();
    }

    // Accept appends connections with rising numbers, so the search from the back meets the newest
    // first. If that one is broken or half closed, an older usable one is given; null means there
    // is none.
    Connection* Newest() {
        for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
            if (!(*it)->broken && !(*it)->half_closed) {
                return it->get();
            }
        }
        return nullptr;
    }

    Connection* Find(int number) {
        for (auto& connection : connections) {
            if (connection->number == number && !connection->broken && !connection->half_closed) {
                return connection.get();
            }
        }
        return nullptr;
    }

    // Repeats partial sends until the whole length is out. A failure may leave half a packet in
    // the stream, which the client could not get back in step with, so the connection is marked
    // broken rather than tried again.
    bool SendBytes(Connection* connection, const uint8_t* data, size_t length) {
        while (length > 0 && !connection->broken) {
            int n = platform::Send(connection->fd, data, static_cast<int>(length));
            if (n <= 0) {
                connection->broken = true;
                break;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        return !connection->broken;
    }

    // Encodes one message with the key and cuts it into ready packets without sending them. The
    // word is the notification id or the reply code and goes inside the encoded body, while
    // message_id goes in the packet header. An encoding failure gives an empty list, which
    // SendPackets reports as false.
    std::vector<Bytes> BuildPackets(uint32_t kind, int32_t message_id, uint32_t word,
                                    const Bytes& data, const PacketOptions& options) {
        MessageRecord record{};
        record.header.message_id = word;
        record.length = static_cast<int32_t>(data.size());
        record.data = data.empty() ? nullptr : const_cast<uint8_t*>(data.data());
        CByteBuffer chunks;
        int maximum = std::clamp(options.fragment_size, 1, kMaxChunkLength);
        std::vector<Bytes> packets;
        if (!EncodeMessage(record, key.data(), 128, kCipherOn, 0, maximum, &chunks)) {
            return packets;
        }
        const uint8_t* p = chunks.GetData();
        int left = chunks.GetSize();
        uint32_t fragment = 0;
        // The encoder's output is a row of chunks, a 4-byte length and then that many bytes; a
        // rest of up to 4 bytes holds no further chunk and ends the loop.
        while (left > 4) {
            int n = static_cast<int>(LoadU32Le(p));
            PacketHeader header{};
            header.kind = kind;
            header.sequence = ++sequence;
            header.message_id = static_cast<uint32_t>(message_id);
            header.fragment_index = ++fragment;
            // The last fragment is the one with at most 4 bytes behind it. With chunks of 4000 and
            // 100 bytes, left is 4108: the first leaves 104 and gets 0, the second leaves 0 and
            // gets 1.
            header.last_flag = left - 4 - n <= 4 ? 1 : 0;
            CByteBuffer packet;
            AppendPacket(p + 4, n, header, options.crc, &packet);
            Bytes bytes(packet.GetData(), packet.GetData() + packet.GetSize());
            // Fragments count from 1 here and from 0 in the option, so the default of -1 matches
            // none.
            if (static_cast<int>(fragment) - 1 == options.corrupt_crc_fragment) {
                bytes[16] ^= 0x01;  // the CRC field; the flag stays 1
            }
            packets.push_back(std::move(bytes));
            p += 4 + n;
            left -= 4 + n;
        }
        // Done after numbering, so a moved packet keeps its own fragment index and sequence. For
        // two packets, {1, 0} swaps them, {0, 0} sends the first twice, and an index of 5 is
        // skipped.
        if (!options.order.empty()) {
            std::vector<Bytes> ordered;
            for (int index : options.order) {
                if (index >= 0 && index < static_cast<int>(packets.size())) {
                    ordered.push_back(packets[static_cast<size_t>(index)]);
                }
            }
            packets.swap(ordered);
        }
        return packets;
    }

    bool SendPackets(Connection* connection, const std::vector<Bytes>& packets) {
        // No packets means that the encoding failed or the order picked nothing; counting that as
        // sent would hide it from the caller.
        if (packets.empty()) {
            return false;
        }
        for (const Bytes& packet : packets) {
            if (!SendBytes(connection, packet.data(), packet.size())) {
                return false;
            }
        }
        return true;
    }

    bool Notify(Connection* connection, uint32_t id, const Bytes& data,
                const PacketOptions& options = {}) {
        return SendPackets(connection, BuildPackets(kPacketKindRequest, ++connection->message_id,
                                                    id, data, options));
    }

    bool Respond(Connection* connection, const Held& reply) {
        return SendPackets(connection, BuildPackets(kPacketKindResponse, reply.message_id,
                                                    reply.code, reply.data, {}));
    }

    // Runs on the server thread, so a slow handler holds up every client. The sending order is
    // fixed: a reply held from an earlier request, then the answer to this one, then the relays.
    // The held reply goes out even if this request expects no answer.
    void HandleRequest(Connection* connection, const ReceivedRequest& request) {
        // Copied under the lock and called outside it, so a handler may use calls that take the
        // mutex, such as Requests or SetHandler.
        Handler handler;
        {
            std::lock_guard lock(mu);
            requests.push_back(request);
            auto it = handlers.find(request.request_id);
            if (it != handlers.end()) {
                handler = it->second;
            }
        }
        // Waiters wake before the handler runs, so a successful WaitForRequests does not mean that
        // the answer has been sent.
        changed.notify_all();
        Reply reply = handler ? handler(request) : Reply::None();
        if (connection->held) {
            Held held = std::move(*connection->held);
            connection->held.reset();
            Respond(connection, held);
        }
        if (request.response_expected) {
            Answer(connection, request, reply);
        }
        for (const Relay& relay : reply.relays) {
            // A target that is gone or closing is passed over without an error, and the other
            // relays still go out.
            if (Connection* target = Find(relay.connection)) {
                Notify(target, relay.id, relay.data);
            }
        }
    }

    void Answer(Connection* connection, const ReceivedRequest& request, const Reply& reply) {
        Held answer{request.message_id, reply.code, reply.data};
        switch (reply.kind) {
            case Reply::Kind::kReply:
                Respond(connection, answer);
                break;
            case Reply::Kind::kNone:
                break;
            case Reply::Kind::kDelayed:
                // With the clock at 1000 and a delay of 250, the reply is due at 1250 and goes out
                // in the first pass at or after that time.
                delayed.push_back({NowMs() + reply.delay_ms, connection->number, answer});
                break;
            case Reply::Kind::kHoldUntilNext:
                connection->held = answer;
                break;
        }
    }

    // Records a packet whether or not it verifies, then joins verified request fragments into a
    // message. The packet holds the 4-byte length, the header and the payload; OnReadable has
    // already checked that it is complete.
    void OnPacket(Connection* connection, Bytes& packet) {
        const int32_t length = static_cast<int32_t>(LoadU32Le(packet.data()));
        ReceivedPacket seen;
        seen.connection = connection->number;
        seen.length = length;
        // A shorter packet has no full header to load, so its record keeps a zeroed one.
        if (length >= kPacketHeaderSize) {
            seen.header = LoadPacketHeader(packet.data() + 4);
        }
        seen.crc_ok =
            VerifyPacket(packet.data(), static_cast<int>(packet.size()), kServerMaxChunk) == 1;
        {
            std::lock_guard lock(mu);
            packets.push_back(seen);
        }
        changed.notify_all();
        if (!seen.crc_ok || length == kIgnoredPacketLength ||
            seen.header.kind != kPacketKindRequest) {
            return;
        }
        const int32_t id = static_cast<int32_t>(seen.header.message_id);
        Connection::Partial& part = connection->partial[id];
        // Fragment 1 starts the message afresh, even if an unfinished one with the same id is
        // waiting. The route header is put before the payload because DecodeMessage gives back a
        // route as well as a record from this buffer.
        if (seen.header.fragment_index == 1) {
            part = Connection::Partial{};
            uint8_t route[kRouteHeaderSize];
            StoreRouteHeader(RouteHeader{static_cast<uint32_t>(connection->fd),
                                         seen.header.message_id,
                                         seen.header.response_expected,
                                         static_cast<uint32_t>(connection->number),
                                         {0, 0}},
                             route);
            part.buffer.assign(route, route + kRouteHeaderSize);
        }
        // A gap, a repeat or a message grown too large discards what was collected. After
        // fragments 1 and 2, next is 3; a fragment 4 drops the message, and it can begin again
        // only with a fragment 1.
        if (seen.header.fragment_index != part.next ||
            part.buffer.size() + packet.size() > static_cast<size_t>(kMaxMessageSize)) {
            connection->partial.erase(id);
            return;
        }
        ++part.next;
        part.buffer.insert(part.buffer.end(), packet.begin() + 4 + kPacketHeaderSize, packet.end());
        if (!seen.header.last_flag) {
            return;
        }
        RouteHeader* route = nullptr;
        MessageRecord* record = nullptr;
        // Moved out before the erase, because part refers to the map entry and is gone after it.
        Bytes buffer = std::move(part.buffer);
        connection->partial.erase(id);
        if (!DecodeMessage(buffer.data(), static_cast<int>(buffer.size()), &route, &record,
                           key.data(), 128, kCipherOn, 0, kServerMaxChunk)) {
            std::fprintf(stderr, "pelo-testserver: a request could not be decoded\n");
            return;
        }
        ReceivedRequest request;
        request.connection = connection->number;
        request.message_id = id;
        request.response_expected = seen.header.response_expected;
        request.request_id = record->header.message_id;
        if (record->length > 0) {
            // Copied out before FreePostedMessage releases the route and the record; the handler
            // and the stored request work on this copy.
            request.data.assign(record->data, record->data + record->length);
        }
        FreePostedMessage(route, record);
        HandleRequest(connection, request);
    }

    // Takes one read per call; poll reports the socket again while more waits. Bytes collect in rx
    // until a whole greeting or packet is there, so the boundaries of the client's sends do not
    // matter.
    void OnReadable(Connection* connection) {
        uint8_t piece[65536];
        int n = platform::Recv(connection->fd, piece, sizeof piece);
        // Zero is the client's orderly end and a negative value an error; both lead to Reap. This
        // is also how a half-closed connection comes to its end.
        if (n <= 0) {
            connection->broken = true;
            return;
        }
        if (connection->half_closed) {
            return;  // the client's last bytes are not looked at
        }
        Bytes& rx = connection->rx;
        rx.insert(rx.end(), piece, piece + n);
        size_t position = 0;
        if (!connection->greeted) {
            if (rx.size() < 4) {
                return;
            }
            uint32_t length = LoadU32Le(rx.data());
            if (length > static_cast<uint32_t>(kMaxGreeting)) {
                std::fprintf(stderr, "pelo-testserver: greeting of %u bytes refused\n", length);
                connection->broken = true;
                return;
            }
            // The length does not count its own 4 bytes: a greeting of length 10 needs 14 in the
            // buffer, and the first packet starts at offset 14. Until then nothing is consumed.
            if (rx.size() < 4 + length) {
                return;
            }
            {
                std::lock_guard lock(mu);
                greetings.emplace_back(rx.begin() + 4, rx.begin() + 4 + length);
            }
            changed.notify_all();
            position = 4 + length;
            connection->greeted = true;
            connection->script_running = true;
            connection->script_due = NowMs();
        }
        while (rx.size() - position >= 4) {
            int32_t length = static_cast<int32_t>(LoadU32Le(rx.data() + position));
            // A refused length leaves no way to find where the next packet starts, so the
            // connection is given up instead of skipping the packet.
            if (!IsAcceptedPacketLength(length, kServerMaxChunk)) {
                std::fprintf(stderr, "pelo-testserver: packet length %d refused\n", length);
                connection->broken = true;
                return;
            }
            if (rx.size() - position < static_cast<size_t>(length) + 4) {
                break;
            }
            Bytes packet(rx.begin() + static_cast<long>(position),
                         rx.begin() + static_cast<long>(position) + length + 4);
            position += static_cast<size_t>(length) + 4;
            OnPacket(connection, packet);
        }
        // Removes what was used in one go after the loop; an incomplete packet stays at the front
        // for the next read.
        rx.erase(rx.begin(), rx.begin() + static_cast<long>(position));
    }

    // Sends script lines back to back until a wait that is not yet over, the end of the script or
    // a broken connection. The position is kept per connection, so each client plays the script
    // from its own start.
    void PlayScript(Connection* connection, int64_t now) {
        if (!connection->script_running || connection->half_closed ||
            now < connection->script_due) {
            return;
        }
        std::vector<ScriptLine> lines;
        {
            std::lock_guard lock(mu);
            // A copy, so the mutex is not held while sending. It is taken anew at each call: a
            // script set during play goes on at the old position, and a client that has reached
            // the end does not start again.
            lines = script;
        }
        while (connection->script_running && !connection->broken && now >= connection->script_due) {
            if (connection->script_position >= lines.size()) {
                connection->script_running = false;
                break;
            }
            const ScriptLine& line = lines[connection->script_position++];
            if (line.kind == ScriptLine::Kind::kWait) {
                // With now at 1000, a wait of 500 sets 1500 and ends the loop; a wait of 0 goes
                // straight on to the next line.
                connection->script_due = now + line.wait_ms;
            } else {
                Notify(connection, line.notification_id, line.data);
            }
        }
    }

    void Loop() {
        for (;;) {
            std::vector<std::pair<std::function<bool()>, std::shared_ptr<std::promise<bool>>>>
                batch;
            {
                std::lock_guard lock(mu);
                // Tested before the commands are taken, so commands still queued at a stop are
                // left for Stop to answer with false.
                if (stopping) {
                    break;
                }
                batch.assign(commands.begin(), commands.end());
                commands.clear();
            }
            // Run without the mutex, in the order queued, so other threads can add commands and
            // read results meanwhile.
            for (auto& [command, done] : batch) {
                done->set_value(command());
            }
            int64_t now = NowMs();
            int timeout = 200;
            for (const Delayed& d : delayed) {
                // Clamping to the timeout so far picks the nearest deadline: 50 ms ahead turns 200
                // into 50, and an overdue reply gives 0, not a negative value, which would make
                // poll wait without limit.
                timeout = static_cast<int>(std::clamp<int64_t>(d.due - now, 0, timeout));
            }
            for (auto& connection : connections) {
                if (connection->flood) {
                    timeout = 0;
                }
                if (connection->script_running) {
                    timeout = static_cast<int>(
                        std::clamp<int64_t>(connection->script_due - now, 0, timeout));
                }
            }
            std::vector<pollfd> fds;
            // The first two entries are the eventfd and the listener, so connection i sits at
            // index i + 2. Accept only appends and Reap comes at the end of the pass, which keeps
            // this mapping true while the results are read.
            fds.push_back({wake_fd, POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            for (auto& connection : connections) {
                fds.push_back({connection->fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents & POLLIN) {
                uint64_t value;
                (void)!read(wake_fd, &value, sizeof value);
            }
            if (fds[1].revents & POLLIN) {
                Accept();
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    OnReadable(connections[i - 2].get());
                }
            }
            // Read again because polling and handlers took time; a reply delayed by 0 ms in this
            // pass is thus already due.
            now = NowMs();
            for (auto it = delayed.begin(); it != delayed.end();) {
                if (it->due <= now) {
                    if (Connection* connection = Find(it->connection)) {
                        Respond(connection, it->reply);
                    }
                    it = delayed.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto& connection : connections) {
                PlayScript(connection.get(), now);
                // One notification per pass, with the poll timeout at 0 meanwhile, so reading and
                // commands, StopFlood among them, still get their turn.
                if (connection->flood && !connection->broken && !connection->half_closed) {
                    Notify(connection.get(), connection->flood_id,
                           Bytes(static_cast<size_t>(connection->flood_size), 0x46));
                }
            }
            Reap();
        }
        for (auto& connection : connections) {
            platform::CloseSocket(connection->fd);
        }
        connections.clear();
    }

    void Accept() {
        platform::SOCKET fd = platform::Accept(listener, nullptr);
        if (fd == platform::INVALID_SOCKET) {
            return;
        }
        // A send blocked for 5 seconds fails and SendBytes marks the connection broken. Otherwise
        // a client that stops reading could hold the only socket thread for good.
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        {
            std::lock_guard lock(mu);
            // A waiter may see the new count before the connection is in the list, but its command
            // can run only after this function has returned on the same thread.
            connection->number = ++connections_made;
        }
        connections.push_back(std::move(connection));
        changed.notify_all();
    }

    // Must stay the last step of a pass, since it frees connections that earlier steps point to.
    // The descriptor is closed before the number is entered, so WaitForDisconnect returns after
    // the close. Connections closed when the loop ends are not entered.
    void Reap() {
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->broken) {
                int number = (*it)->number;
                platform::CloseSocket((*it)->fd);
                it = connections.erase(it);
                {
                    std::lock_guard lock(mu);
                    disconnected.insert(number);
                }
                changed.notify_all();
            } else {
                ++it;
            }
        }
    }
};

// The key ends up 32 bytes long whatever was given: 16 bytes are padded and a longer key is cut.
// Encoding and decoding are told 128 bits.
TestServer::TestServer(Bytes key) : state_(std::make_shared<State>()) {
    state_->key = std::move(key);
    state_->key.resize(32, 0);  // the cipher reads the bits it is told; pad the rest
}

TestServer::~TestServer() {
    Stop();
}

// Gives false if the thread is already there or a socket step fails. After Stop it may be called
// again; received data, handlers and connection numbers carry on from before.
bool TestServer::Start(uint16_t port) {
    if (state_->thread.joinable()) {
        return false;
    }
    State& s = *state_;
    s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.listener = platform::CreateTcpSocket();
    if (s.wake_fd < 0 || s.listener == platform::INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in bound{};
    if (platform::SetReuseAddress(s.listener) != 0 || platform::Bind(s.listener, address) != 0 ||
        platform::Listen(s.listener, 16) != 0 || platform::GetSocketName(s.listener, &bound) != 0) {
        platform::CloseSocket(s.listener);
        s.listener = platform::INVALID_SOCKET;
        return false;
    }
    // Asked from the socket after binding, because with port 0 the system picks the number.
    port_ = ntohs(bound.sin_port);
    s.stopping = false;
    // The thread holds a plain reference to the state, so it must be joined before the state goes;
    // the destructor sees to that through Stop.
    s.thread = std::thread([&s] { s.Loop(); });
    return true;
}

// Can be called repeatedly: the join is skipped without a thread, and closed descriptors are reset
// to their invalid values. The thread is joined first because it polls those descriptors.
void TestServer::Stop() {
    State& s = *state_;
    if (s.thread.joinable()) {
        {
            std::lock_guard lock(s.mu);
            s.stopping = true;
        }
        uint64_t one = 1;
        (void)!write(s.wake_fd, &one, sizeof one);
        s.thread.join();
        // No lock is needed here: the loop has ended and stopping makes Run refuse new entries.
        // Setting false releases callers that are still waiting.
        for (auto& [command, done] : s.commands) {
            done->set_value(false);
        }
        s.commands.clear();
    }
    if (s.listener != platform::INVALID_SOCKET) {
        platform::CloseSocket(s.listener);
        s.listener = platform::INVALID_SOCKET;
    }
    if (s.wake_fd >= 0) {
        close(s.wake_fd);
        s.wake_fd = -1;
    }
}

void TestServer::SetHandler(uint32_t request_id, Handler handler) {
    std::lock_guard lock(state_->mu);
    state_->handlers[request_id] = std::move(handler);
}

void TestServer::SetScript(std::vector<ScriptLine> script) {
    std::lock_guard lock(state_->mu);
    state_->script = std::move(script);
}

// Counts connections ever accepted, not those still open.
bool TestServer::WaitForConnections(int count, int timeout_ms) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->connections_made >= count; });
}

// The list is not cleared, so the count is a total. To wait for one more request, pass the present
// size plus one.
bool TestServer::WaitForRequests(size_t count, int timeout_ms) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->requests.size() >= count; });
}

// Counts packets that failed verification as well, since OnPacket records them too.
bool TestServer::WaitForPackets(size_t count, int timeout_ms) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->packets.size() >= count; });
}

bool TestServer::WaitForDisconnect(int connection, int timeout_ms) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->disconnected.count(connection) != 0; });
}

// In order of arrival over all clients, without the length word; the index need not match the
// connection number.
std::vector<Bytes> TestServer::Greetings() {
    std::lock_guard lock(state_->mu);
    return state_->greetings;
}

std::vector<ReceivedPacket> TestServer::Packets() {
    std::lock_guard lock(state_->mu);
    return state_->packets;
}

std::vector<ReceivedRequest> TestServer::Requests() {
    std::lock_guard lock(state_->mu);
    return state_->requests;
}

int TestServer::ConnectionCount() {
    std::lock_guard lock(state_->mu);
    return state_->connections_made;
}

bool TestServer::SendNotification(uint32_t id, const Bytes& data, const PacketOptions& options) {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Newest();
        return connection && s->Notify(connection, id, data, options);
    });
}

bool TestServer::SendNotificationTo(int number, uint32_t id, const Bytes& data,
                                    const PacketOptions& options) {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Find(number);
        return connection && s->Notify(connection, id, data, options);
    });
}

// The message id is the caller's and is not compared with any request, so a test can send an
// answer nobody asked for.
bool TestServer::SendResponse(int32_t message_id, uint32_t code, const Bytes& data, bool crc) {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Newest();
        PacketOptions options;
        options.crc = crc;
        return connection &&
               s->SendPackets(connection, s->BuildPackets(kPacketKindResponse, message_id, code,
                                                          data, options));
    });
}

// Bypasses encoding and packet building. The pauses are slept on the server thread, so no client
// is served meanwhile, and the whole send should fit in Run's 60 seconds: 2500 bytes in pieces of
// 1 with 10 ms pauses take about 25.
bool TestServer::SendRaw(const Bytes& bytes, int piece, int pause_ms) {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Newest();
        if (!connection) {
            return false;
        }
        // With 2500 bytes and a piece of 1000 the sends are 1000, 1000 and 500. An empty input
        // skips the loop and gives true.
        size_t step = piece > 0 ? static_cast<size_t>(piece) : bytes.size();
        for (size_t at = 0; at < bytes.size(); at += step) {
            if (at > 0 && pause_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            }
            if (!s->SendBytes(connection, bytes.data() + at, std::min(step, bytes.size() - at))) {
                return false;
            }
        }
        return true;
    });
}

bool TestServer::CloseConnection() {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Newest();
        if (!connection) {
            return false;
        }
        // Closing the descriptor now would turn into a reset while client data wait unread.
        platform::Shutdown(connection->fd, platform::SD_SEND);
        connection->half_closed = true;
        connection->flood = false;
        return true;
    });
}

bool TestServer::ResetConnection() {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Newest();
        if (!connection) {
            return false;
        }
        // Linger on with a time of 0 makes close drop unsent data and reset the connection. Reap
        // runs after the poll of the same pass, so the reset can come up to 200 ms after this call
        // returns.
        linger option{1, 0};
        setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        connection->broken = true;  // closed by Reap with the linger set: a reset
        return true;
    });
}

bool TestServer::StartFlood(uint32_t id, int size) {
    State* s = state_.get();
    return s->Run([=] {
        Connection* connection = s->Newest();
        if (!connection) {
            return false;
        }
        connection->flood = true;
        connection->flood_id = id;
        connection->flood_size = size;
        return true;
    });
}

// Clears the flag on all connections, because the flooded one may no longer be the newest.
void TestServer::StopFlood() {
    State* s = state_.get();
    s->Run([=] {
        for (auto& connection : s->connections) {
            connection->flood = false;
        }
        return true;
    });
}

// Builds on the caller's thread; only the request for a message id goes through the server thread.
// If no connection is open, that request gives 0 and the packets carry 0.
std::vector<Bytes> TestServer::NotificationPackets(uint32_t id, const Bytes& data,
                                                   int32_t message_id,
                                                   const PacketOptions& options) {
    if (message_id == 0) {
        message_id = NextMessageId();
    }
    return state_->BuildPackets(kPacketKindRequest, message_id, id, data, options);
}

std::vector<Bytes> TestServer::ResponsePackets(int32_t message_id, uint32_t code, const Bytes& data,
                                               const PacketOptions& options) {
    return state_->BuildPackets(kPacketKindResponse, message_id, code, data, options);
}

// Draws from the counter that Notify uses, so packets built for a raw send do not share an id with
// the server's own notifications on that connection.
int32_t TestServer::NextMessageId() {
    State* s = state_.get();
    int32_t id = 0;
    s->Run([&] {
        Connection* connection = s->Newest();
        if (!connection) {
            return false;
        }
        id = ++connection->message_id;
        return true;
    });
    return id;
}

}  // namespace testbed
