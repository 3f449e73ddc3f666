// The wait bar: six bands side by side, a peak of the foreground colour fading towards the
// background on both sides (three steps to the left, two to the right); each tick of timer 1
// moves every colour one band to the right, the last one wrapping to the first, so the peak
// travels across the bar.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"

class QPainter;

class CWaitBarCtrl : public platform::UiWindow {
public:
    static constexpr int kBands = 6;
    static constexpr int kPeakBand = 3;
    static constexpr uintptr_t kTimerId = 1;

    CWaitBarCtrl();
    ~CWaitBarCtrl() override;

    // A child of `parent` at (x, y, width, height) of its client area, in pixels.
    bool Create(platform::HWND parent, int x, int y, int width, int height);

    // Timer 1 of the control, set again with the period.
    void Start(uint32_t period_ms);
    void Stop();
    bool IsRunning() const { return running_; }
    // Stores both colours and computes the bands; repainted at the next tick or paint.
    void SetColors(platform::COLORREF foreground, platform::COLORREF background);

    platform::COLORREF GetForeground() const;
    platform::COLORREF GetBackground() const;
    platform::COLORREF GetBandColor(int band) const;
    // Where the foreground colour stands now.
    int GetPeakBand() const;

    // The six band colours of SetColors, left to right, before any rotation.
    static std::array<platform::COLORREF, kBands> ComputeBands(platform::COLORREF foreground,
                                                               platform::COLORREF background);

    struct State {
        platform::COLORREF foreground = 0;
        platform::COLORREF background = 0xFFFFFF;
        std::array<platform::COLORREF, kBands> bands{};
        int peak = kPeakBand;
        int layout = 1;              // bands side by side (0 would stack them)
        int direction = 1;           // bands move rightwards (0 would move them leftwards)
        std::array<int, 3> steps{};  // red, green, blue
    };

    // Fills the rectangle with the background and draws the bands over it.
    static void Paint(QPainter& painter, const platform::RECT& client, const State& state);

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    void Rotate();

    // Shared with the widget, which may outlive the handle by a turn of Qt's loop.
    std::shared_ptr<State> state_;
    bool running_ = false;
};
