/*
 * Checks the script value class with two tables of closures, one comparing the text, type and flag
 * of a built value and one holding yes-or-no conditions for comparisons, conversions and searches.
 * The tables run once under the locale the process already has and once under a German one that
 * writes a decimal comma, so number conversions must give the same text both times. The locale is
 * shared by the whole process, so the second run puts it back at the end. A last test covers
 * default values, independent copies and clearing the type.
 */
#include "engine/script/script_value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// SetType comes after Assign because assigning text sets a type of its own but leaves the flag
// alone, as the "assign text keeps flag" case shows.
ScriptValue Text(const char* text, uint8_t flag = 0) {
    ScriptValue v;
    v.Assign(text);
    v.SetType(ScriptValue::kText, flag);
    return v;
}

// The type is forced and need not suit the text: Typed("abcdef", 0, 3) is letters with the type a
// default value has.
ScriptValue Typed(const char* text, uint8_t type, uint8_t flag = 0) {
    ScriptValue v;
    v.InitText(text);
    v.SetType(type, flag);
    return v;
}

// The value starts as text, so a type of 10 or 30 in the results comes from DetectType. The cases
// show it going by the characters present, not by a full parse: "1.2.3" is still 30, a sign counts
// only in front, so "1-" is text, and "-" or nothing at all gives 10.
ScriptValue Detected(const char* text) {
    ScriptValue v = Text(text);
    v.DetectType();
    return v;
}

struct ValueCase {
    const char* what;
    std::function<ScriptValue()> make;
    std::string text;
    int type;
    int flag;
};

// For results that are not a script value. The operands are hidden inside the closure, so a
// failure shows only the label.
struct TruthCase {
    const char* what;
    std::function<bool()> test;
};

