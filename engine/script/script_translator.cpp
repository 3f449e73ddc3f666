/*
 * Cuts source text into tokens from the front and joins the resulting code into flat lines.
 * Translate chooses a branch by the word that opens a statement: some statements are copied,
 * conditions and loop tests go through CompileExpression, and assignments and plain expressions
 * through CompileStatement. The scanners report how many bytes they used, and the callers add
 * these counts up to find where the next statement begins. An unset value is the failure signal
 * passed upward, while the reason goes separately to the error sink. ExtractNextScript and
 * StripComments work on raw source and need no translator object.
 */
#include "engine/script/script_translator.h"

#include "engine/script/script_words.h"

namespace {

// The limits count bytes, so a double-byte character uses two: 16 bytes hold eight such
// characters. The condition limit leaves out the enclosing parentheses.
constexpr size_t kKeywordLimit = 16;
constexpr size_t kNameLimit = 32;
constexpr size_t kConditionLimit = 1024;
constexpr size_t kPrefixLimit = 256;
constexpr size_t kSuffixLimit = 1024;

// Translate writes these markers into its output as statements; %ForIF% is followed by the name of
// the temporary that holds the test result.
const char* const kWhileStart = "%WhileStart%";
const char* const kForStart = "%ForStart%";
const char* const kForBegin = "%ForBeGin%";
const char* const kForIf = "%ForIF%";

// An empty token also becomes a text value, which lets callers tell "nothing there" from the unset
// value that means failure. An empty loop step depends on this difference.
ScriptValue TextValue(std::string_view text) {
    ScriptValue value;
    value.Assign(std::string(text));
    return value;
}

// Returns text.size() when only white space is left, so the result must be checked before it is
// used as an index.
size_t SkipSpace(std::string_view text, size_t i) {
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    return i;
}

void Fail(ScriptValue* error, const std::string& format, std::string_view text) {
    if (error) {
        error->Assign(FormatScriptText(format, {text}));
    }
}

}  // namespace

// Moves by whole characters because a trail byte can equal "{" (0x7B). With a";"; as the text and
// ";" as the byte, the quoted one at index 2 is passed over and 4 is returned. The start must lie
// on a character boundary.
size_t FindOutside(std::string_view text, char byte, size_t start) {
    bool quoted = false;
    for (size_t i = start; i < text.size(); i = NextCharIndex(text, i)) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == byte) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

bool IsDelimiter(char c) {
    return c == '\0' || IsSpace(c) || c == '(' || c == ')' || c == ',' || c == ';' || c == '=';
}

bool IsControlWord(std::string_view word) {
    const ScriptWords& w = Words();
    return word == w.parallel || word == w.integer || word == w.decimal || word == w.handle ||
           word == w.text || word == w.default_type || word == w.match_end || word == "{" ||
           word == "}" || word == w.break_word;
}

// The index must be inside the text. A lead byte without a valid trail byte counts as one byte, so
// 0xD6 followed by ";" (0x3B) does not swallow the semicolon. The result is at least index + 1 and
// at most the text's size, which keeps the scanning loops finite.
size_t NextCharIndex(std::string_view text, size_t index) {
    auto lead = static_cast<unsigned char>(text[index]);
    if (lead >= 0x81 && lead <= 0xFE && index + 1 < text.size()) {
        auto trail = static_cast<unsigned char>(text[index + 1]);
        if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
            return index + 2;
        }
    }
    return index + 1;
}

