// The tool bar's screenshot: the whole screen as a JPEG file (libjpeg, baseline tables).
//
// The grab and the error box belong to the window side, which this layer does not know: the
// wiring sets a host (platform/ui/screen_grab.h grabs the screen). Both functions run on the
// UI thread and block it while they work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels of a grabbed screen, rows top-down, `stride` bytes apart.
//   bits 32: 4 bytes a pixel: blue, green, red and one ignored;
//   bits 16: a little-endian word a pixel: red in bits 10-14, green 5-9, blue 0-4.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    int bits = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
};

class IScreenshotHost {
public:
    virtual ~IScreenshotHost() = default;
    // False when the window system refuses (e.g. Wayland without a portal).
    virtual bool GrabScreen(ScreenPixels* out) = 0;
    // The system's message box with an OK button.
    virtual void ShowErrorBox(const std::string& text) = 0;
};

// Process-wide; null (the default) grabs nothing and shows no box (the log has the line).
void SetScreenshotHost(IScreenshotHost* host);

// Grabs the screen and writes it at `quality`: WriteRgbJpeg's 1 or 0; 0 also for a refused
// grab or a depth other than 16 and 32 bits (no file then).
int SaveScreenToJpeg(const char* file_name, int quality);

// Writes width x height RGB pixels (3 bytes each), rows bottom-up (the last row of the
// picture first), as an upright JPEG. 1 on success; 0 when there are no pixels, when the file
// cannot be created ("JpegFile :\nCan't open %s\n" in the error box) or on a write error. The
// file appears only whole: it is written under a temporary name and renamed at the end.
int WriteRgbJpeg(const char* file_name, const uint8_t* pixels, int width, int height,
                 int quality);

// One row of `width` pixels into 3-byte RGB.
void ConvertRow32ToRgb(const uint8_t* row, int width, uint8_t* out);
void ConvertRow555ToRgb(const uint8_t* row, int width, uint8_t* out);
// A 5-bit channel as 8 bits: 0 stays 0, 31 is 255, others 8 v + 8.
uint8_t Expand5Bits(unsigned value);
