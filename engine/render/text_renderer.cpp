/*
 * Turns marked-up GBK text into blended pixels or measured extents through one layout loop.
 * DrawText and MeasureText set target, pen and mode; Layout then walks the bytes, handing tags to
 * ParseTag and characters to LayOutChar, which places them with BlendGlyph. When drawing, a line's
 * first NewLine call rewinds to the saved line start for the draw pass, and a later one moves
 * down. Tags change style_ as they are read, and Stop puts back the style the text began with.
 * FitCaptionLayout shares none of this state and works by arithmetic alone.
 */
#include "engine/render/text_renderer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/core/engine_log.h"
#include "engine/core/text_helpers.h"
#include "engine/resource/resource_manager.h"

namespace {

// The area MeasureText lays out on.
constexpr int64_t kMeasureWidth = 9999999;
constexpr int64_t kMeasureHeight = 999999;
// A tag is the text between '<' and the next '>' within this many bytes.
constexpr size_t kTagSearch = 256;
// Layout's search yields tags of at most 255 bytes, so this cap matters for direct ParseTag calls,
// where the bytes beyond it are dropped.
constexpr size_t kTagMax = 255;

// A face name as a terminated string, read no further than the style's field.
std::string FaceOf(const char* face) {
    if (!face) {
        return std::string();
    }
    return std::string(face, strnlen(face, sizeof(TextStyle::face)));
}

}  // namespace

// Saturates instead of wrapping: 3000000000 comes out as 2147483647.
int32_t TextRenderer::Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int TextRenderer::Init(std::unique_ptr<GlyphSource> source) {
    glyphs_ = source ? std::move(source) : std::make_unique<FontGlyphSource>();
    coverage_.assign(kGlyphBufferBytes, 0);
    if (!glyphs_->Ready()) {
        // When the source failed without setting errno, ENOENT stands in, so the code is nonzero
        // by the time the failure is reported.
        if (errno == 0) {
            errno = ENOENT;
        }
        WriteLog("字体创建错误，m_hBitmap==NULL||m_data==NULL");
        ShowLastError("字体创建");
        // Layout works without glyphs: BlendGlyph still moves the pen and leaves out the blending.
        glyphs_.reset();
    }
    font_made_ = false;  // a new glyph surface has no font selected yet
    SetColor(kInitialColor);
    style_.pitch = 0;
    style_.row_space = 0;
    script_tags_.clear();
    script_marker_ = -1;
    line_start_style_ = TextStyle{};
    return glyphs_ ? 1 : 0;
}

// Texts can still be laid out afterwards, because coverage_ is used only while glyphs_ is set.
// Drawing needs another Init, which fills both again.
void TextRenderer::Release() {
    glyphs_.reset();
    coverage_.clear();
    coverage_.shrink_to_fit();
    font_made_ = false;
}

void TextRenderer::SetFont(int32_t size, int32_t weight, const char* face, int32_t italic,
                           int32_t underline) {
    // Copied first because `face` may point into style_.face, as it does from SetSize, and
    // SetStyleFace writes to that field below.
    std::string name = FaceOf(face);
    if (font_made_ && size == style_.size && weight == style_.weight && italic == style_.italic &&
        underline == style_.underline && name == FaceOf(style_.face)) {
        return;
    }
    size = std::min(size, kMaxSize);
    style_.size = size;
    style_.advance = size;
    style_.weight = weight;
    style_.italic = italic;
    style_.underline = underline;
    SetStyleFace(&style_, name.c_str());
    font_made_ = true;
    if (glyphs_) {
        glyphs_->SelectFont(style_.face, size, weight, italic != 0, underline != 0);
    }
    // Rounded up, so at size 15 a one-byte character advances 8 pixels.
    half_advance_ = (size + 1) / 2;
}

void TextRenderer::SetSize(int32_t size) {
    SetFont(size, style_.weight, style_.face, 0, 0);
}

// Both copies must change together: style_.color is what gets saved and restored with a style,
// draw_color_ is what BlendGlyph reads.
uint32_t TextRenderer::SetColor(uint32_t color) {
    style_.color = color;
    draw_color_ = color;
    return color;
}

