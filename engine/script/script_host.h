// ScriptHost: the engine object that owns the script language at run time: the library of
// loaded scripts (one prototype context per name), the running contexts, the globals and the
// run loop. The system object registers it as a core object with its own control (through
// which it receives its commands) and hands it to the resource manager, which passes it every
// script resource it loads.
//
// Calls are serial (run to completion at once, the caller receiving the callee's values) or
// parallel (a new context started later by command 132). A script waits through command 131;
// waiting propagates up through its serial callers and resumes them when it ends. Every error
// becomes one text sent to the engine as command 88.
//
// Contexts travel in commands 131 and 132 as lent data: the running list owns them, and a
// command whose context is no longer running is dropped. Runs nest (serial calls, a script
// started from a script) at most kMaxRunDepth deep, so a script calling itself fails instead
// of exhausting the stack. UI thread only; compilation is not re-entrant.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core_object.h"
#include "engine/script/script_context.h"
#include "engine/script/script_loader.h"
#include "engine/script/script_translator.h"
#include "engine/script/script_value.h"

class Entity;
class MorvaneSystem;
class ResourceManager;

class ScriptHost : public InteractiveObject, public ScriptLoader {
public:
    // Enabled command groups.
    static constexpr int32_t kCreateCommands = 0x1;
    static constexpr int32_t kEntityCommands = 0x2;
    static constexpr int32_t kResourceCommands = 0x4;
    // Host commands.
    static constexpr int32_t kErrorCommand = 88;
    static constexpr int32_t kResumeCommand = 131;
    static constexpr int32_t kStartCommand = 132;
    static constexpr int kMaxRunDepth = 64;

    ScriptHost();
    // Takes itself off the resource manager; destroys every running context.
    ~ScriptHost() override;

    // Commands reach the host through its control.
    int OnEvent(const CallbackCommand& record) override { return OnMessage(record); }
    // Takes itself off the resource manager before the registry deletes it.
    void OnRemove() override;

    // The number of scripts found in the text, -1 when one fails to translate or load (those
    // before it stay loaded).
    int LoadScripts(const ScriptValue& text);
    int LoadScript(const ScriptValue& text) override { return LoadScripts(text); }
    // Starts a new instance of a loaded script with the argument text (pieces cut at commas)
    // and runs it; 13000 when no script has that name, else the run loop's code.
    int RunScript(const ScriptValue& name, std::string_view arguments);
    // 131 and 132 run the context in the data and answer 0 (the data is not the engine's to
    // free); anything else answers 1.
    virtual int OnMessage(const CallbackCommand& record);
    virtual int RunContext(ScriptContext* context);
    virtual int CallFunction(ScriptContext* context);
    // The game's hook for further commands: 15000, not recognised.
    virtual int GameCommand(ScriptContext* context);
    virtual void ReportError(const std::string& text);
    // Reports the text of a call error (1 too few arguments, 10 failed, 20 bad argument, 30
    // serial call broken off); gives 13000.
    virtual int ReportCallError(ScriptContext* context, int code);

    // The translator's operations, on the host's own translator.
    ScriptValue Translate(const ScriptValue& script) { return translator_.Translate(script); }
    ScriptValue CompileStatement(std::string_view statement) {
        return translator_.CompileStatement(statement);
    }
    ScriptValue CompileExpression(std::string_view expression) {
        return translator_.CompileExpression(expression);
    }
    ScriptValue NewTemporary() const { return translator_.NewTemporary(); }

    // Built-in commands: 10500 done, 11000 wait, 13000 failed (reported), 15000 not a name of
    // the group.
    int CallBuiltin(ScriptContext* context);
    int CoreCommands(ScriptContext* context);
    int CreateCommands(ScriptContext* context);
    int EntityCommands(ScriptContext* context);
    int ResourceCommands(ScriptContext* context);

