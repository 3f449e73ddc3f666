/*
 * Exercises CIconMenu from four sides: the item tree and its searches, the loading of binary
 * templates, the painting of single items, and the QMenu built from the records. Tree() supplies a
 * nested menu for the model test, while the loader tests take templates 130 and 131 from the
 * program resources. The painting tests run an item through Drawn() into a small image and compare
 * pixels with the colours set by TestPalette(), so the desktop theme plays no part. No test hands
 * a menu on to another; the one thing that outlives a menu is the static tracker, which the last
 * test sets back to null.
 */
#include "client/ui/icon_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include "platform/sys/program_resources.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

// A palette of the classic scheme (button face equal to the menu colour) or of a theme whose
// menu colour differs (flat style).
QPalette TestPalette(bool flat) {
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(212, 208, 200));
    // Window against Button is what tells the two styles apart: 212, 208, 200 in both gives
    // kClassic, a Window of 250, 250, 250 gives kFlat. The other roles are the same in both
    // palettes.
    palette.setColor(QPalette::Window, flat ? QColor(250, 250, 250) : QColor(212, 208, 200));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    palette.setColor(QPalette::Highlight, QColor(10, 36, 106));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Light, QColor(255, 255, 255));
    palette.setColor(QPalette::Midlight, QColor(230, 230, 230));
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    return palette;
}

class IconMenuTest : public ui_test::UiTest {};

// 1 "一", pop-up "组" {2 "二", pop-up "深" {3 "三", 7 "七"}}, 4 "四", 7 "七"
std::unique_ptr<CIconMenu> Tree() {
    // Built from the inside out, because each sub-menu is moved into its parent. After the move
    // the local names are empty, and callers reach the children through GetSubMenu().
    auto deep = std::make_unique<CIconMenu>();
    deep->AppendItem("三", 0, 3);
    deep->AppendItem("七", 0, 7);
    auto group = std::make_unique<CIconMenu>();
    group->AppendItem("二", 0, 2);
    group->AppendItem("深", MF_POPUP, 0, -1, std::move(deep));
    auto menu = std::make_unique<CIconMenu>();
    menu->AppendItem("一", 0, 1);
    menu->AppendItem("组", MF_POPUP, 0, -1, std::move(group));
    menu->AppendItem("四", 0, 4);
    // Command 7 stands here and in the innermost menu as well, so a test can tell a search that
    // stops at the first match from a change that reaches both.
    menu->AppendItem("七", 0, 7);
    return menu;
}

