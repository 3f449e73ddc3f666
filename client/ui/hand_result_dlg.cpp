/*
 * Fills and shows the result window of a finished hand and passes the player's answer back to the
 * table. ShowResult drives it: the window is created if needed, placed, given its columns and one
 * row per chair, and then shows either the drawn-hand text or the winner's fans. A click on a row
 * comes back through OnNotify to ShowFans, which reads the store again instead of keeping a copy.
 * OnOK and OnCancel only hide the window, so the same controls are refilled next time.
 */
#include "client/ui/hand_result_dlg.h"

#include <QPixmap>
#include <cstdio>

#include "client/res/dialog_templates.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/screen.h"

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

CHandResultDlg::CHandResultDlg(CMainGameData& store, IResultPlayers& players,
                               IResultTableGame& table, IResultFrame& frame,
                               INotifySeatPanels& seats)
    : UiDialog(HandResultTemplate()),
      store_(store),
      players_(players),
      table_(table),
      frame_(frame),
      seats_(seats) {}

CHandResultDlg::~CHandResultDlg() = default;

// Gives a view into the store's record, not a copy, so it must not be kept longer than the store
// keeps that record. With no record the view is empty and each field reads as its default;
// Winner() is then -1, which ShowResult displays like a drawn hand.
HandResultBytes CHandResultDlg::Record() {
    HAND_RESULT* result = store_.GetResultRecord();
    if (!result) {
        return HandResultBytes{};
    }
    return HandResultBytes{reinterpret_cast<const uint8_t*>(&result->record),
                           sizeof(HAND_RESULT_RECORD)};
}

void CHandResultDlg::Chairs(ResultChair (&out)[kResultChairs]) {
    for (int chair = 0; chair < kResultChairs; ++chair) {
        out[chair] = players_.ChairRecord(chair);
    }
}

bool CHandResultDlg::OnInitDialog() {
    fans_.SubclassDlgItem(kIdResultFans, *this);
    rows_.SubclassDlgItem(kIdResultRows, *this);
    return true;
}

// Needs both lists already subclassed, because the widths are shares of their client widths.
void CHandResultDlg::SetColumns() {
    char spec[160];
    // The rows list: name, silver, score, status; the values right-aligned.
    const int w = rows_.GetClientWidth();
    // Integer shares: a client width of 540 gives 216, 100, 100 and 110 before DPI scaling, 526 in
    // all, so the columns stay a little narrower than the list.
    std::snprintf(spec, sizeof spec, "用户名|%d|银两|%d|积分|%d|状态|%d|",
                  platform::DpiScaleX(w * 4 / 10), platform::DpiScaleX(w * 5 / 27),
                  platform::DpiScaleX(w * 5 / 27), platform::DpiScaleX(w * 5 / 27 + 10));
    rows_.DeleteAllColumns();  // the dialog is shown again at every hand end
    rows_.InsertColumnPairs(4, CColumnListCtrl::SplitSpec(spec));
    for (int column = 1; column <= 3; ++column) {
        rows_.SetColumnFormat(column, platform::LVCFMT_RIGHT);
    }
    // The fan list: name and value.
    const int f = fans_.GetClientWidth();
    // Each half gives up one pixel: a width of 201 gives 99 and 100. Taking the second as f - f /
    // 2 keeps the odd pixel.
    std::snprintf(spec, sizeof spec, "胡牌明细|%d|0|倍数|%d|0|", platform::DpiScaleX(f / 2 - 1),
                  platform::DpiScaleX(f - f / 2 - 1));
    fans_.DeleteAllColumns();
    fans_.InsertColumnTriples(2, CColumnListCtrl::SplitSpec(spec));
}

void CHandResultDlg::SetPortrait(int portrait) {
    const platform::ImageList* list = players_.PortraitList32();
    // An empty pixmap replaces the previous picture, so a missing list or a negative index clears
    // the portrait of an earlier hand.
    SetDlgItemImage(kIdResultPortrait,
                    list && portrait >= 0 ? list->GetImage(portrait) : QPixmap());
}