// Leading white space is included in the consumed count. An unset result here is not an error to
// report: it means that no keyword was found, and Translate then reads the same bytes as an
// expression statement.
ScriptValue ReadKeyword(std::string_view text, size_t* consumed) {
    size_t i = SkipSpace(text, 0);
    *consumed = i;
    if (i >= text.size()) {
        return ScriptValue();
    }
    if (text[i] == '{' || text[i] == '}') {
        *consumed = i + 1;
        return TextValue(text.substr(i, 1));
    }
    size_t j = i;
    while (j < text.size()) {
        char c = text[j];
        // Stopping at "{" lets a word written directly against its block end before the brace,
        // which the next read returns as a token of its own.
        if (IsSpace(c) || c == ';' || c == '(' || c == '{') {
            break;
        }
        j = NextCharIndex(text, j);
    }
    // A run of more than 16 bytes is taken as no keyword at all rather than cut, since a cut word
    // could match a keyword by accident.
    if (j - i > kKeywordLimit) {
        *consumed = 0;
        return ScriptValue();
    }
    std::string_view word = text.substr(i, j - i);
    // At most one space or ";" is swallowed. Line ends, tabs, "(" and "{" stay for the next scan,
    // so ReadCondition still finds its opening parenthesis.
    if (j < text.size() && (text[j] == ' ' || text[j] == ';')) {
        ++j;
    }
    *consumed = j;
    if (word.empty()) {
        return ScriptValue();
    }
    return TextValue(word);
}

ScriptValue ReadFunctionName(std::string_view text, size_t* consumed, ScriptValue* error) {
    size_t i = SkipSpace(text, 0);
    size_t j = i;
    // Stepping by single bytes is enough here: the delimiters are all below 0x40, the lowest trail
    // byte, so none can be half of a character. An empty name is returned as a success.
    while (j < text.size() && !IsDelimiter(text[j])) {
        ++j;
    }
    if (j - i > kNameLimit) {
        *consumed = 0;
        Fail(error, Words().name_too_long, text);
        return ScriptValue();
    }
    *consumed = j;
    return TextValue(text.substr(i, j - i));
}

// Matches nested parentheses by depth: (a(b)c) gives a(b)c and consumes 7 bytes, the outer pair
// included.
ScriptValue ReadCondition(std::string_view text, size_t* consumed, ScriptValue* error) {
    *consumed = 0;
    // The "(" must open the condition; one found further on belongs to another statement.
    size_t open = SkipSpace(text, 0);
    if (open < text.size() && text[open] == '(') {
        int depth = 0;
        // The closing parenthesis of a 1024-byte condition lies 1025 bytes after the opening one,
        // hence the extra 1. The bound also keeps an unclosed "(" from scanning the whole rest of
        // the script.
        for (size_t j = open; j < text.size() && j - open <= kConditionLimit + 1; ++j) {
            if (text[j] == '(') {
                ++depth;
            } else if (text[j] == ')' && --depth == 0) {
                size_t length = j - open - 1;
                if (length > kConditionLimit) {
                    break;
                }
                *consumed = j + 1;
                return TextValue(text.substr(open + 1, length));
            }
        }
    }
    // A missing "(", an unclosed one and an overlong condition all end here and share one failure
    // text.
    Fail(error, Words().condition_too_long, text);
    return ScriptValue();
}

// Swallows the "=" or ";" that ends the prefix, so the next scan starts at the expression. For " x
// = 1;" the token is x and 4 bytes are consumed. The length limit applies before trailing white
// space is trimmed.
ScriptValue ReadPrefix(std::string_view text, size_t* consumed, ScriptValue* error) {
    size_t i = SkipSpace(text, 0);
    size_t j = i;
    while (j < text.size() && text[j] != '=' && text[j] != ';') {
        ++j;
    }
    if (j - i > kPrefixLimit) {
        *consumed = 0;
        Fail(error, Words().prefix_too_long, text);
        return ScriptValue();
    }
    size_t end = j;
    while (end > i && IsSpace(text[end - 1])) {
        --end;
    }
    *consumed = j < text.size() ? j + 1 : j;
    return TextValue(text.substr(i, end - i));
}

