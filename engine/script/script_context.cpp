/*
 * Runs compiled script text one statement per Step, keeping the whole running state in the object.
 * Load peeks at the header for the name and parameter count, then Step reads the keyword at
 * position_, cuts out its arguments and hands both to a handler that moves position_ and returns a
 * state. Values travel through values_: a push statement replaces the list, an operation reduces
 * it to one result, and a bind copies entries into named locals. A call is not run here: Step
 * returns kScriptCall with function_name_ set and the position already past the statement. blocks_
 * records open loops and braces, so closing, breaking and failed tests must keep it in step with
 * the text.
 */
#include "engine/script/script_context.h"

#include <climits>

#include "engine/script/script_translator.h"
#include "engine/script/script_words.h"

namespace {

// Marks that stand in the script text as keywords. A for loop is laid out as start mark, step
// code, begin mark, condition code, test mark and body, which is why the first pass jumps over the
// step code.
constexpr std::string_view kWhileStart = "%WhileStart%";
constexpr std::string_view kForStart = "%ForStart%";
constexpr std::string_view kForBegin = "%ForBeGin%";
constexpr std::string_view kForIf = "%ForIF%";

ScriptValue TextValue(std::string_view text) {
    ScriptValue value;
    value.Assign(std::string(text));
    return value;
}

// Gives the leading word of a statement's arguments as text and, on request, how many bytes were
// read to get it.
std::string Prefix(std::string_view args, size_t* used = nullptr) {
    size_t consumed = 0;
    ScriptValue prefix = ReadPrefix(args, &consumed, nullptr);
    if (used) {
        *used = consumed;
    }
    return prefix.text();
}

// Test needs the kind for two choices: whether the skipped text begins inside the block, and
// whether a loop entry has to leave blocks_.
enum TestKind { kIf, kWhile, kForLoop };

}  // namespace

ScriptContext::ScriptContext(const ScriptContext& other) {
    *this = other;
}

// A copy can go on from the same statement with its own values, locals and blocks. completion_ is
// cloned because it has a single owner, while globals_ is copied as a pointer, so both contexts
// see the same globals.
ScriptContext& ScriptContext::operator=(const ScriptContext& other) {
    if (this == &other) {
        return *this;
    }
    completion_ =
        other.completion_ ? std::make_unique<CompletionCommand>(*other.completion_) : nullptr;
    parallel_count_ = other.parallel_count_;
    parameter_count_ = other.parameter_count_;
    text_ = other.text_;
    caller_ = other.caller_;
    name_ = other.name_;
    error_ = other.error_;
    version_ = other.version_;
    position_ = other.position_;
    state_ = other.state_;
    serial_ = other.serial_;
    awaited_serial_ = other.awaited_serial_;
    type_mode_ = other.type_mode_;
    for (int i = 0; i < kMaxBlocks; ++i) {
        blocks_[i] = other.blocks_[i];
    }
    block_count_ = other.block_count_;
    function_name_ = other.function_name_;
    values_ = other.values_;
    locals_ = other.locals_;
    globals_ = other.globals_;
    return *this;
}

// position_ stays 0 after the header is parsed, so the first Step meets the begin statement again
// and binds the parameters there.
bool ScriptContext::Load(const ScriptValue& text) {
    if (!text_.text().empty()) {
        Reset();
    }
    text_ = text;
    version_ = 1.0;
    position_ = 0;
    state_ = 0;
    return ParseHeader();
}

// Without a begin word, start is the end of the text, so the name comes out empty and the load
// fails with that error. A missing parenthesis also returns false, but leaves error_ as it was.
bool ScriptContext::ParseHeader() {
    const ScriptWords& w = Words();
    std::string_view text = text_.text();
    size_t begin = text.find(w.begin);
    size_t start = begin == std::string_view::npos ? text.size() : begin + w.begin.size();
    size_t used = 0;
    ScriptValue name = ReadFunctionName(text.substr(start), &used, nullptr);
    if (name.text().empty()) {
        error_.Assign(w.empty_name);
        return false;
    }
    name_ = name;
    size_t open = text.find('(', start + used);
    if (open == std::string_view::npos) {
        return false;
    }
    size_t close = text.find(')', open);
    if (close == std::string_view::npos) {
        return false;
    }
    int count = CountArguments(text.substr(open + 1, close - open - 1));
    // The field holds one byte; without the cap, 256 parameters would be stored as 0.
    parameter_count_ = static_cast<uint8_t>(count > 255 ? 255 : count);
    return true;
}

