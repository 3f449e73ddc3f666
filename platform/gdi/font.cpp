// fontconfig picks the file, FreeType renders from it. One FT_Face per font file and face
// index, one FT_Size per font (face, size, style), so switching fonts costs no re-scaling.
#include "platform/gdi/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <tuple>

#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"

namespace platform {

// One face at one size and style. Both FreeType handles are borrowed: the face belongs to
// FontSystem's face table and the size object to the face, so deleting a Font releases neither.
// Fonts of different sizes can share a face, which is why size_object has to be activated before
// each use.
class Font {
public:
    FT_Face face = nullptr;
    FT_Size size_object = nullptr;
    bool embolden = false;
    bool oblique = false;
    int underline_top = 0;  // rows of the underline, from the cell top
    int underline_rows = 0;
    FontInfo info;
};

namespace {

// The outcome of one fontconfig query, held as copies so that it outlives the pattern it was read
// from. The other fields count only when found is true.
struct Match {
    std::string file;
    int index = 0;
    std::string family;
    bool found = false;
};

// The single owner of the fontconfig, FreeType and iconv handles and of both caches. It is created
// on first use, and the Font pointers it gives out stay valid until it is destroyed at program
// exit.
class FontSystem {
public:
    static FontSystem& Get() {
        static FontSystem system;
        return system;
    }

    // The GBK converter is left out on purpose: without it fonts still load and Decode still
    // handles ASCII.
    bool Ready() const { return config_ != nullptr && library_ != nullptr; }

    Font* GetFont(std::string_view face_gbk, int size, int weight, bool italic, bool underline) {
        if (!Ready()) {
            return nullptr;
        }
        // Clamped before the key is built, so a size of 0 and a size of 1 share one cache entry.
        size = std::clamp(size, 1, kGlyphCell);
        auto key = std::make_tuple(std::string(face_gbk), size, weight, italic, underline);
        auto it = fonts_.find(key);
        if (it != fonts_.end()) {
            return it->second.get();
        }
        std::unique_ptr<Font> font = MakeFont(face_gbk, size, weight, italic, underline);
        // Taken before the move below empties the unique_ptr.
        Font* result = font.get();
        // A failure is remembered too, so that a missing font costs one match only.
        fonts_.emplace(std::move(key), std::move(font));
        return result;
    }

    // Unicode of one GBK character; false when GBK does not map it.
    bool Decode(const char* bytes, int count, uint32_t* out) {
        // Plain ASCII is answered without iconv, so it works even when the converter could not be
        // opened.
        unsigned char b0 = static_cast<unsigned char>(bytes[0]);
        if (count == 1 && b0 < 0x80) {
            *out = b0;
            return true;
        }
        if (gbk_ == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        // iconv wants a writable input pointer, hence the local copy.
        char in_buf[2] = {bytes[0], count > 1 ? bytes[1] : '\0'};
        char* in = in_buf;
        size_t in_left = static_cast<size_t>(count > 1 ? 2 : 1);
        uint8_t out_buf[8];
        char* outp = reinterpret_cast<char*>(out_buf);
        size_t out_left = sizeof(out_buf);
        iconv(gbk_, nullptr, nullptr, nullptr, nullptr);  // reset the state
        size_t r = iconv(gbk_, &in, &in_left, &outp, &out_left);
        // Exactly four output bytes means exactly one code point. The bytes D6 D0 give 2D 4E 00
        // 00, which is U+4E2D; two ASCII bytes would give eight and are refused, as is a lead byte
        // without its second half.
        if (r == static_cast<size_t>(-1) || in_left != 0 || sizeof(out_buf) - out_left != 4) {
            return false;
        }
        *out = out_buf[0] | (out_buf[1] << 8) | (out_buf[2] << 16) |
               (static_cast<uint32_t>(out_buf[3]) << 24);
        return true;
    }

private:
    FontSystem() {
        // The explicit little-endian form writes no byte order mark, which would otherwise add
        // four bytes and break the length test in Decode.
        gbk_ = iconv_open("UTF-32LE", "GBK");
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        }
        config_ = FcInitLoadConfigAndFonts();
        if (config_) {
            // The program's own mapping comes after the system's rules, so its edits win.
            std::string path = FontConfigPath();
            FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(path.c_str()), FcFalse);
        }
    }

