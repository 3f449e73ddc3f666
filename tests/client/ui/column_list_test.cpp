/*
 * Checks how a column list turns "|"-separated specs into columns, finds columns and rows, and
 * answers header drags. SetUp attaches the list control to a new QTreeWidget, and the tests then
 * work through the control and read the results back from it. A spec takes two calls:
 * SetColumnSpec hands over the string, then ApplyColumns makes the columns and returns how many
 * there are. The drag test sends Qt mouse events to the tree's header, while the drawing test
 * paints single header items into an image and counts pixels.
 */
#include "client/ui/column_list.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>
#include <memory>

#include "tests/platform/ui/ui_test_util.h"

namespace {

using platform::LVCFMT_RIGHT;

// Three fields make a column: title, width, and a format flag that is 0 here. Both specs hold the
// same five titles in a different order.
constexpr char kSilverFirst[] = "用户名|140|0|银子|80|0|级别|60|0|积分|60|0|旁观对象|100|0|";
constexpr char kLevelFirst[] = "用户名|140|0|级别|60|0|积分|80|0|银子|60|0|旁观对象|100|0|";

class ColumnListTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        ui_test::UiTest::SetUp();
        tree_ = std::make_unique<QTreeWidget>();
        tree_->setColumnCount(1);
        tree_->resize(500, 200);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a list that
        // is not attached.
        ASSERT_TRUE(list_.Attach(tree_.get()));
    }
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (int i = 0; i < list_.GetColumnCount(); ++i) {
            out.push_back(list_.GetColumnTitle(i));
        }
        return out;
    }

    std::unique_ptr<QTreeWidget> tree_;
    // Declared after tree_ and so destroyed before it: the list goes while the widget it is
    // attached to still exists.
    CColumnListCtrl list_;
};

TEST_F(ColumnListTest, SpecsMakeOneColumnPerThreeFieldsAndReplaceTheOldOnes) {
    struct Case {
        const char* spec;
        std::vector<std::string> titles;
        std::vector<int> widths;
    };
    // The cases run on one list, so each must replace the columns of the case before.
    // "A|10|1|B|20" has five fields: A is complete, B lacks its third field and is dropped. The
    // empty spec leaves no columns.
    for (const Case& c :
         {Case{kSilverFirst, {"用户名", "银子", "级别", "积分", "旁观对象"}, {140, 80, 60, 60, 100}},
          Case{kLevelFirst, {"用户名", "级别", "积分", "银子", "旁观对象"}, {140, 60, 80, 60, 100}},
          Case{"A|10|1|B|20", {"A"}, {10}}, Case{"", {}, {}}}) {
        SCOPED_TRACE(c.spec);
        list_.SetColumnSpec(c.spec);
        EXPECT_EQ(list_.ApplyColumns(), static_cast<int>(c.titles.size()));
        EXPECT_EQ(Titles(), c.titles);
        for (size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(list_.GetColumnWidth(static_cast<int>(i)), c.widths[i]);
        }
    }
    list_.SetColumnSpec("A|10|1|B|20|0|");
    list_.ApplyColumns();
    EXPECT_EQ(list_.GetColumnFormat(0), LVCFMT_RIGHT);
    EXPECT_EQ(list_.GetColumnFormat(1), 0);
}

TEST_F(ColumnListTest, PairsAndTriplesInsertAfterTheColumnsThereAndStopAtMissingFields) {
    EXPECT_EQ(list_.InsertColumnPairs(2, {"甲", "30", "乙", "40"}), 2);
    // Two triples are asked for but five strings given: 丙 is complete, 丁 has no format, so the
    // result is 1.
    EXPECT_EQ(list_.InsertColumnTriples(2, {"丙", "50", "1", "丁", "60"}), 1);
    EXPECT_EQ(list_.InsertColumnPairs(3, {"戊"}), 0);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"甲", "乙", "丙"}));
    EXPECT_EQ(list_.GetColumnWidth(1), 40);
    // Pairs carry no format field, so their columns get format 0.
    EXPECT_EQ(list_.GetColumnFormat(0), 0);
    EXPECT_EQ(list_.GetColumnFormat(2), LVCFMT_RIGHT);
}

