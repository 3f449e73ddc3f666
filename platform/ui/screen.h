// The screen as the client sees it: its size and pixels per inch, DPI scaling of 96-dpi
// layout values, and the wait cursor.
#pragma once

#include "platform/msg/types.h"

namespace platform {

// SM_CXSCREEN, SM_CYSCREEN: the primary screen's size in pixels; 0 for other indexes or
// without a screen.
int GetSystemMetrics(int index);
// Pixels per logical inch of the primary screen (LOGPIXELSX, LOGPIXELSY); 96 without one.
int GetScreenDpiX();
int GetScreenDpiY();
// Replaces what the screen reports (tests, tools); 0 keeps the screen's value.
void SetScreenOverride(int width, int height, int dpi_x, int dpi_y);

// value x DPI / 96, truncated towards zero; each factor is read on the first call and kept.
int DpiScaleX(int x);
int DpiScaleY(int y);
// Forgets the kept factors (tests).
void ResetDpiScale();
// MoveWindow with x and width scaled by the horizontal factor and y and height by the
// vertical one, both read anew.
bool MoveWindowDpiScaled(HWND hwnd, int x, int y, int width, int height, bool repaint);

// Shows the wait cursor over the whole application while it lives; nests.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
// How many wait cursors are shown now (tests).
int WaitCursorDepth();

}  // namespace platform