uint32_t TextRenderer::ApplyStyle(const TextStyle& style) {
    // The argument may be style_ itself, through style(), and SetFont changes style_ before the
    // whole style is stored.
    TextStyle copy = style;
    copy.face[sizeof(copy.face) - 1] = 0;
    // SetFont compares against style_, so it has to run before the assignment below; the other way
    // round it would find nothing changed and leave the old font selected.
    SetFont(copy.size, copy.weight, copy.face, copy.italic, copy.underline);
    SetColor(copy.color);
    style_ = copy;
    return style_.color;
}

// Layout --------------------------------------------------------------------------------------

void TextRenderer::DrawText(uint8_t* buffer, int32_t width, int32_t height, int32_t x, int32_t y,
                            std::string_view text) {
    measuring_ = false;
    target_ = buffer;
    // A null buffer becomes a target of no size, so at y >= 0 a font of positive size fails
    // Layout's height check and the text ends at once.
    target_width_ = buffer ? width : 0;
    target_height_ = buffer ? height : 0;
    pen_x_ = x;
    line_top_ = y;
    Layout(text);
}

// Both results are positions that include x and y, not extents. From (0, 0) with size 20, no pitch
// and no margins, "ab" gives 20 and 20; from (5, 5) it gives 25 and 25.
void TextRenderer::MeasureText(int32_t x, int32_t y, std::string_view text, int32_t* out_width,
                               int32_t* out_height) {
    measuring_ = true;
    target_ = nullptr;
    target_width_ = kMeasureWidth;
    target_height_ = kMeasureHeight;
    pen_x_ = x;
    line_top_ = y;
    Layout(text);
    measuring_ = false;
    if (out_width) {
        *out_width = widest();
    }
    if (out_height) {
        *out_height = last_baseline();
    }
}

void TextRenderer::Layout(std::string_view text) {
    widest_ = 0;
    // A line counts as one pixel high until a character raises it, so an empty text reports y + 1
    // as its baseline.
    baseline_ = line_top_ + 1;
    last_baseline_ = baseline_;
    // At size 300 and above nothing is laid out; the results set above stand and the style is
    // untouched.
    if (style_.size >= kMaxSize) {
        return;
    }
    index_ = 0;
    stopped_ = false;
    empty_lines_ = 0;
    // The closing tags and Stop read this copy, so it must be taken before the first tag is parsed
    // and before the height check can call Stop.
    text_start_style_ = style_;
    draw_color_ = style_.color;
    color_before_ = style_.color;
    if (line_top_ + style_.size > target_height_) {
        Stop();
        return;
    }
    // Applies to the first line only, and never moves a start that is already right of the margin.
    // Later lines begin at the margin itself.
    if (style_.left_margin > 0 && pen_x_ < style_.left_margin) {
        pen_x_ = style_.left_margin;
    }
    // Together with the index and pen position below, this is what RestoreLine needs to read the
    // line a second time with the same result.
    line_start_style_ = style_;
    line_start_color_before_ = color_before_;
    line_start_x_ = pen_x_;
    line_height_ = 1;
    line_start_index_ = 0;
    pass_ = 0;

    const size_t n = text.size();
    // StopAt lowers end_ below n to have a line drawn just up to the cut; reaching it there means
    // the text was cut short.
    end_ = n;
    laying_out_ = true;
    while (!stopped_) {
        if (index_ >= end_) {
            if (end_ < n) {
                Stop();  // the line is drawn up to where the text stopped
            }
            break;
        }
        unsigned char b = static_cast<unsigned char>(text[index_]);
        if (b > 0x80 && index_ + 1 < n) {
            LayOutChar(text, 2);
            continue;
        }
        if (b == '<') {
            size_t limit = std::min(n, index_ + 1 + kTagSearch);
            size_t close = index_ + 1;
            while (close < limit && text[close] != '>') {
                ++close;
            }
            // An empty "<>" never reaches ParseTag and is drawn as two characters. After a refused
            // tag only the '<' is laid out here, and the loop goes on with the byte behind it.
            if (close < limit && close > index_ + 1 &&
                ParseTag(text.data() + index_ + 1, static_cast<int32_t>(close - index_ - 1))) {
                // Must come before NewLine, which saves index_ as the start of the next line;
                // otherwise a break tag would be read again on every new line.
                index_ = close + 1;
                if (pen_x_ >= target_width_ - style_.right_margin) {
                    // Without wrapping the next character ends the text instead.
                    if (style_.wrap != 0) {
                        NewLine();
                    }
                } else if (!measuring_ && index_ >= n && pass_ == 0) {
                    NewLine();
                }
                continue;
            }
        }
        // A lead byte without its trail byte at the end of the text counts as one byte.
        LayOutChar(text, 1);
    }
    laying_out_ = false;
    last_baseline_ = baseline_;
}

