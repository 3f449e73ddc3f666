// Faults in the received stream, over one live connection: each is reported once, the
// connection stays up and the packets after it are processed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/byte_buffer.h"
#include "base/crc32.h"
#include "base/msg_socket.h"
#include "base/wire_format.h"
#include "testbed/server/test_server.h"
#include "tests/base/socket_test_util.h"

namespace {

using namespace socket_test;
using testbed::PacketOptions;
using testbed::Reply;
using testbed::TestServer;

// The initializer runs before main, which registers the environment ahead of any test. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

// A notification with this id is sent after the faulty bytes. Its arrival shows that the stream is
// still being cut correctly.
constexpr uint32_t kMarker = 9999;
// The server gives no reply to this request, so it stays open until a test sends the answer as raw
// bytes or it times out.
constexpr uint32_t kSilentRequest = 601;

// A packet with the given header words and chunk; `n_delta` puts a wrong n in the packet.
Bytes Packet(uint32_t kind, uint32_t message_id, uint32_t fragment, uint32_t last,
             const Bytes& chunk, bool crc = true, int n_delta = 0) {
    PacketHeader header{};
    header.kind = kind;
    header.sequence = 1;
    header.message_id = message_id;
    header.fragment_index = fragment;
    header.last_flag = last;
    CByteBuffer out;
    AppendPacket(chunk.data(), static_cast<int>(chunk.size()), header, false, &out);
    Bytes bytes(out.GetData(), out.GetData() + out.GetSize());
    if (n_delta) {
        // The word is changed before the CRC is computed, so the CRC matches the false value. With
        // a 40-byte chunk and a delta of -1 it becomes 39, while the packet's length word still
        // covers all 40 bytes.
        StoreU32Le(bytes.data() + 56, static_cast<uint32_t>(chunk.size() + n_delta));
    }
    if (crc) {
        // Over the bytes as they now stand, so only the intended fault remains.
        StoreU32Le(bytes.data() + 12, 0);
        StoreU32Le(bytes.data() + 16, 0);
        uint32_t value = CCrc32().Compute(bytes.data(), static_cast<int>(bytes.size()));
        // These two words were zero while the sum was taken over the whole packet, so they may
        // only be filled in afterwards. Writing them earlier would change the sum.
        StoreU32Le(bytes.data() + 12, 1);
        StoreU32Le(bytes.data() + 16, value);
    }
    return bytes;
}

// Builds a bare length word followed by filler. Length(56, 56) is complete by its own count, so
// the reader finds the next packet right behind it and only the length itself is at fault.
Bytes Length(int32_t length, int following) {
    Bytes bytes = Words({static_cast<uint32_t>(length)});
    bytes.resize(4 + static_cast<size_t>(following), 0x11);
    return bytes;
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        server.SetHandler(kSilentRequest,
                          [](const testbed::ReceivedRequest&) { return Reply::None(); });
        ASSERT_EQ(client.ConnectTo(server.port(), inbox.thread()), 1);
        const int64_t deadline = NowMs() + 5000;
        // ConnectTo may return before the server has recorded the client's greeting, so the test
        // polls for it every 2 ms for up to 5 seconds.
        while (server.Greetings().empty() && NowMs() < deadline) {
            platform::Sleep(2);
        }
        ASSERT_EQ(server.Greetings().size(), 1u);
    }
    // TCP keeps the order of bytes, so once the marker is in the inbox, everything sent before it
    // has been read. Counting from the current number lets a test call this repeatedly.
    void ExpectMarker() {
        int before = inbox.Count(kMarker);
        ASSERT_TRUE(server.SendNotification(kMarker, Words({7})));
        ASSERT_TRUE(inbox.WaitFor(kMarker, before + 1));
    }

    // Members are destroyed in reverse order, so the client goes first, while the inbox whose
    // thread it was given and the server still exist. Keep this order.
    TestServer server{GameKey()};
    Inbox inbox;
    GameSocket client;
};

