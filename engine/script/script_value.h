// The one value type of the engine's script language, also its general holder of a
// number-or-name. A value is always stored as text; its type only says how operations read
// that text, and every result is formatted back into text. Numbers are written and read in the
// "C" notation whatever the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ScriptValue {
public:
    enum Type : uint8_t {
        kUnset = 0,
        kText = 5,
        kInteger = 10,
        kBool = 20,
        kDecimal = 30,
        kUnsigned = 40,
    };

    ScriptValue() = default;

    // Typed values: the text in its canonical form and the matching type.
    static ScriptValue FromInt(int value, uint8_t flag = 0);
    static ScriptValue FromBool(bool value, uint8_t flag = 0);      // "TRUE" / "FALSE"
    static ScriptValue FromDouble(double value, uint8_t flag = 0);  // "%f" form
    static ScriptValue FromUnsigned(unsigned value, uint8_t flag = 0);

    // Replaces the text by a copy (null: the empty text); type and flag stay.
    void InitText(const char* text);
    void SetType(uint8_t type, uint8_t flag) {
        type_ = type;
        flag_ = flag;
    }
    void ClearType() { type_ = kUnset; }
    // Integer for [+-]digits, decimal when a '.' is among them, text for anything else.
    void DetectType();

    std::string GetText() const { return text_; }
    const std::string& text() const { return text_; }
    uint8_t type() const { return type_; }
    uint8_t flag() const { return flag_; }
    // The byte at `index`, 0 outside the text.
    char CharAt(size_t index) const { return index < text_.size() ? text_[index] : 0; }

    int ToInt() const;       // leading space, sign, digits; no digits give 0
    double ToFloat() const;  // leading space, sign, fraction, exponent; no number gives 0.0
    int ToBool() const;      // "TRUE" 1, "FALSE" 0, else ToInt()

    // Index of the first `byte` at or after `start` outside double quotes (the quote state
    // begins outside at `start`); the text length when there is none.
    size_t FindOutsideQuotes(char byte, size_t start) const;

    ScriptValue& Assign(const ScriptValue& value);
    ScriptValue& Assign(const std::string& text);   // type text, flag 0
    ScriptValue& Assign(const char* text);          // type text, flag kept
    ScriptValue& Append(const ScriptValue& value);  // type and flag of `value`
    ScriptValue& Append(const char* text);          // type text, flag kept
    ScriptValue& Append(int value);                 // type integer, flag kept
    ScriptValue& Append(double value);              // type decimal, flag kept
    ScriptValue& Append(unsigned value);            // type unsigned, flag kept

private:
    std::string text_;
    uint8_t type_ = kUnset;
    uint8_t flag_ = 0;
};

// Arithmetic: the left operand's type chooses the rule (integer, decimal or text).
ScriptValue operator+(const ScriptValue& left, const ScriptValue& right);
ScriptValue operator-(const ScriptValue& left, const ScriptValue& right);
ScriptValue operator*(const ScriptValue& left, const ScriptValue& right);
ScriptValue operator/(const ScriptValue& left, const ScriptValue& right);
ScriptValue operator+(const char* left, const ScriptValue& right);

// Comparisons: the left operand's type chooses integer, decimal or byte-wise text order.
bool operator==(const ScriptValue& left, const ScriptValue& right);
bool operator!=(const ScriptValue& left, const ScriptValue& right);
bool operator<(const ScriptValue& left, const ScriptValue& right);
bool operator>=(const ScriptValue& left, const ScriptValue& right);
// Against a plain text: the whole text exactly, whatever the type.
bool operator==(const ScriptValue& left, const char* right);
bool operator!=(const ScriptValue& left, const char* right);
bool operator>(const ScriptValue& left, double right);
