// The product's window system: the window factory and the UI services of the application
// levels (client/app/window_factory.h) over the main frame, the boxes and the status window of
// client/ui and the screen, cursor and loop of platform/ui, with the skin layer, the skin menu
// and the screenshot's grab. One object serves the whole run;
// main() makes it before the application and lets it go after.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/window_factory.h"

class WaitCursorHolder;
class CSkinLayer;
class CSkinMenuHost;
class CScreenshotHost;

class MorvaneSystem;

class CGameWindowSystem : public IGameWindowFactory, public IGameUiServices {
public:
    CGameWindowSystem();
    ~CGameWindowSystem() override;

    // The table game object the main frame's table pane attaches (null: a stand-in pane).
    void SetTableSystem(MorvaneSystem* system) { table_system_ = system; }

    // ---- IGameWindowFactory ----
    IGameMainWindow* CreateFrameWindow(CGameApp& app, const std::string& title) override;
    std::unique_ptr<ICommStatusWindow> CreateStatusWindow(const std::string& skin_path) override;
    std::unique_ptr<IPortraitImages> CreatePortraitImages() override;
    int ShowMessageBox(CGameApp& app, platform::HWND owner, const std::string& text,
                       const std::string& ok_text, const std::string& cancel_text, int& seconds,
                       int type, int extra_height, int extra_width, int single_button,
                       int focus_ok) override;
    void ShowNoticeBox(CGameApp& app, platform::HWND owner, const std::string& text,
                       const std::string& ok_text, const std::string& cancel_text,
                       const std::string& address, int sign, int seconds, int type,
                       int extra_height, int extra_width, int single_button,
                       int focus_ok) override;
    int SystemMessageBox(platform::HWND owner, const std::string& text,
                         const std::string& caption, uint32_t type) override;
    std::unique_ptr<IPlayerInfoWindow> CreatePlayerInfoWindow(CGameApp& app) override;
    bool RunSettingsDialog(platform::HWND owner, GameSettings& settings) override;

    // ---- IGameUiServices ----
    int RunUiLoop() override;
    int ScreenWidth() override;
    int ScreenHeight() override;
    int DpiScaleY(int y) override;
    void SetWaitCursor(bool shown) override;
    bool SetForegroundWindow(platform::HWND hwnd) override;
    void SetPostedBlockFreer(uint32_t message, UiPostedBlockFreer freer) override;
    ISkinLayer* SkinLayer() override;
    ISkinMenuHost* SkinMenus() override;

private:
    MorvaneSystem* table_system_ = nullptr;
    // The skin layer, the skin menu and the screenshot's grab, for the whole run (the
    // screenshot host is set process-wide while this object lives).
    std::unique_ptr<CSkinLayer> skin_layer_;
    std::unique_ptr<CSkinMenuHost> skin_menus_;
    std::unique_ptr<CScreenshotHost> screenshot_host_;
    // The wait cursors shown through SetWaitCursor, innermost last.
    std::mutex wait_lock_;
    std::vector<std::unique_ptr<WaitCursorHolder>> wait_cursors_;
};
