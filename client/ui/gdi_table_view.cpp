/*
 * Paints the table into a back buffer and copies that to the widget, and routes input to the table
 * game. Button clicks, mouse events, sizes and timers all arrive in WindowProc as window messages;
 * from there they go to the game object, which may be absent and is tested before each use.
 * OnInitialUpdate makes the buttons, OnStart decides which of them show, and OnHandResult returns
 * the table to its state between hands. Setting rebuild_ makes the next paint create the buffer
 * anew.
 */
#include "client/ui/gdi_table_view.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

#include "base/log.h"
#include "client/app/game_app.h"
#include "client/app/game_data.h"
#include "client/net/mj_game_connection.h"
#include "client/res/dialog_templates.h"
#include "client/ui/table_pane_input.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/ui/ui_types.h"

using namespace platform;

namespace {

constexpr uint32_t kMsgStart = 0x85B1;
// Written in decimal into the <c=...> tag of the chat line in OnAskToSee.
constexpr uint32_t kLookerColour = 2906200;
constexpr int kClaimIds[] = {kIdTablePass, kIdTableWin, kIdTableKong, kIdTablePung, kIdTableChow};

}  // namespace

// A push button of the view: a handle whose clicks reach the view as WM_COMMAND.
class CMJGameTableView::Button : public UiWindow {
public:
    // The click handler keeps this Button's address and reads its handle at click time, after
    // CreateUi has set it. The Button must therefore live as long as its QPushButton.
    bool Make(HWND view, const DialogItem& item, const QRect& place) {
        auto* button = new QPushButton;
        button->setGeometry(place);
        // A click must not take the keyboard focus away from the view.
        button->setFocusPolicy(Qt::NoFocus);
        const int id = item.id;
        QObject::connect(button, &QPushButton::clicked, [this, view, id] {
            SendMessage(view, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED),
                        static_cast<LPARAM>(GetSafeHwnd()));
        });
        if (!CreateUi(button, item.text, WS_CHILD, view)) {
            return false;
        }
        button->hide();  // hidden until the view shows it, whatever its parent does
        return true;
    }
};

CMJGameTableView::CMJGameTableView(TablePaneParts parts) : CGameTableView(std::move(parts)) {}

CMJGameTableView::~CMJGameTableView() {
    // Left to a base class destructor, the window would go when virtual calls no longer reach this
    // class, and the WM_DESTROY branch of WindowProc, which tells the table game, would not run.
    if (GetSafeHwnd() != 0) {
        DestroyWindow();  // WM_DESTROY while the view is whole
    }
}

// Gives 0 for an id that has no button, including one that could not be made. Most callers hand
// the result straight to a window function, so those must accept 0.
HWND CMJGameTableView::GetButton(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? 0 : it->second->GetSafeHwnd();
}

// Without an application the user counts as a player, not a looker.
bool CMJGameTableView::IsLooker() const {
    CGameApp* app = GetApp();
    return app && app->IsLookOn();
}

void CMJGameTableView::MakeButtons() {
    const DialogTemplate& form = TableViewTemplate();
    // Dialog units of "宋体" 9 points at 96 dpi: 6 x 12 pixels per 4 x 8 units.
    auto px = [](int units, int base, int per) { return (units * base + per / 2) / per; };
    for (const DialogItem& item : form.items) {
        auto button = std::make_unique<Button>();
        // The conversion rounds to the nearest pixel by adding half the divisor: an x of 5 units
        // gives (5 * 6 + 2) / 4 = 8, for 7.5 exactly.
        QRect place(px(item.x, 6, 4), px(item.y, 12, 8), px(item.cx, 6, 4), px(item.cy, 12, 8));
        if (!button->Make(GetSafeHwnd(), item, place)) {
            LogPrintf("table view: button %d could not be made", item.id);
            continue;
        }
        // Claim buttons start disabled and become usable through EnableClaimButton. The test is a
        // range, so the claim ids must stay between Pass and Chow, with no other button's id among
        // them.
        if (item.id >= kIdTablePass && item.id <= kIdTableChow) {
            EnableWindow(button->GetSafeHwnd(), false);
        }
        buttons_[item.id] = std::move(button);
    }
    // The extra claim blocks only when the table game has them.
    for (int i = 0; i < 5; ++i) {
        ITableViewGame* game = GetGameSystem();
        if (game && game->HasExtraBlock(i)) {
            auto button = std::make_unique<Button>();
            // 20 x 18 units are the 30 x 27 pixels passed to Make. The id carries the block's
            // index, which OnCommand recovers by subtracting kIdTableExtraFirst.
            DialogItem item{kIdTableExtraFirst + i, DialogItemKind::kButton, "", 0, 0, 20, 18};
            if (button->Make(GetSafeHwnd(), item, QRect(0, 0, 30, 27))) {
                buttons_[item.id] = std::move(button);
            }
        }
    }
    if (QWidget* face = widget()) {
        // Static controls write yellow on the table.
        QPalette palette = face->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
        face->setPalette(palette);
    }
}

