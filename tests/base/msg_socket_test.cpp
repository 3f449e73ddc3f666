// The message socket over real loopback connections, against the test server.
#include "base/msg_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/heap_block.h"
#include "platform/net/socket.h"
#include "testbed/server/test_server.h"
#include "tests/base/socket_test_util.h"

namespace {

using namespace socket_test;
using platform::SOCKET;
using testbed::PacketOptions;
using testbed::Reply;
using testbed::TestServer;

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

constexpr uint32_t kVersionRequest = 201001;
constexpr uint32_t kMarker = 9999;  // a notification that shows later packets still arrive

class MsgSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        server.SetHandler(kVersionRequest, [](const testbed::ReceivedRequest&) {
            return Reply::With(10, Words({2, 0}));
        });
    }
    void Connect() {
        ASSERT_EQ(client.ConnectTo(server.port(), inbox.thread()), 1);
        ASSERT_TRUE(server.WaitForConnections(1, 5000));
        ASSERT_TRUE(server.WaitForPacketsOrGreeting());
    }
    // The marker makes it through: the connection is up and everything before it was cut.
    void ExpectMarker() {
        int before = inbox.Count(kMarker);
        ASSERT_TRUE(server.SendNotification(kMarker, Words({7})));
        ASSERT_TRUE(inbox.WaitFor(kMarker, before + 1));
    }

    struct Server : TestServer {
        Server() : TestServer(GameKey()) {}
        bool WaitForPacketsOrGreeting() {
            const int64_t deadline = NowMs() + 5000;
            while (Greetings().size() < static_cast<size_t>(ConnectionCount())) {
                if (NowMs() > deadline) {
                    return false;
                }
                platform::Sleep(2);
            }
            return true;
        }
    } server;
    Inbox inbox;
    GameSocket client;
};

TEST_F(MsgSocketTest, ConnectsAndAsksAsTheGameDoes) {
    Connect();
    std::vector<Bytes> greetings = server.Greetings();
    ASSERT_EQ(greetings.size(), 1u);
    EXPECT_EQ(greetings[0], Bytes(Greeting(), Greeting() + kGreetingLength));
    EXPECT_EQ(greetings[0].back(), 0);

    uint32_t code = 0;
    Bytes answer;
    ASSERT_EQ(client.Call(kVersionRequest, {}, 15000, &code, &answer), 1);
    EXPECT_EQ(code, 10u);
    EXPECT_EQ(answer, Words({2, 0}));

    std::vector<testbed::ReceivedPacket> packets = server.Packets();
    ASSERT_EQ(packets.size(), 1u);
    const PacketHeader& h = packets[0].header;
    EXPECT_EQ(h.kind, 1u);
    EXPECT_EQ(h.sequence, 1u);
    EXPECT_EQ(h.message_id, 1u);
    EXPECT_EQ(h.fragment_index, 1u);
    EXPECT_EQ(h.last_flag, 1u);
    EXPECT_EQ(h.response_expected, 1u);
    EXPECT_EQ(h.crc_flag, 1u);
    EXPECT_TRUE(packets[0].crc_ok);
    std::vector<testbed::ReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_id, kVersionRequest);
    EXPECT_TRUE(requests[0].data.empty());

    // A second request goes out with the next message id and sequence number.
    ASSERT_EQ(client.Call(kVersionRequest, Words({1, 2, 3}), 15000, &code, &answer), 1);
    packets = server.Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].header.message_id, 2u);
    EXPECT_EQ(packets[1].header.sequence, 2u);
    EXPECT_EQ(server.Requests()[1].data, Words({1, 2, 3}));
}

// 9 000 data bytes make three fragments; they reach the notify thread as one message with
// the current connection id.
TEST_F(MsgSocketTest, ScriptNotificationArrivesWhole) {
    std::vector<testbed::ScriptLine> script;
    std::string error;
    ASSERT_TRUE(testbed::ParseScript("notify 2001 fill 9000 0x5a\n", &script, &error)) << error;
    server.SetScript(script);
    EXPECT_EQ(server.ResponsePackets(1, 2001, Bytes(9000, 0x5a)).size(), 3u);
    Connect();
    ASSERT_TRUE(inbox.WaitFor(2001));
    inbox.Settle(50);
    ASSERT_EQ(inbox.items.size(), 1u);
    const Posted& p = inbox.items[0];
    EXPECT_EQ(p.data, Bytes(9000, 0x5a));
    EXPECT_EQ(p.route.connection_id, static_cast<uint32_t>(client.GetConnectionId()));
    EXPECT_EQ(p.route.socket, static_cast<uint32_t>(client.GetSocket()));
    EXPECT_EQ(p.route.message_id, 1u);
    EXPECT_EQ(p.route.response_expected, 0u);
}

