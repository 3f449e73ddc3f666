/*
 * Ties handles of the message layer to Qt widgets. CreateUi wraps the widget in a bridge, which
 * turns its close and resize events into WM_CLOSE and WM_SIZE, and passes the object along to the
 * class procedure. That procedure binds handle and object at WM_CREATE, finds the object again
 * through a locked map and calls its WindowProc. WM_DESTROY takes the handle out of the map, but
 * the teardown in HandleGone waits until the outermost running handler has returned. The free
 * functions at the end start from a handle, look up its widget and act on it.
 */
#include "platform/ui/ui_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <mutex>
#include <unordered_map>

#include "platform/msg/message_queue.h"

namespace platform {

namespace {

constexpr const char kUiClassName[] = "Pelo UI Window";
// Set on the widget once CreateUi has succeeded, so that FromWidget can get back to the object.
constexpr const char kHandleProperty[] = "pelo_hwnd";

// Handles of this layer and their objects; looked up from any thread.
std::mutex& MapLock() {
    // Allocated and not freed, so that windows destroyed during static destruction at exit still
    // find the lock and the map.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::unordered_map<HWND, UiWindow*>& Map() {
    static auto* map = new std::unordered_map<HWND, UiWindow*>;
    return *map;
}

void MapWindow(HWND hwnd, UiWindow* window) {
    std::lock_guard lock(MapLock());
    Map()[hwnd] = window;
}

void UnmapWindow(HWND hwnd) {
    std::lock_guard lock(MapLock());
    Map().erase(hwnd);
}

// The lock covers only the lookup, not the use of the result. Widgets belong to the UI thread, so
// callers that touch one must run there.
QWidget* WidgetOf(HWND hwnd) {
    UiWindow* window = UiWindow::FromHandle(hwnd);
    return window ? window->widget() : nullptr;
}

}  // namespace

// Declared ahead because CreateUi registers it as the class's procedure.
LRESULT UiWindowClassProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// Turns the widget's own events into the window's messages and keeps the widget.
class UiWindowBridge : public QObject {
public:
    explicit UiWindowBridge(UiWindow* owner, QWidget* widget) : owner_(owner), widget_(widget) {
        if (widget_) {
            widget_->installEventFilter(this);
        }
    }
    // The filter comes off first, so that hiding sends no further messages. The widget is deleted
    // later because this may run inside one of its own events.
    ~UiWindowBridge() override {
        if (widget_) {
            widget_->removeEventFilter(this);
            widget_->hide();
            widget_->deleteLater();
        }
    }
    QWidget* widget() const { return widget_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events pass through untouched until WM_CREATE has set hwnd_, and again once WM_DESTROY
        // has been handled.
        if (watched != widget_ || !owner_ || owner_->gone_ || owner_->hwnd_ == 0) {
            return false;
        }
        HWND hwnd = owner_->hwnd_;
        switch (event->type()) {
            case QEvent::Close:
                // The frame's close button asks; the window decides (WM_CLOSE).
                event->ignore();
                if (owner_->CanCloseFromFrame()) {
                    // Handling WM_CLOSE may end in HandleGone, which deletes this bridge: use no
                    // member after the call.
                    SendMessage(hwnd, WM_CLOSE, 0, 0);
                }
                return true;
            case QEvent::Resize: {
                auto* resize = static_cast<QResizeEvent*>(event);
                WPARAM kind = SIZE_RESTORED;
                if (widget_->isMaximized()) {
                    kind = SIZE_MAXIMIZED;
                } else if (widget_->isMinimized()) {
                    kind = SIZE_MINIMIZED;
                }
                // Width in the low 16 bits, height in the high ones: 800 x 600 gives 0x02580320.
                LPARAM size = static_cast<LPARAM>((resize->size().width() & 0xFFFF) |
                                                  (resize->size().height() & 0xFFFF) << 16);
                // Sent before the widget handles the event itself; returning false then lets Qt go
                // on with it. As with WM_CLOSE, the handler may destroy the window, so nothing of
                // the bridge is used afterwards.
                SendMessage(hwnd, WM_SIZE, kind, size);
                return false;
            }
            default:
                return false;
        }
    }

private:
    UiWindow* owner_;
    // Becomes null when Qt deletes the widget first, for example together with its parent widget.
    QPointer<QWidget> widget_;
};

UiWindow::UiWindow() = default;

UiWindow::~UiWindow() {
    if (hwnd_ != 0 && !gone_) {
        // Keeps HandleGone from calling PostNcDestroy, which could delete the object a second
        // time. Overrides of WindowProc in derived classes are no longer reached from here.
        destroying_ = true;
        platform::DestroyWindow(hwnd_);
    }
    UnmapWindow(hwnd_);
    delete bridge_;
}

QWidget* UiWindow::widget() const {
    return bridge_ ? bridge_->widget() : nullptr;
}

UiWindow* UiWindow::FromHandle(HWND hwnd) {
    if (hwnd == 0) {
        return nullptr;
    }
    std::lock_guard lock(MapLock());
    auto it = Map().find(hwnd);
    return it == Map().end() ? nullptr : it->second;
}

// Goes through the map instead of storing a pointer, so a widget still waiting for its deletion
// gives null once its handle is unmapped.
UiWindow* UiWindow::FromWidget(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    QVariant value = widget->property(kHandleProperty);
    return value.isValid() ? FromHandle(value.toUInt()) : nullptr;
}

bool UiWindow::CreateUi(QWidget* widget, std::string_view title, uint32_t style, HWND parent,
                        uint32_t ex_style) {
    // One handle at a time. The widget passed in is owned even on this failure, so it is deleted;
    // the existing window stays as it is.
    if (hwnd_ != 0) {
        delete widget;
        return false;
    }
    if (!IsWindowClassRegistered(kUiClassName)) {
        RegisterWindowClass(WindowClass{kUiClassName, UiWindowClassProc});
    }
    if (widget) {
        if (QWidget* parent_widget = WidgetOf(parent); parent_widget && (style & WS_CHILD)) {
            // setParent also hides the widget, so a visible child needs the show() further down.
            widget->setParent(parent_widget);
        }
        QString text = QString::fromUtf8(title.data(), static_cast<int>(title.size()));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(text);
        } else {
            widget->setWindowTitle(text);
        }
    }
    delete bridge_;
    bridge_ = new UiWindowBridge(this, widget);  // WM_CREATE may already use the widget
    gone_ = false;
    // The object travels as lpCreateParams, and the class procedure sets hwnd_ during WM_CREATE,
    // before this call returns. The zero position and size are the handle's only; the widget keeps
    // its own geometry.
    HWND hwnd = CreateWindowEx(ex_style, kUiClassName, title, style, 0, 0, 0, 0, parent, 0, this);
    if (hwnd == 0) {
        // Refused in WM_CREATE (or destroyed there): nothing of it stays.
        if (hwnd_ != 0 && !gone_) {
            // The entry made at WM_CREATE would otherwise keep pointing at this object.
            UnmapWindow(hwnd_);
        }
        hwnd_ = 0;
        gone_ = false;
        delete bridge_;
        bridge_ = nullptr;
        return false;
    }
    if (widget) {
        widget->setProperty(kHandleProperty, static_cast<uint>(hwnd));
        // Shown only after WM_CREATE, so that the handler can fill the window before it appears.
        if (style & WS_VISIBLE) {
            widget->show();
        }
    }
    return true;
}

