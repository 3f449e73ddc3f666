// Named palettes that ".pps" images borrow their colours from, and the ".quad" file they are
// loaded from.
//
// ".quad" layout (little-endian):
//   0   32  name, NUL-padded (a name of 32 bytes has no NUL)
//   32   2  u16 entry count
//   34  3n  entries: red, green, blue
// A count above 256 loads 256 entries; data shorter than 34 + 3 x (loaded count) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/resource/image_data.h"

class GlobalPalette {
public:
    static constexpr size_t kNameBytes = 32;
    static constexpr size_t kQuadHeaderBytes = 34;

    // Name cut to 31 bytes, count clamped to 0..256, count x 3 colour bytes copied; the rest of
    // the table stays zero.
    void Set(const uint8_t* colors, int count, const char* name);
    // Fills the palette from ".quad" data; false (nothing changed) for null or short data.
    bool LoadQuad(const uint8_t* data, size_t length);
    // Index of the entry nearest to a COLORREF by the sum of cubed channel distances; ties go
    // to the lower index; 0 when nothing is nearer than 1,000,000.
    int NearestIndex(uint32_t color) const;

    const uint8_t* Colors() const { return colors_; }
    int Count() const { return count_; }
    std::string Name() const;

private:
    char name_[kNameBytes] = {};
    uint8_t colors_[kPaletteBytes] = {};
    int32_t count_ = 0;
};