void ScriptContext::Reset() {
    values_.clear();
    locals_.clear();
    version_ = 0.0;
    position_ = 0;
    function_name_.ClearType();
    text_ = ScriptValue();
}

// Takes from the end of the list. On an empty list the result is an unset value rather than an
// error, so a caller that must tell the two apart checks values_ first, as Else does.
ScriptValue ScriptContext::PopValue() {
    if (values_.empty()) {
        return ScriptValue();
    }
    ScriptValue value = values_.back();
    values_.pop_back();
    return value;
}

ScriptValue ScriptContext::ValueAt(size_t index) const {
    return index < values_.size() ? values_[index] : ScriptValue();
}

std::string ScriptContext::JoinValues() const {
    std::string out;
    for (size_t i = 0; i < values_.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        out.append(values_[i].text());
    }
    return out;
}

// Appends to values_ and returns its total size, not the number added. An empty piece before a
// comma is kept and an empty last piece is dropped: "a, ,b" adds three values, "a," adds one.
// Trailing spaces are trimmed from the pieces before a comma but stay on the last one.
size_t ScriptContext::PushArgumentText(std::string_view text) {
    size_t start = 0;
    while (true) {
        size_t comma = FindOutside(text, ',', start);
        size_t end = comma == std::string_view::npos ? text.size() : comma;
        while (start < end && text[start] == ' ') {
            ++start;
        }
        if (comma == std::string_view::npos) {
            if (start < end) {
                values_.push_back(TextValue(text.substr(start, end - start)));
            }
            break;
        }
        while (end > start && text[end - 1] == ' ') {
            --end;
        }
        values_.push_back(TextValue(text.substr(start, end - start)));
        start = comma + 1;
    }
    return values_.size();
}

// A local hides a global of the same name. A name found in neither is returned as its own text,
// which lets literals such as 5 pass through here and means an unknown name is no error.
ScriptValue ScriptContext::GetVariable(const std::string& name) const {
    auto local = locals_.find(name);
    if (local != locals_.end()) {
        return local->second;
    }
    if (globals_) {
        auto global = globals_->find(name);
        if (global != globals_->end()) {
            return global->second;
        }
    }
    return TextValue(name);
}

// Copies the value and leaves values_ unchanged, so the same list can be bound or tested again
// afterwards.
bool ScriptContext::BindParameter(size_t index, const std::string& name) {
    if (index >= values_.size()) {
        error_.Assign(FormatScriptText(Words().too_few_bound, {name_.text()}));
        return false;
    }
    SetLocal(name, values_[index]);
    return true;
}

// An empty item becomes an unset value, so later items keep their index. Quoted text loses its
// quotes and is not looked up; a bare word is replaced by the local of that name, or kept as text.
void ScriptContext::PushOperand(std::string_view item) {
    if (item.empty()) {
        values_.push_back(ScriptValue());
        return;
    }
    // The size check matters for a lone quote mark, which is both front and back: its length minus
    // 2 would wrap around.
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
        values_.push_back(TextValue(item.substr(1, item.size() - 2)));
        return;
    }
    auto local = locals_.find(std::string(item));
    values_.push_back(local != locals_.end() ? local->second : TextValue(item));
}

bool ScriptContext::PushBlock(uint32_t position) {
    if (block_count_ >= kMaxBlocks) {
        error_.Assign(Words().blocks_too_deep);
        return false;
    }
    blocks_[block_count_++] = position;
    return true;
}

// position_ is left alone, so it still points at the failing statement and Rest can quote from
// there.
int ScriptContext::Fail(const std::string& text) {
    error_.Assign(text);
    state_ = kScriptError;
    return state_;
}