void TextRenderer::LayOutChar(std::string_view text, int count) {
    const int64_t advance = count == 2 ? int64_t{style_.advance} : int64_t{half_advance_};
    // Pitch counts per byte: with pitch 2 and size 20, a second two-byte character starts at 20 +
    // 4 = 24.
    const int64_t gap = int64_t{style_.pitch} * count;
    const int64_t right = target_width_ - style_.right_margin;
    if (pen_x_ + gap + advance > right) {
        // The line is full.
        const size_t at = index_;
        if (style_.wrap == 0) {
            StopAt(at);
            return;
        }
        // The line is drawn and the next would not fit below it. With top 0, line height 20, row
        // space 4, size 20 and a target 40 high, 44 > 40 ends the text.
        if (pass_ == 1 &&
            line_top_ + line_height_ + style_.row_space + style_.size > target_height_) {
            StopAt(at);
            return;
        }
        NewLine();
        if (pen_x_ + advance > target_width_) {
            StopAt(at);
            return;
        }
        // A character that is too wide for a fresh line would start new lines for ever.
        if (pass_ == 0 && pen_x_ + gap + advance > right) {
            StopAt(at);
            return;
        }
        return;  // the same character again, on the new line
    }
    // The first character of a line gets no gap, although the fit test above counts one for it.
    if (pen_x_ != line_start_x_) {
        pen_x_ += gap;
    }
    BlendGlyph(text.data() + index_, count);
    // The right margin is added back, so the result is the width the text needs including that
    // margin.
    widest_ = std::max(widest_, pen_x_ + style_.right_margin);
    index_ += static_cast<size_t>(count);
    // The last line has no following character to overflow it, so its draw pass is started here.
    if (index_ >= text.size() && pass_ == 0 && !measuring_) {
        NewLine();
    }
}

void TextRenderer::BlendGlyph(const char* bytes, int count) {
    int64_t w = count == 1 ? int64_t{half_advance_} : int64_t{style_.advance};
    // The last character may cross the target's edge, as with a negative right margin; its width
    // is cut there, and with no width left the pen stays put.
    if (pen_x_ + w >= target_width_) {
        w = target_width_ - pen_x_;
        if (w <= 0) {
            return;
        }
    }
    // The height only grows within a line. With sizes 20 and 40 on a line at top 0, the baseline
    // is 40 and the smaller character starts at 20. The draw pass keeps the value found by the
    // measure pass.
    if (style_.size > line_height_) {
        line_height_ = style_.size;
        baseline_ = line_top_ + style_.size;
    }
    const bool draw_pass = pass_ == 1 && !measuring_;
    const int64_t top = baseline_ - style_.size;
    if (draw_pass && (pen_x_ < style_.left_margin || top < 0)) {
        pen_x_ += int64_t{style_.pitch} * count + w;
        return;
    }
    // An underlined space goes on to the glyph source, so that its line can be drawn.
    if (count == 1 && bytes[0] == ' ' && !style_.underline) {
        pen_x_ += w;
        return;
    }
    if (draw_pass && glyphs_ && target_) {
        glyphs_->DrawChar(bytes, count, coverage_.data());
        // The colour is 0x00BBGGRR: 0x00FF8000 gives blue 255, green 128, red 0.
        const uint8_t blue = static_cast<uint8_t>(draw_color_ >> 16);
        const uint8_t green = static_cast<uint8_t>(draw_color_ >> 8);
        const uint8_t red = static_cast<uint8_t>(draw_color_);
        // Cut to the target on every side: a negative margin or pitch can bring the pen left
        // of the buffer.
        const int64_t rows = std::min<int64_t>({style_.size, kGlyphCell, target_height_ - top});
        const int64_t j0 = std::max<int64_t>(0, -pen_x_);
        const int64_t j1 = std::min<int64_t>({w, kGlyphCell, target_width_ - pen_x_});
        for (int64_t i = std::max<int64_t>(0, -top); i < rows; ++i) {
            const uint8_t* a_row = coverage_.data() + i * kGlyphCell;
            uint8_t* p = target_ + ((top + i) * target_width_ + pen_x_) * 4;
            for (int64_t j = j0; j < j1; ++j) {
                const unsigned a = a_row[j];
                if (a == 0) {
                    continue;
                }
                uint8_t* d = p + j * 4;
                // A pixel that already has alpha is mixed and keeps the larger alpha. The shift
                // divides by 256, so a channel of 255 at coverage 255 becomes 65025 >> 8 = 254.
                if (d[3] != 0) {
                    d[0] = static_cast<uint8_t>((blue * a + d[0] * (255 - a)) >> 8);
                    d[1] = static_cast<uint8_t>((green * a + d[1] * (255 - a)) >> 8);
                    d[2] = static_cast<uint8_t>((red * a + d[2] * (255 - a)) >> 8);
                    d[3] = std::max<uint8_t>(d[3], static_cast<uint8_t>(a));
                } else {
                    // A pixel with alpha 0 takes the colour unmixed, with the coverage as alpha;
                    // blending would pull in whatever colour lies hidden there.
                    d[0] = blue;
                    d[1] = green;
                    d[2] = red;
                    d[3] = static_cast<uint8_t>(a);
                }
            }
        }
        // Keeps the buffer all zero between characters, as Init left it, so no glyph leaves traces
        // in the next.
        std::memset(coverage_.data(), 0, coverage_.size());
    }
    pen_x_ += w;
}

