// A 32-bit surface written as an RGB PNG, for frames a person looks at after a run.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"

namespace scene_test {

// Reads each pixel as blue, green, red and a fourth byte, which is dropped, so the image has no
// transparency. The result is false when libpng cannot write the file.
inline bool WriteSurfacePng(const std::string& path, const platform::Surface& s) {
    std::vector<uint8_t> rgb(static_cast<size_t>(s.width()) * s.height() * 3);
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const uint8_t* p = s.row(y) + x * 4;
            uint8_t* q = rgb.data() + (static_cast<size_t>(y) * s.width() + x) * 3;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    // libpng's simplified interface needs the structure zeroed and its version set before use. The
    // row stride of 0 passed below means tightly packed rows, as rgb is laid out.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<uint32_t>(s.width());
    png.height = static_cast<uint32_t>(s.height());
    png.format = PNG_FORMAT_RGB;
    int ok = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr);
    png_image_free(&png);
    return ok != 0;
}

}  // namespace scene_test
