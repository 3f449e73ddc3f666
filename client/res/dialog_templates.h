// The dialog templates of the client, in dialog units.
#pragma once

#include "platform/ui/dialog.h"

// Controls of the game message box.
constexpr int kIdBoxIcon = 1012;
constexpr int kIdBoxMessage = 1010;
constexpr int kIdBoxCountDown = 1011;

// Template 143: the game message box, 179 x 71 units in "宋体" 9 points.
const platform::DialogTemplate& GameBoxTemplate();
