/*
 * Builds a QMenu from the items, runs it until a choice or dismissal, and returns the id stored in
 * the chosen action.
 */
#include "platform/ui/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>

#include "platform/ui/ui_window.h"

namespace platform {

uint32_t TrackPopupMenu(const std::vector<PopupMenuItem>& items, int x, int y, HWND owner) {
    // Widgets need a QApplication; without one the result is the same 0 as for a dismissed menu.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || items.empty()) {
        return 0;
    }
    UiWindow* owner_window = UiWindow::FromHandle(owner);
    // The menu may outlive a nested loop that destroys its owner: watch it.
    QPointer<QMenu> menu = new QMenu(owner_window ? owner_window->widget() : nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    for (const PopupMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setData(static_cast<uint>(item.id));
        // Id 0 could not be told from "nothing chosen", so such an item cannot be picked.
        action->setEnabled(item.id != 0);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.icon_file.empty()) {
            action->setIcon(QIcon(QString::fromStdString(item.icon_file)));
        }
    }
    // Polishing first lets the style count in the size; with width 120 and x = 500 the left edge
    // is 380.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    QAction* chosen = menu->exec(QPoint(x - size.width(), y));
    // The action belongs to the menu, so its id is read before the menu is deleted. If the owner
    // took the menu with it, the watched pointer is null and the delete does nothing.
    uint32_t id = chosen ? chosen->data().toUInt() : 0;
    delete menu.data();
    return id;
}

}  // namespace platform
