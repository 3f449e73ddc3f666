/*
 * Runs the table's window for the game engine: it turns messages into engine calls, provides the
 * window services the engine asks for and paints the engine's finished frame. Qt's mouse and key
 * events are packed into window messages first, so they end in the same WindowProc as timers and
 * sizes. The first non-empty size of a visible pane triggers the initial update, once; later sizes
 * go straight to the engine. A global host pointer leads the engine back to the pane, set on
 * attaching and cleared on destruction. CreateTablePane chooses between the engine's pane and a
 * window-drawn view.
 */
#include "client/ui/table_pane.h"

#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "client/app/game_app.h"
#include "client/app/game_data.h"
#include "client/hall/hall_records.h"
#include "client/ui/gdi_table_view.h"
#include "client/ui/table_pane_input.h"
#include "engine/core/morvane_system.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/ui/system_box.h"
#include "platform/ui/ui_types.h"

using namespace platform;

namespace {

constexpr uint32_t kMsgStart = 0x85B1;

// Bytes of a GBK text that fit `room` bytes without splitting a double-byte character; the
// text ends at its first NUL or after `size` bytes.
size_t GbkFit(const char* text, size_t size, size_t room) {
    size_t n = 0;
    while (n < size && text[n] != '\0') {
        const auto lead = static_cast<uint8_t>(text[n]);
        size_t width = 1;
        if (lead >= 0x81 && lead <= 0xFE) {
            if (n + 1 >= size || text[n + 1] == '\0') {
                break;  // a lead byte without its trail byte is not a character
            }
            width = 2;
        }
        // With room for 3 bytes, two double-byte characters give 2, not 3: the second one is left
        // out whole.
        if (n + width > room) {
            break;
        }
        n += width;
    }
    return n;
}

// Fills the part of the rectangle that lies on the surface; a surface that is not 32 bits deep is
// left alone. The three colour bytes are stored highest first, then full alpha: 0x00112233 becomes
// 11 22 33 FF in memory.
void FillSurface(Surface& dc, const QRect& rect, uint32_t colour_ref) {
    const QRect area = rect & QRect(0, 0, dc.width(), dc.height());
    if (area.isEmpty() || dc.depth() != 32) {
        return;
    }
    const uint8_t pixel[4] = {static_cast<uint8_t>(colour_ref >> 16),
                              static_cast<uint8_t>(colour_ref >> 8),
                              static_cast<uint8_t>(colour_ref), 0xFF};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uint8_t* row = dc.row(y) + area.left() * 4;
        for (int x = 0; x < area.width(); ++x) {
            std::memcpy(row + x * 4, pixel, 4);
        }
    }
}

// The callback receives only a window handle, so the pane is looked up anew; a handle that does
// not lead to such a pane is ignored.
void PaneTimerProcedure(HWND hwnd, uint32_t, uintptr_t, uint32_t) {
    if (auto* pane = dynamic_cast<CZqGameTableView*>(UiWindow::FromHandle(hwnd))) {
        pane->OnTimerProcedure();
    }
}

