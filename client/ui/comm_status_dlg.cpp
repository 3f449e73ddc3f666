/*
 * Runs the status window by messages: a text block shows a text, a null block hides it, and a path
 * block loads a skin. WindowProc takes over each block, copies it and frees it. During creation
 * OnInitDialog puts the background under the controls, makes the wait bar and sends the first skin
 * path through that same message, so early and later skins take one route. The dialog and its
 * background widget share one QImage, which ReloadSkin refills in place.
 */
#include "client/ui/comm_status_dlg.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "base/client_helpers.h"
#include "base/log.h"
#include "client/app/comm_thread.h"
#include "client/app/game_app.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"
#include "platform/sys/profile.h"
#include "platform/ui/ui_loop.h"

using namespace platform;

namespace {

constexpr uint32_t kProfileBuffer = 258;
// One day, or 86,400,000 ms. The cap keeps the conversion to milliseconds within 32 bits, which
// would wrap above 4,294,967 seconds.
constexpr int kMaxAutoHideSeconds = 24 * 3600;

// Under the controls: the skin's bitmap stretched over the window, or the button face. The
// static text draws no background of its own, so this shows through it.
class StatusBackground : public QWidget {
public:
    StatusBackground(QWidget* parent, std::shared_ptr<QImage> bitmap)
        : QWidget(parent), bitmap_(std::move(bitmap)) {
        // Qt does not clear the area before painting, so both branches of paintEvent have to paint
        // across the whole rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!bitmap_->isNull() && bitmap_->width() != 0) {
            painter.drawImage(rect(), *bitmap_);
        } else {
            painter.fillRect(rect(), palette().color(QPalette::Button));
        }
    }

private:
    // The same image object the dialog holds, so a new skin shows at the next paint. Giving the
    // dialog a new pointer instead of a new image would break that link.
    std::shared_ptr<QImage> bitmap_;
};

std::string ReadSkinValue(const char* section, const char* key, const std::string& ini) {
    // Zero-filled, so the result is an empty string if nothing is written to it.
    char value[kProfileBuffer] = {};
    GetPrivateProfileString(section, key, "", value, kProfileBuffer, ini);
    return value;
}

}  // namespace

CCommStatusDlg::CCommStatusDlg(std::string skin_path)
    : UiDialog(StatusWindowTemplate()),
      initial_skin_path_(std::move(skin_path)),
      background_(std::make_shared<QImage>()) {}

CCommStatusDlg::~CCommStatusDlg() = default;