// Every case must hold whatever the process locale is.
void RunValueTable() {
    // The left operand picks the operation. 0.5 + 1 is decimal and gives 1.500000, while 1 + 0.5
    // reads the right side as the integer 0 and gives 1. Text "1.0" / 4 is a substring search that
    // finds nothing, so the left text stays. In the arithmetic cases the larger flag wins: 1 and 4
    // give 4, 6 and 0 give 6. Integer division drops the fraction, so -7 / 2 is -3, and it gives 0
    // for a zero divisor and for INT_MIN / -1, whose quotient does not fit in 32 bits.
    const ValueCase values[] = {
        {"true + 1", [] { return ScriptValue::FromBool(true) + Text("1"); }, "1", 10, 0},
        {"substring found", [] { return Text("abcdef", 7) - Text("cd"); }, "cd", 5, 0},
        {"substring absent keeps left", [] { return Typed("abcdef", 0, 3) - Text("pq"); }, "abcdef",
         0, 3},
        {"text * is concatenation", [] { return Text("ab", 2) * Text("3"); }, "ab3", 5, 2},
        {"text / is substring", [] { return Text("abc") / Text("b"); }, "b", 5, 0},
        {"decimal left",
         [] { return ScriptValue::FromDouble(0.5, 1) + ScriptValue::FromInt(1, 4); }, "1.500000",
         30, 4},
        {"integer left", [] { return ScriptValue::FromInt(1, 6) + ScriptValue::FromDouble(0.5); },
         "1", 10, 6},
        {"7 / 2", [] { return ScriptValue::FromInt(7) / ScriptValue::FromInt(2); }, "3", 10, 0},
        {"-7 / 2", [] { return ScriptValue::FromInt(-7) / ScriptValue::FromInt(2); }, "-3", 10, 0},
        {"x / 0", [] { return ScriptValue::FromInt(5, 2) / Text("0"); }, "0", 10, 2},
        {"INT_MIN / -1",
         [] { return ScriptValue::FromInt(-2147483647 - 1) / ScriptValue::FromInt(-1); }, "0", 10,
         0},
        {"wraps at 32 bits",
         [] { return ScriptValue::FromInt(2147483647) + ScriptValue::FromInt(1); }, "-2147483648",
         10, 0},
        {"unsigned left reads as int", [] { return ScriptValue::FromUnsigned(3) * Text("-2"); },
         "-6", 10, 0},
        {"decimal divide", [] { return Text("1.0") / ScriptValue::FromInt(4); }, "1.0", 5, 0},
        {"decimal times text", [] { return ScriptValue::FromDouble(-3) * Text("2.5e1"); },
         "-75.000000", 30, 0},
        {"append int", [] { return Text("x").Append(ScriptValue::FromInt(5, 9)); }, "x5", 10, 9},
        {"append double keeps flag", [] { return Text("v", 8).Append(0.25); }, "v0.250000", 30, 8},
        {"append unsigned", [] { return Text("u").Append(4294967295u); }, "u4294967295", 40, 0},
        {"append text", [] { return Typed("7", 10, 1).Append("z"); }, "7z", 5, 1},
        {"text + value", [] { return "pre" + ScriptValue::FromInt(3, 4); }, "pre3", 5, 0},
        {"assign string clears flag", [] { return Typed("a", 10, 3).Assign(std::string("b")); },
         "b", 5, 0},
        {"assign text keeps flag", [] { return Typed("a", 10, 3).Assign("b"); }, "b", 5, 3},
        {"from double", [] { return ScriptValue::FromDouble(-1.25); }, "-1.250000", 30, 0},
        {"from large double", [] { return ScriptValue::FromDouble(1e20); },
         "100000000000000000000.000000", 30, 0},
        {"from unsigned", [] { return ScriptValue::FromUnsigned(4294967295u, 2); }, "4294967295",
         40, 2},
        {"from bool", [] { return ScriptValue::FromBool(false, 1); }, "FALSE", 20, 1},
        {"detect 12", [] { return Detected("12"); }, "12", 10, 0},
        {"detect -7", [] { return Detected("-7"); }, "-7", 10, 0},
        {"detect 3.5", [] { return Detected("3.5"); }, "3.5", 30, 0},
        {"detect +.5", [] { return Detected("+.5"); }, "+.5", 30, 0},
        {"detect 1.2.3", [] { return Detected("1.2.3"); }, "1.2.3", 30, 0},
        {"detect 1e5", [] { return Detected("1e5"); }, "1e5", 5, 0},
        {"detect abc", [] { return Detected("abc"); }, "abc", 5, 0},
        {"detect space 1", [] { return Detected(" 1"); }, " 1", 5, 0},
        {"detect 1-", [] { return Detected("1-"); }, "1-", 5, 0},
        {"detect lone minus", [] { return Detected("-"); }, "-", 10, 0},
        {"detect empty", [] { return Detected(""); }, "", 10, 0},
    };
    for (const ValueCase& c : values) {
        // Expectations do not stop the loop, so one run lists all failing cases, and the trace
        // tells them apart.
        SCOPED_TRACE(c.what);
        ScriptValue v = c.make();
        EXPECT_EQ(v.GetText(), c.text);
        EXPECT_EQ(v.type(), c.type);
        EXPECT_EQ(v.flag(), c.flag);
    }

    // Comparison also follows the left type: text "10" sorts before "9" by its first byte, but a
    // detected 10 is compared as a number. Against a plain string the texts are compared, so
    // integer 5 differs from "5.0". In ab"c;d";e the semicolons are at 4 and 7. A search from 0
    // passes the opening quote at 2, skips 4 and gives 7; a search from 3 has not seen that quote
    // and gives 4.
    const TruthCase truths[] = {
        {"text 10 < text 9", [] { return Text("10") < Text("9"); }},
        {"detected 10 < 9 is false", [] { return !(Detected("10") < Text("9")); }},
        {"bool reads 1", [] { return ScriptValue::FromBool(true).ToBool() == 1; }},
        {"FALSE reads 0", [] { return Text("FALSE").ToBool() == 0; }},
        {"true is not TRUE", [] { return Text("true").ToBool() == 0; }},
        {"bool of 7", [] { return Text("7").ToBool() == 7; }},
        {"12abc reads 12", [] { return Text("12abc").ToInt() == 12; }},
        {"3.9 reads 3", [] { return Text("3.9").ToInt() == 3; }},
        {"TRUE reads 0", [] { return Text("TRUE").ToInt() == 0; }},
        {"empty reads 0", [] { return Detected("").ToInt() == 0; }},
        {"float with exponent", [] { return Text("  -2.5e1x").ToFloat() == -25.0; }},
        {"float of +.5", [] { return Text("+.5").ToFloat() == 0.5; }},
        {"float of text", [] { return Text("abc").ToFloat() == 0.0; }},
        {"float of --1", [] { return Text("--1").ToFloat() == 0.0; }},
        {"float overflow", [] { return std::isinf(Text("1e999").ToFloat()); }},
        {"float underflow", [] { return Text("-1e-999").ToFloat() == 0.0; }},
        {"decimal ==", [] { return ScriptValue::FromDouble(0.1) == Text("0.1"); }},
        {"integer == reads both", [] { return ScriptValue::FromInt(5) == Text("5.0"); }},
        {"text == is exact", [] { return !(Text("5") == Text("5.0")); }},
        {"== plain text ignores type", [] { return !(ScriptValue::FromInt(5) == "5.0"); }},
        {"!= plain text", [] { return Text("a") != "b" && !(Text("a") != "a"); }},
        {"text >= as bytes", [] { return Text("\xb0") >= Text("a"); }},
        {"prefix is smaller", [] { return Text("ab") < Text("abc"); }},
        {"> double", [] { return Text("2.5") > 2.4 && !(Text("2.5") > 2.5); }},
        {"decimal != and <",
         [] { return ScriptValue::FromDouble(1.5) != Text("1.25") && Text("x") < Text("y"); }},
        {"find outside quotes", [] { return Text("ab\"c;d\";e").FindOutsideQuotes(';', 0) == 7; }},
        {"quote state starts outside",
         [] { return Text("ab\"c;d\";e").FindOutsideQuotes(';', 3) == 4; }},
        {"not found gives length", [] { return Text("abc").FindOutsideQuotes(';', 0) == 3; }},
        {"start past the end", [] { return Text("abc").FindOutsideQuotes('a', 9) == 3; }},
        {"char at", [] { return Text("ab").CharAt(1) == 'b' && Text("ab").CharAt(2) == 0; }},
    };
    for (const TruthCase& c : truths) {
        EXPECT_TRUE(c.test()) << c.what;
    }
}