// Without a receiver the records are freed by the worker (the leak checker watches).
TEST_F(MsgSocketTest, WithoutReceiverNotificationsAreFreed) {
    GameSocket silent;
    ASSERT_EQ(silent.ConnectTo(server.port(), 0), 1);
    ASSERT_TRUE(server.WaitForPacketsOrGreeting());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(server.SendNotification(3000 + i, Bytes(5000, static_cast<uint8_t>(i))));
    }
    // A request answered after the notifications shows they were all handled.
    ASSERT_EQ(silent.Call(kVersionRequest, {}, 5000), 1);
    server.CloseConnection();
    platform::Sleep(50);
    silent.Close();
    inbox.Settle(20);
    EXPECT_TRUE(inbox.items.empty());
}

TEST_F(MsgSocketTest, CloseIsHarmlessAndRequestsNeedAContext) {
    GameSocket never;
    EXPECT_EQ(never.Close(), 1);
    EXPECT_EQ(never.Close(), 1);
    EXPECT_EQ(never.GetSocket(), platform::INVALID_SOCKET);
    EXPECT_FALSE(never.IsConnected());
    int timed_out = -5;
    RouteHeader route{0, 0, 1, 0, {0, 0}};
    MessageRecord request{}, response{};
    EXPECT_EQ(never.Request(&route, &request, &response, &timed_out, 1000, 0, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(timed_out, -5);  // failed at once, before any wait

    Connect();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Close(), 1);
    EXPECT_EQ(client.Close(), 1);
    EXPECT_EQ(client.GetSocket(), platform::INVALID_SOCKET);
    EXPECT_EQ(client.GetConnectionId(), 0);
    timed_out = -5;
    EXPECT_EQ(client.Request(&route, &request, &response, &timed_out, 1000, 0, 0, 1, nullptr, 0),
              0);
    EXPECT_EQ(timed_out, -5);
}

TEST_F(MsgSocketTest, EachConnectGetsANewConnectionId) {
    Connect();
    const int32_t first = client.GetConnectionId();
    EXPECT_GT(first, 0);
    ASSERT_TRUE(server.SendNotification(4001, Words({1})));
    ASSERT_TRUE(inbox.WaitFor(4001));
    client.Close();
    ASSERT_EQ(client.ConnectTo(server.port(), inbox.thread()), 1);
    const int32_t second = client.GetConnectionId();
    EXPECT_GT(second, first);
    ASSERT_TRUE(server.WaitForConnections(2, 5000));
    ASSERT_TRUE(server.WaitForPacketsOrGreeting());
    ASSERT_TRUE(server.SendNotification(4001, Words({2})));
    ASSERT_TRUE(inbox.WaitFor(4001, 2));
    EXPECT_EQ(inbox.items[0].route.connection_id, static_cast<uint32_t>(first));
    EXPECT_EQ(inbox.items[1].route.connection_id, static_cast<uint32_t>(second));
}

TEST_F(MsgSocketTest, PeerCloseGivesOneClosedAfterItsData) {
    Connect();
    const SOCKET socket = client.GetSocket();
    ASSERT_TRUE(server.SendNotification(4002, Bytes(6000, 1)));
    ASSERT_TRUE(server.CloseConnection());
    ASSERT_TRUE(inbox.WaitFor(SOCKET_MSG_CLOSED));
    inbox.Settle(200);
    ASSERT_EQ(inbox.items.size(), 2u);
    EXPECT_EQ(inbox.items[0].id(), 4002u);  // the data sent before the end come first
    const Posted& closed = inbox.items[1];
    EXPECT_EQ(closed.id(), SOCKET_MSG_CLOSED);
    EXPECT_EQ(closed.route.socket, static_cast<uint32_t>(socket));
    EXPECT_EQ(closed.route.message_id, 0u);
    EXPECT_EQ(closed.route.response_expected, 0u);
    EXPECT_EQ(closed.route.connection_id, static_cast<uint32_t>(client.GetConnectionId()));
    EXPECT_EQ(closed.route.reserved[0] | closed.route.reserved[1], 0u);
    MessageHeader zero{};
    zero.message_id = SOCKET_MSG_CLOSED;
    EXPECT_EQ(std::memcmp(&closed.header, &zero, sizeof zero), 0);
    EXPECT_EQ(closed.length, 0);
    // The socket stays until the owner closes it.
    EXPECT_EQ(client.GetSocket(), socket);
}

TEST_F(MsgSocketTest, ResetGivesOneErrorAndSendsFailWithoutSignal) {
    Connect();
    ASSERT_TRUE(server.ResetConnection());
    ASSERT_TRUE(inbox.WaitFor(SOCKET_MSG_ERROR));
    inbox.Settle(200);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), 1);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_CLOSED), 0);
    int timed_out = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.Call(kVersionRequest, {}, 200, nullptr, nullptr, &timed_out), 0);
    }
}

