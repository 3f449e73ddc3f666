/*
 * Checks how script source becomes the line-by-line statements that the host runs, from whole
 * scripts down to single tokens. Small helpers convert the UTF-8 test text to GBK, run a
 * translator and bring code and error texts back as UTF-8. Statements and JoinStatements then
 * reduce the code to one line joined with " / ", so that the case tables stay readable. Translate
 * and Compile build a new translator per call, so temporaries start again at 缓存0 and the cases do
 * not affect one another. The remaining tests call the scanning functions directly and check both
 * the text read and the number of bytes used.
 */
#include "engine/script/script_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/script_value.h"
#include "tests/engine/script/script_test_util.h"

namespace {

ScriptValue Source(std::string_view utf8) {
    ScriptValue value;
    value.Assign(G(utf8));
    return value;
}

// When translation fails, code is of type kUnset and errors holds the reason. On success code is
// kText and errors is empty.
struct Translation {
    ScriptValue code;
    std::vector<std::string> errors;  // UTF-8
};

Translation Translate(std::string_view utf8) {
    Translation result;
    // The callback writes into result by reference, which works because result is declared before
    // the translator and outlives it. The texts arrive in GBK.
    ScriptTranslator translator([&](const std::string& text) { result.errors.push_back(U(text)); });
    result.code = translator.Translate(Source(utf8));
    return result;
}

// Both pointers may be null when a test does not need them. The type matters when the returned
// string is empty: "a +;" gives no code because it failed (kUnset), while "a = b;" gives none but
// is still kText.
std::string Compile(std::string_view utf8, int* type = nullptr,
                    std::vector<std::string>* errors = nullptr) {
    ScriptTranslator translator([&](const std::string& text) {
        if (errors) {
            errors->push_back(U(text));
        }
    });
    ScriptValue code = translator.CompileExpression(G(utf8));
    if (type) {
        *type = code.type();
    }
    return JoinStatements(Statements(code.text()));
}

TEST(ScriptTranslatorTest, WorkedExampleGivesItsLinesExactly) {
    Translation t = Translate(kWorkedExample);
    ASSERT_EQ(t.code.type(), ScriptValue::kText);
    EXPECT_TRUE(t.errors.empty());
    // Compared as raw text, with indentation, line ends and the header and end lines, which
    // Statements would strip or mark. This is the test that fixes the exact layout.
    EXPECT_EQ(U(t.code.text()), kWorkedExampleCode);
}

// In a 从 loop the step is placed before the condition, between %ForStart% and %ForBeGin%. A
// keyword counts only as a whole word, so 如果x is a plain name. For "x = f();" the result goes
// straight into x, but in "x = f() + 1;" it is first kept in 缓存0 because the sum still needs it.
TEST(ScriptTranslatorTest, StatementForms) {
    struct Case {
        const char* source;
        const char* statements;
    } cases[] = {
        {"如果(a>b){", "传出 a,b / 运算 > / 传入 缓存0 / 如果 缓存0 / {"},
        {"如果 (a > b) {", "传出 a,b / 运算 > / 传入 缓存0 / 如果 缓存0 / {"},
        {"从 \r\n ( i = 0; i < 3; i = i + 1 ) {",
         "传出 0 / 传入 i / %ForStart% / 传出 i,1 / 运算 + / 传入 i / %ForBeGin% / 传出 i,3 / "
         "运算 < / 传入 缓存0 / %ForIF% 缓存0"},
        {"从(i=0;i<3;f(i)){",
         "传出 0 / 传入 i / %ForStart% / 传出 i / 函数 f / %ForBeGin% / "
         "传出 i,3 / 运算 < / 传入 缓存0 / %ForIF% 缓存0"},
        {"当 (n) { 跳出; }", "%WhileStart% / 传出 n / 传入 缓存0 / 当 缓存0 / 跳出 / }"},
        {"如果x = 1;", "传出 1 / 传入 如果x"},
        {"f(a != b);", "传出 a,b / 运算 != / 传入 缓存0 / 传出 缓存0 / 函数 f"},
        {"或者 (c) {} 否则 {}", "传出 c / 传入 缓存0 / 或者 缓存0 / { / } / 否则 / { / }"},
        {"变量 s = \"a;b\";\t传出 \"x;y\", 2;", "变量 s = \"a;b\" / 传出 \"x;y\", 2"},
        {"并行; 整数; 小数; 字符; 句柄; 默认类型; 匹配 v; 匹配完毕; 返回;",
         "并行 / 整数 / 小数 / 字符 / 句柄 / 默认类型 / 匹配 v / 匹配完毕 / 返回"},
        {"传入\ta, b;", "传入\ta, b"},
        {"x = f() + 1;", "函数 f / 传入 缓存0 / 传出 缓存0,1 / 运算 + / 传入 x"},
        {"x = f();", "函数 f / 传入 x"},
    };
    for (const Case& c : cases) {
        Translation t = Translate(c.source);
        EXPECT_EQ(t.code.type(), ScriptValue::kText) << c.source;
        EXPECT_EQ(JoinStatements(Statements(t.code.text())), c.statements) << c.source;
        EXPECT_TRUE(t.errors.empty()) << c.source;
    }
}

// A condition with a missing parenthesis gives the same 条件超长 text as one that is really too long.
// The limit for a condition is 1024 bytes: 1025 fails here and 1024 is accepted at the end.
TEST(ScriptTranslatorTest, MalformedStatementsFailWithTheirText) {
    std::string long_name(257, 'n');
    std::string long_value(1025, 'v');
    struct Case {
        std::string source;
        std::string error_start;
    } cases[] = {
        {"如果 (a > b {\r\n}\r\n", "条件超长:(a > b {"},
        {"如果 a > b {}", "条件超长:a > b {}"},
        {"当 x;", "条件超长:x;"},
        {"从 (i = 0; i < 3", "条件超长:(i = 0"},
        {"如果 (" + std::string(1025, 'a') + ") {}", "条件超长:("},
        {long_name + " = 1;", "前缀超长:nnnn"},
        {"x = " + long_value + ";", "后缀超长: vvvv"},
    };
    for (const Case& c : cases) {
        Translation t = Translate(c.source);
        EXPECT_EQ(t.code.type(), ScriptValue::kUnset) << c.source;
        ASSERT_EQ(t.errors.size(), 1u) << c.source;
        // With position 0, rfind can match only at the very start, so this is a prefix test. The
        // long remainder of the text is not compared.
        EXPECT_EQ(t.errors[0].rfind(c.error_start, 0), 0u) << t.errors[0];
    }
    // A condition of exactly the limit still reads.
    Translation fits = Translate("如果 (" + std::string(1024, 'a') + ") {}");
    EXPECT_EQ(fits.code.type(), ScriptValue::kText);
}

// A chunk runs from 脚本开始 to the ";" after 脚本结束, with spaces before that ";" kept, and text between
// scripts is skipped. The last script, c(), has no end word, so the call returns kUnset and the
// loop stops.
TEST(ScriptTranslatorTest, ScriptsAreCutFromASource) {
    ScriptValue source = Source(
        "前言 脚本开始 a(); 返回; 脚本结束; 中间的字 脚本开始 b(x); 脚本结束 ; 尾巴 脚本开始 c();");
    // ExtractNextScript moves this forward past each chunk it returns. It belongs to one source
    // and has to be set back to 0 before another is read.
    size_t position = 0;
    std::vector<std::string> chunks;
    for (ScriptValue chunk = ExtractNextScript(source, &position);
         chunk.type() != ScriptValue::kUnset; chunk = ExtractNextScript(source, &position)) {
        EXPECT_EQ(chunk.type(), ScriptValue::kText);
        chunks.push_back(U(chunk.text()));
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"脚本开始 a(); 返回; 脚本结束;",
                                                "脚本开始 b(x); 脚本结束 ;"}));

    // An end word before the header does not make a chunk that ends before it begins.
    ScriptValue stray = Source("脚本结束; 脚本开始 d(); 脚本结束;");
    position = 0;
    EXPECT_EQ(U(ExtractNextScript(stray, &position).text()), "脚本开始 d(); 脚本结束;");
}