// position_ may lie beyond the end after a jump or a match, and substr would throw for such a
// start.
std::string ScriptContext::Rest() const {
    const std::string& text = text_.text();
    return position_ < text.size() ? text.substr(position_) : std::string();
}

// The end of the text is checked before the stored state, because handlers may leave position_
// past the end and rely on this check to stop. The views taken here point into text_, which must
// not change while a statement runs.
int ScriptContext::Step() {
    const ScriptWords& w = Words();
    std::string_view text = text_.text();
    if (position_ >= text.size()) {
        state_ = kScriptEnded;
        return state_;
    }
    if (state_ == kScriptHalted || state_ == kScriptEnded) {
        return state_;
    }
    state_ = kScriptNext;
    size_t used = 0;
    ScriptValue keyword = ReadKeyword(text.substr(position_), &used);
    size_t after = position_ + used;
    // With no keyword here, the step moves one byte further and reports success, so the next call
    // tries again from there.
    if (keyword.type() == ScriptValue::kUnset) {
        position_ = static_cast<uint32_t>(after + 1);
        return state_;
    }
    const std::string& k = keyword.text();
    std::string_view args;
    size_t next = StatementEnd(k, used, after, &args);

    if (k == w.local || k == w.global) {
        return Declare(k == w.global, args, next);
    }
    if (k == w.bind_in) {
        if (Bind(args) == kScriptError) {
            return state_;
        }
        return GoTo(next);
    }
    if (k == w.push_out) {
        PushOperands(args);
        return GoTo(next);
    }
    if (k == w.function) {
        return CallNamed(args, next);
    }
    if (k == w.operate) {
        if (Operate(args) == kScriptError) {
            return state_;
        }
        return GoTo(next);
    }
    // A label is an ordinary local holding the position after its statement. It exists once the
    // statement has run, and it shares its name space with the script's variables.
    if (k == w.label) {
        SetLocal(Prefix(args), ScriptValue::FromUnsigned(static_cast<unsigned>(next)));
        return GoTo(next);
    }
    if (k == w.jump) {
        return Jump(args, next);
    }
    if (k == w.match) {
        return Match(args, next);
    }
    // These are landing points for jumps; reached in normal flow, they do nothing.
    if (k == w.match_end || k == kForBegin) {
        return GoTo(next);
    }
    if (k == w.begin) {
        return Begin(args, next);
    }
    // The caller is told the script ended, but the stored state is 0 and the position is back at
    // the start, so a further Step runs the script again from the top. Running off the end of the
    // text instead keeps the ended state.
    if (k == w.end || k == w.return_word) {
        state_ = 0;
        position_ = 0;
        return kScriptEnded;
    }
    if (k == w.interpreter) {
        return CheckInterpreter(args, next);
    }
    if (k == w.if_word || k == w.or_if) {
        return Test(args, next, kIf);
    }
    if (k == w.while_word) {
        return Test(args, next, kWhile);
    }
    if (k == kForIf) {
        return Test(args, next, kForLoop);
    }
    if (k == w.else_word) {
        return Else(next);
    }
    if (k == kWhileStart || k == kForStart || k == "{") {
        return OpenBlock(k, next);
    }
    if (k == "}") {
        return CloseBrace(next);
    }
    // With no block open there is nothing to leave, and the statement is passed over.
    if (k == w.break_word) {
        if (block_count_ == 0) {
            return GoTo(next);
        }
        return Leave();
    }
    if (k == w.parallel) {
        ++parallel_count_;
        return GoTo(next);
    }
    // The number is an index into kModeTypes in Operate and must match its order: 1 integer, 2
    // unsigned, 3 decimal, 4 text. 0 means types are detected from the values. The mode holds
    // until another such word.
    if (k == w.default_type || k == w.integer || k == w.decimal || k == w.text || k == w.handle) {
        type_mode_ = k == w.default_type ? 0
                     : k == w.integer    ? 1
                     : k == w.decimal    ? 3
                     : k == w.text       ? 4
                                         : 2;
        return GoTo(next);
    }
    return Fail(FormatScriptText(w.unknown_symbol, {k}));
}

