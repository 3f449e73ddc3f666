/*
 * Computes the button places by plain arithmetic: both layouts start with all four buttons parked
 * beyond the right edge and then move in those that are to show.
 */
#include "client/ui/operate_layout.h"

#include <cstddef>

namespace {

OperateButtonLayout Outside(int W, int H, int w, int h) {
    OperateButtonLayout layout;
    for (int i = 0; i < 4; ++i) {
        layout[static_cast<size_t>(i)] = {kOperateRules + i, W + 10, (H - h) / 2, w, h};
    }
    return layout;
}

}  // namespace

OperateButtonLayout LayoutOperateButtons(int W, int H, int w, int h) {
    OperateButtonLayout layout = Outside(W, H, w, h);
    auto& rules = layout[0].x;
    auto& settings = layout[1].x;
    auto& third = layout[2].x;
    auto& leave = layout[3].x;
    if (W < w) {
        // Not even one button fits, so this one starts at the left edge and runs past the right.
        leave = 0;
    } else if (W < 2 * w) {
        leave = (W - w) / 2;
    } else if (W < 3 * w) {
        // For W = 130 and w = 50, g is 10: settings at 10, leave at 70, and 10 left over at the
        // right.
        const int g = (W - 2 * w) / 3;
        settings = g;
        leave = w + 2 * g;
    } else if (W < 4 * w) {
        const int g = (W - 3 * w) / 4;
        rules = g;
        settings = w + 2 * g;
        leave = 2 * w + 3 * g;
    } else {
        const int g = (W - 4 * w) / 5;
        rules = g;
        settings = w + 2 * g;
        third = 2 * w + 3 * g;
        leave = 3 * w + 4 * g;
    }
    return layout;
}

OperateButtonLayout LayoutOperateButtonsSpread(int W, int H, int w, int h, int layout_word,
                                               bool small_screen) {
    OperateButtonLayout layout = Outside(W, H, w, h);
    if (layout_word == 2 && small_screen) {
        const int order[4] = {kOperateSettings, kOperateLeave, kOperateRules, kOperateThird};
        for (int row = 0; row < 4; ++row) {
            // Subtracting the first id turns an id into its index, so 1004 becomes 3.
            OperateButtonPlace& place = layout[static_cast<size_t>(order[row] - kOperateRules)];
            place.x = 0;
            place.y = row * h;
        }
        return layout;
    }
    // Negative when the pane is too narrow: W = 150 and w = 50 give -10, and neighbours overlap by
    // 10.
    const int g = (W - 4 * w) / 5;
    for (int i = 0; i < 4; ++i) {
        layout[static_cast<size_t>(i)].x = i * w + (i + 1) * g;
    }
    return layout;
}
