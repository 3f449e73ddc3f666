/*
 * Keeps a library of loaded script prototypes and the list of running instances copied from them,
 * and drives each instance to its next stop. Text is cut into scripts, translated and parsed once
 * at load; a run copies a prototype and steps it until it ends, waits, halts or fails.
 * Script-to-script calls nest through RunContext, while queued starts and resumes come back
 * through OnMessage. The running list owns the instances, so a raw context pointer is good only
 * until that instance ends, and code that may hold an old one asks IsRunning first.
 */
#include "engine/script/script_host.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/morvane_core.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_words.h"

ScriptHost::ScriptHost() {
    translator_.SetErrorSink([this](const std::string& text) { ReportError(text); });
}

ScriptHost::~ScriptHost() {
    Detach();
    running_.clear();
}

void ScriptHost::OnRemove() {
    Detach();
}

// Clears the manager's engine only while it is still this host, so a host registered later is left
// in place. A second call finds manager_ null and does nothing, which lets both OnRemove and the
// destructor call it.
void ScriptHost::Detach() {
    if (manager_ && manager_->GetScriptEngine() == this) {
        manager_->SetScriptEngine(nullptr);
    }
    manager_ = nullptr;
}

// Counts a context in state 0, the default of a new one, along with those in kScriptWait.
int ScriptHost::GetWaitingCount() const {
    int count = 0;
    for (const auto& context : running_) {
        count += context->state() == kScriptWait || context->state() == 0;
    }
    return count;
}

const ScriptContext* ScriptHost::FindPrototype(const std::string& name) const {
    auto it = library_.find(name);
    return it == library_.end() ? nullptr : &it->second;
}

// Compares addresses without reading through the pointer, so it may be given a context that has
// already been destroyed.
bool ScriptHost::IsRunning(const ScriptContext* context) const {
    for (const auto& running : running_) {
        if (running.get() == context) {
            return true;
        }
    }
    return false;
}

// Gives the number of scripts read, or -1 at the first that fails; prototypes stored before the
// failure stay. Repeated names count too: two scripts sharing a name give 2 but add one entry to
// load_order_.
int ScriptHost::LoadScripts(const ScriptValue& text) {
    size_t position = 0;
    int count = 0;
    for (ScriptValue chunk = ExtractNextScript(text, &position);
         chunk.type() != ScriptValue::kUnset; chunk = ExtractNextScript(text, &position)) {
        ++count;
        StripComments(&chunk);
        ScriptValue code = Translate(chunk);
        if (code.type() == ScriptValue::kUnset) {
            return -1;  // the translator has reported why
        }
        ScriptContext prototype(&globals_);
        if (!prototype.Load(code)) {
            ReportError(prototype.error().text());
            return -1;
        }
        // The first definition of a name stays.
        if (library_.emplace(prototype.name().text(), prototype).second) {
            load_order_.push_back(prototype.name().text());
        }
    }
    return count;
}

ScriptContext* ScriptHost::StartInstance(const ScriptContext& prototype) {
    auto context = std::make_unique<ScriptContext>(prototype);
    context->SetSerial(++serial_counter_);
    context->SetCaller(nullptr);
    ScriptContext* raw = context.get();
    running_.push_back(std::move(context));
    return raw;
}

void ScriptHost::DestroyContext(ScriptContext* context) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (it->get() == context) {
            running_.erase(it);
            return;
        }
    }
}

int ScriptHost::RunScript(const ScriptValue& name, std::string_view arguments) {
    const ScriptContext* prototype = FindPrototype(name.text());
    if (!prototype) {
        ReportError(FormatScriptText(Words().run_missing, {name.text()}));
        return kScriptError;
    }
    ScriptContext* context = StartInstance(*prototype);
    // With no arguments the new instance's value list is left as it is; otherwise the given ones
    // replace it.
    if (!arguments.empty()) {
        context->ClearValues();
        context->PushArgumentText(arguments);
    }
    return RunContext(context);
}

int ScriptHost::OnMessage(const CallbackCommand& record) {
    if (record.code == kResumeCommand || record.code == kStartCommand) {
        auto* context = static_cast<ScriptContext*>(record.data);
        // A context that has gone since the command was queued is not touched.
        if (IsRunning(context)) {
            RunContext(context);
        }
        return 0;
    }
    return CoreObject::OnEvent(record);
}

int ScriptHost::RunContext(ScriptContext* context) {
    // Tested before the increment, so at most kMaxRunDepth runs are nested and script recursion
    // cannot exhaust the native stack.
    if (run_depth_ >= kMaxRunDepth) {
        context->SetState(kScriptError);
        return ReportCallError(context, 30);
    }
    if (run_depth_ == 0) {
        steps_taken_ = 0;  // the budget is shared by everything one outermost run does
    }
    ++run_depth_;
    int result = RunLoop(context);
    --run_depth_;
    return result;
}

