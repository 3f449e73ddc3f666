/*
 * Runs small popups that rise from the bottom right of the work area, wait, sink and free
 * themselves. Show creates the window with no height; the slide timer then raises its top edge,
 * the hold timer keeps it open, and the slide timer lowers it until it is destroyed. The question
 * popups add a portrait, a name and two choices, and post the answer to a receiver window. A
 * shared count of open popups staggers their positions. Colours and width must be set before Show,
 * which reads them once.
 */
#include "client/ui/toast_dlg.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "client/res/dialog_templates.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/sys/codepage.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::RECT;
using platform::WPARAM;

namespace {

// Popups live on the UI thread; the count is read by tests from there too.
int g_open_popups = 0;

// The right and bottom edges are exclusive. QRect::right() would give 1919 for a screen 1920 wide,
// hence left plus width. Without a screen the area is empty.
RECT WorkAreaNow() {
    QScreen* screen = QApplication::primaryScreen();
    if (!screen) {
        return RECT{0, 0, 0, 0};
    }
    QRect area = screen->availableGeometry();
    return RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

}  // namespace

QImage IPopupPlayers::LoadPortrait(const std::string& path) {
    return QImage(QString::fromStdString(path));
}

// ---- CToastDlg ----

CToastDlg::CToastDlg(const platform::DialogTemplate& dialog_template)
    : UiDialog(dialog_template), work_(WorkAreaNow()) {
    // Each popup already open moves the new one 10 pixels left: with a right edge of 1920 and two
    // open, left is 1920 - 20 - 250 = 1650. The place is fixed here, though the popup is counted
    // only in Show.
    left_ = work_.right - 10 * g_open_popups - 250;
}

CToastDlg::~CToastDlg() {
    // A popup whose Show failed or never ran was not counted and must not lower the count.
    if (counted_) {
        counted_ = false;
        --g_open_popups;
    }
}

int CToastDlg::OpenCount() {
    return g_open_popups;
}

bool CToastDlg::Show(HWND foreground) {
    // Top and bottom start on the same edge. The bottom stays there, so the popup grows and
    // shrinks at its top edge.
    rect_.bottom = rect_.top = work_.bottom;
    rect_.left = left_;
    rect_.right = left_ + width_;
    gradient_.direction = CGradient::kTopToBottom;
    gradient_.SetColours({top_colour_, top_colour_, bottom_colour_});
    sliding_in_ = true;
    if (!Create(0)) {
        return false;
    }
    // Measured in this platform's dialog font the template's controls may reach below the
    // height the creator chose: the popup grows to hold them.
    if (QWidget* face = widget()) {
        int bottom = 0;
        for (QWidget* child : face->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // isHidden() asks whether the child itself was hidden. isVisible() would be false for
            // all of them, as the popup is not shown yet.
            if (!child->isHidden()) {
                bottom = std::max(bottom, child->geometry().bottom() + 1);
            }
        }
        // The height must be final before the slide timer starts, since the ticks stop at it. With
        // a chosen height of 105 and a lowest control ending at 118, it becomes 120.
        height_ = std::max(height_, bottom + 2);
    }
    if (foreground != 0 && platform::IsWindow(foreground)) {
        platform::SetForegroundWindow(foreground);
    }
    platform::SetTimer(GetSafeHwnd(), kSlideTimer, kSlideMs, nullptr);
    counted_ = true;
    ++g_open_popups;
    return true;
}

// Works in either phase: a resting popup gets its slide timer back, and one still rising turns
// round where it is.
void CToastDlg::StartClosing() {
    HWND hwnd = GetSafeHwnd();
    platform::KillTimer(hwnd, kHoldTimer);
    sliding_in_ = false;
    platform::SetTimer(hwnd, kSlideTimer, kSlideMs, nullptr);
}

void CToastDlg::MoveToRect() {
    HWND hwnd = GetSafeHwnd();
    platform::MoveWindow(hwnd, rect_.left, rect_.top, rect_.Width(), rect_.Height(), true);
    if (QWidget* face = widget(); face && !face->isVisible()) {
        face->show();  // without activation: the template says so
    }
}

void CToastDlg::OnSlideTick() {
    HWND hwnd = GetSafeHwnd();
    if (sliding_in_) {
        rect_.top -= kSlideStep;
        // The last step may overshoot, so the top is set to the exact resting place.
        if (rect_.top <= work_.bottom - height_) {
            rect_.top = work_.bottom - height_;
            MoveToRect();
            platform::KillTimer(hwnd, kSlideTimer);
            // A negative hold time would turn into a huge unsigned delay; it counts as 0.
            platform::SetTimer(hwnd, kHoldTimer, static_cast<uint32_t>(std::max(0, hold_ms_)),
                               nullptr);
            return;
        }
    } else {
        rect_.top += kSlideStep;
        if (rect_.top >= work_.bottom) {
            platform::KillTimer(hwnd, kSlideTimer);
            // Destruction can end in PostNcDestroy, which deletes this object, so no member may be
            // touched afterwards.
            DestroyWindow();
            return;
        }
    }
    MoveToRect();
}

LRESULT CToastDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_TIMER) {
        if (wParam == kSlideTimer) {
            OnSlideTick();
            return 0;
        }
        // Running out of time closes the popup without posting an answer.
        if (wParam == kHoldTimer) {
            platform::KillTimer(GetSafeHwnd(), kHoldTimer);
            sliding_in_ = false;
            platform::SetTimer(GetSafeHwnd(), kSlideTimer, kSlideMs, nullptr);
            return 0;
        }
    }
    return UiDialog::WindowProc(message, wParam, lParam);
}

