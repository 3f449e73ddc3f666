// The main frame's owner-drawn splitter: a static grid of panes with bars painted from the
// skin's bitmaps.
//
// Layout, along each axis alike (columns across, rows down), inside a 1-pixel border:
//   - every pane but the last gets its ideal size in order, the last one what is left;
//   - a pane whose ideal size is below its minimum gets no space (its bar stays);
//   - a 5-pixel bar lies between two panes; when the room left cannot hold the bar, the
//     pane before it takes that room and the following panes get none;
//   - a pane (not the first) for which less than its minimum is left gets no space, and
//     that room (with the bar before it) goes to the pane before it.
// A pane's client area is exactly its cell. Dragging a bar moves only that bar: the pane
// before it gets the new ideal size and the pane after it (unless it is the last, which
// takes what is left anyway) gives up as much.
//
// Drawing styles (bars run the whole length of the splitter; the border is its 1-pixel
// outer frame):
//   0: bars in the plain look, border a 3-D frame (shadow top-left, highlight bottom-right);
//   1: bars filled with the bar colour, border a 3-D frame (grey text top-left, highlight);
//   2: bars tiled with the horizontal bitmap (bars wider than high) or the vertical one,
//      plain without one; no border;
//   3: as 2, then the box bitmap once at each bar's top-left corner in its own size;
//   4: bars and border in the bar colour.
// Tiling is anchored at the splitter's origin: bar pixel (x, y) shows bitmap pixel
// (x mod width, y mod height), so the pattern runs on from one bar to the next.
#pragma once

#include <QImage>
#include <vector>

#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"

class QPainter;
class QWidget;

class CSkinSplitterWnd : public platform::UiWindow {
public:
    static constexpr int kBarSize = 5;           // bar width and height, and the gap
    static constexpr int kBorder = 1;
    static constexpr int kDefaultMinSize = 10;   // a pane's minimum until set
    static constexpr uint32_t kFirstPaneId = 0xE900;  // + 16 x row + column

    struct RowColInfo {
        int ideal = 0;
        int min = kDefaultMinSize;
        int current = 0;  // after the last layout
    };

    CSkinSplitterWnd();
    ~CSkinSplitterWnd() override;

    // A visible child of `parent` with rows x cols cells (each 1 to 16).
    bool CreateStatic(platform::HWND parent, int rows, int cols);
    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    int GetColumnCount() const { return static_cast<int>(cols_.size()); }
    static uint32_t IdFromRowCol(int row, int col) {
        return kFirstPaneId + 16u * static_cast<uint32_t>(row) + static_cast<uint32_t>(col);
    }

    // The window shown in a cell: a child window of this splitter (a pane or a nested
    // splitter), placed at every layout; 0 leaves the cell empty.
    void SetPane(int row, int col, platform::HWND pane);
    platform::HWND GetPane(int row, int col) const;
    void SetRowInfo(int row, int ideal, int min);
    void SetColumnInfo(int col, int ideal, int min);
    const RowColInfo& GetRowInfo(int row) const { return rows_.at(static_cast<size_t>(row)); }
    const RowColInfo& GetColumnInfo(int col) const { return cols_.at(static_cast<size_t>(col)); }
    // The cell in the splitter's client coordinates.
    platform::RECT GetPaneRect(int row, int col) const;
    // Lays the panes out anew at the current size and repaints.
    void RecalcLayout();

    void SetStyle(int style);  // 0 to 4; others are ignored
    int GetStyle() const { return style_; }
    // The skin's bar bitmaps (owned by the skin layer; null: none).
    void SetBarBitmaps(const QImage* vertical, const QImage* horizontal);
    const QImage* VerticalBitmap() const { return vertical_bitmap_; }
    const QImage* HorizontalBitmap() const { return horizontal_bitmap_; }
    void SetBoxBitmap(const QImage* box);
    // Until one is set, the bar colour is the system's button shadow of the moment.
    void SetBarColor(platform::COLORREF colour) {
        bar_colour_ = colour;
        has_bar_colour_ = true;
    }
    platform::COLORREF GetBarColor() const;

    // One axis of the layout: the sizes of its panes for a client extent (border included).
    static void LayoutAxis(int extent, std::vector<RowColInfo>* axis);
    // The position of each pane and bar along an axis after LayoutAxis.
    static int PanePosition(const std::vector<RowColInfo>& axis, int index);

    // The drawing, also for tests: the whole splitter into a painter at its size.
    void Paint(QPainter& painter, int width, int height) const;
    // Mouse on the splitter's face (client coordinates); true when a bar took it.
    bool OnMousePress(int x, int y);
    void OnMouseMove(int x, int y);
    void OnMouseRelease(int x, int y);

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    struct Bar {
        bool vertical;  // a bar between columns
        int index;      // the pane before it
        platform::RECT rect;
    };
    std::vector<Bar> Bars(int width, int height) const;
    void DrawBar(QPainter& painter, const Bar& bar) const;
    void DrawBorder(QPainter& painter, int width, int height) const;
    void Drag(int position);

    std::vector<RowColInfo> rows_;
    std::vector<RowColInfo> cols_;
    std::vector<platform::HWND> panes_;  // rows x cols
    int style_ = 0;
    platform::COLORREF bar_colour_ = 0;
    bool has_bar_colour_ = false;
    const QImage* vertical_bitmap_ = nullptr;
    const QImage* horizontal_bitmap_ = nullptr;
    const QImage* box_bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    // A drag under way: the bar, and where the mouse took it.
    bool dragging_ = false;
    Bar drag_bar_{};
    int drag_offset_ = 0;
};
