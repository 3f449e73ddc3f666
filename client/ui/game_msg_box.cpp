/*
 * Sets up a dialog from a shared template, runs its count-down and turns the result into an
 * answer. OnInitDialog drives the set-up in a fixed order: texts first, then measuring, then the
 * moves that depend on the measured size. Timer ticks and the Enter and Space keys don't end the
 * box themselves: they send WM_COMMAND for OK or Cancel, so an automatic answer runs the same
 * handlers as a click. The modal box keeps UiDialog's handlers, while the notice box has its own,
 * which stop the timer and destroy the window.
 */
#include "client/ui/game_msg_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include "base/log.h"
#include "client/app/game_app.h"
#include "client/res/dialog_templates.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/sys/process.h"
#include "platform/ui/ui_window.h"

using namespace platform;

namespace {

// Used when the caller passes zero or a negative number of seconds, so that a box can't start with
// its count-down already over.
constexpr int kDefaultSeconds = 10;

// Line breaks as the window system writes them, as Qt reads them.
std::string PlainBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // In "\r\n" the '\r' is dropped and the next pass copies the '\n'; a lone '\r', also
            // one at the very end, becomes '\n' itself. "a\r\nb\rc" gives "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                continue;
            }
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

// A control's rectangle in the box's client coordinates.
bool ChildRect(HWND child, RECT* rect) {
    UiWindow* window = UiWindow::FromHandle(child);
    if (!window || !window->widget()) {
        return false;
    }
    // The right and bottom edges are computed from the size because QRect::right() is one less
    // than left + width: left 10 and width 80 must give a RECT ending at 90, not 89.
    QRect geometry = window->widget()->geometry();
    *rect = RECT{geometry.left(), geometry.top(), geometry.left() + geometry.width(),
                 geometry.top() + geometry.height()};
    return true;
}

// Shifts a control by dx, dy and grows it by dw, dh, relative to where it is now, so repeated
// calls add up. A control without a widget is left alone.
void MoveBy(HWND child, int dx, int dy, int dw, int dh) {
    RECT rect;
    if (ChildRect(child, &rect)) {
        MoveWindow(child, rect.left + dx, rect.top + dy, rect.Width() + dw, rect.Height() + dh,
                   true);
    }
}

}  // namespace

CGameBoxBase::CGameBoxBase(std::string text, std::string ok_text, std::string cancel_text,
                           int seconds, int type, int extra_height, int extra_width,
                           int single_button, int focus_ok, CGameApp* app)
    : UiDialog(GameBoxTemplate()),
      app_(app),
      ok_text_(std::move(ok_text)),
      cancel_text_(std::move(cancel_text)),
      text_(PlainBreaks(text)),
      focus_ok_(focus_ok),
      single_button_(single_button),
      extra_height_(extra_height),
      extra_width_(extra_width),
      seconds_(seconds > 0 ? seconds : kDefaultSeconds),
      type_(type) {}

// The type is compared as a whole number, not as a set of flags: 17 gets no icon, although 16 gets
// the error icon.
StandardIcon CGameBoxBase::IconOfType(int type) {
    switch (type) {
        case 0:
        case 65:
            return StandardIcon::kInformation;
        case 16:
            return StandardIcon::kError;
        case 33:
            return StandardIcon::kQuestion;
        case 48:
            return StandardIcon::kWarning;
        default:
            return StandardIcon::kNone;
    }
}

bool CGameBoxBase::CancelEnabledForType(int type) {
    return type != 0 && type != 16 && type != 48;
}

