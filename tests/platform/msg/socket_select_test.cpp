#include "platform/msg/socket_select.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>

#include <thread>
#include <vector>

#include "msg_test_util.h"
#include "platform/net/socket.h"

namespace {

using namespace platform;
using namespace msg_test;

constexpr uint32_t WM_TEST_SOCKET = WM_USER + 100;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET ListenOnLoopback(uint16_t* port) {
    SOCKET listener = CreateTcpSocket();
    EXPECT_EQ(Bind(listener, Loopback(0)), 0);
    EXPECT_EQ(Listen(listener, 8), 0);
    sockaddr_in bound{};
    GetSocketName(listener, &bound);
    *port = ntohs(bound.sin_port);
    return listener;
}

// A connected client and server socket over loopback.
struct Pair {
    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
    uint16_t port = 0;
    Pair() {
        listener = ListenOnLoopback(&port);
        client = CreateTcpSocket();
        EXPECT_EQ(ConnectWithTimeout(client, Loopback(port), 5), 0);
        server = Accept(listener, nullptr);
        EXPECT_NE(server, INVALID_SOCKET);
    }
    ~Pair() {
        for (SOCKET s : {client, server, listener}) {
            if (s != INVALID_SOCKET) {
                CloseSocket(s);
            }
        }
    }
};

struct Ready {
    uint32_t event;
    int error;
    bool operator==(const Ready&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ready& e) {
    return out << "{event " << e.event << ", error " << e.error << "}";
}

// A window on the test thread that records the readiness messages of one socket.
struct Recorder {
    std::vector<Ready> events;
    SOCKET socket = INVALID_SOCKET;
    HWND hwnd = 0;
    Recorder() {
        hwnd = MakeWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_TEST_SOCKET) {
                EXPECT_EQ(static_cast<SOCKET>(wParam), socket);
                events.push_back({SelectEvent(lParam), SelectError(lParam)});
            }
            return 0;
        });
    }
    ~Recorder() { DestroyWindow(hwnd); }
    bool Select(SOCKET s, uint32_t mask) {
        socket = s;
        return AsyncSelect(s, hwnd, WM_TEST_SOCKET, mask);
    }
    // Pumps until `count` events arrived, then a little longer to catch extra ones.
    std::vector<Ready> Take(size_t count, int settle_ms = 50) {
        PumpUntil([&] { return events.size() >= count; });
        PumpUntil([] { return false; }, settle_ms);
        std::vector<Ready> taken;
        taken.swap(events);
        return taken;
    }
};

int SendText(SOCKET s, const char* text) {
    return Send(s, text, static_cast<int>(strlen(text)));
}

TEST(SocketSelect, ReadWriteAndOrderlyClose) {
    Watchdog watchdog(30);
    Pair pair;
    Recorder rec;
    ASSERT_TRUE(rec.Select(pair.client, FD_READ | FD_WRITE | FD_CLOSE));
    // A connected socket reports once that it can be written, and no more.
    EXPECT_EQ(rec.Take(1), (std::vector<Ready>{{FD_WRITE, 0}}));

    // Data: one FD_READ, and no other until the program receives.
    SendText(pair.server, "abc");
    EXPECT_EQ(rec.Take(1), (std::vector<Ready>{{FD_READ, 0}}));
    SendText(pair.server, "def");
    EXPECT_EQ(rec.Take(0, 100), std::vector<Ready>{});
    char buffer[16];
    EXPECT_EQ(Recv(pair.client, buffer, 2), 2);  // data remain: reported again
    EXPECT_EQ(rec.Take(1), (std::vector<Ready>{{FD_READ, 0}}));
    EXPECT_EQ(Recv(pair.client, buffer, sizeof buffer), 4);
    EXPECT_EQ(Recv(pair.client, buffer, sizeof buffer), SOCKET_ERROR);
    EXPECT_EQ(LastSocketError(), WSAEWOULDBLOCK);
    EXPECT_EQ(rec.Take(0, 100), std::vector<Ready>{});

    // The peer's end: data sent before it come first, then one FD_CLOSE, then silence.
    SendText(pair.server, "last");
    CloseSocket(pair.server);
    pair.server = INVALID_SOCKET;
    std::vector<Ready> end = rec.Take(2, 100);
    EXPECT_EQ(end, (std::vector<Ready>{{FD_READ, 0}, {FD_CLOSE, 0}}));
    EXPECT_EQ(Recv(pair.client, buffer, sizeof buffer), 4);
    EXPECT_EQ(Recv(pair.client, buffer, sizeof buffer), 0);
    EXPECT_EQ(rec.Take(0, 100), std::vector<Ready>{});
}

