// Fonts by face, pixel size and weight, and the coverage of one character, in place of the
// window system's font mapper and TextOut into a glyph bitmap.
//
// Faces are matched through fontconfig, in a configuration of this process: the system's
// configuration plus the program's own "fonts/fonts.conf" beside the executable, which maps
// the GB2312 faces the engine names ("宋体", "黑体", ...) to the installed CJK font. Like a
// mapper asked for GB2312_CHARSET, a face that is unknown or whose font lacks Simplified
// Chinese falls back to WenQuanYi Zen Hei (kCjkFamily). Glyphs are rendered with FreeType: a font's
// bitmap strike at that size when it has one, else anti-aliased outlines; bold (weight 600 and up)
// and oblique are made synthetically when the face has no such style.
//
// Everything runs on one thread (the engine's); faces, sizes and matches are cached for the
// life of the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The coverage buffer of one character is kGlyphCell x kGlyphCell bytes, rows top first;
// font sizes are clamped into 1..kGlyphCell.
constexpr int kGlyphCell = 300;
constexpr int kGlyphBufferBytes = kGlyphCell * kGlyphCell;

// The family every GB2312 face resolves to: the face of WenQuanYi Zen Hei whose Latin letters
// take half the em, like those of the GB2312 fonts the engine's layout is made for.
inline constexpr char kCjkFamily[] = "WenQuanYi Zen Hei Mono";

class Font;

// What a font turned out to be.
struct FontInfo {
    std::string family;  // UTF-8 family name of the font file used
    std::string file;
    int size = 0;    // em height in pixels
    int ascent = 0;  // pixels from the cell top to the baseline
    bool bitmap_strike = false;
    bool synthetic_bold = false;
    bool synthetic_oblique = false;
    bool underline = false;
};

// Loads the program's fonts.conf into the process's configuration; done by the first font
// call when not before. Returns false when no configuration could be built (the fonts.conf
// missing only loses the mapping and still returns true).
bool InitFonts();
// Path of the fonts.conf that InitFonts reads: <program folder>/fonts/fonts.conf.
std::string FontConfigPath();

// The font for a face (GBK bytes; empty = the default face), an em height in pixels (the
// negative height of a GDI font; clamped into 1..kGlyphCell), a weight (400 normal, 700 bold)
// and the italic and underline styles. Null when no usable font is installed. The font is
// owned by the cache and lives as long as the process.
Font* GetFont(std::string_view face_gbk, int size, int weight, bool italic, bool underline);
FontInfo GetFontInfo(const Font* font);

// Draws one character of `count` (1 or 2) GBK bytes, white on black, into `coverage`
// (kGlyphBufferBytes bytes, left as it was where the glyph has no ink): the cell's top at row
// 0, the baseline at the font's ascent, the pen at column 0, ink values 0..255, and the
// underline across the character's advance when the font is underlined. A byte pair that GBK
// does not map, and a null font, draw nothing and return false.
bool DrawGlyph(Font* font, const char* bytes, int count, uint8_t* coverage);

}  // namespace platform
