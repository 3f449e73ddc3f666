// The proxy socket and its blocking wrapper against scripted proxies over loopback: what goes
// on the wire, the hand-over of the descriptor, failures that end the wait at once, the
// deadline and a quit that arrives meanwhile.
#include "base/proxy_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/helpers.h"
#include "platform/msg/message_queue.h"
#include "platform/net/socket.h"
#include "platform/sys/thread.h"
#include "tests/base/fake_proxy.h"

namespace {

using fake_proxy::Bytes;
using fake_proxy::FakeProxy;
using Peer = FakeProxy::Peer;

// Takes ints so that protocol bytes such as 0xFF can be written as plain literals; the cast keeps
// the low eight bits of a value.
Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Copies by the string's length, so embedded zero bytes survive. A literal converted implicitly
// stops at its first zero, which is why the SOCKS4a case passes an explicit length of 9.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Uses the steady clock, so a change of the system time can't distort the elapsed times and
// deadlines measured with it.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The target port of these tests (nothing listens there: the proxies are scripted).
constexpr int kTargetPort = 21417;
// The port in network byte order, as the SOCKS requests carry it: 0x53 * 256 + 0xA9 = 83 * 256 +
// 169 = 21417. Change it together with kTargetPort.
const Bytes kTargetPortBytes = B({0x53, 0xA9});

// Reads from a detached, connected descriptor, bounded.
std::string ReadSome(int fd, size_t n) {
    // The three seconds bound one recv, not the whole loop. On a timeout, an error or end of
    // stream the function returns what it has so far, so the caller's comparison fails instead of
    // hanging.
    timeval timeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The receive timeout has no effect on a non-blocking descriptor: recv would return at once
    // when the data is not there yet. Hence the flag is cleared first.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string out;
    while (out.size() < n) {
        char buffer[64];
        // Asks for no more than is still missing, so bytes beyond n stay in the descriptor.
        ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

class ProxySocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue has to exist before other threads post to this one and before socket
        // notifications can be pumped.
        ASSERT_TRUE(platform::EnsureMessageQueue());
        // Names never resolve here: the proxy has to resolve them, and no test asks DNS.
        SetAddressResolver([](const std::string&, uint32_t*) { return false; });
    }
    void TearDown() override {
        SetAddressResolver(nullptr);
        // Empties the thread's queue, so that leftovers such as the posted WM_USER + 5 messages
        // don't reach the next test on this thread.
        platform::MSG msg;
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
    }
    // Runs one blocking connect to kTargetPort through a proxy on loopback; 1 means the tunnel is
    // up, 0 that it failed. A null user offers no credentials, while an empty one does. The
    // duration is left in elapsed_ms, which the next call overwrites.
    int Connect(const char* host, int type, uint16_t proxy_port, const char* user = nullptr,
                const char* password = nullptr, int seconds = 3) {
        const int64_t start = NowMs();
        int result = socket.ConnectWithTimeout(host, kTargetPort, type, "127.0.0.1", proxy_port,
                                               user, password, seconds, 0);
        elapsed_ms = NowMs() - start;
        return result;
    }
    // Tests with several cases reuse this one socket, so a new connect also has to work after an
    // earlier success or failure.
    CBlockingProxySocket socket;
    int64_t elapsed_ms = 0;
};

// SOCKS5 by address: greeting, request, reply; then the descriptor is handed over and the
// tunnel carries data both ways.
TEST_F(ProxySocketTest, Socks5TunnelAndHandOver) {
    FakeProxy proxy([](Peer& peer) {
        EXPECT_EQ(peer.Read(3), B({5, 1, 0}));
        peer.Write(B({5, 0}));
        // Ten bytes: version 5, command 1 (connect), a reserved zero, address type 1 (IPv4), four
        // address bytes and two port bytes.
        EXPECT_EQ(peer.Read(10), Cat(B({5, 1, 0, 1, 127, 0, 0, 1}), kTargetPortBytes));
        peer.Write(B({5, 0, 0, 1, 127, 0, 0, 1, 0x10, 0x00}));
        EXPECT_EQ(peer.Read(4), Text("ping"));
        peer.Write(Text("pong"));
    });
    ASSERT_EQ(Connect("127.0.0.1", kProxySocks5, proxy.port()), 1);
    EXPECT_EQ(socket.GetProxyError(), kProxyErrorNone);
    const platform::SOCKET fd = socket.Detach();
    ASSERT_NE(fd, platform::INVALID_SOCKET);
    socket.Close();  // after the hand-over it leaves the descriptor alone
    // F_GETFD succeeds on an open descriptor alone, so this shows that Close did not close the one
    // handed over.
    ASSERT_NE(fcntl(fd, F_GETFD), -1);
    ASSERT_EQ(send(fd, "ping", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(ReadSome(fd, 4), "pong");
    EXPECT_TRUE(proxy.WaitDone());
    EXPECT_EQ(platform::CloseSocket(fd), 0);  // made by platform/net: its new owner closes it
}

TEST_F(ProxySocketTest, NamesGoToTheProxyWhenTheyDoNotResolve) {
    {
        SCOPED_TRACE("socks5");
        FakeProxy proxy([](Peer& peer) {
            // With credentials the greeting lists two methods, 2 (user and password) and 0 (none).
            // Without them it is the three bytes 5, 1, 0.
            EXPECT_EQ(peer.Read(4), B({5, 2, 2, 0}));
            peer.Write(B({5, 2}));
            // The login is version 1, then user and password, both preceded by a length byte: 1,
            // 3, "bob", 3, "pwd", nine bytes in all.
            EXPECT_EQ(peer.Read(9), Cat(B({1, 3}), Text("bob\x03pwd")));
            peer.Write(B({1, 0}));
            // Address type 3 is a name with a length byte in front: 5 header bytes + 9 for
            // "localhost" + 2 for the port = 16.
            EXPECT_EQ(peer.Read(16),
                      Cat(Cat(B({5, 1, 0, 3, 9}), Text("localhost")), kTargetPortBytes));
            // The bound address is a name here, so this reply has 5 + 4 + 2 = 11 bytes instead of
            // the 10 of an IPv4 reply. The client has to take the length from the address type.
            peer.Write(Cat(Cat(B({5, 0, 0, 3, 4}), Text("host")), B({0, 1})));
        });
        EXPECT_EQ(Connect("localhost", kProxySocks5, proxy.port(), "bob", "pwd"), 1);
    }
    {
        SCOPED_TRACE("socks4a");
        FakeProxy proxy([](Peer& peer) {
            EXPECT_EQ(peer.Read(18),
                      Cat(Cat(B({4, 1}), kTargetPortBytes),
                          Cat(B({0, 0, 0, 1, 0}), Text(std::string("far.test\0", 9)))));
            peer.Write(B({0, 90, 0, 0, 0, 0, 0, 0}));
        });
        EXPECT_EQ(Connect("far.test", kProxySocks4a, proxy.port()), 1);
    }
    {
        SCOPED_TRACE("http");
        FakeProxy proxy([](Peer& peer) {
            const std::string request =
                "CONNECT far.test:21417 HTTP/1.1\r\nHost: far.test:21417\r\n\r\n";
            EXPECT_EQ(peer.Read(request.size()), Text(request));
            peer.Write(Text("HTTP/1.1 200 Connection established\r\n\r\n"));
        });
        EXPECT_EQ(Connect("far.test", kProxyHttp, proxy.port()), 1);
    }
    {
        SCOPED_TRACE("socks4 cannot");
        FakeProxy proxy([](Peer&) {});
        // Plain SOCKS4 has no field for a name, so the attempt ends before the proxy is contacted.
        EXPECT_EQ(Connect("far.test", kProxySocks4, proxy.port()), 0);
        EXPECT_EQ(socket.GetProxyError(), kProxyErrorNameNotResolved);
        EXPECT_LT(elapsed_ms, 500);
        EXPECT_FALSE(proxy.accepted());
    }
}

// The game passes its settings as they are: an empty user is still offered, as empty
// credentials.
TEST_F(ProxySocketTest, EmptyCredentialsAreStillOffered) {
    {
        SCOPED_TRACE("socks5");
        FakeProxy proxy([](Peer& peer) {
            EXPECT_EQ(peer.Read(4), B({5, 2, 2, 0}));
            peer.Write(B({5, 2}));
            // Login version 1 followed by two zero lengths: an empty user and an empty password.
            EXPECT_EQ(peer.Read(3), B({1, 0, 0}));
            peer.Write(B({1, 0}));
            peer.Read(10);
            peer.Write(B({5, 0, 0, 1, 127, 0, 0, 1, 0, 1}));
        });
        EXPECT_EQ(Connect("127.0.0.1", kProxySocks5, proxy.port(), "", ""), 1);
    }
    {
        SCOPED_TRACE("http");
        FakeProxy proxy([](Peer& peer) {
            // "Og==" is the Base64 form of a single colon, which is what "user:password" becomes
            // when both are empty.
            const std::string request =
                "CONNECT 127.0.0.1:21417 HTTP/1.1\r\nHost: 127.0.0.1:21417\r\n"
                "Authorization: Basic Og==\r\nProxy-Authorization: Basic Og==\r\n\r\n";
            EXPECT_EQ(peer.Read(request.size()), Text(request));
            peer.Write(Text("HTTP/1.1 200 OK\r\n\r\n"));
        });
        EXPECT_EQ(Connect("127.0.0.1", kProxyHttp, proxy.port(), "", ""), 1);
    }
}

// Bytes the proxy sends after its reply belong to the tunnel and stay unread.
TEST_F(ProxySocketTest, BytesAfterTheReplyStayForTheNewOwner) {
    FakeProxy proxy([](Peer& peer) {
        const std::string request =
            "CONNECT 127.0.0.1:21417 HTTP/1.1\r\nHost: 127.0.0.1:21417\r\n\r\n";
        EXPECT_EQ(peer.Read(request.size()), Text(request));
        // Reply and tunnel data go out in one write, so they may well arrive together. An HTTP
        // reply head has no length, so the client must find the blank line that ends it without
        // consuming anything behind it.
        peer.Write(Text("HTTP/1.1 200 OK\r\nVia: fake\r\n\r\nFIRST-BYTES"));
    });
    ASSERT_EQ(Connect("127.0.0.1", kProxyHttp, proxy.port()), 1);
    const platform::SOCKET fd = socket.Detach();
    EXPECT_EQ(ReadSome(fd, 11), "FIRST-BYTES");
    platform::CloseSocket(fd);
}

TEST_F(ProxySocketTest, FailedHandshakesEndAtOnce) {
    // One scripted failure: the proxy type, the user to offer (null for none), what the proxy does
    // and the error code expected afterwards.
    struct Case {
        const char* name;
        int type;
        const char* user;
        FakeProxy::Script script;
        int error;
    } cases[] = {
        {"socks5 password refused", kProxySocks5, "bob",
         [](Peer& peer) {
             peer.Read(4);
             peer.Write(B({5, 2}));
             // Seven bytes: login version, length 3, "bob", length 1 and the password "x" that the
             // loop below passes.
             peer.Read(7);
             peer.Write(B({1, 1}));
         },
         kProxyErrorSocks5Auth},
        {"socks5 wants a password", kProxySocks5, nullptr,
         [](Peer& peer) {
             peer.Read(3);
             peer.Write(B({5, 2}));
         },
         kProxyErrorSocks5NeedsAuth},
        {"socks5 refuses the methods", kProxySocks5, nullptr,
         [](Peer& peer) {
             peer.Read(3);
             // 0xFF is the SOCKS5 answer for "none of the offered methods". It is reported
             // differently from method 2, which asks for a password the client doesn't have.
             peer.Write(B({5, 0xFF}));
         },
         kProxyErrorSocks5Version},
        {"socks4 rejected", kProxySocks4, nullptr,
         [](Peer& peer) {
             peer.Read(9);
             peer.Write(B({0, 91, 0, 0, 0, 0, 0, 0}));
         },
         kProxyErrorHandshake},
        {"http 407", kProxyHttp, "bob",
         [](Peer& peer) {
             peer.Read(40);
             peer.Write(Text("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"));
         },
         kProxyErrorHandshake},
        {"proxy hangs up mid-handshake", kProxySocks5, nullptr,
         [](Peer& peer) {
             peer.Read(3);
             peer.Close();
         },
         kProxyErrorHandshake},
        {"proxy hangs up after part of a reply", kProxySocks4, nullptr,
         [](Peer& peer) {
             peer.Read(9);
             // The second byte already says 90, granted, but three of the eight reply bytes must
             // not count as success when the connection closes.
             peer.Write(B({0, 90, 0}));
             peer.Close();
         },
         kProxyErrorHandshake},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.script);
        EXPECT_EQ(Connect("127.0.0.1", c.type, proxy.port(), c.user, "x", 5), 0);
        EXPECT_EQ(socket.GetProxyError(), c.error);
        // Half of the five-second deadline: a failure noticed merely because time ran out would
        // take longer than this.
        EXPECT_LT(elapsed_ms, 2500);
        EXPECT_EQ(socket.handle(), platform::INVALID_SOCKET);
    }
}

// What does not fit its request is refused before anything goes out.
TEST_F(ProxySocketTest, RefusedBeforeConnecting) {
    FakeProxy proxy([](Peer&) {});
    // A line break in the host would end the request line and add a header of its own to the
    // CONNECT request.
    EXPECT_EQ(Connect("h\r\nX-Injected: 1", kProxyHttp, proxy.port()), 0);
    EXPECT_EQ(socket.GetProxyError(), kProxyErrorHandshake);
    // SOCKS5 stores the lengths of names and users in one byte, so 255 is the largest that fits;
    // 256 would wrap to 0.
    EXPECT_EQ(Connect(std::string(256, 'n').c_str(), kProxySocks5, proxy.port()), 0);
    EXPECT_EQ(socket.GetProxyError(), kProxyErrorHandshake);
    EXPECT_EQ(Connect("127.0.0.1", kProxySocks5, proxy.port(), std::string(256, 'u').c_str()), 0);
    EXPECT_EQ(socket.GetProxyError(), kProxyErrorHandshake);
    EXPECT_LT(elapsed_ms, 500);
    // Gives a connection that was made after all time to show up at the proxy, so that the check
    // below can't pass just by being early.
    platform::Sleep(50);
    EXPECT_FALSE(proxy.accepted());
}

TEST_F(ProxySocketTest, NothingListeningOnTheProxyPort) {
    uint16_t port;
    {
        // This proxy serves to obtain a port number. It is destroyed at the end of the scope,
        // before the connect, so the port has no listener.
        FakeProxy gone([](Peer&) {});
        port = gone.port();
    }
    EXPECT_EQ(Connect("127.0.0.1", kProxySocks5, port, nullptr, nullptr, 5), 0);
    EXPECT_LT(elapsed_ms, 2500);
}

// Posted messages and a timer keep arriving; the one deadline still holds.
TEST_F(ProxySocketTest, InputDoesNotStretchTheDeadline) {
    FakeProxy proxy([](Peer& peer) { peer.Read(3); });  // then silence
    // Taken on the test's own thread: inside the lambda the call would return the poster's ID.
    const uint32_t me = platform::CurrentThreadId();
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            platform::PostThreadMessage(me, platform::WM_USER + 5, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Together with the poster this wakes the wait about every 50 ms. If a wake-up restarted the
    // one-second wait, the connect would never time out.
    const uintptr_t timer = platform::SetTimer(0, 0, 50, nullptr);
    EXPECT_EQ(Connect("127.0.0.1", kProxySocks5, proxy.port(), nullptr, nullptr, 1), 0);
    stop = true;
    poster.join();
    platform::KillTimer(0, timer);
    // The window around one second catches both an early abort and a deadline pushed back by
    // messages; the slack covers scheduling.
    EXPECT_GE(elapsed_ms, 950);
    EXPECT_LT(elapsed_ms, 1600);
    EXPECT_EQ(socket.handle(), platform::INVALID_SOCKET);
}

// A quit that arrives during the wait ends it and is there for the caller's loop afterwards.
TEST_F(ProxySocketTest, QuitDuringTheWaitIsKept) {
    FakeProxy proxy([](Peer& peer) { peer.Read(3); });
    const uint32_t me = platform::CurrentThreadId();
    std::thread quitter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::PostThreadMessage(me, platform::WM_QUIT, 7, 0);
    });
    // The quit comes after about 200 ms, far ahead of the five-second deadline, and the connect
    // reports it as a failure.
    EXPECT_EQ(Connect("127.0.0.1", kProxySocks5, proxy.port(), nullptr, nullptr, 5), 0);
    quitter.join();
    EXPECT_LT(elapsed_ms, 2500);
    EXPECT_EQ(socket.handle(), platform::INVALID_SOCKET);
    platform::MSG msg;
    // GetMessage returns 0 for WM_QUIT alone. The exit code 7 checked below shows that the
    // original message's value was preserved.
    ASSERT_EQ(platform::GetMessage(&msg, 0, 0, 0), 0);  // WM_QUIT
    EXPECT_EQ(msg.message, platform::WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(ProxySocketTest, DirectConnectionCompletesOnItsWriteNotification) {
    FakeProxy target([](Peer&) {});
    // No handshake takes place without a proxy, so the connection itself has to complete the wait.
    EXPECT_EQ(
        socket.ConnectWithTimeout("127.0.0.1", target.port(), kProxyNone, "", 0, "", "", 3, 0), 1);
    socket.Close();
    // The target still listens and was just reached directly, so the 0 comes from the type 9 and
    // not from the network.
    EXPECT_EQ(socket.ConnectWithTimeout("127.0.0.1", target.port(), 9, "", 0, "", "", 3, 0), 0);
}

// A socket that records what the handshake reports to its subclass.
class RecordingProxySocket : public CProxySocket {
public:
    // -1 means that no failure was reported; the test waits for a value of 0 or more.
    int failed_operation = -1;
    int sends = 0;
    int accepts = 0;
    uint32_t listen_address = 0;
    uint16_t listen_port = 0;

protected:
    void OnProxyOperationFailed(int operation) override { failed_operation = operation; }
    // Stores the values as they come, in network byte order, which is why the test compares them
    // with htonl and htons results.
    void OnListenFinished(uint32_t* address, uint16_t* port) override {
        listen_address = *address;
        listen_port = *port;
    }
    void OnSend(int) override { ++sends; }
    void OnAccept(int) override { ++accepts; }
};

// Dispatches this thread's messages, which is how the socket callbacks get to run, until done()
// holds. Returns false once the timeout has passed. The condition is tested after the queue is
// drained and before the deadline, so a result that has just arrived still counts.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 3000) {
    const int64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        platform::MSG msg;
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
            platform::DispatchMessage(&msg);
        }
        if (done()) {
            return true;
        }
        if (NowMs() > deadline) {
            return false;
        }
        // Wakes early for a message, but after 20 ms at the latest, so the condition and the
        // deadline are checked even when the queue stays empty.
        platform::MsgWaitForMultipleObjects({}, 20);
    }
}

