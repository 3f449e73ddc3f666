/*
 * Turns a player record into field texts and a portrait on a dialog that is reused from player to
 * player. ShowPlayer drives it: the window is made if needed, SetPlayer stores the record, loads
 * the picture and fills the fields, and then the window is shown and moved to its pending place.
 * The stored record also supplies the user id when the refresh link asks the hall for news.
 * Painting draws from the image list that the last load left behind.
 */
#include "client/ui/player_info_dlg.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <charconv>

#include "base/client_helpers.h"
#include "client/res/dialog_templates.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"
#include "platform/ui/resources.h"
#include "platform/ui/skin_library.h"

using namespace platform;

void IPlayerInfoHost::PlayResourceSound(int id) {
    PlaySoundResourceAsync(id);
}

QImage IPlayerInfoHost::LoadPortrait(const std::string& path) {
    return QImage(QString::fromStdString(path));
}

// FormatRate(7, 10) gives "70.00%". A whole of 0 gives "0.00%" instead of dividing by zero.
std::string FormatRate(int64_t part, int64_t whole) {
    // std::to_chars ignores the locale: Qt sets the user's at start, and a comma-decimal
    // one would turn printf's "70.00" into "70,00".
    const double rate = whole != 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100.0
                                   : 0.0;
    char text[64];
    // The last byte is held back from to_chars so that the percent sign fits even after the
    // longest output.
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, rate,
                                      std::chars_format::fixed, 2);
    if (error != std::errc()) {
        return "0.00%";
    }
    *end++ = '%';
    return std::string(text, end);
}

std::map<int, std::string> PlayerInfoFieldTexts(const PLAYER_INFO& r) {
    // Crafted counters may reach INT32_MAX each: the sum is taken in 64 bits.
    const int64_t games = int64_t{r.wins} + r.losses + r.draws;
    std::map<int, std::string> texts;
    texts[kIdInfoName] = GbkToUtf8(FieldText(r.name));
    texts[kIdInfoNickname] = GbkToUtf8(FieldText(r.nickname));
    texts[kIdInfoWealth] = GetWealthTitle(r.silver, nullptr);
    texts[kIdInfoSilver] = std::to_string(r.silver) + "两";
    texts[kIdInfoLevel] = GbkToUtf8(FieldText(r.level_name));
    texts[kIdInfoScore] = std::to_string(r.score);
    texts[kIdInfoExperience] = std::to_string(r.experience_minutes);
    // Draws count as games: 3 wins, 1 loss and 1 draw make 5, so the win rate is "60.00%".
    texts[kIdInfoDisconnectRate] = games != 0 ? FormatRate(r.disconnections, games) : "0.00%";
    texts[kIdInfoNetSpeed] = std::to_string(r.net_speed);
    texts[kIdInfoWins] = std::to_string(r.wins);
    texts[kIdInfoLosses] = std::to_string(r.losses);
    texts[kIdInfoDraws] = std::to_string(r.draws);
    texts[kIdInfoWinRate] = games != 0 ? FormatRate(r.wins, games) : "100%";
    texts[kIdInfoFriend] = r.friend_mark ? "是" : "";
    texts[kIdInfoUnwelcome] = r.unwelcome_mark ? "是" : "";
    texts[kIdInfoWatching] = GbkToUtf8(FieldText(r.watched_name));
    return texts;
}

CPlayerInfoDlg::CPlayerInfoDlg(IPlayerInfoHost& host) : UiDialog(PlayerInfoTemplate()), host_(host) {}

bool CPlayerInfoDlg::CreateHidden() {
    // An existing window counts as success, so repeated calls never make a second one.
    return GetSafeHwnd() != 0 || Create(host_.MainWindow());
}

bool CPlayerInfoDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    skinppSetDialogEraseBkgnd(GetSafeHwnd(), 1);
    // A paint that comes before the first SetPlayer thus finds a created, though empty, list.
    portraits_.Create(32, 32, ILC_COLORDDB | ILC_MASK, 1, 1);
    // The fields are one line each: no scroll bars, no wrapping, a thin margin.
    for (const DialogItem& item : Template().items) {
        if (item.kind != DialogItemKind::kEdit) {
            continue;
        }
        UiWindow* control = UiWindow::FromHandle(GetDlgItem(item.id));
        if (auto* edit = control ? qobject_cast<QPlainTextEdit*>(control->widget()) : nullptr) {
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            edit->document()->setDocumentMargin(1);
        }
    }
    refresh_.Attach(*this, kIdInfoRefresh);
    close_.Attach(*this, kIdInfoClose);
    return false;
}