int ScriptHost::RunLoop(ScriptContext* context) {
    while (true) {
        // A limit of 0 turns the budget off. With a limit of 3, three statements execute and the
        // fourth turn halts before Step.
        if (step_limit_ && ++steps_taken_ > step_limit_) {
            context->SetState(kScriptHalted);
            return kScriptHalted;
        }
        int status = context->Step();
        if (status == kScriptError) {
            ReportError(context->error().text());
            return kScriptError;
        }
        if (status == kScriptCall) {
            int call = CallFunction(context);
            if (call == kScriptWait) {
                context->SetState(kScriptWait);
                return call;
            }
            if (call == kScriptHalted) {
                context->SetState(kScriptHalted);
                return call;
            }
            if (call == kScriptError) {
                context->SetState(kScriptError);
                ReportError(context->error().text());
                return kScriptError;
            }
            continue;
        }
        if (status == kScriptEnded) {
            ScriptContext* caller = context->caller();
            if (caller && !IsRunning(caller)) {
                caller = nullptr;
            }
            if (caller) {
                // Results reach the caller as text cut again at commas outside quotes, and must be
                // handed over before the context is destroyed below.
                caller->PushArgumentText(context->JoinValues());
            }
            if (const CompletionCommand* done = context->completion()) {
                if (core) {
                    CallbackCommand command{done->code, done->data, done->target, kDataByResult};
                    core->DispatchCommand(&command, 1);
                }
            }
            // Copied now because DestroyContext frees the context, while the observer still gets
            // it alive.
            int serial = context->serial();
            if (end_observer_) {
                end_observer_(*context);
            }
            DestroyContext(context);
            // Resumes only a caller that stopped to wait for this very instance. When a callee
            // ends without waiting, CallFunction has not set the awaited serial, so the caller
            // simply carries on in its own loop and is not run twice.
            if (caller && caller->awaited_serial() != 0 && caller->awaited_serial() == serial) {
                caller->SetAwaitedSerial(0);
                RunContext(caller);
            }
            return kScriptEnded;
        }
        if (status != kScriptNext) {
            return status;  // halted
        }
    }
}

int ScriptHost::Queue(int32_t code, ScriptContext* context) {
    if (!core || !own_control) {
        return 0;
    }
    // Lent: the running list owns the context whatever becomes of the command.
    CallbackCommand command{code, context, own_control->id, kDataLent};
    return core->DispatchCommand(&command, 1);
}

// Looks the name up among the built-ins, then the game commands, then the library, so a script
// named like a built-in is not reached by a call.
int ScriptHost::CallFunction(ScriptContext* context) {
    int result = CallBuiltin(context);
    if (result == kScriptUnknown) {
        result = GameCommand(context);
    }
    if (result != kScriptUnknown) {
        return result;
    }
    const ScriptContext* prototype = FindPrototype(context->function_name().text());
    if (!prototype) {
        ReportError(FormatScriptText(Words().unsupported_function,
                                     {context->name().text(), context->function_name().text()}));
        return kScriptError;
    }
    ScriptContext* callee = StartInstance(*prototype);
    callee->ClearValues();
    callee->PushArgumentText(context->JoinValues());
    // Emptied so that the callee's results do not land behind the arguments just passed.
    context->ClearValues();
    // Each queued start uses up one count: at 2, the next two script calls are queued and the
    // third runs in place. A queued callee has no caller, so its results go nowhere.
    if (context->parallel_count() > 0) {
        context->SetParallelCount(context->parallel_count() - 1);
        Queue(kStartCommand, callee);
        return kScriptNext;
    }
    callee->SetCaller(context);
    // Read before the run, since a callee that ends is destroyed inside RunContext.
    int serial = callee->serial();
    int status = RunContext(callee);
    if (status == kScriptError) {
        return kScriptError;
    }
    if (status == kScriptWait) {
        // Links the two so that the callee's end, in a later run, finds this context and resumes
        // it.
        context->SetAwaitedSerial(serial);
        context->SetState(kScriptWait);
        return kScriptWait;
    }
    return kScriptNext;
}

// Claims no name, which sends the call on to the library lookup.
int ScriptHost::GameCommand(ScriptContext*) {
    return kScriptUnknown;
}

void ScriptHost::ReportError(const std::string& text) {
    if (!core) {
        return;
    }
    // The engine frees the text once it has shown it.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) {
        return;
    }
    // The extra byte carries the terminating zero.
    std::memcpy(copy, text.c_str(), text.size() + 1);
    core->SendCommand(0, kErrorCommand, copy, 0);
}

int ScriptHost::ReportCallError(ScriptContext* context, int code) {
    const ScriptWords& w = Words();
    const std::string& script = context->name().text();
    const std::string& function = context->function_name().text();
    std::string text;
    switch (code) {
        case 1:
            text = FormatScriptText(w.call_too_few, {script, function});
            break;
        case 10:
            text = FormatScriptText(w.call_failed, {script, function});
            break;
        case 20:
            text = FormatScriptText(w.call_bad_argument, {script, function});
            break;
        case 30:
            text = FormatScriptText(w.call_interrupted, {script});
            break;
        default:
            break;
    }
    ReportError(text);
    return kScriptError;
}
