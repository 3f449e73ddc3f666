/*
 * Builds the main game window: a dialog bar with the skin button across the top, and below it an
 * outer splitter with the table on the left and an inner splitter of four rows on the right.
 * CMJGameFrameWnd owns the bar, the splitters and the cells and lays them out, while CMainFrame
 * makes the panes and handles the product's messages. Creation runs base frame, panes, bar,
 * layout, and only then are the notification targets handed to the application's handler. Targets
 * and getters look cells up by splitter position at each call, so they give null until the
 * splitters exist. CMainFrame also runs the quit dialogue, passes the welcome on to the panes and
 * keeps the result dialog centred over the table.
 */
#include "client/ui/main_frame.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "base/log.h"
#include "client/app/game_app.h"
#include "client/app/game_data.h"
#include "client/app/mj_game_app.h"
#include "client/app/notify_handler.h"
#include "client/net/main_connection.h"
#include "client/res/dialog_templates.h"
#include "client/ui/frame_panes.h"
#include "client/ui/pane_stand_ins.h"
#include "client/ui/quit_request_dlg.h"
#include "client/ui/skin_splitter.h"
#include "client/ui/table_pane.h"
#include "client/ui/toast_dlg.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/ui/dialog.h"
#include "platform/ui/skin_library.h"
#include "platform/ui/ui_loop.h"

using namespace platform;

// Frame and dialog each declare these constants. WindowProc below matches the answer by the
// frame's own number, so a drift between the two has to stop the build.
static_assert(kMsgQuitAnswer == CQuitAskDlg::kMsgQuitAnswer);
static_assert(CMainFrame::kQuitAskSound == CQuitAskDlg::kAskSound);

// ---- the dialog bar ----

// Template 141 as a child across the top of the frame. Its "皮肤" button sits at the right
// end and asks the frame for the skin menu below it (0x724 with the button's rectangle, the
// bottom relative to the frame's top). Enter and Escape end nothing here.
class CDialogBar : public UiDialog {
public:
    explicit CDialogBar(HWND frame) : UiDialog(DialogBarTemplate()), frame_(frame) {}

    // The bar is exactly as high as its button, converted from dialog units. WM_SIZE uses the same
    // value, so button and bar cannot differ in height.
    int Height() const { return UnitsToPixelsY(kDlgBarSkinButtonCy); }

protected:
    bool OnInitDialog() override {
        ShowWindow(GetDlgItem(kIdDlgBarPlaceholder), SW_HIDE);
        return false;
    }
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(int id, int) override {
        if (id != kIdDlgBarSkin) {
            return false;
        }
        // Once the id matches, the command counts as handled even if the button or the frame's
        // rectangle can't be had; no menu is asked for then.
        UiWindow* button = UiWindow::FromHandle(GetDlgItem(kIdDlgBarSkin));
        platform::RECT frame;
        if (!button || !button->widget() || !GetWindowRect(frame_, &frame)) {
            return true;
        }
        const QWidget* face = button->widget();
        const QPoint top_left = face->mapToGlobal(QPoint(0, 0));
        // Left, top, right, bottom relative to the frame's window rectangle, not its client area.
        // With the frame at (100, 100) and a 60 x 22 button at (900, 130) on screen this gives
        // 800, 30, 860, 52.
        int rect[4] = {top_left.x() - frame.left, top_left.y() - frame.top,
                       top_left.x() - frame.left + face->width(),
                       top_left.y() - frame.top + face->height()};
        // The message carries the address of a local array, so it has to be sent, not posted: the
        // array is gone once this method returns.
        SendMessage(frame_, kMsgShowSkinMenu, reinterpret_cast<WPARAM>(rect), 0);
        return true;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SIZE) {
            // The low 16 bits of lParam are the new client width. A width of 1000 and a button 60
            // wide put the button at x = 940; a bar narrower than the button keeps it at 0 instead
            // of a negative position.
            const int width = static_cast<int>(lParam & 0xFFFF);
            const int cx = UnitsToPixelsX(kDlgBarSkinButtonCx);
            MoveWindow(GetDlgItem(kIdDlgBarSkin), std::max(width - cx, 0), 0, cx, Height(), true);
            return 0;
        }
        return UiDialog::WindowProc(message, wParam, lParam);
    }

private:
    HWND frame_;
};

// ---- mahjong level ----

