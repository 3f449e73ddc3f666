// The asynchronous socket over loopback: readiness as handler calls on the owner's thread,
// detaching, and stale readiness after a close.
#include "platform/net/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/msg/message_queue.h"
#include "platform/net/socket.h"

namespace {

using namespace platform;

// The steady clock never jumps when the system time is set, so deadlines built on it hold.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Dispatches the thread's messages until `done` holds; false after timeout_ms.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
    const int64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        MSG msg;
        // The queue is emptied before `done` is asked, so the condition sees the effect of every
        // message waiting at that moment. It is also asked at least once, even with a timeout of
        // 0.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&msg);
        }
        if (done()) {
            return true;
        }
        if (NowMs() > deadline) {
            return false;
        }
        // Sleeps until something arrives, but for 20 ms at most, so the deadline is still checked
        // when no message comes.
        MsgWaitForMultipleObjects({}, 20);
    }
}

// The condition never holds, so this dispatches for the full time. Tests use it to show that no
// further event arrives.
void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

struct Event {
    uint32_t event;
    int error;
    bool operator==(const Event&) const = default;
};

// Logs each notification in order of arrival, with its error, so tests can check both the sequence
// and the counts. Only OnReceive does more: it also reads, and thereby lets further read readiness
// follow.
class Recorder : public AsyncSocket {
public:
    std::vector<Event> events;
    std::string received;
    int read_limit = 1 << 20;  // bytes one OnReceive reads
    std::function<void()> on_read;