size_t ScriptContext::StatementEnd(const std::string& k, size_t used, size_t after,
                                   std::string_view* args) const {
    // The statement's own text: from after the keyword to its ";" (none when the keyword
    // took the ";" itself), and the position after it.
    std::string_view text = text_.text();
    size_t next = after;
    // used > 0 protects the look at the byte before after. When the keyword took the ";" itself,
    // args keeps the empty view the caller passed in.
    if (!(used > 0 && text[after - 1] == ';') && k != "{" && k != "}") {
        size_t semicolon = FindOutside(text, ';', after);
        size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
        *args = text.substr(after, end - after);
        next = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
    } else if (k == "{" || k == "}") {
        size_t semicolon = FindOutside(text, ';', after);
        next = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
    }
    return next;
}

// Keeps position_ within the text and passes the current state through, so a handler wanting
// another state sets it after this call.
int ScriptContext::GoTo(size_t position) {
    size_t size = text_.text().size();
    position_ = static_cast<uint32_t>(position < size ? position : size);
    return state_;
}

int ScriptContext::Declare(bool global, std::string_view args, size_t next) {
    const ScriptWords& w = Words();
    size_t name_used = 0;
    std::string name = Prefix(args, &name_used);
    ScriptValue value = TextValue("");
    // "name;" has no value: the suffix would be the next statement.
    if (name_used > 0 && name_used <= args.size() && args[name_used - 1] == '=') {
        size_t value_used = 0;
        value = ReadSuffix(args.substr(name_used), &value_used, nullptr);
        // The value is stored as text whatever it looks like; Operate later picks the type to
        // compute with.
        value.SetType(ScriptValue::kText, 0);
    }
    // Without a table of globals, a global declaration makes a local. Declaring an existing global
    // is an error, whereas a local may be declared again.
    if (!global || !globals_) {
        SetLocal(name, value);
    } else if (globals_->count(name)) {
        return Fail(FormatScriptText(w.duplicate_global, {name_.text(), name}));
    } else {
        (*globals_)[name] = value;
    }
    return GoTo(next);
}

// "@x" calls the function whose name is held in variable x. The position moves on first, so the
// script resumes behind the call when it is stepped again.
int ScriptContext::CallNamed(std::string_view args, size_t next) {
    std::string name = Prefix(args);
    if (!name.empty() && name[0] == '@') {
        function_name_ = GetVariable(name.substr(1));
    } else {
        function_name_ = TextValue(name);
    }
    GoTo(next);
    state_ = kScriptCall;
    return state_;
}

// A label that has not run yet is unknown, and the jump then falls through to the next statement.
// A jump that succeeds abandons the open blocks, since its target may lie outside them.
int ScriptContext::Jump(std::string_view args, size_t next) {
    auto label = locals_.find(Prefix(args));
    if (label == locals_.end()) {
        return GoTo(next);
    }
    block_count_ = 0;
    // A label a script overwrote may point anywhere: past the end ends the script.
    position_ = static_cast<uint32_t>(label->second.ToInt());
    return state_;
}

// Binds the parameters by position: for (a,b), a takes values_[0] and b takes values_[1]. The
// arguments must therefore be in values_ before this statement runs. Too few of them is an error;
// extra ones are ignored.
int ScriptContext::Begin(std::string_view args, size_t next) {
    const ScriptWords& w = Words();
    size_t name_used = 0;
    ScriptValue name = ReadFunctionName(args, &name_used, nullptr);
    if (name.text().empty()) {
        return Fail(w.empty_name);
    }
    name_ = name;
    if (Bind(args.substr(name_used)) == kScriptError) {
        return state_;
    }
    return GoTo(next);
}

int ScriptContext::CheckInterpreter(std::string_view args, size_t next) {
    ScriptValue version = TextValue(Prefix(args));
    if (version.ToFloat() > 1.0) {
        return Fail(Words().version_too_high);
    }
    version_ = version.ToFloat();
    return GoTo(next);
}