TEST_F(MsgSocketTest, PacketsInOneReadAndOneByteAtATime) {
    Connect();
    Bytes all;
    for (uint32_t id : {5001u, 5002u, 5003u}) {
        for (const Bytes& packet : server.NotificationPackets(id, Bytes(100 * id % 977, 3), 0)) {
            all.insert(all.end(), packet.begin(), packet.end());
        }
    }
    ASSERT_TRUE(server.SendRaw(all));
    ASSERT_TRUE(inbox.WaitFor(5003));
    Bytes slow;
    for (const Bytes& packet : server.NotificationPackets(5004, Bytes(6000, 4), 0)) {
        slow.insert(slow.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(server.SendRaw(slow, 1));
    ASSERT_TRUE(inbox.WaitFor(5004));
    inbox.Settle(100);
    ASSERT_EQ(inbox.items.size(), 4u);
    EXPECT_EQ(inbox.items[0].id(), 5001u);
    EXPECT_EQ(inbox.items[1].id(), 5002u);
    EXPECT_EQ(inbox.items[2].id(), 5003u);
    EXPECT_EQ(inbox.items[3].data, Bytes(6000, 4));
}

// A late answer is kept for its own request only: the next request gets its own answer.
TEST_F(MsgSocketTest, TimedOutRequestsLateAnswerIsNeverHandedOn) {
    server.SetHandler(301, [](const testbed::ReceivedRequest&) { return Reply::None(); });
    server.SetHandler(
        302, [](const testbed::ReceivedRequest&) { return Reply::With(2, Words({0x600D})); });
    Connect();
    int timed_out = 0;
    const int64_t start = NowMs();
    EXPECT_EQ(client.Call(301, {}, 100, nullptr, nullptr, &timed_out), 0);
    EXPECT_EQ(timed_out, 1);
    EXPECT_GE(NowMs() - start, 95);
    // The answer comes after the wait ended; the marker behind it on the same connection
    // shows the client has read it before the next request.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    std::vector<testbed::ReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].request_id, 301u);
    ASSERT_TRUE(server.SendResponse(requests[0].message_id, 1, Words({0xBAD})));
    ExpectMarker();
    uint32_t code = 0;
    Bytes answer;
    ASSERT_EQ(client.Call(302, {}, 5000, &code, &answer, &timed_out), 1);
    EXPECT_EQ(code, 2u);
    EXPECT_EQ(answer, Words({0x600D}));
    inbox.Settle(50);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), 0);
}

// The server holds request N's answer until N + 1 is armed and then sends both: N + 1 gets
// its own data and no fault is reported.
TEST_F(MsgSocketTest, LateAnswerBehindTheNextRequest) {
    server.SetHandler(401, [](const testbed::ReceivedRequest&) {
        return Reply::HoldUntilNext(1, Words({0xBAD}));
    });
    server.SetHandler(
        402, [](const testbed::ReceivedRequest& request) { return Reply::With(2, request.data); });
    Connect();
    for (uint32_t round = 0; round < 20; ++round) {
        int timed_out = 0;
        EXPECT_EQ(client.Call(401, {}, 30, nullptr, nullptr, &timed_out), 0);
        EXPECT_EQ(timed_out, 1);
        uint32_t code = 0;
        Bytes answer;
        ASSERT_EQ(client.Call(402, Words({round}), 5000, &code, &answer, &timed_out), 1) << round;
        EXPECT_EQ(code, 2u);
        EXPECT_EQ(answer, Words({round}));
    }
    inbox.Settle(50);
    EXPECT_EQ(inbox.Count(SOCKET_MSG_ERROR), 0);
}

// The socket keeps a copy of its key: the caller's bytes may change or go.
TEST_F(MsgSocketTest, TheKeyIsCopied) {
    Bytes key = GameKey();
    GameSocket copied;
    copied.SetTransform(key.data(), 128, kCipherOn, 0);
    std::fill(key.begin(), key.end(), 0);
    key.clear();
    key.shrink_to_fit();
    ASSERT_EQ(copied.ConnectTo(server.port(), inbox.thread()), 1);
    uint32_t code = 0;
    ASSERT_EQ(copied.Call(kVersionRequest, {}, 5000, &code), 1);
    EXPECT_EQ(code, 10u);
}