void CMJGameTableView::CreateFonts() {
    button_font_ = QFont(QString::fromUtf8("楷体_GB2312"));
    // Set in pixels, not points, so the text height doesn't change with the screen's resolution
    // and still fits the fixed button sizes.
    button_font_.setPixelSize(16);
    button_font_.setWeight(QFont::Bold);
    fonts_made_ = true;
}

// The table game should be in place before the first call: MakeButtons asks it for its extra
// blocks and isn't run again once buttons exist. A later call only renews the fonts and resets the
// table.
void CMJGameTableView::OnInitialUpdate() {
    if (buttons_.empty()) {
        MakeButtons();  // the template's controls, bound to the view
    }
    CreateFonts();
    for (auto& [id, button] : buttons_) {
        if (QWidget* face = button->widget()) {
            face->setFont(button_font_);
            face->update();
        }
    }
    if (ITableViewGame* game = GetGameSystem()) {
        game->LoadExtraResources();
        game->ResetTable();
    }
}

// The default colour is set first and the cloth picture is optional, so a skin without one, or
// with an empty one, still leaves a defined table colour.
void CMJGameTableView::LoadTableSkin() {
    table_color_ = kTableColorDefault;
    Surface cloth;
    if (parts_.skin_bitmap && parts_.skin_bitmap("TableCloth", &cloth) && !cloth.empty()) {
        SetBackgroundPicture(cloth);
        StretchBackground();
    }
    if (ITableViewGame* game = GetGameSystem()) {
        game->InitBase();
    }
    if (ITableViewSeats* seats = GetSeatPanel()) {
        seats->LoadBankerMarker();
    }
}

// With 800 x 600 and a plate height of 24, the ask button sits at (0, 576) in the bottom left
// corner and Start at (360, 440). The claim buttons are placed by the table game.
void CMJGameTableView::LayoutButtons(int width, int height) {
    const int plate = parts_.game_data ? parts_.game_data->GetNamePlateHeight() : 24;
    MoveWindow(GetButton(kIdTableAskToSee), 0, height - plate, 70, plate, true);
    MoveWindow(GetButton(kIdTableStart), width / 2 - 40, height - 160, 80, 30, true);
    if (ITableViewGame* game = GetGameSystem()) {
        game->PlaceClaimButtons(width, height);
    }
}

void CMJGameTableView::EnableClaimButton(int button, int on) {
    HWND hwnd = GetButton(button);
    if (QWidget* face = UiWindow::FromHandle(hwnd) ? UiWindow::FromHandle(hwnd)->widget() : nullptr) {
        QPalette palette = face->palette();
        if (on) {
            palette.setColor(QPalette::ButtonText, QColor(214, 0, 0));
            face->setPalette(palette);
        } else {
            // A default palette carries no colours of its own, so the red text set on enabling
            // goes away and the inherited colours apply.
            face->setPalette(QPalette());  // the button's own colours again
        }
    }
    EnableWindow(hwnd, on != 0);
}

void CMJGameTableView::OnTableGameDestroy() {
    if (ITableViewGame* game = GetGameSystem()) {
        game->OnTableViewDestroy();
    }
}

