/*
 * Joins a pane, which is a message-driven child window, to the Qt widget that shows it. Qt events
 * enter at the widget, which turns mouse buttons into message numbers and hands everything on to
 * the pane's virtual handlers; the base pane paints black and ignores input. Widget and pane may
 * go in either order: the pane watches the widget through a QPointer, and the pane's destructor
 * clears the pointer the widget holds. Window messages take a separate path, through WindowProc.
 */
#include "client/ui/form_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QWheelEvent>
#include <QWidget>

#include "client/ui/table_pane_input.h"
#include "platform/msg/window.h"

using namespace platform;

// The pane's face: opaque, so Qt neither erases nor fills it before a paint; every event
// goes to the pane.
class PaneFace : public QWidget {
public:
    explicit PaneFace(CGameFormView* pane) : pane_(pane) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(false);
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }
    // Called from the pane's destructor. Afterwards the handlers below find pane_ null, so a
    // widget that outlives its pane paints black and swallows input instead of calling into freed
    // memory.
    void Detach() { pane_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        if (pane_) {
            pane_->OnPaintFace(painter, event->rect());
        } else {
            painter.fillRect(event->rect(), Qt::black);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A button other than left, right or middle gives 0, which Mouse() accepts but doesn't
        // pass on.
        Mouse(*event, event->button() == Qt::LeftButton    ? kWmLButtonDown
                      : event->button() == Qt::RightButton ? kWmRButtonDown
                      : event->button() == Qt::MiddleButton ? kWmMButtonDown
                                                            : 0);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        Mouse(*event, event->button() == Qt::LeftButton    ? kWmLButtonUp
                      : event->button() == Qt::RightButton ? kWmRButtonUp
                      : event->button() == Qt::MiddleButton ? kWmMButtonUp
                                                            : 0);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Qt delivers the second press of a quick pair here instead of as a press event. Right and
        // middle have no double-click message, so they're passed on as another button-down and the
        // press isn't lost.
        Mouse(*event, event->button() == Qt::LeftButton    ? kWmLButtonDblClk
                      : event->button() == Qt::RightButton ? kWmRButtonDown
                      : event->button() == Qt::MiddleButton ? kWmMButtonDown
                                                            : 0);
    }
    void mouseMoveEvent(QMouseEvent* event) override { Mouse(*event, kWmMouseMove); }
    void wheelEvent(QWheelEvent* event) override {
        if (pane_) {
            pane_->OnWheelFace(*event);
        }
        // Accepted even with no pane, so Qt doesn't offer the event to the parent widget.
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (pane_) {
            pane_->OnKeyFace(*event, false);
        }
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (pane_) {
            pane_->OnKeyFace(*event, true);
        }
        event->accept();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (pane_ && isVisible()) {
            pane_->OnShowFace();
        }
    }

private:
    void Mouse(QMouseEvent& event, uint32_t message) {
        if (pane_ && message != 0) {
            pane_->OnMouseFace(event, message);
        }
        event.accept();
    }

    CGameFormView* pane_;
};

CGameFormView::CGameFormView(CGameApp* app) : app_(app) {}

CGameFormView::~CGameFormView() {
    // face_ is null when the widget was deleted first. The static_cast holds because CreatePane
    // stores nothing but a PaneFace in face_.
    if (auto* face = static_cast<PaneFace*>(face_.data())) {
        face->Detach();
    }
}

bool CGameFormView::CreatePane(HWND parent, bool visible, const std::string& name) {
    auto* face = new PaneFace(this);
    face->setObjectName(QString::fromStdString(name));
    // Kept before CreateUi runs, so the destructor can detach the face even if the creation fails.
    face_ = face;
    return CreateUi(face, name, WS_CHILD | (visible ? WS_VISIBLE : 0), parent);
}

void CGameFormView::ShowPane(HWND window, int show) {
    // The hook runs while the window is still shown. It is tested first because calling an empty
    // std::function throws.
    if (show == 0 && before_hide_) {
        before_hide_(window);
    }
    platform::ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

void CGameFormView::Repaint() {
    if (QWidget* face = widget()) {
        // repaint() paints before it returns, where update() would queue the paint. Calling this
        // from OnPaintFace would recurse.
        face->repaint();
    }
}

int CGameFormView::RecordSize(int width, int height) {
    // With 300 by 200 recorded, (300, 200) and (0, 200) give 0 and change nothing, while (300,
    // 240) gives 1. A cell collapsed to nothing thus keeps its last real size.
    if (width == 0 || height == 0 || (width == width_ && height == height_)) {
        return 0;
    }
    width_ = width;
    height_ = height;
    return 1;
}

LRESULT CGameFormView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == kWmEraseBackground) {
        return 1;  // the pane paints its whole area itself
    }
    return UiWindow::WindowProc(message, wParam, lParam);
}

void CGameFormView::OnPaintFace(QPainter& painter, const QRect& exposed) {
    painter.fillRect(exposed, Qt::black);
}