TEST_F(MsgSocketTest, ResponseExpectedZeroReturnsAtOnce) {
    Connect();
    const int64_t start = NowMs();
    EXPECT_EQ(client.Call(700, Words({5}), 10000, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_LT(NowMs() - start, 1000);
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(server.Requests()[0].response_expected, 0u);
    EXPECT_EQ(server.Requests()[0].data, Words({5}));
}

TEST_F(MsgSocketTest, CloseFromAnotherThreadEndsAWaitingRequest) {
    Connect();
    std::atomic<int> result{-1}, timed_out{-1};
    std::atomic<int64_t> elapsed{0};
    std::thread caller([&] {
        int flag = -1;
        const int64_t start = NowMs();
        result = client.Call(501, {}, 20000, nullptr, nullptr, &flag);
        elapsed = NowMs() - start;
        timed_out = flag;
    });
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    platform::Sleep(20);
    client.Close();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(timed_out.load(), 1);
    EXPECT_LT(elapsed.load(), 5000);
}

TEST_F(MsgSocketTest, CloseDuringANotificationFlood) {
    for (int round = 0; round < 4; ++round) {
        GameSocket flooded;
        ASSERT_EQ(flooded.ConnectTo(server.port(), inbox.thread()), 1);
        ASSERT_TRUE(server.WaitForPacketsOrGreeting());
        ASSERT_TRUE(server.StartFlood(6001, 2500 + 1000 * round));
        ASSERT_TRUE(inbox.WaitFor(6001, 3));
        flooded.Close();
        inbox.Drain();
    }
    inbox.Settle(50);
}

TEST_F(MsgSocketTest, DestroyingARunningSocketIsClean) {
    auto doomed = std::make_unique<GameSocket>();
    ASSERT_EQ(doomed->ConnectTo(server.port(), inbox.thread()), 1);
    ASSERT_TRUE(server.WaitForPacketsOrGreeting());
    ASSERT_TRUE(server.StartFlood(6002, 3000));
    ASSERT_TRUE(inbox.WaitFor(6002, 2));
    doomed.reset();  // no Close first
    server.StopFlood();
    inbox.Settle(50);
}

// With the expect-greeting flag the peer speaks first: Create waits for its first data, which
// are dropped, and nothing is sent before it.
TEST(MsgSocketGreeting, PeerSpeaksFirst) {
    Inbox inbox;
    SOCKET listener = platform::CreateTcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(platform::Bind(listener, address), 0);
    ASSERT_EQ(platform::Listen(listener, 4), 0);
    ASSERT_EQ(platform::GetSocketName(listener, &address), 0);
    TestServer builder(GameKey());  // only builds packets
    std::thread peer([&] {
        SOCKET s = platform::Accept(listener, nullptr);
        platform::Sleep(200);
        platform::Send(s, "HELLO, CLIENT", 13);
        platform::Sleep(100);
        for (const Bytes& packet : builder.NotificationPackets(7001, Words({9}), 1)) {
            platform::Send(s, packet.data(), static_cast<int>(packet.size()));
        }
        char byte;
        platform::Recv(s, &byte, 1);  // until the client goes
        platform::CloseSocket(s);
    });
    GameSocket client;
    const int64_t start = NowMs();
    ASSERT_EQ(client.Connect("127.0.0.1", ntohs(address.sin_port), 5, 0, inbox.thread(), 1, nullptr,
                             0, 5000, 0),
              1);
    EXPECT_GE(NowMs() - start, 190);
    ASSERT_TRUE(inbox.WaitFor(7001));
    EXPECT_EQ(inbox.items.size(), 1u);  // the greeting itself is no message and no fault
    client.Close();
    peer.join();
    platform::CloseSocket(listener);
}

TEST(MsgSocketConnect, TimeOutsAreKept) {
    // A closed port refuses at once.
    SOCKET holder = platform::CreateTcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(platform::Bind(holder, address), 0);
    ASSERT_EQ(platform::GetSocketName(holder, &address), 0);
    GameSocket client;
    int64_t start = NowMs();
    EXPECT_EQ(client.ConnectTo(ntohs(address.sin_port), 0, 5), 0);
    EXPECT_LT(NowMs() - start, 1000);
    EXPECT_EQ(client.GetSocket(), platform::INVALID_SOCKET);
    platform::CloseSocket(holder);

    // A listener with a full backlog leaves the connect unanswered for the whole second.
    SOCKET listener = platform::CreateTcpSocket();
    address.sin_port = 0;
    ASSERT_EQ(platform::Bind(listener, address), 0);
    ASSERT_EQ(platform::Listen(listener, 0), 0);
    ASSERT_EQ(platform::GetSocketName(listener, &address), 0);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 8; ++i) {
        SOCKET s = platform::CreateTcpSocket();
        if (platform::ConnectWithTimeout(s, address, 1) != 0) {
            platform::CloseSocket(s);
            break;
        }
        fillers.push_back(s);
    }
    start = NowMs();
    EXPECT_EQ(client.ConnectTo(ntohs(address.sin_port), 0, 1), 0);
    int64_t elapsed = NowMs() - start;
    EXPECT_GE(elapsed, 950);
    EXPECT_LT(elapsed, 3000);
    for (SOCKET s : fillers) {
        platform::CloseSocket(s);
    }
    platform::CloseSocket(listener);
}

}  // namespace
