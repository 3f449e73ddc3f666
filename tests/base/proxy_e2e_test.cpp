// Through real proxies to the real test server: dante (SOCKS4, SOCKS5), microsocks (SOCKS5
// with and without user/password) and tinyproxy (HTTP CONNECT with Basic credentials). Each
// test starts its own instances on free loopback ports with configurations in a temporary
// folder and stops them afterwards. A proxy that is not installed, or cannot run here, skips
// its cases with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/helpers.h"
#include "base/proxy_socket.h"
#include "tests/base/real_proxies.h"
#include "tests/base/socket_test_util.h"
#include "tests/base/test_process.h"

namespace {

namespace fs = std::filesystem;
using namespace socket_test;
using test_process::Process;

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

constexpr uint32_t kVersionRequest = 201001;
constexpr int kSeconds = 5;

std::string KeyHex() {
    std::string hex;
    BytesToHex(codec_test::TestKey(), 16, &hex);
    return hex;
}

class RealProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelo_proxy_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The server itself, as the demo runs it.
        ASSERT_TRUE(server_.Start({PELO_TESTSERVER_PATH, "--port", "0", "--key", KeyHex()},
                                  folder_ + "/server.log", true));
        std::string line;
        ASSERT_TRUE(server_.ReadLine(&line, 5000))
            << test_process::ReadFile(folder_ + "/server.log");
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        server_port_ = std::stoi(line.substr(5));
        proxies_ = std::make_unique<real_proxies::RealProxies>(folder_);
    }
    void TearDown() override {
        SetAddressResolver(nullptr);
        proxies_.reset();
        server_.Stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    uint16_t StartDante(std::string* why) { return proxies_->StartDante(why); }
    uint16_t StartMicrosocks(const std::string& user, const std::string& password,
                             std::string* why) {
        return proxies_->StartMicrosocks(user, password, why);
    }
    uint16_t StartTinyproxy(const std::vector<std::pair<std::string, std::string>>& users,
                            std::string* why) {
        return proxies_->StartTinyproxy(users, why);
    }

    int ConnectThrough(CBlockingProxySocket& proxy, const char* host, int type, uint16_t port,
                       const std::string& user = "", const std::string& password = "") {
        return proxy.ConnectWithTimeout(host, server_port_, type, "127.0.0.1", port, user.c_str(),
                                        password.c_str(), kSeconds, 0);
    }

    // The game's road through a proxy: the tunnel, the hand-over to the message socket, the
    // version request, and the proxy socket's Close before and after the message socket's.
    void PlayThrough(int type, uint16_t port, const std::string& user = "",
                     const std::string& password = "", const char* host = "127.0.0.1") {
        CBlockingProxySocket proxy;
        ASSERT_EQ(ConnectThrough(proxy, host, type, port, user, password), 1)
            << "last error " << proxy.GetProxyError();
        const platform::SOCKET fd = proxy.Detach();
        ASSERT_NE(fd, platform::INVALID_SOCKET);

        Inbox inbox;
        GameSocket client;
        ASSERT_EQ(client.Attach(fd, 0, inbox.thread(), 0, Greeting(), kGreetingLength, 10000,
                                nullptr, 0, 5),
                  1);
        uint32_t code = 0;
        Bytes answer;
        ASSERT_EQ(client.Call(kVersionRequest, {}, 15000, &code, &answer), 1);
        EXPECT_EQ(code, 10u);
        EXPECT_EQ(answer, Words({2, 0}));

        proxy.Close();  // the connection is the message socket's now
        ASSERT_EQ(client.Call(kVersionRequest, {}, 15000, &code, &answer), 1);
        EXPECT_EQ(code, 10u);

        client.Close();
        // A descriptor opened anew with the same number survives the proxy socket's Close.
        int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reused, 0);
        if (reused != fd && fcntl(fd, F_GETFD) == -1) {
            ASSERT_EQ(dup3(reused, fd, O_CLOEXEC), fd);
            close(reused);
            reused = fd;
        }
        ASSERT_EQ(reused, fd);
        proxy.Close();
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        close(fd);
    }

    std::string folder_;
    Process server_;
    int server_port_ = 0;
    std::unique_ptr<real_proxies::RealProxies> proxies_;
};

#define START_OR_SKIP(expr)       \
    std::string why;              \
    const uint16_t port = (expr); \
    if (port == 0) {              \
        GTEST_SKIP() << why;      \
    }

TEST_F(RealProxyTest, DanteSocks5) {
    START_OR_SKIP(StartDante(&why));
    PlayThrough(kProxySocks5, port);
}

TEST_F(RealProxyTest, DanteSocks4) {
    START_OR_SKIP(StartDante(&why));
    PlayThrough(kProxySocks4, port);
}

TEST_F(RealProxyTest, MicrosocksSocks5) {
    START_OR_SKIP(StartMicrosocks("", "", &why));
    PlayThrough(kProxySocks5, port);
}

