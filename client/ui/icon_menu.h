// The icon menu: an owner-drawn pop-up menu that draws its own items (an icon column with
// item icons, check marks or radio dots, a bold default item, accelerator texts after a TAB
// right-aligned, embossed disabled items) in a classic or a flat style, chosen by the
// palette: flat when the button colour differs from the window (menu) colour.
//
// The model is the window system's menu: items by position, each with flags, a command id
// and a record (ICON_MENU_ITEM); a pop-up item holds a sub-menu owned by its menu. It is
// shown through a QMenu built from the model (command as the action's data) whose proxy
// style measures and draws the items from their records.
//
// LoadMenu reads a menu template (RT_MENU) from the program's resources, type "menu":
//   header   2-byte version, 2-byte offset, then `offset` bytes skipped
//   item     2-byte flags; unless MF_POPUP a 2-byte command id; a zero-terminated UTF-16
//            text. MF_END (0x80) marks the last item of a level; a pop-up's items follow it.
// Every read is bounded by the resource's length; a truncated or too deeply nested template
// loads nothing (0). All little-endian.
#pragma once

#include <QImage>
#include <QIcon>
#include <QPalette>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/msg/types.h"
#include "platform/ui/image_list.h"

class QFont;
class QFontMetrics;
class QMenu;
class QAction;
class QPainter;

// Menu flags, the window system's numbers.
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_END = 0x0080;
constexpr uint32_t MF_OWNERDRAW = 0x0100;
constexpr uint32_t MFT_RADIOCHECK = 0x0200;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t MF_SEPARATOR = 0x0800;
constexpr uint32_t MF_DEFAULT = 0x1000;

class CIconMenu;

struct ICON_MENU_ITEM {
    std::u16string text;      // UTF-16, as the menu keeps it
    int image_index = -1;     // in own_images, -1 none
    intptr_t image_source = -1;
    uint32_t flags = 0;       // with MF_OWNERDRAW inside pop-ups
    uint32_t command = 0;     // 0 for a separator or a pop-up
    platform::ImageList own_images;
    platform::ImageList trailing_images;
    int trailing_gap = 4;
    int trailing_spacing = 4;
    std::unique_ptr<CIconMenu> sub_menu;  // a pop-up item's menu
    QAction* action = nullptr;            // while the Qt menu is built

    std::string TextUtf8() const;
    bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
};

class CIconMenu {
public:
    enum class Style { kClassic, kFlat };

    CIconMenu();
    ~CIconMenu();
    CIconMenu(const CIconMenu&) = delete;
    CIconMenu& operator=(const CIconMenu&) = delete;

    // The menu of program resource ("menu", id); 0 when missing or malformed.
    int LoadMenu(int id);
    // The same from template bytes.
    int LoadMenuBytes(std::span<const uint8_t> bytes);

    // Appends an item: command 0 a separator; MF_POPUP with `sub` a pop-up (the menu takes
    // it). An image source >= 0 names a toolbar resource, of which this program has none:
    // such an item has no image.
    bool AppendItem(const std::string& text, uint32_t flags, uint32_t command,
                    intptr_t image_source = -1, std::unique_ptr<CIconMenu> sub = nullptr);
    // As AppendItem at `position`: with MF_BYPOSITION an index (-1 appends), else a command
    // id in front of whose item (in whatever sub-menu holds it) the new one goes.
    bool InsertItem(int position, uint32_t flags, uint32_t command, const std::string& text,
                    intptr_t image_source = -1, std::unique_ptr<CIconMenu> sub = nullptr);
    // Every item of that command anywhere in the tree: the text when given and, with an
    // image list, its image `index` (nothing for a negative one). False when none matched.
    bool ModifyItem(const std::string* text, uint32_t command, const platform::ImageList* images,
                    int index);
    // An item's text by command (through the sub-menus) or position; false when not found.
    bool SetItemText(uint32_t id_or_position, const std::string& text, bool by_position);
    // Removes the item (a pop-up with its whole sub-menu); false when not found.
    bool RemoveItem(uint32_t id_or_position, uint32_t flags);
    // Depth-first: the menu holding the command and its position there; (null, -1) when absent.
    std::pair<CIconMenu*, int> FindItem(uint32_t command);
    CIconMenu* GetSubMenu(int position) const;
    void SetDefaultItem(uint32_t command) { default_item_ = command; }
    uint32_t GetDefaultItem() const { return default_item_; }
    // MF_GRAYED / MF_DISABLED / MF_CHECKED of the item of `command` (by command only), through
    // the sub-menus; false when absent.
    bool EnableMenuItem(uint32_t command, uint32_t flags);
    bool CheckMenuItem(uint32_t command, bool checked);
    // Drops every item and sub-menu.
    void DestroyMenu();

    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    const ICON_MENU_ITEM* ItemAt(int position) const;
    // The item of `command` through the sub-menus, or null.
    const ICON_MENU_ITEM* FindRecord(uint32_t command) const;

