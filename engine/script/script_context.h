// One script instance: the translated text of one script, a position in it, the current values
// that carry operands, arguments and results, the local variables and a small block stack for
// braces and loops. Step() executes one translated statement and tells the host by a status
// code what to do next; the host runs the loop, performs calls and reports errors.
//
// Positions (the next statement, labels, loop entries) index the translated text, which never
// changes after loading. A label is a local a script can overwrite, so every position is
// checked against the text: one past its end ends the script.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/script_value.h"

enum ScriptStatus : int {
    kScriptEnded = 10000,
    kScriptNext = 10500,
    kScriptWait = 11000,
    kScriptCall = 12000,
    kScriptError = 13000,
    kScriptHalted = 14000,
    kScriptUnknown = 15000,
};

// Names map to values in byte order of their texts.
using ScriptVariables = std::map<std::string, ScriptValue>;

// A command dispatched when a context ends.
struct CompletionCommand {
    int32_t code = 0;
    void* data = nullptr;
    int32_t target = 0;
};

class ScriptContext {
public:
    static constexpr int kMaxBlocks = 12;
    // A text result longer than this fails the operation: joining a value to itself in a
    // loop doubles it each turn and would exhaust memory within a few dozen steps.
    static constexpr size_t kMaxResultBytes = 1 << 20;

    explicit ScriptContext(ScriptVariables* globals = nullptr) : globals_(globals) {}
    ScriptContext(const ScriptContext& other);
    ScriptContext& operator=(const ScriptContext& other);
    ~ScriptContext() = default;

    // Takes a translated text (resetting a context that already holds one) and reads its
    // header; false when the header has no name or no parameter list.
    bool Load(const ScriptValue& text);
    bool ParseHeader();
    void Reset();
    // Executes one statement; gives its status.
    int Step();

    // Current values.
    void PushValue(const ScriptValue& value) { values_.push_back(value); }
    ScriptValue PopValue();
    ScriptValue ValueAt(size_t index) const;  // type unset outside the list
    size_t ValueCount() const { return values_.size(); }
    void ClearValues() { values_.clear(); }
    std::string JoinValues() const;
    // Appends the pieces of a text cut at its commas outside quotes; gives the new count.
    size_t PushArgumentText(std::string_view text);

    // Variables.
    void SetLocal(const std::string& name, const ScriptValue& value) { locals_[name] = value; }
    ScriptValue GetVariable(const std::string& name) const;
    bool BindParameter(size_t index, const std::string& name);
    void PushOperand(std::string_view item);
    void ClearLocals() { locals_.clear(); }
    bool PushBlock(uint32_t position);

    const ScriptValue& name() const { return name_; }
    const ScriptValue& text() const { return text_; }
    const ScriptValue& error() const { return error_; }
    void SetError(const std::string& text) { error_.Assign(text); }
    const ScriptValue& function_name() const { return function_name_; }
    const ScriptVariables& locals() const { return locals_; }
    ScriptVariables* globals() const { return globals_; }
    void SetGlobals(ScriptVariables* globals) { globals_ = globals; }
    int parameter_count() const { return parameter_count_; }
    double version() const { return version_; }
    uint32_t position() const { return position_; }
    int state() const { return state_; }
    void SetState(int state) { state_ = state; }
    int serial() const { return serial_; }
    void SetSerial(int serial) { serial_ = serial; }
    int awaited_serial() const { return awaited_serial_; }
    void SetAwaitedSerial(int serial) { awaited_serial_ = serial; }
    int parallel_count() const { return parallel_count_; }
    void SetParallelCount(int count) { parallel_count_ = count; }
    int type_mode() const { return type_mode_; }
    int block_count() const { return block_count_; }
    ScriptContext* caller() const { return caller_; }
    void SetCaller(ScriptContext* caller) { caller_ = caller; }
    const CompletionCommand* completion() const { return completion_.get(); }
    void SetCompletion(const CompletionCommand& command) {
        completion_ = std::make_unique<CompletionCommand>(command);
    }

private:
    int Fail(const std::string& text);
    std::string Rest() const;
    // The statement forms; `args` is the statement's text after its keyword without the ";".
    int Bind(std::string_view args);
    int PushOperands(std::string_view args);
    int Operate(std::string_view args);
    int Match(std::string_view args, size_t after);
    int Test(std::string_view args, size_t after, int kind);
    int Else(size_t after);
    int Close();
    int Leave();
    // The pieces of Step: where the statement after `after` ends (its text, without the ";",
    // in *args), the jump to a position (clamped to the end), and the statements of more
    // than a line.
    size_t StatementEnd(const std::string& k, size_t used, size_t after,
                        std::string_view* args) const;
    int GoTo(size_t position);
    int Declare(bool global, std::string_view args, size_t next);
    int CallNamed(std::string_view args, size_t next);
    int Jump(std::string_view args, size_t next);
    int Begin(std::string_view args, size_t next);
    int CheckInterpreter(std::string_view args, size_t next);
    int OpenBlock(const std::string& k, size_t next);
    int CloseBrace(size_t next);
    bool SkipBlock(size_t from, bool loop_body, size_t* end) const;

    // Each context owns its own copy of its completion command.
    std::unique_ptr<CompletionCommand> completion_;
    int parallel_count_ = 0;
    uint8_t parameter_count_ = 0;
    ScriptValue text_;
    ScriptContext* caller_ = nullptr;
    ScriptValue name_;
    ScriptValue error_;
    double version_ = 0.0;
    uint32_t position_ = 0;
    int state_ = 0;
    int serial_ = 0;
    int awaited_serial_ = 0;
    int type_mode_ = 0;
    uint32_t blocks_[kMaxBlocks] = {};
    uint8_t block_count_ = 0;
    ScriptValue function_name_;
    std::vector<ScriptValue> values_;
    ScriptVariables locals_;
    ScriptVariables* globals_ = nullptr;
};
