// The proxy handshakes byte by byte: requests, reply rules, replies in pieces, and what is
// left for the tunnel.
#include "base/proxy_handshake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Status = ProxyHandshake::Status;

Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

uint32_t Ip(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

ProxyTarget Target(int type, const char* address, int port, const std::string& host = "") {
    ProxyTarget target;
    target.type = type;
    target.address = address ? Ip(address) : 0;
    target.port = htons(static_cast<uint16_t>(port));
    target.host = host;
    return target;
}

ProxyTarget WithCredentials(ProxyTarget target, const std::string& user,
                            const std::string& password) {
    target.credentials = true;
    target.user = user;
    target.password = password;
    return target;
}

// Feeds `reply` in pieces of `piece` bytes (the last one shorter), as a socket would: never
// more than the machine wants. Collects what it asks to send; stops at an outcome and gives
// the bytes of the reply it did not take.
struct Feeder {
    ProxyHandshake machine;
    Bytes sent;
    Bytes left;
    Status Feed(const Bytes& reply, size_t piece = 1024) {
        size_t at = 0;
        Status status = machine.status();
        while (at < reply.size()) {
            const size_t wanted = machine.BytesWanted();
            if (wanted == 0) {
                break;
            }
            const size_t n = std::min({piece, wanted, reply.size() - at});
            size_t used = 0;
            status = machine.Feed(reply.data() + at, n, &used, &sent);
            EXPECT_LE(used, n);
            at += used;
            if (status == Status::kDone || status == Status::kFailed ||
                status == Status::kListenBound) {
                break;
            }
        }
        left.assign(reply.begin() + static_cast<long>(at), reply.end());
        return status;
    }
    Bytes TakeSent() {
        Bytes out;
        out.swap(sent);
        return out;
    }
};

TEST(ProxyHandshakeTest, FirstRequests) {
    const Bytes port8080 = B({0x1F, 0x90});
    struct Case {
        const char* name;
        ProxyTarget target;
        Bytes request;
    } cases[] = {
        {"socks4 by address", Target(kProxySocks4, "127.0.0.1", 8080),
         Cat(Cat(B({4, 1}), port8080), B({127, 0, 0, 1, 0}))},
        {"socks4a by address", Target(kProxySocks4a, "10.1.2.3", 8080, "known.test"),
         Cat(Cat(B({4, 1}), port8080), B({10, 1, 2, 3, 0}))},
        {"socks4a by name", Target(kProxySocks4a, nullptr, 8080, "far.test"),
         Cat(Cat(Cat(B({4, 1}), port8080), B({0, 0, 0, 1, 0})), Cat(Text("far.test"), B({0})))},
        {"socks5", Target(kProxySocks5, "127.0.0.1", 8080), B({5, 1, 0})},
        {"socks5 with credentials",
         WithCredentials(Target(kProxySocks5, "127.0.0.1", 8080), "u", "p"), B({5, 2, 2, 0})},
        {"http", Target(kProxyHttp, "127.0.0.1", 8080, "game.test"),
         Text("CONNECT game.test:8080 HTTP/1.1\r\nHost: game.test:8080\r\n\r\n")},
        {"http by address", Target(kProxyHttp, "192.168.7.9", 443),
         Text("CONNECT 192.168.7.9:443 HTTP/1.1\r\nHost: 192.168.7.9:443\r\n\r\n")},
        {"http with credentials",
         WithCredentials(Target(kProxyHttp, "127.0.0.1", 80, "h"), "Aladdin", "open sesame"),
         Text("CONNECT h:80 HTTP/1.1\r\nHost: h:80\r\n"
              "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyHandshake machine;
        Bytes request;
        EXPECT_EQ(machine.Start(c.target, &request), Status::kWaiting);
        EXPECT_EQ(request, c.request);
        EXPECT_EQ(machine.step(), 1);
        EXPECT_GE(machine.BytesWanted(), 1u);
    }
}

// The SOCKS5 requests after the method reply: by address, by name, and the credentials.
TEST(ProxyHandshakeTest, Socks5FollowUpRequests) {
    {
        Feeder f;
        Bytes request;
        f.machine.Start(Target(kProxySocks5, "127.0.0.1", 8080), &request);
        EXPECT_EQ(f.Feed(B({5, 0})), Status::kWaiting);
        EXPECT_EQ(f.TakeSent(), B({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}));
        EXPECT_EQ(f.machine.step(), 3);
    }
    {
        Feeder f;
        Bytes request;
        f.machine.Start(
            WithCredentials(Target(kProxySocks5, nullptr, 21417, "localhost"), "user", "pw"),
            &request);
        EXPECT_EQ(f.Feed(B({5, 2})), Status::kWaiting);
        EXPECT_EQ(f.TakeSent(), Cat(Cat(B({1, 4}), Text("user")), Cat(B({2}), Text("pw"))));
        EXPECT_EQ(f.machine.step(), 2);
        EXPECT_EQ(f.Feed(B({1, 0})), Status::kWaiting);
        EXPECT_EQ(f.TakeSent(), Cat(Cat(B({5, 1, 0, 3, 9}), Text("localhost")), B({0x53, 0xA9})));
        EXPECT_EQ(f.machine.step(), 3);
        EXPECT_EQ(f.Feed(B({5, 0, 0, 1, 127, 0, 0, 1, 0x53, 0xA9})), Status::kDone);
        EXPECT_EQ(f.machine.step(), 0);
    }
}

// With credentials offered, a proxy that picks "no authentication" gets the request at once.
TEST(ProxyHandshakeTest, Socks5MethodNoneWithCredentialsSendsRequestAtOnce) {
    Feeder f;
    Bytes request;
    f.machine.Start(WithCredentials(Target(kProxySocks5, "10.0.0.2", 80), "user", "pw"), &request);
    EXPECT_EQ(request, B({5, 2, 2, 0}));
    EXPECT_EQ(f.Feed(B({5, 0})), Status::kWaiting);
    EXPECT_EQ(f.TakeSent(), B({5, 1, 0, 1, 10, 0, 0, 2, 0, 80}));
    EXPECT_EQ(f.machine.step(), 3);
}

TEST(ProxyHandshakeTest, Socks4ReplyRules) {
    struct Case {
        const char* name;
        Bytes reply;
        size_t piece;
        Status status;
    } cases[] = {
        {"granted", B({0, 90, 0, 0, 0, 0, 0, 0}), 8, Status::kDone},
        {"granted byte by byte", B({0, 90, 1, 2, 3, 4, 5, 6}), 1, Status::kDone},
        {"rejected", B({0, 91, 0, 0, 0, 0, 0, 0}), 8, Status::kFailed},
        {"no identd", B({0, 92, 0, 0, 0, 0, 0, 0}), 3, Status::kFailed},
        {"first byte not 0", B({4, 90, 0, 0, 0, 0, 0, 0}), 8, Status::kFailed},
        {"short", B({0, 90, 0, 0}), 8, Status::kWaiting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feeder f;
        Bytes request;
        f.machine.Start(Target(kProxySocks4, "127.0.0.1", 1), &request);
        // Two more bytes follow the reply; they are never taken.
        EXPECT_EQ(f.Feed(Cat(c.reply, B({0xEE, 0xEF})), c.piece), c.status);
        if (c.status == Status::kFailed) {
            EXPECT_EQ(f.machine.error(), kProxyErrorHandshake);
        }
        if (c.status == Status::kDone) {
            EXPECT_EQ(f.left, B({0xEE, 0xEF}));
        }
    }
}

TEST(ProxyHandshakeTest, Socks5Errors) {
    struct Case {
        const char* name;
        bool credentials;
        std::vector<Bytes> replies;  // fed in turn; the last one ends the handshake
        int error;
    } cases[] = {
        {"version 4 in method reply", false, {B({4, 0})}, kProxyErrorSocks5Version},
        {"no acceptable method", true, {B({5, 0xFF})}, kProxyErrorSocks5Version},
        {"gssapi chosen", false, {B({5, 1})}, kProxyErrorSocks5Method},
        {"method 3 chosen", true, {B({5, 3})}, kProxyErrorSocks5Method},
        {"password asked, none set", false, {B({5, 2})}, kProxyErrorSocks5NeedsAuth},
        {"password refused", true, {B({5, 2}), B({1, 1})}, kProxyErrorSocks5Auth},
        {"request refused", false, {B({5, 0}), B({5, 5, 0, 1, 0})}, kProxyErrorHandshake},
        {"reply version 4", false, {B({5, 0}), B({4, 0, 0, 1, 0})}, kProxyErrorHandshake},
        {"unknown address type", false, {B({5, 0}), B({5, 0, 0, 9, 0})}, kProxyErrorHandshake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feeder f;
        Bytes request;
        ProxyTarget target = Target(kProxySocks5, "127.0.0.1", 1);
        if (c.credentials) {
            target = WithCredentials(target, "u", "p");
        }
        f.machine.Start(target, &request);
        Status status = Status::kWaiting;
        for (const Bytes& reply : c.replies) {
            status = f.Feed(reply);
        }
        EXPECT_EQ(status, Status::kFailed);
        EXPECT_EQ(f.machine.error(), c.error);
        EXPECT_EQ(f.machine.BytesWanted(), 0u);
    }
}

// A reply that carries a name of n bytes is exactly 7 + n bytes, however it arrives; one of
// address type 4 is 22 bytes. What follows is the tunnel's.
TEST(ProxyHandshakeTest, Socks5ReplySizes) {
    const Bytes name_reply =
        Cat(Cat(B({5, 0, 0, 3, 11}), Text("proxy.local")), B({0x12, 0x34}));  // 7 + 11
    Bytes v6_reply = B({5, 0, 0, 4});
    for (int i = 0; i < 16; ++i) {
        v6_reply.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    v6_reply = Cat(v6_reply, B({0x56, 0x78}));
    ASSERT_EQ(name_reply.size(), 18u);
    ASSERT_EQ(v6_reply.size(), 22u);
    const Bytes tunnel = Text("\x01\x02tunnel");
    for (const Bytes& reply : {name_reply, v6_reply}) {
        for (size_t piece : {1u, 2u, 4u, 5u, 6u, 100u}) {
            SCOPED_TRACE(testing::Message() << reply.size() << " bytes in pieces of " << piece);
            Feeder f;
            Bytes request;
            f.machine.Start(Target(kProxySocks5, "127.0.0.1", 1), &request);
            ASSERT_EQ(f.Feed(B({5, 0})), Status::kWaiting);
            EXPECT_EQ(f.Feed(Cat(reply, tunnel), piece), Status::kDone);
            EXPECT_EQ(f.left, tunnel);
        }
    }
}

TEST(ProxyHandshakeTest, HttpReplies) {
    struct Case {
        const char* name;
        std::string reply;
        Status status;
        size_t taken;  // bytes of the reply taken before the outcome
    } cases[] = {
        {"200 with headers", "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n", Status::kDone,
         47},
        {"200 bare", "HTTP/1.0 200 OK\r\n\r\n", Status::kDone, 19},
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", Status::kFailed, 44},
        {"403", "HTTP/1.1 403 Forbidden\r\n\r\n", Status::kFailed, 24},
        {"not http", "HTXP/1.1 200 OK\r\n\r\n", Status::kFailed, 3},
        {"socks reply", std::string("\x05\x00", 2), Status::kFailed, 1},
        {"lower case", "http/1.1 200 OK\r\n\r\n", Status::kFailed, 1},
        {"no space on status line", "HTTP/1.1\r\n\r\n", Status::kFailed, 10},
        {"space at line end", "HTTP/1.1 \r\n\r\n", Status::kFailed, 11},
        {"unfinished takes all", "HTTP/1.1 200 OK\r\nX: y\r\n", Status::kWaiting, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t piece : {1u, 7u, 1000u}) {
            Feeder f;
            Bytes request;
            f.machine.Start(Target(kProxyHttp, "127.0.0.1", 1, "t"), &request);
            const Bytes tunnel = Text("GAME");
            EXPECT_EQ(f.Feed(Cat(Text(c.reply), tunnel), piece), c.status);
            EXPECT_EQ(f.left.size(), c.reply.size() + tunnel.size() - c.taken);
            if (c.status == Status::kDone) {
                EXPECT_EQ(f.left, tunnel);  // left unread for the message socket
            }
            if (c.status == Status::kFailed) {
                EXPECT_EQ(f.machine.error(), kProxyErrorHandshake);
            }
        }
    }
}

TEST(ProxyHandshakeTest, HttpReplyTooLongFails) {
    Feeder f;
    Bytes request;
    f.machine.Start(Target(kProxyHttp, "127.0.0.1", 1, "t"), &request);
    std::string reply = "HTTP/1.1 200 OK\r\n";
    while (reply.size() < ProxyHandshake::kMaxHttpReply + 10) {
        reply += "X-Padding: aaaaaaaaaaaaaaaa\r\n";
    }
    EXPECT_EQ(f.Feed(Text(reply)), Status::kFailed);
    EXPECT_EQ(f.machine.error(), kProxyErrorHandshake);
}

// Basic credentials are one line however long: 54 bytes would end a line of EncodeText, 63
// (31 + 1 + 31, the longest the hall stores) would be split by one.
TEST(ProxyHandshakeTest, LongCredentialsStayOnOneHeaderLine) {
    for (auto [user, password] : {std::pair{std::string(31, 'u'), std::string(22, 'p')},
                                  std::pair{std::string(31, 'u'), std::string(31, 'p')}}) {
        SCOPED_TRACE(user.size() + 1 + password.size());
        ProxyHandshake machine;
        Bytes request;
        ASSERT_EQ(
            machine.Start(WithCredentials(Target(kProxyHttp, "127.0.0.1", 1, "t"), user, password),
                          &request),
            Status::kWaiting);
        const std::string text(request.begin(), request.end());
        // The request line, Host, the two credential headers, the empty line.
        size_t lines = 0;
        for (size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(lines, 5u) << text;
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
        const size_t header = text.find("Proxy-Authorization: Basic ");
        ASSERT_NE(header, std::string::npos);
        EXPECT_EQ(text.find("\r\n", header) - header,
                  27 + ((user.size() + password.size() + 1 + 2) / 3 * 4));
    }
}

TEST(ProxyHandshakeTest, RefusesWhatDoesNotFitBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        ProxyTarget target;
        int error;
    } cases[] = {
        {"socks5 name of 255", Target(kProxySocks5, nullptr, 1, std::string(255, 'n')),
         kProxyErrorNone},
        {"socks5 name of 256", Target(kProxySocks5, nullptr, 1, std::string(256, 'n')),
         kProxyErrorHandshake},
        {"socks5 name with NUL", Target(kProxySocks5, nullptr, 1, std::string("a\0b", 3)),
         kProxyErrorHandshake},
        {"socks5 long name resolved locally",
         Target(kProxySocks5, "1.2.3.4", 1, std::string(300, 'n')), kProxyErrorNone},
        {"socks5 user of 256",
         WithCredentials(Target(kProxySocks5, "1.2.3.4", 1), std::string(256, 'u'), "p"),
         kProxyErrorHandshake},
        {"socks5 password of 256",
         WithCredentials(Target(kProxySocks5, "1.2.3.4", 1), "u", std::string(256, 'p')),
         kProxyErrorHandshake},
        {"socks4a name with NUL", Target(kProxySocks4a, nullptr, 1, std::string("a\0b", 3)),
         kProxyErrorHandshake},
        {"http host with CR LF",
         Target(kProxyHttp, "1.2.3.4", 1, "h\r\nProxy-Authorization: Basic eA=="),
         kProxyErrorHandshake},
        {"http host with LF", Target(kProxyHttp, "1.2.3.4", 1, "h\nX: y"), kProxyErrorHandshake},
        {"http host with NUL", Target(kProxyHttp, "1.2.3.4", 1, std::string("h\0x", 3)),
         kProxyErrorHandshake},
        {"http long credentials are fine",
         WithCredentials(Target(kProxyHttp, "1.2.3.4", 1, "h"), std::string(300, 'u'), "p"),
         kProxyErrorNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProxyHandshake::Validate(c.target), c.error);
        ProxyHandshake machine;
        Bytes request = {1, 2, 3};
        const Status status = machine.Start(c.target, &request);
        if (c.error == kProxyErrorNone) {
            EXPECT_EQ(status, Status::kWaiting);
        } else {
            EXPECT_EQ(status, Status::kFailed);
            EXPECT_EQ(machine.error(), c.error);
            EXPECT_TRUE(request.empty());
        }
    }
}

// Listening through a proxy: a first reply names the bound address, the second completes.
TEST(ProxyHandshakeTest, ListenTakesTwoReplies) {
    {
        Feeder f;
        Bytes request;
        ProxyTarget target = Target(kProxySocks4, "10.0.0.9", 0);
        target.operation = kProxyOperationListen;
        f.machine.Start(target, &request);
        EXPECT_EQ(request, B({4, 2, 0, 0, 10, 0, 0, 9, 0}));
        EXPECT_EQ(f.Feed(B({0, 90, 0x1F, 0x90, 10, 0, 0, 1})), Status::kListenBound);
        EXPECT_EQ(f.machine.bound_port(), htons(8080));
        EXPECT_EQ(f.machine.bound_address(), Ip("10.0.0.1"));
        EXPECT_EQ(f.machine.step(), 2);
        EXPECT_EQ(f.Feed(B({0, 90, 0, 0, 0, 0, 0, 0})), Status::kDone);
    }
    {
        Feeder f;
        Bytes request;
        ProxyTarget target = Target(kProxySocks5, "10.0.0.9", 0);
        target.operation = kProxyOperationListen;
        f.machine.Start(target, &request);
        EXPECT_EQ(f.Feed(B({5, 0})), Status::kWaiting);
        EXPECT_EQ(f.TakeSent(), B({5, 2, 0, 1, 10, 0, 0, 9, 0, 0}));
        EXPECT_EQ(f.Feed(B({5, 0, 0, 1, 10, 0, 0, 1, 0x1F, 0x90})), Status::kListenBound);
        EXPECT_EQ(f.machine.bound_port(), htons(8080));
        EXPECT_EQ(f.machine.bound_address(), Ip("10.0.0.1"));
        EXPECT_EQ(f.machine.step(), 4);
        EXPECT_EQ(f.Feed(B({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})), Status::kFailed);
    }
    {
        ProxyHandshake machine;
        Bytes request;
        ProxyTarget target = Target(kProxyHttp, "10.0.0.9", 0, "h");
        target.operation = kProxyOperationListen;
        EXPECT_EQ(machine.Start(target, &request), Status::kFailed);  // CONNECT cannot bind
    }
}

TEST(ProxyHandshakeTest, NothingIsTakenWhenIdleOrFinished) {
    ProxyHandshake machine;
    const Bytes data = B({0, 90, 0, 0, 0, 0, 0, 0});
    size_t used = 99;
    EXPECT_EQ(machine.Feed(data.data(), data.size(), &used, nullptr), Status::kIdle);
    EXPECT_EQ(used, 0u);
    Bytes request;
    machine.Start(Target(kProxySocks4, "1.2.3.4", 1), &request);
    EXPECT_EQ(machine.Feed(data.data(), data.size(), &used, nullptr), Status::kDone);
    EXPECT_EQ(machine.Feed(data.data(), data.size(), &used, nullptr), Status::kDone);
    EXPECT_EQ(used, 0u);
    machine.Reset();
    EXPECT_EQ(machine.status(), Status::kIdle);
    EXPECT_EQ(machine.BytesWanted(), 0u);
}

}  // namespace
