// ScriptHost: the engine object that owns the script language at run time. The system object
// registers it as a core object with its own control (through which it receives its commands)
// and hands it to the resource manager, which passes it every script resource it loads.
//
// This is the host's least form: it keeps the enabled command groups and the serial counter,
// loads nothing and runs nothing.
#pragma once

#include <cstdint>

#include "engine/core/core_object.h"
#include "engine/script/script_loader.h"
#include "engine/script/script_value.h"

class ResourceManager;

class ScriptHost : public InteractiveObject, public ScriptLoader {
public:
    // Enabled command groups.
    static constexpr int32_t kCreateCommands = 0x1;
    static constexpr int32_t kEntityCommands = 0x2;
    static constexpr int32_t kResourceCommands = 0x4;

    ScriptHost() = default;
    // Takes itself off the resource manager it was handed to.
    ~ScriptHost() override;

    // Commands reach the host through its control.
    int OnEvent(const CallbackCommand& record) override { return OnMessage(record); }
    // Takes itself off the resource manager before the registry deletes it.
    void OnRemove() override;

    // The number of scripts found in the text, -1 when one fails to load.
    int LoadScripts(const ScriptValue& text);
    int LoadScript(const ScriptValue& text) override { return LoadScripts(text); }
    // Nothing runs yet, so every command answers 1 (the default of a core object).
    int OnMessage(const CallbackCommand& record);

    int GetLoadedCount() const { return 0; }
    int GetRunningCount() const { return 0; }

    void EnableCreateCommands() { enabled_groups_ |= kCreateCommands; }
    void EnableEntityCommands() { enabled_groups_ |= kEntityCommands; }
    void EnableResourceCommands() { enabled_groups_ |= kResourceCommands; }
    int32_t enabled_groups() const { return enabled_groups_; }
    // The last serial number given to a running script (the first gets 1).
    int32_t serial_counter() const { return serial_counter_; }

    // The manager the host was handed to (it must outlive the host or be told first).
    void SetResourceManager(ResourceManager* manager) { manager_ = manager; }

private:
    void Detach();

    int32_t enabled_groups_ = 0;
    int32_t serial_counter_ = 0;
    ResourceManager* manager_ = nullptr;
};
