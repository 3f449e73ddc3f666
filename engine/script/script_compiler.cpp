// The expression compiler: shunting-yard to postfix order, then code lines. Every way an
// expression can go wrong (a stack full, too few values for an operator, a sixth live
// temporary, a call whose "(" never closes) fails the whole expression with no code.
#include "engine/script/script_translator.h"
#include "engine/script/script_words.h"

namespace {

// "=" and "!" count here although neither is an operator by itself: both must end a word, so that
// a==b and a!=b split without spaces.
bool IsOperatorByte(char c) {
    switch (c) {
        case '!':
        case '%':
        case '&':
        case '*':
        case '+':
        case '-':
        case '/':
        case '<':
        case '=':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

// A word ends, outside quotes, at white space or at a byte that makes a token of its own.
bool IsWordStop(char c) {
    if (IsOperatorByte(c)) {
        return true;
    }
    switch (c) {
        case ' ':
        case '\r':
        case '\n':
        case '\t':
        case '(':
        case ')':
        case ',':
        case ';':
            return true;
        default:
            return false;
    }
}

// A higher number binds tighter. && and || share one level, so a||b&&c groups from the left as
// (a||b)&&c. "(" would get 15 too, but the pop loops in PushOperator stop at it before asking.
int Precedence(std::string_view token) {
    if (token.empty() || token == ";") {
        return 0;
    }
    if (token == ",") {
        return 1;
    }
    if (token == "&&" || token == "||") {
        return 2;
    }
    if (token == "&" || token == "|") {
        return 3;
    }
    if (token == ">" || token == "<" || token == "==" || token == ">=" || token == "<=" ||
        token == "!=") {
        return 4;
    }
    if (token == "+" || token == "-") {
        return 5;
    }
    if (token == "*" || token == "/" || token == "%") {
        return 10;
    }
    // Call names and control words land here, above the operators, so a finished call leaves the
    // stack before the operator that follows it is pushed.
    return 15;
}

// A prefix minus sits above the two-operand operators and below calls.
constexpr int kUnaryPrecedence = 12;

std::string Join(const std::vector<std::string>& values, size_t from) {
    std::string out;
    for (size_t i = from; i < values.size(); ++i) {
        if (i > from) {
            out.push_back(',');
        }
        out.append(values[i]);
    }
    return out;
}

// The unset type is what tells a failure from EmptyText, which is a set value without characters.
ScriptValue Failed() {
    return ScriptValue();
}

ScriptValue EmptyText() {
    ScriptValue value;
    value.Assign(std::string());
    return value;
}

}  // namespace

bool ScriptTranslator::IsOperatorToken(std::string_view token) {
    static const char* const kOperators[] = {"==", "&&", "||", ">=", "<=", "!=", "+", "-",
                                             "*",  "/",  "%",  "&",  "|",  ">",  "<"};
    for (const char* op : kOperators) {
        if (token == op) {
            return true;
        }
    }
    return false;
}

// Decides by the nearest byte before index that is not white space. In "a - -b" the second minus
// follows "-" and is a prefix; in "a - b" the minus follows a word and takes two operands, as it
// does after ")".
bool ScriptTranslator::IsUnaryMinusPosition(std::string_view text, size_t index) {
    size_t i = index < text.size() ? index : text.size();
    while (i > 0 && IsSpace(text[i - 1])) {
        --i;
    }
    if (i == 0) {
        return true;
    }
    char c = text[i - 1];
    return IsOperatorByte(c) || c == '(' || c == ',';
}

// The text starts just after an opening "(", so depth starts at 1. For "a,(b))" the inner pair
// takes depth to 2 and back to 1, and the result is index 5. Parentheses inside quotes do not
// count.
size_t ScriptTranslator::FindClosingParen(std::string_view text) {
    int depth = 1;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return i;
            }
        }
    }
    return std::string_view::npos;
}

