// The operations bar's button layout, apart from the pane: four buttons (1001 rules,
// 1002 settings, 1003 nothing, 1004 leave) of one size in a pane of width W and height H.
#pragma once

#include <array>

constexpr int kOperateRules = 1001;
constexpr int kOperateSettings = 1002;
constexpr int kOperateThird = 1003;
constexpr int kOperateLeave = 1004;
// The buttons' size until the skin settings are loaded, and for a size the skin leaves 0.
constexpr int kOperateButtonWidth = 50;
constexpr int kOperateButtonHeight = 36;

struct OperateButtonPlace {
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
// Index 0..3: buttons 1001..1004.
using OperateButtonLayout = std::array<OperateButtonPlace, 4>;

// The bar's layout: all at y = (H - h) / 2; the leave button always shows, then the settings
// button, then the rules button, the third only when all four fit; a button that does not fit
// goes to x = W + 10, outside the pane. Gaps split what is left evenly (divisions truncate).
OperateButtonLayout LayoutOperateButtons(int W, int H, int w, int h);
// The layout the bar's base class had (no caller): evenly spread whatever the width, or, for
// layout word 2 on a small screen, stacked at x = 0 in the order 1002, 1004, 1001, 1003.
OperateButtonLayout LayoutOperateButtonsSpread(int W, int H, int w, int h, int layout_word,
                                               bool small_screen);
// The size the bar keeps from a [DLGBAR] value: the construction size for 0 or less, which
// would make the buttons vanish.
inline int OperateButtonSize(int value, int construction) {
    return value > 0 ? value : construction;
}