// A looker or a resumed player gets the running hand restored; a new player has nothing to
// restore. As for buttons, a new player sees Start, a looker sees the ask button, and a resumed
// player gets neither from here.
int CMJGameTableView::OnStart() {
    CGameApp* app = GetApp();
    ITableViewSeats* seats = GetSeatPanel();
    ITableViewGame* game = GetGameSystem();
    if (seats) {
        // The players are loaded before RestoreTable and MarkHandStart work on the table and the
        // seats.
        seats->LoadPlayers();
    }
    const bool resumed = app && app->IsGameResumed();
    const bool running = parts_.game_data && parts_.game_data->GetStartFlag1();
    if ((IsLooker() || resumed) && running) {
        if (game) {
            game->RestoreTable();
        }
        if (seats) {
            seats->MarkHandStart();
        }
    }
    if (!IsLooker() && !resumed) {
        ShowWindow(GetButton(kIdTableStart), SW_SHOW);
    } else if (IsLooker()) {
        ShowWindow(GetButton(kIdTableAskToSee), SW_SHOW);
    }
    Repaint();
    return 0;
}

void CMJGameTableView::OnAskToSee() {
    CGameApp* app = GetApp();
    ITableViewGame* game = GetGameSystem();
    if (!app || !app->IsLookOn() || (game && game->IsWatchedHandShown())) {
        return;
    }
    if (!parts_.game_data || !parts_.game_data->GetStartFlag1()) {
        return;  // no hand runs: nothing to look at
    }
    app->PlaySound(kAskSound, 0);
    // The button is disabled just below for the time of this timer. The view doesn't act on the
    // tick itself: WindowProc passes the timer id to the game's OnTableTimer.
    SetTimer(GetSafeHwnd(), kAskTimerId, kAskTimerMs, nullptr);
    EnableWindow(GetButton(kIdTableAskToSee), false);
    // With no connection, or one of another kind, the cast gives null and no request goes out; the
    // chat line is written all the same.
    if (auto* connection = dynamic_cast<CMJGameConnection*>(app->GetConnection())) {
        connection->AskLookAtHand();
    }
    char line[256];
    // snprintf keeps the line within the buffer: a very long name is cut, and the closing line
    // break with it.
    std::snprintf(line, sizeof line, " <c=%d>请求%s给我看牌\r\n", kLookerColour,
                  app->GetChairDisplayName(app->GetChairNo()).c_str());
    if (parts_.add_chat_line) {
        parts_.add_chat_line(line);
    } else {
        app->AddChatLine(line);
    }
}

// Does nothing while the game still counts as running, so the table isn't cleared under a live
// hand.
void CMJGameTableView::OnHandResult() {
    CGameApp* app = GetApp();
    if (!app || !app->GetMainWnd() || app->IsGameRunning()) {
        return;
    }
    if (parts_.game_data) {
        // With the start flag cleared, OnAskToSee refuses requests and OnStart no longer restores
        // a hand.
        parts_.game_data->SetStartFlags(0);
    }
    rebuild_ = 1;
    if (ITableViewGame* game = GetGameSystem()) {
        game->ResetTable();
    }
    if (ITableViewSeats* seats = GetSeatPanel()) {
        seats->ClearHandMarks();
    }
    Repaint();
    if (!IsLooker()) {
        ShowWindow(GetButton(kIdTableStart), SW_SHOW);
        if (ITableViewGame* game = GetGameSystem()) {
            game->HideClaimButtons();
        }
    }
}

// The order matters: the background covers the whole buffer, then the seats and last the table
// game draw over it. A buffer not yet created is skipped.
void CMJGameTableView::PaintToMemory() {
    if (memory_.empty()) {
        return;
    }
    DrawBackground(memory_, QRect(0, 0, width_, height_));
    if (ITableViewSeats* seats = GetSeatPanel()) {
        seats->DrawAllSeats(memory_);
    }
    if (ITableViewGame* game = GetGameSystem()) {
        game->PaintTable(memory_, width_, height_);
    }
}

