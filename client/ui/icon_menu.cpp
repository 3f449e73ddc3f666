/*
 * Keeps a menu as a tree of records, fills it from binary templates or single inserts, and builds
 * a QMenu from it on demand. Edits such as inserting or checking an item touch the records alone;
 * Menu() rebuilds the Qt actions from them and stores each action in its record. A registry leads
 * from a QMenu back to its records, which lets one shared style measure and paint the rows through
 * MeasureItem and DrawItem. A sub-menu is owned by the record that opens it, and command searches
 * descend into sub-menus.
 */
#include "client/ui/icon_menu.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <map>

#include "base/log.h"
#include "platform/sys/program_resources.h"

namespace {

// Bounds the recursion of ParseLevel: depths 0 to 7 are read, and a template nested deeper is
// refused as a whole.
constexpr int kMaxMenuDepth = 8;
// The top byte is zero, but QColor ignores the alpha of a plain QRgb, so the grey is drawn opaque.
constexpr QRgb kDisabledText = 0x808080;

// Every icon menu whose Qt menu exists, so that the style finds the records behind a QMenu.
std::map<const QMenu*, CIconMenu*>& Registry() {
    // The pointers are not owned. Menu() adds an entry and the destructor removes it, so a
    // CIconMenu must stay at its address while its Qt menu exists.
    static std::map<const QMenu*, CIconMenu*> menus;
    return menus;
}

CIconMenu::Tracker& CurrentTracker() {
    static CIconMenu::Tracker tracker;
    return tracker;
}

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromUtf8(const std::string& text) {
    // The QString needs a name: utf16() points into it and has to stay valid while the result is
    // copied.
    QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(value.utf16()),
                          static_cast<size_t>(value.size()));
}

// Lightening by f moves every channel c to c + f (255 - c).
QColor Lighten(const QColor& c, double f) {
    // The result is truncated: 128 with f = 0.35 gives 172.45, so 172. An f of 0 keeps the colour
    // and 1 gives white.
    auto one = [f](int v) { return static_cast<int>(v + f * (255 - v)); };
    return QColor(one(c.red()), one(c.green()), one(c.blue()));
}

bool ReadU16(std::span<const uint8_t> bytes, size_t& at, uint16_t& out) {
    // Testing `at` against the size first keeps the unsigned subtraction from wrapping. On failure
    // neither `at` nor `out` changes.
    if (at > bytes.size() || bytes.size() - at < 2) {
        return false;
    }
    // Low byte first: 0x34 0x12 reads as 0x1234.
    out = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    return true;
}

// Reads 16-bit units up to a zero unit, which is consumed but not stored. If the bytes end first
// the read fails, and `out` then holds a partial text that must not be used.
bool ReadText(std::span<const uint8_t> bytes, size_t& at, std::u16string& out) {
    out.clear();
    for (;;) {
        uint16_t unit;
        if (!ReadU16(bytes, at, unit)) {
            return false;
        }
        if (unit == 0) {
            return true;
        }
        out.push_back(static_cast<char16_t>(unit));
    }
}

