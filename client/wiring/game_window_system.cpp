/*
 * Makes the windows and boxes that the application levels ask for through their interfaces, and
 * passes screen, cursor and loop requests on to the platform layer. Frame, status window and
 * player details come back as null when their window cannot be made, with the half-made object
 * already destroyed. The skin layer, the skin menu host and the screenshot host are made with this
 * object and live as long as it does, so the pointers handed out for the first two must not be
 * used after it.
 */
#include "client/wiring/game_window_system.h"

#include "client/app/game_app.h"
#include "client/app/screenshot.h"
#include "client/ui/comm_status_dlg.h"
#include "client/ui/game_msg_box.h"
#include "client/ui/game_setting_dlg.h"
#include "client/ui/player_info_dlg.h"
#include "client/ui/main_frame.h"
#include "client/ui/portrait_images.h"
#include "client/ui/screenshot_host.h"
#include "client/ui/skin_services.h"
#include "platform/ui/screen.h"
#include "platform/ui/system_box.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"

// The application's box numbers are the window system's.
static_assert(kBoxOk == platform::MB_OK && kBoxYesNo == platform::MB_YESNO &&
              kBoxIconError == platform::MB_ICONERROR &&
              kBoxIconInformation == platform::MB_ICONINFORMATION &&
              kBoxAnswerYes == platform::IDYES);

// Shows the wait cursor for as long as it lives. The header only declares the name, so it needs no
// platform cursor type, and the class must stay outside the unnamed namespace to match that
// declaration.
class WaitCursorHolder {
public:
    platform::WaitCursor cursor;
};

CGameWindowSystem::CGameWindowSystem()
    : skin_layer_(std::make_unique<CSkinLayer>()),
      skin_menus_(std::make_unique<CSkinMenuHost>()),
      screenshot_host_(std::make_unique<CScreenshotHost>()) {
    // Registers a plain pointer, so the host must stay alive until the destructor takes it back.
    SetScreenshotHost(screenshot_host_.get());
}

CGameWindowSystem::~CGameWindowSystem() {
    // The destructor's body runs before the members are destroyed, so the registered pointer is
    // cleared while the host still exists.
    SetScreenshotHost(nullptr);
}

ISkinLayer* CGameWindowSystem::SkinLayer() {
    return skin_layer_.get();
}

ISkinMenuHost* CGameWindowSystem::SkinMenus() {
    return skin_menus_.get();
}

IGameMainWindow* CGameWindowSystem::CreateFrameWindow(CGameApp& app, const std::string& title) {
    // The product's frame, with its panes and dialog bar.
    auto* frame = new CMainFrame(app);
    // Handed over before CreateFrame, so the frame already knows the table object while its window
    // is being made.
    frame->SetTableSystem(table_system_);
    if (!frame->CreateFrame(title)) {
        delete frame;
        return nullptr;
    }
    // The caller gets a plain pointer; this object keeps none and does not delete the frame later.
    return frame;
}

std::unique_ptr<ICommStatusWindow> CGameWindowSystem::CreateStatusWindow(
    const std::string& skin_path) {
    auto dialog = std::make_unique<CCommStatusDlg>(skin_path);
    if (!dialog->CreateHidden()) {
        return nullptr;
    }
    return dialog;
}

std::unique_ptr<IPortraitImages> CGameWindowSystem::CreatePortraitImages() {
    return std::make_unique<CPortraitImages>();
}

// Blocks until the box is closed. The seconds go in as the box's time and come back as what was
// left of it, so the caller can carry on with the remainder.
int CGameWindowSystem::ShowMessageBox(CGameApp& app, platform::HWND owner, const std::string& text,
                                      const std::string& ok_text, const std::string& cancel_text,
                                      int& seconds, int type, int extra_height, int extra_width,
                                      int single_button, int focus_ok) {
    CGameMsgBox box(text, ok_text, cancel_text, seconds, type, extra_height, extra_width,
                    single_button, focus_ok, &app);
    const int result = box.DoModal(owner);
    seconds = box.SecondsLeft();
    return result;
}

