// The column list: a report list whose columns come from a spec text of '|'-separated fields,
// three per column (title, width in pixels, list-view column format), with columns the user
// may not resize ("fixed"), and its header (CSortHeaderCtrl), whose clicks never sort.
//
// The header's owner drawing (a sort triangle on the sorted column) is kept for lists that
// ask for it; the product never makes header items owner-drawn nor sets a sorted column, so
// its headers look standard.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/report_list.h"

class CSortHeaderCtrl {
public:
    int SortedColumn() const { return sorted_column_; }
    bool IsAscending() const { return ascending_; }
    void SetSortedColumn(int column, bool ascending) {
        sorted_column_ = column;
        ascending_ = ascending;
    }

    // Draws one header item: the button face, the text on one line (ellipsis at the end,
    // aligned by the item's format) inset by two blanks on each side and six more on the
    // right of the sorted column, shifted by (1, 2) while pressed; on the sorted column a
    // small triangle, pointing up when ascending.
    void DrawItem(QPainter& painter, const QRect& rect, const QFont& font, int column,
                  const std::string& text, int format, bool pressed) const;

private:
    int sorted_column_ = -1;
    bool ascending_ = true;
};

class CColumnListCtrl : public platform::ReportList {
public:
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxSpecFields = 1024;

    CColumnListCtrl() { fixed_.fill(0); }

    // Takes over a dialog's report list (and its header). False when there is none.
    bool SubclassDlgItem(int id, platform::UiDialog& dialog);

    void SetColumnSpec(std::string spec) { spec_ = std::move(spec); }
    const std::string& ColumnSpec() const { return spec_; }
    // Deletes every column, then inserts one per three fields of the column spec; the columns
    // made.
    int ApplyColumns();
    // `count` columns from title and width pairs (left-aligned), or from title, width and
    // format triples; a column whose fields are missing is not made. The columns made.
    int InsertColumnPairs(int count, const std::vector<std::string>& fields);
    int InsertColumnTriples(int count, const std::vector<std::string>& fields);
    void DeleteAllColumns();
    // The first column of the column spec whose title equals `title` ignoring (ASCII) case,
    // or -1.
    int FindColumn(const std::string& title) const;
    // The first row whose item data equals the value, or -1.
    int FindItemByData(intptr_t value) const;
    void AddExtendedStyle(uint32_t bits) { SetExtendedStyle(GetExtendedStyle() | bits); }
    // Clears the selection of every row; the row count.
    int DeselectAll();

    // Whether the user may drag a column's width (all may after construction).
    bool SetColumnFixed(int column, bool fixed);
    bool IsColumnFixed(int column) const;
    // The header's begin-drag notification for a column's width: true when refused.
    bool OnBeginTrack(int column) const { return IsColumnFixed(column); }

    CSortHeaderCtrl& Header() { return header_; }

    // The column spec split at '|' (at most 1024 fields).
    static std::vector<std::string> SplitSpec(const std::string& spec);

private:
    void ApplyFixed();

    CSortHeaderCtrl header_;
    std::string spec_;
    std::array<int, kMaxColumns> fixed_;
};
