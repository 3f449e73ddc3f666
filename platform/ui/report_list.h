// Report lists: the list control in its report view (columns under a header, one row per
// item, sub-item texts in the other columns), on a QTreeWidget without a tree.
//
// A ReportList does not own its widget: it works on a dialog's report-list item (or any
// QTreeWidget) that it is attached to, and is safe to call after the widget went (every call
// then does nothing and answers as for an empty list). Items and columns are addressed by
// index from 0; an index outside the list is refused. Each row has a data word (the item
// data) and, with an image list, an image index.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <cstdint>
#include <string>

#include "platform/ui/image_list.h"

class QWidget;

namespace platform {

// Column formats (the alignment of a column's header and cells).
constexpr int LVCFMT_LEFT = 0x0;
constexpr int LVCFMT_RIGHT = 0x1;
constexpr int LVCFMT_CENTER = 0x2;

// Extended styles.
constexpr uint32_t LVS_EX_GRIDLINES = 0x01;
constexpr uint32_t LVS_EX_FULLROWSELECT = 0x20;

class ReportList {
public:
    ReportList() = default;
    // False when the widget is not a report list (a QTreeWidget).
    bool Attach(QWidget* widget);
    void Detach() { tree_ = nullptr; }
    bool IsAttached() const { return !tree_.isNull(); }
    QTreeWidget* tree() const { return tree_.data(); }

    // ---- columns ----
    // Inserts a column before `index` (at the end when index >= the count); its index or -1.
    int InsertColumn(int index, const std::string& title, int width, int format);
    bool DeleteColumn(int index);
    int GetColumnCount() const;
    std::string GetColumnTitle(int index) const;
    int GetColumnWidth(int index) const;
    bool SetColumnWidth(int index, int width);
    int GetColumnFormat(int index) const;
    bool SetColumnFormat(int index, int format);
    // Whether the user may drag the column's width.
    bool SetColumnResizable(int index, bool resizable);
    bool IsColumnResizable(int index) const;

    // ---- rows ----
    int GetItemCount() const;
    // Inserts a row before `index` (appends when index >= the count) with the first column's
    // text and an image of the image list (-1 none); its index or -1.
    int InsertItem(int index, const std::string& text, int image = -1);
    bool SetItemText(int item, int column, const std::string& text);
    std::string GetItemText(int item, int column) const;
    bool SetItemData(int item, intptr_t data);
    intptr_t GetItemData(int item) const;  // 0 for a row that does not exist
    int GetItemImage(int item) const;      // -1 none
    bool DeleteItem(int item);
    bool DeleteAllItems();
    bool SetItemSelected(int item, bool selected);
    bool IsItemSelected(int item) const;
    int GetSelectedCount() const;
    // The focused (current) row, or -1.
    int GetFocusedItem() const;
    bool SetFocusedItem(int item);
    // Scrolls the row into view.
    bool EnsureVisible(int item);
    // Whether the row lies wholly inside the visible rows.
    bool IsItemVisible(int item) const;

    // ---- the whole control ----
    uint32_t GetExtendedStyle() const { return extended_style_; }
    void SetExtendedStyle(uint32_t style);
    // Images of rows come from this list (kept by the caller; null for none).
    void SetImageList(const ImageList* images);
    const ImageList* GetImageList() const { return images_; }
    // The width inside the border (what the columns share).
    int GetClientWidth() const;

private:
    QPointer<QTreeWidget> tree_;
    const ImageList* images_ = nullptr;
    uint32_t extended_style_ = 0;
};

}  // namespace platform
