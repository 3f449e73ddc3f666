#include "engine/script/script_host.h"

#include "engine/resource/resource_manager.h"

ScriptHost::~ScriptHost() {
    Detach();
}

void ScriptHost::OnRemove() {
    Detach();
}

void ScriptHost::Detach() {
    if (manager_ && manager_->GetScriptEngine() == this) {
        manager_->SetScriptEngine(nullptr);
    }
    manager_ = nullptr;
}

int ScriptHost::LoadScripts(const ScriptValue&) {
    return 0;
}

int ScriptHost::OnMessage(const CallbackCommand&) {
    return 1;
}
