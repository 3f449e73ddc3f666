/*
 * Trims texts, picks a title for an amount, packs a colour text into 24 bits and completes web
 * addresses. Nothing is kept between calls: TrimBlanks and EnsureHttpPrefix change the caller's
 * text, while the others return new values. ParseRgbText walks its text with LeadingInt, which
 * reads the number in front, and AfterSpace, which drops it; AfterSpace trims through TrimBlanks,
 * so a run of spaces between two numbers counts as one separator.
 */
#include "base/client_helpers.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// The integer at the start of a text as atoi reads it (leading white space, a sign, digits),
// wrapping instead of overflowing; 0 when no digit follows.
int32_t LeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic makes the wrap well defined: 4294967297 gives 1.
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// After the first space, trimmed; the text itself when it has no space.
std::string AfterSpace(const std::string& text) {
    const size_t space = text.find(' ');
    // Handing back the whole text is what makes ParseRgbText read its last number again.
    if (space == std::string::npos) {
        return text;
    }
    std::string rest = text.substr(space + 1);
    TrimBlanks(&rest);
    return rest;
}

}  // namespace

char* TrimBlanks(char* text) {
    if (!text) {
        return text;
    }
    size_t length = std::strlen(text);
    size_t start = 0;
    while (start < length && text[start] == ' ') {
        ++start;
    }
    while (length > start && text[length - 1] == ' ') {
        --length;
    }
    // The two ranges can overlap, hence memmove. For a text of spaces only, start equals length:
    // nothing moves and the text ends at its first byte.
    std::memmove(text, text + start, length - start);
    text[length - start] = '\0';
    return text;
}

void TrimBlanks(std::string* text) {
    if (!text) {
        return;
    }
    const size_t start = text->find_first_not_of(' ');
    if (start == std::string::npos) {
        text->clear();
        return;
    }
    text->erase(text->find_last_not_of(' ') + 1);
    text->erase(0, start);
}

std::string GetWealthTitle(int64_t silver, std::string* out) {
    // Title k + 1 starts at 100 x 2^k.
    static const char* const kTitles[] = {
        "待业",   "临时工",   "合同工", "正式工",   "副主管",     "主管",     "副经理",
        "经理",   "副总经理", "总经理", "副总裁",   "总裁",       "董事",     "副董事长",
        "董事长", "富豪",     "大富豪", "超级富豪", "超级大富豪", "世界首富",
    };
    std::string title;
    if (silver < 0) {
        title = "负债";
    } else {
        size_t index = 0;
        // 250 passes 100 and 200 but not 400, so index stops at 2. The bound on index also ends
        // the doubling long before threshold could overflow for a huge amount.
        for (int64_t threshold = 100; index + 1 < std::size(kTitles) && silver >= threshold;
             threshold *= 2) {
            ++index;
        }
        title = kTitles[index];
    }
    if (out) {
        *out = title;
    }
    return title;
}

uint32_t ParseRgbText(const char* text, uint32_t def) {
    if (!text || !*text) {
        return def;
    }
    std::string rest = text;
    // "255 128" gives red 255, then 128 for green and again for blue: 0x8080FF.
    const uint32_t red = static_cast<uint32_t>(LeadingInt(rest)) & 0xFF;
    rest = AfterSpace(rest);
    const uint32_t green = static_cast<uint32_t>(LeadingInt(rest)) & 0xFF;
    rest = AfterSpace(rest);
    const uint32_t blue = static_cast<uint32_t>(LeadingInt(rest)) & 0xFF;
    return red | green << 8 | blue << 16;
}

std::string IntToString(int32_t value) {
    return std::to_string(value);
}

void EnsureHttpPrefix(std::string& text) {
    auto starts_with = [&](std::string_view prefix) {
        if (text.size() < prefix.size()) {
            return false;
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            // Only the text is lowered, so the prefixes passed in must be lower case.
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    if (!starts_with("http://") && !starts_with("https://")) {
        text.insert(0, "http://");
    }
}
