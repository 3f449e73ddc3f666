// The table panes' input in the window system's terms: the message numbers of mouse and
// keys, the key-state word of mouse messages, virtual-key codes from Qt's keys and the
// flags word of key messages.
//
// Mouse positions are client coordinates in Qt's logical pixels, the unit of the engine's
// sizes. Keys: letters and digits are their ASCII capitals, a symbol typed with Shift is
// the key it sits on (US layout), the keypad gives 0x60-0x6F while Num Lock is on.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdint>

#include "platform/msg/types.h"

// Message numbers of the table panes.
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmEraseBackground = 0x0014;
constexpr uint32_t kWmShowWindow = 0x0018;
constexpr uint32_t kWmSetCursor = 0x0020;
constexpr uint32_t kWmKeyFirst = 0x0100;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmKeyLast = 0x0108;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmMButtonDown = 0x0207;
constexpr uint32_t kWmMButtonUp = 0x0208;
constexpr uint32_t kWmMouseWheel = 0x020A;

// The key-state word of mouse messages.
constexpr int32_t kMkLButton = 0x01;
constexpr int32_t kMkRButton = 0x02;
constexpr int32_t kMkShift = 0x04;
constexpr int32_t kMkControl = 0x08;
constexpr int32_t kMkMButton = 0x10;

// Flags of key messages (the high word of lParam).
constexpr uint32_t kKeyExtended = 0x0100;
constexpr uint32_t kKeyAlt = 0x2000;
constexpr uint32_t kKeyWasDown = 0x4000;
constexpr uint32_t kKeyReleased = 0xC000;

// The key-state word of a mouse event (buttons held after the event, Shift, Ctrl).
int32_t MouseKeyState(const QMouseEvent& event);
// lParam of a mouse message: x in the low word, y in the high word (both signed 16-bit).
platform::LPARAM MousePointParam(int x, int y);
int MouseParamX(platform::LPARAM lParam);
int MouseParamY(platform::LPARAM lParam);

// The virtual-key code of a Qt key; 0 for a key without one.
int32_t VirtualKeyFromQt(int qt_key, Qt::KeyboardModifiers modifiers);
// Whether the key is one of the extended keys (arrows, the navigation block, keypad Enter
// and '/', right-hand modifiers cannot be told apart and are left out).
bool IsExtendedKey(int qt_key, Qt::KeyboardModifiers modifiers);
// The flags word of a key message: scan code (X key code - 8), extended, Alt, auto-repeat
// and key-up bits.
uint32_t KeyMessageFlags(const QKeyEvent& event, bool key_up);
// The message words of a key event: wParam the virtual key, lParam the repeat count 1 in
// the low word and the flags in the high word. False for a key without a code, and for an
// auto-repeated release, which is dropped (only the repeated press is sent).
bool KeyMessage(const QKeyEvent& event, bool key_up, platform::WPARAM* wParam,
                platform::LPARAM* lParam);
