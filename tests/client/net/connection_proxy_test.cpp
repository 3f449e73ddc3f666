// The connection through real proxies named in the hall's ini, to the test server: the
// version check and the enter request pass, and the descriptor the proxy socket handed over
// is not closed a second time by Disconnect after another file took its number.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "base/log.h"
#include "platform/sys/folders.h"
#include "tests/base/real_proxies.h"
#include "tests/client/net/connection_test_util.h"

namespace {

using namespace connection_test;

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

class ProxyConnectionTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        proxies_ = std::make_unique<real_proxies::RealProxies>(root_);
    }
    void TearDown() override {
        proxies_.reset();
        ConnectionTest::TearDown();
    }

    void WriteProxy(int type, uint16_t port, const std::string& user = "",
                    const std::string& password = "") {
        const std::string ini = hall_ + "RiduVozo.ini";
        platform::WritePrivateProfileString("PROXY", "Need", "1", ini);
        platform::WritePrivateProfileString("PROXY", "Sock", std::to_string(type).c_str(), ini);
        platform::WritePrivateProfileString("PROXY", "Host", "127.0.0.1", ini);
        platform::WritePrivateProfileString("PROXY", "Port", std::to_string(port).c_str(), ini);
        platform::WritePrivateProfileString("PROXY", "User", user.c_str(), ini);
        platform::WritePrivateProfileString("PROXY", "pwd", password.c_str(), ini);
    }

    // Connects as the application does, checks the version, enters; then closes the message
    // socket alone, lets another file take the descriptor's number, and disconnects.
    void PlayThrough() {
        apps_.push_back(std::make_unique<SeatApp>(program_, SeatSpec{}));
        TestConnection c(apps_.back().get());
        c.ReadProxySettings(apps_.back()->GetHallIniPath());
        ASSERT_EQ(c.GetProxySettings().need, 1);
        ASSERT_EQ(c.SetCipherKey(), 1);
        c.SetNotifyThread(inbox_.thread());
        int proxy_failed = -1;
        ASSERT_EQ(c.Connect("", "127.0.0.1", server_->port(), &proxy_failed), 1);
        EXPECT_EQ(proxy_failed, 0);
        EXPECT_EQ(c.GetServerPort(), server_->port());
        std::string message, error;
        int major = 0, minor = 0;
        EXPECT_EQ(c.CheckVersion(message, &major, &minor), 1) << message;
        EXPECT_EQ(c.EnterGame(error), 1) << error;
        ExpectNoViolations();

        const int fd = static_cast<int>(c.GetSocket());
        ASSERT_GE(fd, 0);
        c.Close();
        int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reused, 0);
        if (reused != fd) {
            ASSERT_EQ(dup3(reused, fd, O_CLOEXEC), fd);
            close(reused);
        }
        EXPECT_EQ(c.Disconnect(), 1);
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << "Disconnect closed a descriptor it no longer owns";
        close(fd);
    }

    std::unique_ptr<real_proxies::RealProxies> proxies_;
};

#define START_OR_SKIP(expr)       \
    std::string why;              \
    const uint16_t port = (expr); \
    if (port == 0) {              \
        GTEST_SKIP() << why;      \
    }

TEST_F(ProxyConnectionTest, DanteSocks4) {
    START_OR_SKIP(proxies_->StartDante(&why));
    WriteProxy(1, port);
    PlayThrough();
}

TEST_F(ProxyConnectionTest, DanteSocks5) {
    START_OR_SKIP(proxies_->StartDante(&why));
    WriteProxy(3, port);
    PlayThrough();
}

TEST_F(ProxyConnectionTest, MicrosocksSocks5WithPassword) {
    START_OR_SKIP(proxies_->StartMicrosocks("pelo", "s3cret", &why));
    WriteProxy(3, port, "pelo", "s3cret");
    PlayThrough();
}

TEST_F(ProxyConnectionTest, TinyproxyConnectWithBasic) {
    START_OR_SKIP(proxies_->StartTinyproxy({{"pelo", "s3cret"}}, &why));
    WriteProxy(4, port, "pelo", "s3cret");
    PlayThrough();
}

// A refused proxy says so (the caller then names the proxy host), and the password is in no
// log line.
TEST_F(ProxyConnectionTest, ARefusedProxyIsReportedAndThePasswordNotLogged) {
    const std::string prefix = "ProxyConn" + std::to_string(getpid()) + "_";
    LogInit(prefix.c_str(), 0xA001D);
    WriteProxy(3, test_process::FreePort(), "pelo", "Zq9-secret");
    SeatApp app(program_, SeatSpec{});
    TestConnection c(&app);
    c.ReadProxySettings(app.GetHallIniPath());
    EXPECT_EQ(c.GetProxyHost(), "127.0.0.1");
    ASSERT_EQ(c.SetCipherKey(), 1);
    int proxy_failed = -1;
    EXPECT_EQ(c.Connect("", "127.0.0.1", server_->port(), &proxy_failed), 0);
    EXPECT_EQ(proxy_failed, 1);
    EXPECT_FALSE(c.IsConnected());
    LogInit("SocketTest", kLogCrLf);
    const std::tm now = LogLocalTime();
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    const std::string path = platform::ProgramFolder() + prefix + date + ".log";
    const std::string log = test_process::ReadFile(path);
    std::remove(path.c_str());
    EXPECT_NE(log.find("proxy settings"), std::string::npos) << log;
    EXPECT_EQ(log.find("Zq9-secret"), std::string::npos) << log;
}

// The packet key is required: missing or malformed, the set-up fails and says which key.
TEST_F(ConnectionTest, PacketKeyMissingOrMalformed) {
    for (const char* value : {"", "00112233", "zz112233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(value);
        platform::WritePrivateProfileString("KEYS", "PacketKey", value, GameIni());
        SeatApp app(program_, SeatSpec{});
        TestConnection c(&app);
        EXPECT_EQ(c.SetCipherKey(), 0);
    }
}

// Defaults of the hall's [PROXY]: no proxy, port 1080, SOCKS5; texts cut at 31 bytes.
TEST_F(ConnectionTest, ProxySettingsDefaultsAndLimits) {
    SeatApp app(program_, SeatSpec{});
    TestConnection c(&app);
    c.ReadProxySettings(app.GetHallIniPath());
    EXPECT_EQ(c.GetProxySettings().need, 0);
    EXPECT_EQ(c.GetProxySettings().port, 1080);
    EXPECT_EQ(c.GetProxySettings().type, 3);
    EXPECT_EQ(c.GetProxyHost(), "");
    platform::WritePrivateProfileString("PROXY", "Host", std::string(40, 'h').c_str(),
                                        app.GetHallIniPath());
    c.ReadProxySettings(app.GetHallIniPath());
    EXPECT_EQ(c.GetProxyHost(), std::string(31, 'h'));
}

}  // namespace
