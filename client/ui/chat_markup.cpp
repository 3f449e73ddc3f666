/*
 * Turns one line of chat mark-up into runs that each carry their own text, format and face number,
 * and separately finds plain addresses inside a text. ParseChatMarkup has the line cut at each '<'
 * and hands every piece to CutChatSegment, which lays down the default format and lets
 * ParseAttributes overwrite it from the tag. No state is kept between calls. The pieces are views
 * into the caller's bytes, which must stay alive until the runs hold their own copies.
 */
#include "client/ui/chat_markup.h"

#include <algorithm>
#include <climits>

#include "platform/sys/codepage.h"

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal as atoi reads it, saturated to the int32 range instead of overflowing.
int32_t ReadDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap is 2147483648, one above INT32_MAX, so that -2147483648 can still be reached
        // once the sign is applied. Capping at each digit keeps the next product far inside int64,
        // however many digits follow.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Where the value of `key` starts in the tag, or npos when the key does not apply.
size_t FindAttribute(std::string_view tag, std::string_view key) {
    const size_t at = tag.find(key);
    // For "<s=240,c=255>" and "c=" the key is found at 7, after a ',', so the value starts at 9. A
    // hit at 0 has no character before it, and leaving here keeps tag[at - 1] in range.
    if (at == std::string_view::npos || at == 0) {
        return std::string_view::npos;
    }
    const char before = tag[at - 1];
    if (before != '<' && before != ',' && before != ' ') {
        return std::string_view::npos;
    }
    return at + key.size();
}

// A text value: from `from` up to the next ',' or the tag's '>'.
std::string_view TextValue(std::string_view tag, size_t from) {
    size_t end = tag.size();
    if (!tag.empty() && tag.back() == '>') {
        end = tag.size() - 1;
    }
    from = std::min(from, end);
    const size_t comma = tag.find(',', from);
    if (comma != std::string_view::npos && comma < end) {
        end = comma;
    }
    return tag.substr(from, end - from);
}

// Bytes of the UTF-8 character at `i`; 1 for a byte that starts no valid character.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 to 0xC1 and from 0xF5 up cannot lead a UTF-8 character, so each counts as one
    // byte by itself, as does a lead whose character would run past the end.
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                                  : lead >= 0xE0 && lead <= 0xEF   ? 3
                                  : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                   : 1;
    if (length == 1 || i + length > text.size()) {
        return 1;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

bool IsAsciiWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The prefix must be in lower case, since only the text's letters are folded, and `at` must not
// exceed the text's size or the subtraction wraps.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool EndsAddress(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

// Stops at the first character that does not fit, so a shorter one after it is not pulled forward.
// "宋体" is 6 bytes in UTF-8 and 4 in GBK: with a limit of 3 the first character brings `used` to 2,
// the second would make it 4, and 3 UTF-8 bytes are returned.
std::string CutAtGbkBytes(std::string_view utf8, size_t max_bytes) {
    size_t used = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t length = Utf8Length(utf8, i);
        const size_t gbk =
            static_cast<unsigned char>(utf8[i]) < 0x80 ? 1
                                                        : platform::Utf8ToGbk(utf8.substr(i, length)).size();
        if (used + gbk > max_bytes) {
            break;
        }
        used += gbk;
        i += length;
    }
    return std::string(utf8.substr(0, i));
}

