/*
 * Tests a link laid over an ordinary static control of a dialog. Each test creates the dialog,
 * attaches the link to the control by its id, and then works on the QLabel behind it, because
 * colours, cursor, tooltip and size all end up there. Mouse and hover events are sent straight to
 * the label, and a click is followed to the parent dialog, which records the command. Attach comes
 * after Create, since the control does not exist earlier.
 */
#include "client/ui/hyperlink.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>

#include "platform/ui/draw.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using namespace platform;

constexpr int kLink = 1200;

DialogTemplate LinkTemplate() {
    return DialogTemplate{900,
                          "链接",
                          "宋体",
                          9,
                          120,
                          40,
                          {DialogItem{kLink, DialogItemKind::kStatic, "点这里", 10, 10, 60, 12}}};
}

// Stands in for a real parent: commands are kept as id and code pairs in order of arrival, so a
// test can count them as well as compare them.
class LinkDialog : public UiDialog {
public:
    LinkDialog() : UiDialog(LinkTemplate()) {}
    std::vector<std::pair<int, int>> commands;

protected:
    bool OnCommand(int id, int code) override {
        commands.push_back({id, code});
        return true;
    }
};

// Works only between Create and DestroyWindow, while the handle leads to a live label.
QLabel* Label(UiDialog& dialog) {
    return qobject_cast<QLabel*>(UiWindow::FromHandle(dialog.GetDlgItem(kLink))->widget());
}

// Pixels of exactly that colour in the label's picture.
int PixelsOf(QLabel* label, COLORREF colour) {
    // Grabbing renders the label directly, so the dialog need not be shown.
    QImage image = label->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison adds 0 or 1. Blended pixels at the edges of the glyphs do not match
            // exactly, which is why the tests ask for more than 10 and not for an exact count.
            n += ToColorRef(image.pixelColor(x, y)) == colour;
        }
    }
    return n;
}

class HyperLinkTest : public ui_test::UiTest {};

TEST_F(HyperLinkTest, ColoursFollowLinkVisitedAndHover) {
    ui_test::Watchdog watchdog(30);
    LinkDialog dialog;
    ASSERT_TRUE(dialog.Create(0));
    CHyperLink link;
    // Set before Attach, so the test also shows that earlier settings reach the label once it is
    // attached.
    link.SetUnderline(true);
    ASSERT_TRUE(link.Attach(dialog, kLink));
    const COLORREF kLinkColour = RGB(0, 0, 0xee), kVisited = RGB(0x55, 0x1a, 0x8b),
                   kHover = RGB(0xee, 0x22, 0x11);
    link.SetColours(kLinkColour, kVisited, kHover);
    QLabel* label = Label(dialog);
    EXPECT_TRUE(label->font().underline());
    EXPECT_GT(PixelsOf(label, kLinkColour), 10);
    link.SetVisited(true);
    // No pixel of the old colour may remain, so the whole text was repainted.
    EXPECT_EQ(PixelsOf(label, kLinkColour), 0);
    EXPECT_GT(PixelsOf(label, kVisited), 10);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_TRUE(link.IsHovering());
    // Hover takes precedence over visited, and when it ends the visited colour returns, not the
    // plain link colour.
    EXPECT_GT(PixelsOf(label, kHover), 10);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    EXPECT_FALSE(link.IsHovering());
    EXPECT_GT(PixelsOf(label, kVisited), 10);
    // The system highlight stands in when no hover colour is given.
    link.SetColours(kLinkColour, kVisited);
    EXPECT_EQ(link.HoverColour(), ToColorRef(QApplication::palette().color(QPalette::Highlight)));
    dialog.DestroyWindow();
}

TEST_F(HyperLinkTest, HandCursorToolTipAndAClickReachingTheParent) {
    ui_test::Watchdog watchdog(30);
    LinkDialog dialog;
    ASSERT_TRUE(dialog.Create(0));
    CHyperLink link;
    ASSERT_TRUE(link.Attach(dialog, kLink));
    QLabel* label = Label(dialog);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->toolTip().toStdString(), "点这里");
    EXPECT_EQ(link.Text(), "点这里");
    link.SetText("同意");
    // The tooltip follows the text and is not fixed when the link is attached.
    EXPECT_EQ(label->toolTip().toStdString(), "同意");
    link.SetCursor(std::nullopt);
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3),
                        label->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    QCoreApplication::sendEvent(label, &release);
    ASSERT_EQ(dialog.commands.size(), 1u);
    // The parent sees the same notification as from a plain static control, so it needs no special
    // handling for links.
    EXPECT_EQ(dialog.commands[0], std::make_pair(kLink, static_cast<int>(STN_CLICKED)));
    // Released outside: no command.
    QMouseEvent away(QEvent::MouseButtonRelease, QPointF(-20, 3),
                     label->mapToGlobal(QPointF(-20, 3)), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(label, &away);
    EXPECT_EQ(dialog.commands.size(), 1u);
    dialog.DestroyWindow();
}

TEST_F(HyperLinkTest, AutoSizeFitsTheTextKeepingTheAlignedEdge) {
    LinkDialog dialog;
    ASSERT_TRUE(dialog.Create(0));
    QLabel* label = Label(dialog);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Read before Attach, which resizes the label at once when automatic sizing is on.
    const int right = label->geometry().right();
    CHyperLink link;
    link.SetAutoSize(true);
    ASSERT_TRUE(link.Attach(dialog, kLink));
    // With right alignment the left edge moves, so the text stays where the reader saw it end.
    EXPECT_EQ(label->geometry().right(), right);
    EXPECT_EQ(label->width(), QFontMetrics(label->font()).size(0, label->text()).width());
    dialog.DestroyWindow();
}

}  // namespace