TEST_F(FaultTest, EachFaultIsReportedOnceAndTheStreamGoesOn) {
    struct Row {
        const char* name;
        bool armed;  // a request waits for its answer while the bytes arrive
        std::function<std::vector<Bytes>(int32_t armed_id)> bytes;
        int errors;
        int answered;      // the waiting request's result
        uint32_t arrives;  // a notification id expected to come through, or 0
    };
    const Bytes chunk(40, 0x22);
    // This is long enough to need three fragments, which the rows below pick by index 0 to 2.
    const Bytes big(9000, 0x33);
    // The rows hold functions and not finished bytes, because a response must carry the id of the
    // waiting request, which is known only once that request has reached the server.
    const std::vector<Row> rows = {
        {"kind 3", false, [&](int32_t) { return std::vector<Bytes>{Packet(3, 50, 1, 1, chunk)}; },
         1, 0, 0},
        {"message id 0", false,
         [&](int32_t) { return std::vector<Bytes>{Packet(1, 0, 1, 1, chunk)}; }, 1, 0, 0},
        {"fragment index 0", false,
         [&](int32_t) { return std::vector<Bytes>{Packet(1, 51, 0, 1, chunk)}; }, 1, 0, 0},
        {"negative message id", false,
         [&](int32_t) { return std::vector<Bytes>{Packet(1, 0x80000000u, 1, 1, chunk)}; }, 1, 0, 0},
        {"response while none is awaited", false,
         [&](int32_t) { return std::vector<Bytes>{Packet(2, 1, 1, 1, chunk)}; }, 1, 0, 0},
        {"CRC mismatch", false,
         [&](int32_t) {
             PacketOptions options;
             options.corrupt_crc_fragment = 0;
             return server.NotificationPackets(8001, Words({1}), 0, options);
         },
         1, 0, 0},
        {"length 56", false, [](int32_t) { return std::vector<Bytes>{Length(56, 56)}; }, 1, 0, 0},
        {"length 4057", false, [](int32_t) { return std::vector<Bytes>{Length(4057, 4057)}; }, 1, 0,
         0},
        {"n is not L - 56", false,
         [&](int32_t) { return std::vector<Bytes>{Packet(1, 52, 1, 1, chunk, true, -1)}; }, 1, 0,
         0},
        {"length 24 carries nothing", false,
         [](int32_t) { return std::vector<Bytes>{Length(24, 24)}; }, 0, 0, 0},
        {"notification joined at its second fragment", false,
         [&](int32_t) { return std::vector<Bytes>{server.NotificationPackets(8002, big, 0)[1]}; },
         0, 0, 0},
        {"notification broken off by another", false,
         [&](int32_t) {
             // Each notification interrupts the other, so neither 8003 nor 8004 may be delivered.
             // The loss is silent: no error is expected.
             std::vector<Bytes> a = server.NotificationPackets(8003, big, 0);
             std::vector<Bytes> b = server.NotificationPackets(8004, big, 0);
             return std::vector<Bytes>{a[0], b[0], a[1], b[1], a[2], b[2]};
         },
         0, 0, 0},
        {"response with a newer id", true,
         [&](int32_t m) { return server.ResponsePackets(m + 1, 5, Words({1})); }, 1, 0, 0},
        {"response skipping a fragment", true,
         [&](int32_t m) {
             // The missing middle fragment is reported once, and the request then ends without an
             // answer.
             std::vector<Bytes> r = server.ResponsePackets(m, 5, big);
             return std::vector<Bytes>{r[0], r[2]};
         },
         1, 0, 0},
        {"repeated response fragment", true,
         [&](int32_t m) {
             // A fragment that was already taken is dropped without an error, and the answer still
             // completes.
             std::vector<Bytes> r = server.ResponsePackets(m, 5, big);
             return std::vector<Bytes>{r[0], r[0], r[1], r[1], r[2]};
         },
         0, 1, 0},
        {"late response of an earlier request", true,
         [&](int32_t m) {
             // The answer to request m - 1 comes while m is waiting. It is skipped silently,
             // unlike a response that arrives while no request waits at all, and the proper answer
             // behind it is accepted.
             std::vector<Bytes> late = server.ResponsePackets(m - 1, 4, Words({4}));
             std::vector<Bytes> own = server.ResponsePackets(m, 5, Words({5}));
             late.insert(late.end(), own.begin(), own.end());
             return late;
         },
         0, 1, 0},
        {"notification and response interleaved", true,
         [&](int32_t m) {
             // Fragments of a response and of a notification may alternate without harm, where two
             // notifications would break each other off. Both must arrive complete.
             std::vector<Bytes> r = server.ResponsePackets(m, 5, big);
             std::vector<Bytes> n = server.NotificationPackets(8005, big, 0);
             return std::vector<Bytes>{r[0], n[0], r[1], n[1], r[2], n[2]};
         },
         0, 1, 8005},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one connection and one inbox, so each row is judged by the difference
        // from these counts.
        const int errors_before = inbox.Count(SOCKET_MSG_ERROR);
        const size_t items_before = inbox.items.size();
        std::atomic<int> answered{-1};
        std::thread caller;
        int32_t armed_id = 0;
        if (row.armed) {
            // The count is taken before the thread starts, so waiting for one more request means
            // this call's request and not an earlier one.
            const size_t requests = server.Requests().size();
            // A row that expects no answer has to sit through the whole timeout, hence 600 ms
            // there and 5 seconds where an answer should come.
            caller = std::thread(
                [&] { answered = client.Call(kSilentRequest, {}, row.answered ? 5000 : 600); });
            ASSERT_TRUE(server.WaitForRequests(requests + 1, 5000));
            armed_id = server.Requests().back().message_id;
        }
        for (const Bytes& bytes : row.bytes(armed_id)) {
            ASSERT_TRUE(server.SendRaw(bytes));
        }
        // The marker is awaited before the join, so a notification has to get through even while
        // the request is still waiting.
        ExpectMarker();
        if (caller.joinable()) {
            caller.join();
            EXPECT_EQ(answered.load(), row.answered);
        }
        // A second report of the same fault could come after the marker, so late messages are
        // given time to arrive before the errors are counted.
        inbox.Settle(30);
        EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR) - errors_before, row.errors);
        for (size_t i = items_before; i < inbox.items.size(); ++i) {
            uint32_t id = inbox.items[i].id();
            EXPECT_TRUE(id == kMarker || id == SOCKET_MSG_ERROR || id == row.arrives)
                << "unexpected message " << id;
        }
        if (row.arrives) {
            // This counts over the whole run and not just this row, so an id in `arrives` may be
            // used by one row only.
            EXPECT_EQ(inbox.Count(row.arrives), 1);
        }
    }
    EXPECT_TRUE(client.IsConnected());
}