// Returns true to let the dialog choose the first focus, false when the focus was set here. The
// steps that resize come after the texts, and ApplySingleButton comes last of them because it
// centres OK in the final width.
bool CGameBoxBase::OnInitDialog() {
    if (app_ && !app_->GetTitle().empty()) {
        SetWindowText(GetSafeHwnd(), app_->GetTitle());
    }
    SetDlgItemIcon(kIdBoxIcon, IconOfType(type_));
    if (!CancelEnabledForType(type_)) {
        DisableCancel();
    }
    SetDlgItemText(kIdBoxMessage, text_);
    SetDlgItemColor(kIdBoxMessage, message_colour_);
    // An empty caption keeps the one from the template; the same goes for Cancel below.
    if (!ok_text_.empty()) {
        SetDlgItemText(IDOK, ok_text_);
    }
    if (!cancel_text_.empty()) {
        SetDlgItemText(IDCANCEL, cancel_text_);
    }
    timer_id_ = SetTimer(GetSafeHwnd(), kCountDownTimer, 1000, nullptr);
    SetDlgItemText(kIdBoxCountDown, std::to_string(seconds_));
    MeasureText();
    ApplyExtraHeight();
    ApplyExtraWidth();
    ApplySingleButton();
    bool default_focus = true;
    if (focus_ok_) {
        SetFocus(GetDlgItem(IDOK));
        default_focus = false;
    }
    PlaySoundResourceAsync(kBoxSound);
    Place();
    return default_focus;
}

// Closing by the frame has to be barred together with the button, or the user could still dismiss
// a box that offers only OK. The count-down later reads the button's enabled state to choose its
// answer.
void CGameBoxBase::DisableCancel() {
    EnableWindow(GetDlgItem(IDCANCEL), false);
    EnableSystemClose(false);
}

// Works out extra_height_ for ApplyExtraHeight, but only if the caller gave neither an extra
// height nor an extra width; explicit sizes win. If the message control is 60 high and the wrapped
// text needs 100, extra_height_ becomes 40. Text that fits leaves it 0, so the box never shrinks
// here.
void CGameBoxBase::MeasureText() {
    if (extra_width_ != 0 || extra_height_ != 0) {
        return;
    }
    RECT rect;
    if (!ChildRect(GetDlgItem(kIdBoxMessage), &rect)) {
        return;
    }
    // In the message control's own font, wrapped at its width as the control wraps it, so
    // that no line of the message is cut off.
    QFont font = UiWindow::FromHandle(GetDlgItem(kIdBoxMessage))->widget()->font();
    QFontMetrics metrics(font);
    // The height of 0 doesn't limit the result: only the width steers the wrapping, and the
    // returned rectangle grows as tall as the text needs.
    QRect needed = metrics.boundingRect(QRect(0, 0, rect.Width(), 0),
                                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                        QString::fromStdString(text_));
    if (needed.height() > rect.Height()) {
        extra_height_ = needed.height() - rect.Height();
    }
}

// The window and the message control grow by the same amount and the row below moves down by it,
// so the gaps between them stay as they were.
void CGameBoxBase::ApplyExtraHeight() {
    if (extra_height_ == 0) {
        return;
    }
    RECT box;
    GetWindowRect(GetSafeHwnd(), &box);
    MoveWindow(GetSafeHwnd(), box.left, box.top, box.Width(), box.Height() + extra_height_, true);
    MoveBy(GetDlgItem(IDOK), 0, extra_height_, 0, 0);
    MoveBy(GetDlgItem(IDCANCEL), 0, extra_height_, 0, 0);
    MoveBy(GetDlgItem(kIdBoxCountDown), 0, extra_height_, 0, 0);
    MoveBy(GetDlgItem(kIdBoxMessage), 0, 0, 0, extra_height_);
}

void CGameBoxBase::ApplyExtraWidth() {
    if (extra_width_ == 0) {
        return;
    }
    RECT box;
    GetWindowRect(GetSafeHwnd(), &box);
    MoveWindow(GetSafeHwnd(), box.left, box.top, box.Width() + extra_width_, box.Height(), true);
    MoveBy(GetDlgItem(kIdBoxMessage), 0, 0, extra_width_, 0);
    MoveBy(GetDlgItem(kIdBoxCountDown), extra_width_, 0, 0, 0);
    MoveBy(GetDlgItem(IDOK), extra_width_, 0, 0, 0);
    MoveBy(GetDlgItem(IDCANCEL), extra_width_, 0, 0, 0);
}