bool UiWindow::DestroyWindow() {
    return hwnd_ != 0 && !gone_ && platform::DestroyWindow(hwnd_);
}

LRESULT UiWindow::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    return Default(message, wParam, lParam);
}

LRESULT UiWindow::Default(uint32_t message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd_, message, wParam, lParam);
}

// Reached with no handler of this window running. The members are reset before PostNcDestroy,
// which must come last because the object may not exist after it.
void UiWindow::HandleGone() {
    UnmapWindow(hwnd_);
    hwnd_ = 0;
    delete bridge_;  // hides the widget; Qt deletes it when back in its loop
    bridge_ = nullptr;
    if (!destroying_) {
        PostNcDestroy();  // may delete this
    }
}

LRESULT UiWindowClassProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    UiWindow* window = UiWindow::FromHandle(hwnd);
    // The first message that can be tied to an object. Those arriving before it, or after the
    // unmapping, get the default handling.
    if (!window && message == WM_CREATE && lParam != 0) {
        auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        window = static_cast<UiWindow*>(create->lpCreateParams);
        if (window) {
            window->hwnd_ = hwnd;
            MapWindow(hwnd, window);
        }
    }
    if (!window) {
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    // Counts nested handlers. If a WM_COMMAND handler destroys its window, WM_DESTROY runs at
    // depth 2 and returns to 1, so HandleGone waits until the outer handler brings it to 0.
    ++window->depth_;
    LRESULT result = window->WindowProc(message, wParam, lParam);
    if (message == WM_DESTROY) {
        // From here on the handle is no longer this object's: later messages, and the
        // children's WM_DESTROY, reach no member.
        window->gone_ = true;
        UnmapWindow(hwnd);
        if (QWidget* widget = window->widget()) {
            widget->hide();
        }
    }
    // HandleGone may delete the window, so the result is already in a local and nothing of the
    // window is read afterwards.
    if (--window->depth_ == 0 && window->gone_) {
        window->HandleGone();
    }
    return result;
}

// Gives whether the window was visible before, not success: false also stands for a handle without
// a widget.
bool ShowWindow(HWND hwnd, int command) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    bool was_visible = widget->isVisible();
    switch (command) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_SHOWMAXIMIZED:
            // The work area first: without a window manager (a bare X server) nobody else
            // would make the window fill it.
            if (widget->isWindow() && !widget->isMaximized()) {
                if (QScreen* screen = widget->screen() ? widget->screen()
                                                       : QGuiApplication::primaryScreen()) {
                    widget->setGeometry(screen->availableGeometry());
                }
            }
            widget->showMaximized();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            widget->showMinimized();
            break;
        case SW_RESTORE:
            // A minimised window comes back as it was before (maximised stays maximised).
            if (widget->isMinimized()) {
                // States are bits: minimised plus maximised becomes maximised, whereas
                // showNormal() would clear both.
                widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
                widget->show();
            } else {
                widget->showNormal();
            }
            break;
        case SW_SHOWNORMAL:
            widget->showNormal();
            break;
        default:
            widget->show();
            break;
    }
    return was_visible;
}