    ~FontSystem() {
        // The order matters: faces must go before the library that made them, and closing a face
        // frees every size created on it. Faces that failed to open are stored as null, for which
        // FT_Done_Face just returns an error.
        fonts_.clear();  // their sizes go with the faces
        for (auto& entry : faces_) {
            FT_Done_Face(entry.second);
        }
        if (library_) {
            FT_Done_FreeType(library_);
        }
        if (config_) {
            FcConfigDestroy(config_);
        }
        if (gbk_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(gbk_);
        }
    }

    // Asks fontconfig for the nearest font to the wanted family, size, weight and slant. An empty
    // family adds no name, leaving the choice to the other properties and the configured rules.
    Match MatchFace(const std::string& family, int size, int weight, bool italic) {
        Match match;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) {
            return match;
        }
        if (!family.empty()) {
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(family.c_str()));
        }
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        FcLangSetDestroy(langs);
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, size);
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // FcFontMatch expects both substitutions first: the configured rules, then defaults for
        // whatever is still unset.
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config_, pattern, &result);
        FcPatternDestroy(pattern);
        if (!found) {
            return match;
        }
        FcChar8* file = nullptr;
        FcChar8* name = nullptr;
        int index = 0;
        FcLangSet* has = nullptr;
        // fontconfig returns its closest font even when the family is unknown, so a hit alone
        // proves little. The language set decides whether the match counts; without it MakeFont
        // tries its fallback.
        bool chinese =
            FcPatternGetLangSet(found, FC_LANG, 0, &has) == FcResultMatch &&
            FcLangSetHasLang(has, reinterpret_cast<const FcChar8*>("zh-cn")) != FcLangDifferentLang;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && chinese) {
            // file, name and has point into the found pattern, so the strings are copied before
            // that pattern is destroyed.
            match.file = reinterpret_cast<const char*>(file);
            if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) {
                match.index = index;
            }
            if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch) {
                match.family = reinterpret_cast<const char*>(name);
            }
            match.found = true;
        }
        FcPatternDestroy(found);
        return match;
    }

    FT_Face OpenFace(const Match& match) {
        auto key = std::make_pair(match.file, match.index);
        auto it = faces_.find(key);
        if (it != faces_.end()) {
            return it->second;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library_, match.file.c_str(), match.index, &face) != 0) {
            face = nullptr;
        }
        // A null face is stored as well, so a file that cannot be opened is tried once and fails
        // from the cache afterwards.
        faces_.emplace(key, face);
        return face;
    }

    // Builds the Font for one cache key: match a file, open its face, give it its own size, then
    // derive baseline, synthetic styles and underline. It returns null on failure; a size already
    // created then stays with the face until the face is closed.
    std::unique_ptr<Font> MakeFont(std::string_view face_gbk, int size, int weight, bool italic,
                                   bool underline) {
        std::string family = GbkToUtf8(face_gbk);
        Match match = MatchFace(family, size, weight, italic);
        if (!match.found) {
            // An unknown face, or one without Simplified Chinese: the GB2312 font.
            match = MatchFace(kCjkFamily, size, weight, italic);
        }
        if (!match.found) {
            return nullptr;
        }
        FT_Face face = OpenFace(match);
        if (!face) {
            return nullptr;
        }
        auto font = std::make_unique<Font>();
        font->face = face;
        if (FT_New_Size(face, &font->size_object) != 0) {
            return nullptr;
        }
        // A new size is not the active one, and the calls below change the face's active size.
        // Without this they would rescale another font that shares the face.
        FT_Activate_Size(font->size_object);
        bool strike = false;
        if (FT_HAS_FIXED_SIZES(face)) {
            for (int i = 0; i < face->num_fixed_sizes; ++i) {
                // y_ppem is in 1/64 pixels and is rounded to whole ones: 768 gives 12, and 800
                // (12.5) gives 13. A scalable face only notes that it has such a strike and is
                // still sized by FT_Set_Pixel_Sizes below.
                if ((face->available_sizes[i].y_ppem + 32) >> 6 == size) {
                    strike = true;
                    if (!FT_IS_SCALABLE(face)) {
                        FT_Select_Size(face, i);
                    }
                    break;
                }
            }
        }
        if (FT_IS_SCALABLE(face)) {
            if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
                return nullptr;
            }
        } else if (!strike) {
            // A bitmap-only font without this size: its nearest strike.
            int best = 0;
            // An earlier strike wins a tie: with heights 12 and 16 and a wanted size of 14, the
            // first one stays.
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                if (std::abs(face->available_sizes[i].height - size) <
                    std::abs(face->available_sizes[best].height - size)) {
                    best = i;
                }
            }
            // The count is tested first, so a face with neither outlines nor strikes is refused
            // before an index is used.
            if (face->num_fixed_sizes == 0 || FT_Select_Size(face, best) != 0) {
                return nullptr;
            }
        }
        // The em square fills the cell, as it does in the GB2312 fonts the engine was made
        // for: the baseline sits at the ascender's share of ascender + descender (the
        // typographic metrics when the font has them).
        int64_t above = face->ascender, below = -static_cast<int64_t>(face->descender);
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF.
        if (os2 && os2->version != 0xFFFF && os2->sTypoAscender > 0 && os2->sTypoDescender <= 0) {
            above = os2->sTypoAscender;
            below = -static_cast<int64_t>(os2->sTypoDescender);
        }
        // The rounded ascender of the active size serves when the font's own metrics cannot be
        // used for the share.
        int ascent = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
        if (above > 0 && above + below > 0) {
            // Adding half the divisor rounds to the nearest pixel. With above 880, below 120 and
            // size 16 this is (14080 + 500) / 1000 = 14.
            ascent = static_cast<int>((above * size + (above + below) / 2) / (above + below));
        }
        // Bold and slant are synthesised only when the matched face does not already have them, so
        // a true bold font is not thickened twice.
        font->embolden = weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
        font->oblique = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
        if (underline) {
            int position = 1;   // below the baseline, in pixels
            int thickness = 1;  // pixels
            if (FT_IS_SCALABLE(face) && face->units_per_EM) {
                int64_t em = face->units_per_EM;
                // Font units become pixels, rounded, and the sign flips because underline_position
                // is negative below the baseline. With -100 in an em of 1000 at size 16 this is
                // (1600 + 500) / 1000 = 2.
                position = static_cast<int>(
                    (-static_cast<int64_t>(face->underline_position) * size + em / 2) / em);
                thickness = static_cast<int>(
                    (static_cast<int64_t>(face->underline_thickness) * size + em / 2) / em);
            }
            // At least one row is drawn, and never more than size, which keeps the upper bound
            // size - thickness below from turning negative. With size 16, ascent 14, position 2
            // and thickness 1 the top would be row 16 and is pulled up to 15.
            thickness = std::clamp(thickness, 1, size);
            // Kept inside the em cell, the part of the cell the engine shows.
            font->underline_top =
                std::clamp(ascent + position - thickness / 2, 0, size - thickness);
            font->underline_rows = thickness;
        }
        font->info.family = match.family;
        font->info.file = match.file;
        font->info.size = size;
        font->info.ascent = ascent;
        font->info.bitmap_strike = strike;
        font->info.synthetic_bold = font->embolden;
        font->info.synthetic_oblique = font->oblique;
        font->info.underline = underline;
        return font;
    }

    // iconv_open reports failure with this same value, so it stands for no converter both before
    // and after the constructor.
    iconv_t gbk_ = reinterpret_cast<iconv_t>(-1);
    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces_;
    // Fonts are held by pointer, so adding entries does not move those already handed out. A null
    // entry records a failed lookup.
    std::map<std::tuple<std::string, int, int, bool, bool>, std::unique_ptr<Font>> fonts_;
};

}  // namespace