TEST_F(ProxySocketTest, NoDataMovesDuringTheHandshake) {
    FakeProxy proxy([](Peer& peer) {
        peer.Read(3);
        peer.Write(B({5, 4}));  // an unknown method
    });
    RecordingProxySocket client;
    ASSERT_TRUE(client.Create());
    client.SetProxy(kProxySocks5, "127.0.0.1", proxy.port());
    // 0 with WSAEWOULDBLOCK means pending. No messages are dispatched until PumpUntil, so the Send
    // and Receive calls below meet a handshake that is still unfinished.
    EXPECT_EQ(client.Connect("127.0.0.1", kTargetPort), 0);
    EXPECT_EQ(platform::AsyncSocket::GetLastError(), platform::WSAEWOULDBLOCK);
    char buffer[4];
    EXPECT_EQ(client.Send("x", 1), platform::SOCKET_ERROR);
    EXPECT_EQ(platform::AsyncSocket::GetLastError(), platform::WSAEWOULDBLOCK);
    EXPECT_EQ(client.Receive(buffer, 4), platform::SOCKET_ERROR);
    EXPECT_EQ(platform::AsyncSocket::GetLastError(), platform::WSAEWOULDBLOCK);
    ASSERT_TRUE(PumpUntil([&] { return client.failed_operation >= 0; }));
    EXPECT_EQ(client.failed_operation, kProxyOperationConnect);
    EXPECT_EQ(client.GetProxyError(), kProxyErrorSocks5Method);
    EXPECT_EQ(client.handle(), platform::INVALID_SOCKET);
    EXPECT_EQ(client.sends, 1);  // the proxy connection's own write readiness only
}