CMJGameFrameWnd::CMJGameFrameWnd(CGameApp& app) : CGameFrameWnd(app) {}

CMJGameFrameWnd::~CMJGameFrameWnd() = default;

// Takes ownership and gives back a plain pointer that stays good while cells_ holds the window.
// Null passes through without being stored, so callers can test the result for a failed creation.
UiWindow* CMJGameFrameWnd::Keep(std::unique_ptr<UiWindow> cell) {
    UiWindow* kept = cell.get();
    if (kept) {
        cells_.push_back(std::move(cell));
    }
    return kept;
}

UiWindow* CMJGameFrameWnd::TableCell() const {
    return outer_ ? UiWindow::FromHandle(outer_->GetPane(0, 0)) : nullptr;
}

// Rows from the top: 0 operations bar, 1 score board, 2 player list, 3 chat. The numbers used by
// the getters and targets must match the SetPane calls in OnCreateClient.
UiWindow* CMJGameFrameWnd::InnerCell(int row) const {
    return inner_ ? UiWindow::FromHandle(inner_->GetPane(row, 0)) : nullptr;
}

bool CMJGameFrameWnd::IsChatMissing() const {
    return app_.IsChatMissing() != 0;
}

QWidget* CMJGameFrameWnd::GetDialogBar() {
    return dialog_bar_ ? dialog_bar_->widget() : nullptr;
}

QWidget* CMJGameFrameWnd::GetTablePane() {
    UiWindow* cell = TableCell();
    return cell ? cell->widget() : nullptr;
}

// With the chat marked missing, row 3 still holds an empty stand-by pane. The flag is tested first
// so that callers get null and not that pane.
QWidget* CMJGameFrameWnd::GetChatPane() {
    UiWindow* cell = IsChatMissing() ? nullptr : InnerCell(3);
    return cell ? cell->widget() : nullptr;
}

QWidget* CMJGameFrameWnd::GetPlayerPane() {
    UiWindow* cell = InnerCell(2);
    return cell ? cell->widget() : nullptr;
}

HWND CMJGameFrameWnd::GetChatPaneHwnd() const {
    UiWindow* cell = IsChatMissing() ? nullptr : InnerCell(3);
    return cell ? cell->GetSafeHwnd() : 0;
}

// Null when the application is not a CMJGameApp. OnCreateClient refuses to build the panes in that
// case, as it takes their sizes from this store.
CMainGameData* CMJGameFrameWnd::GetGameData() {
    auto* app = dynamic_cast<CMJGameApp*>(&app_);
    return app ? app->GetGameData() : nullptr;
}

UiWindow* CMJGameFrameWnd::GetAdvertPane() {
    return InnerCell(1);
}

UiWindow* CMJGameFrameWnd::GetOperatePane() {
    return InnerCell(0);
}

UiWindow* CMJGameFrameWnd::GetAdvertTarget() {
    return InnerCell(1);
}

HWND CMJGameFrameWnd::DialogBarHwnd() const {
    return dialog_bar_ ? dialog_bar_->GetSafeHwnd() : 0;
}

// Gives 0 until the bar has a window, so LayoutFrame can run at any stage of creation and then
// leaves the whole client height to the splitter.
int CMJGameFrameWnd::DialogBarHeight() const {
    return dialog_bar_ && dialog_bar_->GetSafeHwnd() ? dialog_bar_->Height() : 0;
}

HWND CMJGameFrameWnd::SkinMenuOwner() {
    return dialog_bar_ && dialog_bar_->GetSafeHwnd() ? dialog_bar_->GetSafeHwnd()
                                                      : GetSafeHwnd();
}

bool CMJGameFrameWnd::OnCreateFrame() {
    if (!CGameFrameWnd::OnCreateFrame()) {
        return false;
    }
    if (!OnCreateClient()) {
        LogPrintf("main frame: the panes could not be made");
        return false;
    }
    auto bar = std::make_unique<CDialogBar>(GetSafeHwnd());
    if (!bar->Create(GetSafeHwnd())) {
        LogPrintf("main frame: the dialog bar could not be made");
        return false;
    }
    // Stored only after Create succeeded; a WM_SIZE that comes earlier finds no bar and lays out
    // the splitter alone. The explicit LayoutFrame that follows then makes room for the bar.
    dialog_bar_ = std::move(bar);
    LayoutFrame();
    return true;
}

