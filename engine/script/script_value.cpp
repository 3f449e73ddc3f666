/*
 * Keeps every value as text and turns it into a number only for the length of one operation.
 * Arithmetic and the comparisons look at the left operand's type, read both texts by that rule,
 * compute natively and format any numeric result back through FromInt or FromDouble. Operand order
 * therefore matters: integer 2 plus decimal 1.5 gives integer 3, while 1.5 plus 2 gives
 * "3.500000". Assigning text never recognises a number, so a caller that wants numeric rules must
 * call SetType or DetectType afterwards.
 */
#include "engine/script/script_value.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/core/text_helpers.h"


namespace {

// The longest int, -2147483648, has 11 characters, so 16 bytes always suffice and the error code
// needs no check. to_chars writes no terminator, hence the string is built from a pointer pair.
std::string IntText(int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string UnsignedText(unsigned value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// printf "%f" in the C notation: integer digits, '.', six fraction digits.
std::string DecimalText(double value) {
    char buffer[400];  // DBL_MAX has 309 integer digits
    auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    // Sign, 309 digits, point and six decimals make 317 characters, so finite values fit the
    // buffer. Infinity is no error either: it is written as "inf", which ParseDecimal reads back.
    if (result.ec != std::errc()) {
        return "0.000000";
    }
    return std::string(buffer, result.ptr);
}

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
// Unlike isspace, this ignores the locale and accepts bytes above 127, which may be negative
// chars.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Rough decimal magnitude of a number that from_chars found out of range: positive means too
// large, otherwise too small.
int64_t DecimalMagnitude(const char* begin, const char* end) {
    // The result is the power p for which the number reads 0.d... times 10^p. "1e400" gives 1 +
    // 400 = 401, too large; "0.001e-400" gives -400 - 2 = -402, too small.
    int64_t digits_before_point = 0;
    int64_t leading_zeros_after_point = 0;
    bool point = false;
    bool nonzero = false;
    const char* p = begin;
    for (; p < end && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
        if (*p == '.') {
            point = true;
        } else if (!point) {
            // Leading zeros add no magnitude: "0012" counts two digits.
            if (nonzero || *p != '0') {
                nonzero = true;
                ++digits_before_point;
            }
        } else if (!nonzero) {
            if (*p == '0') {
                ++leading_zeros_after_point;
            } else {
                nonzero = true;
            }
        }
    }
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            // Once the exponent reaches nine digits further ones are consumed but not added, so a
            // digit string of any length cannot overflow the sum.
            if (exponent < 100000000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return digits_before_point > 0 ? digits_before_point + exponent
                                   : exponent - leading_zeros_after_point;
}

double ParseDecimal(const std::string& text) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    // from_chars accepts neither leading space nor a plus sign, so both are consumed by hand.
    while (p < end && IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars would take a second minus itself and read "--5" as 5; here a doubled sign counts
    // as no number.
    if (p == end || *p == '+' || *p == '-') {
        return 0.0;
    }
    double value = 0.0;
    // Reading stops at the first character that does not fit, so "12abc" gives 12.
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    // from_chars leaves the value untouched when it is out of range, so the magnitude decides
    // between infinity and zero: "1e400" becomes infinite, "1e-400" becomes 0.
    if (result.ec == std::errc::result_out_of_range) {
        value = DecimalMagnitude(p, result.ptr) > 0 ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

bool IsIntegerType(uint8_t type) {
    return type == ScriptValue::kInteger || type == ScriptValue::kBool ||
           type == ScriptValue::kUnsigned;
}

// Assign resets type and flag, so SetType has to come after it.
ScriptValue Make(std::string text, uint8_t type, uint8_t flag) {
    ScriptValue value;
    value.Assign(text);
    value.SetType(type, flag);
    return value;
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. The step through uint32_t drops
// the upper half without signed overflow.
int Wrap(int64_t value) {
    return static_cast<int>(static_cast<uint32_t>(value));
}

// Left text followed by right text.
ScriptValue Concatenate(const ScriptValue& left, const ScriptValue& right) {
    // The result is text whatever the operands were, and keeps the left flag.
    return Make(left.text() + right.text(), ScriptValue::kText, left.flag());
}

// The occurrence of the right text in the left one, or the left value unchanged.
ScriptValue Substring(const ScriptValue& left, const ScriptValue& right) {
    // "abcabc" with "bc" gives "bc" as text with flag 0. An empty right text is found at position
    // 0 and gives an empty result; a missing one returns the left value with its type and flag.
    size_t found = left.text().find(right.text());
    if (found == std::string::npos) {
        return left;
    }
    return Make(left.text().substr(found, right.text().size()), ScriptValue::kText, 0);
}

enum class Op { kAdd, kSubtract, kMultiply, kDivide };

ScriptValue Arithmetic(const ScriptValue& left, const ScriptValue& right, Op op) {
    if (IsIntegerType(left.type())) {
        // The operands are widened first, so that a sum, difference or product of two ints is
        // exact in 64 bits before Wrap cuts it.
        int64_t a = left.ToInt();
        int64_t b = right.ToInt();
        int result = 0;
        switch (op) {
            case Op::kAdd:
                result = Wrap(a + b);
                break;
            case Op::kSubtract:
                result = Wrap(a - b);
                break;
            case Op::kMultiply:
                result = Wrap(a * b);
                break;
            case Op::kDivide:
                // Division by 0 and INT_MIN / -1 have no result in 32 bits: they give 0.
                result = b == 0 || (a == INT_MIN && b == -1) ? 0 : static_cast<int>(a / b);
                break;
        }
        // Integer results carry the left operand's flag; decimal results below carry the right
        // one's.
        return ScriptValue::FromInt(result, left.flag());
    }
    if (left.type() == ScriptValue::kDecimal) {
        double a = left.ToFloat();
        double b = right.ToFloat();
        double result = 0.0;
        switch (op) {
            case Op::kAdd:
                result = a + b;
                break;
            case Op::kSubtract:
                result = a - b;
                break;
            case Op::kMultiply:
                result = a * b;
                break;
            case Op::kDivide:
                // Division by zero is not caught here: 1.0 / 0 gives infinity, stored as "inf".
                result = a / b;
                break;
        }
        return ScriptValue::FromDouble(result, right.flag());
    }
    // For text and untyped left values, + and * both join, while - and / both search.
    return op == Op::kAdd || op == Op::kMultiply ? Concatenate(left, right)
                                                 : Substring(left, right);
}

// Compares by the left operand's rule: integer readings, decimal readings (so NaN is equal
// to nothing) or the texts as unsigned bytes.
template <typename Compare>
bool CompareBy(const ScriptValue& left, const ScriptValue& right, Compare compare) {
    if (IsIntegerType(left.type())) {
        return compare(left.ToInt(), right.ToInt());
    }
    if (left.type() == ScriptValue::kDecimal) {
        return compare(left.ToFloat(), right.ToFloat());
    }
    // Comparing the sign of strcmp with 0 lets one functor serve all three rules. strcmp stops at
    // a zero byte, so text behind one does not count.
    return compare(std::strcmp(left.text().c_str(), right.text().c_str()), 0);
}

}  // namespace

ScriptValue ScriptValue::FromInt(int value, uint8_t flag) {
    ScriptValue v;
    v.InitText(IntText(value).c_str());
    v.SetType(kInteger, flag);
    return v;
}

// These exact words are what ToBool looks for, so both places must change together.
ScriptValue ScriptValue::FromBool(bool value, uint8_t flag) {
    ScriptValue v;
    v.InitText(value ? "TRUE" : "FALSE");
    v.SetType(kBool, flag);
    return v;
}

// Storing rounds to six decimals: 0.1234567 becomes "0.123457" and 0.0000001 becomes "0.000000". A
// chain of operations rounds after each step.
ScriptValue ScriptValue::FromDouble(double value, uint8_t flag) {
    ScriptValue v;
    v.InitText(DecimalText(value).c_str());
    v.SetType(kDecimal, flag);
    return v;
}

ScriptValue ScriptValue::FromUnsigned(unsigned value, uint8_t flag) {
    ScriptValue v;
    v.InitText(UnsignedText(value).c_str());
    v.SetType(kUnsigned, flag);
    return v;
}

void ScriptValue::InitText(const char* text) {
    text_ = text ? text : "";
}

// Only the characters are checked, not their arrangement: empty text and a lone sign become
// integer, "1.2.3" becomes decimal, and "1e5" or " 5" become text. The flag stays.
void ScriptValue::DetectType() {
    bool point = false;
    for (size_t i = 0; i < text_.size(); ++i) {
        char c = text_[i];
        if (c >= '0' && c <= '9') {
            continue;
        }
        if (c == '.') {
            point = true;
            continue;
        }
        if ((c == '+' || c == '-') && i == 0) {
            continue;
        }
        type_ = kText;
        return;
    }
    type_ = point ? kDecimal : kInteger;
}

int ScriptValue::ToInt() const {
    // The :: is needed because the member of the same name hides the free function.
    return ::ToInt(text_.c_str());
}

double ScriptValue::ToFloat() const {
    return ParseDecimal(text_);
}

// The words match exactly, in capitals only. Other numbers are passed through rather than reduced
// to 1, so "7" gives 7.
int ScriptValue::ToBool() const {
    if (text_ == "TRUE") {
        return 1;
    }
    if (text_ == "FALSE") {
        return 0;
    }
    return ToInt();
}

// In a,"b,c",d a search for the comma from index 2 skips the quoted one at 4 and returns 7. The
// byte is tested before the quote state flips, so searching for the quote itself finds an opening
// one. An unclosed quote hides the rest of the text.
size_t ScriptValue::FindOutsideQuotes(char byte, size_t start) const {
    bool inside = false;
    for (size_t i = start; i < text_.size(); ++i) {
        if (text_[i] == byte && !inside) {
            return i;
        }
        if (text_[i] == '"') {
            inside = !inside;
        }
    }
    return text_.size();
}

ScriptValue& ScriptValue::Assign(const ScriptValue& value) {
    text_ = value.text_;
    type_ = value.type_;
    flag_ = value.flag_;
    return *this;
}

ScriptValue& ScriptValue::Assign(const std::string& text) {
    text_ = text;
    type_ = kText;
    flag_ = 0;
    return *this;
}

ScriptValue& ScriptValue::Assign(const char* text) {
    InitText(text);
    type_ = kText;
    return *this;
}

// The type describes the appended part, not the joined text: appending integer 5 to "ab" leaves
// "ab5" typed integer, which reads as 0 until DetectType makes it text.
ScriptValue& ScriptValue::Append(const ScriptValue& value) {
    text_ += value.text_;
    type_ = value.type_;
    flag_ = value.flag_;
    return *this;
}

// Null adds nothing but still turns the type into text.
ScriptValue& ScriptValue::Append(const char* text) {
    if (text) {
        text_ += text;
    }
    type_ = kText;
    return *this;
}

ScriptValue& ScriptValue::Append(int value) {
    text_ += IntText(value);
    type_ = kInteger;
    return *this;
}

ScriptValue& ScriptValue::Append(double value) {
    text_ += DecimalText(value);
    type_ = kDecimal;
    return *this;
}

ScriptValue& ScriptValue::Append(unsigned value) {
    text_ += UnsignedText(value);
    type_ = kUnsigned;
    return *this;
}

ScriptValue operator+(const ScriptValue& left, const ScriptValue& right) {
    return Arithmetic(left, right, Op::kAdd);
}

ScriptValue operator-(const ScriptValue& left, const ScriptValue& right) {
    return Arithmetic(left, right, Op::kSubtract);
}

ScriptValue operator*(const ScriptValue& left, const ScriptValue& right) {
    return Arithmetic(left, right, Op::kMultiply);
}

ScriptValue operator/(const ScriptValue& left, const ScriptValue& right) {
    return Arithmetic(left, right, Op::kDivide);
}

// There is no typed left operand here, so the texts are joined even when the right one is a
// number: "1" + 2 gives "12".
ScriptValue operator+(const char* left, const ScriptValue& right) {
    return Make(std::string(left ? left : "") + right.text(), ScriptValue::kText, 0);
}

// Equality is not symmetric across types: integer 1 equals decimal 1.5, read as 1, but 1.5 does
// not equal 1.
bool operator==(const ScriptValue& left, const ScriptValue& right) {
    return CompareBy(left, right, std::equal_to<>());
}

bool operator!=(const ScriptValue& left, const ScriptValue& right) {
    return CompareBy(left, right, std::not_equal_to<>());
}

bool operator<(const ScriptValue& left, const ScriptValue& right) {
    return CompareBy(left, right, std::less<>());
}

// Not the negation of <: with a decimal NaN on either side both are false.
bool operator>=(const ScriptValue& left, const ScriptValue& right) {
    return CompareBy(left, right, std::greater_equal<>());
}

// Compares spelling, not value: an integer stored as "01" differs from "1" here. Null counts as
// empty text.
bool operator==(const ScriptValue& left, const char* right) {
    return std::strcmp(left.text().c_str(), right ? right : "") == 0;
}

bool operator!=(const ScriptValue& left, const char* right) {
    return !(left == right);
}

// Reads the left side as decimal whatever its type, so text without a number counts as 0.0.
bool operator>(const ScriptValue& left, double right) {
    return left.ToFloat() > right;
}
