// The built pelo-testserver program, run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "tests/base/socket_test_util.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the spawned
// server.
extern char** environ;

namespace {

using namespace socket_test;

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

// The 16 key bytes become the 32 digits that --key demands.
std::string KeyHex() {
    std::string hex;
    BytesToHex(codec_test::TestKey(), 16, &hex);
    return hex;
}

// A running program with its output pipes.
class Program {
public:
    // If the pipes or the spawn fail, pid_ stays or becomes -1 and no error is raised; a test
    // notices by the missing port line.
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), PELO_TESTSERVER);
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the child. The copies made as
        // descriptors 1 and 2 do not inherit the flag and stay open there.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        for (std::string& a : args) {
            // The pointers lead into the strings of args, which must not change before the spawn.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, PELO_TESTSERVER, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write ends, or reading would never reach the end of the
        // output after the child is gone.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // Ends a program that Wait has not collected, for instance after a failed ASSERT, and reaps it
    // so that no zombie stays.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    // The first line of standard output, waiting up to timeout_ms.
    std::string Line(int timeout_ms = 10000) {
        std::string line;
        const int64_t deadline = NowMs() + timeout_ms;
        char c;
        while (NowMs() < deadline) {
            pollfd entry{out_, POLLIN, 0};
            if (poll(&entry, 1, 100) == 1) {
                if (read(out_, &c, 1) != 1) {
                    break;
                }
                if (c == '\n') {
                    return line;
                }
                line += c;
            }
        }
        return line;
    }
    // Exit code after SIGTERM (or by itself), -1 when it did not end in time.
    int Wait(bool terminate, int timeout_ms = 10000) {
        if (terminate) {
            kill(pid_, SIGTERM);
        }
        const int64_t deadline = NowMs() + timeout_ms;
        int status = 0;
        while (NowMs() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the process id may be given to another process, so it is forgotten
                // before the destructor could signal it.
                pid_ = -1;
                // Death by a signal gives 128 plus its number. A server that SIGTERM simply killed
                // would return 143 and fail the tests that expect 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    // Blocks until the program's end of the pipe is closed, so it is meant to be called once the
    // program has ended.
    std::string Errors() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(err_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

// Returns 0 when the line has another form, which the tests take as a failed start.
uint16_t PortOf(const std::string& line) {
    unsigned port = 0;
    return std::sscanf(line.c_str(), "port %u", &port) == 1 ? static_cast<uint16_t>(port) : 0;
}

TEST(TestServerProgram, AnswersTheVersionCheck) {
    // Port 0 lets the system choose a free port, so parallel runs do not collide; the printed line
    // tells which one it was.
    Program program({"--port", "0", "--key", KeyHex()});
    uint16_t port = PortOf(program.Line());
    ASSERT_NE(port, 0);
    Inbox inbox;
    GameSocket client;
    ASSERT_EQ(client.ConnectTo(port, inbox.thread()), 1);
    uint32_t code = 0;
    Bytes answer;
    ASSERT_EQ(client.Call(201001, {}, 15000, &code, &answer), 1);
    EXPECT_EQ(code, 10u);
    // The answer without --version is 2.0; the next test passes 3.7 and gets 3 and 7.
    EXPECT_EQ(answer, Words({2, 0}));
    client.Close();
    EXPECT_EQ(program.Wait(true), 0);
}

TEST(TestServerProgram, VersionAndScriptFromTheCommandLine) {
    char path[] = "/tmp/pelo-testserver-script-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string script =
        "# greeting of the table\n"
        "notify 210001 words 1 0x20\n"
        "wait 10\n"
        "notify 210002 text hello table\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    Program program({"--port", "0", "--key", KeyHex(), "--version", "3.7", "--script", path});
    uint16_t port = PortOf(program.Line());
    ASSERT_NE(port, 0) << program.Errors();
    Inbox inbox;
    GameSocket client;
    ASSERT_EQ(client.ConnectTo(port, inbox.thread()), 1);
    // Waits for the last notification of the script, so the one before it must be in the inbox as
    // well.
    ASSERT_TRUE(inbox.WaitFor(210002));
    ASSERT_EQ(inbox.items.size(), 2u);
    EXPECT_EQ(inbox.items[0].id(), 210001u);
    EXPECT_EQ(inbox.items[0].data, Words({1, 0x20}));
    EXPECT_EQ(inbox.items[1].data, Bytes({'h', 'e', 'l', 'l', 'o', ' ', 't', 'a', 'b', 'l', 'e'}));
    uint32_t code = 0;
    Bytes answer;
    ASSERT_EQ(client.Call(201001, {}, 15000, &code, &answer), 1);
    EXPECT_EQ(answer, Words({3, 7}));
    client.Close();
    EXPECT_EQ(program.Wait(true), 0);
    unlink(path);
}

TEST(TestServerProgram, BadArgumentsEndItWithAnError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const std::string key = KeyHex();
    const std::vector<Case> cases = {
        {"31-digit key", {"--port", "0", "--key", key.substr(0, 31)}, "32 hex digits"},
        {"key with a non-hex digit", {"--port", "0", "--key", "g" + key.substr(1)}, "32 hex"},
        {"no key", {"--port", "0"}, "--key"},
        {"bad port", {"--port", "70000", "--key", key}, "--port"},
        {"bad version", {"--port", "0", "--key", key, "--version", "2"}, "MAJ.MIN"},
        {"missing script",
         {"--port", "0", "--key", key, "--script", "/nonexistent/s"},
         "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.args);
        // No signal is sent, so the program has to end by itself. Its errors are read only
        // afterwards.
        EXPECT_EQ(program.Wait(false), 2);
        EXPECT_NE(program.Errors().find(c.message), std::string::npos);
    }
}

}  // namespace
