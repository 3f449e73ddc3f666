/*
 * Divides a window into a grid of panes with bars between them, paints the bars and the border,
 * and lets the mouse drag a bar. The layout writes the current size of each row and column; the
 * cells, the bars drawn and the mouse's hit test are derived from those sizes, so they agree. A
 * drag changes ideal sizes and then runs the layout again, which moves the child windows. Painting
 * and mouse input arrive through a Qt widget that calls back into the splitter, while a size
 * message starts a new layout.
 */
#include "client/ui/skin_splitter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "platform/ui/draw.h"

using platform::COLORREF;
using platform::HWND;
using platform::RECT;

namespace {

// Looked up at each call, so a change of the system palette shows at the next paint.
QColor PaletteColour(QPalette::ColorGroup group, QPalette::ColorRole role) {
    return QApplication::palette().color(group, role);
}
QColor Face() {
    return PaletteColour(QPalette::Active, QPalette::Button);
}
QColor Shadow() {
    return PaletteColour(QPalette::Active, QPalette::Dark);
}
QColor Highlight() {
    return PaletteColour(QPalette::Active, QPalette::Light);
}
QColor GreyText() {
    return PaletteColour(QPalette::Disabled, QPalette::Text);
}

// Lines of one pixel along the rectangle's edges: top and left in one colour, bottom and
// right in the other.
void Frame3d(QPainter& painter, const RECT& r, const QColor& top_left,
             const QColor& bottom_right) {
    const int w = r.Width();
    const int h = r.Height();
    if (w <= 0 || h <= 0) {
        return;
    }
    painter.fillRect(r.left, r.top, w, 1, top_left);
    painter.fillRect(r.left, r.top, 1, h, top_left);
    // Bottom and right are drawn last, so the bottom-left and top-right corner pixels take their
    // colour.
    painter.fillRect(r.left, r.bottom - 1, w, 1, bottom_right);
    painter.fillRect(r.right - 1, r.top, 1, h, bottom_right);
}

// The splitter's face: paints and takes the mouse for its window.
class SplitterFace : public QWidget {
public:
    explicit SplitterFace(CSkinSplitterWnd* owner) : owner_(owner) {
        // Without tracking, Qt reports moves only while a button is held, and the cursor could not
        // change over a bar.
        setMouseTracking(true);
    }
    // Called from the splitter's destructor: the widget can outlive its owner, so each handler
    // tests the pointer before using it.
    void Forget() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (owner_) {
            QPainter painter(this);
            owner_->Paint(painter, width(), height());
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        // A press that no bar takes goes to QWidget, which ignores it so that Qt can offer it to
        // the parent widget.
        if (!owner_ || event->button() != Qt::LeftButton || !owner_->OnMousePress(at.x(), at.y())) {
            QWidget::mousePressEvent(event);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        if (owner_) {
            owner_->OnMouseMove(at.x(), at.y());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        if (owner_ && event->button() == Qt::LeftButton) {
            owner_->OnMouseRelease(at.x(), at.y());
        }
    }

private:
    CSkinSplitterWnd* owner_;
};

}  // namespace

CSkinSplitterWnd::CSkinSplitterWnd() = default;

COLORREF CSkinSplitterWnd::GetBarColor() const {
    // A separate flag marks the unset state because 0 is itself a valid colour (black).
    return has_bar_colour_ ? bar_colour_ : platform::ToColorRef(Shadow());
}

CSkinSplitterWnd::~CSkinSplitterWnd() {
    if (auto* face = dynamic_cast<SplitterFace*>(widget())) {
        face->Forget();  // Qt deletes the face later
    }
}

bool CSkinSplitterWnd::CreateStatic(HWND parent, int rows, int cols) {
    // IdFromRowCol places rows 16 ids apart, so a 17th column would share its id with the first
    // pane of the next row.
    if (rows < 1 || rows > 16 || cols < 1 || cols > 16) {
        return false;
    }
    rows_.assign(static_cast<size_t>(rows), RowColInfo{});
    cols_.assign(static_cast<size_t>(cols), RowColInfo{});
    panes_.assign(static_cast<size_t>(rows * cols), 0);
    return CreateUi(new SplitterFace(this), "", platform::WS_CHILD | platform::WS_VISIBLE,
                    parent);
}

void CSkinSplitterWnd::SetPane(int row, int col, HWND pane) {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount()) {
        return;
    }
    // Cells are stored row after row: in a grid of 2 rows and 3 columns, cell (1, 2) has index 1 x
    // 3 + 2 = 5.
    panes_[static_cast<size_t>(row * GetColumnCount() + col)] = pane;
}

HWND CSkinSplitterWnd::GetPane(int row, int col) const {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount()) {
        return 0;
    }
    return panes_[static_cast<size_t>(row * GetColumnCount() + col)];
}

