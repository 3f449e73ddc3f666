// The script language's translator and expression compiler. A source text is cut into
// scripts, comments are removed, and every statement becomes one or more flat lines of seven
// spaces, a statement and ";\r\n", which a ScriptContext executes one at a time. Expressions
// are turned into postfix order (shunting-yard) and then into 传出 / 运算 / 函数 / 传入 lines
// whose intermediate results are named 缓存0 to 缓存4.
//
// All texts are GBK bytes. The scanners take a view that begins where the scan begins and
// never look past its end; a GBK double-byte character is stepped over whole where a brace or
// '|' matters, so a character whose second byte happens to be one of them is not taken for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/script_value.h"

// White space between tokens: space, CR, LF and tab (tab-indented sources read as intended).
bool IsSpace(char c);
// End of a name: end of text (NUL), white space, "(", ")", ",", ";", "=".
bool IsDelimiter(char c);
// Words that stand as a statement of their own.
bool IsControlWord(std::string_view word);

// The scanners. Each returns its token as type text (type unset on failure), stores the bytes
// consumed and, on failure, writes its failure text (naming the text from where the scan
// began) into `error` when it is given.
ScriptValue ReadKeyword(std::string_view text, size_t* consumed);
ScriptValue ReadFunctionName(std::string_view text, size_t* consumed, ScriptValue* error);
ScriptValue ReadCondition(std::string_view text, size_t* consumed, ScriptValue* error);
ScriptValue ReadPrefix(std::string_view text, size_t* consumed, ScriptValue* error);
ScriptValue ReadSuffix(std::string_view text, size_t* consumed, ScriptValue* error);

// Arguments in the text between a call's parentheses ("" has 0, "a," has 1).
int CountArguments(std::string_view text);
// Whether a statement is "name = expression" ("==", "<=", ">=", "!=" are not "=").
bool HasAssignment(std::string_view text);
// Index of the byte after the next GBK character at `index` (two bytes for a lead byte).
size_t NextCharIndex(std::string_view text, size_t index);
// The first `byte` at or after `start` outside double quotes (the quote state begins outside
// at `start`); npos when there is none.
size_t FindOutside(std::string_view text, char byte, size_t start);

// The next chunk 脚本开始 ... 脚本结束; at or after *position (type text), or type unset when no
// complete script follows; *position moves past the chunk.
ScriptValue ExtractNextScript(const ScriptValue& source, size_t* position);
// Removes every "//" through the next LF (or the end of the text).
void StripComments(ScriptValue* text);

class ScriptTranslator {
public:
    using ErrorSink = std::function<void(const std::string& text)>;

    static constexpr size_t kOperatorCapacity = 40;
    static constexpr size_t kOutputCapacity = 60;
    static constexpr size_t kValueCapacity = 60;

    explicit ScriptTranslator(ErrorSink sink = nullptr) : sink_(std::move(sink)) {}
    void SetErrorSink(ErrorSink sink) { sink_ = std::move(sink); }

    // The translated text of one script, or type unset when a statement cannot be translated
    // (the reason has gone to the error sink).
    ScriptValue Translate(const ScriptValue& script);
    // The code of one assignment or expression statement (a 从 loop's init and step); type
    // unset when its target cannot be read. `used`, when given, receives the bytes read.
    ScriptValue CompileStatement(std::string_view statement, size_t* used = nullptr);
    // The code of an expression that ends with ";": type text (empty when a stray byte stops
    // it), type unset when it cannot be compiled.
    ScriptValue CompileExpression(std::string_view expression);
    // The first temporary not on the value stack; type unset when all five are.
    ScriptValue NewTemporary() const;

    // A token of an expression with the argument count that travels with it: 2 for an
    // operator, 0 for punctuation and control words, n for a call "name(" of n arguments, -1
    // for an operand. `unclosed` marks a call whose "(" never closes.
    struct Token {
        std::string text;
        int count = -1;
        bool unclosed = false;
    };
    static Token ReadExpressionToken(std::string_view text, size_t* consumed);
    // Whether the "-" at `index` stands where an operand is expected.
    static bool IsUnaryMinusPosition(std::string_view text, size_t index);
    // Index of the ")" that closes the "(" before the text, or npos.
    static size_t FindClosingParen(std::string_view text);
    static bool IsOperatorToken(std::string_view token);

private:
    struct Entry {
        std::string token;
        int count = 0;
        bool unary = false;  // a prefix minus: binds tighter than any two-operand operator
    };

    void ReportError(const std::string& text) const;
    static std::string Line(std::string_view statement);
    void PushOperator(const std::string& token, int count, bool unary = false);
    void EmitOperand(const std::string& token, int count, bool unary = false);
    static bool ShouldPop(const Entry& top, const Entry& incoming);
    ScriptValue Generate();

    ErrorSink sink_;
    // The three work stacks of one compilation; cleared at its start.
    std::vector<Entry> operators_;
    std::vector<Entry> output_;
    std::vector<std::string> values_;
    bool overflow_ = false;
};
