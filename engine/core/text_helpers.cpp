/*
 * Text helpers that work on bytes and ASCII rules alone, so the process locale has no influence on
 * them. They share no state and don't call one another. Lower-casing edits its argument in place,
 * while the splitter appends to the caller's list without clearing it.
 */
#include "engine/core/text_helpers.h"

#include <climits>
#include <cstdint>

void LowerCaseGbk(std::string& text) {
    size_t n = text.size();
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A GBK trail byte can have the value of an ASCII capital, so it has to be stepped over
        // together with its lead byte; changing it would turn the character into another one.
        if (c >= 0x80) {
            if (i + 1 >= n || text[i + 1] == 0) {
                break;
            }
            ++i;  // the trail byte stays as it is, whatever it looks like
        } else if (c >= 'A' && c <= 'Z') {
            text[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
}

int ToInt(const char* text) {
    if (!text) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Once the value has passed 2147483648, further digits are read but not added. This keeps
        // the 64-bit sum from overflowing on long input, and the result is clamped below anyway.
        if (value <= int64_t{INT_MAX} + 1) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::string StripQuotes(const std::string& text) {
    size_t first = text.find('"');
    size_t last = text.rfind('"');
    if (first == std::string::npos || first == last) {
        return text;
    }
    return text.substr(first + 1, last - first - 1);
}

int SplitByComma(const std::string& text, std::vector<std::string>& list) {
    if (text.empty()) {
        return 0;
    }
    int count = 0;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        list.push_back(text.substr(start, comma - start));
        ++count;
        start = comma + 1;
    }
    // "a,,b," gives "a", "" and "b": the empty middle piece counts, the empty end does not.
    if (start < text.size()) {
        list.push_back(text.substr(start));
        ++count;
    }
    return count;
}
