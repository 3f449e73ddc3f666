/*
 * Turns Qt mouse and key events into the numbers that window messages carry, keeping no state
 * between calls. Mouse points are packed by MousePointParam and taken apart again by MouseParamX
 * and MouseParamY. Keys go through KeyMessage, which drops what must not be sent, asks
 * VirtualKeyFromQt for the code and KeyMessageFlags for the high word. The lookup tries the keypad
 * first, then the plain ranges, then the table, and this order decides the result for keys that
 * appear twice.
 */
#include "client/ui/table_pane_input.h"

namespace {

// Several Qt keys may share one code, so the tables only work from Qt to code. No entry may use
// code 0, which means "not found".
struct KeyCode {
    int qt;
    int32_t vk;
};

// Keys whose code does not follow from their ASCII value.
constexpr KeyCode kKeys[] = {
    {Qt::Key_Backspace, 0x08},  {Qt::Key_Tab, 0x09},       {Qt::Key_Backtab, 0x09},
    {Qt::Key_Clear, 0x0C},      {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},      {Qt::Key_Control, 0x11},   {Qt::Key_Alt, 0x12},
    {Qt::Key_AltGr, 0x12},      {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},     {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},   {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},       {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},       {Qt::Key_Select, 0x29},    {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},     {Qt::Key_Delete, 0x2E},    {Qt::Key_Help, 0x2F},
    {Qt::Key_Meta, 0x5B},       {Qt::Key_Super_L, 0x5B},   {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},       {Qt::Key_Sleep, 0x5F},     {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
    // The OEM keys of the US layout, unshifted and shifted.
    {Qt::Key_Semicolon, 0xBA},  {Qt::Key_Colon, 0xBA},     {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},       {Qt::Key_Comma, 0xBC},     {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},      {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},    {Qt::Key_Slash, 0xBF},     {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},  {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},  {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
    // Shifted digits of the US layout: the digit key.
    {Qt::Key_Exclam, '1'},      {Qt::Key_At, '2'},         {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},      {Qt::Key_Percent, '5'},    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},   {Qt::Key_Asterisk, '8'},   {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// The keypad while Num Lock is on.
constexpr KeyCode kKeypad[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Minus, 0x6D},
    {Qt::Key_Period, 0x6E},   {Qt::Key_Comma, 0x6C}, {Qt::Key_Slash, 0x6F},
};

}  // namespace

// A press already counts its own button and a release no longer does. Left held with Ctrl gives
// 0x01 | 0x08 = 0x09.
int32_t MouseKeyState(const QMouseEvent& event) {
    int32_t flags = 0;
    Qt::MouseButtons buttons = event.buttons();
    if (buttons & Qt::LeftButton) {
        flags |= kMkLButton;
    }
    if (buttons & Qt::RightButton) {
        flags |= kMkRButton;
    }
    if (buttons & Qt::MiddleButton) {
        flags |= kMkMButton;
    }
    if (event.modifiers() & Qt::ShiftModifier) {
        flags |= kMkShift;
    }
    if (event.modifiers() & Qt::ControlModifier) {
        flags |= kMkControl;
    }
    return flags;
}

platform::LPARAM MousePointParam(int x, int y) {
    // Without the 16-bit casts the sign of a negative x would flood the y half. (-5, 10) packs to
    // 0x000AFFFB.
    uint32_t word = static_cast<uint16_t>(static_cast<int16_t>(x)) |
                    static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(y))) << 16;
    return static_cast<platform::LPARAM>(word);
}

int MouseParamX(platform::LPARAM lParam) {
    // The signed cast brings back positions left of the pane: 0xFFFB reads as -5, not 65531.
    return static_cast<int16_t>(platform::LoWord(static_cast<uintptr_t>(lParam)));
}

int MouseParamY(platform::LPARAM lParam) {
    return static_cast<int16_t>(platform::HiWord(static_cast<uintptr_t>(lParam)));
}

int32_t VirtualKeyFromQt(int qt_key, Qt::KeyboardModifiers modifiers) {
    // Must come before the general lookups: '*' is 0x6A on the keypad, but '8' in kKeys. Keypad
    // keys not matched here, such as Enter or the arrows, fall through.
    if (modifiers & Qt::KeypadModifier) {
        if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
            // Keypad 7 gives 0x67, while the 7 of the top row stays 0x37.
            return 0x60 + (qt_key - Qt::Key_0);
        }
        for (const KeyCode& k : kKeypad) {
            if (k.qt == qt_key) {
                return k.vk;
            }
        }
    }
    if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) ||
        (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)) {
        return qt_key;  // ASCII capitals and digits
    }
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) {
        // F5 gives 0x70 + 4 = 0x74.
        return 0x70 + (qt_key - Qt::Key_F1);
    }
    for (const KeyCode& k : kKeys) {
        if (k.qt == qt_key) {
            return k.vk;
        }
    }
    return 0;
}

bool IsExtendedKey(int qt_key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    switch (qt_key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
            // The keypad's own arrows and block (Num Lock off) are not extended.
            return !keypad;
        // Qt names the main key Return, which falls to the default and is not extended.
        case Qt::Key_Enter:
        case Qt::Key_Slash:
            return keypad;
        case Qt::Key_NumLock:
        case Qt::Key_Print:
        case Qt::Key_Menu:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return true;
        default:
            return false;
    }
}

uint32_t KeyMessageFlags(const QKeyEvent& event, bool key_up) {
    uint32_t flags = 0;
    const quint32 native = event.nativeScanCode();
    // A smaller value, such as 0 for an event without a scan code, would wrap below zero, so the
    // scan bits stay clear. For A, 38 - 8 gives 0x1E.
    if (native >= 8) {
        flags |= (native - 8) & 0xFF;  // X key codes are the scan codes plus 8
    }
    if (IsExtendedKey(event.key(), event.modifiers())) {
        flags |= kKeyExtended;
    }
    if (event.modifiers() & Qt::AltModifier) {
        flags |= kKeyAlt;
    }
    // A release carries the was-down bit too, as kKeyReleased holds both; a first press carries
    // neither.
    if (key_up) {
        flags |= kKeyReleased;
    } else if (event.isAutoRepeat()) {
        flags |= kKeyWasDown;
    }
    return flags;
}

bool KeyMessage(const QKeyEvent& event, bool key_up, platform::WPARAM* wParam,
                platform::LPARAM* lParam) {
    // Sending these would make a held key look released between repeats.
    if (key_up && event.isAutoRepeat()) {
        return false;
    }
    int32_t vk = VirtualKeyFromQt(event.key(), event.modifiers());
    // The outputs are left untouched on false. A repeated press of A has flags 0x401E and so an
    // lParam of 0x401E0001.
    if (vk == 0) {
        return false;
    }
    *wParam = static_cast<platform::WPARAM>(vk);
    *lParam = static_cast<platform::LPARAM>(1u | KeyMessageFlags(event, key_up) << 16);
    return true;
}
