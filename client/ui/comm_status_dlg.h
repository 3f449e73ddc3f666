// The status window: a small always-on-top window that never takes input, showing one text
// (control 1009) over the skin's background, with the wait bar (control 1008) running while
// it is shown. It lives on the UI thread and is marked live, so it paints and animates while
// that thread sleeps or waits on a request; the communication thread posts its texts here.
//
// Messages:
//   0x8550  wParam a status text block (NewStatusTextBlock) or 0, lParam seconds: with a
//           text, show it and hide after the seconds (0: stays); without, hide. The block is
//           freed here.
//   0x85B4  wParam a text block holding a new skin path (the skin's ini file): reload the
//           background and the wait bar's colours from it. Sent on the UI thread.
//   WM_TIMER 100  the auto-hide timer.
// Skin: [BitmapResource] CommDlgBK (a file beside the skin's ini; it must stay inside that
// folder) stretched over the window, else the button-face colour; [CommColors] WaitBarfg and
// WaitBarbg as "r g b". Without a skin path: no bitmap, the default colours.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "client/app/app_windows.h"
#include "client/res/dialog_templates.h"
#include "client/ui/wait_bar_ctrl.h"
#include "platform/ui/dialog.h"

class CCommStatusDlg : public platform::UiDialog, public ICommStatusWindow {
public:
    static constexpr int kTemplateId = 142;
    static constexpr int kTextControl = kIdStatusText;
    static constexpr uintptr_t kAutoHideTimer = 100;
    static constexpr uint32_t kWaitBarPeriodMs = 200;
    static constexpr uint32_t kMsgSkinPath = kMsgStatusSkinPath;
    static constexpr platform::COLORREF kDefaultForeground = 0x1A462E;  // RGB(46, 70, 26)
    static constexpr platform::COLORREF kDefaultBackground = 0x429473;  // RGB(115, 148, 66)

    // The skin to load when the window is made (the game ini's [SKIN] Path; empty: none).
    explicit CCommStatusDlg(std::string skin_path = std::string());
    ~CCommStatusDlg() override;

    // Makes the window hidden and marks it live; false when it cannot be made.
    bool CreateHidden();

    // ---- ICommStatusWindow ----
    platform::HWND GetStatusHwnd() const override { return GetSafeHwnd(); }
    void DestroyStatusWindow() override { DestroyWindow(); }

    void ShowText(const std::string& text, int seconds);
    void HideText();

    std::string GetText() const;
    const std::string& GetSkinPath() const { return skin_path_; }
    bool HasBackgroundBitmap() const { return !background_->isNull() && background_->width() != 0; }
    uintptr_t GetAutoHideTimer() const { return auto_hide_timer_; }
    CWaitBarCtrl& WaitBar() { return wait_bar_; }

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    bool OnInitDialog() override;
    // Enter and Escape do nothing: the window never closes on its own.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void ReloadSkin();

    CWaitBarCtrl wait_bar_;
    std::string initial_skin_path_;
    std::string skin_path_;
    uintptr_t auto_hide_timer_ = 0;
    // Shared with the background's widget, which may outlive the handle by a turn of Qt's loop.
    std::shared_ptr<QImage> background_;
};