// Draws the items of icon menus from their records; everything else as the base style.
class IconMenuStyle : public QProxyStyle {
public:
    static IconMenuStyle* Instance() {
        // One instance serves all icon menus and is never deleted: QWidget::setStyle does not take
        // ownership, and the style has to outlive every menu that uses it.
        static IconMenuStyle* style = new IconMenuStyle;
        return style;
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        CIconMenu* menu = CIconMenu::FromQMenu(qobject_cast<const QMenu*>(widget));
        if (type != CT_MenuItem || !item || !menu) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        // Qt gives no position while measuring, so the record cannot be looked up as in
        // drawControl. A temporary one is filled from the style option with what is known there:
        // text, separator and default flag.
        ICON_MENU_ITEM look;
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            look.flags = MF_SEPARATOR;
        }
        const QString text = item->text;
        look.text.assign(reinterpret_cast<const char16_t*>(text.utf16()),
                         static_cast<size_t>(text.size()));
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem) {
            look.flags |= MF_DEFAULT;
        }
        // Qt drops an item of no width; the menu's own width decides the separator's anyway.
        return menu->MeasureItem(look).expandedTo(QSize(1, 0));
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        auto* qmenu = qobject_cast<const QMenu*>(widget);
        CIconMenu* menu = CIconMenu::FromQMenu(qmenu);
        if (element != CE_MenuItem || !menu) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The style option does not name its action, so the action is found from the middle of the
        // row being painted.
        QAction* action = qmenu->actionAt(option->rect.center());
        for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
            const ICON_MENU_ITEM* item = menu->ItemAt(i);
            // The null test matters: records that have not been through Menu() may hold no action
            // and must not match a row without one.
            if (item->action == action && action) {
                menu->DrawItem(*painter, option->rect, *item,
                               (option->state & State_Selected) != 0);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // With no margins the rows reach up to the two pixel frame, so the icon column and the
        // selection have no gap around them.
        if (CIconMenu::FromQMenu(qobject_cast<const QMenu*>(widget))) {
            switch (metric) {
                case PM_MenuHMargin:
                case PM_MenuVMargin:
                    return 0;
                case PM_MenuPanelWidth:
                    return 2;
                default:
                    break;
            }
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

std::string ICON_MENU_ITEM::TextUtf8() const {
    return ToQString(text).toStdString();
}

CIconMenu::CIconMenu() = default;

CIconMenu::~CIconMenu() {
    // Unregistering comes first so that the style can no longer find this object while it is taken
    // apart. QMenu::addMenu does not take ownership of a sub-menu, so each Qt menu is freed once,
    // by its own CIconMenu.
    if (menu_) {
        Registry().erase(menu_.get());
    }
    items_.clear();  // sub-menus go before the Qt menu that shows them
}

CIconMenu* CIconMenu::FromQMenu(const QMenu* menu) {
    // A null menu is never registered, so it simply finds nothing; the style relies on this for
    // widgets that are not menus.
    auto it = Registry().find(menu);
    return it == Registry().end() ? nullptr : it->second;
}

// ---- the model ----

bool CIconMenu::InsertRecord(int index, const std::string& text, uint32_t flags, uint32_t command,
                             intptr_t image_source, std::unique_ptr<CIconMenu> sub) {
    // The record is completed before it enters items_, so a refused pop-up leaves the menu
    // unchanged.
    auto record = std::make_unique<ICON_MENU_ITEM>();
    // This flag tells how the caller gave the position and says nothing about the item, so it is
    // not stored.
    flags &= ~MF_BYPOSITION;
    if ((flags & MF_POPUP) != 0) {
        if (!sub) {
            return false;
        }
        record->sub_menu = std::move(sub);
        // Pop-ups carry no command; FindItem passes over them and searches their contents.
        command = 0;
    } else if (command == 0) {
        // A plain item with command 0 becomes a separator whatever its text. No selectable plain
        // item therefore has command 0, which leaves 0 free to mean "nothing chosen" in
        // TrackPopupMenu.
        flags |= MF_SEPARATOR;
    }
    record->flags = flags | MF_OWNERDRAW;
    record->command = command;
    record->text = FromUtf8(text);
    record->image_source = -1;
    // Images come from a toolbar resource of that number; this program has none.
    if (image_source >= 0 && platform::FindProgramResource("toolbar", static_cast<int>(image_source)).empty()) {
        image_source = -1;
    }
    record->image_source = image_source;
    // Any index outside the list, such as the -1 from AppendItem, means the end.
    if (index < 0 || index > GetMenuItemCount()) {
        index = GetMenuItemCount();
    }
    items_.insert(items_.begin() + index, std::move(record));
    return true;
}

bool CIconMenu::AppendItem(const std::string& text, uint32_t flags, uint32_t command,
                           intptr_t image_source, std::unique_ptr<CIconMenu> sub) {
    return InsertRecord(-1, text, flags, command, image_source, std::move(sub));
}

bool CIconMenu::InsertItem(int position, uint32_t flags, uint32_t command, const std::string& text,
                           intptr_t image_source, std::unique_ptr<CIconMenu> sub) {
    // Without MF_BYPOSITION, `position` is the command of the item to insert before, except that
    // -1 still appends.
    if ((flags & MF_BYPOSITION) != 0 || position == -1) {
        return InsertRecord(position, text, flags, command, image_source, std::move(sub));
    }
    auto [menu, at] = FindItem(static_cast<uint32_t>(position));
    if (!menu) {
        return false;
    }
    // The item found may sit in a sub-menu, so the new one goes into that menu and not necessarily
    // into this one.
    return menu->InsertRecord(at, text, flags, command, image_source, std::move(sub));
}

// Searches depth first in item order and returns the first match with the menu that directly holds
// it. Separators and pop-ups themselves are not matched. The index holds only until that menu's
// items change.
std::pair<CIconMenu*, int> CIconMenu::FindItem(uint32_t command) {
    for (int i = 0; i < GetMenuItemCount(); ++i) {
        ICON_MENU_ITEM& item = *items_[static_cast<size_t>(i)];
        if (item.sub_menu) {
            auto found = item.sub_menu->FindItem(command);
            if (found.first) {
                return found;
            }
        } else if (!item.IsSeparator() && item.command == command) {
            return {this, i};
        }
    }
    return {nullptr, -1};
}

const ICON_MENU_ITEM* CIconMenu::FindRecord(uint32_t command) const {
    // The cast is sound because FindItem changes nothing; it is not const since it hands out a
    // menu that can be modified.
    auto [menu, at] = const_cast<CIconMenu*>(this)->FindItem(command);
    return menu ? menu->ItemAt(at) : nullptr;
}

// Null outside the list, which callers use as their range check. Records are allocated one by one,
// so the pointer survives inserts and ends when its item is removed.
const ICON_MENU_ITEM* CIconMenu::ItemAt(int position) const {
    return position >= 0 && position < GetMenuItemCount() ? items_[static_cast<size_t>(position)].get()
                                                          : nullptr;
}

CIconMenu* CIconMenu::GetSubMenu(int position) const {
    const ICON_MENU_ITEM* item = ItemAt(position);
    // Null both for a bad position and for an item that is not a pop-up; the menu stays owned by
    // its record.
    return item ? item->sub_menu.get() : nullptr;
}

// Changes every item with this command in the whole tree, unlike FindItem, which stops at the
// first. A null `text` keeps the old text, and null `images` or a negative index keeps the old
// image.
bool CIconMenu::ModifyItem(const std::string* text, uint32_t command,
                           const platform::ImageList* images, int index) {
    bool any = false;
    for (auto& item : items_) {
        if (item->sub_menu) {
            // The call stands left of `||` so that it still runs after an earlier match; the other
            // way round, later sub-menus would be skipped.
            any = item->sub_menu->ModifyItem(text, command, images, index) || any;
            continue;
        }
        if (item->IsSeparator() || item->command != command) {
            continue;
        }
        any = true;
        if (text) {
            item->text = FromUtf8(*text);
        }
        if (images && index >= 0) {
            QPixmap image = images->GetImage(index);
            if (!image.isNull()) {
                // The item gets a list of its own with just this image, scaled to the menu's icon
                // size, so its index is 0, or -1 if nothing could be added. An unreadable image
                // leaves the old list in place.
                item->own_images = platform::ImageList();
                item->own_images.Create(icon_width_, icon_height_, platform::ILC_MASK, 1, 1);
                QImage scaled = image.toImage().scaled(icon_width_, icon_height_, Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation);
                item->own_images.AddIcon(QIcon(QPixmap::fromImage(scaled)));
                item->image_index = item->own_images.GetImageCount() > 0 ? 0 : -1;
            }
        }
        item->flags |= MF_OWNERDRAW;
    }
    return any;
}

bool CIconMenu::SetItemText(uint32_t id_or_position, const std::string& text, bool by_position) {
    ICON_MENU_ITEM* item = nullptr;
    // A position refers to this level alone, while a command is searched for in sub-menus too.
    if (by_position) {
        item = const_cast<ICON_MENU_ITEM*>(ItemAt(static_cast<int>(id_or_position)));
    } else {
        auto [menu, at] = FindItem(id_or_position);
        item = menu ? menu->items_[static_cast<size_t>(at)].get() : nullptr;
    }
    if (!item) {
        return false;
    }
    item->text = FromUtf8(text);
    return true;
}

bool CIconMenu::RemoveItem(uint32_t id_or_position, uint32_t flags) {
    CIconMenu* menu = this;
    int at = static_cast<int>(id_or_position);
    if ((flags & MF_BYPOSITION) == 0) {
        // Both variables are replaced, since the item may belong to a sub-menu. If it is not found
        // `menu` is null, which the next test checks before using it.
        std::tie(menu, at) = FindItem(id_or_position);
    }
    if (!menu || !menu->ItemAt(at)) {
        return false;
    }
    // A pop-up's sub-menus go with it (their records and Qt menus with their objects).
    menu->items_.erase(menu->items_.begin() + at);
    return true;
}

bool CIconMenu::EnableMenuItem(uint32_t command, uint32_t flags) {
    auto [menu, at] = FindItem(command);
    if (!menu) {
        return false;
    }
    ICON_MENU_ITEM& item = *menu->items_[static_cast<size_t>(at)];
    // Both state bits are taken over from `flags`, so passing neither enables the item; its other
    // flags stay.
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return true;
}

bool CIconMenu::CheckMenuItem(uint32_t command, bool checked) {
    auto [menu, at] = FindItem(command);
    if (!menu) {
        return false;
    }
    ICON_MENU_ITEM& item = *menu->items_[static_cast<size_t>(at)];
    item.flags = checked ? item.flags | MF_CHECKED : item.flags & ~MF_CHECKED;
    return true;
}

void CIconMenu::DestroyMenu() {
    if (menu_) {
        // The actions go before the records because some of them open sub-menus that the records
        // own. The emptied QMenu and its registry entry stay for Menu() to fill again.
        menu_->clear();
    }
    items_.clear();
    default_item_ = 0;
}

// ---- loading ----

int CIconMenu::LoadMenu(int id) {
    // A missing resource leaves the current menu as it was, whereas a malformed one leaves it
    // empty, because LoadMenuBytes clears it before parsing.
    std::span<const uint8_t> bytes = platform::FindProgramResource("menu", id);
    if (bytes.empty()) {
        LogPrintf("menu %d: no such resource", id);
        return 0;
    }
    if (!LoadMenuBytes(bytes)) {
        LogPrintf("menu %d: malformed template (%zu bytes)", id, bytes.size());
        return 0;
    }
    return 1;
}

int CIconMenu::LoadMenuBytes(std::span<const uint8_t> bytes) {
    DestroyMenu();
    size_t at = 0;
    uint16_t version, offset;
    // The header is two words, and the second counts the bytes to skip after it: with 4, the items
    // start at byte 8. The reads come first in the condition so that `at` lies within the data
    // when it is subtracted.
    if (!ReadU16(bytes, at, version) || !ReadU16(bytes, at, offset) ||
        bytes.size() - at < offset) {
        return 0;
    }
    at += offset;
    if (!ParseLevel(bytes, at, 0)) {
        // Items read before the fault are already in the list, so they are dropped again and no
        // half-loaded menu remains.
        DestroyMenu();
        return 0;
    }
    // A menu bar shows plain texts: only the items inside pop-ups draw themselves.
    for (auto& item : items_) {
        // InsertRecord sets this flag on every record, so the top level has to be cleared
        // afterwards; sub-menus keep it.
        item->flags &= ~MF_OWNERDRAW;
    }
    return 1;
}

// Reads one level, item by item: a flags word, a command word unless the item is a pop-up, then a
// zero-terminated text. A pop-up is followed directly by its own level. `at` is shared by all
// depths, so after a sub-menu the parent goes on behind it. Running out of data before an item
// marked MF_END is a failure.
int CIconMenu::ParseLevel(std::span<const uint8_t> bytes, size_t& at, int depth) {
    if (depth >= kMaxMenuDepth) {
        return 0;
    }
    for (;;) {
        uint16_t flags, command = 0;
        std::u16string text;
        if (!ReadU16(bytes, at, flags)) {
            return 0;
        }
        const bool popup = (flags & MF_POPUP) != 0;
        if (!popup && !ReadU16(bytes, at, command)) {
            return 0;
        }
        if (!ReadText(bytes, at, text)) {
            return 0;
        }
        // Taken from this item's own flags before any sub-level is read: a pop-up can be the last
        // of its level, and the level then ends after its contents.
        const bool last = (flags & MF_END) != 0;
        const uint32_t item_flags = flags & ~MF_END;
        const std::string utf8 = ToQString(text).toStdString();
        if (popup) {
            auto sub = std::make_unique<CIconMenu>();
            // On failure the unfinished sub-menu is freed here, and the error passes up to
            // LoadMenuBytes.
            if (!sub->ParseLevel(bytes, at, depth + 1)) {
                return 0;
            }
            AppendItem(utf8, item_flags, 0, -1, std::move(sub));
        } else {
            AppendItem(utf8, item_flags, command);
        }
        if (last) {
            // Alignment waits for the last item because it needs the widest text of the level.
            AlignLevel();
            return 1;
        }
    }
}

void CIconMenu::AlignLevel() {
    std::vector<std::u16string*> texts;
    for (auto& item : items_) {
        // These point into the records, whose texts are padded in place; items_ must not change
        // until that is done.
        texts.push_back(&item->text);
    }
    AlignAccelerators(texts, QFontMetrics(QApplication::font()));
}

// Pads the part before the tab with blanks until it is at least one blank wider than the widest
// such part. With a blank of 4 and parts of 30 and 42, the target is 46: the first gets four
// blanks and the second one.
void CIconMenu::AlignAccelerators(std::vector<std::u16string*>& texts,
                                  const QFontMetrics& metrics) {
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    int widest = 0;
    for (const std::u16string* text : texts) {
        // Without a tab, find() gives npos and the whole text is taken, so such items count
        // towards the width although they are not padded.
        const std::u16string head = text->substr(0, text->find(u'\t'));
        widest = std::max(widest, metrics.horizontalAdvance(ToQString(head)) + blank);
    }
    for (std::u16string* text : texts) {
        const size_t tab = text->find(u'\t');
        if (tab == std::u16string::npos) {
            continue;
        }
        std::u16string head = text->substr(0, tab);
        const std::u16string rest = text->substr(tab);
        // A font whose blank has no width would keep this loop going forever, hence the second
        // test.
        while (metrics.horizontalAdvance(ToQString(head)) < widest && blank > 0) {
            head.push_back(u' ');
        }
        *text = head + rest;
    }
}

// ---- the Qt menu ----

QMenu* CIconMenu::Menu() {
    // The QMenu is made once and then reused, so its registry entry stays valid over later
    // rebuilds.
    if (!menu_) {
        menu_ = std::make_unique<QMenu>();
        menu_->setStyle(IconMenuStyle::Instance());
        Registry()[menu_.get()] = this;
    }
    // Everything is rebuilt from the records. Clearing deletes the old plain actions, so the
    // pointers in the records are stale until they are set again at the end of the loop.
    menu_->clear();
    menu_->setDefaultAction(nullptr);
    for (auto& item : items_) {
        QAction* action;
        if (item->IsSeparator()) {
            action = menu_->addSeparator();
        } else if (item->sub_menu) {
            // The nested call rebuilds the sub-menu as well and registers it, so its rows are
            // painted from their records too.
            action = menu_->addMenu(item->sub_menu->Menu());
            action->setText(ToQString(item->text));
        } else {
            action = menu_->addAction(ToQString(item->text));
            // TrackPopupMenu reads the command back from here once the user has chosen.
            action->setData(item->command);
        }
        action->setEnabled((item->flags & (MF_GRAYED | MF_DISABLED)) == 0);
        if ((item->flags & MF_CHECKED) != 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (item->image_index >= 0) {
            action->setIcon(QIcon(item->own_images.GetImage(item->image_index)));
        }
        // A default_item_ of 0 means there is no default item.
        if (!item->sub_menu && !item->IsSeparator() && item->command == default_item_ &&
            default_item_ != 0) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
            menu_->setDefaultAction(action);
        }
        // drawControl compares against this pointer to find the record of a row.
        item->action = action;
    }
    return menu_.get();
}

void CIconMenu::SetTracker(Tracker tracker) {
    CurrentTracker() = std::move(tracker);
}

uint32_t CIconMenu::TrackPopupMenu(int x, int y, platform::HWND owner) {
    // A tracker that has been set takes the place of Qt's own pop-up loop, and its result is
    // returned unchanged; `owner` is used only there.
    if (CurrentTracker()) {
        return CurrentTracker()(*this, x, y, owner);
    }
    QAction* chosen = Menu()->exec(QPoint(x, y));
    // exec() returns null when the menu is dismissed, reported as 0.
    return chosen ? chosen->data().toUInt() : 0;
}

// ---- measuring and drawing ----

QPalette CIconMenu::Palette() const {
    return has_palette_ ? palette_ : QApplication::palette();
}

CIconMenu::Style CIconMenu::ChooseStyle(const QPalette& palette) {
    // No palette (256-colour) display occurs here; the classic Windows scheme has equal
    // button face and menu colours.
    return palette.color(QPalette::Button) != palette.color(QPalette::Window) ? Style::kFlat
                                                                                : Style::kClassic;
}

QFont CIconMenu::ItemFont(const ICON_MENU_ITEM& item) const {
    QFont font = QApplication::font("QMenu");
    // The flag is tested as well as the command because the temporary record made for measuring
    // has no command, and bold text has to be measured as bold.
    const bool is_default = (item.flags & MF_DEFAULT) != 0 ||
                            (default_item_ != 0 && !item.sub_menu && !item.IsSeparator() &&
                             item.command == default_item_);
    font.setBold(is_default);
    return font;
}

int CIconMenu::MenuLineHeight() const {
    // A font height of 13 gives the minimum of 19, and a height of 16 gives 21.
    return std::max(19, QFontMetrics(QApplication::font("QMenu")).height() + 5);
}

QSize CIconMenu::MeasureItem(const ICON_MENU_ITEM& item) const {
    if (item.IsSeparator()) {
        // The width of 0 leaves the menu's width to the other items; with a line of 19 the height
        // is 9.
        return QSize(0, MenuLineHeight() / 2);
    }
    QFontMetrics metrics(ItemFont(item));
    const QString text = ToQString(item.text);
    const int tab = static_cast<int>(text.indexOf(QLatin1Char('\t')));
    int width = metrics.horizontalAdvance(tab < 0 ? text : text.left(tab));
    if (tab >= 0) {
        // Two blanks are the least distance between the text and the part after the tab.
        width += 2 * metrics.horizontalAdvance(QLatin1Char(' ')) +
                 metrics.horizontalAdvance(text.mid(tab + 1));
    }
    // Room for the icon column on the left and the same width on the right, where DrawText ends
    // the tail. With 16 pixel icons this adds 33.
    width += 2 * icon_width_ + 1;
    const int trailing = item.trailing_images.GetImageCount();
    if (trailing > 0) {
        // Spacing lies between images and the gap is added once: three images of 16 with spacing 2
        // and gap 4 need 48 + 4 + 4 = 56.
        width += trailing * item.trailing_images.ImageWidth() +
                 (trailing - 1) * item.trailing_spacing + item.trailing_gap;
    }
    return QSize(width, std::max(MenuLineHeight(), icon_height_ + 4));
}

QRect CIconMenu::IconBox(const QRect& rect) const {
    // Centres the box in a tall row and never goes negative in a low one. For a row at 0, 0 of
    // height 24 and 16 pixel icons, d is 2 and the box runs from (1, 3) to (19, 21), both corners
    // included.
    const int d = std::max(0, (rect.height() - icon_height_ - 4) / 2);
    return QRect(QPoint(rect.left() + 1, rect.top() + d + 1),
                 QPoint(rect.left() + icon_width_ + 3, rect.top() + d + icon_height_ + 3));
}

void CIconMenu::DrawCheckMark(QPainter& painter, int x, int y, const QColor& colour) {
    // Top offsets of seven columns, each three pixels high: the mark goes down to the third column
    // and then up to the last, filling 7 by 7 pixels.
    static constexpr int kRows[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int k = 0; k < 7; ++k) {
        painter.fillRect(QRect(x + k, y + kRows[k], 1, 3), colour);
    }
}

void CIconMenu::DrawRadioDot(QPainter& painter, int x, int y, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRect(x, y, 6, 6));
    painter.restore();
}

void CIconMenu::DrawItem(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                         bool selected) const {
    // Both styles change pen and font, so the painter's state is put back for whatever Qt draws
    // next.
    painter.save();
    if (ChooseStyle(Palette()) == Style::kFlat) {
        DrawFlat(painter, rect, item, selected);
    } else {
        DrawClassic(painter, rect, item, selected);
    }
    painter.restore();
}

void CIconMenu::DrawText(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                         const QColor& colour, const QColor* engraved) const {
    // The font MeasureItem uses for this record, so bold items fit the measured width.
    painter.setFont(ItemFont(item));
    const QString text = ToQString(item.text);
    const int first_tab = static_cast<int>(text.indexOf(QLatin1Char('\t')));
    const int last_tab = static_cast<int>(text.lastIndexOf(QLatin1Char('\t')));
    QRect box(QPoint(rect.left() + icon_width_ + 9, rect.top() + 1),
              QPoint(rect.right(), rect.bottom() - 1));
    // The head ends at the first tab and the tail starts after the last, so text between two tabs
    // is not drawn.
    const QString head = first_tab < 0 ? text : text.left(first_tab);
    const QString tail = last_tab < 0 ? QString() : text.mid(last_tab + 1);
    // The right edge moves in by the icon width reserved in MeasureItem. The tail is aligned to
    // that edge, so the blanks added before the tab do not move it.
    QRect tail_box = box.adjusted(0, 0, -icon_width_, 0);
    auto draw = [&](const QRect& where, const QRect& tail_where, const QColor& pen) {
        painter.setPen(pen);
        painter.drawText(where, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, head);
        if (!tail.isEmpty()) {
            painter.drawText(tail_where, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                             tail);
        }
    };
    // The engraved copy lies one pixel down and right and must be drawn first, below the text;
    // null means no engraving.
    if (engraved) {
        draw(box.translated(1, 1), tail_box.translated(1, 1), *engraved);
    }
    draw(box, tail_box, colour);
}

void CIconMenu::DrawClassic(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                            bool selected) const {
    const QPalette palette = Palette();
    const QColor background = palette.color(QPalette::Button);
    if (item.IsSeparator()) {
        painter.fillRect(rect, background);
        const int middle = rect.top() + rect.height() / 2;
        painter.fillRect(QRect(rect.left(), middle - 1, rect.width(), 1), palette.color(QPalette::Dark));
        painter.fillRect(QRect(rect.left(), middle, rect.width(), 1), palette.color(QPalette::Light));
        return;
    }
    const bool disabled = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    const bool checked = (item.flags & MF_CHECKED) != 0;
    const bool has_icon = item.image_index >= 0;
    QColor text_colour = palette.color(QPalette::WindowText);
    if (!selected) {
        painter.fillRect(rect, background);
    } else {
        painter.fillRect(rect, background);
        QRect lit = rect;
        if (has_icon || checked) {
            // The highlight spares the icon box when it is in use. With 16 pixel icons the box
            // ends at left + 19 and the highlight starts at left + 21.
            lit.setLeft(rect.left() + icon_width_ + 5);
        }
        painter.fillRect(lit, palette.color(QPalette::Highlight));
        text_colour = palette.color(QPalette::HighlightedText);
    }
    const QRect box = IconBox(rect);
    const int d = std::max(0, (rect.height() - icon_height_ - 4) / 2);
    if (has_icon) {
        QPixmap icon = item.own_images.GetImage(item.image_index);
        if (disabled) {
            icon = QIcon(icon).pixmap(icon.size(), QIcon::Disabled);
        } else if (checked && !selected) {
            // Filled before the icon is drawn, as it would cover it otherwise.
            painter.fillRect(box, palette.color(QPalette::Midlight));
        }
        painter.drawPixmap(rect.left() + 2, rect.top() + d + 2, icon);
        if (!disabled && (selected || checked)) {
            // A raised frame (sunken when checked).
            const QColor top_left = palette.color(checked ? QPalette::Dark : QPalette::Light);
            const QColor bottom_right = palette.color(checked ? QPalette::Light : QPalette::Dark);
            painter.setPen(top_left);
            painter.drawLine(box.topLeft(), box.topRight());
            painter.drawLine(box.topLeft(), box.bottomLeft());
            painter.setPen(bottom_right);
            painter.drawLine(box.bottomLeft(), box.bottomRight());
            painter.drawLine(box.topRight(), box.bottomRight());
        }
    } else if (checked) {
        painter.fillRect(box, selected ? palette.color(QPalette::Window) : palette.color(QPalette::Midlight));
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawLine(box.topLeft(), box.topRight());
        painter.drawLine(box.topLeft(), box.bottomLeft());
        const QColor mark = palette.color(QPalette::WindowText);
        if ((item.flags & MFT_RADIOCHECK) != 0) {
            DrawRadioDot(painter, box.left() + 5, box.top() + 4, mark);
        } else {
            DrawCheckMark(painter, box.left() + 4, box.top() + 4, mark);
        }
    }
    if (disabled) {
        // On the highlight the text takes the button colour and has no engraving; elsewhere it is
        // grey over a light copy.
        if (selected) {
            DrawText(painter, rect, item, background, nullptr);
        } else {
            const QColor light = palette.color(QPalette::Light);
            DrawText(painter, rect, item, QColor(kDisabledText), &light);
        }
    } else {
        DrawText(painter, rect, item, text_colour, nullptr);
    }
}

void CIconMenu::DrawFlat(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                         bool selected) const {
    const QPalette palette = Palette();
    const QColor face = palette.color(QPalette::Button);
    const QColor menu = palette.color(QPalette::Window);
    const bool same = face == menu;
    const QColor column = same ? Lighten(face, 0.35) : face;
    const QColor background = same ? QColor(Qt::white) : menu;
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor selection = Lighten(highlight, same ? 0.85 : 0.7);
    // Five pixels wider than the icon, so that IconBox fits inside it.
    const QRect column_rect(rect.left(), rect.top(), icon_width_ + 5, rect.height());
    if (item.IsSeparator()) {
        painter.fillRect(rect, background);
        painter.fillRect(column_rect, column);
        const int middle = rect.top() + rect.height() / 2;
        // The line starts level with the item texts: with 16 pixel icons at left 0 the column
        // covers 0 to 20, and both the line and the text begin at 25.
        const int from = column_rect.right() + 1 + 4;
        painter.fillRect(QRect(from, middle - 1, rect.right() - from + 1, 1), palette.color(QPalette::Dark));
        painter.fillRect(QRect(from, middle, rect.right() - from + 1, 1), palette.color(QPalette::Light));
        return;
    }
    const bool disabled = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    const bool checked = (item.flags & MF_CHECKED) != 0;
    // Cleared before any drawing, so that background and frame below follow the same rule.
    selected = selected && !disabled;  // disabled items never show selected here
    if (!selected) {
        painter.fillRect(rect, background);
        painter.fillRect(column_rect, column);
    } else {
        painter.fillRect(rect, selection);
        painter.setPen(highlight);
        // A one pixel pen draws the right and bottom edges just outside the given size, so the
        // rectangle is made one smaller to stay within the row.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    const int d = std::max(0, (rect.height() - icon_height_ - 4) / 2);
    const QRect box = IconBox(rect);
    if (item.image_index >= 0) {
        QPixmap icon = item.own_images.GetImage(item.image_index);
        if (disabled) {
            icon = QIcon(icon).pixmap(icon.size(), QIcon::Disabled);
        } else if (checked) {
            // The fill and frame go under the icon, so the order here matters.
            painter.fillRect(box, Lighten(highlight, 0.85));
            painter.setPen(highlight);
            painter.drawRect(box.adjusted(0, 0, -1, -1));
        }
        painter.drawPixmap(rect.left() + 3, rect.top() + d + 2, icon);
    } else if (checked) {
        // Without an icon the mark's square has exactly the icon size, a little smaller than the
        // box used behind an icon.
        const QRect check(rect.left() + 2, rect.top() + d + 2, icon_width_, icon_height_);
        painter.fillRect(check, Lighten(highlight, 0.85));
        painter.setPen(highlight);
        painter.drawRect(check.adjusted(0, 0, -1, -1));
        const QColor mark = palette.color(QPalette::WindowText);
        if ((item.flags & MFT_RADIOCHECK) != 0) {
            DrawRadioDot(painter, check.left() + 5, check.top() + 4, mark);
        } else {
            DrawCheckMark(painter, check.left() + 5, check.top() + 4, mark);
        }
    }
    if (disabled) {
        const QColor grey(kDisabledText);
        // Disabled text is plain grey here, with no engraved copy.
        DrawText(painter, rect, item, same ? Lighten(grey, 0.55) : grey, nullptr);
    } else {
        DrawText(painter, rect, item, palette.color(QPalette::WindowText), nullptr);
    }
}
