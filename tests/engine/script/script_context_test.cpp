/*
 * Runs short scripts through the translator and the script context and checks the variables,
 * errors and calls that result. ScriptRun wraps a body in a script header and end, translates and
 * loads it, then steps the context until the status is neither next nor call. A few tests load or
 * push text directly, to reach input the translator would not produce. Literals are written in
 * UTF-8: G converts them to the text the engine works on, and U converts results back for
 * comparison.
 */
#include "engine/script/script_context.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/script/script_translator.h"
#include "tests/engine/script/script_test_util.h"

namespace {

// A script body translated and loaded into a context, then stepped until it stops. Calls
// (12000) are passed over: these tests need no host.
struct ScriptRun {
    // Declared before the context, which keeps a pointer to it.
    ScriptVariables globals;
    ScriptContext context{&globals};
    int status = 0;
    int steps = 0;

    // The script is named t, which is why that letter appears in the expected error messages.
    // False means that either the translation gave no text or the context refused it.
    bool Load(std::string_view body_utf8, std::string_view params = "") {
        ScriptTranslator translator;
        ScriptValue source;
        source.Assign(G("脚本开始 t(" + std::string(params) + ");\r\n" + std::string(body_utf8) +
                        "\r\n脚本结束;"));
        ScriptValue code = translator.Translate(source);
        return code.type() == ScriptValue::kText && context.Load(code);
    }
    // The limit stops a script that never ends; such a run leaves steps at 100000. Calling this
    // after single steps goes on from where the context stands.
    int Go() {
        for (steps = 0; steps < 100000; ++steps) {
            status = context.Step();
            if (status != kScriptNext && status != kScriptCall) {
                break;
            }
        }
        return status;
    }
    std::string Local(std::string_view name) const {
        auto it = context.locals().find(G(name));
        return it == context.locals().end() ? "<none>" : U(it->second.text());
    }
    std::string Error() const { return U(context.error().text()); }
};

// Each body runs to its end, and then one variable is compared. Worked values: the counting loop
// adds 0, 1, 2 and 3 to give 6, and a loop left at i == 3 has set j to 2 last. 6 & 3 | 8 is 2 | 8,
// so 10. After the character mode statement 10 < 9 is TRUE, because the texts are compared and "1"
// sorts before "9".
TEST(ScriptContextTest, StatementsGiveTheirValues) {
    struct Case {
        const char* body;
        const char* variable;
        // Compared as text whatever the kind of value: truth values read TRUE or FALSE, and 1.5 +
        // 2 reads 3.500000, or 3 after the integer mode statement.
        const char* value;
    } cases[] = {
        {"变量 a = TRUE; 如果 (a) { x = 1; } 否则 { x = 2; }", "x", "1"},
        {"变量 a = FALSE; 如果 (a) { x = 1; } 否则 { x = 2; }", "x", "2"},
        {"变量 a = 0; 如果 (a) { x = 1; } 或者 (1) { x = 3; }", "x", "3"},
        {"i = 0; 当 (i < 5) { i = i + 1; }", "i", "5"},
        {"s = 0; 从 (i = 0; i < 4; i = i + 1) { s = s + i; }", "s", "6"},
        {"i = 0; 当 (i < 10) { i = i + 1; 如果 (i == 3) { 跳出; } 如果 (i) { j = i; } } k = i;",
         "k", "3"},
        {"i = 0; 当 (i < 10) { i = i + 1; 如果 (i == 3) { 跳出; } 如果 (i) { j = i; } }", "j", "2"},
        {"从 (i = 0; i < 9; i = i + 1) { 如果 (i == 4) { { 跳出; } } } k = i;", "k", "4"},
        {"整数; x = 1.5 + 2;", "x", "3"},
        {"x = 1.5 + 2;", "x", "3.500000"},
        {"x = 1 <= 2;", "x", "TRUE"},
        {"x = 2 <= 2;", "x", "TRUE"},
        {"x = 3 <= 2;", "x", "FALSE"},
        {"x = 1.5 > 1;", "x", "TRUE"},
        {"x = 2 > 10;", "x", "FALSE"},
        {"x = b > a;", "x", "TRUE"},
        {"x = 7 % 0;", "x", "0"},
        {"传出 -2147483648,-1; 运算 %; 传入 x;", "x", "0"},
        {"x = 7 % 3;", "x", "1"},
        {"x = 6 & 3 | 8;", "x", "10"},
        {"x = 1 && 0 || 1;", "x", "TRUE"},
        {"x = 5 - -2;", "x", "7"},
        {"x = 2 * -3 + 1;", "x", "-5"},
        {"字符; x = 10 < 9;", "x", "TRUE"},
        {"变量 v = 1; 匹配 v; 标记 12; x = 12; 返回; 标记 1; x = 1; 返回; 匹配完毕;", "x", "1"},
        {"变量 v = 9; 匹配 v; 标记 1; x = 1; 匹配完毕; x = 0;", "x", "0"},
        {"i = 0; 标记 L; i = i + 1; 如果 (i < 20) { 跳转 L; }", "i", "20"},
        {"x = 1; 跳转 L; x = 2; 标记 L;", "x", "2"},
        {"变量 名字 = \"你好, 世界\";", "名字", "\"你好, 世界\""},
        {"传出 \"a,b\", c; 传入 p, q;", "p", "a,b"},
        {"解释器 1.0; 变量 x;", "x", ""},
        // Characters whose second GBK byte is '}' or '|' are not taken for them.
        {"变量 a = 0; 如果 (a) { 倉 = 1; } x = 2;", "x", "2"},
        {"東 = 5; x = 東 + 1;", "x", "6"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(c.body)) << c.body;
        EXPECT_EQ(run.Go(), kScriptEnded) << c.body << ": " << run.Error();
        EXPECT_EQ(run.Local(c.variable), c.value) << c.body;
        // Leaving a loop or block by a break, a jump or a match must close the blocks it leaves,
        // however deep, or they would count towards the nesting limit.
        EXPECT_EQ(run.context.block_count(), 0) << c.body;
    }
}

TEST(ScriptContextTest, BlocksNestTwelveDeepAndLoopsLeaveNoEntries) {
    // nested(2) gives "{ { x = 1; } } ".
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) {
            s += "{ ";
        }
        s += "x = 1; ";
        for (int i = 0; i < depth; ++i) {
            s += "} ";
        }
        return s;
    };
    ScriptRun twelve;
    ASSERT_TRUE(twelve.Load(nested(12)));
    EXPECT_EQ(twelve.Go(), kScriptEnded);
    // The thirteenth open block is one too many. The text still loads; the error comes while it
    // runs.
    ScriptRun thirteen;
    ASSERT_TRUE(thirteen.Load(nested(13)));
    EXPECT_EQ(thirteen.Go(), kScriptError);
    EXPECT_EQ(thirteen.Error(), "段落嵌套过多!");

    std::string loops;
    // Each round has one loop that ends by its condition and one left by a break. Fifteen rounds
    // make 30 loops, well above the limit of twelve, so entries left behind would end the run with
    // the nesting error.
    for (int i = 0; i < 15; ++i) {
        loops += "i = 0; 当 (i < 2) { i = i + 1; } 从 (j = 0; j < 2; j = j + 1) { 跳出; } ";
    }
    ScriptRun run;
    ASSERT_TRUE(run.Load(loops));
    EXPECT_EQ(run.Go(), kScriptEnded) << run.Error();
}