// The count tells the caller what was read: -1 for a plain operand, 2 for an operator, 0 for
// punctuation or a control word, otherwise the number of arguments of a call. *consumed includes
// leading white space.
ScriptTranslator::Token ScriptTranslator::ReadExpressionToken(std::string_view text,
                                                              size_t* consumed) {
    Token token;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    *consumed = i;
    if (i >= text.size()) {
        return token;
    }
    // Two-byte operators are tried first; otherwise ">=" would be read as ">" followed by a stray
    // "=".
    if (i + 1 < text.size()) {
        std::string_view two = text.substr(i, 2);
        if (two == "==" || two == "&&" || two == "||" || two == ">=" || two == "<=" ||
            two == "!=") {
            token.text = std::string(two);
            token.count = 2;
            *consumed = i + 2;
            return token;
        }
    }
    char c = text[i];
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '&' || c == '|' ||
        c == '>' || c == '<') {
        token.text = std::string(1, c);
        token.count = 2;
        *consumed = i + 1;
        return token;
    }
    if (c == ';' || c == '(' || c == ')' || c == ',') {
        token.text = std::string(1, c);
        token.count = 0;
        *consumed = i + 1;
        return token;
    }
    size_t j = i;
    bool quoted = false;
    while (j < text.size()) {
        char b = text[j];
        if (b == '"') {
            quoted = !quoted;
        } else if (!quoted && IsWordStop(b)) {
            break;
        }
        j = NextCharIndex(text, j);
    }
    // Should the character step land past the end, *consumed and the scan for "(" must still stay
    // within the text.
    if (j > text.size()) {
        j = text.size();
    }
    token.text = std::string(text.substr(i, j - i));
    if (token.text.empty()) {
        return token;  // a stray "=" or "!": nothing consumed
    }
    *consumed = j;
    // Returning before the look-ahead keeps a control word from becoming a call when "(" follows
    // it; that "(" is then read as a token of its own.
    if (IsControlWord(token.text)) {
        token.count = 0;
        return token;
    }
    // White space may stand between a name and its "(". The arguments are counted by looking
    // ahead, but no more than the "(" is consumed, so they still pass through the tokenizer one by
    // one.
    size_t k = j;
    while (k < text.size() && IsSpace(text[k])) {
        ++k;
    }
    if (k < text.size() && text[k] == '(') {
        std::string_view inside = text.substr(k + 1);
        size_t close = FindClosingParen(inside);
        if (close == std::string_view::npos) {
            token.unclosed = true;
            token.count = 0;
        } else {
            token.count = CountArguments(inside.substr(0, close));
        }
        *consumed = k + 1;
        return token;
    }
    token.count = -1;
    return token;
}

// Popping on equal precedence makes operators group from the left: in a-b-c the second minus first
// sends out the one before it. A prefix minus on top (12) leaves before "*" (10) but waits for a
// call name (15).
bool ScriptTranslator::ShouldPop(const Entry& top, const Entry& incoming) {
    int top_precedence = top.unary ? kUnaryPrecedence : Precedence(top.token);
    int incoming_precedence = incoming.unary ? kUnaryPrecedence : Precedence(incoming.token);
    return top_precedence >= incoming_precedence;
}

// Also receives operators leaving the stack; the count stored with the entry lets Generate tell
// them from operands.
void ScriptTranslator::EmitOperand(const std::string& token, int count, bool unary) {
    if (output_.size() >= kOutputCapacity) {
        overflow_ = true;
        return;
    }
    output_.push_back(Entry{token, count, unary});
}

void ScriptTranslator::PushOperator(const std::string& token, int count, bool unary) {
    auto push = [&] {
        if (operators_.size() >= kOperatorCapacity) {
            overflow_ = true;
            return;
        }
        operators_.push_back(Entry{token, count, unary});
    };
    auto move_top = [&] {
        // A copy is needed because EmitOperand takes the token by reference, and the stack entry
        // is gone after the pop.
        Entry top = operators_.back();
        operators_.pop_back();
        EmitOperand(top.token, top.count, top.unary);
    };
    // Neither of these has a left operand to complete, so nothing is popped. In "--b" the second
    // minus would otherwise push out the first before b had been read.
    if (token == "(" || unary) {
        push();
        return;
    }
    // Sends out what was stacked since the matching "(" and drops that "(". A call name below it
    // stays until a later token pops it.
    if (token == ")") {
        while (!operators_.empty() && operators_.back().token != "(" && !overflow_) {
            move_top();
        }
        if (operators_.empty()) {
            ReportError(Words().paren_mismatch);
        } else {
            operators_.pop_back();
        }
        return;
    }
    Entry incoming{token, count, false};
    while (!operators_.empty() && operators_.back().token != "(" &&
           ShouldPop(operators_.back(), incoming) && !overflow_) {
        move_top();
    }
    // A comma completes the argument before it and is not stacked. The ";" has the lowest
    // precedence, so it sends out the operators left above any "("; Generate reads output_ alone,
    // so an expression has to end in ";" for its last operators to count.
    if (token != ",") {
        push();
    }
}

