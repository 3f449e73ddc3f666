// The request of the engine's message box: a plane entity that shows marked-up text on a
// green ground with an OK button, or OK and Cancel, and can be dragged.
#pragma once

#include <cstdint>

// Flags of the request.
constexpr int32_t kBoxOk = 0x1;
constexpr int32_t kBoxOkCancel = 0x8;  // with kBoxOk

struct MessageBoxInfo {
    int32_t flags;
    char text[1024];  // engine mark-up, UTF-8, NUL-terminated
    int32_t ok_code;
    int32_t cancel_code;
    int32_t target;  // control the buttons send to; 0 = the queue
    int32_t width;
    int32_t height;
    int32_t box_entity;  // the plane that shows the box
    uint32_t duration;   // ms; sets the fade-out speed of a pop-up
};

// Fade-out step per period of a pop-up shown for `duration` ms.
double PopupFadeStep(uint32_t duration);