// Refused lengths are reported as soon as their 4 bytes are there; the packet's bytes are
// dropped as they arrive, and what follows them is processed.
class SamplingSocket : public GameSocket {
public:
    ~SamplingSocket() override { Close(); }  // the worker calls OnRawData until then
    // Notes the capacity of the receive buffer on every read, before the base class handles the
    // data. The value is atomic because the worker writes it while the test reads it.
    int OnRawData(PeerContext* context, const uint8_t* data, int length) override {
        int capacity = context->receive_buffer.GetCapacity();
        int seen = largest.load();
        // Keeps the maximum: a failed exchange reloads `seen`, and the loop ends once the stored
        // value is at least this capacity.
        while (capacity > seen && !largest.compare_exchange_weak(seen, capacity)) {
        }
        return GameSocket::OnRawData(context, data, length);
    }
    std::atomic<int> largest{0};
};

TEST(LengthHead, RefusedAtItsFourBytesAndSkippedAsItArrives) {
    Inbox inbox;
    TestServer server(GameKey());
    ASSERT_TRUE(server.Start());
    SamplingSocket client;
    ASSERT_EQ(client.ConnectTo(server.port(), inbox.thread()), 1);
    ASSERT_TRUE(server.WaitForConnections(1, 5000));

    // Only the length word is sent, so the error has to come before a single byte of the packet
    // itself.
    ASSERT_TRUE(server.SendRaw(Words({4057})));
    ASSERT_TRUE(inbox.WaitFor(SOCKET_MSG_ERROR, 1, 3000));
    // The refused 4057 bytes are followed directly by a good packet. It is found only if exactly
    // that many bytes are skipped, since one more or one less would shift the next length word.
    Bytes rest(4057, 0x5c);
    for (const Bytes& packet : server.NotificationPackets(8101, Words({1, 2}), 0)) {
        rest.insert(rest.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(server.SendRaw(rest, 500, 5));
    ASSERT_TRUE(inbox.WaitFor(8101));
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), 1);

    // A length near 2 GiB: the peer keeps sending, the buffer stays small.
    ASSERT_TRUE(server.SendRaw(Words({0x7FFFFFFF})));
    ASSERT_TRUE(inbox.WaitFor(SOCKET_MSG_ERROR, 2, 3000));
    // This sends 32 * 64 KiB = 2 MiB, far less than the announced length, so all of it belongs to
    // the refused packet.
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(server.SendRaw(Bytes(64 * 1024, 0x77)));
    }
    inbox.Settle(200);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), 2);
    // The bytes must be dropped as they arrive. Had they been collected, the capacity would have
    // grown towards 2 MiB instead of staying within 16 KiB.
    EXPECT_LE(client.largest.load(), 16 * 1024);
}