// A temporary is free when its name is not in values_, so names are reused as soon as their values
// have been consumed. An unset result means none is free.
ScriptValue ScriptTranslator::NewTemporary() const {
    for (const std::string& temporary : Words().temporaries) {
        bool used = false;
        for (const std::string& value : values_) {
            if (value == temporary) {
                used = true;
                break;
            }
        }
        if (!used) {
            ScriptValue result;
            result.Assign(temporary);
            return result;
        }
    }
    return ScriptValue();
}

// Returns code lines, an unset value on failure, or empty text when a stray "=" or "!" is met. An
// expression of white space alone also gives empty text, by way of Generate.
ScriptValue ScriptTranslator::CompileExpression(std::string_view expression) {
    operators_.clear();
    output_.clear();
    values_.clear();
    overflow_ = false;
    size_t pos = 0;
    while (true) {
        // Trailing white space has to end the loop here: given to ReadExpressionToken, it would
        // come back as an empty token and the result would be discarded as empty text.
        while (pos < expression.size() && IsSpace(expression[pos])) {
            ++pos;
        }
        if (pos >= expression.size()) {
            break;
        }
        size_t used = 0;
        Token token = ReadExpressionToken(expression.substr(pos), &used);
        if (token.text.empty()) {
            return EmptyText();
        }
        if (token.unclosed) {
            return Failed();
        }
        const std::string& t = token.text;
        if (IsOperatorToken(t) || (token.count == 0 && IsControlWord(t))) {
            // For "-a*b;" the output order is 0 a - b *, that is (0-a)*b.
            if (t == "-" && IsUnaryMinusPosition(expression, pos)) {
                // A prefix minus is zero minus its operand and binds to that operand alone.
                EmitOperand("0", -1);
                PushOperator(t, 2, true);
            } else {
                PushOperator(t, token.count);
            }
        } else if (t == "(" || t == ")" || t == ";" || t == ",") {
            PushOperator(t, 0);
        } else if (token.count == -1) {
            EmitOperand(t, -1);
        } else {
            // The reader has already consumed the "(" of the call, so it is stacked here for the
            // matching ")" to find.
            PushOperator(t, token.count);
            PushOperator("(", 0);
        }
        if (overflow_) {
            return Failed();
        }
        pos += used;
    }
    return Generate();
}

// Walks the postfix output with values_ as a stack of names. For a+b*c the order is a b c * +: b,c
// are pushed out, * runs, and its result is bound to a temporary; then a and that temporary are
// pushed out and + runs. The final result is left unbound for the next statement to take.
ScriptValue ScriptTranslator::Generate() {
    const ScriptWords& w = Words();
    std::string out;
    for (size_t i = 0; i < output_.size(); ++i) {
        const Entry& entry = output_[i];
        bool last = i + 1 == output_.size();
        if (entry.count < 0) {
            if (values_.size() >= kValueCapacity) {
                return Failed();
            }
            values_.push_back(entry.token);
            continue;
        }
        if (entry.count == 0 && IsControlWord(entry.token)) {
            out.append(Line(entry.token));
            continue;
        }
        size_t n = static_cast<size_t>(entry.count);
        if (values_.size() < n) {
            return Failed();
        }
        if (n > 0) {
            out.append(Line(w.push_out + " " + Join(values_, values_.size() - n)));
            values_.resize(values_.size() - n);
        }
        // Chosen after the operands are removed, so a temporary used as an operand can hold the
        // result as well.
        ScriptValue temporary = NewTemporary();
        if (temporary.type() == ScriptValue::kUnset) {
            return Failed();
        }
        bool is_operator = IsOperatorToken(entry.token);
        out.append(Line((is_operator ? w.operate : w.function) + " " + entry.token));
        // A call without arguments gets a temporary too, so its result can be used.
        if (!(last && values_.empty())) {
            out.append(Line(w.bind_in + " " + temporary.text()));
            values_.push_back(temporary.text());
        }
    }
    // Hands over values no operator consumed. "a;" becomes a single push line, and "a,b+c;" pushes
    // a together with the temporary holding the sum.
    if (!values_.empty()) {
        out.append(Line(w.push_out + " " + Join(values_, 0)));
    }
    ScriptValue result;
    result.Assign(out);
    return result;
}