Qt::CursorShape ShapeOf(int32_t cursor) {
    switch (cursor) {
        case 32649:
            return Qt::PointingHandCursor;
        case 32646:
            return Qt::SizeAllCursor;
        case 32514:
            return Qt::WaitCursor;
        // An id without a case above, 0 included, gives the arrow.
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

// CGameTableView ------------------------------------------------------------------------------

CGameTableView::CGameTableView(TablePaneParts parts)
    : CGameFormView(parts.app), parts_(std::move(parts)) {
    // The parameter has been moved from by now, so the body reads the member. The base class could
    // still take parts.app from the parameter because bases are initialised before members.
    if (parts_.before_hide) {
        SetBeforeHide(parts_.before_hide);
    }
}

CGameTableView::~CGameTableView() = default;

void CGameTableView::StartClock() {
    HWND hwnd = GetSafeHwnd();
    // A running clock is stopped first, so a new start always begins a full interval. The id 0
    // means that no clock runs.
    if (clock_timer_id_ != 0) {
        KillTimer(hwnd, clock_timer_id_);
    }
    clock_timer_id_ = static_cast<uint32_t>(SetTimer(hwnd, kClockTimerId, kClockInterval, nullptr));
}

void CGameTableView::StopClock() {
    if (clock_timer_id_ != 0) {
        KillTimer(GetSafeHwnd(), clock_timer_id_);
        clock_timer_id_ = 0;
    }
}

void CGameTableView::RestartClock() {
    // Unlike StartClock, this begins a new interval only for a clock that is already running.
    if (clock_timer_id_ == 0) {
        return;
    }
    HWND hwnd = GetSafeHwnd();
    KillTimer(hwnd, clock_timer_id_);
    clock_timer_id_ = static_cast<uint32_t>(SetTimer(hwnd, clock_timer_id_, kClockInterval, nullptr));
}

// Writes the name straight into the seat panel's own field, found by the side on which the chair
// is shown, and then has that seat redrawn. The length of the field comes from the panel.
void CGameTableView::SetSeatName(const PLAYER_INFO& player, const char* name, size_t size) {
    ITableViewSeats* seats = GetSeatPanel();
    if (!seats) {
        return;
    }
    const int side = seats->ChairToSide(player.chair);
    size_t room = 0;
    char* field = seats->SeatNameField(side, &room);
    if (!field || room == 0) {
        LogPrintf("table pane: no seat record for chair %d (side %d)", player.chair, side);
        return;
    }
    // One byte is kept back for the end of the text. Zeroing the whole rest also removes what a
    // longer earlier name left behind.
    const size_t n = GbkFit(name, size, room - 1);
    std::memcpy(field, name, n);
    std::memset(field + n, 0, room - n);
    seats->RedrawSeat(side);
}

void CGameTableView::OnPlayerSit(const PLAYER_INFO& player) {
    SetSeatName(player, player.name, sizeof player.name);
}

void CGameTableView::OnPlayerLeave(const PLAYER_INFO& player) {
    // Size 0 copies nothing, so the entire field is zeroed.
    SetSeatName(player, "", 0);
}

void CGameTableView::OnTablePlayers() {
    if (ITableViewSeats* seats = GetSeatPanel()) {
        seats->LoadPlayers();
    }
}

void CGameTableView::ResetTable() {
    StopClock();
}

void CGameTableView::OnHandResult() {
    if (ITableViewGame* game = GetGameSystem()) {
        game->PrepareNextHand();
    }
}

void CGameTableView::DrawBackground(Surface& dc, const QRect& rect) {
    // The plain colour serves until StretchBackground has made a picture of the pane's size. After
    // that the source and target positions are the same, so a partial repaint joins the rest
    // without a seam.
    if (stretched_.empty()) {
        FillSurface(dc, rect, table_color_);
        return;
    }
    CopyRect(dc, rect.left(), rect.top(), rect.width(), rect.height(), stretched_, rect.left(),
             rect.top());
}

void CGameTableView::SetBackgroundPicture(const Surface& picture) {
    background_ = picture;
}

// Returns 1 only when a new copy was made. Without a picture the previous copy stays; with a
// picture but no usable size the copy is released first, and the background falls back to the
// plain colour.
int CGameTableView::StretchBackground() {
    if (background_.empty()) {
        return 0;
    }
    stretched_.Release();
    if (width_ <= 0 || height_ <= 0 || !stretched_.Create(width_, height_, 32)) {
        return 0;
    }
    StretchHalftone(stretched_, 0, 0, width_, height_, background_, 0, 0, background_.width(),
                    background_.height());
    return 1;
}

void CGameTableView::ApplyCursorMode() {
    if (QWidget* face = widget()) {
        face->setCursor(cursor_mode_ == 1   ? Qt::PointingHandCursor
                        : cursor_mode_ == 2 ? Qt::SizeAllCursor
                                            : Qt::ArrowCursor);
    }
}

// CZqGameTableView ----------------------------------------------------------------------------

CZqGameTableView::CZqGameTableView(TablePaneParts parts) : CGameTableView(std::move(parts)) {}

CZqGameTableView::~CZqGameTableView() {
    if (GetSafeHwnd() != 0) {
        DestroyWindow();  // WM_DESTROY (the engine's shutdown) while the pane is whole
    }
    // Needed for a pane whose window was never made or is already gone; after WM_DESTROY has done
    // the work, this call changes nothing.
    ReleaseHost();
}

void CZqGameTableView::ReleaseHost() {
    // The pointer is cleared only while it still names this pane, so a newer pane that has
    // installed itself keeps its place.
    if (host_installed_ && &GetEngineHost() == this) {
        SetEngineHost(nullptr);
    }
    host_installed_ = false;
}

int CZqGameTableView::AttachGameSystem(MorvaneSystem* system) {
    if (!system) {
        return 0;
    }
    // The engine reaches its host from its first hook on.
    SetEngineHost(this);
    host_installed_ = true;
    // The host was installed beforehand, so a refusal has to take it back.
    if (!AttachSystem(system)) {
        ReleaseHost();
        return 0;
    }
    return 1;
}

void CZqGameTableView::OnInitialUpdate() {
    EngineView::OnInitialUpdate();
}

int CZqGameTableView::OnStart() {
    if (!system()) {
        return 0;
    }
    return EngineView::OnStart();
}

void CZqGameTableView::OnTimer(uintptr_t id) {
    OnTimerMessage(static_cast<int32_t>(id));
}

void CZqGameTableView::OnDraw(QPainter& painter, const QRect& exposed) {
    ++paints_;
    MorvaneSystem* engine = system();
    const Surface* frame = nullptr;
    // Outside this state the frame stays null and the exposed area is painted black.
    if (engine && !engine->shut_down() && engine->screen_ready()) {
        frame = engine->output();
    }
    if (!frame || frame->empty() || frame->depth() != 32) {
        painter.fillRect(exposed, Qt::black);
        return;
    }
    // The finished frame as it is: a picture over the engine's own bytes, alpha ignored.
    const QImage image(frame->bits(), frame->width(), frame->height(), frame->stride(),
                       QImage::Format_RGB32);
    // The smaller of the device and the frame in each direction limits the copy, so no pixel
    // outside the frame is read: a device 1000 wide on a frame 1024 wide shows 1000 columns.
    const QRect device(0, 0, std::min(engine->device_width(), frame->width()),
                       std::min(engine->device_height(), frame->height()));
    const QRect copy = exposed & device;
    if (!copy.isEmpty()) {
        painter.drawImage(copy.topLeft(), image, copy);
    }
    // What lies beyond the frame (the pane larger than the screen for a moment) is black.
    QRegion rest = QRegion(exposed) - QRegion(copy);
    for (const QRect& r : rest) {
        painter.fillRect(r, Qt::black);
    }
}

bool CZqGameTableView::PreTranslateMessage(const MSG& msg) {
    if (msg.message >= kWmKeyFirst && msg.message <= kWmKeyLast && msg.hwnd == GetSafeHwnd()) {
        // The key is sent at once and reported as handled, so the caller need not dispatch it
        // again. Keys meant for other windows take the normal way.
        SendMessage(GetSafeHwnd(), msg.message, msg.wParam, msg.lParam);
        return true;
    }
    return false;
}

void CZqGameTableView::OnPaintFace(QPainter& painter, const QRect& exposed) {
    OnDraw(painter, exposed);
}

void CZqGameTableView::OnMouseFace(QMouseEvent& event, uint32_t message) {
    const QPoint at = event.position().toPoint();
    const WPARAM flags = static_cast<WPARAM>(MouseKeyState(event));
    const LPARAM point = MousePointParam(at.x(), at.y());
    HWND hwnd = GetSafeHwnd();
    // A move is preceded by the set-cursor message, the order in which Windows itself delivers the
    // two.
    if (message == kWmMouseMove) {
        SendMessage(hwnd, kWmSetCursor, hwnd, 0);
    }
    SendMessage(hwnd, message, flags, point);
}

void CZqGameTableView::OnKeyFace(QKeyEvent& event, bool key_up) {
    MSG msg;
    msg.hwnd = GetSafeHwnd();
    msg.message = key_up ? kWmKeyUp : kWmKeyDown;
    // KeyMessage fills in both parameters; a key for which it returns false is dropped.
    if (KeyMessage(event, key_up, &msg.wParam, &msg.lParam)) {
        PreTranslateMessage(msg);
    }
}

void CZqGameTableView::OnShowFace() {
    QWidget* face = widget();
    // A size that arrived while the widget was hidden was ignored by OnPaneSize, so the first
    // showing supplies it from the widget.
    if (!initial_update_done_ && face && face->isVisible()) {
        FirstRealSize(face->width(), face->height());
    }
}

void CZqGameTableView::FirstRealSize(int width, int height) {
    // An empty size does not count as the first one; the pane goes on waiting.
    if (width <= 0 || height <= 0) {
        return;
    }
    // Set before the calls below, so a size message that arrives during them takes the ordinary
    // path and cannot start a second initial update.
    initial_update_done_ = true;
    width_ = width;
    height_ = height;
    // The engine learns the size before the initial update runs.
    EngineView::OnSize(width, height);
    OnInitialUpdate();
}

void CZqGameTableView::OnPaneSize(int width, int height) {
    if (!initial_update_done_) {
        QWidget* face = widget();
        if (face && face->isVisible()) {
            FirstRealSize(width, height);
        }
        return;
    }
    // Recorded as they come, equal and empty sizes too; the engine follows once it has a
    // screen.
    width_ = width;
    height_ = height;
    EngineView::OnSize(width, height);
}

LRESULT CZqGameTableView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // For sizes and keys the parameter holds two 16-bit halves. A pane of 800 by 600 arrives as
    // 0x02580320: the low half is the width, the high half the height.
    const auto words = static_cast<uintptr_t>(lParam);
    switch (message) {
        case kMsgStart:
            // The day log shows where the welcome reached, for runs watched from outside.
            LogPrintf("table pane: welcome broadcast");
            return OnStart();
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case kWmSetCursor:
            // Without an attached system the cursor stays as it is, but the message still counts
            // as handled.
            if (system()) {
                OnSetCursor();
            }
            return 0;
        case kWmMouseMove:
            OnMouseMove(static_cast<int32_t>(wParam), MouseParamX(lParam), MouseParamY(lParam));
            return 0;
        case kWmLButtonDown:
            OnLButtonDown(static_cast<int32_t>(wParam), MouseParamX(lParam), MouseParamY(lParam));
            return 0;
        case kWmLButtonDblClk:
            OnLButtonDblClk(static_cast<int32_t>(wParam), MouseParamX(lParam),
                            MouseParamY(lParam));
            return 0;
        case kWmLButtonUp:
            OnLButtonUp(static_cast<int32_t>(wParam), MouseParamX(lParam), MouseParamY(lParam));
            return 0;
        case kWmRButtonDown:
            OnRButtonDown(static_cast<int32_t>(wParam), MouseParamX(lParam), MouseParamY(lParam));
            return 0;
        case kWmRButtonUp:
            OnRButtonUp(static_cast<int32_t>(wParam), MouseParamX(lParam), MouseParamY(lParam));
            return 0;
        case kWmMButtonDown:
        case kWmMButtonUp:
        case kWmMouseWheel:
            return 0;  // the table takes neither the middle button nor the wheel
        case kWmKeyDown:
            OnKeyDown(static_cast<int32_t>(wParam), LoWord(words), HiWord(words));
            return 0;
        case kWmKeyUp:
            OnKeyUp(static_cast<int32_t>(wParam), LoWord(words), HiWord(words));
            return 0;
        case WM_SIZE:
            OnPaneSize(LoWord(words), HiWord(words));
            return 0;
        case WM_DESTROY:
            // The engine shuts down while it can still reach its host; only then is the pointer
            // cleared. The message then goes on to the base class, unlike the cases that return.
            OnDestroy();
            ReleaseHost();
            break;
        default:
            break;
    }
    return CGameTableView::WindowProc(message, wParam, lParam);
}

::RECT CZqGameTableView::GetWindowRect() {
    // The engine's interface uses the global RECT, a different type from the platform's, hence the
    // copy field by field.
    platform::RECT r{};
    platform::GetWindowRect(GetSafeHwnd(), &r);
    return ::RECT{r.left, r.top, r.right, r.bottom};
}

::POINT CZqGameTableView::GetCursorPos() {
    // A probe, when set, replaces the real mouse. Either way the point is in screen coordinates.
    if (cursor_probe_) {
        return cursor_probe_();
    }
    const QPoint at = QCursor::pos();
    return ::POINT{at.x(), at.y()};
}

// With `procedure` set the timer calls PaneTimerProcedure, which ends in OnTimerProcedure; without
// it the timer arrives as WM_TIMER and ends in OnTimer.
void CZqGameTableView::SetWindowTimer(int32_t id, uint32_t interval, bool procedure) {
    SetTimer(GetSafeHwnd(), static_cast<uintptr_t>(id), interval,
             procedure ? PaneTimerProcedure : nullptr);
}

int CZqGameTableView::KillWindowTimer(int32_t id) {
    return KillTimer(GetSafeHwnd(), static_cast<uintptr_t>(id)) ? 1 : 0;
}

void CZqGameTableView::InvalidateWindow(const ::RECT& rect) {
    if (QWidget* face = widget()) {
        // QRect takes a width, not a right edge: edges 10 and 110 become 100. The update only
        // queues a paint, so several requests may be merged into one.
        face->update(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
    }
}

void CZqGameTableView::showMessageBox(const std::string& text, const std::string& title,
                                      BoxIcon icon) {
    uint32_t type = MB_OK;
    switch (icon) {
        case BoxIcon::kError:
            type |= MB_ICONERROR;
            break;
        case BoxIcon::kWarning:
            type |= MB_ICONWARNING;
            break;
        case BoxIcon::kInformation:
            type |= MB_ICONINFORMATION;
            break;
        case BoxIcon::kNone:
            break;
    }
    // A box supplied with the parts replaces the system's; both receive the same owner and flags.
    if (parts_.message_box) {
        parts_.message_box(GetSafeHwnd(), text, title, type);
    } else {
        SystemMessageBox(GetSafeHwnd(), text, title, type);
    }
}

bool CZqGameTableView::isMainWindowVisible() {
    // A supplied test decides alone. Otherwise the top-level window around the pane is asked: a
    // minimised one counts as not visible, and so does a pane without a widget.
    if (parts_.is_main_window_visible) {
        return parts_.is_main_window_visible();
    }
    QWidget* face = widget();
    QWidget* top = face ? face->window() : nullptr;
    return top && top->isVisible() && !top->isMinimized();
}

void CZqGameTableView::requestQuit() {
    // This only posts the request; the caller runs on until the message loop reads it.
    PostQuitMessage(0);
}

void CZqGameTableView::stopTimers() {
    StopTimers();
}

void CZqGameTableView::setCursor(int32_t cursor) {
    // The engine's own id is kept even when there is no widget to show the shape.
    engine_cursor_ = cursor;
    if (QWidget* face = widget()) {
        face->setCursor(ShapeOf(cursor));
    }
}

void CZqGameTableView::warpCursor(int32_t x, int32_t y) {
    // A screen point: the engine adds the window origin it was given.
    QCursor::setPos(x, y);
}

void CZqGameTableView::addChatLine(const std::string& line) {
    // The supplied sink comes first, then the application; with neither the line is dropped.
    if (parts_.add_chat_line) {
        parts_.add_chat_line(line);
    } else if (CGameApp* app = GetApp()) {
        app->AddChatLine(line);
    }
}

// CMJGameTableView2 ---------------------------------------------------------------------------

CMJGameTableView2::CMJGameTableView2(TablePaneParts parts) : CZqGameTableView(std::move(parts)) {
    SetEarlyScreen(1);
}

CMJGameTableView2::~CMJGameTableView2() = default;

void CMJGameTableView2::LayoutButtons(int, int) {
    if (parts_.game_data) {
        (void)parts_.game_data->GetLayoutTablePaneWidth();
    }
    // The game places its own tool bar, so the size passed in is not used.
    if (ITableViewGame* game = GetGameSystem()) {
        game->LayoutToolBar();
    }
}

void CMJGameTableView2::EnableClaimButton(int, int) {
    // This pane has no claim button windows: the table game draws its own.
}

void CMJGameTableView2::OnTableGameDestroy() {
    if (ITableViewGame* game = GetGameSystem()) {
        game->OnTableViewDestroy();
    }
}

void CMJGameTableView2::CreateFonts() {
    font1_ = std::make_unique<QFont>(QString::fromUtf8("楷体_GB2312"));
    // Heights are given in pixels, not points, so the text keeps its size on the table whatever
    // the screen's resolution setting.
    font1_->setPixelSize(16);
    font1_->setWeight(QFont::Bold);
    font1_->setStyleStrategy(QFont::PreferDefault);
    font2_ = std::make_unique<QFont>(QString::fromUtf8("System"));
    font2_->setPixelSize(40);
    font2_->setWeight(QFont::Bold);
    font2_->setStretch(QFont::Unstretched);
}

void CMJGameTableView2::LoadTableSkin() {
    // The two parts are independent: a missing game does not keep the banker marker from being
    // loaded.
    if (ITableViewGame* game = GetGameSystem()) {
        game->LoadTableSkin();
    }
    if (ITableViewSeats* seats = GetSeatPanel()) {
        seats->LoadBankerMarker();
    }
}

// The left cell ---------------------------------------------------------------------------------

std::unique_ptr<CGameTableView> CreateTablePane(int view_kind, HWND parent, TablePaneParts parts) {
    if (view_kind == 1) {
        auto view = std::make_unique<CMJGameTableView>(std::move(parts));
        if (!view->CreatePane(parent, false, "CMJGameTableView")) {
            LogPrintf("table pane: the window-drawn view could not be made");
            return nullptr;
        }
        // This view gets its initial update right here; the engine's pane below waits for its
        // first real size instead.
        view->OnInitialUpdate();
        return view;
    }
    // Read before the next line moves the parts away.
    MorvaneSystem* system = parts.system;
    auto pane = std::make_unique<CMJGameTableView2>(std::move(parts));
    if (!pane->CreatePane(parent, false, "CMJGameTableView2")) {
        LogPrintf("table pane: the engine's pane could not be made");
        return nullptr;
    }
    // A refusal is only logged and the pane is still returned: null means that no window could be
    // made, not that the game is missing.
    if (system && !pane->AttachGameSystem(system)) {
        LogPrintf("table pane: the table game refused the pane");
    }
    return pane;
}