// Bar on top, outer splitter in what is left. A client area of 1000 x 700 with a bar of 22 gives
// the splitter y = 22 and a height of 678; a client lower than the bar gives height 0.
void CMJGameFrameWnd::LayoutFrame() {
    platform::RECT client;
    if (!GetClientRect(GetSafeHwnd(), &client)) {
        return;
    }
    const int bar = DialogBarHeight();
    if (dialog_bar_ && dialog_bar_->GetSafeHwnd()) {
        MoveWindow(dialog_bar_->GetSafeHwnd(), 0, 0, client.Width(), bar, true);
    }
    if (outer_ && outer_->GetSafeHwnd()) {
        MoveWindow(outer_->GetSafeHwnd(), 0, bar, client.Width(),
                   std::max(client.Height() - bar, 0), true);
        // A move to the same size sends no WM_SIZE: the panes are placed here all the same.
        outer_->RecalcLayout();
        // The inner splitter is itself a cell of the outer one, so its size is settled only after
        // the outer layout. Swapping the two calls would place the rows by the old size.
        if (inner_) {
            inner_->RecalcLayout();
        }
    }
}

void CMJGameFrameWnd::LoadSplitterSkin() {
    // Owned by the skin layer and valid until exit, also across switches.
    const QImage* vertical = skinppGetBitmapRes("SplitterVerBK");
    const QImage* horizontal = skinppGetBitmapRes("SplitterHorBK");
    for (CSkinSplitterWnd* splitter : {outer_.get(), inner_.get()}) {
        if (splitter) {
            splitter->SetStyle(2);
            splitter->SetBarBitmaps(vertical, horizontal);
        }
    }
    // The operations bar's and the table pane's skin steps come with those panes; their
    // stand-ins have none.
}

void CMJGameFrameWnd::AddNoticeText(const std::string& text) {
    if (IsChatMissing()) {
        return;
    }
    // The cell is asked for the interface, not for a concrete class: a pane in row 3 that doesn't
    // implement it drops the text silently.
    if (auto* pane = dynamic_cast<IChatNoticePane*>(InnerCell(3))) {
        pane->AddSystemLine(text);
    }
}

LRESULT CMJGameFrameWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        LayoutFrame();
        return 0;
    }
    return CGameFrameWnd::WindowProc(message, wParam, lParam);
}

// ---- product level ----

// What the frame's dialogs and popups need, over the application.
class CMainFrame::Helpers : public IPopupPlayers, public IQuitRequestSender, public IChatLineSink {
public:
    explicit Helpers(CGameApp& app) : app_(app) {}
    std::string PlayerName(int user_id) override { return app_.GetPlayerName(user_id); }
    int PortraitId(int user_id) override { return app_.GetPortraitId(user_id); }
    std::string PortraitDir() override { return app_.GetPortraitDir(); }
    int SendQuitRequest(const std::string& reason) override {
        auto* connection = dynamic_cast<CMainConnection*>(app_.GetConnection());
        // Gives 0 when there is no connection or it is of another kind, so a caller sees that case
        // as a plain result and needs no check of its own.
        return connection ? connection->SendQuitRequest(reason) : 0;
    }
    void AddChatLine(const std::string& text) override { app_.AddChatLine(text); }

private:
    CGameApp& app_;
};

// The handler's targets: each cell through the interface it implements.
class CMainFrame::FrameTargets : public CNotifyTargets {
public:
    // Keeps just a reference to the frame and resolves each pane when asked. A target is null when
    // its cell is empty or the pane lacks the interface, so users must test every one.
    explicit FrameTargets(CMainFrame& frame) : frame_(frame) {}
    INotifyChatPane* ChatPane() override {
        return frame_.IsChatMissing() ? nullptr
                                      : dynamic_cast<INotifyChatPane*>(frame_.InnerCell(3));
    }
    INotifyPlayerPane* PlayerPane() override {
        return dynamic_cast<INotifyPlayerPane*>(frame_.InnerCell(2));
    }
    INotifyTablePane* TablePane() override {
        return dynamic_cast<INotifyTablePane*>(frame_.TableCell());
    }
    INotifyScoreBoard* ScoreBoard() override {
        return dynamic_cast<INotifyScoreBoard*>(frame_.score_board_);
    }
    INotifyResultDialog* ResultDialog() override { return frame_.result_dialog_; }
    INotifyFramePopups* FramePopups() override { return &frame_; }

private:
    CMainFrame& frame_;
};

