// Where the text renderer gets the coverage of a character from: the installed fonts
// (FontGlyphSource), or, in tests, a source whose every glyph is a full cell of one coverage
// value (CellGlyphSource), so that layout and blending can be checked pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/font.h"

// Coverage buffers are kGlyphCell x kGlyphCell bytes, rows top first, the cell's top at row 0.
using platform::kGlyphBufferBytes;
using platform::kGlyphCell;

class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // Whether characters can be drawn at all.
    virtual bool Ready() = 0;
    // The font of the following characters: face (GBK), em height in pixels (at most
    // kGlyphCell), weight, italic, underline.
    virtual void SelectFont(const char* face, int32_t size, int32_t weight, bool italic,
                            bool underline) = 0;
    // Draws one character of 1 or 2 GBK bytes, white on black, into `coverage`.
    virtual void DrawChar(const char* bytes, int count, uint8_t* coverage) = 0;
};

class FontGlyphSource : public GlyphSource {
public:
    bool Ready() override;
    void SelectFont(const char* face, int32_t size, int32_t weight, bool italic,
                    bool underline) override;
    void DrawChar(const char* bytes, int count, uint8_t* coverage) override;

private:
    platform::Font* font_ = nullptr;
};

// Every character is a block as wide as the engine's advance for it (the size for two bytes,
// (size + 1) / 2 for one) and as tall as the size, all of one coverage value.
class CellGlyphSource : public GlyphSource {
public:
    explicit CellGlyphSource(uint8_t value = 255, bool ready = true)
        : value_(value), ready_(ready) {}

    bool Ready() override { return ready_; }
    void SelectFont(const char* face, int32_t size, int32_t weight, bool italic,
                    bool underline) override;
    void DrawChar(const char* bytes, int count, uint8_t* coverage) override;

    void set_value(uint8_t value) { value_ = value; }
    // Every character drawn, as its bytes, and the weight it was drawn at.
    const std::vector<std::string>& drawn() const { return drawn_; }
    const std::vector<int32_t>& weights() const { return weights_; }
    void clear() {
        drawn_.clear();
        weights_.clear();
    }

private:
    uint8_t value_;
    bool ready_;
    int32_t size_ = 0;
    int32_t weight_ = 0;
    std::vector<std::string> drawn_;
    std::vector<int32_t> weights_;
};