int ScriptContext::OpenBlock(const std::string& k, size_t next) {
    // A loop's block returns to its test (the statement after the start mark); a brace's
    // block records 0 and is simply left at its end.
    bool loop = k == kWhileStart || k == kForStart;
    if (!PushBlock(loop ? static_cast<uint32_t>(next) : 0)) {
        return Fail(error_.text());
    }
    // The first pass jumps behind the begin mark and so misses the step code. Later passes return
    // to the recorded position before it, which makes the order condition, body, step, condition.
    if (k == kForStart) {
        std::string_view text = text_.text();
        size_t begin = text.find(kForBegin, next);
        return GoTo(begin == std::string_view::npos ? text.size() : begin + kForBegin.size());
    }
    return GoTo(next);
}

int ScriptContext::CloseBrace(size_t next) {
    if (block_count_ == 0) {
        return Fail(Words().stray_close);
    }
    uint32_t top = blocks_[block_count_ - 1];
    // A loop keeps its entry while it repeats; the entry goes when its test fails or a break
    // leaves it. 0 can mark a plain brace because a loop's return position lies after its start
    // mark and is never 0.
    if (top != 0) {
        position_ = top;
        return state_;
    }
    // Leaves TRUE as the last condition, so an else that follows the block just run skips its own
    // block.
    values_.clear();
    values_.push_back(TextValue("TRUE"));
    --block_count_;
    return GoTo(next);
}

// Binds comma-separated names to values_ in order. Text between a name and the next ",", ";" or
// ")" is ignored. An empty list binds nothing and succeeds, but an empty name before a comma, as
// in "a,,b", fails.
int ScriptContext::Bind(std::string_view args) {
    size_t i = 0;
    size_t index = 0;
    auto ends_list = [](char c) { return c == ',' || c == ';' || c == ')'; };
    while (true) {
        while (i < args.size() && IsDelimiter(args[i]) && !ends_list(args[i])) {
            ++i;
        }
        size_t start = i;
        while (i < args.size() && !IsDelimiter(args[i])) {
            ++i;
        }
        std::string name(args.substr(start, i - start));
        while (i < args.size() && !ends_list(args[i])) {
            ++i;
        }
        bool comma = i < args.size() && args[i] == ',';
        if (name.empty()) {
            if (comma) {
                return Fail(Words().empty_bound_name);
            }
            return kScriptNext;
        }
        if (!BindParameter(index++, name)) {
            state_ = kScriptError;
            return state_;
        }
        if (!comma) {
            return kScriptNext;
        }
        ++i;
    }
}

// The old list is cleared even when there is nothing to push, so blank arguments mean no values.
// Otherwise each comma separates two items: "a,,b" gives three values with the middle one unset,
// and "a," gives two.
int ScriptContext::PushOperands(std::string_view args) {
    values_.clear();
    bool blank = true;
    for (char c : args) {
        blank = blank && IsSpace(c);
    }
    if (blank) {
        return kScriptNext;
    }
    size_t i = 0;
    while (true) {
        // The comma is left out of the skipping so that an empty item is seen as empty and not
        // merged into the next one.
        while (i < args.size() && IsDelimiter(args[i]) && args[i] != ',') {
            ++i;
        }
        size_t start = i;
        bool quoted = false;
        while (i < args.size()) {
            char c = args[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && IsDelimiter(c)) {
                break;
            }
            i = NextCharIndex(args, i);
        }
        size_t end = i < args.size() ? i : args.size();
        PushOperand(args.substr(start, end - start));
        size_t comma = FindOutside(args, ',', end);
        if (comma == std::string_view::npos) {
            return kScriptNext;
        }
        i = comma + 1;
    }
}