void CMJGameTableView::OnPaintFace(QPainter& painter, const QRect& exposed) {
    // No size has been recorded yet, so there is no buffer to show.
    if (width_ <= 0 || height_ <= 0) {
        painter.fillRect(exposed, Qt::black);
        return;
    }
    if (rebuild_ || memory_.width() != width_ || memory_.height() != height_) {
        memory_.Create(width_, height_, 32);
        rebuild_ = 0;
    }
    // The whole table is drawn again at each paint, whatever part was exposed.
    PaintToMemory();
    // The QImage only wraps the buffer's pixels without copying them, so it has to be used before
    // memory_ is created again.
    const QImage image(memory_.bits(), memory_.width(), memory_.height(), memory_.stride(),
                       QImage::Format_RGB32);
    painter.drawImage(QPoint(0, 0), image);
    // Points at a member, so it stays valid as long as the view; it is null until the first paint
    // gets this far.
    background_dc_ = &memory_;
}

// Qt's event is packed back into a window message, so that WindowProc is the one place that
// handles the mouse.
void CMJGameTableView::OnMouseFace(QMouseEvent& event, uint32_t message) {
    const QPoint at = event.position().toPoint();
    SendMessage(GetSafeHwnd(), message, static_cast<WPARAM>(MouseKeyState(event)),
                MousePointParam(at.x(), at.y()));
}

void CMJGameTableView::OnSize(int width, int height) {
    rebuild_ = 1;
    if (RecordSize(width, height)) {
        if (QWidget* face = widget()) {
            // update() only schedules a paint, so the picture is stretched to the new size before
            // it is drawn.
            face->update();
        }
        StretchBackground();
    }
    if (!buttons_.empty()) {
        LayoutButtons(width, height);
    }
}

void CMJGameTableView::OnCommand(int id) {
    ITableViewGame* game = GetGameSystem();
    // Handled before the check for a game, since asking to see a hand goes through the application
    // and works without one.
    if (id == kIdTableAskToSee) {
        OnAskToSee();
        return;
    }
    if (!game) {
        return;
    }
    switch (id) {
        case kIdTableStart:
            game->OnStartButton();
            break;
        case kIdTablePung:
            game->OnPung();
            break;
        case kIdTableKong:
            game->OnKong();
            break;
        case kIdTableChow:
            game->OnChow();
            break;
        case kIdTableWin:
            game->OnWin();
            break;
        case kIdTablePass:
            game->OnPass();
            break;
        default:
            if (id >= kIdTableExtraFirst && id < kIdTableExtraFirst + 5) {
                game->OnExtraBlock(id - kIdTableExtraFirst);
            }
            break;
    }
}

LRESULT CMJGameTableView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto words = static_cast<uintptr_t>(lParam);
    ITableViewGame* game = GetGameSystem();
    // Worked out for every message but meaningful only for the mouse ones; WM_SIZE reads its two
    // sizes from the same lParam through words.
    const int x = MouseParamX(lParam);
    const int y = MouseParamY(lParam);
    const int flags = static_cast<int>(wParam);
    switch (message) {
        case kMsgStart:
            return OnStart();
        case WM_TIMER:
            if (game) {
                game->OnTableTimer(wParam);
            }
            return 0;
        case kWmMouseMove:
            if (game) {
                cursor_mode_ = game->OnTableMouseMove(flags, x, y);
                ApplyCursorMode();
            }
            return 0;
        case kWmLButtonDown:
            if (game) {
                game->OnTableLButtonDown(flags, x, y);
            }
            return 0;
        case kWmRButtonDown:
            if (game) {
                cursor_mode_ = game->OnTableRButtonDown(flags, x, y);
                if (cursor_mode_ == 2) {
                    ApplyCursorMode();  // a tile picked up: the four-way arrow at once
                }
            }
            return 0;
        case kWmRButtonUp:
            // Releasing the right button is ignored for a looker and while a claim is pending, so
            // a tile can't be played from here in either case.
            if (game && !IsLooker() && game->GetPendingClaim() == 0) {
                cursor_mode_ = game->OnTableRButtonUp(flags, x, y);
            }
            return 0;
        case WM_SIZE:
            OnSize(LoWord(words), HiWord(words));
            return 0;
        case WM_COMMAND:
            if (HiWord(wParam) == BN_CLICKED) {
                OnCommand(LoWord(wParam));
            }
            return 0;
        case WM_DESTROY:
            // The clock is stopped and the game told while the window still exists; the break then
            // lets the base class do its own part.
            StopClock();
            OnTableGameDestroy();
            break;
        default:
            break;
    }
    return CGameTableView::WindowProc(message, wParam, lParam);
}