void TextRenderer::NewLine() {
    if (!measuring_ && pass_ == 0) {
        // The line's height is known: draw it again from its start.
        RestoreLine();
        return;
    }
    if (!measuring_) {
        // A drawn line that placed nothing: the next one starts at the left margin with the
        // same style. When that places nothing either, no later line will (only the line top
        // moves), so the text ends instead of repeating for ever.
        empty_lines_ = index_ == line_start_index_ ? empty_lines_ + 1 : 0;
        if (empty_lines_ >= 2) {
            Stop();
            return;
        }
    }
    line_top_ += int64_t{style_.row_space} + line_height_;
    pen_x_ = style_.left_margin;
    line_start_x_ = pen_x_;
    if (measuring_) {
        line_height_ = 1;
        baseline_ = line_top_ + 1;
    } else {
        // Unlike in measuring, a fresh line starts at the current font's height, so smaller
        // characters on it do not lower it.
        line_height_ = style_.size;
        baseline_ = line_top_ + style_.size;
    }
    // Saved after the pen and top have moved, so the rewind returns to this line and not the one
    // just finished.
    line_start_index_ = index_;
    pass_ = 0;
    line_start_style_ = style_;
    line_start_color_before_ = color_before_;
}

void TextRenderer::StopAt(size_t at) {
    // The second case is a NewLine in LayOutChar that has just rewound the line, so nothing of it
    // is drawn yet. With wrap off and room for two of "ABC", C calls this with `at` = 2: the line
    // is rewound, A and B are drawn, and Layout stops at end_ = 2.
    if (!measuring_ && at > line_start_index_ &&
        (pass_ == 0 || (pass_ == 1 && index_ == line_start_index_))) {
        // The line has not been drawn up to `at` yet: draw it that far, then stop.
        if (pass_ == 0) {
            RestoreLine();
        }
        end_ = at;
        return;
    }
    Stop();
}

// A text that runs to its natural end does not come here, so its tags' changes stay in style_ for
// the next text.
void TextRenderer::Stop() {
    stopped_ = true;
    ApplyStyle(text_start_style_);
}

void TextRenderer::RestoreLine() {
    pass_ = 1;
    index_ = line_start_index_;
    pen_x_ = line_start_x_;
    ApplyStyle(line_start_style_);
    // Not part of TextStyle, so it is put back separately; otherwise a "/color" read again in the
    // draw pass could restore a different colour.
    color_before_ = line_start_color_before_;
}

// Mark-up -------------------------------------------------------------------------------------

