/*
 * Holds the pointer to the installed host and supplies a stderr message box for when there is
 * none.
 */
#include "engine/core/engine_host.h"

#include <cstdio>

void DefaultEngineHost::showMessageBox(const std::string& text, const std::string& title, BoxIcon) {
    if (title.empty()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    std::fflush(stderr);
}

namespace {

EngineHost* g_host = nullptr;

}  // namespace

EngineHost& GetEngineHost() {
    // Built on the first call even when another host is installed.
    static DefaultEngineHost default_host;
    return g_host ? *g_host : default_host;
}

void SetEngineHost(EngineHost* host) {
    g_host = host;
}

bool IsMainWindowVisible() {
    return GetEngineHost().isMainWindowVisible();
}
