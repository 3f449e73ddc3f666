// The script language on arbitrary bytes: the text is loaded as a script source (cut,
// comments stripped, translated, headers read), every script loaded is started with a few
// arguments, and the commands the runs queue (parallel starts, error reports) are delivered,
// all under one step budget for the whole input. Nothing may read outside the text or the
// script's own positions, and every run must end, fail or be halted.
//
// Bounds, for throughput: the budget is shared by all the runs of one input (a loop that never
// ends costs the same whether it is in one script or in every one of them), and the text is
// cut at 2 KiB, above the translator's longest piece (1 KiB conditions and expressions), so
// every limit it checks stays within reach.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/engine_log.h"
#include "engine/core/morvane_core.h"
#include "engine/script/script_host.h"

namespace {

constexpr uint64_t kInputSteps = 1000;  // every run of one input together
constexpr uint64_t kRunSteps = 400;     // one outermost run, so later scripts get their turn
constexpr size_t kMaxText = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    MorvaneCore core(nullptr);
    auto* host = new ScriptHost;
    core.RegisterInteractive(host);
    host->EnableCreateCommands();
    host->EnableEntityCommands();
    // Not the resource commands: they reach the file system, and the manager ends the
    // program on an image it cannot load.

    uint64_t left = kInputSteps;
    // Each outermost run gets what is left of the budget; none runs once it is spent.
    auto budget = [&] { host->SetStepLimit(std::min(left, kRunSteps)); };
    auto charge = [&] { left -= std::min(left, host->steps_taken()); };

    ScriptValue text;
    text.Assign(std::string(reinterpret_cast<const char*>(data), std::min(size, kMaxText)));
    host->LoadScripts(text);
    for (const std::string& name : host->LoadedNames()) {
        if (left == 0) {
            break;
        }
        ScriptValue value;
        value.Assign(name);
        budget();
        host->RunScript(value, "1,\"a,b\",x");
        charge();
    }
    // Parallel starts may start more: deliver a bounded number.
    for (int i = 0; i < 256 && left > 0; ++i) {
        CallbackCommand command = core.PopCommand();
        if (command.code == 0) {
            break;
        }
        if (command.target != 0) {
            budget();
            core.DispatchCommand(&command, 0);
            charge();
        } else {
            ReleaseCommandData(command, 1);
        }
    }
    return 0;  // the registry deletes the host, its contexts and what is still queued
}
