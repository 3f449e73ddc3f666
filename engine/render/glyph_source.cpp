/*
 * Turns a selected font and a 1- or 2-byte character into coverage bytes, through platform fonts
 * or as solid test blocks. SelectFont leaves its choice in members that later DrawChar calls read,
 * so it has to run first.
 */
#include "engine/render/glyph_source.h"

#include <algorithm>
#include <cstring>

#include "engine/render/text_style.h"

bool FontGlyphSource::Ready() {
    // The default face stands for all: without it no face resolves.
    return platform::InitFonts() && platform::GetFont(kDefaultFace, 20, 400, false, false);
}

void FontGlyphSource::SelectFont(const char* face, int32_t size, int32_t weight, bool italic,
                                 bool underline) {
    font_ = platform::GetFont(face ? face : "", size, weight, italic, underline);
}

void FontGlyphSource::DrawChar(const char* bytes, int count, uint8_t* coverage) {
    platform::DrawGlyph(font_, bytes, count, coverage);
}

void CellGlyphSource::SelectFont(const char*, int32_t size, int32_t weight, bool, bool) {
    // The clamp keeps DrawChar's rows and widths inside the kGlyphCell square buffer.
    size_ = std::clamp(size, 0, kGlyphCell);
    weight_ = weight;
}

void CellGlyphSource::DrawChar(const char* bytes, int count, uint8_t* coverage) {
    drawn_.emplace_back(bytes, static_cast<size_t>(count));
    weights_.push_back(weight_);
    // At size 15 a two-byte character is 15 wide and a one-byte character 8.
    int width = count == 2 ? size_ : (size_ + 1) / 2;
    for (int y = 0; y < size_; ++y) {
        std::memset(coverage + static_cast<size_t>(y) * kGlyphCell, value_,
                    static_cast<size_t>(width));
    }
}