TEST_F(IconMenuTest, ModelOperations) {
    auto menu = Tree();
    CIconMenu* group = menu->GetSubMenu(1);
    ASSERT_NE(group, nullptr);
    CIconMenu* deep = group->GetSubMenu(1);
    ASSERT_NE(deep, nullptr);
    // Depth-first: the first 7 is the one inside the sub-menus.
    EXPECT_EQ(menu->FindItem(3), std::make_pair(deep, 0));
    EXPECT_EQ(menu->FindItem(7), std::make_pair(deep, 1));
    EXPECT_EQ(menu->FindItem(4), std::make_pair(menu.get(), 2));
    // A miss is a null menu with index -1. The cast gives make_pair the pointer type that the
    // comparison needs.
    EXPECT_EQ(menu->FindItem(99), std::make_pair(static_cast<CIconMenu*>(nullptr), -1));

    // In front of a command inside a sub-menu; by position; -1 appends.
    EXPECT_TRUE(menu->InsertItem(3, MF_BYCOMMAND, 5, "五"));
    // The innermost menu held 3 and 7 and is now 5, 3, 7; the later check of index 2 for command 7
    // counts on this.
    EXPECT_EQ(deep->ItemAt(0)->command, 5u);
    EXPECT_EQ(deep->ItemAt(1)->command, 3u);
    EXPECT_TRUE(menu->InsertItem(0, MF_BYPOSITION, 6, "六"));
    EXPECT_EQ(menu->ItemAt(0)->command, 6u);
    EXPECT_TRUE(menu->InsertItem(-1, MF_BYCOMMAND, 8, "八"));
    EXPECT_EQ(menu->ItemAt(menu->GetMenuItemCount() - 1)->command, 8u);
    // An unknown command refuses the insert; it does not fall back to appending as -1 does. The
    // top level therefore stays at 6, 1, pop-up, 4, 7, 8, which puts command 7 at index 4.
    EXPECT_FALSE(menu->InsertItem(99, MF_BYCOMMAND, 9, "九"));

    // Every match is modified, wherever it is.
    const std::string seven = "柒";
    EXPECT_TRUE(menu->ModifyItem(&seven, 7, nullptr, 0));
    EXPECT_EQ(deep->ItemAt(2)->TextUtf8(), "柒");
    EXPECT_EQ(menu->ItemAt(4)->TextUtf8(), "柒");
    EXPECT_FALSE(menu->ModifyItem(&seven, 99, nullptr, 0));

    // The last argument says how the first is read: false looks for command 2, which is found in
    // the sub-menu, and true takes position 1, which is command 1 since 6 was put in front of it.
    EXPECT_TRUE(menu->SetItemText(2, "贰", false));
    EXPECT_EQ(group->ItemAt(0)->TextUtf8(), "贰");
    EXPECT_FALSE(menu->SetItemText(99, "无", false));
    EXPECT_TRUE(menu->SetItemText(1, "壹", true));
    EXPECT_EQ(menu->ItemAt(1)->TextUtf8(), "壹");

    // Separators and flags.
    EXPECT_TRUE(menu->AppendItem("", 0, 0));
    // Empty text with command 0 and no flags makes a separator.
    EXPECT_TRUE(menu->ItemAt(menu->GetMenuItemCount() - 1)->IsSeparator());
    EXPECT_TRUE(menu->EnableMenuItem(3, MF_GRAYED));
    EXPECT_TRUE(menu->FindRecord(3)->flags & MF_GRAYED);
    EXPECT_TRUE(menu->CheckMenuItem(3, true));
    EXPECT_TRUE(menu->FindRecord(3)->flags & MF_CHECKED);

    // A pop-up goes with everything below it.
    EXPECT_TRUE(menu->RemoveItem(2, MF_BYPOSITION));
    // Position 2 was the pop-up behind 6 and 1, with commands 2 and 3 below it. The pointers group
    // and deep lead into the removed branch, so they are not used from here on.
    EXPECT_EQ(menu->FindItem(3).second, -1);
    EXPECT_EQ(menu->FindItem(2).second, -1);
    EXPECT_TRUE(menu->RemoveItem(4, MF_BYCOMMAND));
    EXPECT_EQ(menu->FindItem(4).second, -1);
    EXPECT_FALSE(menu->RemoveItem(4, MF_BYCOMMAND));
    menu->DestroyMenu();
    EXPECT_EQ(menu->GetMenuItemCount(), 0);
}

TEST_F(IconMenuTest, LoadsThePlayerListMenu) {
    CIconMenu menu;
    // LoadMenu answers 1 for success and 0 for failure. The bar level holds a single pop-up, and
    // the commands sit inside it.
    ASSERT_EQ(menu.LoadMenu(130), 1);
    ASSERT_EQ(menu.GetMenuItemCount(), 1);
    const ICON_MENU_ITEM* top = menu.ItemAt(0);
    EXPECT_EQ(top->TextUtf8(), "playerlist");
    EXPECT_TRUE(top->flags & MF_POPUP);
    EXPECT_FALSE(top->flags & MF_OWNERDRAW);  // a menu bar shows plain texts
    CIconMenu* list = menu.GetSubMenu(0);
    ASSERT_NE(list, nullptr);
    const struct {
        uint32_t command;
        const char* text;
    } expected[] = {{1900, "用户名"}, {0, ""},         {1901, "详细信息"}, {0, ""},
                    {1902, "级别"},   {1903, "积分"},  {1904, "银子"},     {0, ""},
                    {1906, "允许看牌"}, {0, ""},       {1905, "呼叫玩家"}};
    // An ASSERT, because the loop below indexes expected[] by the menu's own count.
    ASSERT_EQ(list->GetMenuItemCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < list->GetMenuItemCount(); ++i) {
        SCOPED_TRACE(i);
        const ICON_MENU_ITEM* item = list->ItemAt(i);
        EXPECT_EQ(item->command, expected[i].command);
        EXPECT_EQ(item->TextUtf8(), expected[i].text);
        EXPECT_EQ(item->IsSeparator(), expected[i].command == 0);
        EXPECT_TRUE(item->flags & MF_OWNERDRAW);
        // MF_END marks the last item of a level in a template; it belongs to the stored form and
        // must not survive in the records.
        EXPECT_FALSE(item->flags & MF_END);
    }
    CIconMenu skins;
    ASSERT_EQ(skins.LoadMenu(131), 1);
    ASSERT_NE(skins.GetSubMenu(0), nullptr);
    EXPECT_EQ(skins.GetSubMenu(0)->ItemAt(0)->command, 32781u);
    EXPECT_EQ(skins.GetSubMenu(0)->ItemAt(0)->TextUtf8(), "更多皮肤...");
}

