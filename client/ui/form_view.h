// CGameFormView: the base of every pane of the main window (the table pane, the operations
// bar, the score board, the player list, the chat). A pane is a child window of the frame
// whose face is an opaque widget: it paints its whole area itself and nothing erases it
// first. The client area is the cell the frame gives it, no more.
//
// The pane records the client size its size handler last accepted (RecordSize), which is
// what the frame hands out as the pane's size.
#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/ui_window.h"

class CGameApp;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;
class QWidget;
class PaneFace;

class CGameFormView : public platform::UiWindow {
public:
    // `app` may be null (tools and tests without an application).
    explicit CGameFormView(CGameApp* app);
    ~CGameFormView() override;

    // Makes the pane as a child of `parent` (its widget goes into the parent's widget; the
    // frame may move it into a splitter cell). Hidden unless `visible`.
    bool CreatePane(platform::HWND parent, bool visible, const std::string& name);

    // Shows or hides `window`; before a hide the skin layer is told (SetBeforeHide).
    virtual void ShowPane(platform::HWND window, int show);
    // The whole client area painted again at once.
    virtual void Repaint();
    virtual CGameApp* GetApp() const { return app_; }

    // The size handler's record: 0 when a side is 0 or the size is the recorded one, else
    // the size is recorded and the result is 1.
    int RecordSize(int width, int height);
    int GetRecordedWidth() const { return width_; }
    int GetRecordedHeight() const { return height_; }

    // What the skin layer does with a window before it is hidden.
    void SetBeforeHide(std::function<void(platform::HWND)> hook) { before_hide_ = std::move(hook); }

protected:
    friend class PaneFace;

    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    // The face's events. Paint: the exposed part of the client area (black here).
    virtual void OnPaintFace(QPainter& painter, const QRect& exposed);
    virtual void OnMouseFace(QMouseEvent& event, uint32_t message) {
        (void)event;
        (void)message;
    }
    virtual void OnWheelFace(QWheelEvent& event) { (void)event; }
    virtual void OnKeyFace(QKeyEvent& event, bool key_up) {
        (void)event;
        (void)key_up;
    }
    // The face became visible (it and every parent shown).
    virtual void OnShowFace() {}

    int width_ = 0;
    int height_ = 0;

private:
    CGameApp* app_;
    QPointer<QWidget> face_;  // told when the pane goes, whoever deletes the widget
    std::function<void(platform::HWND)> before_hide_;
};