// Works on the first two values and replaces the whole list with the result, which a following
// bind then finds at index 0. On failure the list is left as it was.
int ScriptContext::Operate(std::string_view args) {
    const ScriptWords& w = Words();
    if (values_.size() < 2) {
        return Fail(FormatScriptText(w.operate_too_few, {Rest()}));
    }
    size_t used = 0;
    std::string op = ReadSuffix(args, &used, nullptr).text();
    ScriptValue left = values_[0];
    ScriptValue right = values_[1];
    static const uint8_t kModeTypes[] = {0, ScriptValue::kInteger, ScriptValue::kUnsigned,
                                         ScriptValue::kDecimal, ScriptValue::kText};
    // A fixed mode forces both operands to one type; otherwise each is judged by its own content.
    // This comes before the operators because they work on the types set here.
    if (type_mode_ >= 1 && type_mode_ <= 4) {
        left.SetType(kModeTypes[type_mode_], 0);
        right.SetType(kModeTypes[type_mode_], 0);
    } else {
        left.DetectType();
        right.DetectType();
    }
    // Checked for every operator, before any result is built, since "+" may join two texts into
    // one as long as both together.
    if (left.text().size() + right.text().size() > kMaxResultBytes) {
        return Fail(FormatScriptText(w.result_too_long, {name_.text()}));
    }
    ScriptValue result;
    if (op == "+") {
        result = left + right;
    } else if (op == "-") {
        result = left - right;
    } else if (op == "*") {
        result = left * right;
    } else if (op == "/") {
        result = left / right;
    } else if (op == "%") {
        int a = left.ToInt();
        int b = right.ToInt();
        // No remainder exists for these: 0, as division gives.
        result = ScriptValue::FromInt(b == 0 || (a == INT_MIN && b == -1) ? 0 : a % b);
    } else if (op == ">=") {
        result = ScriptValue::FromBool(left >= right);
    } else if (op == ">") {
        result = ScriptValue::FromBool(left >= right && left != right);
    } else if (op == "<") {
        result = ScriptValue::FromBool(left < right);
    } else if (op == "==") {
        result = ScriptValue::FromBool(left == right);
    } else if (op == "<=") {
        result = ScriptValue::FromBool(left < right || left == right);
    } else if (op == "!=") {
        result = ScriptValue::FromBool(left != right);
    } else if (op == "&&") {
        // Both operands were computed before this statement, so the second side is not skipped
        // when the first already decides the result.
        result = ScriptValue::FromBool(left.ToBool() != 0 && right.ToBool() != 0);
    } else if (op == "||") {
        result = ScriptValue::FromBool(left.ToBool() != 0 || right.ToBool() != 0);
    } else if (op == "&") {
        // The bits are combined as unsigned numbers: 6 & 3 gives 2, and -1 & 255 gives 255.
        result = ScriptValue::FromUnsigned(static_cast<unsigned>(left.ToInt()) &
                                           static_cast<unsigned>(right.ToInt()));
    } else if (op == "|") {
        result = ScriptValue::FromUnsigned(static_cast<unsigned>(left.ToInt()) |
                                           static_cast<unsigned>(right.ToInt()));
    } else {
        return Fail(FormatScriptText(w.unknown_operator, {op}));
    }
    values_.clear();
    values_.push_back(result);
    return kScriptNext;
}

// Finds the "}" that closes a block and sets *end behind the ";" after it. An if is scanned from
// before its "{", so its closing brace is met at depth 1; a loop body is scanned from the inside,
// so its brace is met at depth 0. Braces in quotes are ignored, and *end is not set on failure.
bool ScriptContext::SkipBlock(size_t from, bool loop_body, size_t* end) const {
    std::string_view text = text_.text();
    int depth = 0;
    bool quoted = false;
    for (size_t i = from; i < text.size(); i = NextCharIndex(text, i)) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '{') {
            ++depth;
        } else if (!quoted && c == '}') {
            if (depth == (loop_body ? 0 : 1)) {
                size_t semicolon = FindOutside(text, ';', i);
                *end = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
                return true;
            }
            --depth;
        }
    }
    return false;
}

// A true condition goes on with the next statement, a false one jumps behind the block. values_ is
// not touched, so a condition result still there remains for a following else.
int ScriptContext::Test(std::string_view args, size_t after, int kind) {
    const ScriptWords& w = Words();
    ScriptValue value = GetVariable(Prefix(args));
    if (value.ToBool() != 0) {
        position_ = static_cast<uint32_t>(after);
        return state_;
    }
    size_t end = 0;
    if (!SkipBlock(after, kind != kIf, &end)) {
        return Fail(FormatScriptText(kind == kWhile ? w.while_unclosed : w.if_unclosed, {Rest()}));
    }
    // A loop's entry was made at its start mark, before this test, so it has to go when the loop
    // ends. An if has no entry yet, because its "{" has not run.
    if (kind != kIf && block_count_ > 0) {
        --block_count_;
    }
    position_ = static_cast<uint32_t>(end);
    return state_;
}