TEST_F(IconMenuTest, MissingTruncatedOrTooDeepTemplatesLoadNothing) {
    CIconMenu menu;
    EXPECT_EQ(menu.LoadMenu(987), 0);
    std::span<const uint8_t> whole = platform::FindProgramResource("menu", 130);
    ASSERT_FALSE(whole.empty());
    // Every cut short of the end: nothing read past it, nothing kept.
    for (size_t size = 0; size < whole.size(); ++size) {
        // A fresh buffer of exactly the cut size, not a sub-span of the whole, lets a memory
        // checker notice a read past the end.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        EXPECT_EQ(menu.LoadMenuBytes(cut), 0) << size;
        EXPECT_EQ(menu.GetMenuItemCount(), 0);
    }
    // A header offset past the end.
    EXPECT_EQ(menu.LoadMenuBytes(std::vector<uint8_t>{0, 0, 0xFF, 0}), 0);
    // Pop-ups nested 40 deep.
    std::vector<uint8_t> deep = {0, 0, 0, 0};
    for (int i = 0; i < 40; ++i) {
        deep.insert(deep.end(), {0x90, 0, 'a', 0, 0, 0});
    }
    // One plain item ends the innermost level, so the template is complete and its depth is the
    // reason for the refusal.
    deep.insert(deep.end(), {0x80, 0, 1, 0, 0, 0});
    EXPECT_EQ(menu.LoadMenuBytes(deep), 0);
    // The same object takes the whole template after all these refusals, which shows that a failed
    // load leaves it usable.
    EXPECT_EQ(menu.LoadMenuBytes(whole), 1);
}

TEST_F(IconMenuTest, AcceleratorsStartAtOneColumn) {
    std::u16string a = u"开\tCtrl+O", b = u"全部保存文件\tCtrl+S", c = u"没有快捷键";
    std::vector<std::u16string*> texts = {&a, &b, &c};
    QFontMetrics metrics(QApplication::font());
    // The strings are changed in place through the pointers: the part before the TAB is padded
    // until the accelerators start at about the same column.
    CIconMenu::AlignAccelerators(texts, metrics);
    auto head = [&](const std::u16string& text) {
        std::u16string part = text.substr(0, text.find(u'\t'));
        return metrics.horizontalAdvance(QString::fromStdU16String(part));
    };
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    // The column is the widest label plus one blank, and a text without an accelerator counts
    // towards it too.
    const int widest = std::max(metrics.horizontalAdvance(QString::fromStdU16String(u"没有快捷键")),
                                metrics.horizontalAdvance(QString::fromStdU16String(u"全部保存文件"))) +
                       blank;
    EXPECT_GE(head(a), widest);
    EXPECT_GE(head(b), widest);
    // Padding goes by whole blanks, so a label may pass the column by less than one blank. With a
    // 4-pixel blank and a longest label of 60 the column is 64; a label of 13 pixels gets 13
    // blanks and ends at 65, inside 64 to 67.
    EXPECT_LT(head(a), widest + blank);
    EXPECT_LT(head(b), widest + blank);
    EXPECT_EQ(c, u"没有快捷键");  // no TAB: untouched
    EXPECT_EQ(a.substr(a.find(u'\t')), u"\tCtrl+O");
}