// The line end is removed together with the comment, so the next line joins the current one:
// "a///b\nc//d\n//e" becomes "ac". Lines without a comment keep theirs.
TEST(ScriptTranslatorTest, CommentsRunToTheLineEndEvenInsideQuotes) {
    struct Case {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"a;// 注释\r\nb;", "a;b;"},
        {"a;\r\nb; // 最后一行", "a;\r\nb; "},
        {"变量 s = \"http://x\";\r\n返回;", "变量 s = \"http:返回;"},
        {"a///b\nc//d\n//e", "ac"},
        {"没有注释", "没有注释"},
    };
    for (const Case& c : cases) {
        ScriptValue text = Source(c.text);
        StripComments(&text);
        EXPECT_EQ(U(text.text()), c.stripped) << c.text;
    }
}

TEST(ScriptTranslatorTest, ScannersAndCounts) {
    EXPECT_EQ(CountArguments(""), 0);
    // A trailing comma does not start another argument. In the next line, commas inside
    // parentheses or quotes do not separate either, which makes 3 and not 5.
    EXPECT_EQ(CountArguments("a,"), 1);
    EXPECT_EQ(CountArguments("a, g(b, c), \"d,e\""), 3);
    EXPECT_EQ(CountArguments("  "), 0);
    EXPECT_TRUE(HasAssignment("x = a == b;"));
    // An "=" that is part of a comparison, inside quotes or after the first ";" does not make the
    // statement an assignment.
    for (const char* text : {"a == b;", "a <= b;", "a >= b;", "a != b;", "f(\"=\");", "a; b = 1"}) {
        EXPECT_FALSE(HasAssignment(text)) << text;
    }
    size_t used = 0;
    EXPECT_EQ(U(ReadKeyword(G("  如果(x)"), &used).text()), "如果");
    // Counted in GBK bytes: two spaces and two characters of two bytes each.
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(ReadKeyword(G("返回;"), &used).text(), G("返回"));
    EXPECT_EQ(used, 5u);  // the ";" goes with it
    // A word of 17 characters is too long for a keyword. Nothing is consumed then, so the caller
    // can read the same text in another way.
    EXPECT_EQ(ReadKeyword(std::string(17, 'k') + ";", &used).type(), ScriptValue::kUnset);
    EXPECT_EQ(used, 0u);
    ScriptValue error;
    EXPECT_EQ(ReadFunctionName(std::string(33, 'f') + "()", &used, &error).type(),
              ScriptValue::kUnset);
    EXPECT_EQ(U(error.text()).rfind("函数名超长:fff", 0), 0u);
    EXPECT_EQ(ReadSuffix(" \"a; \" b  ;rest", &used, nullptr).text(), "\"a; \" b");
    // The ";" inside the quotes does not end the value. The count takes in the leading space, the
    // trailing spaces and the closing ";", while the returned text is trimmed.
    EXPECT_EQ(used, 11u);
    EXPECT_EQ(ReadPrefix(" name  = 1", &used, nullptr).text(), "name");
    // One space, four letters, two spaces and the "=", so reading can go on directly with the
    // value.
    EXPECT_EQ(used, 8u);
}

