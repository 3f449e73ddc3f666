// What the resource manager hands a script resource to: the script host implements it.
#pragma once

#include "engine/script/script_value.h"

class ScriptLoader {
public:
    virtual ~ScriptLoader() = default;
    // Compiles and keeps the script text; -1 on failure.
    virtual int LoadScript(const ScriptValue& text) = 0;
};
