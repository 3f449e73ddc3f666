// The pop-up menu driven offscreen: what it shows, where, and what it gives back.
#include "platform/ui/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "platform/ui/ui_window.h"
#include "ui_test_util.h"

namespace {

using namespace platform;
using ui_test::UiTest;
using ui_test::Watchdog;

// Runs `act` on the menu once it is up (from the menu's own loop).
void WhenShown(std::function<void(QMenu*)> act) {
    // TrackPopupMenu returns only once the menu is gone, so this must be called before it. The
    // timer polls every 10 ms from the menu's loop until a popup is active. It holds its own copy
    // of `act`, because this function has returned long before then.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopped before `act` runs, so that it acts on one menu only. It is deleted later
            // because this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(menu);
        }
    });
    timer->start();
}

// Sends a press and a release at the centre of the item, both handled before the function returns.
// The release carries no held buttons, as Qt reports the state after the event.
void Click(QMenu* menu, QAction* action) {
    const QPointF at = menu->actionGeometry(action).center();
    const QPointF global = menu->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(menu, &release);
}

// The two flags are checked and separator, in that order. The separator has id 0, the same value
// that a dismissed menu returns, so a choice needs a nonzero id.
std::vector<PopupMenuItem> Items() {
    return {{20001, "青竹", false, false, ""},
            {20002, "方案", true, false, ""},
            {0, "", false, true, ""},
            {20000, "更多皮肤...", false, false, ""}};
}

TEST_F(UiTest, PopupMenuShowsItsItemsRightAlignedAndGivesTheChoice) {
    Watchdog watchdog(20);
    UiWindow owner;
    ASSERT_TRUE(owner.CreateUi(new QWidget, "owner", WS_POPUP, 0));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Half the screen width leaves room for the menu to extend leftwards from x without meeting
    // the screen edge.
    const int x = screen.width() / 2;
    const int y = screen.height() / 3;
    QStringList texts;
    std::vector<bool> checks, separators;
    QRect where;
    // Capturing locals by reference works because they outlive the TrackPopupMenu call below,
    // during which the callback runs.
    WhenShown([&](QMenu* menu) {
        where = menu->geometry();
        for (QAction* action : menu->actions()) {
            texts << action->text();
            checks.push_back(action->isChecked());
            separators.push_back(action->isSeparator());
        }
        // Action 1 is the checked item with id 20002, the value expected back. The separator
        // counts as an action too, at index 2.
        Click(menu, menu->actions()[1]);
    });
    EXPECT_EQ(TrackPopupMenu(Items(), x, y, owner.GetSafeHwnd()), 20002u);
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("青竹"), QString::fromUtf8("方案"), "",
                                  QString::fromUtf8("更多皮肤...")}));
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(separators, (std::vector<bool>{false, false, true, false}));
    // QRect::right() is the last column inside the rectangle, so the menu covers the columns up to
    // x - 1.
    EXPECT_EQ(where.right() + 1, x) << "right-aligned at x";
    EXPECT_EQ(where.top(), y);

    // Nothing was posted to the owner.
    MSG msg;
    // The choice comes back only as the return value; a command message to the owner would show up
    // here.
    EXPECT_FALSE(PeekMessage(&msg, owner.GetSafeHwnd(), 0, 0, PM_REMOVE));
}

TEST_F(UiTest, PopupMenuDismissedGivesZero) {
    Watchdog watchdog(20);
    WhenShown([](QMenu* menu) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &escape);
    });
    EXPECT_EQ(TrackPopupMenu(Items(), 400, 100, 0), 0u);
    // The last item by keys: up from the top wraps to it.
    WhenShown([](QMenu* menu) {
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(menu, &up);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    EXPECT_EQ(TrackPopupMenu(Items(), 400, 100, 0), 20000u);
    // No callback is armed for the empty list, so the call has to return 0 by itself; a menu that
    // opened here would have nobody to close it.
    EXPECT_EQ(TrackPopupMenu({}, 400, 100, 0), 0u);
}

}  // namespace