TEST_F(RealProxyTest, MicrosocksSocks5WithPassword) {
    START_OR_SKIP(StartMicrosocks("pelo", "s3cret", &why));
    PlayThrough(kProxySocks5, port, "pelo", "s3cret");
}

TEST_F(RealProxyTest, TinyproxyConnectWithBasicAuth) {
    START_OR_SKIP(StartTinyproxy({{"pelo", "s3cret"}}, &why));
    PlayThrough(kProxyHttp, port, "pelo", "s3cret");
}

// 54 bytes of credentials would end a line of the line-broken encoding, 31 + 1 + 31 would be
// cut by one; both stay one header line and the proxy accepts them.
TEST_F(RealProxyTest, TinyproxyAcceptsLongCredentials) {
    const std::pair<std::string, std::string> users[] = {
        {std::string(31, 'u'), std::string(22, 'p')},  // 54 bytes
        {std::string(31, 'v'), std::string(31, 'q')},  // 31 + 1 + 31 bytes
    };
    START_OR_SKIP(StartTinyproxy({users[0], users[1]}, &why));
    for (const auto& [user, password] : users) {
        SCOPED_TRACE(user.size() + 1 + password.size());
        CBlockingProxySocket proxy;
        EXPECT_EQ(ConnectThrough(proxy, "127.0.0.1", kProxyHttp, port, user, password), 1)
            << "last error " << proxy.GetProxyError();
    }
}

// With the client's resolver failing, SOCKS5 hands the name to the proxy, which resolves it;
// SOCKS4 cannot and fails at once.
TEST_F(RealProxyTest, NamesResolvedByTheProxy) {
    // The proxies look "localhost" up themselves; only the hosts file may answer, so that no
    // query leaves the machine (a bare chroot has none).
    std::ifstream hosts("/etc/hosts");
    bool listed = false;
    for (std::string line; std::getline(hosts, line);) {
        listed = listed ||
                 (line.rfind("127.0.0.1", 0) == 0 && line.find("localhost") != std::string::npos);
    }
    if (!listed) {
        GTEST_SKIP() << "/etc/hosts has no 127.0.0.1 localhost line";
    }
    std::string why;
    const uint16_t microsocks = StartMicrosocks("", "", &why);
    const uint16_t dante = microsocks ? StartDante(&why) : 0;
    if (dante == 0) {
        GTEST_SKIP() << why;
    }
    SetAddressResolver([](const std::string&, uint32_t*) { return false; });
    PlayThrough(kProxySocks5, microsocks, "", "", "localhost");
    PlayThrough(kProxySocks5, dante, "", "", "localhost");
    CBlockingProxySocket proxy;
    const int64_t start = test_process::NowMs();
    EXPECT_EQ(ConnectThrough(proxy, "localhost", kProxySocks4, dante), 0);
    EXPECT_EQ(proxy.GetProxyError(), kProxyErrorNameNotResolved);
    EXPECT_LT(test_process::NowMs() - start, 1000);
}

TEST_F(RealProxyTest, WrongPasswords) {
    std::string why;
    const uint16_t microsocks = StartMicrosocks("pelo", "s3cret", &why);
    const uint16_t tinyproxy = microsocks ? StartTinyproxy({{"pelo", "s3cret"}}, &why) : 0;
    if (tinyproxy == 0) {
        GTEST_SKIP() << why;
    }
    {
        SCOPED_TRACE("microsocks");
        CBlockingProxySocket proxy;
        const int64_t start = test_process::NowMs();
        EXPECT_EQ(ConnectThrough(proxy, "127.0.0.1", kProxySocks5, microsocks, "pelo", "wrong"), 0);
        EXPECT_EQ(proxy.GetProxyError(), kProxyErrorSocks5Auth);
        EXPECT_LE(test_process::NowMs() - start, kSeconds * 1000 + 500);
    }
    {
        SCOPED_TRACE("tinyproxy");
        CBlockingProxySocket proxy;
        const int64_t start = test_process::NowMs();
        EXPECT_EQ(ConnectThrough(proxy, "127.0.0.1", kProxyHttp, tinyproxy, "pelo", "wrong"), 0);
        EXPECT_EQ(proxy.GetProxyError(), kProxyErrorHandshake);  // 407
        EXPECT_LE(test_process::NowMs() - start, kSeconds * 1000 + 500);
    }
}

TEST_F(RealProxyTest, NothingListeningOnTheProxyPort) {
    CBlockingProxySocket proxy;
    const int64_t start = test_process::NowMs();
    EXPECT_EQ(ConnectThrough(proxy, "127.0.0.1", kProxySocks5, test_process::FreePort()), 0);
    EXPECT_LE(test_process::NowMs() - start, kSeconds * 1000 + 500);
}

}  // namespace
