// Marked-up GBK text drawn into the engine's 32-bit buffers (blue, green, red, alpha). One
// character at a time is rasterised into a 300 x 300 coverage buffer and blended into the
// target in the current colour. Lines wrap at the right edge, characters of different sizes
// on a line stand on one baseline (each line is laid out twice: a measure pass for its height,
// then the draw pass), and a text can be measured without drawing.
//
// Mark-up: tags in angle brackets hold name=value pairs separated by ';' (color, c, rgb, size,
// fontname, bold, underline, italic, rowspace, pitch, leftmargin, rightmargin, break, and the
// closers with '/'); "<script:...>" tags are listed, "<//>" is a comment. A tag that is refused
// is drawn as text, brackets included. Names and values are case-insensitive.
//
// The system renderer, ResourceManager::GetTextRenderer, is made on first use with the default
// font ("宋体", size 20, weight 400, wrap on); every plane that shows text uses it or a
// temporary one of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/rect.h"
#include "engine/render/glyph_source.h"
#include "engine/render/text_style.h"

class TextRenderer {
public:
    static constexpr int32_t kMaxSize = 300;
    static constexpr uint32_t kInitialColor = 0xff7d327d;

    TextRenderer() = default;
    ~TextRenderer() = default;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Makes the glyph surface from `source` (null: the installed fonts). When no character can
    // be drawn the failure is logged and shown, and the renderer goes on without glyphs;
    // returns 1 when glyphs can be drawn, else 0. The colour becomes 0xff7d327d, pitch and row
    // space 0; the font is set afterwards.
    int Init(std::unique_ptr<GlyphSource> source = nullptr);
    void Release();

    // Size (at most 300), weight, face (GBK), italic, underline; nothing when all equal the
    // current font.
    void SetFont(int32_t size, int32_t weight, const char* face, int32_t italic, int32_t underline);
    // The size with the current weight and face, italic and underline off.
    void SetSize(int32_t size);
    uint32_t SetColor(uint32_t color);
    // The style's font and colour, then the whole style.
    uint32_t ApplyStyle(const TextStyle& style);
    void SaveStyle(TextStyle* out) const { *out = style_; }
    const TextStyle& style() const { return style_; }

    // Lays out and draws `text` (GBK with mark-up) into the buffer (width x height pixels of 4
    // bytes) with its top-left at (x, y).
    void DrawText(uint8_t* buffer, int32_t width, int32_t height, int32_t x, int32_t y,
                  std::string_view text);
    // The same layout without drawing: the widest right end and the last baseline.
    void MeasureText(int32_t x, int32_t y, std::string_view text, int32_t* out_width,
                     int32_t* out_height);
    // The widest right end and the last baseline of the last text.
    int32_t widest() const { return Clamp32(widest_); }
    int32_t last_baseline() const { return Clamp32(last_baseline_); }

    // One tag's text (without brackets); true when accepted.
    bool ParseTag(const char* tag, int32_t length);
    bool ApplyTagPair(const std::string& name, const std::string& value);

    // The "<script:...>" tags seen, lower-cased; the marker is -1 after clearing, 0 once a tag
    // was stored.
    const std::vector<std::string>& script_tags() const { return script_tags_; }
    int32_t script_marker() const { return script_marker_; }
    bool has_glyphs() const { return glyphs_ != nullptr; }

private:
    static int32_t Clamp32(int64_t v);

    void Layout(std::string_view text);
    // Lays out one character of `count` bytes at the index, or starts a new line for it.
    void LayOutChar(std::string_view text, int count);
    void BlendGlyph(const char* bytes, int count);
    void NewLine();
    void RestoreLine();
    // The text ends before the character at `at`; a line not yet drawn that far is drawn
    // first.
    void StopAt(size_t at);
    void Stop();

    std::unique_ptr<GlyphSource> glyphs_;
    std::vector<uint8_t> coverage_;
    bool font_made_ = false;

    TextStyle style_{};
    TextStyle text_start_style_{};
    TextStyle line_start_style_{};
    int32_t half_advance_ = 0;
    uint32_t draw_color_ = 0;
    uint32_t color_before_ = 0;  // what "/color" restores
    uint32_t line_start_color_before_ = 0;

    uint8_t* target_ = nullptr;
    int64_t target_width_ = 0;
    int64_t target_height_ = 0;

    // Layout state, in 64 bits so that no margin, pitch or size from a text can overflow it.
    int64_t pen_x_ = 0;
    int64_t line_top_ = 0;
    int64_t line_height_ = 0;
    int64_t baseline_ = 0;
    size_t index_ = 0;
    size_t line_start_index_ = 0;
    int64_t line_start_x_ = 0;
    int pass_ = 0;  // 0 measure pass, 1 draw pass
    bool measuring_ = false;
    bool laying_out_ = false;
    bool stopped_ = false;
    size_t end_ = 0;       // the layout ends here (before the text's end when it stopped early)
    int empty_lines_ = 0;  // drawn lines in a row that placed nothing
    int64_t widest_ = 0;
    int64_t last_baseline_ = 0;

    std::vector<std::string> script_tags_;
    int32_t script_marker_ = -1;
};

// Sizes a caption to a width x height box for the engine's text buttons: the style's size,
// pitch, row space and left margin are set and the text's top-left returned. `caption` (GBK)
// may be shortened with "..". A zero margin_x, margin_y or size is chosen; another value is
// kept. An empty caption returns the previous result, (0, 0) before any.
POINT FitCaptionLayout(int32_t width, int32_t height, std::string& caption, TextStyle* style,
                       int32_t margin_x, int32_t margin_y, int32_t size);
