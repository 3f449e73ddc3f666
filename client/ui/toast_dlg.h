// Sliding popups: small windows that rise from the bottom of the work area, stay for their
// hold time and sink away again, never taking the focus (the window in front stays in front).
//
// CToastDlg is the base: made on the heap, it deletes itself once its window is gone. Timer
// 10 moves it 5 pixels every 20 ms; timer 100 is the hold. The tick that reaches the full
// height moves the window there and starts the hold. A process-wide count of open popups
// shifts each new popup 10 pixels further left.
//
// The two question popups, CQuitAskDlg (template 267: another player asks to quit) and
// CLookOnRequestDlg (template 148: a looker-on asks to see the tiles), show the asker's
// portrait and name and two links; an answer plays sound 29010 (straight from the resources),
// starts the sinking and posts the answer to the receiving window: wParam the asker's user id,
// lParam 1 agree or 0 refuse.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/ui/gradient.h"
#include "client/ui/hyperlink.h"
#include "platform/ui/dialog.h"

// What the question popups need to know of the asking player.
class IPopupPlayers {
public:
    virtual ~IPopupPlayers() = default;
    virtual std::string PlayerName(int user_id) = 0;  // UTF-8
    virtual int PortraitId(int user_id) = 0;
    // The hall's portrait folder, ending with '/'; empty when unknown.
    virtual std::string PortraitDir() = 0;
    // A portrait file read as the application reads portraits; null when missing or not a
    // picture.
    virtual QImage LoadPortrait(const std::string& path);
};

class CToastDlg : public platform::UiDialog {
public:
    static constexpr uintptr_t kSlideTimer = 10;
    static constexpr uintptr_t kHoldTimer = 100;
    static constexpr uint32_t kSlideMs = 20;
    static constexpr int kSlideStep = 5;

    explicit CToastDlg(const platform::DialogTemplate& dialog_template);
    ~CToastDlg() override;

    void RaiseBottom(int pixels) { work_.bottom -= pixels; }
    void SetLeft(int x) { left_ = x; }
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void SetHoldSeconds(int seconds) { hold_ms_ = seconds * 1000; }
    void SetTopColour(platform::COLORREF colour) { top_colour_ = colour; }
    void SetBottomColour(platform::COLORREF colour) { bottom_colour_ = colour; }
    // Makes the window (hidden until the first tick) and starts rising; the foreground window
    // is brought back to the front. A popup whose controls reach below its height grows to
    // hold them. False when the window cannot be made: nothing is shown and
    // the caller still owns the object.
    bool Show(platform::HWND foreground);
    // Sinks from now on.
    void StartClosing();

    static int OpenCount();
    const platform::RECT& WorkArea() const { return work_; }
    int Left() const { return left_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int HoldMs() const { return hold_ms_; }
    bool IsSlidingIn() const { return sliding_in_; }
    // Left, top, right, bottom of the window as it slides.
    const platform::RECT& CurrentRect() const { return rect_; }
    const CGradient& Gradient() const { return gradient_; }

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    bool PaintBackground(QPainter& painter) override;
    void PostNcDestroy() override;
    void OnSlideTick();
    void MoveToRect();

    platform::RECT work_;
    int left_ = 0;
    int width_ = 240;
    int height_ = 120;
    int hold_ms_ = 3000;
    bool sliding_in_ = true;
    platform::RECT rect_;
    platform::COLORREF top_colour_ = 0;
    platform::COLORREF bottom_colour_ = 0xffffff;
    CGradient gradient_;
    bool counted_ = false;
};

// The part both question popups share.
class CAskToastDlg : public CToastDlg {
public:
    static constexpr int kDefaultPortraitBitmap = 162;
    static constexpr int kAnswerSound = 29010;

    struct Ids {
        int portrait, name, agree, refuse;
    };
    CAskToastDlg(const platform::DialogTemplate& dialog_template, Ids ids, uint32_t answer,
                 IPopupPlayers& players, platform::HWND receiver, int user_id);

    int UserId() const { return user_id_; }
    platform::HWND Receiver() const { return receiver_; }
    // Whether the portrait control shows the asker's own picture (else bitmap 162).
    bool ShowsOwnPortrait() const { return own_portrait_; }
    CHyperLink& NameLink() { return name_; }
    CHyperLink& AgreeLink() { return agree_; }
    CHyperLink& RefuseLink() { return refuse_; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void Answer(bool agree);

    Ids ids_;
    uint32_t answer_;
    IPopupPlayers& players_;
    platform::HWND receiver_;
    int user_id_;
    bool own_portrait_ = false;
    CHyperLink name_;
    CHyperLink agree_;
    CHyperLink refuse_;
};

class CQuitAskDlg : public CAskToastDlg {
public:
    static constexpr uint32_t kMsgQuitAnswer = 0x8D20;
    static constexpr int kAskSound = 29015;
    static constexpr platform::COLORREF kColour = 0x808000;

    // The reason: the server's 64-byte field (GBK), read up to its first NUL.
    CQuitAskDlg(IPopupPlayers& players, platform::HWND receiver, int user_id,
                std::string_view reason_gbk);

    // The frame's settings: both colours 0x808000, 200 x 105 pixels scaled to the screen,
    // a hold of 30 s.
    void ApplyFrameSettings();
    const std::string& Reason() const { return reason_; }  // UTF-8

protected:
    bool OnInitDialog() override;

private:
    std::string reason_;
};

class CLookOnRequestDlg : public CAskToastDlg {
public:
    static constexpr uint32_t kMsgLookOnAnswer = 0x867A;

    CLookOnRequestDlg(IPopupPlayers& players, platform::HWND receiver, int user_id);
};