TEST(ScriptContextTest, FailuresNameTheirCause) {
    struct Case {
        const char* body;
        // Only the start of the message, since some messages go on with details after it.
        const char* error_start;
    } cases[] = {
        {"}", "右括号匹配错误!少了一个左括号,大哥!"},
        {"变量 a = 0; 如果 (a) { x = 1;", "条件句括号匹配错误!"},
        {"变量 a = TRUE; 如果 (a) { } 否则 { x = 1;", "条件句Else括号匹配错误!"},
        {"i = 0; 当 (i) { x = 1;", "While条件句括号匹配错误!"},
        {"否则 { }", "Else语法错误，缺乏前置条件"},
        {"传出 1; 运算 +;", "运算传入参数不能小于2,"},
        {"传出 1,2; 运算 ^;", "无法匹配的运算操作符^!"},
        {"传出 1; 传入 a, b;", "t:GetParamValue错误,传入参数不足!"},
        {"传出 1,2; 传入 a,,b;", "传入：接受参数名不能为空!"},
        {"解释器 1.5;", "脚本版本号过高,请换用更高级的脚本解释器!"},
        {"匹配 x; 标记 1;", "匹配错误，没有正确的结束语."},
        {"传出 ,; 传入 v; 匹配 v; 匹配完毕;", "匹配语句不能匹配空."},
        {"全局变量 g = 1; 全局变量 g = 2;", "脚本t全局变量g重复定义!"},
        // A text joined to itself doubles each turn: it stops at its limit, not at memory's.
        {"变量 c = TRUE; 变量 s = ab; 当 (c) { s = s + s; }", "运算结果过长!t"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        // Every body here translates and loads, even with a bracket missing: the faults show up
        // only when the statement runs.
        ASSERT_TRUE(run.Load(c.body)) << c.body;
        EXPECT_EQ(run.Go(), kScriptError) << c.body;
        // rfind with position 0 tests whether the message begins with the expected text.
        EXPECT_EQ(run.Error().rfind(c.error_start, 0), 0u) << c.body << ": " << run.Error();
    }
    // A text no translator makes: an unknown word.
    ScriptContext raw;
    ScriptValue text;
    text.Assign(G("脚本开始 r();\r\n       乱码;\r\n脚本结束;\r\n"));
    ASSERT_TRUE(raw.Load(text));
    int status = 0;
    while ((status = raw.Step()) == kScriptNext) {
    }
    EXPECT_EQ(status, kScriptError);
    EXPECT_EQ(U(raw.error().text()), "脚本调用了一个无法识别的符号:乱码!");
}

TEST(ScriptContextTest, GlobalsAreSharedAndAScriptStartedTwiceFails) {
    ScriptRun first;
    ASSERT_TRUE(first.Load("全局变量 g = 7;"));
    // Copied before the first run, so both contexts start at the beginning and share one set of
    // globals.
    ScriptContext second(first.context);  // the same script started again
    EXPECT_EQ(first.Go(), kScriptEnded);
    EXPECT_EQ(U(first.globals.at(G("g")).text()), "7");
    int status = 0;
    while ((status = second.Step()) == kScriptNext) {
    }
    // The first run has already defined g, so the second fails on the same statement. The value 7
    // stays as it was.
    EXPECT_EQ(status, kScriptError);
    EXPECT_EQ(U(second.error().text()), "脚本t全局变量g重复定义!");
    EXPECT_EQ(U(second.GetVariable(G("g")).text()), "7");
    // An unknown name gives the name itself. This is what lets bare words serve as text, as in x =
    // b > a above.
    EXPECT_EQ(U(second.GetVariable(G("无")).text()), "无");
}

TEST(ScriptContextTest, OperandListsAndArgumentTexts) {
    ScriptRun run;
    ASSERT_TRUE(run.Load("变量 v = 5; 传出 a,,\"x, y\",v;"));
    EXPECT_EQ(run.Go(), kScriptEnded);
    // The empty place between the two commas counts as a value of its own, left unset. The quotes
    // are removed, and v is replaced by its value 5.
    ASSERT_EQ(run.context.ValueCount(), 4u);
    EXPECT_EQ(run.context.ValueAt(0).text(), "a");
    EXPECT_EQ(run.context.ValueAt(1).type(), ScriptValue::kUnset);
    EXPECT_EQ(run.context.ValueAt(1).text(), "");
    EXPECT_EQ(run.context.ValueAt(2).text(), "x, y");
    EXPECT_EQ(run.context.ValueAt(3).text(), "5");
    // An index past the end gives an unset value and not an error.
    EXPECT_EQ(run.context.ValueAt(9).type(), ScriptValue::kUnset);
    EXPECT_EQ(run.context.JoinValues(), "a,,x, y,5");

    // Argument texts follow other rules than the statement above. Quotes stay but still protect a
    // comma, blanks are dropped before a value and kept after it, and a comma at the very end adds
    // no value.
    struct Case {
        const char* text;
        std::vector<std::string> values;
    } cases[] = {
        {"1, 2", {"1", "2"}}, {" a ,  b  ", {"a", "b  "}}, {"\"p, q\", r", {"\"p, q\"", "r"}},
        {"a,", {"a"}},        {"a,,b", {"a", "", "b"}},    {"", {}},
    };
    for (const Case& c : cases) {
        ScriptContext context;
        EXPECT_EQ(context.PushArgumentText(c.text), c.values.size()) << c.text;
        std::vector<std::string> got;
        for (size_t i = 0; i < context.ValueCount(); ++i) {
            // An empty argument is an empty text here, where the statement leaves the value unset.
            EXPECT_EQ(context.ValueAt(i).type(), ScriptValue::kText);
            got.push_back(context.ValueAt(i).text());
        }
        EXPECT_EQ(got, c.values) << c.text;
    }
}

TEST(ScriptContextTest, HeaderParametersAndCalls) {
    ScriptRun run;
    ASSERT_TRUE(run.Load("函数 f; 变量 n = g; 函数 @n;", "a, b"));
    EXPECT_EQ(U(run.context.name().text()), "t");
    EXPECT_EQ(run.context.parameter_count(), 2);
    // Has to come before the first step, because the header takes its parameters from the values
    // already pushed.
    run.context.PushArgumentText("1,2");
    EXPECT_EQ(run.context.Step(), kScriptNext);  // the header binds a and b
    EXPECT_EQ(run.Local("a"), "1");
    EXPECT_EQ(run.Local("b"), "2");
    // The context does not make the call itself: it stops with this status and leaves the name for
    // the host, and the next step goes on after the call.
    EXPECT_EQ(run.context.Step(), kScriptCall);
    EXPECT_EQ(run.context.function_name().text(), "f");
    EXPECT_EQ(run.context.Step(), kScriptNext);
    // The @ makes the call use the value of n, so the function is g and not n.
    EXPECT_EQ(run.context.Step(), kScriptCall);
    EXPECT_EQ(run.context.function_name().text(), "g");
    EXPECT_EQ(run.Go(), kScriptEnded);

    ScriptContext unnamed;
    ScriptValue text;
    text.Assign(G("脚本开始 ();\r\n脚本结束;\r\n"));
    EXPECT_FALSE(unnamed.Load(text));
    EXPECT_EQ(U(unnamed.error().text()), "脚本名为空!");
    text.Assign(G("脚本开始 n;\r\n脚本结束;\r\n"));
    // A header without parentheses is refused as well, even though it has a name.
    EXPECT_FALSE(unnamed.Load(text));
}

// A label shares its name with the variables, so a script can replace its position with any
// number: far past the end, negative, or in the middle of the text.
TEST(ScriptContextTest, LabelsOverwrittenByTheScriptStayInsideTheText) {
    for (const char* body :
         {"标记 L; 变量 L = 999999; 跳转 L; x = 1;", "标记 L; 变量 L = -1; 跳转 L; x = 1;",
          "标记 L; 变量 L = 25; 跳转 L; x = \"{ } ;\";", "标记 L; 变量 L = 3; 跳转 L;"}) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(body)) << body;
        // The outcome is left open on purpose of the check below: it matters only that the run
        // stops by itself before the step limit.
        run.Go();
        EXPECT_LT(run.steps, 100000) << body;
    }
}

}  // namespace