bool CToastDlg::PaintBackground(QPainter& painter) {
    QWidget* face = widget();
    if (!face) {
        return false;
    }
    // The gradient spans the current size, so it is stretched anew as the popup grows.
    gradient_.Draw(painter, RECT{0, 0, face->width(), face->height()}, 0, 0,
                   face->depth() > 0 ? face->depth() : 32);
    return true;
}

// The popup owns itself and must therefore be created with new.
void CToastDlg::PostNcDestroy() {
    delete this;
}

// ---- the question popups ----

CAskToastDlg::CAskToastDlg(const platform::DialogTemplate& dialog_template, Ids ids,
                           uint32_t answer, IPopupPlayers& players, HWND receiver, int user_id)
    : CToastDlg(dialog_template),
      ids_(ids),
      answer_(answer),
      players_(players),
      receiver_(receiver),
      user_id_(user_id) {}

// User portrait 12 is looked for as "12_0.bmp" in the portrait folder. An empty folder name or an
// unreadable picture leads to the built-in portrait, and own_portrait_ records which was used.
bool CAskToastDlg::OnInitDialog() {
    QImage portrait;
    std::string folder = players_.PortraitDir();
    if (!folder.empty()) {
        portrait =
            players_.LoadPortrait(folder + std::to_string(players_.PortraitId(user_id_)) + "_0.bmp");
    }
    own_portrait_ = !portrait.isNull();
    if (!own_portrait_) {
        portrait = platform::LoadProgramImage("bitmap", kDefaultPortraitBitmap);
    }
    SetDlgItemImage(ids_.portrait, QPixmap::fromImage(portrait));

    agree_.Attach(*this, ids_.agree);
    refuse_.Attach(*this, ids_.refuse);
    name_.Attach(*this, ids_.name);
    agree_.SetColours(0, 0, 0xffffff);
    refuse_.SetColours(0, 0, 0xffffff);
    name_.SetColours(0xffffff, 0xffffff, 0xffffff);
    name_.SetCursor(std::nullopt);
    name_.SetText(players_.PlayerName(user_id_));
    return false;  // the focus stays where it was
}

bool CAskToastDlg::OnCommand(int id, int code) {
    // Clicks on the name or other controls are left unhandled.
    if (code == static_cast<int>(platform::STN_CLICKED) && (id == ids_.agree || id == ids_.refuse)) {
        Answer(id == ids_.agree);
        return true;
    }
    return false;
}

void CAskToastDlg::Answer(bool agree) {
    // Straight from the resources: an answer is heard even with the game's sounds off.
    platform::PlaySoundResourceAsync(kAnswerSound);
    StartClosing();
    // The id passes through 32 unsigned bits so that a negative one is not sign-extended in a
    // wider WPARAM: -1 arrives as 0xFFFFFFFF.
    platform::PostMessage(receiver_, answer_, static_cast<WPARAM>(static_cast<uint32_t>(user_id_)),
                          agree ? 1 : 0);
}

CQuitAskDlg::CQuitAskDlg(IPopupPlayers& players, HWND receiver, int user_id,
                         std::string_view reason_gbk)
    : CAskToastDlg(QuitAskTemplate(),
                   Ids{kIdQuitAskPortrait, kIdQuitAskName, kIdQuitAskAgree, kIdQuitAskRefuse},
                   kMsgQuitAnswer, players, receiver, user_id),
      reason_(platform::GbkFieldToUtf8(reason_gbk.data(), std::min<size_t>(reason_gbk.size(), 64))) {}

// Equal top and bottom colours make the background flat. The height is a minimum, as Show may
// enlarge it.
void CQuitAskDlg::ApplyFrameSettings() {
    SetTopColour(kColour);
    SetBottomColour(kColour);
    SetSize(platform::DpiScaleX(200), platform::DpiScaleY(105));
    SetHoldSeconds(30);
}

bool CQuitAskDlg::OnInitDialog() {
    bool result = CAskToastDlg::OnInitDialog();
    HWND reason = GetDlgItem(kIdQuitAskReason);
    // Takes unscaled units, unlike SetSize above, which is given scaled ones.
    platform::MoveWindowDpiScaled(reason, 37, 30, 130, 37, true);
    platform::EnableWindow(reason, false);
    platform::SetWindowText(reason, reason_);
    return result;
}

CLookOnRequestDlg::CLookOnRequestDlg(IPopupPlayers& players, HWND receiver, int user_id)
    : CAskToastDlg(LookOnRequestTemplate(),
                   Ids{kIdLookOnPortrait, kIdLookOnName, kIdLookOnAgree, kIdLookOnRefuse},
                   kMsgLookOnAnswer, players, receiver, user_id) {}
