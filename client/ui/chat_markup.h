// Chat mark-up: the text of every line the chat shows, and what each part of it looks like.
//
// A line is cut before every '<' (there is no escape). The first segment is the text before
// the first '<'; each further segment runs from one '<' up to the next '<' or the line's end.
// A segment that begins with '<' and holds a '>' has a tag, from its '<' to its first '>';
// its text is what follows that '>' (further '>' are plain text). A '<' without a '>' after it
// is plain text, shown whole. Empty segments are skipped. Formats never carry over.
//
// Untagged text takes the control's default format. Tagged text starts from 180 twips,
// colour 0 and "宋体", bold, italic, underline and link off, and takes its tag's attributes:
//   s=  height in twips, decimal, lowered to the size cap (no lower bound)
//   c=  colour, a COLORREF in decimal (red in the low byte)
//   f=  face name; l= link target; e= effect letters (u b i, l link, p signed link)
//   z=  face picture number, read from at most the 3 characters after the key
// Only the first occurrence of a key anywhere in the tag counts (also inside another value),
// and only when the character before it is '<', ',' or a blank. Decimals skip leading white
// space, take a sign and stop at the first non-digit (no digits: 0). f=, l= and e= values run
// up to the first ',' after the key, else to the tag's '>'. The face name keeps whole
// characters within 31 GBK bytes, the link target within 255, as the fixed fields they were
// held in. 'l' makes a link only in link mode; 'p' is kept either way.
//
// The parser works on the program's UTF-8 text: continuation bytes never equal '<', '>', ','
// or a blank, so bytes are cut as they come; invalid UTF-8 passes through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a segment's character format sets (mask) and switches on (effects), with the values of
// the rich-edit character format record.
constexpr uint32_t CFM_BOLD = 0x00000001u;
constexpr uint32_t CFM_ITALIC = 0x00000002u;
constexpr uint32_t CFM_UNDERLINE = 0x00000004u;
constexpr uint32_t CFM_LINK = 0x00000020u;
constexpr uint32_t CFM_CHARSET = 0x08000000u;
constexpr uint32_t CFM_FACE = 0x20000000u;
constexpr uint32_t CFM_COLOR = 0x40000000u;
constexpr uint32_t CFM_SIZE = 0x80000000u;
constexpr uint32_t CFE_BOLD = 0x00000001u;
constexpr uint32_t CFE_ITALIC = 0x00000002u;
constexpr uint32_t CFE_UNDERLINE = 0x00000004u;
constexpr uint32_t CFE_LINK = 0x00000020u;
constexpr uint32_t CFE_AUTOCOLOR = 0x40000000u;
constexpr uint8_t kChatCharsetGb2312 = 134;

constexpr uint32_t kChatSegmentMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_LINK |
                                      CFM_CHARSET | CFM_FACE | CFM_COLOR | CFM_SIZE;

// Limits of the kept texts, in GBK bytes.
constexpr size_t kChatFaceNameMax = 31;
constexpr size_t kChatLinkTargetMax = 255;

// Defaults of a tagged segment.
constexpr int kChatTagHeight = 180;
inline constexpr char kChatTagFace[] = "宋体";

// The character format of a segment.
struct ChatCharFormat {
    uint32_t mask = 0;
    uint32_t effects = 0;
    int32_t height = 0;   // twips
    uint32_t colour = 0;  // COLORREF
    uint8_t charset = 0;
    std::string face;  // UTF-8

    friend bool operator==(const ChatCharFormat&, const ChatCharFormat&) = default;
};

// The format of one segment, as the link map keeps it.
struct CHAT_SEGMENT_FORMAT {
    ChatCharFormat format;
    std::string link_target;  // the l= value; empty: the link opens its own text
    int sign = 0;             // 1: open the link as a signed address

    friend bool operator==(const CHAT_SEGMENT_FORMAT&, const CHAT_SEGMENT_FORMAT&) = default;
};

constexpr int kNoChatFace = -1;

// One segment as it is to be shown: the face picture first (when there is one), then the text.
struct ChatRun {
    std::string text;
    CHAT_SEGMENT_FORMAT format;
    int face = kNoChatFace;
    bool tagged = false;

    bool IsLink() const { return (format.format.effects & CFE_LINK) != 0; }
};

// What the parse needs of the control.
struct ChatMarkupOptions {
    int size_cap = 2000;  // twips
    bool link_mode = true;
    // The control's default character format (untagged text).
    ChatCharFormat defaults{0, 0, kChatTagHeight, 0, kChatCharsetGb2312, kChatTagFace};
};

// The one entry point: the runs of a line of `length` bytes, in order. Never reads past the
// length; NUL bytes are text like any other.
std::vector<ChatRun> ParseChatMarkup(const char* text, size_t length,
                                     const ChatMarkupOptions& options);

// The segments of a line, as the line holds them (empty ones dropped).
std::vector<std::string_view> SplitChatSegments(std::string_view line);

// One segment's run (the segment cut of AppendSegment); false for an empty segment.
bool CutChatSegment(std::string_view segment, const ChatMarkupOptions& options, ChatRun* run);

// Fills `format` from a tag (from its '<' to its '>', both included), starting from the
// tagged defaults, and gives the face number of z= (kNoChatFace when it does not apply).
void ParseAttributes(std::string_view tag, const ChatMarkupOptions& options,
                     CHAT_SEGMENT_FORMAT* format, int* face);

// The longest start of a UTF-8 text made of whole characters whose GBK form fits in
// `max_bytes` (a character GBK lacks counts as its one-byte stand-in).
std::string CutAtGbkBytes(std::string_view utf8, size_t max_bytes);

// Addresses in a text, as the automatic detection sees them: runs starting with "http://",
// "https://" or "www." (any case, not inside a word) of ASCII up to a blank, a control
// character, a quote, '<', '>' or a non-ASCII byte, with trailing ".,;:!?)" dropped; a prefix
// with nothing after it is no address. Offsets and lengths in bytes, in order.
std::vector<std::pair<size_t, size_t>> FindChatAddresses(std::string_view text);
