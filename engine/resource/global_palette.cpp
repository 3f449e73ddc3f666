/*
 * Holds one named table of up to 256 colours and searches it for the closest match. Set fills it
 * from memory and LoadQuad from file data; both zero the table before copying, so entries past
 * count_ stay black. NearestIndex then compares the first count_ entries alone.
 */
#include "engine/resource/global_palette.h"

#include <cstring>

std::string GlobalPalette::Name() const {
    return std::string(name_, strnlen(name_, kNameBytes));
}

void GlobalPalette::Set(const uint8_t* colors, int count, const char* name) {
    std::memset(name_, 0, sizeof(name_));
    if (name) {
        std::memcpy(name_, name, strnlen(name, kNameBytes - 1));
    }
    count_ = count < 0 ? 0 : (count > static_cast<int>(kPaletteEntries) ? kPaletteEntries : count);
    std::memset(colors_, 0, sizeof(colors_));
    if (colors) {
        std::memcpy(colors_, colors, static_cast<size_t>(count_) * 3);
    }
}

bool GlobalPalette::LoadQuad(const uint8_t* data, size_t length) {
    if (!data || length < kQuadHeaderBytes) {
        return false;
    }
    uint32_t count = data[32] | (uint32_t{data[33]} << 8);
    if (count > kPaletteEntries) {
        count = kPaletteEntries;
    }
    // The header test above keeps this subtraction from wrapping. Two entries need 34 + 6 = 40
    // bytes.
    if (length - kQuadHeaderBytes < size_t{count} * 3) {
        return false;
    }
    std::memcpy(name_, data, kNameBytes);
    count_ = static_cast<int32_t>(count);
    std::memset(colors_, 0, sizeof(colors_));
    std::memcpy(colors_, data + kQuadHeaderBytes, size_t{count} * 3);
    return true;
}

int GlobalPalette::NearestIndex(uint32_t color) const {
    int red = color & 0xff;
    int green = (color >> 8) & 0xff;
    int blue = (color >> 16) & 0xff;
    int best = 1000000;
    int result = 0;
    for (int i = 0; i < count_; ++i) {
        int dr = red - colors_[i * 3];
        int dg = green - colors_[i * 3 + 1];
        int db = blue - colors_[i * 3 + 2];
        dr = dr < 0 ? -dr : dr;
        dg = dg < 0 ? -dg : dg;
        db = db < 0 ? -db : db;
        // Cubing makes one large difference outweigh several small ones: (10, 0, 0) gives 1000,
        // (6, 6, 6) only 648. The largest sum, 3 x 255^3 = 49744125, fits an int.
        int distance = dr * dr * dr + dg * dg * dg + db * db * db;
        if (distance == 0) {
            return i;
        }
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    return result;
}