// Listening through a SOCKS4 proxy: the bound address (the proxy's own when it names none),
// the second reply, then the accepted connection's socket takes the handle over.
TEST_F(ProxySocketTest, ListenThroughSocks4) {
    FakeProxy proxy([](Peer& peer) {
        EXPECT_EQ(peer.Read(9), B({4, 2, 0, 0, 10, 0, 0, 7, 0}));
        peer.Write(B({0, 90, 0x1F, 0x90, 0, 0, 0, 0}));
        // The second reply announces the accepted peer. "hello" follows in the same write and must
        // stay unread for the socket that takes over.
        peer.Write(Cat(B({0, 90, 0, 0, 10, 0, 0, 7}), Text("hello")));
    });
    RecordingProxySocket client;
    ASSERT_TRUE(client.Create());
    client.SetProxy(kProxySocks4, "127.0.0.1", proxy.port());
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, "10.0.0.7", &peer.sin_addr);
    ASSERT_EQ(client.ListenViaProxy(peer), 1);
    // OnAccept belongs to the second reply, so by this point OnListenFinished has already
    // delivered the address and port from the first.
    ASSERT_TRUE(PumpUntil([&] { return client.accepts == 1; }));
    EXPECT_EQ(client.listen_port, htons(8080));
    EXPECT_EQ(client.listen_address, htonl(INADDR_LOOPBACK));

    // Appends what it receives, since the data may come in several pieces; a result of 0 or less
    // adds nothing.
    struct Taker : platform::AsyncSocket {
        std::string received;
        void OnReceive(int) override {
            char buffer[16];
            int got = Receive(buffer, sizeof buffer);
            if (got > 0) {
                received.append(buffer, static_cast<size_t>(got));
            }
        }
    } taker;
    ASSERT_EQ(client.AcceptViaProxy(taker), 1);
    EXPECT_EQ(client.handle(), platform::INVALID_SOCKET);
    // The data may have arrived before the take-over, so the new socket must still be notified of
    // bytes that were already waiting.
    ASSERT_TRUE(PumpUntil([&] { return taker.received == "hello"; }));
}

}  // namespace
