#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

using namespace platform;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET ListenOnLoopback(uint16_t* port, int backlog = 8) {
    SOCKET listener = CreateTcpSocket();
    EXPECT_NE(listener, INVALID_SOCKET);
    EXPECT_EQ(Bind(listener, Loopback(0)), 0);
    EXPECT_EQ(Listen(listener, backlog), 0);
    sockaddr_in bound{};
    EXPECT_EQ(GetSocketName(listener, &bound), 0);
    *port = ntohs(bound.sin_port);
    return listener;
}

// A port nothing listens on: bound, so no other test takes it, but never listening.
SOCKET ReserveClosedPort(uint16_t* port) {
    SOCKET holder = CreateTcpSocket();
    EXPECT_EQ(Bind(holder, Loopback(0)), 0);
    sockaddr_in bound{};
    GetSocketName(holder, &bound);
    *port = ntohs(bound.sin_port);
    return holder;
}

TEST(Socket, ConnectOutcomes) {
    struct Case {
        const char* name;
        bool listening;
        int expected_result;
        int expected_error;
    };
    const Case cases[] = {
        {"listener", true, 0, 0},
        {"closed port refuses at once", false, SOCKET_ERROR, WSAECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = 0;
        SOCKET target = c.listening ? ListenOnLoopback(&port) : ReserveClosedPort(&port);
        SOCKET client = CreateTcpSocket();
        EXPECT_EQ(SocketConnectSeconds(client), -1);
        int64_t start = NowMs();
        EXPECT_EQ(ConnectWithTimeout(client, Loopback(port), 5), c.expected_result);
        EXPECT_LT(NowMs() - start, 1000);
        if (c.expected_result == 0) {
            EXPECT_EQ(SocketConnectSeconds(client), 0);
        } else {
            EXPECT_EQ(LastSocketError(), c.expected_error);
            EXPECT_EQ(SocketConnectSeconds(client), -1);
        }
        CloseSocket(client);
        CloseSocket(target);
    }
}

// A listener whose backlog is full leaves the connect unanswered: the time-out is kept.
TEST(Socket, ConnectTimesOutOnAFullBacklog) {
    uint16_t port = 0;
    SOCKET listener = ListenOnLoopback(&port, 0);
    std::vector<SOCKET> fillers;
    SOCKET client = INVALID_SOCKET;
    int64_t elapsed = 0;
    for (int i = 0; i < 16; ++i) {
        client = CreateTcpSocket();
        int64_t start = NowMs();
        int result = ConnectWithTimeout(client, Loopback(port), 1);
        elapsed = NowMs() - start;
        if (result == SOCKET_ERROR) {
            break;
        }
        fillers.push_back(client);
        client = INVALID_SOCKET;
    }
    ASSERT_NE(client, INVALID_SOCKET) << "the backlog never filled";
    EXPECT_EQ(LastSocketError(), WSAETIMEDOUT);
    EXPECT_GE(elapsed, 950);
    EXPECT_LT(elapsed, 3000);
    CloseSocket(client);
    for (SOCKET s : fillers) {
        CloseSocket(s);
    }
    CloseSocket(listener);
}

TEST(Socket, SendReceiveAndEnd) {
    uint16_t port = 0;
    SOCKET listener = ListenOnLoopback(&port);
    SOCKET client = CreateTcpSocket();
    ASSERT_EQ(ConnectWithTimeout(client, Loopback(port), 5), 0);
    SOCKET server = Accept(listener, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(SocketConnectSeconds(server), 0);

    EXPECT_EQ(Send(client, "hello", 5), 5);
    char buffer[16] = {};
    EXPECT_EQ(Recv(server, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    // The connected socket is non-blocking: an empty one says so.
    EXPECT_EQ(Recv(client, buffer, sizeof buffer), SOCKET_ERROR);
    EXPECT_EQ(LastSocketError(), WSAEWOULDBLOCK);
    EXPECT_EQ(WaitSocketWritable(client, 1000), 1);

    EXPECT_EQ(Shutdown(server, SD_SEND), 0);
    SetSocketBlocking(client, true);
    EXPECT_EQ(Recv(client, buffer, sizeof buffer), 0);
    // A peer that only ended its sending is still connected.
    EXPECT_NE(SocketConnectSeconds(client), -1);
    EXPECT_EQ(Send(client, "x", 1), 1);
    CloseSocket(server);
    CloseSocket(client);
    CloseSocket(listener);
    EXPECT_EQ(Send(INVALID_SOCKET, "x", 1), SOCKET_ERROR);
}

// After a reset, sends fail with an error (no SIGPIPE ends the process) and the socket no
// longer counts as connected.
TEST(Socket, SendAfterResetRaisesNoSignal) {
    uint16_t port = 0;
    SOCKET listener = ListenOnLoopback(&port);
    SOCKET client = CreateTcpSocket();
    ASSERT_EQ(ConnectWithTimeout(client, Loopback(port), 5), 0);
    SOCKET server = Accept(listener, nullptr);
    ASSERT_EQ(AbortSocket(server), 0);
    SetSocketBlocking(client, true);
    char byte;
    EXPECT_EQ(Recv(client, &byte, 1), SOCKET_ERROR);
    EXPECT_EQ(LastSocketError(), WSAECONNRESET);
    EXPECT_EQ(SocketConnectSeconds(client), -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Send(client, "data", 4), SOCKET_ERROR);
    }
    EXPECT_NE(LastSocketError(), 0);
    EXPECT_EQ(WaitSocketWritable(client, 100), SOCKET_ERROR);
    CloseSocket(client);
    CloseSocket(listener);
}

// Only the one owner closes, once: a second close of the same handle is refused rather than
// closing whatever descriptor took the number since.
TEST(Socket, CloseOnlyOnce) {
    SOCKET socket = CreateTcpSocket();
    ASSERT_NE(socket, INVALID_SOCKET);
    EXPECT_EQ(CloseSocket(socket), 0);
    int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reused, 0);
    if (reused == socket) {
        EXPECT_EQ(CloseSocket(socket), SOCKET_ERROR);
        EXPECT_EQ(LastSocketError(), WSAENOTSOCK);
        EXPECT_NE(fcntl(reused, F_GETFD), -1);  // still open
    }
    EXPECT_EQ(CloseSocket(socket), SOCKET_ERROR);
    close(reused);
    EXPECT_EQ(CloseSocket(reused), SOCKET_ERROR);  // never a socket of this layer
}

// Handles never take the standard streams' numbers, even when those are free.
TEST(Socket, HandlesAvoidTheStandardStreams) {
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    SOCKET socket = CreateTcpSocket();
    int restored = dup2(saved, 0);
    close(saved);
    ASSERT_EQ(restored, 0);
    EXPECT_GT(socket, 2);
    CloseSocket(socket);
}

}  // namespace