TEST(SocketSelect, ResetIsACloseWithAnError) {
    Watchdog watchdog(30);
    Pair pair;
    Recorder rec;
    ASSERT_TRUE(rec.Select(pair.client, FD_READ | FD_CLOSE));
    AbortSocket(pair.server);
    pair.server = INVALID_SOCKET;
    EXPECT_EQ(rec.Take(1, 100), (std::vector<Ready>{{FD_CLOSE, WSAECONNRESET}}));
    // A send after the reset is an error, not a SIGPIPE.
    int result = 0;
    for (int i = 0; i < 10 && result != SOCKET_ERROR; ++i) {
        result = SendText(pair.client, "x");
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(LastSocketError(), WSAECONNRESET);
}

// FD_WRITE is watched only while a writer waits: after a send found the socket full, one
// FD_WRITE comes when it drained.
TEST(SocketSelect, WriteReadinessOnlyWhenAskedFor) {
    Watchdog watchdog(30);
    Pair pair;
    Recorder rec;
    ASSERT_TRUE(rec.Select(pair.client, FD_WRITE));
    EXPECT_EQ(rec.Take(1), (std::vector<Ready>{{FD_WRITE, 0}}));
    std::vector<char> chunk(65536, 'x');
    long total = 0;
    while (Send(pair.client, chunk.data(), static_cast<int>(chunk.size())) > 0) {
        total += static_cast<long>(chunk.size());
        ASSERT_LT(total, 1L << 30);
    }
    ASSERT_EQ(LastSocketError(), WSAEWOULDBLOCK);
    EXPECT_EQ(rec.Take(0, 100), std::vector<Ready>{});
    std::vector<char> sink(1 << 20);
    SetSocketBlocking(pair.server, false);
    PumpUntil(
        [&] {
            while (Recv(pair.server, sink.data(), static_cast<int>(sink.size())) > 0) {
            }
            return !rec.events.empty();
        },
        5000);
    EXPECT_EQ(rec.Take(1), (std::vector<Ready>{{FD_WRITE, 0}}));
}

TEST(SocketSelect, ConnectAndAccept) {
    Watchdog watchdog(30);
    uint16_t port = 0;
    SOCKET listener = ListenOnLoopback(&port);
    Recorder accepting;
    ASSERT_TRUE(accepting.Select(listener, FD_ACCEPT));

    // Selected before the connect, as an asynchronous socket does it.
    Recorder connecting;
    SOCKET client = CreateTcpSocket();
    ASSERT_TRUE(connecting.Select(client, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE));
    EXPECT_EQ(connecting.Take(0, 50), std::vector<Ready>{});  // idle: nothing to report
    int result = ConnectAsync(client, Loopback(port));
    EXPECT_TRUE(result == 0 || LastSocketError() == WSAEWOULDBLOCK);
    EXPECT_EQ(connecting.Take(2), (std::vector<Ready>{{FD_CONNECT, 0}, {FD_WRITE, 0}}));
    EXPECT_EQ(accepting.Take(1), (std::vector<Ready>{{FD_ACCEPT, 0}}));
    SOCKET server = Accept(listener, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    CloseSocket(server);
    CloseSocket(client);

    // A refused connect reports its error and nothing after it.
    CloseSocket(listener);
    Recorder refused;
    client = CreateTcpSocket();
    ASSERT_TRUE(refused.Select(client, FD_CONNECT | FD_WRITE | FD_CLOSE));
    result = ConnectAsync(client, Loopback(port));
    if (result == SOCKET_ERROR && LastSocketError() == WSAEWOULDBLOCK) {
        EXPECT_EQ(refused.Take(1, 100), (std::vector<Ready>{{FD_CONNECT, WSAECONNREFUSED}}));
    } else {
        EXPECT_EQ(LastSocketError(), WSAECONNREFUSED);
    }
    CloseSocket(client);
}

// A worker blocked in GetMessage wakes for its socket and for posts alike, and selecting
// again (from another thread) moves the socket to the new window.
TEST(SocketSelect, OnePollOverQueueAndSockets) {
    Watchdog watchdog(30);
    Pair pair;
    std::atomic<int> reads{0}, posts{0};
    PumpThread worker([&](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == WM_TEST_SOCKET && SelectEvent(lParam) == FD_READ) {
            ++reads;
        } else if (message == WM_USER) {
            ++posts;
        }
        return 0;
    });
    ASSERT_TRUE(AsyncSelect(pair.client, worker.hwnd(), WM_TEST_SOCKET, FD_READ));
    SendText(pair.server, "1");
    PumpUntil([&] { return reads.load() == 1; });
    PostMessage(worker.hwnd(), WM_USER, 0, 0);
    PumpUntil([&] { return posts.load() == 1; });
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(posts.load(), 1);

    Recorder here;
    ASSERT_TRUE(here.Select(pair.client, FD_READ));  // data still unread: reported here
    EXPECT_EQ(here.Take(1), (std::vector<Ready>{{FD_READ, 0}}));
    EXPECT_EQ(reads.load(), 1);
    // Cancelled: nothing more.
    ASSERT_TRUE(AsyncSelect(pair.client, 0, 0, 0));
    char byte;
    Recv(pair.client, &byte, 1);
    SendText(pair.server, "2");
    EXPECT_EQ(here.Take(0, 100), std::vector<Ready>{});
    EXPECT_FALSE(AsyncSelect(pair.client, 0xDEAD, WM_TEST_SOCKET, FD_READ));  // no window
}

TEST(SocketSelect, ReadinessWakesTheUiDescriptorAndMsgWait) {
    Watchdog watchdog(30);
    Pair pair;
    Recorder rec;
    ASSERT_TRUE(rec.Select(pair.client, FD_READ));
    int fd = GetQueueWakeDescriptor();
    rec.Take(0, 20);
    SendText(pair.server, "x");
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 5000), 1);
    EXPECT_EQ(MsgWaitForMultipleObjects({}, 5000), kWaitObject0);
    EXPECT_EQ(rec.Take(1), (std::vector<Ready>{{FD_READ, 0}}));
    // Reported and not yet received: the descriptor stays quiet, no busy loop.
    EXPECT_EQ(poll(&entry, 1, 50), 0);
    // A destroyed window cancels its selection.
    DestroyWindow(rec.hwnd);
    char byte;
    Recv(pair.client, &byte, 1);
    SendText(pair.server, "y");
    EXPECT_EQ(poll(&entry, 1, 50), 0);
    rec.hwnd = 0;
}

}  // namespace