bool TextRenderer::ParseTag(const char* tag, int32_t length) {
    if (!tag || length <= 0) {
        return false;
    }
    std::string t(tag, std::min<size_t>(static_cast<size_t>(length), kTagMax));
    LowerCaseGbk(t);
    const size_t n = t.size();

    size_t p = 0;
    while (p < n && t[p] == ' ') {
        ++p;
    }
    size_t colon = t.find(':', p);
    // Without a colon the prefix is the whole tag: "//" is accepted as a comment, while "//note"
    // goes on to the pairs and is refused there.
    std::string prefix = t.substr(p, colon == std::string::npos ? std::string::npos : colon - p);
    if (prefix == "script") {
        // A drawn line is read twice; its tags are listed once, from the first reading.
        if (!(laying_out_ && !measuring_ && pass_ == 1)) {
            script_tags_.push_back(t);
            script_marker_ = 0;
        }
        return true;
    }
    if (prefix == "//") {
        return true;
    }

    bool accepted = false;
    size_t pos = 0;
    while (true) {
        while (pos < n && (t[pos] == ' ' || t[pos] == ';')) {
            ++pos;
        }
        size_t start = pos;
        while (pos < n && t[pos] != '=' && t[pos] != '>' && !(t[pos] == ';' && pos > start)) {
            ++pos;
        }
        std::string name = t.substr(start, pos - start);
        std::string value;
        // A name without '=' gets an empty value: in "bold;size=30" the scan stops at the ';' and
        // the next round reads size.
        if (pos < n) {
            while (pos < n && (t[pos] == ' ' || t[pos] == '=')) {
                ++pos;
            }
            size_t value_start = pos;
            while (pos < n && t[pos] != ';' && t[pos] != '>') {
                ++pos;
            }
            value = t.substr(value_start, pos - value_start);
        }
        // The first unknown name ends the reading, but earlier pairs stay applied and the tag
        // counts as accepted. A trailing ';' ends this way too, through an empty name. A refused
        // tag has therefore changed nothing.
        if (!ApplyTagPair(name, value)) {
            break;
        }
        accepted = true;
        if (pos >= n) {
            break;
        }
    }
    return accepted;
}

bool TextRenderer::ApplyTagPair(const std::string& name, const std::string& value) {
    // Closers go back to the values at the start of the text, not to the enclosing tag: after
    // size=30 and size=40, "/size" gives the starting size.
    const TextStyle& start = text_start_style_;
    auto number = [&] { return ToInt(value.c_str()); };
    if (name == "color" || name == "c") {
        // One level deep: after colours B and C, "/color" gives B, and a second "/color" gives B
        // again.
        color_before_ = style_.color;
        SetColor(static_cast<uint32_t>(number()));
    } else if (name == "rgb") {
        std::vector<std::string> parts;
        // Checked before anything changes, so a refused rgb leaves the colour and color_before_
        // alone.
        if (SplitByComma(value, parts) != 3) {
            return false;
        }
        uint32_t r = static_cast<uint32_t>(ToInt(parts[0].c_str()));
        uint32_t g = static_cast<uint32_t>(ToInt(parts[1].c_str()));
        uint32_t b = static_cast<uint32_t>(ToInt(parts[2].c_str()));
        color_before_ = style_.color;
        // 255,128,0 gives 255 + 32768 = 33023, or 0x0080FF.
        SetColor(r + g * 256u + b * 65536u);
    } else if (name == "/color") {
        SetColor(color_before_);
    } else if (name == "size") {
        // Size, face and weight changes switch italic and underline off, while the italic and
        // underline tags keep each other; text meant to be both large and italic needs size first.
        SetSize(number());
    } else if (name == "/size") {
        SetSize(start.size);
    } else if (name == "fontname") {
        SetFont(style_.size, style_.weight, StripQuotes(value).c_str(), 0, 0);
    } else if (name == "/fontname") {
        SetFont(style_.size, style_.weight, start.face, 0, 0);
    } else if (name == "bold") {
        SetFont(style_.size, value.empty() ? 700 : number(), style_.face, 0, 0);
    } else if (name == "/bold") {
        SetFont(style_.size, start.weight, style_.face, 0, 0);
    } else if (name == "underline") {
        SetFont(style_.size, style_.weight, style_.face, style_.italic, 1);
    } else if (name == "/underline") {
        SetFont(style_.size, style_.weight, style_.face, style_.italic, 0);
    } else if (name == "italic") {
        SetFont(style_.size, style_.weight, style_.face, 1, style_.underline);
    } else if (name == "/italic") {
        SetFont(style_.size, style_.weight, style_.face, 0, style_.underline);
    } else if (name == "rowspace") {
        style_.row_space = number();
    } else if (name == "/rowspace") {
        style_.row_space = start.row_space;
    } else if (name == "pitch") {
        style_.pitch = number();
    } else if (name == "/pitch") {
        style_.pitch = start.pitch;
    } else if (name == "rightmargin") {
        style_.right_margin = number();
    } else if (name == "/rightmargin") {
        style_.right_margin = start.right_margin;
    } else if (name == "leftmargin") {
        style_.left_margin = number();
        // RestoreLine puts the pen at line_start_x_, so a larger margin already holds for this
        // line's draw pass; a smaller one waits for the next line.
        if (style_.left_margin > line_start_x_) {
            line_start_x_ = style_.left_margin;
        }
    } else if (name == "/leftmargin") {
        style_.left_margin = start.left_margin;
    } else if (name == "break") {
        // Only moves the pen to the right edge. Layout sees it there after the tag and starts the
        // new line, provided wrap is on.
        pen_x_ = target_width_ - style_.right_margin;
    } else {
        return false;
    }
    return true;
}

