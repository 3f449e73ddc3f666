#include "client/ui/quit_request_dlg.h"

#include <QWidget>
#include <cstdio>
#include <cstring>

#include "client/res/dialog_templates.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/screen.h"

using platform::HWND;

namespace {

int32_t* CountWord(CMJGameData& store, int chair) {
    TABLE_STATE_RECORD* state = store.GetTableState();
    if (!state || chair < 0 || chair > 7) {
        return nullptr;
    }
    // Chairs 4 to 7 reach into the words after the four counts, still inside the state.
    static_assert(CQuitRequestDlg::kCountOffset + 4 * 8 <= sizeof(TABLE_STATE_RECORD));
    return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(state) +
                                      CQuitRequestDlg::kCountOffset) +
           chair;
}

}  // namespace

CQuitRequestDlg::CQuitRequestDlg(CMJGameData& store, IQuitRequestSender& connection,
                                 IChatLineSink& chat, int own_chair, std::string own_name)
    : UiDialog(QuitRequestTemplate()),
      store_(store),
      connection_(connection),
      chat_(chat),
      own_chair_(own_chair),
      own_name_(std::move(own_name)) {}

int CQuitRequestDlg::RequestCount() const {
    const int32_t* word = CountWord(store_, own_chair_);
    return word ? *word : kMaxRequests;
}

bool CQuitRequestDlg::OnInitDialog() {
    const int n = RequestCount();
    char text[64];
    std::snprintf(text, sizeof text, "请求退出(%d)", n < kMaxRequests ? kMaxRequests - n : 0);
    SetDlgItemText(kIdQuitAsk, text);
    if (n >= kMaxRequests) {
        platform::EnableWindow(GetDlgItem(kIdQuitAsk), false);
    }
    PlaceButtons();
    LimitDlgItemText(kIdQuitReason, kReasonBytes);
    return true;
}

void CQuitRequestDlg::PlaceButtons() {
    // Pixels at 96 dpi, scaled to the screen.
    if (store_.IsNoQuitMode()) {
        platform::MoveWindowDpiScaled(GetDlgItem(kIdQuitAsk), 62, 115, 82, 25, true);
        platform::MoveWindowDpiScaled(GetDlgItem(platform::IDCANCEL), 187, 115, 80, 25, true);
        platform::ShowWindow(GetDlgItem(platform::IDOK), platform::SW_HIDE);
    } else {
        platform::MoveWindowDpiScaled(GetDlgItem(kIdQuitAsk), 22, 115, 82, 25, true);
        platform::MoveWindowDpiScaled(GetDlgItem(platform::IDOK), 127, 115, 80, 25, true);
        platform::MoveWindowDpiScaled(GetDlgItem(platform::IDCANCEL), 227, 115, 80, 25, true);
    }
    // The places pass the template's client area at the usual dialog font: the dialog grows
    // to hold every shown button, keeping the left margin on the right and 8 pixels below.
    QWidget* face = widget();
    if (!face) {
        return;
    }
    int width = face->width();
    int height = face->height();
    for (int id : {kIdQuitAsk, platform::IDOK, platform::IDCANCEL}) {
        platform::UiWindow* button = platform::UiWindow::FromHandle(GetDlgItem(id));
        if (!button || !button->widget() || button->widget()->isHidden()) {
            continue;
        }
        QRect place = button->widget()->geometry();
        if (place.right() + 1 > width) {
            width = place.right() + 1 + platform::DpiScaleX(22);
        }
        if (place.bottom() + 1 > height) {
            height = place.bottom() + 1 + platform::DpiScaleY(8);
        }
    }
    if (width != face->width() || height != face->height()) {
        face->resize(width, height);
    }
}

void CQuitRequestDlg::SendRequest() {
    connection_.SendQuitRequest(GetDlgItemText(kIdQuitReason));
    if (int32_t* word = CountWord(store_, own_chair_)) {
        *word += 1;
    }
    chat_.AddChatLine(" <c=" + std::to_string(kChatColour) + ">" + own_name_ + "请求退出 \r\n");
    // Ends as a Cancel: the player stays and waits for the answers.
    platform::SendMessage(GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
}

bool CQuitRequestDlg::OnCommand(int id, int code) {
    if (id == kIdQuitAsk && code == static_cast<int>(platform::BN_CLICKED)) {
        SendRequest();
        return true;
    }
    return false;
}

void CQuitRequestDlg::OnOK() {
    if (store_.IsNoQuitMode()) {
        return;  // leaving by force is not offered
    }
    EndDialog(platform::IDOK);
}

bool CQuitRequestDlg::OnKeyDown(uint32_t virtual_key) {
    if (virtual_key == platform::VK_RETURN) {
        return true;  // Enter presses no button (in the reason it makes a new line)
    }
    return UiDialog::OnKeyDown(virtual_key);
}