CMainFrame::CMainFrame(CGameApp& app)
    : CMJGameFrameWnd(app),
      targets_(std::make_unique<FrameTargets>(*this)),
      helpers_(std::make_unique<Helpers>(app)) {
    // A copy of the advert address whose score board went before it took it.
    SetPostedBlockFreer(kMsgFrameWelcome, [](uint32_t, WPARAM wParam, LPARAM) {
        // The block comes from new char[] in OnWelcome and travels as wParam, hence the array
        // delete with the same type.
        delete[] reinterpret_cast<char*>(wParam);
    });
}

CMainFrame::~CMainFrame() {
    // The handler refers to targets_, which dies with this frame. The address comparison leaves
    // the handler alone if it has meanwhile been given the targets of another frame. WM_DESTROY
    // does the same; this covers a frame that goes without that message.
    if (CGameNotifyHandler* handler = app_.GetNotifyHandler();
        handler && &handler->Targets() == targets_.get()) {
        handler->SetTargets(nullptr);
    }
}

CNotifyTargets& CMainFrame::Targets() {
    return *targets_;
}

UiWindow* CMainFrame::GetOperateBar() {
    return InnerCell(0);
}

bool CMainFrame::OnCreateFrame() {
    if (!CMJGameFrameWnd::OnCreateFrame()) {
        return false;
    }
    // Attached only after the base has made panes and bar, so a failed creation leaves the
    // handler's targets as they were.
    if (CGameNotifyHandler* handler = app_.GetNotifyHandler()) {
        handler->SetTargets(targets_.get());
    }
    return true;
}

int CMainFrame::GetTablePaneWidth() const {
    return table_view_ ? table_view_->GetRecordedWidth() : CMJGameFrameWnd::GetTablePaneWidth();
}

int CMainFrame::GetTablePaneHeight() const {
    return table_view_ ? table_view_->GetRecordedHeight()
                       : CMJGameFrameWnd::GetTablePaneHeight();
}

std::unique_ptr<UiWindow> CMainFrame::MakeTablePane(HWND parent) {
    // The table pane of the store's view kind, with the table game attached.
    if (table_system_) {
        CMainGameData* store = GetGameData();
        TablePaneParts parts;
        parts.app = &GetApp();
        parts.system = table_system_;
        parts.game_data = store;
        std::unique_ptr<CGameTableView> view =
            CreateTablePane(store ? store->GetViewKind() : 2, parent, std::move(parts));
        if (view) {
            // A plain pointer for the size getters. Ownership goes back to the caller, which puts
            // the view into cells_.
            table_view_ = view.get();
            return view;
        }
        LogPrintf("main frame: the table pane could not be made; a stand-in holds the cell");
    }
    // Without a table game (tools and tests of the frame alone): a stand-in that records its
    // size as the pane would.
    auto pane = std::make_unique<CPaneStandIn>("table pane");
    // Set before Create so that a size reported during creation is recorded too. The listener
    // captures this frame, so the pane must not outlive it.
    pane->SetSizeListener([this](int width, int height) { SetTablePaneSize(width, height); });
    if (!pane->Create(parent)) {
        return nullptr;
    }
    return pane;
}