QImage Drawn(const CIconMenu& menu, const ICON_MENU_ITEM& item, bool selected, QSize size = {120, 22}) {
    QImage image(size, QImage::Format_RGB32);
    // Magenta is in neither palette, so a spot that DrawItem leaves unpainted fails the colour
    // checks.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    menu.DrawItem(painter, QRect(QPoint(0, 0), size), item, selected);
    return image;
}

// Measures text ink by counting pixels with a gray value below 100. The button face 212, 208, 200
// has gray 208 and does not count, black text has 0 and does. The highlight 10, 36, 106 has gray
// 38, so the count tells something just for items that are not selected.
int DarkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += qGray(image.pixel(x, y)) < 100;
        }
    }
    return n;
}

TEST_F(IconMenuTest, StyleByPaletteAndBoldDefaultInBoth) {
    EXPECT_EQ(CIconMenu::ChooseStyle(TestPalette(false)), CIconMenu::Style::kClassic);
    EXPECT_EQ(CIconMenu::ChooseStyle(TestPalette(true)), CIconMenu::Style::kFlat);
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "classic");
        CIconMenu menu;
        menu.SetPalette(TestPalette(flat));
        // Both items carry the same text, so the difference in ink comes from the bold default
        // item.
        menu.AppendItem("详细信息", 0, 1901);
        menu.AppendItem("详细信息", 0, 1902);
        menu.SetDefaultItem(1901);
        QImage bold = Drawn(menu, *menu.ItemAt(0), false);
        QImage plain = Drawn(menu, *menu.ItemAt(1), false);
        EXPECT_GT(DarkPixels(bold), DarkPixels(plain) + 10);
        // Classic: the whole item in the button face; flat: the icon column in the button face
        // and the rest in the menu colour.
        EXPECT_EQ(plain.pixelColor(3, 1), QColor(212, 208, 200));
        EXPECT_EQ(plain.pixelColor(110, 1), flat ? QColor(250, 250, 250) : QColor(212, 208, 200));
        // Selected: the highlight (classic) or the lightened highlight (flat).
        QImage lit = Drawn(menu, *menu.ItemAt(1), true);
        const QColor highlight(10, 36, 106);
        // Each channel goes 70 percent of the way to 255, cut to a whole number: red 10 + 171 =
        // 181, green 36 + 153 = 189, blue 106 + 104 = 210.
        const QColor lightened(10 + static_cast<int>(0.7 * 245), 36 + static_cast<int>(0.7 * 219),
                               106 + static_cast<int>(0.7 * 149));
        EXPECT_EQ(lit.pixelColor(110, 5), flat ? lightened : highlight);
    }
}