// Caption fitting -----------------------------------------------------------------------------

namespace {

struct CaptionCount {
    int64_t length = 0;  // bytes
    int64_t units = 0;   // half-width units of the characters after the first
    bool has_single = false;
    bool all_double = true;
};

// The first character adds no units because pitch falls between characters: two two-byte
// characters give length 4 and units 2.
CaptionCount CountCaption(const std::string& caption) {
    CaptionCount c;
    c.length = static_cast<int64_t>(caption.size());
    bool first = true;
    for (size_t i = 0; i < caption.size();) {
        bool wide = static_cast<unsigned char>(caption[i]) >= 0x80 && i + 1 < caption.size();
        if (!wide) {
            c.has_single = true;
            c.all_double = false;
        }
        if (!first) {
            c.units += wide ? 2 : 1;
        }
        first = false;
        i += wide ? 2 : 1;
    }
    return c;
}

// The tail shortened with "..": one byte less when an odd number of the last four bytes are
// of 0x80 or above (the cut then keeps whole characters), else two bytes less.
void ShortenTail(std::string& caption) {
    const size_t n = caption.size();
    if (n < 4) {
        return;  // callers shorten captions of more than four bytes only
    }
    int high = 0;
    for (size_t i = n - 4; i < n; ++i) {
        high += static_cast<unsigned char>(caption[i]) >= 0x80 ? 1 : 0;
    }
    // Five bytes, two two-byte characters of high bytes and an "a", have three high bytes among
    // the last four: three bytes go and the first character plus ".." remains. Either cut shortens
    // the caption, so the callers' loops end.
    const size_t cut = (high % 2) ? 3 : 4;
    caption.replace(n - cut, cut, "..");
}

// Rounds down for negative values too: 15 gives 14, -3 gives -4.
int64_t FloorEven(int64_t v) {
    return v - (((v % 2) + 2) % 2);
}

}  // namespace