ScriptValue ReadSuffix(std::string_view text, size_t* consumed, ScriptValue* error) {
    size_t i = SkipSpace(text, 0);
    size_t j = i;
    size_t end = i;
    bool quoted = false;
    // The variable end follows the last byte worth keeping: white space outside quotes does not
    // move it, quoted white space does. So "a b  ;" gives "a b" with 6 bytes consumed, inner space
    // kept and trailing spaces dropped.
    for (; j < text.size(); j = NextCharIndex(text, j)) {
        char c = text[j];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            break;
        } else if (!quoted && IsSpace(c)) {
            continue;
        }
        end = NextCharIndex(text, j);
    }
    if (j - i > kSuffixLimit) {
        *consumed = 0;
        Fail(error, Words().suffix_too_long, text);
        return ScriptValue();
    }
    *consumed = j < text.size() ? j + 1 : j;
    return TextValue(text.substr(i, end - i));
}

// Only commas outside quotes and nested parentheses separate arguments, so f(a,b),c counts as 2.
// An empty piece before a comma still counts: ",b" is 2 as well.
int CountArguments(std::string_view text) {
    int commas = 0;
    int depth = 0;
    bool quoted = false;
    size_t last = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (c == ',' && depth == 0) {
                ++commas;
                last = i + 1;
            }
        }
    }
    // The piece after the last comma counts when it holds something other than delimiters, which
    // is why a trailing comma adds no argument.
    for (size_t i = last; i < text.size(); ++i) {
        if (!IsDelimiter(text[i]) && !IsSpace(text[i])) {
            return commas + 1;
        }
    }
    return commas;
}

bool HasAssignment(std::string_view text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            // The view may run on to the end of the script, so the search must stop at this
            // statement's end; otherwise a later statement's "=" would make this one an
            // assignment.
            if (c == ';') {
                return false;
            }
            if (c == '=') {
                char before = i > 0 ? text[i - 1] : '\0';
                char after = i + 1 < text.size() ? text[i + 1] : '\0';
                // Both neighbours matter: in "==" the first sign is rejected by the byte after it
                // and the second by the byte before it.
                if (before != '>' && before != '<' && before != '=' && before != '!' &&
                    after != '=') {
                    return true;
                }
            }
        }
    }
    return false;
}

// On failure *position is left as it was, so a caller's loop has to stop on the unset result. The
// chunk runs through the first ";" found from the end word on.
ScriptValue ExtractNextScript(const ScriptValue& source, size_t* position) {
    const ScriptWords& w = Words();
    const std::string& text = source.text();
    if (*position > text.size()) {
        return ScriptValue();
    }
    size_t start = text.find(w.begin, *position);
    if (start == std::string::npos) {
        return ScriptValue();
    }
    // The end is looked for from the header on: a stray end word before it would otherwise
    // give a chunk that ends before it begins.
    size_t end = text.find(w.end, start);
    if (end == std::string::npos) {
        return ScriptValue();
    }
    size_t semicolon = text.find(';', end);
    if (semicolon == std::string::npos) {
        return ScriptValue();
    }
    *position = semicolon + 1;
    return TextValue(std::string_view(text).substr(start, semicolon + 1 - start));
}

void StripComments(ScriptValue* text) {
    const std::string& in = text->text();
    if (in.find("//") == std::string::npos) {
        return;
    }
    // One pass gives what repeated deletion gives: the byte before the first "//" is never
    // '/', so joining the text around a deleted comment cannot make a new one.
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        size_t comment = in.find("//", i);
        if (comment == std::string::npos) {
            out.append(in, i, std::string::npos);
            break;
        }
        out.append(in, i, comment - i);
        size_t lf = in.find('\n', comment);
        if (lf == std::string::npos) {
            break;
        }
        // The line feed goes with the comment, so the next line is joined to the text before it:
        // "a;//x", a line feed and "b;" become "a;b;".
        i = lf + 1;
    }
    // Type and flag are saved before Assign and restored after it, so that stripping changes the
    // text alone.
    uint8_t type = text->type();
    uint8_t flag = text->flag();
    text->Assign(out);
    text->SetType(type, flag);
}

