/*
 * Builds a report list's columns from a '|'-separated spec text: the spec is split into fields,
 * and three fields in a row make one column. The fixed flags belong to column positions, not to
 * the columns themselves, so they survive a rebuild and both insert methods end by pushing them
 * onto the list again. FindColumn searches the spec, not the list, so its index fits the list only
 * once ApplyColumns has run on that same spec. The header class keeps a sorted column and a
 * direction, used only when it draws an item.
 */
#include "client/ui/column_list.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QPolygon>
#include <cstdlib>

#include "base/helpers.h"

namespace {

// Reads leading digits and ignores the rest: "60px" gives 60, and a field without digits gives 0.
int ToInt(const std::string& text) {
    return std::atoi(text.c_str());
}

// Folds only A to Z. Bytes above 127 compare exactly, so non-ASCII letters match only in the same
// case.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- CSortHeaderCtrl ----

void CSortHeaderCtrl::DrawItem(QPainter& painter, const QRect& rect, const QFont& font,
                               int column, const std::string& text, int format,
                               bool pressed) const {
    const QPalette& palette = QApplication::palette();
    painter.save();
    painter.fillRect(rect, palette.color(QPalette::Button));
    painter.setFont(font);
    // At least 1, so the insets and the triangle keep some size if the font reports no width for a
    // blank.
    const int blank = std::max(1, QFontMetrics(font).horizontalAdvance(QLatin1Char(' ')));
    const bool sorted = column == sorted_column_;
    // With a blank of 4 in an item 100 wide at x 0, the text gets 8 to 92, or 8 to 68 when sorted;
    // the triangle below then spans 80 to 88, clear of the text.
    QRect text_rect = rect.adjusted(2 * blank, 0, -2 * blank - (sorted ? 6 * blank : 0), 0);
    if (pressed) {
        text_rect.translate(1, 2);
    }
    Qt::Alignment align = Qt::AlignLeft;
    // The low two bits of a list-view format hold the alignment; masking keeps other format flags
    // from hiding it.
    if ((format & 0x3) == platform::LVCFMT_RIGHT) {
        align = Qt::AlignRight;
    } else if ((format & 0x3) == platform::LVCFMT_CENTER) {
        align = Qt::AlignHCenter;
    }
    // Up to 255 characters, on one line, ellipsis at the end, no prefix processing.
    QString label = QString::fromStdString(text).left(255);
    // In a narrow item the insets can exceed the width, so a negative width is raised to 0 before
    // eliding.
    label = QFontMetrics(font).elidedText(label, Qt::ElideRight, std::max(0, text_rect.width()));
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawText(text_rect, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine),
                     label);
    if (sorted) {
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to measure from the
        // true edge.
        const int left = rect.right() + 1 - 5 * blank;
        const int right = rect.right() + 1 - 3 * blank;
        const int top = rect.top() + 2 * blank;
        const int bottom = rect.bottom() + 1 - 2 * blank;
        const int middle = (left + right) / 2;
        QPolygon triangle;
        if (ascending_) {
            triangle << QPoint(middle, top) << QPoint(right, bottom) << QPoint(left, bottom);
        } else {
            triangle << QPoint(left, top) << QPoint(right, top) << QPoint(middle, bottom);
        }
        painter.setPen(palette.color(QPalette::Shadow));
        painter.setBrush(palette.color(QPalette::Light));
        painter.drawPolygon(triangle);
    }
    painter.restore();
}

// ---- CColumnListCtrl ----

bool CColumnListCtrl::SubclassDlgItem(int id, platform::UiDialog& dialog) {
    // A missing control gives no window, and the test below then returns false without calling
    // Attach.
    platform::UiWindow* window = platform::UiWindow::FromHandle(dialog.GetDlgItem(id));
    return window && Attach(window->widget());
}

