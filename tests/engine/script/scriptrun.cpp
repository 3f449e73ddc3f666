// scriptrun FILE NAME [ARGS...]: loads a GBK script source through the resource manager into
// a headless engine, prints each loaded script's translated text, runs NAME with the argument
// text (several ARGS are joined by ','), lets engine time pass until no script waits, and
// prints the run's code, its final current values and every error report (command 88).
// Output is UTF-8. Exit status: 0 when the run ended, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/headless_host.h"
#include "engine/core/morvane_system.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_host.h"
#include "platform/sys/codepage.h"

namespace {

// Reports are printed as they are made, so a load that ends the program still shows them.
class PrintingHost : public ScriptHost {
public:
    void ReportError(const std::string& text) override {
        std::printf("88: %s\n", platform::GbkToUtf8(text).c_str());
        std::fflush(stdout);
        ScriptHost::ReportError(text);
    }
};

class RunSystem : public MorvaneSystem {
public:
    int CreateScriptHost() override {
        host = new PrintingHost;
        return InstallScriptHost(host);
    }
    int OnSystemCallback(int32_t code, void* data, int32_t target) override {
        if (code == ScriptHost::kErrorCommand) {
            return 1;  // printed when reported
        }
        return MorvaneSystem::OnSystemCallback(code, data, target);
    }
    PrintingHost* host = nullptr;
};

std::string Values(const ScriptContext& context) {
    return platform::GbkToUtf8(context.JoinValues());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: scriptrun FILE NAME [ARGS...]\n");
        return 2;
    }
    HeadlessHost view(800, 600);
    RunSystem system;
    if (!view.attach(&system)) {
        std::fprintf(stderr, "scriptrun: the engine did not start\n");
        return 2;
    }
    view.createScreen();
    view.start();
    ScriptHost* host = system.host;
    // A script that never ends is halted rather than hanging the tool.
    host->SetStepLimit(10000000);

    ResourceManager& manager = ResourceManager::Instance();
    int32_t id = manager.RegisterFile(argv[1], "scriptrun", ".script", 0, 0);
    manager.GetById(id);
    for (const std::string& name : host->LoadedNames()) {
        std::fputs(platform::GbkToUtf8(host->FindPrototype(name)->text().text()).c_str(), stdout);
    }

    std::string arguments;
    for (int i = 3; i < argc; ++i) {
        arguments += (i > 3 ? "," : "") + std::string(argv[i]);
    }
    ScriptValue name;
    name.Assign(platform::Utf8ToGbk(argv[2]));
    const int serial = host->serial_counter() + 1;
    std::string values;
    bool ended = false;
    host->SetEndObserver([&](const ScriptContext& context) {
        if (context.serial() == serial) {
            values = Values(context);
            ended = true;
        }
    });
    view.advance(1);  // one update, so that engine time has been read on the host's clock
    int code = host->RunScript(name, platform::Utf8ToGbk(arguments));
    // Up to ten minutes of engine time for waits and parallel starts.
    for (int ms = 0; ms < 600000 && (host->GetWaitingCount() > 0 || !ended); ms += 10) {
        view.advance(10);
        if (!ended && host->GetWaitingCount() == 0) {
            break;
        }
    }
    view.advance(10);  // the last reports
    if (!ended) {
        for (const auto& context : host->running()) {
            if (context->serial() == serial) {
                values = Values(*context);
                code = context->state();
            }
        }
    } else {
        code = kScriptEnded;
    }
    std::printf("== %s: %d\n", argv[2], code);
    std::printf("values: %s\n", values.c_str());
    view.shutdown();
    return ended ? 0 : 1;
}