// With no sink set the reason is lost, and the unset return value is the caller's one sign of
// failure.
void ScriptTranslator::ReportError(const std::string& text) const {
    if (sink_) {
        sink_(text);
    }
}

// The statement must come without its ";", which is added here.
std::string ScriptTranslator::Line(std::string_view statement) {
    std::string line = "       ";
    line.append(statement);
    line.append(";\r\n");
    return line;
}

// Walks the script once: pos is where the current statement begins and next where the following
// one does. A condition, target or expression text that cannot be read discards all output
// gathered so far.
ScriptValue ScriptTranslator::Translate(const ScriptValue& script) {
    const ScriptWords& w = Words();
    std::string_view text = script.text();
    // Moves a condition's result into the first temporary, which the following line then tests.
    // The two lines must stay adjacent, because expression code can use the same temporary.
    const std::string bind_temp = w.bind_in + " " + w.temporaries[0];
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t used = 0;
        ScriptValue keyword = ReadKeyword(text.substr(pos), &used);
        const std::string& k = keyword.text();
        size_t first = SkipSpace(text, pos);
        size_t next = pos + used;
        bool known = keyword.type() != ScriptValue::kUnset;

        if (known &&
            (k == w.begin || k == w.end || k == w.interpreter || k == w.bind_in ||
             k == w.push_out || k == w.local || k == w.global || k == w.function || k == w.jump ||
             k == w.label || k == w.operate || k == w.return_word || k == w.match)) {
            // Copied from the keyword through its ";" (the header and end not indented).
            size_t semicolon = FindOutside(text, ';', first);
            // A last statement without ";" takes the rest of the text and is given one below,
            // keeping the output uniform.
            size_t end = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
            if (k != w.begin && k != w.end) {
                out.append("       ");
            }
            out.append(text.substr(first, end - first));
            if (semicolon == std::string_view::npos) {
                out.push_back(';');
            }
            out.append("\r\n");
            next = end;
        } else if (known && IsControlWord(k)) {
            out.append(Line(k));
        } else if (known && k == w.else_word) {
            out.append(Line(k));
        } else if (known && (k == w.if_word || k == w.or_if || k == w.while_word)) {
            ScriptValue error;
            size_t condition_used = 0;
            ScriptValue condition = ReadCondition(text.substr(next), &condition_used, &error);
            if (condition.type() == ScriptValue::kUnset) {
                ReportError(error.text());
                return ScriptValue();
            }
            size_t head_end = next + condition_used;
            bool loop = k == w.while_word;
            if (loop) {
                // Placed ahead of the condition's code, because a loop has to compute its test
                // again on each pass.
                out.append(Line(kWhileStart));
            }
            out.append(CompileExpression(condition.text() + ";").text());
            out.append(Line(bind_temp));
            out.append(Line(k + " " + w.temporaries[0]));
            next = head_end;
            if (loop) {
                // The loop's "{" is dropped: its block entry is the loop's own.
                size_t brace = FindOutside(text, '{', head_end);
                next = brace == std::string_view::npos ? text.size() : brace + 1;
            }
        } else if (known && k == w.for_word) {
            ScriptValue error;
            size_t head_used = 0;
            ScriptValue head_value = ReadCondition(text.substr(next), &head_used, &error);
            if (head_value.type() == ScriptValue::kUnset) {
                ReportError(error.text());
                return ScriptValue();
            }
            // The views of all three loop parts point into head_value, so it must live until they
            // have been compiled.
            std::string_view head = head_value.text();
            // init; test; step -- a part that is missing is empty.
            size_t first_semicolon = FindOutside(head, ';', 0);
            size_t second_semicolon = first_semicolon == std::string_view::npos
                                          ? std::string_view::npos
                                          : FindOutside(head, ';', first_semicolon + 1);
            // init and test keep their ";" while step has none. For "i=0;i<3;i=i+1" the semicolons
            // are at 3 and 7, giving "i=0;", "i<3;" and "i=i+1".
            std::string_view init = head.substr(
                0, first_semicolon == std::string_view::npos ? head.size() : first_semicolon + 1);
            std::string_view test;
            std::string_view step;
            if (first_semicolon != std::string_view::npos) {
                size_t test_end =
                    second_semicolon == std::string_view::npos ? head.size() : second_semicolon + 1;
                test = head.substr(first_semicolon + 1, test_end - first_semicolon - 1);
                if (second_semicolon != std::string_view::npos) {
                    step = head.substr(second_semicolon + 1);
                }
            }
            ScriptValue init_code = CompileStatement(init);
            if (init_code.type() == ScriptValue::kUnset) {
                return ScriptValue();
            }
            ScriptValue step_code = CompileStatement(step);
            if (step_code.type() == ScriptValue::kUnset) {
                return ScriptValue();
            }
            std::string test_text(test);
            // A test that is missing or has no second semicolon still needs the terminator
            // CompileExpression expects; an empty test becomes ";" alone.
            if (test_text.find(';') == std::string::npos) {
                test_text.push_back(';');
            }
            // The step is emitted before the test although the source has it last. The two markers
            // enclose its lines and set them apart from the test.
            out.append(init_code.text());
            out.append(Line(kForStart));
            out.append(step_code.text());
            out.append(Line(kForBegin));
            out.append(CompileExpression(test_text).text());
            out.append(Line(bind_temp));
            out.append(Line(std::string(kForIf) + " " + w.temporaries[0]));
            size_t head_end = next + head_used;
            // The opening brace is consumed here too, and nothing between the header and it is
            // emitted. With no brace ahead, translation ends at this loop.
            size_t brace = FindOutside(text, '{', head_end);
            next = brace == std::string_view::npos ? text.size() : brace + 1;
        } else {
            // An assignment or an expression statement, read from the statement's first byte.
            size_t used = 0;
            // Reads again from pos, not from after the keyword, since ReadKeyword may have taken
            // part of the statement: in "x=1;" it takes all of "x=1".
            ScriptValue code = CompileStatement(text.substr(pos), &used);
            if (code.type() == ScriptValue::kUnset) {
                return ScriptValue();
            }
            out.append(code.text());
            next = pos + used;
        }
        // Forces at least one byte of progress, so the loop ends whatever position a branch
        // leaves.
        pos = next > pos ? next : pos + 1;
    }
    ScriptValue result;
    result.Assign(out);
    return result;
}

