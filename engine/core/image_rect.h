// One rectangle of one frame of a loaded image, as the engine passes it around.
#pragma once

#include <cstdint>

struct ImageRect {
    int32_t image_id;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // the image's pixels; carried along, not read by the drawing code
};
