// pelo-testserver --port P --key HEX [--version MAJ.MIN] [--script FILE]
//
// Listens on 127.0.0.1:P (0: a free port) and prints "port <number>" once it listens. Speaks
// the game's requests (game_requests.h): the version check (request 201001) is answered with
// reply code 10 and the data words major and minor (2 and 0 unless --version says otherwise),
// every other request with its default reply, and a request that does not fit its seat is
// reported on stderr. Plays the notification script (script.h) to every client after its
// greeting. Runs until SIGINT or SIGTERM. Bad arguments, a key that is
// not 32 hex digits or a malformed script end it at once with a message and exit code 2.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testbed/server/game_requests.h"
#include "testbed/server/script.h"
#include "testbed/server/test_server.h"

namespace {

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pelo-testserver: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: pelo-testserver --port P --key HEX [--version MAJ.MIN] [--script FILE]\n");
    return 2;
}

bool ParseUnsigned(const char* text, unsigned long limit, unsigned long* value) {
    if (!text || !*text || *text == '-' || *text == '+') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && *value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port_text, key_text, version_text = "2.0", script_path;
    bool have_port = false, have_key = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage("missing value after " + option);
        }
        std::string value = argv[++i];
        if (option == "--port") {
            port_text = value;
            have_port = true;
        } else if (option == "--key") {
            key_text = value;
            have_key = true;
        } else if (option == "--version") {
            version_text = value;
        } else if (option == "--script") {
            script_path = value;
        } else {
            return Usage("unknown option " + option);
        }
    }
    unsigned long port = 0;
    if (!have_port || !ParseUnsigned(port_text.c_str(), 65535, &port)) {
        return Usage("--port needs a port number (0 for a free one)");
    }
    testbed::Bytes key;
    std::string error;
    if (!have_key) {
        return Usage("--key is required");
    }
    if (!testbed::ParseKeyHex(key_text, &key, &error)) {
        return Usage(error);
    }
    unsigned long major = 0, minor = 0;
    size_t dot = version_text.find('.');
    if (dot == std::string::npos ||
        !ParseUnsigned(version_text.substr(0, dot).c_str(), 0xFFFFFFFFul, &major) ||
        !ParseUnsigned(version_text.substr(dot + 1).c_str(), 0xFFFFFFFFul, &minor)) {
        return Usage("--version needs MAJ.MIN");
    }
    std::vector<testbed::ScriptLine> script;
    if (!script_path.empty() && !testbed::LoadScript(script_path, &script, &error)) {
        return Usage(error);
    }

    // The signals are taken by sigwait below, on no thread of the server.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    testbed::TestServer server(key);
    testbed::GameRequests game(&server);
    game.SetVersion(static_cast<uint32_t>(major), static_cast<uint32_t>(minor));
    game.SetReportToStderr(true);
    server.SetScript(std::move(script));
    if (!server.Start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "pelo-testserver: cannot listen on 127.0.0.1:%lu: %s\n", port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("port %u\n", server.port());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.Stop();
    return 0;
}