POINT FitCaptionLayout(int32_t width, int32_t height, std::string& caption, TextStyle* style,
                       int32_t margin_x, int32_t margin_y, int32_t fixed_size) {
    static POINT last{0, 0};
    const int64_t W = width, H = height, MX = margin_x, MY = margin_y, S = fixed_size;
    bool shortened = false;
    while (true) {
        if (caption.empty()) {
            return last;
        }
        CaptionCount c = CountCaption(caption);
        int64_t f = MX, v = MY;
        // Without a margin, the extra 2 reserves half a character on each side. For width 100,
        // height 40 and 4 bytes, 200 / 6 = 33 is then limited by the height to 26.
        int64_t r = MX ? (2 * W - 4 * f) / c.length : 2 * W / (c.length + 2);
        int64_t t = MY ? H - 2 * v : static_cast<int64_t>(static_cast<double>(H) / 1.5);
        r = std::min(r, t);
        if (!MX) {
            f = r / 2;
        }
        if (!MY) {
            v = r / 4;
        }
        if (S) {
            r = S;
        }
        // Even, so that a one-byte character is exactly half the size.
        int64_t size = FloorEven(r);
        const int64_t minimum = std::max<int64_t>(std::min(W, H) / 5, 12);

        if (S) {
            while (size * c.length / 2 > W - 2 * f) {
                // Not even one character fits: the caption is emptied, and the previous position
                // is returned with the style untouched.
                if (c.length < 3) {
                    caption.clear();
                    return last;
                }
                if (c.length > 4) {
                    ShortenTail(caption);
                } else {
                    caption.resize(static_cast<unsigned char>(caption[0]) >= 0x80 ? 2 : 1);
                }
                shortened = true;
                c = CountCaption(caption);
            }
        }

        // One line.
        int64_t k = c.units;
        int64_t tw = c.length * size / 2;
        // The example above goes on with k = 2 and tw = 52: margin 13, pitch (100 - 26 - 52) / 2 =
        // 11, x = 13 and y = 7.
        int64_t margin = std::max(f, (W - tw) / (k + 2));
        int64_t pitch = 0;
        if (c.length > 2 || (c.length == 2 && c.has_single)) {
            pitch = k ? (W - 2 * margin - tw) / k : 0;
        }
        int64_t row_space = 0;
        int64_t x = (W - k * pitch - tw) / 2;
        int64_t y = (H - size) / 2;

        // Two lines of two-byte characters, when that gives larger characters.
        if (!S && !shortened && c.all_double && c.length % 4 == 0) {
            int64_t q = c.length / 2 - 2;
            int64_t big = MX ? (4 * W - 8 * f) / c.length : 2 * W / (c.length / 2 + 2);
            int64_t tall = MY ? (H - 2 * v) / 2 : H / 3;
            big = std::min(big, tall);
            int64_t e = big / 2;
            if (!MX) {
                f = e;
            }
            if (!MY) {
                v = e;
            }
            // Width 60, height 100 and 8 bytes give 12 on one line but 20 on two, with x 10, y 20
            // and row space 20. The caption gets no break, so the second line relies on the
            // style's wrap.
            if (big >= size) {
                size = 2 * e;
                int64_t line = 2 * e * c.length / 4;
                int64_t g = std::max(f, (W - line) / (q + 2));
                y = std::max(MY, (H - 4 * e) / 3);
                pitch = c.length > 4 ? (W - 2 * g - line) / q : 0;
                row_space = H - 4 * e - 2 * y;
                x = (W - q * pitch - line) / 2;
            }
        }

        // Every retry works on a shorter caption, so the outer loop ends at four bytes at the
        // latest, even if the size is still below the minimum.
        if (!S && size < minimum && c.length > 4) {
            ShortenTail(caption);
            shortened = true;
            continue;
        }
        auto clamp = [](int64_t value) {
            return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        };
        if (style) {
            style->size = clamp(size);
            style->advance = clamp(size);
            style->pitch = clamp(pitch);
            style->row_space = clamp(row_space);
            style->left_margin = clamp(x);
        }
        last = POINT{clamp(x), clamp(y)};
        return last;
    }
}

// The system renderer ---------------------------------------------------------------------------

TextRenderer* SystemTextRenderer(ResourceManager& manager) {
    if (TextRenderer* made = manager.GetTextRenderer()) {
        return made;
    }
    auto* renderer = new TextRenderer();
    renderer->Init();
    // Read after Init so that the initial colour carries over; ApplyStyle then selects the font,
    // which Init leaves open.
    TextStyle style = renderer->style();
    SetStyleFace(&style, kDefaultFace);
    style.size = 20;
    style.advance = 20;
    style.weight = 400;
    style.wrap = 1;
    renderer->ApplyStyle(style);
    // The manager gets the deleter along with the pointer, so callers must not delete what they
    // are given.
    manager.AdoptTextRenderer(renderer, [](TextRenderer* r) { delete r; });
    return renderer;
}

TextRenderer* SystemTextRenderer() {
    return SystemTextRenderer(ResourceManager::Instance());
}
