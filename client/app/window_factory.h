// The window-creating operations of the application levels and the services of the window
// system they use. The wiring (client/wiring) implements both over client/ui and platform/ui
// and hands them to the application when it is made; the application includes nothing of
// either.
//
// Box types and answers are the window system's numbers (system_box.h of platform/ui uses
// the same ones).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/app/app_windows.h"
#include "platform/msg/types.h"

class CGameApp;
class ISkinLayer;
class ISkinMenuHost;

// System box types and answers.
constexpr uint32_t kBoxOk = 0x00;
constexpr uint32_t kBoxYesNo = 0x04;
constexpr uint32_t kBoxIconError = 0x10;
constexpr uint32_t kBoxIconInformation = 0x40;
constexpr int kBoxAnswerYes = 6;

class IGameWindowFactory {
public:
    virtual ~IGameWindowFactory() = default;
    // The main frame of `app` with its channel endpoint, not yet shown; null when it cannot
    // be made (nothing is left over then).
    virtual IGameMainWindow* CreateFrameWindow(CGameApp& app, const std::string& title) = 0;
    // The status window, hidden and live, with the skin of `skin_path`; null when it cannot
    // be made.
    virtual std::unique_ptr<ICommStatusWindow> CreateStatusWindow(const std::string& skin_path) = 0;
    // The two empty portrait lists.
    virtual std::unique_ptr<IPortraitImages> CreatePortraitImages() = 0;
    // The game's modal box over `owner`; its answer, with the seconds left in `seconds`.
    virtual int ShowMessageBox(CGameApp& app, platform::HWND owner, const std::string& text,
                               const std::string& ok_text, const std::string& cancel_text,
                               int& seconds, int type, int extra_height, int extra_width,
                               int single_button, int focus_ok) = 0;
    // The game's modeless box over `owner` (opening `address`, signed when `sign`, on OK);
    // it closes the main window when it goes.
    virtual void ShowNoticeBox(CGameApp& app, platform::HWND owner, const std::string& text,
                               const std::string& ok_text, const std::string& cancel_text,
                               const std::string& address, int sign, int seconds, int type,
                               int extra_height, int extra_width, int single_button,
                               int focus_ok) = 0;
    // The window system's own message box; its answer.
    virtual int SystemMessageBox(platform::HWND owner, const std::string& text,
                                 const std::string& caption, uint32_t type) = 0;
    // The player details window of `app`, owned by its main window and hidden; null when
    // it cannot be made.
    virtual std::unique_ptr<IPlayerInfoWindow> CreatePlayerInfoWindow(CGameApp& app) = 0;
    // The modal settings dialog over `owner`, starting from `settings`; true on OK, with
    // the dialog's values in `settings` (untouched otherwise).
    virtual bool RunSettingsDialog(platform::HWND owner, GameSettings& settings) = 0;
};

// A freer of a block posted to a window of the UI thread that went before it took it.
using UiPostedBlockFreer = void (*)(uint32_t message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);

class IGameUiServices {
public:
    virtual ~IGameUiServices() = default;
    // The UI loop until WM_QUIT; its exit code.
    virtual int RunUiLoop() = 0;
    // The primary screen's size in pixels (0 without a screen).
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    // A 96-dpi layout height at the screen's vertical DPI.
    virtual int DpiScaleY(int y) = 0;
    // The wait cursor over the whole application; shown and hidden in pairs (they nest).
    virtual void SetWaitCursor(bool shown) = 0;
    virtual bool SetForegroundWindow(platform::HWND hwnd) = 0;
    virtual void SetPostedBlockFreer(uint32_t message, UiPostedBlockFreer freer) = 0;
    // The skin layer and the skin menu the layout settings call (layout_config.h), alive
    // for the whole run; null: no skin is loaded and the menu chooses nothing.
    virtual ISkinLayer* SkinLayer() { return nullptr; }
    virtual ISkinMenuHost* SkinMenus() { return nullptr; }
};

// The wait cursor while it lives.
class AppWaitCursor {
public:
    explicit AppWaitCursor(IGameUiServices& ui) : ui_(ui) { ui_.SetWaitCursor(true); }
    ~AppWaitCursor() { ui_.SetWaitCursor(false); }
    AppWaitCursor(const AppWaitCursor&) = delete;
    AppWaitCursor& operator=(const AppWaitCursor&) = delete;

private:
    IGameUiServices& ui_;
};