TEST_F(IconMenuTest, CheckMarkStrokesAndRadioDot) {
    QImage image(20, 12, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter has a block of its own so that painting is finished before the pixels are
        // read.
        QPainter painter(&image);
        CIconMenu::DrawCheckMark(painter, 2, 3, Qt::black);
    }
    // How far down the stroke starts in each of the seven columns: two steps down, then four up. A
    // stroke is 3 pixels high, so with the mark at (2, 3) column k = 2 lies at x 4 and is black at
    // y 7, 8 and 9.
    const int rows[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        for (int y = 0; y < image.height(); ++y) {
            const bool ink = y >= 3 + rows[k] && y < 3 + rows[k] + 3;
            EXPECT_EQ(image.pixelColor(2 + k, y) == QColor(Qt::black), ink) << y;
        }
    }
    EXPECT_EQ(image.pixelColor(1, 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(9, 5), QColor(Qt::white));

    // In an item: classic at the icon box + (4, 4), flat at the check box + (5, 4); a radio
    // item shows the dot instead.
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "classic");
        CIconMenu menu;
        menu.SetPalette(TestPalette(flat));
        menu.AppendItem("规则", MF_CHECKED, 1);
        menu.AppendItem("单选", MF_CHECKED | MFT_RADIOCHECK, 2);
        // For the item height of 22, d is 3 / 2 = 1 in whole numbers. The classic mark then starts
        // at (5, 6) and the flat one at (7, 7).
        const int d = (22 - 15 - 4) / 2;
        const int x0 = flat ? 2 + 5 : 1 + 4;
        const int y0 = flat ? d + 2 + 4 : d + 1 + 4;
        QImage check = Drawn(menu, *menu.ItemAt(0), false);
        for (int k = 0; k < 7; ++k) {
            // The first and third pixel of the stroke are black and the fourth is not, which fixes
            // both its place and its thickness.
            EXPECT_EQ(check.pixelColor(x0 + k, y0 + rows[k]), QColor(Qt::black)) << k;
            EXPECT_EQ(check.pixelColor(x0 + k, y0 + rows[k] + 2), QColor(Qt::black)) << k;
            EXPECT_NE(check.pixelColor(x0 + k, y0 + rows[k] + 3), QColor(Qt::black)) << k;
        }
        QImage radio = Drawn(menu, *menu.ItemAt(1), false);
        const int rx = flat ? 2 + 5 : 1 + 5;
        const int ry = y0;
        // Two points in the middle of the dot have ink; its corner and a point right of it have
        // none, so a filled square would fail.
        EXPECT_EQ(radio.pixelColor(rx + 2, ry + 2), QColor(Qt::black));
        EXPECT_EQ(radio.pixelColor(rx + 3, ry + 3), QColor(Qt::black));
        EXPECT_NE(radio.pixelColor(rx, ry), QColor(Qt::black));
        EXPECT_NE(radio.pixelColor(rx + 6, ry + 2), QColor(Qt::black));
    }
}

TEST_F(IconMenuTest, QtMenuCarriesCommandsAndTrackingIsReplaceable) {
    CIconMenu menu;
    ASSERT_EQ(menu.LoadMenu(130), 1);
    CIconMenu* list = menu.GetSubMenu(0);
    list->SetDefaultItem(1901);
    list->EnableMenuItem(1905, MF_GRAYED);
    QMenu* qmenu = list->Menu();
    ASSERT_EQ(qmenu->actions().size(), 11);
    // Actions stand in record order with the separators counted, so index 2 is command 1901, and
    // data() carries the command.
    EXPECT_EQ(qmenu->actions()[2]->data().toUInt(), 1901u);
    EXPECT_EQ(qmenu->defaultAction(), qmenu->actions()[2]);
    EXPECT_FALSE(qmenu->actions()[10]->isEnabled());
    EXPECT_TRUE(qmenu->actions()[1]->isSeparator());
    // The Qt menu measures its items through the record sizes.
    const QSize item = list->MeasureItem(*list->ItemAt(2));
    EXPECT_GE(item.height(), 19);
    // Seven of the eleven items are commands, so the menu is at least seven command heights high,
    // whatever the separators add.
    EXPECT_GE(qmenu->sizeHint().height(), 7 * item.height());
    // Separators take their half line (Qt would drop an item of no width).
    qmenu->popup(QPoint(0, 0));
    EXPECT_EQ(qmenu->actionGeometry(qmenu->actions()[1]).height(), list->MenuLineHeight() / 2);
    EXPECT_GT(qmenu->actionGeometry(qmenu->actions()[2]).top(),
              qmenu->actionGeometry(qmenu->actions()[0]).bottom());
    qmenu->hide();

    std::vector<std::pair<int, int>> tracked;
    // The tracker takes the place of showing the menu: it notes the position and answers with a
    // command, so the call returns without a user. It is static and holds a reference to tracked,
    // so it has to be reset before the test ends.
    CIconMenu::SetTracker([&](CIconMenu& shown, int x, int y, platform::HWND) -> uint32_t {
        tracked.push_back({x, y});
        return shown.ItemAt(2)->command;
    });
    EXPECT_EQ(list->TrackPopupMenu(40, 50, 0), 1901u);
    CIconMenu::SetTracker(nullptr);
    EXPECT_EQ(tracked, (std::vector<std::pair<int, int>>{{40, 50}}));
}

}  // namespace
