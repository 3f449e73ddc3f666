// The font and colour of engine text, copied in and out of the text renderer as a whole.
// Texts and face names are GBK bytes.
#pragma once

#include <cstdint>

struct TextStyle {
    char face[32];    // NUL-terminated face name
    uint32_t color;   // COLORREF (0x00BBGGRR); the top byte is ignored
    int32_t size;     // font height in pixels, at most 300
    int32_t advance;  // pen advance of a two-byte character, always equal to size
    int32_t weight;   // 400 normal, 700 bold
    int32_t pitch;    // extra pixels between characters (twice this before a two-byte one)
    int32_t row_space;
    int32_t left_margin;
    int32_t right_margin;
    int32_t wrap;  // nonzero: a character that does not fit starts a new line
    int32_t underline;
    int32_t italic;
};

// "宋体" in GBK, the engine's default face.
inline constexpr char kDefaultFace[] = "\xCB\xCE\xCC\xE5";

// Copies a face name into the style, cut after the last whole character (a byte of 0x80 or
// above starts a two-byte one) that fits in 31 bytes; null gives an empty name.
void SetStyleFace(TextStyle* style, const char* face);