TEST(ScriptValueTest, Table) {
    RunValueTable();
}

TEST(ScriptValueTest, TableUnderCommaDecimalLocale) {
    // Spellings of one locale, tried until setlocale accepts one. A refused name returns null and
    // leaves the current locale as it was, so the skip below has nothing to restore.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen) {
        GTEST_SKIP() << "no de_DE locale (scripts/setup generates one)";
    }
    // The locale really writes a comma, so the table would catch a locale-bound conversion.
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");
    RunValueTable();
    // Without this, later tests in the same process would format and parse numbers with a comma.
    std::setlocale(LC_ALL, "C");
}

TEST(ScriptValueTest, DefaultsAndCopies) {
    ScriptValue empty;
    EXPECT_EQ(empty.GetText(), "");
    EXPECT_EQ(empty.type(), 0);
    EXPECT_EQ(empty.flag(), 0);
    ScriptValue v = ScriptValue::FromInt(42, 5);
    ScriptValue copy(v);
    // The original becomes "42x" while the copy must still read "42", so the two do not share
    // their text.
    v.Append("x");
    EXPECT_EQ(copy.GetText(), "42");
    EXPECT_EQ(copy.type(), 10);
    EXPECT_EQ(copy.flag(), 5);
    // Only the type goes back to 0; the flag 5 survives.
    copy.ClearType();
    EXPECT_EQ(copy.type(), 0);
    EXPECT_EQ(copy.flag(), 5);
    // A null pointer is accepted and reads back as empty text.
    copy.InitText(nullptr);
    EXPECT_EQ(copy.GetText(), "");
}

}  // namespace
