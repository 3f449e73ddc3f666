// The game's own message boxes: an icon, the message, two buttons with the caller's captions
// and a count-down after which the box answers by itself. The box grows to fit a long
// message. CGameMsgBox is modal and returns the answer; CGameNoticeDlg is modeless, can open
// a web page on OK, and closes the main window (WM_CLOSE) when it goes, however it was
// answered.
//
// Box types: 0 information, 16 error, 48 warning (Cancel and the frame's Close disabled);
// 33 question, 65 information, any other no icon (Cancel enabled). When the count-down
// reaches 0 the box answers Cancel while Cancel is enabled, else OK. Enter and Space act as
// OK anywhere in the box.
//
// A box gets its application when made (null: none): the caption is the application's
// title, the modeless box centres on the main window, closes it when it goes and signs its
// address through the application.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CGameApp;

// Shared by both kinds of box.
class CGameBoxBase : public platform::UiDialog {
public:
    CGameBoxBase(std::string text, std::string ok_text, std::string cancel_text, int seconds,
                 int type, int extra_height, int extra_width, int single_button, int focus_ok,
                 CGameApp* app = nullptr);

    int SecondsLeft() const { return seconds_; }
    const std::string& Text() const { return text_; }
    int BoxType() const { return type_; }
    void SetMessageColor(uint32_t colour) { message_colour_ = colour; }
    int ExtraHeight() const { return extra_height_; }

    // The icon and whether Cancel stays enabled, by box type.
    static platform::StandardIcon IconOfType(int type);
    static bool CancelEnabledForType(int type);

    static constexpr uintptr_t kCountDownTimer = 1;
    static constexpr int kBoxSound = 29014;

protected:
    bool OnInitDialog() override;
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    bool OnKeyDown(uint32_t virtual_key) override;

    virtual void DisableCancel();
    virtual void MeasureText();
    virtual void ApplyExtraHeight();
    virtual void ApplyExtraWidth();
    virtual void ApplySingleButton();
    // After the caption and texts, before the sound (the modeless box centres itself here).
    virtual void Place() { CenterWindow(0); }
    void KillCountDown();

    CGameApp* app_;
    std::string ok_text_;
    std::string cancel_text_;
    std::string text_;
    int focus_ok_;
    int single_button_;
    int extra_height_;
    int extra_width_;
    int seconds_;
    uint32_t message_colour_ = 0;
    uintptr_t timer_id_ = 0;
    int type_;
};

class CGameMsgBox : public CGameBoxBase {
public:
    CGameMsgBox(std::string text, std::string ok_text, std::string cancel_text, int seconds,
                int type, int extra_height, int extra_width, int single_button, int focus_ok,
                CGameApp* app = nullptr);
};

class CGameNoticeDlg : public CGameBoxBase {
public:
    CGameNoticeDlg(std::string text, std::string ok_text, std::string cancel_text,
                   std::string address, int sign, int seconds, int type, int extra_height,
                   int extra_width, int single_button, int focus_ok, CGameApp* app = nullptr);
    // Modeless, owned by the main window; the box deletes itself after its window is gone.
    bool Create(platform::HWND owner);
    const std::string& Address() const { return address_; }
    int Sign() const { return sign_; }

protected:
    void OnOK() override;
    void OnCancel() override;
    void Place() override;
    void PostNcDestroy() override;

private:
    std::string address_;
    int sign_;
};