// Consumes the last value as the outcome of the preceding condition: false runs the block after
// this statement, true jumps over it.
int ScriptContext::Else(size_t after) {
    const ScriptWords& w = Words();
    if (values_.empty()) {
        return Fail(FormatScriptText(w.else_without_condition, {Rest()}));
    }
    ScriptValue last = PopValue();
    if (last.ToBool() == 0) {
        position_ = static_cast<uint32_t>(after);
        return state_;
    }
    size_t end = 0;
    if (!SkipBlock(after, false, &end)) {
        return Fail(FormatScriptText(w.else_unclosed, {Rest()}));
    }
    position_ = static_cast<uint32_t>(end);
    return state_;
}

// Walks from the break to the end of the nearest enclosing loop, dropping entries on the way. With
// an if brace inside a loop, the entries are a position and 0: the first unmatched "}" removes the
// 0, the second removes the position, and the script goes on behind it.
int ScriptContext::Leave() {
    std::string_view text = text_.text();
    size_t used = 0;
    // position_ still points at the break statement, so its keyword is read again to find where
    // the scan starts.
    ReadKeyword(text.substr(position_), &used);
    int depth = 0;
    bool quoted = false;
    for (size_t i = position_ + used; i < text.size(); i = NextCharIndex(text, i)) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '{') {
            ++depth;
        } else if (!quoted && c == '}' && --depth < 0) {
            // This "}" closes a block that was open at the 跳出; a block opened and closed
            // after it is passed over.
            if (block_count_ > 0 && blocks_[block_count_ - 1] == 0) {
                --block_count_;
                // depth has just gone to -1; back at 0, the next unmatched "}" is recognised as
                // the end of the block around this one.
                depth = 0;
                if (block_count_ > 0) {
                    continue;
                }
            } else if (block_count_ > 0) {
                --block_count_;
            }
            // The loop's entry (or, without a loop, the last open block) ends here.
            position_ = static_cast<uint32_t>(i + 1);
            return state_;
        }
    }
    return Fail(FormatScriptText(Words().break_failed, {Rest()}));
}

// Looks for the label as text, the label word and the value with one space between them, up to the
// first end word. When no label fits, the script goes on behind the match without an error.
int ScriptContext::Match(std::string_view args, size_t after) {
    const ScriptWords& w = Words();
    std::string_view text = text_.text();
    ScriptValue value = GetVariable(Prefix(args));
    if (value.type() == ScriptValue::kUnset) {
        return Fail(w.match_empty);
    }
    size_t end_word = text.find(w.match_end, after);
    if (end_word == std::string_view::npos) {
        return Fail(w.match_unclosed);
    }
    size_t block_end = end_word + w.match_end.size();
    std::string wanted = w.label + " " + value.text();
    // The label must end where the value does: value 1 is not label 12.
    size_t found = std::string_view::npos;
    for (size_t from = after; from <= block_end;) {
        size_t at = text.find(wanted, from);
        if (at == std::string_view::npos || at > block_end) {
            break;
        }
        size_t tail = at + wanted.size();
        // A label that ends the text is accepted too, and testing that first keeps the index in
        // range.
        if (tail >= text.size() || text[tail] == ';' || IsSpace(text[tail])) {
            found = at;
            break;
        }
        from = at + 1;
    }
    // Execution starts behind the label's ";", so the label statement does not run and a match
    // does not store it as a local.
    if (found != std::string_view::npos) {
        size_t semicolon = FindOutside(text, ';', found);
        position_ = static_cast<uint32_t>(semicolon == std::string_view::npos ? text.size()
                                                                              : semicolon + 1);
    } else {
        position_ = static_cast<uint32_t>(block_end + 1);
    }
    return state_;
}