bool IsWindowVisible(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    return widget && widget->isVisible();
}

// Gives whether the window was disabled before, not success. Qt also counts a child of a disabled
// parent as disabled.
bool EnableWindow(HWND hwnd, bool enable) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    bool was_disabled = !widget->isEnabled();
    widget->setEnabled(enable);
    return was_disabled;
}

bool IsWindowEnabled(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    return widget && widget->isEnabled();
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    if (widget->isWindow()) {
        // The outer rectangle: take off what the window system's frame adds.
        QRect frame = widget->frameGeometry();
        QRect inner = widget->geometry();
        int left = inner.left() - frame.left();
        int top = inner.top() - frame.top();
        int right = frame.right() - inner.right();
        int bottom = frame.bottom() - inner.bottom();
        // With a frame of 8 at the sides and bottom and 30 on top, 400 x 300 at (100, 100) becomes
        // an inner 384 x 262 at (108, 130). Sizes smaller than the frame end at 0.
        widget->setGeometry(x + left, y + top, std::max(0, width - left - right),
                            std::max(0, height - top - bottom));
    } else {
        widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    if (repaint) {
        widget->update();
    }
    return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || !rect) {
        return false;
    }
    QRect outer = widget->frameGeometry();
    // A child's geometry is relative to its parent widget, so it is mapped to the screen. Right
    // and bottom lie one past the last pixel: left 10 and width 100 give 110, where QRect::right()
    // would say 109.
    QPoint origin =
        widget->isWindow() ? outer.topLeft() : widget->parentWidget()->mapToGlobal(outer.topLeft());
    *rect = RECT{origin.x(), origin.y(), origin.x() + outer.width(), origin.y() + outer.height()};
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || !rect) {
        return false;
    }
    *rect = RECT{0, 0, widget->width(), widget->height()};
    return true;
}

// Shifts the rectangle in place; its width and height stay the same.
bool ScreenToClient(HWND hwnd, RECT* rect) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || !rect) {
        return false;
    }
    QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    rect->left -= origin.x();
    rect->right -= origin.x();
    rect->top -= origin.y();
    rect->bottom -= origin.y();
    return true;
}

bool SetWindowText(HWND hwnd, std::string_view text) {
    // The handle's title is set first, and a failure leaves the widget untouched. A handle without
    // a widget still succeeds.
    if (!SetWindowTitle(hwnd, text)) {
        return false;
    }
    if (QWidget* widget = WidgetOf(hwnd)) {
        QString value = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(value);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(value);
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
            // The edit holds plain newlines; GetWindowText turns them back, so "a\r\nb" survives
            // the round trip.
            value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            edit->setPlainText(value);
        } else {
            widget->setWindowTitle(value);
        }
    }
    return true;
}

std::string GetWindowText(HWND hwnd) {
    // An edit's text is what the user typed, with the window system's line ends.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(WidgetOf(hwnd))) {
        QString value = edit->toPlainText();
        value.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return value.toStdString();
    }
    // For other widgets this is the handle's title, so text set directly on a label or button does
    // not show up here.
    return GetWindowTitle(hwnd);
}

bool SetFocus(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

bool HasFocus(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    return widget && widget->hasFocus();
}

bool InvalidateRect(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    // Only schedules a paint for when Qt is back in its loop; UpdateWindow paints before it
    // returns.
    widget->update();
    return true;
}

bool UpdateWindow(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    widget->repaint();
    return true;
}

bool SetWindowTopMost(HWND hwnd, bool top_most) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || !widget->isWindow()) {
        return false;
    }
    if (widget->testAttribute(Qt::WA_WState_Created) && widget->windowHandle()) {
        // Changing the flag on a created window would re-create it; ask the window instead.
        widget->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, top_most);
    } else {
        // No window has been created yet, so the flag is kept on the widget and applies when one
        // is.
        widget->setWindowFlag(Qt::WindowStaysOnTopHint, top_most);
    }
    return true;
}

bool IsWindowTopMost(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    // Read from the created window first, because SetWindowTopMost changes the flag there and
    // leaves the widget's own flags as they were.
    if (widget->windowHandle()) {
        return (widget->windowHandle()->flags() & Qt::WindowStaysOnTopHint) != 0;
    }
    return (widget->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
}

// True means that the request was made, not that the window became active.
bool SetForegroundWindow(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        return false;
    }
    widget->raise();
    widget->activateWindow();
    return true;
}

bool IsZoomed(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    return widget && widget->isMaximized();
}

bool IsIconic(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    return widget && widget->isMinimized();
}

}  // namespace platform