// Each parent is created before its children, as they need its handle: outer splitter, table pane,
// inner splitter, then the four rows. Any failure gives false, which makes OnCreateFrame fail;
// what was already made stays owned by the frame's members.
bool CMainFrame::OnCreateClient() {
    CMainGameData* store = GetGameData();
    if (!store) {
        LogPrintf("main frame: no game-data store for the pane sizes");
        return false;
    }
    outer_ = std::make_unique<CSkinSplitterWnd>();
    if (!outer_->CreateStatic(GetSafeHwnd(), 1, 2)) {
        return false;
    }
    UiWindow* table = Keep(MakeTablePane(outer_->GetSafeHwnd()));
    if (!table) {
        return false;
    }
    outer_->SetPane(0, 0, table->GetSafeHwnd());
    outer_->SetColumnInfo(0, store->GetLayoutTablePaneWidth(), CSkinSplitterWnd::kDefaultMinSize);

    inner_ = std::make_unique<CSkinSplitterWnd>();
    if (!inner_->CreateStatic(outer_->GetSafeHwnd(), 4, 1)) {
        return false;
    }
    outer_->SetPane(0, 1, inner_->GetSafeHwnd());

    // Creates a pane as a child of inner_, which must exist by now. If Create fails, the pane is
    // destroyed with its unique_ptr and the result is null.
    auto make = [this](std::unique_ptr<CPaneStandIn> pane) -> UiWindow* {
        return pane->Create(inner_->GetSafeHwnd()) ? Keep(std::move(pane)) : nullptr;
    };
    UiWindow* operate = make(std::make_unique<CPaneStandIn>("operations bar"));
    UiWindow* board = make(std::make_unique<CScoreBoardStandIn>());
    UiWindow* players = make(std::make_unique<CPaneStandIn>("player list"));
    if (!operate || !board || !players) {
        return false;
    }
    UiWindow* chat = make(std::make_unique<CChatPaneStandIn>());
    if (!chat) {
        // Every chat line goes nowhere from now on; an empty pane holds the cell.
        LogPrintf("main frame: no chat pane: the stand-by pane takes its place");
        // IsChatMissing reads this same application state, so from here on the chat getters, the
        // chat target and AddNoticeText all treat row 3 as absent although a pane sits there.
        app_.SetChatMissing(1);
        chat = make(std::make_unique<CPaneStandIn>("chat stand-by"));
        if (!chat) {
            return false;
        }
    }
    const int min = CSkinSplitterWnd::kDefaultMinSize;
    inner_->SetPane(0, 0, operate->GetSafeHwnd());
    inner_->SetRowInfo(0, store->GetOperatePaneHeight(), min);
    inner_->SetPane(1, 0, board->GetSafeHwnd());
    // Only a small screen takes the stored height; otherwise the score board row starts at a fixed
    // one.
    inner_->SetRowInfo(1, app_.IsSmallScreen() ? store->GetScorePaneHeight() : kScoreBoardHeight,
                       min);
    inner_->SetPane(2, 0, players->GetSafeHwnd());
    inner_->SetRowInfo(2, store->GetPlayerPaneHeight(), min);
    inner_->SetPane(3, 0, chat->GetSafeHwnd());

    score_board_ = board;
    LoadSplitterSkin();
    return true;
}

void CMainFrame::ShowQuitAsk(int user_id, const std::string& reason) {
    PlaySoundResourceAsync(kQuitAskSound);
    HWND foreground = 0;
    if (UiWindow* active = UiWindow::FromWidget(QApplication::activeWindow())) {
        foreground = active->GetSafeHwnd();
    }
    auto* popup = new CQuitAskDlg(*helpers_, GetSafeHwnd(), user_id, reason);
    popup->ApplyFrameSettings();
    // The popup is not modal and the frame keeps no pointer to it. Only when Show fails is it
    // deleted here; its answer comes back later as kMsgQuitAnswer.
    if (!popup->Show(foreground)) {
        LogPrintf("quit ask of %d: the popup could not be made", user_id);
        delete popup;
    }
}

void CMainFrame::ShowWatchCardsAsk(int user_id) {
    LogPrintf("watch-cards ask of %d: no player pane to show it", user_id);
}

void CMainFrame::CloseGame() {
    OnClose();
}

// Gives 1 when the player may leave. Outside system seating the player can first ask the others,
// up to kMaxRequests times; after that a penalty warning is offered unless leaving is forbidden.
// System seating, and a forbidden leave with no requests left, end in the refusal box and 0.
int CMainFrame::CanQuit() {
    int seconds = kCloseBoxSeconds;
    if (!app_.IsSystemSeating()) {
        CMainGameData* store = GetGameData();
        const int chair = app_.GetChairNo();
        if (store) {
            CQuitRequestDlg dialog(*store, *helpers_, *helpers_, chair,
                                   app_.GetPlayerName(app_.GetOwnUserId()));
            if (dialog.RequestCount() < CQuitRequestDlg::kMaxRequests) {
                // Played before DoModal, which doesn't return until the dialog closes.
                PlaySoundResourceAsync(kQuitAskSound);
                return dialog.DoModal(GetSafeHwnd()) == IDOK ? 1 : 0;
            }
        }
        if (!app_.IsLeaveForbidden()) {
            // Only IDCANCEL keeps the player in the game; any other result of the box counts as
            // consent.
            return app_.MessageBoxModal(kTextQuitPenalty, "确定", "取消", seconds, 33, 0, 0, 0,
                                        0) != IDCANCEL
                       ? 1
                       : 0;
        }
    }
    app_.MessageBoxModal(kTextLeaveRefused, "确定", "取消", seconds, 0, 0, 0, 0, 0);
    return 0;
}