void CPlayerInfoDlg::LoadPortrait() {
    // Starting from a new list puts the next picture at index 0, the one PaintBackground draws.
    // Adding to the old list would leave the previous player's portrait on show.
    portraits_ = ImageList();
    portraits_.Create(32, 32, ILC_COLORDDB | ILC_MASK, 1, 1);
    own_portrait_ = false;
    const std::string folder = host_.PortraitDir();
    if (!folder.empty()) {
        // Portrait id 12 is looked up as "12_0.bmp".
        const std::string name = std::to_string(player_.portrait_id) + "_0.bmp";
        std::string path;
        // A portrait id never leads outside the portrait folder.
        if (ResolveInFolder(folder, name, &path)) {
            QImage picture = host_.LoadPortrait(path);
            // A picture that loads but is refused by the list also counts as missing, so the icon
            // below takes its place.
            own_portrait_ = !picture.isNull() && portraits_.Add(picture, kPortraitMask) >= 0;
        }
    }
    if (!own_portrait_) {
        portraits_.AddIcon(LoadProgramIcon(kFallbackIcon));
    }
}

void CPlayerInfoDlg::SetPlayer(const PLAYER_INFO& record) {
    // Stored first, because LoadPortrait and the field texts both read player_.
    player_ = record;
    LoadPortrait();
    for (const auto& [id, text] : PlayerInfoFieldTexts(player_)) {
        SetDlgItemText(id, text);
    }
}

// With a window already made this moves it at once. Otherwise the place waits until ShowPlayer has
// created one.
void CPlayerInfoDlg::PlaceTopRight(int right, int top) {
    place_right_ = right;
    place_top_ = top;
    placed_ = true;
    MoveToPlace();
}

// Keeps the size and works back from the right edge: right 1000 with a window 300 wide puts the
// left side at 700. Without a pending place or a window nothing moves.
void CPlayerInfoDlg::MoveToPlace() {
    RECT rect;
    if (placed_ && GetSafeHwnd() != 0 && GetWindowRect(GetSafeHwnd(), &rect)) {
        MoveWindow(GetSafeHwnd(), place_right_ - rect.Width(), place_top_, rect.Width(),
                   rect.Height(), true);
    }
}

void CPlayerInfoDlg::ShowPlayer(const PLAYER_INFO& record) {
    if (!CreateHidden()) {
        return;
    }
    SetPlayer(record);
    InvalidateRect(GetSafeHwnd());
    ShowWindow(GetSafeHwnd(), SW_SHOW);
    // The window system may know the frame's size only once the window is shown.
    MoveToPlace();
    // A place serves one show. Later shows leave the window where it then stands, unless
    // PlaceTopRight is called again.
    placed_ = false;
}

void CPlayerInfoDlg::OnCancel() {
    ShowWindow(GetSafeHwnd(), SW_HIDE);  // kept for the next player
}

bool CPlayerInfoDlg::OnCommand(int id, int code) {
    if (code != static_cast<int>(STN_CLICKED)) {
        return false;
    }
    if (id == kIdInfoClose) {
        host_.PlayResourceSound(kLinkSound);
        ShowWindow(GetSafeHwnd(), SW_HIDE);
        return true;
    }
    if (id == kIdInfoRefresh) {
        host_.PlayResourceSound(kLinkSound);
        // The hall answers with fresh details; without a hall window this posts nothing.
        if (HWND hall = host_.HallWindow(); hall != 0) {
            // Posted, not sent, so nothing waits here for the answer. The fields keep their old
            // figures until SetPlayer runs again.
            PostMessage(hall, kMsgHallPlayerDetails, static_cast<WPARAM>(host_.MainWindow()),
                        static_cast<LPARAM>(player_.user_id));
        }
        return true;
    }
    return false;
}

bool CPlayerInfoDlg::PaintBackground(QPainter& painter) {
    // The fill has to come first, or it would cover the portrait.
    painter.fillRect(painter.viewport(), Qt::white);
    portraits_.Draw(painter, 0, kPortraitX, kPortraitY);
    return true;
}
