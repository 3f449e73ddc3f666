// The window side of the screenshot (client/app/screenshot.h): the grab through platform/ui
// and the error in the system's box. The wiring sets one with SetScreenshotHost.
#pragma once

#include "client/app/screenshot.h"

class CScreenshotHost : public IScreenshotHost {
public:
    bool GrabScreen(ScreenPixels* out) override;
    void ShowErrorBox(const std::string& text) override;
};
