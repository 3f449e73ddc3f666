// Plain rectangles and points of the engine's screen and layer coordinates.
#pragma once

#include <cstdint>

// Right and bottom are exclusive wherever a rectangle bounds pixels.
struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct POINT {
    int32_t x;
    int32_t y;
};

struct PointF {
    double x;
    double y;
};