// The last result is not stored in a temporary, which leaves it to the caller where to put it.
// Temporaries are reused once read: in the case with "||", 缓存0 holds a || b to the end, while 缓存1
// first holds c % 2 and then the comparison made from it. A prefix minus is compiled as 0 minus
// the operand.
TEST(ScriptCompilerTest, Outputs) {
    struct Case {
        const char* expression;
        const char* statements;
    } cases[] = {
        {"a + b * c;", "传出 b,c / 运算 * / 传入 缓存0 / 传出 a,缓存0 / 运算 +"},
        {"f(g(a), b);", "传出 a / 函数 g / 传入 缓存0 / 传出 缓存0,b / 函数 f"},
        {"x;", "传出 x"},
        {"-x;", "传出 0,x / 运算 -"},
        {"a - b - c;", "传出 a,b / 运算 - / 传入 缓存0 / 传出 缓存0,c / 运算 -"},
        {"a / f(x);", "传出 x / 函数 f / 传入 缓存0 / 传出 a,缓存0 / 运算 /"},
        {"a * f (x);", "传出 x / 函数 f / 传入 缓存0 / 传出 a,缓存0 / 运算 *"},
        {"a * (b + c;", "传出 b,c / 运算 + / 传入 缓存0 / 传出 a,缓存0"},
        {"(a || b) && c % 2 <= d;",
         "传出 a,b / 运算 || / 传入 缓存0 / 传出 c,2 / 运算 % / 传入 缓存1 / 传出 缓存1,d / "
         "运算 <= / 传入 缓存1 / 传出 缓存0,缓存1 / 运算 &&"},
        {"\"a, b+c\" + d;", "传出 \"a, b+c\",d / 运算 +"},
        {"f(\"x)y\", 名字);", "传出 \"x)y\",名字 / 函数 f"},
        {"a\r\n+ b;", "传出 a,b / 运算 +"},
        // A prefix minus binds to its operand.
        {"a - -b;", "传出 0,b / 运算 - / 传入 缓存0 / 传出 a,缓存0 / 运算 -"},
        {"a * -b;", "传出 0,b / 运算 - / 传入 缓存0 / 传出 a,缓存0 / 运算 *"},
        {"-2 * 3;", "传出 0,2 / 运算 - / 传入 缓存0 / 传出 缓存0,3 / 运算 *"},
        {"f(-x, y);", "传出 0,x / 运算 - / 传入 缓存0 / 传出 缓存0,y / 函数 f"},
        // A call without arguments keeps its result when more follows.
        {"f();", "函数 f"},
        {"f() + 1;", "函数 f / 传入 缓存0 / 传出 缓存0,1 / 运算 +"},
        {"g(f());", "函数 f / 传入 缓存0 / 传出 缓存0 / 函数 g"},
        {"跳出;", "跳出"},
    };
    for (const Case& c : cases) {
        int type = -1;
        EXPECT_EQ(Compile(c.expression, &type), c.statements) << c.expression;
        EXPECT_EQ(type, ScriptValue::kText) << c.expression;
    }
}