    int GetLoadedCount() const { return static_cast<int>(library_.size()); }
    int GetRunningCount() const { return static_cast<int>(running_.size()); }

    void EnableCreateCommands() { enabled_groups_ |= kCreateCommands; }
    void EnableEntityCommands() { enabled_groups_ |= kEntityCommands; }
    void EnableResourceCommands() { enabled_groups_ |= kResourceCommands; }
    int32_t enabled_groups() const { return enabled_groups_; }
    // The last serial number given to a running script (the first gets 1).
    int32_t serial_counter() const { return serial_counter_; }

    // The manager the host was handed to (it must outlive the host or be told first).
    void SetResourceManager(ResourceManager* manager) { manager_ = manager; }
    // The system whose engine operations the built-in commands use.
    void SetSystem(MorvaneSystem* system) { system_ = system; }

    // Steps that one outermost run (with every call and start it makes) may take; past them
    // each context still running is halted (14000). 0, the default, sets no bound; tools
    // that run untrusted text set one.
    void SetStepLimit(uint64_t steps) { step_limit_ = steps; }
    // Steps the current or the last outermost run has taken (never more than the limit; only
    // counted while a limit is set), so a tool can share one budget between several runs.
    uint64_t steps_taken() const {
        return step_limit_ && steps_taken_ > step_limit_ ? step_limit_ : steps_taken_;
    }

    // Called with each context that ends, just before it is destroyed (tools read its final
    // values here).
    void SetEndObserver(std::function<void(const ScriptContext&)> observer) {
        end_observer_ = std::move(observer);
    }
    // Running contexts that wait for a timer or a callee, or for their start command.
    int GetWaitingCount() const;

    const ScriptVariables& globals() const { return globals_; }
    const ScriptContext* FindPrototype(const std::string& name) const;
    // Names of the loaded scripts in the order they were loaded.
    const std::vector<std::string>& LoadedNames() const { return load_order_; }
    const std::list<std::unique_ptr<ScriptContext>>& running() const { return running_; }
    bool IsRunning(const ScriptContext* context) const;

private:
    void Detach();
    ScriptContext* StartInstance(const ScriptContext& prototype);
    void DestroyContext(ScriptContext* context);
    int RunLoop(ScriptContext* context);
    int Queue(int32_t code, ScriptContext* context);
    // The image operations of 操作图片 that need the image library; 15000 for an operation
    // that is none of them.
    int ImageCommands(ScriptContext* context, Entity* entity);
    // The commands of the entity group, one each; `entity` is the one the first argument names
    // (found, and at least one more argument given).
    int SetEntity(ScriptContext* context, Entity* entity);       // 操作实体
    int GetEntity(ScriptContext* context, Entity* entity);       // 读取实体
    int BindEntity(ScriptContext* context, Entity* entity);      // 绑定实体
    int UnbindEntity(ScriptContext* context);                    // 解除绑定
    int ImageOperation(ScriptContext* context, Entity* entity);  // 操作图片
    int PlaneOperation(ScriptContext* context, Entity* entity);  // 操作平面
    int PasteCommand(ScriptContext* context, Entity* entity);    // 贴图
    // Draws a frame of a named image onto a plane.
    int PasteImage(ScriptContext* context, Entity* plane, int32_t x, int32_t y,
                   const std::string& image, int32_t frame, int32_t width, int32_t height);

    int32_t enabled_groups_ = 0;
    int32_t serial_counter_ = 0;
    std::map<std::string, ScriptContext> library_;
    std::vector<std::string> load_order_;
    std::list<std::unique_ptr<ScriptContext>> running_;
    ScriptVariables globals_;
    ScriptTranslator translator_;
    ResourceManager* manager_ = nullptr;
    MorvaneSystem* system_ = nullptr;
    int run_depth_ = 0;
    uint64_t step_limit_ = 0;
    uint64_t steps_taken_ = 0;
    std::function<void(const ScriptContext&)> end_observer_;
};
