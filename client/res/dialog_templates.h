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

// ---- the player details and the settings ----
// Template 146: the player details, 105 x 227 units, hidden until shown: the portrait
// (1033), read-only fields with their labels and the links 1035 "刷新" and 1034 "关闭".
constexpr int kIdInfoPortrait = 1033;
constexpr int kIdInfoClose = 1034;
constexpr int kIdInfoRefresh = 1035;
constexpr int kIdInfoName = 1040;
constexpr int kIdInfoNickname = 1042;
constexpr int kIdInfoWealth = 1043;
constexpr int kIdInfoSilver = 1044;
constexpr int kIdInfoExperience = 1045;
constexpr int kIdInfoNetSpeed = 1046;
constexpr int kIdInfoLevel = 1047;
constexpr int kIdInfoDisconnectRate = 1048;
constexpr int kIdInfoScore = 1049;
constexpr int kIdInfoWins = 1050;
constexpr int kIdInfoLosses = 1051;
constexpr int kIdInfoDraws = 1052;
constexpr int kIdInfoWinRate = 1053;
constexpr int kIdInfoFriend = 1054;
constexpr int kIdInfoUnwelcome = 1055;
constexpr int kIdInfoWatching = 1056;
const platform::DialogTemplate& PlayerInfoTemplate();

// Template 145: the settings, 225 x 105 units: the group "打牌设置" with three check boxes
// and the buttons 1 "确定" and 2 "取消".
constexpr int kIdSetQuickCatch = 1088;
constexpr int kIdSetRejectLookOn = 1067;
constexpr int kIdSetSilence = 1032;
const platform::DialogTemplate& GameSettingTemplate();
