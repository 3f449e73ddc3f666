// Real proxies a test starts on free loopback ports: dante (SOCKS4, SOCKS5 without
// authentication), microsocks (SOCKS5, optionally with user and password) and tinyproxy (HTTP
// CONNECT with Basic credentials). Configurations and logs go to the given folder; every
// proxy started is stopped with this object. A proxy that is not installed or cannot run here
// gives port 0 and the reason, so that its cases can be skipped.
#pragma once

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/base/test_process.h"

namespace real_proxies {

using test_process::Process;

class RealProxies {
public:
    explicit RealProxies(std::string folder) : folder_(std::move(folder)) {}

    uint16_t StartDante(std::string* why) {
        const std::string program = test_process::FindProgram({"danted", "sockd"});
        return StartProxy(
            "danted", program,
            [&](uint16_t port) {
                const std::string conf = folder_ + "/danted.conf";
                std::ofstream out(conf);
                out << "logoutput: stderr\n"
                    << "internal: 127.0.0.1 port = " << port << "\n"
                    << "external: 127.0.0.1\n"
                    << "socksmethod: none\n"
                    << "clientmethod: none\n";
                if (geteuid() == 0) {
                    out << "user.privileged: root\n"
                        << "user.unprivileged: nobody\n";
                }
                out << "client pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                    << "socks pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                    << "    command: connect\n}\n";
                out.close();
                return std::vector<std::string>{program, "-f", conf, "-p", folder_ + "/danted.pid",
                                                "-N",    "1"};
            },
            why);
    }

    uint16_t StartMicrosocks(const std::string& user, const std::string& password,
                             std::string* why) {
        const std::string program = test_process::FindProgram({"microsocks"});
        return StartProxy(
            "microsocks", program,
            [&](uint16_t port) {
                std::vector<std::string> args = {program, "-i", "127.0.0.1", "-p",
                                                 std::to_string(port)};
                if (!user.empty()) {
                    args.insert(args.end(), {"-u", user, "-P", password});
                }
                return args;
            },
            why);
    }

    // tinyproxy accepting each of the users.
    uint16_t StartTinyproxy(const std::vector<std::pair<std::string, std::string>>& users,
                            std::string* why) {
        const std::string program = test_process::FindProgram({"tinyproxy"});
        return StartProxy(
            "tinyproxy", program,
            [&](uint16_t port) {
                const std::string conf = folder_ + "/tinyproxy.conf";
                std::ofstream out(conf);
                out << "Port " << port << "\n"
                    << "Listen 127.0.0.1\n"
                    << "Timeout 30\n"
                    << "MaxClients 20\n"
                    << "Allow 127.0.0.1\n"
                    << "LogLevel Info\n";
                for (const auto& [user, password] : users) {
                    out << "BasicAuth " << user << " " << password << "\n";
                }
                out.close();
                return std::vector<std::string>{program, "-d", "-c", conf};
            },
            why);
    }

private:
    // Starts a proxy with `make_args(port)` on a free port; 0 (with `why` set) when the
    // program is missing or cannot run here.
    uint16_t StartProxy(const char* name, const std::string& program,
                        const std::function<std::vector<std::string>(uint16_t)>& make_args,
                        std::string* why) {
        if (program.empty()) {
            *why = std::string(name) + " is not installed (scripts/setup installs it)";
            return 0;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint16_t port = test_process::FreePort();
            const std::string log = folder_ + "/" + name + std::to_string(proxies_.size()) + ".log";
            auto process = std::make_unique<Process>();
            if (!process->Start(make_args(port), log)) {
                *why = std::string("cannot start ") + program;
                return 0;
            }
            if (test_process::WaitForPort(port, 5000)) {
                proxies_.push_back(std::move(process));
                return port;
            }
            const bool ended = !process->Running();
            process->Stop();
            *why = std::string(name) + " did not listen on 127.0.0.1:" + std::to_string(port) +
                   (ended ? " (it ended)" : "") + "; its log:\n" + test_process::ReadFile(log);
        }
        return 0;
    }

    std::string folder_;
    std::vector<std::unique_ptr<Process>> proxies_;
};

}  // namespace real_proxies
