// Values of the window system that the UI layer and its callers share: message numbers,
// command and box ids, rectangles and colours. Numbers are the window system's, so values
// that travel or are stored keep their meaning.
#pragma once

#include <cstdint>

#include "platform/msg/types.h"

namespace platform {

using COLORREF = uint32_t;  // 0x00BBGGRR

inline constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 |
           static_cast<COLORREF>(b) << 16;
}
inline constexpr uint8_t GetRValue(COLORREF c) {
    return static_cast<uint8_t>(c & 0xFF);
}
inline constexpr uint8_t GetGValue(COLORREF c) {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
inline constexpr uint8_t GetBValue(COLORREF c) {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct SIZE {
    int cx = 0;
    int cy = 0;
};

constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
// Notifications of list controls: wParam the control's id, lParam the code (NM_CLICK, ...).
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;

constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;

constexpr uint32_t SC_CLOSE = 0xF060;
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t STN_CLICKED = 0;
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;

constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// System box types: buttons in the low nibble, icon in the next.
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

inline constexpr LPARAM MakeLParam(int16_t low, int16_t high) {
    return static_cast<LPARAM>(static_cast<uint16_t>(low) |
                               static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

inline constexpr WPARAM MakeWParam(uint16_t low, uint16_t high) {
    return static_cast<WPARAM>(low) | static_cast<WPARAM>(high) << 16;
}

}  // namespace platform
