// Windows with a face: an object behind a message-layer handle, optionally shown by a Qt widget.
//
// The handle is a window of the message layer (platform/msg/window.h), so it can be posted to,
// sent to, given timers and found from other threads like any other; the object's WindowProc
// receives its messages on the UI thread. The widget belongs to the object.
//
// Destruction: DestroyWindow (or DefWindowProc on WM_CLOSE) makes the handle invalid at once;
// the widget is hidden at once and deleted when Qt is back in its loop, and the object's
// PostNcDestroy runs once the handle is gone and no handler of this window is running any more,
// so a handler that destroys its own window may go on using its members until it returns.
// Messages still queued for the handle are dropped (see ui_loop.h for the blocks they carry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/msg/window.h"
#include "platform/ui/ui_types.h"

class QWidget;

namespace platform {

class UiWindowBridge;

class UiWindow {
public:
    UiWindow();
    UiWindow(const UiWindow&) = delete;
    UiWindow& operator=(const UiWindow&) = delete;
    // Destroys the handle when it still exists (no PostNcDestroy then).
    virtual ~UiWindow();

    HWND GetSafeHwnd() const { return hwnd_; }
    QWidget* widget() const;

    // The object behind a handle of this layer; null for other handles or none.
    static UiWindow* FromHandle(HWND hwnd);
    static UiWindow* FromWidget(const QWidget* widget);

    // Makes the handle on the calling (UI) thread. `widget` (may be null) becomes the face and
    // is owned from here on; a child's widget is put into the parent's widget. WM_CREATE
    // reaches WindowProc; false when it refuses or the handle cannot be made (the widget is
    // then deleted).
    // ex_style WS_EX_CHANNEL makes a handle other processes reach (window_channel.h).
    bool CreateUi(QWidget* widget, std::string_view title, uint32_t style, HWND parent,
                  uint32_t ex_style = 0);
    bool DestroyWindow();

    // Whether a handler of this window is running (on the UI thread's stack).
    bool InHandler() const { return depth_ > 0; }

protected:
    // Unhandled messages go to Default.
    virtual LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(uint32_t message, WPARAM wParam, LPARAM lParam);
    // After the handle is gone and the last running handler of this window has returned. A
    // window made on the heap that owns itself deletes itself here.
    virtual void PostNcDestroy() {}
    // Whether the widget's close button may ask to close (WM_CLOSE); default yes.
    virtual bool CanCloseFromFrame() { return true; }

private:
    friend class UiWindowBridge;
    friend LRESULT UiWindowClassProc(HWND, uint32_t, WPARAM, LPARAM);
    void HandleGone();

    HWND hwnd_ = 0;
    int depth_ = 0;
    bool gone_ = false;
    bool destroying_ = false;
    UiWindowBridge* bridge_ = nullptr;  // owns the widget through a guarded pointer
};

// Handle functions over windows of this layer (false or 0 for other handles).
// ShowWindow: SW_SHOWMAXIMIZED fills the screen's work area also where no window manager
// maximises; SW_RESTORE brings a minimised window back as it was before it was minimised
// (a maximised one stays maximised), a shown one to its normal size.
bool ShowWindow(HWND hwnd, int command);
bool IsWindowVisible(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
// Top-level windows: the outer rectangle in screen pixels; children: the rectangle in the
// parent's client coordinates.
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
// Screen coordinates of the outer rectangle, for every kind of window.
bool GetWindowRect(HWND hwnd, RECT* rect);
// The client area, from (0, 0).
bool GetClientRect(HWND hwnd, RECT* rect);
bool ScreenToClient(HWND hwnd, RECT* rect);
// The title of the handle and the text its widget shows (label, button, edit, window title).
bool SetWindowText(HWND hwnd, std::string_view text);
std::string GetWindowText(HWND hwnd);
bool SetFocus(HWND hwnd);
bool HasFocus(HWND hwnd);
bool InvalidateRect(HWND hwnd);
bool UpdateWindow(HWND hwnd);
// Stays above other windows (true) or not; best effort on window systems that decide this.
bool SetWindowTopMost(HWND hwnd, bool top_most);
bool IsWindowTopMost(HWND hwnd);
// Raises and activates; best effort where the window system refuses to steal focus.
bool SetForegroundWindow(HWND hwnd);
// Whether the window is shown maximised or minimised.
bool IsZoomed(HWND hwnd);
bool IsIconic(HWND hwnd);

}  // namespace platform
