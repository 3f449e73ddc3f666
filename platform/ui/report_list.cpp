/*
 * Makes a QTreeWidget behave as a flat report list with rows and columns addressed by index. The
 * tree holds nearly all the state: titles, widths and cell texts directly, and column formats, row
 * data and image indexes under private item roles. Attach comes first; without a tree the calls
 * fail or return empty values, though the extended style is remembered. Columns should be inserted
 * before rows, because inserting the first column blanks the text of rows already there. The index
 * checks rest on GetColumnCount and GetItemCount, which are 0 without a tree.
 */
#include "platform/ui/report_list.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <vector>

namespace platform {

namespace {

// Qt leaves roles from UserRole upward to applications. The first two are stored in column 0 of a
// row, the format in each column of the header.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kFormatRole = Qt::UserRole + 2;

// Only the low two bits choose the alignment, and other format bits are ignored. The placeholder
// column's -1 gives 3 here, which falls to the default, left.
Qt::Alignment AlignmentOf(int format) {
    switch (format & 0x3) {
        case LVCFMT_RIGHT:
            return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// What a column is made of, to move columns when one is inserted or deleted in the middle.
struct ColumnState {
    QString title;
    int width = 0;
    int format = 0;
    QHeaderView::ResizeMode mode = QHeaderView::Interactive;
    // One text per row, in row order; may be shorter than the number of rows.
    std::vector<QString> cells;
};

// Takes a copy of the column, so the tree can be changed before WriteColumn puts it elsewhere. Of
// the cells only the text travels: a row's data, image index and icon stay in column 0 whichever
// column stands there.
ColumnState ReadColumn(QTreeWidget* tree, int column) {
    ColumnState state;
    QTreeWidgetItem* header = tree->headerItem();
    state.title = header->text(column);
    state.width = tree->header()->sectionSize(column);
    state.format = header->data(column, kFormatRole).toInt();
    state.mode = tree->header()->sectionResizeMode(column);
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        state.cells.push_back(tree->topLevelItem(row)->text(column));
    }
    return state;
}

void WriteColumn(QTreeWidget* tree, int column, const ColumnState& state) {
    QTreeWidgetItem* header = tree->headerItem();
    header->setText(column, state.title);
    header->setData(column, kFormatRole, state.format);
    header->setTextAlignment(column, AlignmentOf(state.format));
    tree->header()->setSectionResizeMode(column, state.mode);
    tree->header()->resizeSection(column, state.width);
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = tree->topLevelItem(row);
        // Rows without a saved text are blanked. A new column relies on this, since its position
        // may still show the texts of the column that was moved away.
        item->setText(column, row < static_cast<int>(state.cells.size())
                                  ? state.cells[static_cast<size_t>(row)]
                                  : QString());
        item->setTextAlignment(column, AlignmentOf(state.format));
    }
}

}  // namespace

// A null widget or one of another class is refused, and the tree attached before, if there was
// one, stays in use.
bool ReportList::Attach(QWidget* widget) {
    auto* tree = qobject_cast<QTreeWidget*>(widget);
    if (!tree) {
        return false;
    }
    tree_ = tree;
    // A report list: rows without a tree, columns sized only by their owner or the user,
    // clicks on the header that never sort.
    tree->setRootIsDecorated(false);
    tree->setIndentation(0);
    tree->setItemsExpandable(false);
    // The view may then take one row's height for all of them, so rows must not differ in height.
    tree->setUniformRowHeights(true);
    tree->setSortingEnabled(false);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A stretched last column would grow to fill the view and no longer have the width it was
    // given.
    tree->header()->setStretchLastSection(false);
    // Columns the user cannot drag keep their place on screen equal to their index.
    tree->header()->setSectionsMovable(false);
    // The style's minimum would otherwise widen narrow columns; this allows widths down to 0.
    tree->header()->setMinimumSectionSize(0);
    // The column a tree always has stands for none until one is inserted.
    if (tree->columnCount() <= 1 && !tree->headerItem()->data(0, kFormatRole).isValid()) {
        // Reached only when the header has no format yet, so attaching a tree that already has its
        // columns keeps them. The format -1 is the mark GetColumnCount looks for.
        tree->setColumnCount(1);
        tree->headerItem()->setText(0, QString());
        tree->headerItem()->setData(0, kFormatRole, -1);
    }
    // Applies a style that was set before there was a tree.
    SetExtendedStyle(extended_style_);
    return true;
}

// An index past the end appends, and the position really used is returned. With three columns,
// inserting at 1 saves columns 1 and 2, widens the tree to four, writes the new column at 1 and
// the saved ones at 2 and 3.
int ReportList::InsertColumn(int index, const std::string& title, int width, int format) {
    QTreeWidget* tree = tree_.data();
    if (!tree || index < 0) {
        return -1;
    }
    const int count = GetColumnCount();
    index = std::min(index, count);
    std::vector<ColumnState> moved;
    for (int column = index; column < count; ++column) {
        moved.push_back(ReadColumn(tree, column));
    }
    // For the first column this changes nothing, as the placeholder is already there; WriteColumn
    // then replaces its -1 with the real format, and the column starts to count.
    tree->setColumnCount(count + 1);
    ColumnState made;
    made.title = QString::fromStdString(title);
    made.width = std::max(0, width);
    made.format = format;
    WriteColumn(tree, index, made);
    for (size_t i = 0; i < moved.size(); ++i) {
        WriteColumn(tree, index + 1 + static_cast<int>(i), moved[i]);
    }
    return index;
}

bool ReportList::DeleteColumn(int index) {
    QTreeWidget* tree = tree_.data();
    const int count = GetColumnCount();
    if (!tree || index < 0 || index >= count) {
        return false;
    }
    // Going left to right, each column is read before it is overwritten. Deleting 1 of four copies
    // 2 to 1 and 3 to 2, and the spare last column is then cut off.
    for (int column = index + 1; column < count; ++column) {
        WriteColumn(tree, column - 1, ReadColumn(tree, column));
    }
    if (count == 1) {
        // A tree keeps at least one column: the last one is emptied and counted as gone.
        WriteColumn(tree, 0, ColumnState{});
        // Must follow WriteColumn, which has just stored format 0; in the other order the emptied
        // column would still count.
        tree->headerItem()->setData(0, kFormatRole, -1);
        return true;
    }
    tree->setColumnCount(count - 1);
    return true;
}

// The mark is tested only when a single column is left. Since the other column methods check
// against this count, they refuse index 0 while the placeholder stands.
int ReportList::GetColumnCount() const {
    QTreeWidget* tree = tree_.data();
    if (!tree) {
        return 0;
    }
    int count = tree->columnCount();
    // The one column a tree cannot lose, while it stands for none.
    if (count == 1 && tree->headerItem()->data(0, kFormatRole).toInt() == -1) {
        return 0;
    }
    return count;
}

std::string ReportList::GetColumnTitle(int index) const {
    // This check also covers a missing tree, for which the count is 0, so tree_ can be used below;
    // the other methods rely on the same.
    if (index < 0 || index >= GetColumnCount()) {
        return std::string();
    }
    return tree_->headerItem()->text(index).toStdString();
}

int ReportList::GetColumnWidth(int index) const {
    if (index < 0 || index >= GetColumnCount()) {
        return 0;
    }
    return tree_->header()->sectionSize(index);
}

bool ReportList::SetColumnWidth(int index, int width) {
    if (index < 0 || index >= GetColumnCount()) {
        return false;
    }
    // A negative width becomes 0, which hides the column without removing it.
    tree_->header()->resizeSection(index, std::max(0, width));
    return true;
}

// The 0 for a bad index is also the value of LVCFMT_LEFT, so callers cannot tell the two apart.
int ReportList::GetColumnFormat(int index) const {
    if (index < 0 || index >= GetColumnCount()) {
        return 0;
    }
    return tree_->headerItem()->data(index, kFormatRole).toInt();
}

bool ReportList::SetColumnFormat(int index, int format) {
    if (index < 0 || index >= GetColumnCount()) {
        return false;
    }
    // The whole column is rewritten so that the header and the existing cells take the new
    // alignment; storing the format alone would affect only rows inserted later.
    ColumnState state = ReadColumn(tree_.data(), index);
    state.format = format;
    WriteColumn(tree_.data(), index, state);
    return true;
}

// A fixed column cannot be dragged by the user, but SetColumnWidth still changes it.
bool ReportList::SetColumnResizable(int index, bool resizable) {
    if (index < 0 || index >= GetColumnCount()) {
        return false;
    }
    tree_->header()->setSectionResizeMode(index,
                                          resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    return true;
}

bool ReportList::IsColumnResizable(int index) const {
    if (index < 0 || index >= GetColumnCount()) {
        return false;
    }
    return tree_->header()->sectionResizeMode(index) == QHeaderView::Interactive;
}

int ReportList::GetItemCount() const {
    return tree_ ? tree_->topLevelItemCount() : 0;
}

// An index past the end appends; the result is the row's real position. Rows from there on move
// down by one, so indexes held by the caller shift.
int ReportList::InsertItem(int index, const std::string& text, int image) {
    QTreeWidget* tree = tree_.data();
    if (!tree || index < 0) {
        return -1;
    }
    index = std::min(index, GetItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(text));
    // QVariant stores the value as a 64-bit integer, wide enough for the intptr_t that SetItemData
    // takes; 0 means nothing was set.
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    // Kept even when there is no image list yet, so that SetImageList can give the row its icon
    // later.
    item->setData(0, kImageRole, image);
    for (int column = 0; column < tree->columnCount(); ++column) {
        item->setTextAlignment(
            column, AlignmentOf(tree->headerItem()->data(column, kFormatRole).toInt()));
    }
    if (images_ && image >= 0) {
        item->setIcon(0, images_->ExtractIcon(image));
    }
    // From here the tree owns the row.
    tree->insertTopLevelItem(index, item);
    return index;
}

bool ReportList::SetItemText(int item, int column, const std::string& text) {
    if (item < 0 || item >= GetItemCount() || column < 0 || column >= GetColumnCount()) {
        return false;
    }
    tree_->topLevelItem(item)->setText(column, QString::fromStdString(text));
    return true;
}

std::string ReportList::GetItemText(int item, int column) const {
    if (item < 0 || item >= GetItemCount() || column < 0 || column >= GetColumnCount()) {
        return std::string();
    }
    return tree_->topLevelItem(item)->text(column).toStdString();
}

bool ReportList::SetItemData(int item, intptr_t data) {
    if (item < 0 || item >= GetItemCount()) {
        return false;
    }
    tree_->topLevelItem(item)->setData(0, kDataRole,
                                       QVariant::fromValue<qlonglong>(static_cast<qlonglong>(data)));
    return true;
}

intptr_t ReportList::GetItemData(int item) const {
    if (item < 0 || item >= GetItemCount()) {
        return 0;
    }
    return static_cast<intptr_t>(tree_->topLevelItem(item)->data(0, kDataRole).toLongLong());
}

// -1 for a missing row; an existing row gives back the number passed to InsertItem, which may
// itself be negative for no image.
int ReportList::GetItemImage(int item) const {
    if (item < 0 || item >= GetItemCount()) {
        return -1;
    }
    return tree_->topLevelItem(item)->data(0, kImageRole).toInt();
}

bool ReportList::DeleteItem(int item) {
    if (item < 0 || item >= GetItemCount()) {
        return false;
    }
    // Taking the row out hands its ownership back, so it must be deleted here. Later rows move up:
    // after deleting row 2, the old row 3 is row 2.
    delete tree_->takeTopLevelItem(item);
    return true;
}

bool ReportList::DeleteAllItems() {
    if (!tree_) {
        return false;
    }
    // Clears the rows only; the header and so the columns stay.
    tree_->clear();
    return true;
}

bool ReportList::SetItemSelected(int item, bool selected) {
    if (item < 0 || item >= GetItemCount()) {
        return false;
    }
    tree_->topLevelItem(item)->setSelected(selected);
    return true;
}

bool ReportList::IsItemSelected(int item) const {
    return item >= 0 && item < GetItemCount() && tree_->topLevelItem(item)->isSelected();
}

// Asks the rows one by one, so the cost grows with the length of the list.
int ReportList::GetSelectedCount() const {
    int count = 0;
    for (int item = 0; item < GetItemCount(); ++item) {
        count += IsItemSelected(item) ? 1 : 0;
    }
    return count;
}

int ReportList::GetFocusedItem() const {
    if (!tree_ || !tree_->currentItem()) {
        return -1;
    }
    return tree_->indexOfTopLevelItem(tree_->currentItem());
}

bool ReportList::SetFocusedItem(int item) {
    if (item < 0 || item >= GetItemCount()) {
        return false;
    }
    // NoUpdate moves the focus alone; without it the row would also become selected.
    tree_->setCurrentItem(tree_->topLevelItem(item), 0, QItemSelectionModel::NoUpdate);
    return true;
}

bool ReportList::EnsureVisible(int item) {
    if (item < 0 || item >= GetItemCount()) {
        return false;
    }
    // This hint scrolls only when the row is not already in view.
    tree_->scrollToItem(tree_->topLevelItem(item), QAbstractItemView::EnsureVisible);
    return true;
}

// True only for a row that is in view down to its last pixel line. QRect's bottom is inclusive: in
// a viewport 100 high, a row 20 high at 80 ends at 99 and counts, while one at 81 ends at 100 and
// does not.
bool ReportList::IsItemVisible(int item) const {
    if (item < 0 || item >= GetItemCount()) {
        return false;
    }
    QRect row = tree_->visualItemRect(tree_->topLevelItem(item));
    return !row.isEmpty() && tree_->viewport()->rect().contains(row.topLeft()) &&
           row.bottom() <= tree_->viewport()->rect().bottom();
}

void ReportList::SetExtendedStyle(uint32_t style) {
    // Remembered even without a tree; Attach passes it on.
    extended_style_ = style;
    if (QTreeWidget* tree = tree_.data()) {
        // Without full-row selection only the first column shows the selection's focus.
        tree->setAllColumnsShowFocus((style & LVS_EX_FULLROWSELECT) != 0);
    }
}

// The list is kept by pointer and not owned, so it must outlive its use here or be replaced first;
// InsertItem reads it again. Existing rows get their icons anew from their stored indexes, and a
// null list removes them.
void ReportList::SetImageList(const ImageList* images) {
    images_ = images;
    QTreeWidget* tree = tree_.data();
    if (!tree) {
        return;
    }
    if (images && images->IsCreated()) {
        // Without this the view would use its style's icon size instead of the list's.
        tree->setIconSize(QSize(images->ImageWidth(), images->ImageHeight()));
    }
    for (int item = 0; item < GetItemCount(); ++item) {
        int image = GetItemImage(item);
        tree->topLevelItem(item)->setIcon(
            0, images && image >= 0 ? images->ExtractIcon(image) : QIcon());
    }
}

int ReportList::GetClientWidth() const {
    if (!tree_) {
        return 0;
    }
    // The frame is taken off both sides, so width 300 with a frame of 1 gives 298. A vertical
    // scroll bar is not subtracted.
    return std::max(0, tree_->width() - 2 * tree_->frameWidth());
}

}  // namespace platform
