// The dialog templates of the client, in dialog units.
#pragma once

#include "platform/ui/dialog.h"

// Controls of the game message box.
constexpr int kIdBoxIcon = 1012;
constexpr int kIdBoxMessage = 1010;
constexpr int kIdBoxCountDown = 1011;

// Template 143: the game message box, 179 x 71 units in "宋体" 9 points.
const platform::DialogTemplate& GameBoxTemplate();

// Template 141: the main frame's dialog bar, a child across the top of the frame in "宋体" 9
// points, one button high: the placeholder button (1046, 6 x 5 units at the origin, hidden)
// and the "皮肤" button (its place the bar's right end) that opens the skin menu.
constexpr int kIdDlgBarPlaceholder = 1046;
constexpr int kIdDlgBarSkin = 1047;
constexpr int kDlgBarSkinButtonCx = 28;  // units
constexpr int kDlgBarSkinButtonCy = 12;
const platform::DialogTemplate& DialogBarTemplate();

// Controls of the status window.
constexpr int kIdStatusText = 1009;
constexpr int kIdStatusWaitBar = 1008;

// Template 142: the status window, 207 x 45 units in "宋体" 9 points, no caption: the text
// (1009); the wait bar (1008 at 5, 32, 197 x 9) is made by the window itself, being a
// control of its own kind.
const platform::DialogTemplate& StatusWindowTemplate();

// ---- the sliding popups ----
// Shared shape: no caption, a tool window above the others that never takes the focus,
// hidden until the popup shows it.
// Template 267: the quit-ask popup, 125 x 57 units.
constexpr int kIdQuitAskPortrait = 1077;
constexpr int kIdQuitAskCaption = 1078;
constexpr int kIdQuitAskName = 1079;
constexpr int kIdQuitAskAgree = 1080;
constexpr int kIdQuitAskRefuse = 1083;
constexpr int kIdQuitAskReason = 1086;
const platform::DialogTemplate& QuitAskTemplate();

// Template 148: the watch-cards popup, 115 x 41 units.
constexpr int kIdLookOnPortrait = 1016;
constexpr int kIdLookOnName = 1015;
constexpr int kIdLookOnAgree = 1017;
constexpr int kIdLookOnRefuse = 1018;
const platform::DialogTemplate& LookOnRequestTemplate();

// Template 275: the quit-request dialog, 183 x 88 units; the buttons are placed by the dialog.
constexpr int kIdQuitReason = 1084;
constexpr int kIdQuitAsk = 1085;
const platform::DialogTemplate& QuitRequestTemplate();

// Template 274: the hand-result dialog, 236 x 169 units, hidden until shown.
constexpr int kIdResultPortrait = 1033;
constexpr int kIdResultName = 1090;
constexpr int kIdResultSummary = 1091;
constexpr int kIdResultFans = 1092;
constexpr int kIdResultRows = 1093;
constexpr int kIdResultNextSilver = 1815;
const platform::DialogTemplate& HandResultTemplate();