// Negative sizes are stored as 0. Nothing moves until the next RecalcLayout.
void CSkinSplitterWnd::SetRowInfo(int row, int ideal, int min) {
    if (row >= 0 && row < GetRowCount()) {
        rows_[static_cast<size_t>(row)].ideal = std::max(ideal, 0);
        rows_[static_cast<size_t>(row)].min = std::max(min, 0);
    }
}

void CSkinSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
    if (col >= 0 && col < GetColumnCount()) {
        cols_[static_cast<size_t>(col)].ideal = std::max(ideal, 0);
        cols_[static_cast<size_t>(col)].min = std::max(min, 0);
    }
}

// Hands out the extent from the first pane to the last. With extent 212 and ideal sizes 100 and 50
// before a last pane, 210 is left inside the border: 100 and a bar leave 105, 50 and a bar leave
// 50, and the last pane gets those 50.
void CSkinSplitterWnd::LayoutAxis(int extent, std::vector<RowColInfo>* axis) {
    const size_t n = axis->size();
    int rest = std::max(extent - 2 * kBorder, 0);
    for (size_t k = 0; k < n; ++k) {
        RowColInfo& info = (*axis)[k];
        const bool last = k + 1 == n;
        // Cleared before any pane is skipped, so no size of an earlier layout survives in a pane
        // without room.
        info.current = 0;
        if (rest == 0) {
            continue;
        }
        // Example: extent 112, first ideal 100, second minimum 10. After the first pane and its
        // bar 5 are left, so the first pane grows by 5 + 5 to the full 110.
        if (k > 0 && rest < info.min) {
            // Does not fit: the room, and the bar before it, go to the pane before.
            (*axis)[k - 1].current += rest + kBarSize;
            rest = 0;
            continue;
        }
        const int want = last ? rest : (info.ideal < info.min ? 0 : info.ideal);
        info.current = std::min(want, rest);
        rest -= info.current;
        if (!last) {
            // Exactly 5 left counts as too little: the bar would fit, but nothing would remain for
            // the pane behind it.
            if (rest > kBarSize) {
                rest -= kBarSize;
            } else {
                info.current += rest;  // no room for a bar
                rest = 0;
            }
        }
    }
}

// A bar is counted after each earlier pane, even one of size 0. Sizes 100, 50 and 50 put the panes
// at 1, 106 and 161.
int CSkinSplitterWnd::PanePosition(const std::vector<RowColInfo>& axis, int index) {
    int position = kBorder;
    for (int k = 0; k < index && k < static_cast<int>(axis.size()); ++k) {
        position += axis[static_cast<size_t>(k)].current + kBarSize;
    }
    return position;
}

RECT CSkinSplitterWnd::GetPaneRect(int row, int col) const {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount()) {
        return RECT{};
    }
    RECT rect;
    rect.left = PanePosition(cols_, col);
    rect.top = PanePosition(rows_, row);
    rect.right = rect.left + cols_[static_cast<size_t>(col)].current;
    rect.bottom = rect.top + rows_[static_cast<size_t>(row)].current;
    return rect;
}

