// Window classes and windows: named objects with a procedure, living on the thread that
// created them. Nothing here draws; the UI layer attaches its widgets to handles.
//
// A window is destroyed by DestroyWindow on its own thread, or with its thread. Its handle is
// then invalid at once for every thread (IsWindow false, posts fail); messages already posted
// to it are still retrieved, and DispatchMessage skips them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/msg/types.h"

namespace platform {

using WindowProc =
    std::function<LRESULT(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)>;

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;

struct WindowClass {
    std::string name;  // compared ignoring ASCII case
    WindowProc proc;
    uint32_t style = 0;
    uintptr_t cursor = 0;      // kept for the UI layer
    uintptr_t background = 0;  // kept for the UI layer
};

// WM_CREATE's lParam points to this record; a procedure that answers -1 makes the creation
// fail.
struct CREATESTRUCT {
    void* lpCreateParams;
    HWND hwndParent;
    uintptr_t menu;
    int x, y, cx, cy;
    uint32_t style;
    uint32_t exStyle;
    const char* className;
    const char* title;
};

// false when the name is empty, the procedure missing, or the class exists.
bool RegisterWindowClass(const WindowClass& window_class);
// false for an unknown class or one that still has windows.
bool UnregisterWindowClass(std::string_view name);
bool IsWindowClassRegistered(std::string_view name);

// Creates a window on the calling thread (making its queue), sends it WM_CREATE and gives its
// handle; 0 for an unknown class, a parent that does not exist, or a refused WM_CREATE.
HWND CreateWindowEx(uint32_t ex_style, std::string_view class_name, std::string_view title,
                    uint32_t style, int x, int y, int width, int height, HWND parent,
                    uintptr_t menu, void* create_param);
// On the window's own thread: sends WM_DESTROY, destroys its children of that thread, kills
// its timers and cancels its socket notifications. false for a window of another thread or
// none.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);              // 0 when none or no window
uint32_t GetWindowThreadId(HWND hwnd);  // 0 when no window
std::string GetWindowClassName(HWND hwnd);
std::string GetWindowTitle(HWND hwnd);
bool SetWindowTitle(HWND hwnd, std::string_view title);
// A word the owner keeps with the window; the setter gives the previous value.
intptr_t GetWindowUserData(HWND hwnd);
intptr_t SetWindowUserData(HWND hwnd, intptr_t value);
// Replaces the procedure (on the window's thread); gives the previous one, empty on failure.
WindowProc SetWindowProc(HWND hwnd, WindowProc proc);
WindowProc GetWindowProc(HWND hwnd);

// What a procedure does with a message it does not handle: WM_CLOSE destroys the window,
// everything else gives 0.
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