TEST_F(ColumnListTest, LookUpsAndDeselection) {
    list_.SetColumnSpec("Name|100|0|Silver|80|0|");
    list_.ApplyColumns();
    // Titles match whatever the letter case.
    EXPECT_EQ(list_.FindColumn("SILVER"), 1);
    EXPECT_EQ(list_.FindColumn("name"), 0);
    EXPECT_EQ(list_.FindColumn("100"), -1) << "a width is no title";
    EXPECT_EQ(list_.FindColumn("Level"), -1);
    for (int i = 0; i < 3; ++i) {
        int item = list_.InsertItem(i, "p" + std::to_string(i));
        list_.SetItemData(item, 1000 + i);
        list_.SetItemSelected(item, true);
    }
    EXPECT_EQ(list_.FindItemByData(1002), 2);
    EXPECT_EQ(list_.FindItemByData(7), -1);
    EXPECT_EQ(list_.GetSelectedCount(), 3);
    EXPECT_EQ(list_.DeselectAll(), 3);
    EXPECT_EQ(list_.GetSelectedCount(), 0);
    list_.AddExtendedStyle(platform::LVS_EX_GRIDLINES);
    list_.AddExtendedStyle(platform::LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list_.GetExtendedStyle(), platform::LVS_EX_GRIDLINES | platform::LVS_EX_FULLROWSELECT);
}

TEST_F(ColumnListTest, AFixedColumnRefusesADragOfItsWidth) {
    list_.SetColumnSpec("A|100|0|B|100|0|");
    list_.ApplyColumns();
    ASSERT_TRUE(list_.SetColumnFixed(0, true));
    // True means the drag is refused.
    EXPECT_TRUE(list_.OnBeginTrack(0));
    EXPECT_FALSE(list_.OnBeginTrack(1));
    tree_->show();
    ASSERT_TRUE(ui_test::RunUntil([&] { return tree_->isVisible(); }));
    // Drags at the right edge of each column's header section.
    QWidget* header = tree_->header()->viewport();
    auto drag = [&](int edge) {
        const int y = tree_->header()->height() / 2;
        // The press lands one pixel left of the edge and the move ends 40 pixels right of it.
        // sendEvent delivers at once, so the width can be read straight after.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(edge - 1, y), header->mapToGlobal(QPointF(edge - 1, y)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + 40, y), header->mapToGlobal(QPointF(edge + 40, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(edge + 40, y),
                            header->mapToGlobal(QPointF(edge + 40, y)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header, &release);
    };
    drag(100);
    EXPECT_EQ(list_.GetColumnWidth(0), 100);
    // The second edge is at 200 only because column 0 kept its 100 pixels.
    drag(200);
    EXPECT_GT(list_.GetColumnWidth(1), 100) << "a column that is not fixed follows the drag";
    // Clicks on the header never sort.
    list_.InsertItem(0, "b");
    // "b" goes in before "a", so an ascending sort would swap the rows and show.
    list_.InsertItem(1, "a");
    tree_->header()->sectionClicked(0);
    EXPECT_EQ(list_.GetItemText(0, 0), "b");
}

TEST_F(ColumnListTest, HeaderDrawingShowsTheSortTriangleOnlyOnTheSortedColumn) {
    CSortHeaderCtrl& header = list_.Header();
    EXPECT_EQ(header.SortedColumn(), -1);
    QFont font;
    font.setPixelSize(12);
    auto draw = [&](int column) {
        QImage image(120, 24, QImage::Format_RGB32);
        // Magenta differs from the button face, so pixels that DrawItem leaves unpainted are
        // counted too.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        header.DrawItem(painter, QRect(0, 0, 120, 24), font, column, "", 0, false);
        return image;
    };
    const QColor face = QApplication::palette().color(QPalette::Button);
    auto differs = [&](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Only x from 80 to 119 is compared, the right end of the item where the triangle is
            // expected.
            for (int x = 80; x < image.width(); ++x) {
                n += image.pixelColor(x, y) != face;
            }
        }
        return n;
    };
    EXPECT_EQ(differs(draw(0)), 0) << "a plain face without a sorted column";
    header.SetSortedColumn(0, true);
    EXPECT_GT(differs(draw(0)), 0);
    EXPECT_EQ(differs(draw(1)), 0);
}

}  // namespace
