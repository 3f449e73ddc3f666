// The words and texts of the script language as GBK bytes. Sources are GBK and keywords
// compare byte for byte, so every keyword and message is kept in that form once, converted
// from the readable spelling on first use.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

struct ScriptWords {
    ScriptWords();

    // Statement keywords.
    std::string begin, end, interpreter, local, global, bind_in, push_out, function, operate;
    std::string label, jump, match, match_end, return_word, parallel, default_type, integer;
    std::string decimal, text, handle, break_word, if_word, or_if, else_word, while_word;
    std::string for_word;
    // The compiler's temporaries, in the order they are handed out.
    std::string temporaries[5];

    // Scanner and compiler failures.
    std::string name_too_long, condition_too_long, prefix_too_long, suffix_too_long;
    std::string paren_mismatch;
    // Statement failures.
    std::string empty_name, duplicate_global, too_few_bound, empty_bound_name;
    std::string version_too_high, else_without_condition, blocks_too_deep, stray_close;
    std::string unknown_symbol, operate_too_few, unknown_operator, if_unclosed, else_unclosed;
    std::string result_too_long;
    std::string while_unclosed, break_failed, match_empty, match_unclosed;
    // Host failures.
    std::string run_missing, unsupported_function, call_too_few, call_failed, call_bad_argument,
        call_interrupted;
};

// The one table, built on first use.
const ScriptWords& Words();

// Replaces each "%s" of a message in order by the next argument; surplus "%s" become empty.
std::string FormatScriptText(std::string_view format, std::initializer_list<std::string_view> args);