std::vector<std::string> CColumnListCtrl::SplitSpec(const std::string& spec) {
    // SplitFields works on a writable, zero-terminated buffer, so it gets a copy and the spec
    // stays unchanged. The fields become strings of their own before this buffer goes away.
    std::vector<char> text(spec.begin(), spec.end());
    text.push_back('\0');
    std::vector<char*> fields(kMaxSpecFields);
    int count = SplitFields(text.data(), fields.data(), kMaxSpecFields, nullptr);
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.emplace_back(fields[static_cast<size_t>(i)]);
    }
    return out;
}

void CColumnListCtrl::DeleteAllColumns() {
    // Column 0 is deleted each time because the others move down. The count is read once, so the
    // loop ends even if a deletion fails.
    for (int n = GetColumnCount(); n > 0; --n) {
        DeleteColumn(0);
    }
}

int CColumnListCtrl::ApplyColumns() {
    DeleteAllColumns();
    std::vector<std::string> fields = SplitSpec(spec_);
    // The division drops an incomplete last column: 7 fields make 2 columns.
    return InsertColumnTriples(static_cast<int>(fields.size() / 3), fields);
}

int CColumnListCtrl::InsertColumnPairs(int count, const std::vector<std::string>& fields) {
    int made = 0;
    // Stops at the first pair without a width: 5 fields with a count of 3 make 2 columns, since
    // the third would need field 5.
    for (int i = 0; i < count && static_cast<size_t>(2 * i + 1) < fields.size(); ++i) {
        const size_t at = static_cast<size_t>(2 * i);
        // The current column count is the index, so each column is appended, and one that fails
        // leaves no gap.
        if (InsertColumn(GetColumnCount(), fields[at], ToInt(fields[at + 1]),
                         platform::LVCFMT_LEFT) >= 0) {
            ++made;
        }
    }
    ApplyFixed();
    return made;
}

int CColumnListCtrl::InsertColumnTriples(int count, const std::vector<std::string>& fields) {
    int made = 0;
    for (int i = 0; i < count && static_cast<size_t>(3 * i + 2) < fields.size(); ++i) {
        const size_t at = static_cast<size_t>(3 * i);
        if (InsertColumn(GetColumnCount(), fields[at], ToInt(fields[at + 1]),
                         ToInt(fields[at + 2])) >= 0) {
            ++made;
        }
    }
    ApplyFixed();
    return made;
}

// The result is the title's position in the spec. It equals the list's column index only if every
// earlier column was really inserted.
int CColumnListCtrl::FindColumn(const std::string& title) const {
    std::vector<std::string> fields = SplitSpec(spec_);
    for (size_t i = 0; i + 2 < fields.size(); i += 3) {
        if (EqualsIgnoringCase(fields[i], title)) {
            return static_cast<int>(i / 3);
        }
    }
    return -1;
}

int CColumnListCtrl::FindItemByData(intptr_t value) const {
    for (int item = 0; item < GetItemCount(); ++item) {
        if (GetItemData(item) == value) {
            return item;
        }
    }
    return -1;
}

int CColumnListCtrl::DeselectAll() {
    const int count = GetItemCount();
    for (int item = 0; item < count; ++item) {
        SetItemSelected(item, false);
    }
    return count;
}

// The column need not exist yet: its flag is stored and applied when a column is inserted at that
// position.
bool CColumnListCtrl::SetColumnFixed(int column, bool fixed) {
    if (column < 0 || column >= kMaxColumns) {
        return false;
    }
    fixed_[static_cast<size_t>(column)] = fixed ? 1 : 0;
    ApplyFixed();
    return true;
}

bool CColumnListCtrl::IsColumnFixed(int column) const {
    return column >= 0 && column < kMaxColumns && fixed_[static_cast<size_t>(column)] != 0;
}

void CColumnListCtrl::ApplyFixed() {
    // Columns from 256 on have no flag, so their resizing is left as the list has it.
    const int count = std::min(GetColumnCount(), kMaxColumns);
    for (int column = 0; column < count; ++column) {
        SetColumnResizable(column, !IsColumnFixed(column));
    }
}
