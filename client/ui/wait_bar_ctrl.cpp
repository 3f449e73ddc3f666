/*
 * Computes six colours falling off from a peak, moves them one band on at every timer message and
 * paints them as a bar. The control and its widget share one State: SetColors and Rotate write it,
 * and paintEvent reads it, so a change of colour shows at the next repaint. WindowProc asks for
 * that repaint after each rotation. Start needs the window that Create makes, and until SetColors
 * has run all six bands are 0, which is black.
 */
#include "client/ui/wait_bar_ctrl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/msg/message_queue.h"
#include "platform/ui/draw.h"
#include "platform/ui/ui_loop.h"

using namespace platform;

namespace {

class WaitBarWidget : public QWidget {
public:
    explicit WaitBarWidget(std::shared_ptr<CWaitBarCtrl::State> state) : state_(std::move(state)) {
        // Paint fills the whole client area itself, so Qt need not clear it before each paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        RECT client{0, 0, width(), height()};
        CWaitBarCtrl::Paint(painter, client, *state_);
    }

private:
    std::shared_ptr<CWaitBarCtrl::State> state_;
};

uint8_t Channel(COLORREF colour, int channel) {
    switch (channel) {
        case 0:
            return GetRValue(colour);
        case 1:
            return GetGValue(colour);
        default:
            return GetBValue(colour);
    }
}

// One step away from the peak: minus the step, never past the background's value.
COLORREF StepTowards(COLORREF from, COLORREF background, const std::array<int, 3>& steps) {
    int out[3];
    for (int c = 0; c < 3; ++c) {
        int value = Channel(from, c) - steps[c];
        int limit = Channel(background, c);
        // The sign of the step tells on which side the background lies: a positive step falls
        // towards a darker background, so the limit is a lower bound; a negative one rises, so it
        // is an upper bound.
        if (steps[c] > 0 && value < limit) {
            value = limit;
        } else if (steps[c] < 0 && value > limit) {
            value = limit;
        }
        out[c] = value;
    }
    return RGB(static_cast<uint8_t>(out[0]), static_cast<uint8_t>(out[1]),
               static_cast<uint8_t>(out[2]));
}

// A third of the distance per channel, so three steps reach the background or stop just short of
// it: from 0 to 100 the step is -33 and the values run 0, 33, 66, 99. A difference below 3 gives
// step 0, and that channel stays the same in all bands.
std::array<int, 3> Steps(COLORREF foreground, COLORREF background) {
    std::array<int, 3> steps{};
    for (int c = 0; c < 3; ++c) {
        steps[c] = (Channel(foreground, c) - Channel(background, c)) / 3;  // towards zero
    }
    return steps;
}

}  // namespace

CWaitBarCtrl::CWaitBarCtrl() : state_(std::make_shared<State>()) {}

CWaitBarCtrl::~CWaitBarCtrl() = default;

bool CWaitBarCtrl::Create(HWND parent, int x, int y, int width, int height) {
    auto* widget = new WaitBarWidget(state_);
    if (!CreateUi(widget, "", WS_CHILD | WS_VISIBLE, parent)) {
        return false;
    }
    widget->setGeometry(x, y, width, height);
    return true;
}

// Without a window nothing happens and running_ keeps its value. Otherwise running_ tells whether
// the timer could really be set.
void CWaitBarCtrl::Start(uint32_t period_ms) {
    HWND hwnd = GetSafeHwnd();
    if (hwnd == 0) {
        return;
    }
    KillTimer(hwnd, kTimerId);
    running_ = SetTimer(hwnd, kTimerId, period_ms, nullptr) != 0;
}

// The bands stay where they are, so a later Start goes on from the same picture.
void CWaitBarCtrl::Stop() {
    if (GetSafeHwnd() != 0) {
        KillTimer(GetSafeHwnd(), kTimerId);
    }
    running_ = false;
}

// Works outwards from the peak, each band taken from its inner neighbour. A channel of 255 over a
// background of 0 gives 0, 85, 170, 255, 170, 85.
std::array<COLORREF, CWaitBarCtrl::kBands> CWaitBarCtrl::ComputeBands(COLORREF foreground,
                                                                      COLORREF background) {
    std::array<int, 3> steps = Steps(foreground, background);
    std::array<COLORREF, kBands> bands{};
    bands[kPeakBand] = foreground;
    for (int i = kPeakBand - 1; i >= 0; --i) {
        bands[i] = StepTowards(bands[i + 1], background, steps);
    }
    for (int i = kPeakBand + 1; i < kBands; ++i) {
        bands[i] = StepTowards(bands[i - 1], background, steps);
    }
    return bands;
}

void CWaitBarCtrl::SetColors(COLORREF foreground, COLORREF background) {
    state_->foreground = foreground;
    state_->background = background;
    state_->steps = Steps(foreground, background);
    state_->bands = ComputeBands(foreground, background);
    // The bands are back in their unrotated order, so the peak must go back with them or
    // GetPeakBand would point at another colour.
    state_->peak = kPeakBand;
}

COLORREF CWaitBarCtrl::GetForeground() const {
    return state_->foreground;
}

COLORREF CWaitBarCtrl::GetBackground() const {
    return state_->background;
}

COLORREF CWaitBarCtrl::GetBandColor(int band) const {
    // A band outside 0 to 5 reads as 0, which cannot be told from a black band.
    return band >= 0 && band < kBands ? state_->bands[band] : 0;
}

int CWaitBarCtrl::GetPeakBand() const {
    return state_->peak;
}

void CWaitBarCtrl::Rotate() {
    auto& bands = state_->bands;
    if (state_->direction) {
        COLORREF last = bands[kBands - 1];
        // Runs from the far end down, so each colour is copied before it is overwritten; the one
        // pushed out was saved above.
        for (int i = kBands - 1; i > 0; --i) {
            bands[i] = bands[i - 1];
        }
        bands[0] = last;
        state_->peak = (state_->peak + 1) % kBands;
    } else {
        COLORREF first = bands[0];
        for (int i = 0; i < kBands - 1; ++i) {
            bands[i] = bands[i + 1];
        }
        bands[kBands - 1] = first;
        // Adding kBands - 1 steps back by one without a negative remainder: 0 becomes 5.
        state_->peak = (state_->peak + kBands - 1) % kBands;
    }
}

void CWaitBarCtrl::Paint(QPainter& painter, const RECT& client, const State& state) {
    painter.fillRect(QRect(client.left, client.top, client.Width(), client.Height()),
                     ToQColor(state.background));
    // Band i spans a sixth of the right (bottom) edge, the last one up to the edge.
    for (int i = 0; i < kBands; ++i) {
        QRect band;
        if (state.layout) {
            int step = client.right / kBands;
            int left = client.left + step * i;
            // The last band takes what the division leaves over: with left 0 and right 100 the
            // step is 16, so five bands are 16 wide and the last runs from 80 to 100. Below 6
            // pixels the step is 0 and only the last band shows.
            int right = i == kBands - 1 ? client.right : client.left + step * (i + 1);
            band = QRect(left, client.top, right - left, client.Height());
        } else {
            int step = client.bottom / kBands;
            int top = client.top + step * i;
            int bottom = i == kBands - 1 ? client.bottom : client.top + step * (i + 1);
            band = QRect(client.left, top, client.Width(), bottom - top);
        }
        painter.fillRect(band, ToQColor(state.bands[i]));
    }
}

LRESULT CWaitBarCtrl::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        Rotate();
        InvalidateRect(GetSafeHwnd());
        return 0;
    }
    return Default(message, wParam, lParam);
}