void CGameWindowSystem::ShowNoticeBox(CGameApp& app, platform::HWND owner, const std::string& text,
                                      const std::string& ok_text, const std::string& cancel_text,
                                      const std::string& address, int sign, int seconds, int type,
                                      int extra_height, int extra_width, int single_button,
                                      int focus_ok) {
    // Create does not wait for an answer, so the box must be on the heap to outlive this call. For
    // the same reason there is no result, and the seconds are passed by value.
    auto* box = new CGameNoticeDlg(text, ok_text, cancel_text, address, sign, seconds, type,
                                   extra_height, extra_width, single_button, focus_ok, &app);
    if (!box->Create(owner)) {
        delete box;  // never shown: nothing posts or deletes it
    }
}

int CGameWindowSystem::SystemMessageBox(platform::HWND owner, const std::string& text,
                                        const std::string& caption, uint32_t type) {
    // The platform prefix is needed here and in the forwarding methods below: the bare name would
    // find the member itself, which would call itself without end.
    return platform::SystemMessageBox(owner, text, caption, type);
}

namespace {

// The details window over the application: the hall's portrait folder and windows.
class AppPlayerInfoWindow : public IPlayerInfoWindow, private IPlayerInfoHost {
public:
    // The dialog gets this object as its host. app_ is declared before dialog_ and so is set
    // first, which lets the dialog call back even while it is being constructed.
    explicit AppPlayerInfoWindow(CGameApp& app) : app_(app), dialog_(*this) {}
    bool Create() { return dialog_.CreateHidden(); }
    void PlaceTopRight(int right, int top) override { dialog_.PlaceTopRight(right, top); }
    void ShowPlayer(const PLAYER_INFO& record) override { dialog_.ShowPlayer(record); }

private:
    // The folder and both windows are asked of the application at each call, so a later change
    // there is seen.
    std::string PortraitDir() override { return app_.GetPortraitDir(); }
    platform::HWND MainWindow() override { return app_.GetMainHwnd(); }
    platform::HWND HallWindow() override { return app_.GetHallWnd(); }

    CGameApp& app_;
    CPlayerInfoDlg dialog_;
};

}  // namespace

// The window keeps a reference to the application, which must therefore outlive it.
std::unique_ptr<IPlayerInfoWindow> CGameWindowSystem::CreatePlayerInfoWindow(CGameApp& app) {
    auto window = std::make_unique<AppPlayerInfoWindow>(app);
    if (!window->Create()) {
        return nullptr;
    }
    return window;
}

// The dialog's values are written back only when it ends with IDOK; with any other result this
// method assigns nothing and returns false.
bool CGameWindowSystem::RunSettingsDialog(platform::HWND owner, GameSettings& settings) {
    CGameSettingDlg dialog(settings);
    if (dialog.DoModal(owner) != platform::IDOK) {
        return false;
    }
    settings = dialog.Settings();
    return true;
}

int CGameWindowSystem::RunUiLoop() {
    return platform::RunUiLoop();
}

int CGameWindowSystem::ScreenWidth() {
    return platform::GetSystemMetrics(platform::SM_CXSCREEN);
}

int CGameWindowSystem::ScreenHeight() {
    return platform::GetSystemMetrics(platform::SM_CYSCREEN);
}

int CGameWindowSystem::DpiScaleY(int y) {
    return platform::DpiScaleY(y);
}

void CGameWindowSystem::SetWaitCursor(bool shown) {
    // Guards the stack, so calls from several threads cannot damage the vector.
    std::lock_guard lock(wait_lock_);
    if (shown) {
        // Shows nest: after two shows and one hide, one holder is left and the wait cursor stays.
        // A hide with nothing shown is ignored.
        wait_cursors_.push_back(std::make_unique<WaitCursorHolder>());
    } else if (!wait_cursors_.empty()) {
        wait_cursors_.pop_back();
    }
}

bool CGameWindowSystem::SetForegroundWindow(platform::HWND hwnd) {
    return platform::SetForegroundWindow(hwnd);
}

void CGameWindowSystem::SetPostedBlockFreer(uint32_t message, UiPostedBlockFreer freer) {
    platform::SetPostedBlockFreer(message, freer);
}
