/*
 * Fills the caller's ScreenPixels from a platform/ui screen grab and shows errors in a system box
 * given no window handle; a failed grab returns false and leaves the output untouched.
 */
#include "client/ui/screenshot_host.h"

#include "platform/ui/screen_grab.h"
#include "platform/ui/system_box.h"
#include "platform/ui/ui_types.h"

bool CScreenshotHost::GrabScreen(ScreenPixels* out) {
    platform::ScreenGrab grab;
    if (!platform::GrabScreen(&grab)) {
        return false;
    }
    out->width = grab.width;
    out->height = grab.height;
    out->bits = grab.bits;
    out->stride = grab.stride;
    out->pixels = std::move(grab.pixels);
    return true;
}

void CScreenshotHost::ShowErrorBox(const std::string& text) {
    platform::SystemMessageBox(0, text, "Error", platform::MB_OK);
}
