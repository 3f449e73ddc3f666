// The whole screen's pixels, as the screenshot takes them.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Rows top-down, `stride` bytes apart. bits 32: blue, green, red and an ignored byte;
// bits 16: little-endian words with red in bits 10-14, green 5-9, blue 0-4.
struct ScreenGrab {
    int width = 0;
    int height = 0;
    int bits = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
};

// The primary screen (QScreen::grabWindow of the root window). An RGB555 grab keeps its 16
// bits; every other one comes as 32 bits. False when the window system refuses the grab.
bool GrabScreen(ScreenGrab* out);

}  // namespace platform