    int Count(uint32_t event) const {
        int n = 0;
        for (const Event& e : events) {
            n += e.event == event;
        }
        return n;
    }

protected:
    void OnReceive(int error) override {
        // Logged before the read, so the event counts even if Receive then fails. There is one
        // Receive for each FD_READ; whatever is left over has to bring another event.
        events.push_back({FD_READ, error});
        std::string buffer(static_cast<size_t>(read_limit), '\0');
        int got = Receive(buffer.data(), read_limit);
        if (got > 0) {
            received.append(buffer.data(), static_cast<size_t>(got));
        }
        // Runs last, after the data are stored, because the callback may close this very socket.
        if (on_read) {
            on_read();
        }
    }
    void OnSend(int error) override { events.push_back({FD_WRITE, error}); }
    void OnConnect(int error) override { events.push_back({FD_CONNECT, error}); }
    void OnClose(int error) override { events.push_back({FD_CLOSE, error}); }
    void OnAccept(int error) override { events.push_back({FD_ACCEPT, error}); }
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A blocking listener on a free loopback port.
class Listener {
public:
    Listener() {
        socket_ = CreateTcpSocket();
        // Port 0 lets the system choose a free port; GetSocketName then overwrites `address` with
        // the real one.
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(Bind(socket_, address), 0);
        EXPECT_EQ(platform::Listen(socket_, 4), 0);
        GetSocketName(socket_, &address);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { CloseSocket(socket_); }
    uint16_t port() const { return port_; }
    // The qualifier is needed: a plain Accept here would find this member instead of the free
    // function.
    SOCKET Accept() { return platform::Accept(socket_, nullptr); }

private:
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

// Asks only whether the number is an open descriptor, not who owns it; fcntl fails on a closed
// one.
bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

class AsyncSocketTest : public ::testing::Test {
protected:
    // Readiness is delivered as messages to this thread, so the queue is made before any socket
    // is.
    void SetUp() override { ASSERT_TRUE(EnsureMessageQueue()); }
    // Connects `client` to the listener; gives the server side.
    SOCKET ConnectClient(Recorder& client) {
        EXPECT_TRUE(client.Create());
        // False with WSAEWOULDBLOCK means that the connect has started, not that it failed. The
        // outcome comes later through OnConnect.
        EXPECT_FALSE(client.Connect(Loopback(listener.port())));
        EXPECT_EQ(AsyncSocket::GetLastError(), WSAEWOULDBLOCK);
        // The listener blocks, but the system completes the handshake without any message being
        // dispatched, so waiting here before pumping does not hang. The caller owns the returned
        // socket and closes it.
        SOCKET server = listener.Accept();
        EXPECT_NE(server, INVALID_SOCKET);
        EXPECT_TRUE(PumpUntil([&] { return client.Count(FD_WRITE) == 1; }));
        return server;
    }
    Listener listener;
};

TEST_F(AsyncSocketTest, ConnectReportsConnectThenWrite) {
    Recorder client;
    SOCKET server = ConnectClient(client);
    ASSERT_GE(client.events.size(), 2u);
    EXPECT_EQ(client.events[0], (Event{FD_CONNECT, 0}));
    EXPECT_EQ(client.events[1], (Event{FD_WRITE, 0}));
    PumpFor(50);
    EXPECT_EQ(client.events.size(), 2u);  // write readiness comes once
    CloseSocket(server);
}

TEST_F(AsyncSocketTest, RefusedConnectReportsTheError) {
    uint16_t port;
    {
        // The inner scope closes the listener, which leaves a port number that refuses
        // connections.
        Listener closed;
        port = closed.port();
    }
    Recorder client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect(Loopback(port)));
    ASSERT_TRUE(PumpUntil([&] { return !client.events.empty(); }));
    EXPECT_EQ(client.events[0], (Event{FD_CONNECT, WSAECONNREFUSED}));
    PumpFor(50);
    // A failed connect reports only FD_CONNECT; write readiness must not follow it.
    EXPECT_EQ(client.Count(FD_WRITE), 0);
}

// Data read a piece at a time keep FD_READ coming; the peer's end is FD_CLOSE after them.
TEST_F(AsyncSocketTest, ReadsInPiecesThenClose) {
    Recorder client;
    SOCKET server = ConnectClient(client);
    client.read_limit = 3;
    ASSERT_EQ(Send(server, "0123456789", 10), 10);
    ASSERT_TRUE(PumpUntil([&] { return client.received.size() == 10; }));
    EXPECT_EQ(client.received, "0123456789");
    // With a limit of 3, ten bytes arrive as 3 + 3 + 3 + 1, so at least four read events are
    // needed.
    EXPECT_GE(client.Count(FD_READ), 4);
    CloseSocket(server);
    ASSERT_TRUE(PumpUntil([&] { return client.Count(FD_CLOSE) == 1; }));
    EXPECT_EQ(client.events.back(), (Event{FD_CLOSE, 0}));
}

// Detach: no handler runs any more, the descriptor stays open and working, and neither Close
// nor the destructor closes it.
TEST_F(AsyncSocketTest, DetachGivesTheDescriptorUp) {
    SOCKET fd;
    SOCKET server;
    {
        // The block makes the destructor run while the descriptor is detached; the check after it
        // shows that the descriptor survived.
        Recorder client;
        server = ConnectClient(client);
        fd = client.Detach();
        ASSERT_NE(fd, INVALID_SOCKET);
        EXPECT_EQ(client.handle(), INVALID_SOCKET);
        EXPECT_EQ(client.Detach(), INVALID_SOCKET);
        const size_t seen = client.events.size();
        ASSERT_EQ(Send(server, "abc", 3), 3);
        PumpFor(100);
        // Three bytes are waiting on the descriptor by now, yet the detached object has logged
        // nothing new.
        EXPECT_EQ(client.events.size(), seen);
        client.Close();
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_TRUE(IsOpen(fd));
    char buffer[8] = {};
    // The descriptor was non-blocking under its first owner. Switching it lets a plain Recv fetch
    // the "abc" that stayed in the system's buffer while nobody was reading.
    ASSERT_EQ(SetSocketBlocking(fd, true), 0);
    EXPECT_EQ(Recv(fd, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // A new owner takes it over and gets its readiness.
    Recorder owner;
    ASSERT_TRUE(owner.Attach(fd));
    ASSERT_EQ(Send(server, "de", 2), 2);
    ASSERT_TRUE(PumpUntil([&] { return owner.received == "de"; }));
    // Attach passed ownership on, so this time Close does close the descriptor.
    owner.Close();
    EXPECT_FALSE(IsOpen(fd));
    CloseSocket(server);
}

// Readiness posted for a handle that was closed never reaches the socket that reuses its
// number.
TEST_F(AsyncSocketTest, StaleReadinessIsDropped) {
    Recorder first;
    SOCKET server = ConnectClient(first);
    ASSERT_EQ(Send(server, "old", 3), 3);
    // Let the queue see the data (the message is posted) without dispatching it.
    const int64_t deadline = NowMs() + 2000;
    // GetQueueStatus looks without removing anything, so the posted message is still queued when
    // the socket is closed below.
    while (!(GetQueueStatus(QS_ALLINPUT) & QS_POSTMESSAGE) && NowMs() < deadline) {
        MsgWaitForMultipleObjects({}, 10);
    }
    // The system gives out the lowest free descriptor number, so the next socket is likely to get
    // this one. The test proves something only if it does, hence the skip.
    const SOCKET number = first.handle();
    first.Close();
    Recorder second;
    ASSERT_TRUE(second.Create());
    if (second.handle() != number) {
        GTEST_SKIP() << "the descriptor number was not reused";
    }
    // The message left over from `first` is dispatched here, while its number already belongs to
    // `second`.
    PumpFor(100);
    EXPECT_TRUE(second.events.empty());
    CloseSocket(server);
}

TEST_F(AsyncSocketTest, ListenAndAccept) {
    Recorder server;
    ASSERT_TRUE(server.Create(0, kAllSocketEvents, "127.0.0.1"));
    ASSERT_TRUE(server.Listen());
    sockaddr_in bound{};
    ASSERT_TRUE(server.GetSockName(&bound));
    Recorder client;
    ASSERT_TRUE(client.Create());
    // The result is ignored because the connect normally finishes later; the wait for FD_WRITE
    // below confirms it.
    client.Connect(Loopback(ntohs(bound.sin_port)));
    ASSERT_TRUE(PumpUntil([&] { return server.Count(FD_ACCEPT) == 1; }));
    Recorder accepted;
    sockaddr_in peer{};
    // `accepted` has no handle until this call gives it one; from then on it receives its own
    // readiness, as the "hi" below shows.
    ASSERT_TRUE(server.Accept(accepted, &peer));
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(PumpUntil([&] { return client.Count(FD_WRITE) == 1; }));
    ASSERT_EQ(client.Send("hi", 2), 2);
    ASSERT_TRUE(PumpUntil([&] { return accepted.received == "hi"; }));
    sockaddr_in other{};
    ASSERT_TRUE(accepted.GetPeerName(&other));
    EXPECT_EQ(other.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

// A handler may close its own socket.
TEST_F(AsyncSocketTest, HandlerClosesItsSocket) {
    Recorder client;
    SOCKET server = ConnectClient(client);
    // The close happens inside OnReceive, while the socket's own handler is still on the stack.
    client.on_read = [&] { client.Close(); };
    ASSERT_EQ(Send(server, "x", 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return client.Count(FD_READ) == 1; }));
    EXPECT_EQ(client.handle(), INVALID_SOCKET);
    // This send still succeeds, since the byte only has to enter the sender's buffer. The closed
    // client must not log it.
    ASSERT_EQ(Send(server, "y", 1), 1);
    PumpFor(50);
    EXPECT_EQ(client.Count(FD_READ), 1);
    CloseSocket(server);
}

TEST_F(AsyncSocketTest, CallsWithoutAHandleFail) {
    Recorder socket;
    char buffer[4];
    EXPECT_EQ(socket.Send("a", 1), SOCKET_ERROR);
    EXPECT_EQ(AsyncSocket::GetLastError(), WSAENOTSOCK);
    EXPECT_EQ(socket.Receive(buffer, 4), SOCKET_ERROR);
    // Fails for want of a handle, so the port number plays no part.
    EXPECT_FALSE(socket.Connect(Loopback(1)));
    EXPECT_FALSE(socket.Listen());
    EXPECT_FALSE(socket.Attach(INVALID_SOCKET));
    // The failures above leave the object usable: it can still be given its first handle.
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Create());  // one handle at a time
}

}  // namespace