    // The Qt menu built from the model now (owned by this menu).
    QMenu* Menu();
    // Shows the menu at (x, y) (screen pixels) owned by `owner` and gives the chosen command,
    // 0 when none. Goes through the tracker, which tests replace.
    uint32_t TrackPopupMenu(int x, int y, platform::HWND owner);
    using Tracker = std::function<uint32_t(CIconMenu& menu, int x, int y, platform::HWND owner)>;
    // Replaces the tracker; an empty one restores the modal QMenu.
    static void SetTracker(Tracker tracker);

    // ---- drawing ----
    int IconWidth() const { return icon_width_; }
    int IconHeight() const { return icon_height_; }
    // The palette the menu draws with (the application's until set).
    void SetPalette(const QPalette& palette) { palette_ = palette; has_palette_ = true; }
    QPalette Palette() const;
    // Flat when the button colour differs from the window colour, else classic.
    static Style ChooseStyle(const QPalette& palette);
    // The menu font: the application's, bold for the default item.
    QFont ItemFont(const ICON_MENU_ITEM& item) const;
    // The height of a menu bar line.
    int MenuLineHeight() const;
    QSize MeasureItem(const ICON_MENU_ITEM& item) const;
    void DrawItem(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                  bool selected) const;
    // Pads the text before each item's first TAB with blanks so that every accelerator starts
    // at one column: the widest such text plus one blank.
    static void AlignAccelerators(std::vector<std::u16string*>& texts, const QFontMetrics& metrics);
    // The check mark (seven 3-pixel strokes) and the radio dot (6 x 6) at (x, y).
    static void DrawCheckMark(QPainter& painter, int x, int y, const QColor& colour);
    static void DrawRadioDot(QPainter& painter, int x, int y, const QColor& colour);
    // The version code of the system, computed once: 3 (an NT-family system from version 4).
    static int VersionCode() { return 3; }
    static CIconMenu* FromQMenu(const QMenu* menu);

private:
    bool InsertRecord(int index, const std::string& text, uint32_t flags, uint32_t command,
                      intptr_t image_source, std::unique_ptr<CIconMenu> sub);
    int ParseLevel(std::span<const uint8_t> bytes, size_t& at, int depth);
    void AlignLevel();
    void DrawClassic(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                     bool selected) const;
    void DrawFlat(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                  bool selected) const;
    void DrawText(QPainter& painter, const QRect& rect, const ICON_MENU_ITEM& item,
                  const QColor& colour, const QColor* engraved) const;
    QRect IconBox(const QRect& rect) const;

    std::vector<std::unique_ptr<ICON_MENU_ITEM>> items_;
    int icon_width_ = 16;
    int icon_height_ = 15;
    uint32_t default_item_ = 0;
    QPalette palette_;
    bool has_palette_ = false;
    std::unique_ptr<QMenu> menu_;
};