// A length of 0 does not tell where the next packet starts, so unlike a length that is merely too
// large it cannot be skipped.
TEST(LengthHead, ANonPositiveLengthStopsTheStreamOnce) {
    Inbox inbox;
    TestServer server(GameKey());
    ASSERT_TRUE(server.Start());
    GameSocket client;
    ASSERT_EQ(client.ConnectTo(server.port(), inbox.thread()), 1);
    ASSERT_TRUE(server.WaitForConnections(1, 5000));
    ASSERT_TRUE(server.SendRaw(Words({0})));
    ASSERT_TRUE(inbox.WaitFor(SOCKET_MSG_ERROR, 1, 3000));
    ASSERT_TRUE(server.SendNotification(8201, Words({1})));
    // If the stream were still being cut, these bytes would read as further length words of
    // 0x01010101 and bring more errors.
    ASSERT_TRUE(server.SendRaw(Bytes(10000, 0x01)));
    // That something does not happen can only be shown by waiting, so this pause is longer than
    // the one in the fault rows.
    inbox.Settle(300);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), 1);  // reported once, not for every read
    EXPECT_EQ(inbox.Count(8201), 0);              // nothing can be cut behind it
}

}  // namespace

// A response that cannot be decoded is lost, but the request still awaits its answer: a
// repeated copy of the same fragment is a repeat, not an unawaited response (which would be
// reported as an error and shown as a lost connection).
TEST_F(FaultTest, AnUndecodableResponseLeavesTheAnswerAwaited) {
    const int errors_before = inbox.Count(SOCKET_MSG_ERROR);
    const size_t requests = server.Requests().size();
    // Both values start at -1, which neither expected result equals, so a call that never finished
    // cannot pass for a timeout.
    std::atomic<int> answered{-1};
    std::atomic<int> timed_out{-1};
    std::thread caller([&] {
        int flag = -1;
        answered = client.Call(kSilentRequest, {}, 800, nullptr, nullptr, &flag);
        timed_out = flag;
    });
    ASSERT_TRUE(server.WaitForRequests(requests + 1, 5000));
    const int32_t armed_id = server.Requests().back().message_id;
    // 17 bytes are no whole cipher block: the decoder refuses them.
    ASSERT_TRUE(server.SendRaw(Packet(2, static_cast<uint32_t>(armed_id), 1, 1, Bytes(17, 0x5A))));
    // This is a proper answer with the same id, but its first fragment has the index already seen,
    // so it is dropped as a repeat and never reaches the caller.
    for (const Bytes& bytes : server.ResponsePackets(armed_id, 5, Words({5}))) {
        ASSERT_TRUE(server.SendRaw(bytes));
    }
    ExpectMarker();
    caller.join();
    EXPECT_EQ(answered.load(), 0);
    // The request ran its full 800 ms: it was ended neither by the refused packet nor by the later
    // copy.
    EXPECT_EQ(timed_out.load(), 1);
    inbox.Settle(30);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), errors_before);
    EXPECT_TRUE(client.IsConnected());
    // A second marker, after the timeout, shows that the connection still delivers once the
    // request is over.
    ExpectMarker();
}