void CSkinSplitterWnd::RecalcLayout() {
    RECT client;
    // Without a client rectangle the sizes of the last layout stay as they are.
    if (!platform::GetClientRect(GetSafeHwnd(), &client)) {
        return;
    }
    // The mouse handlers rebuild the bars from this stored size, so it must change together with
    // the axes.
    width_ = client.Width();
    height_ = client.Height();
    LayoutAxis(width_, &cols_);
    LayoutAxis(height_, &rows_);
    for (int row = 0; row < GetRowCount(); ++row) {
        for (int col = 0; col < GetColumnCount(); ++col) {
            if (HWND pane = GetPane(row, col)) {
                RECT cell = GetPaneRect(row, col);
                platform::MoveWindow(pane, cell.left, cell.top, cell.Width(), cell.Height(),
                                     true);
            }
        }
    }
    platform::InvalidateRect(GetSafeHwnd());
}

void CSkinSplitterWnd::SetStyle(int style) {
    if (style >= 0 && style <= 4) {
        style_ = style;
        platform::InvalidateRect(GetSafeHwnd());
    }
}

void CSkinSplitterWnd::SetBarBitmaps(const QImage* vertical, const QImage* horizontal) {
    // Only the pointers are kept, so the images must stay alive until others, or null, are set
    // here.
    vertical_bitmap_ = vertical;
    horizontal_bitmap_ = horizontal;
    platform::InvalidateRect(GetSafeHwnd());
}

void CSkinSplitterWnd::SetBoxBitmap(const QImage* box) {
    box_bitmap_ = box;
    platform::InvalidateRect(GetSafeHwnd());
}

// Each bar starts where the pane before it ends: sizes 100, 50 and 50 give bars at 101 and 156. A
// bar that would reach into the far border is left out, which drops the bars behind a pane that
// took all the room.
std::vector<CSkinSplitterWnd::Bar> CSkinSplitterWnd::Bars(int width, int height) const {
    std::vector<Bar> bars;
    for (int k = 0; k + 1 < GetColumnCount(); ++k) {
        const int x = PanePosition(cols_, k) + cols_[static_cast<size_t>(k)].current;
        if (x + kBarSize <= width - kBorder) {
            bars.push_back({true, k, RECT{x, 0, x + kBarSize, height}});
        }
    }
    for (int k = 0; k + 1 < GetRowCount(); ++k) {
        const int y = PanePosition(rows_, k) + rows_[static_cast<size_t>(k)].current;
        if (y + kBarSize <= height - kBorder) {
            bars.push_back({false, k, RECT{0, y, width, y + kBarSize}});
        }
    }
    return bars;
}

void CSkinSplitterWnd::DrawBar(QPainter& painter, const Bar& bar) const {
    const RECT& r = bar.rect;
    // The plain look: a raised face.
    painter.fillRect(r.left, r.top, r.Width(), r.Height(), Face());
    Frame3d(painter, r, Highlight(), Shadow());
    // The styles paint over the plain look, so style 0 and a missing bitmap simply leave it
    // visible.
    switch (style_) {
        case 1:
        case 4:
            painter.fillRect(r.left, r.top, r.Width(), r.Height(),
                             platform::ToQColor(GetBarColor()));
            break;
        case 2:
        case 3: {
            const QImage* bitmap =
                r.Width() > r.Height() ? horizontal_bitmap_ : vertical_bitmap_;
            if (bitmap && bitmap->width() > 0 && bitmap->height() > 0) {
                // The brush's origin is the painter's, the splitter's (0, 0).
                painter.fillRect(r.left, r.top, r.Width(), r.Height(), QBrush(*bitmap));
            }
            if (style_ == 3 && box_bitmap_ && !box_bitmap_->isNull()) {
                painter.drawImage(r.left, r.top, *box_bitmap_);
            }
            break;
        }
        default:
            break;
    }
}

