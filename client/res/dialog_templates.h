// The dialog templates of the client, in dialog units.
#pragma once

#include "platform/ui/dialog.h"

// Controls of the game message box.
constexpr int kIdBoxIcon = 1012;
constexpr int kIdBoxMessage = 1010;
constexpr int kIdBoxCountDown = 1011;

// Template 143: the game message box, 179 x 71 units in "宋体" 9 points.
const platform::DialogTemplate& GameBoxTemplate();

// Controls of the status window.
constexpr int kIdStatusText = 1009;
constexpr int kIdStatusWaitBar = 1008;

// Template 142: the status window, 207 x 45 units in "宋体" 9 points, no caption: the text
// (1009); the wait bar (1008 at 5, 32, 197 x 9) is made by the window itself, being a
// control of its own kind.
const platform::DialogTemplate& StatusWindowTemplate();

// Controls of the table views: start, ask to see, the five claim buttons (pass, win, kong,
// pung, chow) and the five extra claim blocks (not in the template).
constexpr int kIdTableStart = 1800;
constexpr int kIdTableAskToSee = 1801;
constexpr int kIdTablePass = 1810;
constexpr int kIdTableWin = 1811;
constexpr int kIdTableKong = 1812;
constexpr int kIdTablePung = 1813;
constexpr int kIdTableChow = 1814;
constexpr int kIdTableExtraFirst = 1815;

// Template 140: the table views, 274 x 158 units in "宋体" 9 points; every control starts
// hidden, the claim buttons also disabled.
const platform::DialogTemplate& TableViewTemplate();