// Hiding Cancel doesn't disable it. For a type that leaves Cancel enabled, the count-down
// therefore still answers Cancel, even with only OK on view.
void CGameBoxBase::ApplySingleButton() {
    if (!single_button_) {
        return;
    }
    ShowWindow(GetDlgItem(IDCANCEL), SW_HIDE);
    RECT box;
    RECT ok;
    if (GetWindowRect(GetSafeHwnd(), &box) && ChildRect(GetDlgItem(IDOK), &ok)) {
        // In a box 300 wide, an OK button 80 wide lands at x = (300 - 80) / 2 = 110.
        MoveWindow(GetDlgItem(IDOK), (box.Width() - ok.Width()) / 2, ok.top, ok.Width(),
                   ok.Height(), true);
    }
}

// Can be called repeatedly: the id is cleared on the first call, so the later call from WM_DESTROY
// finds nothing to stop.
void CGameBoxBase::KillCountDown() {
    if (timer_id_ != 0) {
        KillTimer(GetSafeHwnd(), timer_id_);
        timer_id_ = 0;
    }
}

bool CGameBoxBase::OnKeyDown(uint32_t virtual_key) {
    if (virtual_key == VK_RETURN || virtual_key == VK_SPACE) {
        SendMessage(GetSafeHwnd(), WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0);
        return true;
    }
    return UiDialog::OnKeyDown(virtual_key);
}

LRESULT CGameBoxBase::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kCountDownTimer) {
        --seconds_;
        if (seconds_ > 0) {
            SetDlgItemText(kIdBoxCountDown, std::to_string(seconds_));
        } else {
            // The timer stops before the answer is sent, so no further tick can send a second one.
            // After SendMessage a notice box may already have deleted itself, so nothing below may
            // touch a member.
            KillCountDown();
            bool cancel = IsWindowEnabled(GetDlgItem(IDCANCEL));
            SendMessage(GetSafeHwnd(), WM_COMMAND,
                        MakeWParam(static_cast<uint16_t>(cancel ? IDCANCEL : IDOK), BN_CLICKED), 0);
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        KillCountDown();
    }
    return UiDialog::WindowProc(message, wParam, lParam);
}

CGameMsgBox::CGameMsgBox(std::string text, std::string ok_text, std::string cancel_text,
                         int seconds, int type, int extra_height, int extra_width,
                         int single_button, int focus_ok, CGameApp* app)
    : CGameBoxBase(std::move(text), std::move(ok_text), std::move(cancel_text), seconds, type,
                   extra_height, extra_width, single_button, focus_ok, app) {}

CGameNoticeDlg::CGameNoticeDlg(std::string text, std::string ok_text, std::string cancel_text,
                               std::string address, int sign, int seconds, int type,
                               int extra_height, int extra_width, int single_button, int focus_ok,
                               CGameApp* app)
    : CGameBoxBase(std::move(text), std::move(ok_text), std::move(cancel_text), seconds, type,
                   extra_height, extra_width, single_button, focus_ok, app),
      address_(std::move(address)),
      sign_(sign) {}

bool CGameNoticeDlg::Create(HWND owner) {
    return UiDialog::Create(owner);
}

// Centring on the main window replaces the first placement, which stands when there is no
// application or no main window.
void CGameNoticeDlg::Place() {
    CenterWindow(0);
    if (app_ && app_->GetMainHwnd() != 0) {
        CenterWindow(app_->GetMainHwnd());
    }
}

// The box closes whether or not the page could be opened; a failure is only logged. DestroyWindow
// has to stay last, since it leads to PostNcDestroy, which deletes the object.
void CGameNoticeDlg::OnOK() {
    KillCountDown();
    if (!address_.empty()) {
        std::string address = app_ ? app_->MakeSignedUrl(address_, sign_) : address_;
        if (!OpenWebAddress(address)) {
            LogPrintf("notice box: the address was not opened (not http(s), or no opener)");
        }
    }
    DestroyWindow();
}

void CGameNoticeDlg::OnCancel() {
    KillCountDown();
    DestroyWindow();
}

// Because of the delete, a notice box must be created with new, and its creator must not use the
// pointer once the window is gone. WM_CLOSE is posted, not sent, so the main window handles it
// after this call has returned.
void CGameNoticeDlg::PostNcDestroy() {
    if (app_ && app_->GetMainHwnd() != 0) {
        PostMessage(app_->GetMainHwnd(), WM_CLOSE, 0, 0);
    }
    delete this;
}
