// The script language on arbitrary bytes: the text is loaded as a script source (cut,
// comments stripped, translated, headers read), every script loaded is started with a few
// arguments, and the commands the runs queue (parallel starts, error reports) are delivered,
// all under a step budget. Nothing may read outside the text or the script's own positions,
// and every run must end, fail or be halted.
#include <cstdint>
#include <string>

#include "engine/core/engine_log.h"
#include "engine/core/morvane_core.h"
#include "engine/script/script_host.h"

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
    host->SetStepLimit(20000);

    ScriptValue text;
    text.Assign(std::string(reinterpret_cast<const char*>(data), size));
    host->LoadScripts(text);
    for (const std::string& name : host->LoadedNames()) {
        ScriptValue value;
        value.Assign(name);
        host->RunScript(value, "1,\"a,b\",x");
    }
    // Parallel starts may start more: deliver a bounded number.
    for (int i = 0; i < 256; ++i) {
        CallbackCommand command = core.PopCommand();
        if (command.code == 0) {
            break;
        }
        if (command.target != 0) {
            core.DispatchCommand(&command, 0);
        } else {
            ReleaseCommandData(command, 1);
        }
    }
    return 0;  // the registry deletes the host, its contexts and what is still queued
}