// For "x = 1 + 2;" the prefix takes 3 bytes and the suffix 7, so used becomes 10; the code
// computes 1 + 2 and then binds it to x. Without an assignment the prefix takes 0 bytes and the
// whole statement is the suffix.
ScriptValue ScriptTranslator::CompileStatement(std::string_view statement, size_t* used) {
    const ScriptWords& w = Words();
    size_t target_used = 0;
    std::string target;
    bool assignment = HasAssignment(statement);
    ScriptValue error;
    if (assignment) {
        ScriptValue prefix = ReadPrefix(statement, &target_used, &error);
        if (prefix.type() == ScriptValue::kUnset) {
            ReportError(error.text());
            return ScriptValue();
        }
        target = prefix.text();
    }
    size_t suffix_used = 0;
    ScriptValue suffix = ReadSuffix(statement.substr(target_used), &suffix_used, &error);
    if (suffix.type() == ScriptValue::kUnset) {
        ReportError(error.text());
        return ScriptValue();
    }
    // ReadSuffix has removed the ";", so it is put back. The value's code comes first because the
    // bind line added below stores its result.
    std::string code = CompileExpression(suffix.text() + ";").text();
    if (assignment) {
        code.append(Line(w.bind_in + " " + target));
    }
    // Written on success alone; after a failure the caller's count is unchanged.
    if (used) {
        *used = target_used + suffix_used;
    }
    ScriptValue result;
    result.Assign(code);
    return result;
}