bool CHandResultDlg::ShowResult(int left, int top) {
    if (GetSafeHwnd() == 0 && !Create(0)) {
        return false;
    }
    HWND hwnd = GetSafeHwnd();
    platform::SetWindowText(hwnd, players_.WindowTitle());

    // Centred over the table pane.
    platform::RECT outer;
    if (platform::GetWindowRect(hwnd, &outer)) {
        // The pane's middle minus half the window gives the corner: left 100, pane width 800 and
        // window width 300 give a centre of 500 and a left edge of 350.
        const int cx = left + store_.GetTablePaneWidth() / 2;
        const int cy = top + store_.GetTablePaneHeight() / 2;
        platform::MoveWindow(hwnd, cx - outer.Width() / 2, cy - outer.Height() / 2, outer.Width(),
                             outer.Height(), true);
    }

    fans_.AddExtendedStyle(platform::LVS_EX_FULLROWSELECT);
    rows_.AddExtendedStyle(platform::LVS_EX_FULLROWSELECT);
    rows_.SetImageList(players_.PortraitList16());
    SetColumns();

    const HandResultBytes record = Record();
    ResultChair chairs[kResultChairs];
    Chairs(chairs);
    rows_.DeleteAllItems();
    const std::vector<ResultRow> rows = BuildResultRows(record, chairs);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int item = rows_.InsertItem(static_cast<int>(i), rows[i].name, rows[i].portrait);
        rows_.SetItemText(item, 1, rows[i].silver);
        rows_.SetItemText(item, 2, rows[i].score);
        rows_.SetItemText(item, 3, rows[i].status);
        // Rows come in chair order, so the index stored here is the chair number that OnNotify
        // later hands to ShowFans.
        rows_.SetItemData(item, static_cast<intptr_t>(i));
    }

    // Portrait, name and fans are cleared by hand here because the controls still hold what the
    // last hand put in them.
    if (record.Winner() == -1) {
        fans_.DeleteAllItems();
        SetPortrait(-1);
        SetDlgItemText(kIdResultName, "");
        SetDlgItemText(kIdResultSummary, "流局");
    } else {
        ShowFans(record.Winner());
    }
    SetDlgItemText(kIdResultNextSilver,
                   "下一局基础银：\n" + std::to_string(record.NextBaseSilver()) + " 两");
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    return true;
}

void CHandResultDlg::ShowFans(int chair) {
    // The entry can be null; its size is then passed as 0 and the view comes back without rows
    // read from it.
    const RESULT_ENTRY* entry = store_.FindResultEntry(chair);
    ResultChair chairs[kResultChairs];
    Chairs(chairs);
    const FanView view =
        BuildFanView(Record(), reinterpret_cast<const uint8_t*>(entry),
                     entry ? sizeof(RESULT_ENTRY) : 0, chair, chairs);
    fans_.DeleteAllItems();
    for (const FanRow& row : view.rows) {
        const int item = fans_.InsertItem(fans_.GetItemCount(), row.name);
        fans_.SetItemText(item, 1, row.value);
    }
    if (!view.rows.empty()) {
        fans_.EnsureVisible(fans_.GetItemCount() - 1);
    }
    // When no player is to be shown, portrait and name stay as they are. After a drawn hand that
    // means blank, since ShowResult has just cleared them.
    if (view.show_player) {
        SetPortrait(view.portrait);
        SetDlgItemText(kIdResultName, view.name);
    }
    SetDlgItemText(kIdResultSummary, view.summary);
}

bool CHandResultDlg::IsDialogVisible() {
    return GetSafeHwnd() != 0 && platform::IsWindowVisible(GetSafeHwnd());
}

void CHandResultDlg::HideContinueButton() {
    platform::ShowWindow(GetDlgItem(platform::IDOK), platform::SW_HIDE);
}

// Reached from the button and from the continue timer. The ready icons are read last, after
// OnStartButton has run, so the seats are marked from the state the table has by then. A
// looking-on player skips the start step but still gets the seats marked.
void CHandResultDlg::OnOK() {
    table_.OnResultClosed();
    platform::ShowWindow(GetSafeHwnd(), platform::SW_HIDE);
    if (!players_.IsLookOn()) {
        table_.OnStartButton();
    }
    if (table_.IsAborted()) {
        table_.ShowStartButton(0);
    }
    for (int chair = 0; chair < kResultChairs; ++chair) {
        if (table_.IsReadyIconShown(chair)) {
            seats_.MarkReady(chair);
        }
    }
}

void CHandResultDlg::OnCancel() {
    frame_.CloseGame();
    platform::ShowWindow(GetSafeHwnd(), platform::SW_HIDE);
}

bool CHandResultDlg::OnNotify(int id, int code) {
    if (id == kIdResultRows && code == platform::NM_CLICK) {
        const int row = rows_.GetFocusedItem();
        if (row >= 0) {
            // The chair comes from the item data, not from the row's position in the list.
            ShowFans(static_cast<int>(rows_.GetItemData(row)));
        }
        return true;
    }
    return false;
}

LRESULT CHandResultDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_TIMER && wParam == kContinueTimer) {
        // The timer is stopped before OnOK so that it fires once for each start and cannot answer
        // for the player again while the window is hidden.
        platform::KillTimer(GetSafeHwnd(), kContinueTimer);
        OnOK();
        return 0;
    }
    if (message == platform::WM_LBUTTONDOWN) {
        // A left press that reaches the dialog cancels the automatic continue, leaving the player
        // time to read; the message still goes on to the base class.
        platform::KillTimer(GetSafeHwnd(), kContinueTimer);
    }
    return UiDialog::WindowProc(message, wParam, lParam);
}