bool CCommStatusDlg::CreateHidden() {
    if (!Create(0)) {
        return false;
    }
    // The window is hidden before it is allowed on the screen; the other order could flash it up
    // without a text.
    HideText();
    if (QWidget* face = widget()) {
        face->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    SetWindowLive(GetSafeHwnd(), true);
    // The bar has a window handle of its own, so it is marked separately.
    SetWindowLive(wait_bar_.GetSafeHwnd(), true);
    return true;
}

bool CCommStatusDlg::OnInitDialog() {
    QWidget* face = widget();
    // Never takes input, stays on top, a tool window; kept off the screen until a text comes.
    face->setAttribute(Qt::WA_DontShowOnScreen, true);
    // In Qt, changing the window flags hides a widget, so this is done during creation, before any
    // text is shown.
    face->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    face->setAttribute(Qt::WA_ShowWithoutActivating);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    EnableSystemClose(false);

    auto* background = new StatusBackground(face, background_);
    background->setGeometry(0, 0, face->width(), face->height());
    // Made after the dialog's controls, the background would otherwise lie on top of them.
    background->lower();
    background->show();

    // The bar must exist before the skin message below, because ReloadSkin ends by setting its
    // colours.
    wait_bar_.Create(GetSafeHwnd(), UnitsToPixelsX(5), UnitsToPixelsY(32), UnitsToPixelsX(197),
                     UnitsToPixelsY(9));
    CenterWindow(0);
    wait_bar_.Start(kWaitBarPeriodMs);
    // The skin it was made with, as SetStatusSkinPath of the thread sends a new one.
    std::string path = initial_skin_path_;
    // Cuts a path over 259 bytes; the minimum keeps resize from padding a shorter one with zeros.
    path.resize(std::min<size_t>(path.size(), 259));
    // Sent, not posted, so the skin is loaded before OnInitDialog returns. WindowProc frees the
    // block.
    SendMessage(GetSafeHwnd(), kMsgSkinPath, reinterpret_cast<WPARAM>(NewStatusTextBlock(path)), 0);
    return true;
}

void CCommStatusDlg::ShowText(const std::string& text, int seconds) {
    HWND hwnd = GetSafeHwnd();
    InvalidateRect(hwnd);
    SetDlgItemText(kTextControl, text);
    // Raised, not activated: the window never takes input or the focus.
    if (QWidget* face = widget()) {
        face->raise();
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    wait_bar_.Start(kWaitBarPeriodMs);
    if (seconds > 0) {
        // A later text without seconds leaves this timer running.
        uint32_t ms = static_cast<uint32_t>(std::min(seconds, kMaxAutoHideSeconds)) * 1000u;
        // The timer id is fixed, so a new text with seconds restarts the countdown instead of
        // adding a second timer.
        auto_hide_timer_ = SetTimer(hwnd, kAutoHideTimer, ms, nullptr);
    }
}

// Stops the bar but not the auto-hide timer, which ends in WM_TIMER or WM_DESTROY.
void CCommStatusDlg::HideText() {
    ShowWindow(GetSafeHwnd(), SW_HIDE);
    wait_bar_.Stop();
}

std::string CCommStatusDlg::GetText() const {
    return GetDlgItemText(kTextControl);
}

// Starts from no bitmap and the default colours, so nothing of the previous skin remains where the
// new one names nothing.
void CCommStatusDlg::ReloadSkin() {
    *background_ = QImage();
    COLORREF foreground = kDefaultForeground;
    COLORREF background = kDefaultBackground;
    if (!skin_path_.empty()) {
        const std::string& ini = skin_path_;
        // Keeps the slash: "/skins/a/ui.ini" gives "/skins/a/". Without a slash, npos + 1 wraps to
        // 0 and the folder is empty, which refuses the bitmap below.
        std::string folder = ini.substr(0, ini.find_last_of('/') + 1);
        std::string name = GbkToUtf8(ReadSkinValue("BitmapResource", "CommDlgBK", ini));
        if (!name.empty()) {
            std::string file;
            if (folder.empty() || !ResolveInFolder(folder, name, &file)) {
                LogPrintf("status window: background %s refused: outside the skin's folder",
                          name.c_str());
            } else if (!background_->load(QString::fromStdString(file))) {
                *background_ = QImage();  // a missing file leaves no bitmap
            }
        }
        foreground =
            ParseRgbText(ReadSkinValue("CommColors", "WaitBarfg", ini).c_str(), foreground);
        background =
            ParseRgbText(ReadSkinValue("CommColors", "WaitBarbg", ini).c_str(), background);
    }
    // Also reached without a skin path, which returns the bar to the default colours.
    wait_bar_.SetColors(foreground, background);
}

LRESULT CCommStatusDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kMsgCommStatusText: {
            auto* block = reinterpret_cast<char*>(wParam);
            if (block) {
                // Copied first, since the block is freed before the text is shown.
                std::string text = block;
                FreeStatusTextBlock(block);
                ShowText(text, static_cast<int>(lParam));
            } else {
                HideText();
            }
            return 0;
        }
        case kMsgSkinPath: {
            auto* block = reinterpret_cast<char*>(wParam);
            // A null block clears the path, and ReloadSkin then drops the bitmap.
            skin_path_ = block ? block : "";
            FreeStatusTextBlock(block);
            ReloadSkin();
            InvalidateRect(GetSafeHwnd());
            return 0;
        }
        case WM_TIMER:
            // A tick still waiting after the timer was dropped is ignored. The timer would repeat,
            // so it is killed at its first tick.
            if (wParam == kAutoHideTimer && auto_hide_timer_ != 0) {
                HideText();
                KillTimer(GetSafeHwnd(), kAutoHideTimer);
                auto_hide_timer_ = 0;
            }
            return Default(message, wParam, lParam);
        // The image is emptied but not released, so a background widget that still paints falls
        // back to the button face.
        case WM_DESTROY:
            *background_ = QImage();
            if (auto_hide_timer_ != 0) {
                KillTimer(GetSafeHwnd(), kAutoHideTimer);
                auto_hide_timer_ = 0;
            }
            wait_bar_.Stop();
            return UiDialog::WindowProc(message, wParam, lParam);
        default:
            return UiDialog::WindowProc(message, wParam, lParam);
    }
}
