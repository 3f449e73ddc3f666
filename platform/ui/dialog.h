// Dialogs made from templates in dialog units, modal or modeless.
//
// A template gives the caption, the font (face and points) and the size and controls in
// dialog units; units become pixels through the font's base units as the window system
// computes them (horizontal: the average width of the Latin letters, vertical: the font's
// height; x pixels = units x base / 4, y pixels = units x base / 8). Faces such as "宋体" map to
// the installed CJK font (ui_loop.h).
//
// The dialog and each control have a handle; a control's notifications reach the dialog as
// WM_COMMAND (id in the low word, code in the high word). Enter asks for IDOK and Escape for
// IDCANCEL (not while that button is disabled), as do the frame's close button (WM_CLOSE)
// and the default handlers, which end a modal dialog or destroy a modeless one.
//
// Item kinds besides statics, icons and buttons: a bitmap static (shows a picture at its own
// size), a multi-line edit (ES_* styles; with ES_WANTRETURN Enter makes a new line instead of
// asking for IDOK; text travels with "\r\n" line ends) and a report list (report_list.h;
// a click on it reaches the dialog as WM_NOTIFY with the id and NM_CLICK). A left click on
// the dialog's own face reaches it as WM_LBUTTONDOWN.
//
// The template's style and extended style shape the window: without WS_CAPTION it has no
// frame; WS_EX_TOOLWINDOW makes a tool window, WS_EX_TOPMOST keeps it above the others and
// WS_EX_NOACTIVATE shows it without taking the focus; without WS_VISIBLE Create leaves it
// hidden. WS_CHILD makes a modeless dialog a child of its owner's face (a control bar), placed
// by the owner.
//
// A modal dialog runs a nested loop that drains the queue as the main loop does, so posted
// messages, timers and notifications go on behind it.
#pragma once

#include <QFont>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_window.h"

class QEventLoop;
class QPainter;
class QPixmap;

namespace platform {

enum class DialogItemKind {
    kStatic,
    kIcon,
    kButton,
    kDefaultButton,
    kBitmap,
    kEdit,
    kReportList,
    kCheckBox,  // an automatic check box: a click toggles it and reaches the dialog
    kGroupBox,  // a frame with a title around other items (give it before them)
};

constexpr uint32_t SS_LEFT = 0x0;
constexpr uint32_t SS_CENTER = 0x1;
constexpr uint32_t SS_RIGHT = 0x2;

constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t ES_WANTRETURN = 0x1000;

constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_DISABLED = 0x08000000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000u;

struct DialogItem {
    int id = 0;
    DialogItemKind kind = DialogItemKind::kStatic;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint32_t style = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    std::string face;
    int points = 9;
    int cx = 0, cy = 0;  // client size, dialog units
    std::vector<DialogItem> items;
    uint32_t style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    uint32_t ex_style = 0;
};

// The icons a dialog's icon control can show.
enum class StandardIcon { kNone, kInformation, kError, kQuestion, kWarning };

class UiDialog : public UiWindow {
public:
    explicit UiDialog(DialogTemplate dialog_template);
    ~UiDialog() override;

    // Runs the dialog until EndDialog; its result, or -1 when it could not be made.
    int DoModal(HWND owner);
    // Makes and shows a modeless dialog owned by `owner` (may be 0).
    bool Create(HWND owner);
    // Ends a modal dialog with the result (a modeless one is destroyed).
    void EndDialog(int result);
    bool IsModal() const { return modal_; }

    HWND GetDlgItem(int id) const;
    bool SetDlgItemText(int id, std::string_view text);
    std::string GetDlgItemText(int id) const;
    bool SetDlgItemIcon(int id, StandardIcon icon);
    // A picture for an icon or bitmap control (a null one clears it); a bitmap control takes
    // the picture's size.
    bool SetDlgItemImage(int id, const QPixmap& picture);
    // An edit's text limit in GBK bytes, a line end counting as the two bytes "\r\n"; input
    // that would pass it is refused (a paste is cut at a whole character). 0: no limit.
    bool LimitDlgItemText(int id, int gbk_bytes);
    // The state of a check box (BST_UNCHECKED 0, BST_CHECKED 1); false when `id` is none.
    bool CheckDlgButton(int id, int check);
    // 1 when the check box is checked, else 0 (also for an item that is none).
    int IsDlgButtonChecked(int id) const;
    // Text colour of a static control.
    bool SetDlgItemColor(int id, uint32_t colour_ref);
    // Whether the frame's close button (the system menu's Close) may close the dialog.
    void EnableSystemClose(bool enable);
    bool IsSystemCloseEnabled() const { return system_close_; }
    // Centres the dialog over a window, or over the screen's work area when hwnd is 0.
    void CenterWindow(HWND over);

    const QFont& DialogFont() const { return font_; }
    int UnitsToPixelsX(int units) const;
    int UnitsToPixelsY(int units) const;
    const DialogTemplate& Template() const { return template_; }

protected:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // After the controls exist; true lets the dialog put the focus on its first button.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_COMMAND other than IDOK and IDCANCEL; true when handled.
    virtual bool OnCommand(int id, int code) {
        (void)id;
        (void)code;
        return false;
    }
    // WM_NOTIFY from a control; true when handled.
    virtual bool OnNotify(int id, int code) {
        (void)id;
        (void)code;
        return false;
    }
    // Paints the dialog's background before its controls; false leaves the style's.
    virtual bool PaintBackground(QPainter& painter) {
        (void)painter;
        return false;
    }
    // A key pressed anywhere in the dialog; true when handled (the control does not see it).
    virtual bool OnKeyDown(uint32_t virtual_key);
    bool CanCloseFromFrame() override { return system_close_; }

private:
    friend class DialogKeyFilter;
    friend class DialogWidget;
    bool Build(HWND owner, bool modal);

    DialogTemplate template_;
    QFont font_;
    int base_x_ = 6;
    int base_y_ = 12;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = -1;
    bool system_close_ = true;
    QEventLoop* loop_ = nullptr;
    std::map<int, std::unique_ptr<UiWindow>> items_;
    QObject* key_filter_ = nullptr;
};

}  // namespace platform