// Expects a format whose style bits are already cleared, as CutChatSegment leaves it: effects are
// only switched on here, while height, colour, face name, target and sign are overwritten.
void ParseAttributes(std::string_view tag, const ChatMarkupOptions& options,
                     CHAT_SEGMENT_FORMAT* format, int* face) {
    *face = kNoChatFace;
    size_t at = FindAttribute(tag, "s=");
    const int32_t height = at != std::string_view::npos ? ReadDecimal(tag.substr(at)) : kChatTagHeight;
    at = FindAttribute(tag, "c=");
    const int32_t colour = at != std::string_view::npos ? ReadDecimal(tag.substr(at)) : 0;
    at = FindAttribute(tag, "f=");
    const std::string_view face_name = at != std::string_view::npos ? TextValue(tag, at) : kChatTagFace;
    at = FindAttribute(tag, "l=");
    const std::string_view target = at != std::string_view::npos ? TextValue(tag, at) : "";
    at = FindAttribute(tag, "e=");
    const std::string_view effects = at != std::string_view::npos ? TextValue(tag, at) : "";

    // The cap also applies to the default height: with a cap of 150 a tag without s= gives 150,
    // not 180.
    format->format.height = std::min(height, options.size_cap);
    format->format.colour = static_cast<uint32_t>(colour);
    format->format.face = CutAtGbkBytes(face_name, kChatFaceNameMax);
    format->link_target = CutAtGbkBytes(target, kChatLinkTargetMax);
    format->sign = effects.find('p') != std::string_view::npos ? 1 : 0;
    if (effects.find('u') != std::string_view::npos) {
        format->format.effects |= CFE_UNDERLINE;
    }
    if (effects.find('b') != std::string_view::npos) {
        format->format.effects |= CFE_BOLD;
    }
    if (effects.find('i') != std::string_view::npos) {
        format->format.effects |= CFE_ITALIC;
    }
    if (options.link_mode && effects.find('l') != std::string_view::npos) {
        format->format.effects |= CFE_LINK;
    }
    at = FindAttribute(tag, "z=");
    // "z=1234" gives face 123 and "z=>" gives face 0, while z=-1 equals kNoChatFace and so shows
    // no picture.
    if (at != std::string_view::npos) {
        // At most three characters, and never the tag's '>' as a digit.
        *face = ReadDecimal(tag.substr(at, 3));
    }
}

bool CutChatSegment(std::string_view segment, const ChatMarkupOptions& options, ChatRun* run) {
    if (segment.empty()) {
        return false;
    }
    *run = ChatRun{};
    ChatCharFormat& format = run->format.format;
    // The control's defaults come first, so untagged text needs nothing more than its string and a
    // tag merely overrides. Effect bits other than the five cleared below survive from the
    // defaults.
    format = options.defaults;
    format.mask = kChatSegmentMask;
    format.effects &= ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_LINK | CFE_AUTOCOLOR);
    format.charset = kChatCharsetGb2312;
    const size_t close = segment.front() == '<' ? segment.find('>') : std::string_view::npos;
    if (close != std::string_view::npos) {
        run->tagged = true;
        ParseAttributes(segment.substr(0, close + 1), options, &run->format, &run->face);
        run->text = std::string(segment.substr(close + 1));
    } else {
        run->text = std::string(segment);
    }
    return true;
}

std::vector<std::string_view> SplitChatSegments(std::string_view line) {
    std::vector<std::string_view> segments;
    size_t start = std::min(line.find('<'), line.size());
    if (start > 0) {
        segments.push_back(line.substr(0, start));
    }
    while (start < line.size()) {
        // Searching from start + 1 passes the '<' that opens this segment, so each turn moves
        // forward. "ab<s=200>c<d" gives "ab", "<s=200>c" and "<d".
        const size_t next = std::min(line.find('<', start + 1), line.size());
        segments.push_back(line.substr(start, next - start));
        start = next;
    }
    return segments;
}

std::vector<ChatRun> ParseChatMarkup(const char* text, size_t length,
                                     const ChatMarkupOptions& options) {
    std::vector<ChatRun> runs;
    if (!text || length == 0) {
        return runs;
    }
    for (std::string_view segment : SplitChatSegments(std::string_view(text, length))) {
        ChatRun run;
        if (CutChatSegment(segment, options, &run)) {
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

std::vector<std::pair<size_t, size_t>> FindChatAddresses(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> found;
    size_t i = 0;
    while (i < text.size()) {
        size_t prefix = 0;
        if (i == 0 || !IsAsciiWordChar(text[i - 1])) {
            prefix = StartsWithNoCase(text, i, "http://")    ? 7
                     : StartsWithNoCase(text, i, "https://") ? 8
                     : StartsWithNoCase(text, i, "www.")     ? 4
                                                             : 0;
        }
        if (prefix == 0) {
            ++i;
            continue;
        }
        size_t end = i + prefix;
        while (end < text.size() && !EndsAddress(text[end])) {
            ++end;
        }
        size_t kept = end;
        while (kept > i + prefix && std::string_view(".,;:!?)").find(text[kept - 1]) != std::string_view::npos) {
            --kept;
        }
        if (kept > i + prefix) {
            found.emplace_back(i, kept - i);
        }
        i = end;
    }
    return found;
}