// Chat, player and table panes get the welcome by SendMessage and have handled it before the
// advert address goes out. The score board gets its message posted, with the address attached.
void CMainFrame::OnWelcome() {
    HWND chat = GetChatPaneHwnd();
    UiWindow* players = InnerCell(2);
    UiWindow* table = TableCell();
    for (HWND pane : {chat, players ? players->GetSafeHwnd() : 0,
                      table ? table->GetSafeHwnd() : 0}) {
        if (pane != 0) {
            SendMessage(pane, kMsgFrameWelcome, 0, 0);
        }
    }
    const std::string address = app_.GetAdvertUrl();
    // A posted message outlives the local string, so it needs its own copy. The extra byte holds
    // the terminating zero: an address of 20 characters takes 21 bytes.
    auto* copy = new char[address.size() + 1];
    std::memcpy(copy, address.c_str(), address.size() + 1);
    // A successful post hands the block over, to the score board or to the freer set in the
    // constructor. With no score board or a failed post it is still ours and is released here;
    // deleting it after a successful post would free it twice.
    if (!score_board_ ||
        !PostMessage(score_board_->GetSafeHwnd(), kMsgFrameWelcome, reinterpret_cast<WPARAM>(copy),
                     0)) {
        delete[] copy;
    }
}

void CMainFrame::OnQuitAnswer(int asker, int agree) {
    char line[512];
    // snprintf keeps the line within 511 bytes plus the zero, whatever the length of the names.
    // The line is shown locally even when no connection is there to take the reply.
    std::snprintf(line, sizeof line, " <c=%d>%s%s%s的退出请求 \r\n", kFrameChatColour,
                  app_.GetPlayerName(app_.GetOwnUserId()).c_str(), agree ? "答应" : "拒绝",
                  app_.GetPlayerName(asker).c_str());
    app_.AddChatLine(line);
    if (auto* connection = dynamic_cast<CMainConnection*>(app_.GetConnection())) {
        connection->SendQuitReply(asker, agree);
    }
}

void CMainFrame::RecentreResultDialog() {
    if (!result_dialog_) {
        return;
    }
    HWND dialog = result_dialog_->GetSafeHwnd();
    platform::RECT frame;
    platform::RECT rect;
    if (dialog == 0 || !IsWindowVisible(dialog) || !GetWindowRect(GetSafeHwnd(), &frame) ||
        !GetWindowRect(dialog, &rect)) {
        return;
    }
    // The centre is half the table pane's size from the frame's top-left corner. With the frame at
    // (100, 50), a pane of 800 x 600 and a dialog of 300 x 200, the centre is (500, 350) and the
    // dialog moves to (350, 250) with its size unchanged.
    const int cx = frame.left + GetTablePaneWidth() / 2;
    const int cy = frame.top + GetTablePaneHeight() / 2;
    MoveWindow(dialog, cx - rect.Width() / 2, cy - rect.Height() / 2, rect.Width(), rect.Height(),
               true);
}

LRESULT CMainFrame::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kMsgFrameWelcome:
            OnWelcome();
            return 0;
        case WM_SIZE: {
            // The base lays out the panes first, because the recentring reads the table pane's
            // size, which would otherwise still be the old one.
            LRESULT result = CMJGameFrameWnd::WindowProc(message, wParam, lParam);
            RecentreResultDialog();
            return result;
        }
        case kMsgQuitAnswer:
            // Any nonzero lParam counts as agreement and is reduced to 1 before it goes into the
            // reply.
            OnQuitAnswer(static_cast<int>(wParam), lParam != 0 ? 1 : 0);
            return 0;
        case WM_DESTROY:
            // Detached before the base handles the message, so that notifications no longer reach
            // the targets of a frame that is being taken down.
            if (CGameNotifyHandler* handler = app_.GetNotifyHandler();
                handler && &handler->Targets() == targets_.get()) {
                handler->SetTargets(nullptr);
            }
            return CMJGameFrameWnd::WindowProc(message, wParam, lParam);
        default:
            return CMJGameFrameWnd::WindowProc(message, wParam, lParam);
    }
}