TEST(ScriptCompilerTest, FailuresGiveNoCode) {
    // Each left factor has to be kept until the right side is done, so a+b, c+d, e+f, g+h and i+j
    // occupy five temporaries at once, which still fits. The next expression adds one more pair
    // and fails.
    std::string five = "(a+b)*((c+d)*((e+f)*((g+h)*(i+j))));";
    std::string six = "(a+b)*((c+d)*((e+f)*((g+h)*((i+j)*(k+l)))));";
    // Leaves 41 opening parentheses waiting at the same time, before the a is even read.
    std::string deep = std::string(41, '(') + "a" + std::string(41, ')') + ";";
    std::string wide = "f(";
    // Builds a call with 61 arguments. The first is added without a comma.
    for (int i = 0; i < 61; ++i) {
        wide += (i ? "," : "") + std::string("a");
    }
    wide += ");";
    int type = -1;
    EXPECT_NE(Compile(five, &type), "");
    EXPECT_EQ(type, ScriptValue::kText);
    struct Case {
        std::string expression;
        int type;
    } cases[] = {
        {"a +;", ScriptValue::kUnset},   // too few values
        {six, ScriptValue::kUnset},      // a sixth live temporary
        {deep, ScriptValue::kUnset},     // operator stack
        {wide, ScriptValue::kUnset},     // output queue
        {"f(a;", ScriptValue::kUnset},   // a call whose "(" never closes
        {"a = b;", ScriptValue::kText},  // a stray "=" ends it with nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compile(c.expression, &type), "") << c.expression;
        EXPECT_EQ(type, c.type) << c.expression;
    }
    std::vector<std::string> errors;
    // A surplus ")" is reported but does not discard the code: what was compiled before it is
    // still returned.
    EXPECT_EQ(Compile("a);", &type, &errors), "传出 a");
    EXPECT_EQ(errors, std::vector<std::string>{"运算格式括号不匹配!"});
}

TEST(ScriptCompilerTest, HelpersOfTheTokenReader) {
    // The second argument is the index of the "-". Looking back over spaces, the start of the
    // text, an operator or a comma makes it a prefix, while a name or a closing parenthesis makes
    // it a subtraction.
    EXPECT_TRUE(ScriptTranslator::IsUnaryMinusPosition("-a", 0));
    EXPECT_TRUE(ScriptTranslator::IsUnaryMinusPosition("a *  -b", 5));
    EXPECT_TRUE(ScriptTranslator::IsUnaryMinusPosition("f(a, -b", 5));
    EXPECT_FALSE(ScriptTranslator::IsUnaryMinusPosition("a  - b", 3));
    EXPECT_FALSE(ScriptTranslator::IsUnaryMinusPosition("f(a) - b", 5));
    // The text begins just after the opening parenthesis. The inner pair and the ")" in quotes are
    // passed over, which leaves the one at index 11. An unclosed text gives npos.
    EXPECT_EQ(ScriptTranslator::FindClosingParen("a, (b), \")\") + c"), 11u);
    EXPECT_EQ(ScriptTranslator::FindClosingParen("a, (b"), std::string_view::npos);
    size_t used = 0;
    ScriptTranslator::Token token = ScriptTranslator::ReadExpressionToken("  fn  (a, b) ", &used);
    EXPECT_EQ(token.text, "fn");
    // For a function, count is its number of arguments and the bytes used reach past the "(", here
    // 7. For an operator such as "<=" count is the number of its operands.
    EXPECT_EQ(token.count, 2);
    EXPECT_EQ(used, 7u);
    token = ScriptTranslator::ReadExpressionToken("<=b", &used);
    EXPECT_EQ(token.text, "<=");
    EXPECT_EQ(token.count, 2);
    ScriptTranslator translator;
    EXPECT_EQ(U(translator.NewTemporary().text()), "缓存0");
}

}  // namespace