std::string FontConfigPath() {
    return ProgramFolder() + "fonts/fonts.conf";
}

bool InitFonts() {
    return FontSystem::Get().Ready();
}

Font* GetFont(std::string_view face_gbk, int size, int weight, bool italic, bool underline) {
    Font* font = FontSystem::Get().GetFont(face_gbk, size, weight, italic, underline);
    if (!font) {
        errno = ENOENT;  // what a caller's error box reports
    }
    return font;
}

// A null font gives a default FontInfo, so the result of a failed GetFont can be passed straight
// in.
FontInfo GetFontInfo(const Font* font) {
    return font ? font->info : FontInfo{};
}

// Draws one GBK character into coverage, which must hold kGlyphCell rows of kGlyphCell bytes. The
// buffer is not cleared: glyph ink is merged with what is there. Every failure returns before the
// first write, so false means coverage is unchanged.
bool DrawGlyph(Font* font, const char* bytes, int count, uint8_t* coverage) {
    if (!font || !bytes || count < 1 || count > 2) {
        return false;
    }
    uint32_t code = 0;
    if (!FontSystem::Get().Decode(bytes, count, &code)) {
        return false;
    }
    FT_Face face = font->face;
    // Another font may have used this face since, leaving its own size active.
    FT_Activate_Size(font->size_object);
    // A character the face lacks gives index 0, so its missing-glyph shape is drawn and the call
    // still succeeds.
    FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) {
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    // Slanting works on outlines, so it has to come before rendering; embedded bitmaps stay
    // upright.
    if (font->oblique && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_GlyphSlot_Oblique(slot);
    }
    if (font->embolden) {
        FT_GlyphSlot_Embolden(slot);
    }
    // A glyph loaded from a bitmap strike is already pixels and must not be rendered again.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    // bitmap_top counts upwards from the baseline while cell rows count downwards: with ascent 14
    // and bitmap_top 12 the glyph starts at row 2. Negative results are possible, so the loops
    // clip each row and column.
    const int top = font->info.ascent - slot->bitmap_top;
    const int left = slot->bitmap_left;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        int y = top + static_cast<int>(r);
        if (y < 0 || y >= kGlyphCell) {
            continue;
        }
        // Rows are pitch bytes apart, which may differ from the width because of packing or
        // padding.
        const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        uint8_t* dst = coverage + static_cast<size_t>(y) * kGlyphCell;
        for (unsigned c = 0; c < bitmap.width; ++c) {
            int x = left + static_cast<int>(c);
            if (x < 0 || x >= kGlyphCell) {
                continue;
            }
            uint8_t ink = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, highest bit first: column 10 is in byte 1 under mask 0x20.
                ink = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Grey values are stretched to 0..255 when the bitmap has fewer levels: with 16
                // levels, 8 becomes 8 * 255 / 15 = 136.
                int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
                ink = static_cast<uint8_t>(levels == 255 ? src[c] : src[c] * 255 / levels);
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
                // The fourth byte of a colour pixel is its alpha, which serves as the coverage.
                ink = src[c * 4 + 3];
            }
            dst[x] = std::max(dst[x], ink);
        }
    }
    if (font->info.underline) {
        // The line runs from column 0 across the rounded advance, not the inked width, so spaces
        // are underlined too and neighbouring characters join up. The clamp keeps it inside the
        // row.
        int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        advance = std::clamp(advance, 1, kGlyphCell);
        for (int y = std::max(font->underline_top, 0);
             y < std::min(font->underline_top + font->underline_rows, kGlyphCell); ++y) {
            std::fill_n(coverage + static_cast<size_t>(y) * kGlyphCell, advance, uint8_t{255});
        }
    }
    return true;
}

}  // namespace platform