void CSkinSplitterWnd::DrawBorder(QPainter& painter, int width, int height) const {
    const RECT all{0, 0, width, height};
    switch (style_) {
        case 0:
            Frame3d(painter, all, Shadow(), Highlight());
            break;
        case 1:
            Frame3d(painter, all, GreyText(), Highlight());
            break;
        case 4: {
            const QColor colour = platform::ToQColor(GetBarColor());
            Frame3d(painter, all, colour, colour);
            break;
        }
        default:
            break;  // 2 and 3: none
    }
}

void CSkinSplitterWnd::Paint(QPainter& painter, int width, int height) const {
    painter.fillRect(0, 0, width, height, Face());
    for (const Bar& bar : Bars(width, height)) {
        DrawBar(painter, bar);
    }
    // Drawn last because the bars run from edge to edge and would otherwise cover parts of the
    // frame.
    DrawBorder(painter, width, height);
}

bool CSkinSplitterWnd::OnMousePress(int x, int y) {
    // Column bars come first in the list, so where two bars cross the column bar takes the press.
    for (const Bar& bar : Bars(width_, height_)) {
        const RECT& r = bar.rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            dragging_ = true;
            drag_bar_ = bar;
            // Keeps the grabbed point under the mouse: a bar at 101 pressed at 103 gives the
            // offset 2.
            drag_offset_ = bar.vertical ? x - r.left : y - r.top;
            return true;
        }
    }
    return false;
}

void CSkinSplitterWnd::OnMouseMove(int x, int y) {
    // During a drag the mouse may leave the bar, so neither the hit test nor the cursor shape is
    // touched.
    if (dragging_) {
        Drag(drag_bar_.vertical ? x : y);
        return;
    }
    if (QWidget* face = widget()) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        for (const Bar& bar : Bars(width_, height_)) {
            const RECT& r = bar.rect;
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                shape = bar.vertical ? Qt::SplitHCursor : Qt::SplitVCursor;
                break;
            }
        }
        face->setCursor(shape);
    }
}

void CSkinSplitterWnd::OnMouseRelease(int x, int y) {
    if (dragging_) {
        // The release point counts as a last move, so the bar ends there even if no move event
        // reported it.
        Drag(drag_bar_.vertical ? x : y);
        dragging_ = false;
    }
}

// Turns a mouse position into a size for the pane before the bar. With panes of 100 and 50, start
// 1 and offset 2, the mouse at 123 gives 123 - 2 - 1 = 120, and the pane after it is left with 30.
void CSkinSplitterWnd::Drag(int position) {
    std::vector<RowColInfo>& axis = drag_bar_.vertical ? cols_ : rows_;
    const size_t k = static_cast<size_t>(drag_bar_.index);
    if (k + 1 >= axis.size()) {
        return;
    }
    const int start = PanePosition(axis, drag_bar_.index);
    const int room = axis[k].current + axis[k + 1].current;
    // The two neighbours share a fixed room, so neither can go below 0 or take space from a third
    // pane.
    const int size = std::clamp(position - drag_offset_ - start, 0, room);
    const int delta = size - axis[k].current;
    // Spares a full layout and repaint for moves that change nothing, such as those beyond the
    // clamp's ends.
    if (delta == 0) {
        return;
    }
    // The minimum is applied by the layout, not here: a pane dragged to 6 with minimum 10
    // collapses to 0.
    axis[k].ideal = size;
    if (k + 2 < axis.size()) {
        axis[k + 1].ideal = std::max(axis[k + 1].current - delta, 0);
    }
    RecalcLayout();
}

platform::LRESULT CSkinSplitterWnd::WindowProc(uint32_t message, platform::WPARAM wParam,
                                               platform::LPARAM lParam) {
    if (message == platform::WM_SIZE) {
        RecalcLayout();
        return 0;
    }
    return UiWindow::WindowProc(message, wParam, lParam);
}
