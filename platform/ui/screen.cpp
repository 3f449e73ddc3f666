/*
 * Answers size and DPI questions from g_override first, field by field, then from Qt's primary
 * screen, then from a fixed fallback. DpiScaleX and DpiScaleY keep the first factor they read in
 * g_scale_x and g_scale_y, while MoveWindowDpiScaled asks for the DPI on each call. After
 * SetScreenOverride changes the DPI, ResetDpiScale must therefore run before the two scale
 * functions follow it.
 */
#include "platform/ui/screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>

#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"

namespace platform {

namespace {

struct Override {
    int width = 0;
    int height = 0;
    int dpi_x = 0;
    int dpi_y = 0;
};
Override g_override;  // UI thread
std::atomic<int> g_scale_x{0};
std::atomic<int> g_scale_y{0};
int g_wait_depth = 0;

// The cast fails without an application object or with one that has no GUI, and the callers then
// use their fallbacks.
QScreen* Primary() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

// The product is formed in 64 bits so that a large value does not overflow before the division. At
// 120 dpi, 10 gives 1200 / 96 = 12 and -5 gives -600 / 96 = -6.
int ScaleWith(int value, int dpi) {
    // Truncation towards zero, as integer division does for both signs.
    return static_cast<int>(static_cast<int64_t>(value) * dpi / 96);
}

}  // namespace

int GetSystemMetrics(int index) {
    QScreen* screen = Primary();
    switch (index) {
        case SM_CXSCREEN:
            return g_override.width ? g_override.width : screen ? screen->geometry().width() : 0;
        case SM_CYSCREEN:
            return g_override.height ? g_override.height : screen ? screen->geometry().height() : 0;
        default:
            return 0;
    }
}

int GetScreenDpiX() {
    if (g_override.dpi_x) {
        return g_override.dpi_x;
    }
    QScreen* screen = Primary();
    return screen ? qRound(screen->logicalDotsPerInchX()) : 96;
}

int GetScreenDpiY() {
    if (g_override.dpi_y) {
        return g_override.dpi_y;
    }
    QScreen* screen = Primary();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

void SetScreenOverride(int width, int height, int dpi_x, int dpi_y) {
    g_override = Override{width, height, dpi_x, dpi_y};
}

int DpiScaleX(int x) {
    int dpi = g_scale_x.load();
    // 0 means not read yet. A first call without a screen keeps the fallback of 96, even if a
    // screen appears later.
    if (dpi == 0) {
        dpi = GetScreenDpiX();
        g_scale_x.store(dpi);
    }
    return ScaleWith(x, dpi);
}

int DpiScaleY(int y) {
    int dpi = g_scale_y.load();
    if (dpi == 0) {
        dpi = GetScreenDpiY();
        g_scale_y.store(dpi);
    }
    return ScaleWith(y, dpi);
}

void ResetDpiScale() {
    g_scale_x.store(0);
    g_scale_y.store(0);
}

bool MoveWindowDpiScaled(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    int dpi_x = GetScreenDpiX();
    int dpi_y = GetScreenDpiY();
    return MoveWindow(hwnd, ScaleWith(x, dpi_x), ScaleWith(y, dpi_y), ScaleWith(width, dpi_x),
                      ScaleWith(height, dpi_y), repaint);
}

WaitCursor::WaitCursor() {
    // Counted even without a GUI application, where no cursor is set.
    ++g_wait_depth;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

WaitCursor::~WaitCursor() {
    --g_wait_depth;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::restoreOverrideCursor();
    }
}

int WaitCursorDepth() {
    return g_wait_depth;
}

}  // namespace platform
