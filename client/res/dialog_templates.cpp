/*
 * Describes the client's windows as data: each function returns one template with its id, title,
 * font, size, items and, where given, styles. A template is built on the first call and lives
 * until the program ends, so callers share one constant object and must copy it to change
 * anything. Items carry position and size, and code reaches them by id, so an id must be unique
 * within its template. Most tables are written out, while the player details are computed row by
 * row.
 */
#include "client/res/dialog_templates.h"

using platform::DialogItem;
using platform::DialogItemKind;
using platform::DialogTemplate;

const DialogTemplate& GameBoxTemplate() {
    // The buttons end at 145 and the countdown starts at 150. It is right-aligned, so the last
    // digit stays in place when the number drops from 10 to 9.
    static const DialogTemplate box{
        143,
        "游戏",
        "宋体",
        9,
        179,
        71,
        {
            DialogItem{kIdBoxIcon, DialogItemKind::kIcon, "", 7, 8, 20, 20},
            DialogItem{kIdBoxMessage, DialogItemKind::kStatic, "", 39, 11, 130, 31},
            DialogItem{platform::IDOK, DialogItemKind::kDefaultButton, "确定", 39, 46, 50, 18},
            DialogItem{platform::IDCANCEL, DialogItemKind::kButton, "取消", 95, 46, 50, 18},
            DialogItem{kIdBoxCountDown, DialogItemKind::kStatic, "10", 150, 50, 17, 8,
                       platform::SS_RIGHT},
        }};
    return box;
}

const DialogTemplate& DialogBarTemplate() {
    // The height comes from the skin button's constant, so changing that resizes bar and button
    // together. As a child window the bar needs a parent when it is created.
    static const DialogTemplate bar{
        141,
        "",
        "宋体",
        9,
        0,
        kDlgBarSkinButtonCy,
        {
            DialogItem{kIdDlgBarPlaceholder, DialogItemKind::kButton, "", 0, 0, 6, 5},
            DialogItem{kIdDlgBarSkin, DialogItemKind::kButton, "皮肤", 0, 0,
                       kDlgBarSkinButtonCx, kDlgBarSkinButtonCy},
        },
        platform::WS_CHILD | platform::WS_VISIBLE};
    return bar;
}

const DialogTemplate& StatusWindowTemplate() {
    // The text spans 17 to 191 of 207, leaving nearly equal margins of 17 and 16; a wider text
    // item needs a wider window.
    static const DialogTemplate status{
        142,
        "",
        "宋体",
        9,
        207,
        45,
        {
            DialogItem{kIdStatusText, DialogItemKind::kStatic, "", 17, 12, 174, 18},
        }};
    return status;
}

namespace {

// Shared by the two request popups, which come up while the player may be in the middle of a move.
// The extended styles keep them on top and off the taskbar, and WS_EX_NOACTIVATE keeps a click on
// them from taking the focus from the table.
constexpr uint32_t kPopupStyle = platform::WS_POPUP;
constexpr uint32_t kPopupExStyle =
    platform::WS_EX_TOOLWINDOW | platform::WS_EX_TOPMOST | platform::WS_EX_NOACTIVATE;

}  // namespace

const DialogTemplate& QuitAskTemplate() {
    // Agree and refuse are static items, not buttons, so they bring no button behaviour or IDOK
    // and IDCANCEL results; the code behind the popup has to tell them apart by id. The reason is
    // a read-only edit so that long text can wrap and scroll without being altered.
    static const DialogTemplate popup{
        267,
        "",
        "宋体",
        9,
        125,
        57,
        {
            DialogItem{kIdQuitAskPortrait, DialogItemKind::kBitmap, "", 2, 2, 15, 14},
            DialogItem{kIdQuitAskCaption, DialogItemKind::kStatic, "请求\r\n退出", 4, 41, 20, 16},
            DialogItem{kIdQuitAskName, DialogItemKind::kStatic, "", 27, 8, 92, 10},
            DialogItem{kIdQuitAskAgree, DialogItemKind::kStatic, "同意", 31, 46, 18, 9},
            DialogItem{kIdQuitAskRefuse, DialogItemKind::kStatic, "拒绝", 71, 46, 18, 9},
            DialogItem{kIdQuitAskReason, DialogItemKind::kEdit, "", 24, 19, 96, 22,
                       platform::ES_MULTILINE | platform::ES_READONLY | platform::ES_AUTOVSCROLL},
        },
        kPopupStyle,
        kPopupExStyle};
    return popup;
}

const DialogTemplate& LookOnRequestTemplate() {
    // Built like the quit popup but without a reason, hence 41 high instead of 57. The caption has
    // id -1 because nothing addresses it; a second item with -1 would clash with it.
    static const DialogTemplate popup{
        148,
        "",
        "宋体",
        9,
        115,
        41,
        {
            DialogItem{kIdLookOnPortrait, DialogItemKind::kBitmap, "", 2, 2, 15, 14},
            DialogItem{-1, DialogItemKind::kStatic, "请求\r\n看牌", 4, 25, 20, 16},
            DialogItem{kIdLookOnName, DialogItemKind::kStatic, "", 27, 8, 79, 13},
            DialogItem{kIdLookOnAgree, DialogItemKind::kStatic, "同意", 33, 28, 18, 9},
            DialogItem{kIdLookOnRefuse, DialogItemKind::kStatic, "拒绝", 74, 28, 18, 9},
        },
        kPopupStyle,
        kPopupExStyle};
    return popup;
}

const DialogTemplate& QuitRequestTemplate() {
    // Thirty Chinese characters take 60 bytes in GBK, which fits the 63 bytes SendQuitRequest can
    // carry. The edit item itself sets no limit; the numbers are only in the prompt. ES_WANTRETURN
    // lets Enter start a new line in the reason. IDOK here means leaving by force and IDCANCEL
    // playing on, while asking the others has an id of its own.
    static const DialogTemplate dialog{
        275,
        "请求退出",
        "宋体",
        9,
        183,
        88,
        {
            DialogItem{-1, DialogItemKind::kStatic,
                       "游戏还没结束，强退操作将扣除大量积分。输入理由请求其他玩家同意。"
                       "（最多30个汉字，最多请求2次）",
                       7, 5, 169, 26},
            DialogItem{kIdQuitReason, DialogItemKind::kEdit, "", 7, 32, 169, 22,
                       platform::ES_MULTILINE | platform::ES_WANTRETURN | platform::ES_AUTOVSCROLL},
            DialogItem{kIdQuitAsk, DialogItemKind::kButton, "请求退出", 15, 74, 55, 12},
            DialogItem{platform::IDOK, DialogItemKind::kButton, "强行退出", 85, 74, 53, 12},
            DialogItem{platform::IDCANCEL, DialogItemKind::kButton, "继续游戏", 151, 74, 53, 12},
        }};
    return dialog;
}

const DialogTemplate& HandResultTemplate() {
    // The button meanings are the reverse of the quit dialog's: IDOK plays on and IDCANCEL leaves
    // the game. Code shared by both dialogs must not treat the two results alike. Both lists end
    // at 236, the full width (102 + 134 and 7 + 229), so widening a list means widening the
    // dialog.
    static const DialogTemplate dialog{
        274,
        "麻将",
        "宋体",
        9,
        236,
        169,
        {
            DialogItem{kIdResultPortrait, DialogItemKind::kIcon, "", 11, 11, 20, 20},
            DialogItem{kIdResultName, DialogItemKind::kStatic, "", 32, 13, 76, 8},
            DialogItem{kIdResultSummary, DialogItemKind::kStatic, "", 12, 42, 69, 31},
            DialogItem{kIdResultFans, DialogItemKind::kReportList, "", 102, 7, 134, 71},
            DialogItem{kIdResultRows, DialogItemKind::kReportList, "", 7, 81, 229, 63},
            DialogItem{kIdResultNextSilver, DialogItemKind::kStatic, "下一局基础银：\n2 两", 11, 152,
                       60, 17},
            DialogItem{platform::IDOK, DialogItemKind::kButton, "继续游戏", 91, 151, 50, 18},
            DialogItem{platform::IDCANCEL, DialogItemKind::kButton, "退出游戏", 177, 151, 50, 18},
        },
        platform::WS_POPUP | platform::WS_CAPTION};
    return dialog;
}

const DialogTemplate& TableViewTemplate() {
    // The five claim buttons are 20 wide and stand 27 apart, from 114 to 222, which leaves gaps of
    // 7; the next place in the row would be 249, ending at 269 of 274. The start button has no
    // text in the template.
    static const DialogTemplate table{
        140,
        "",
        "宋体",
        9,
        274,
        158,
        {
            DialogItem{kIdTableStart, DialogItemKind::kButton, "", 115, 120, 55, 18},
            DialogItem{kIdTableAskToSee, DialogItemKind::kButton, "请求看牌", 0, 140, 50, 18},
            DialogItem{kIdTablePass, DialogItemKind::kButton, "过", 114, 82, 20, 18},
            DialogItem{kIdTableWin, DialogItemKind::kButton, "胡", 141, 82, 20, 18},
            DialogItem{kIdTableKong, DialogItemKind::kButton, "豆", 168, 82, 20, 18},
            DialogItem{kIdTablePung, DialogItemKind::kButton, "碰", 195, 82, 20, 18},
            DialogItem{kIdTableChow, DialogItemKind::kButton, "吃", 222, 82, 20, 18},
        }};
    return table;
}

// ---- the player details and the settings ----

const DialogTemplate& PlayerInfoTemplate() {
    // The lambda runs once, on the first call, because the rows are easier to compute than to
    // write out; afterwards the result is as constant as the other templates.
    static const DialogTemplate dialog = [] {
        DialogTemplate made{146,
                            "详细信息",
                            "宋体",
                            9,
                            105,
                            227,
                            {
                                DialogItem{kIdInfoPortrait, DialogItemKind::kBitmap, "", 6, 2, 21, 21},
                                DialogItem{kIdInfoName, DialogItemKind::kEdit, "", 32, 8, 68, 11,
                                           platform::ES_READONLY},
                            },
                            platform::WS_POPUP | platform::WS_CAPTION,
                            platform::WS_EX_TOOLWINDOW};
        // Label and field, one line each, from the nickname down to whom a looker watches.
        const struct {
            const char* label;
            int id;
        } rows[] = {
            {"昵称", kIdInfoNickname},      {"财富等级", kIdInfoWealth},
            {"银子", kIdInfoSilver},        {"级别", kIdInfoLevel},
            {"积分", kIdInfoScore},         {"经验", kIdInfoExperience},
            {"断线率", kIdInfoDisconnectRate}, {"网速", kIdInfoNetSpeed},
            {"赢", kIdInfoWins},            {"输", kIdInfoLosses},
            {"和", kIdInfoDraws},           {"胜率", kIdInfoWinRate},
            {"我的好友", kIdInfoFriend},    {"不受欢迎", kIdInfoUnwelcome},
            {"正在旁观", kIdInfoWatching},
        };
        // Fifteen rows from 28 in steps of 12 put the last at 196, ending at 207, just above the
        // refresh and close items at 212. A sixteenth row would reach 219 and overlap them, so
        // adding one means moving those items and raising the height of 227.
        int y = 28;
        int label_id = -10;  // labels need ids of their own: the dialog keeps items by id
        for (const auto& row : rows) {
            // Label ids run from -10 down to -24, clear of the -1 used elsewhere for plain labels.
            // The offset of 2 and height of 9 make a label end level with its 11-high field.
            made.items.push_back(
                DialogItem{label_id--, DialogItemKind::kStatic, row.label, 5, y + 2, 34, 9});
            // Read-only edits show the values; each field ends at 100, in line with the name field
            // above.
            made.items.push_back(DialogItem{row.id, DialogItemKind::kEdit, "", 40, y, 60, 11,
                                            platform::ES_READONLY});
            // A field is 11 high, so this leaves a gap of 1 between rows.
            y += 12;
        }
        made.items.push_back(DialogItem{kIdInfoRefresh, DialogItemKind::kStatic, "刷新", 24, 212, 18, 9});
        made.items.push_back(DialogItem{kIdInfoClose, DialogItemKind::kStatic, "关闭", 62, 212, 18, 9});
        return made;
    }();
    return dialog;
}

const DialogTemplate& GameSettingTemplate() {
    // The group box spans 5 to 73 and holds three check boxes 17 apart, the last ending at 65; a
    // fourth at 70 would cross its lower edge. WS_VISIBLE, absent from the styles of the result
    // and player dialogs, makes a Windows dialog appear as soon as it is created, so the boxes
    // should get their state during initialisation.
    static const DialogTemplate dialog{
        145,
        "设置",
        "宋体",
        9,
        225,
        105,
        {
            DialogItem{-1, DialogItemKind::kGroupBox, "打牌设置", 7, 5, 211, 68},
            DialogItem{kIdSetQuickCatch, DialogItemKind::kCheckBox,
                       "快速抓牌（可能会泄漏牌张信息，高手之间打牌慎用）", 15, 19, 198, 12},
            DialogItem{kIdSetRejectLookOn, DialogItemKind::kCheckBox, "不接受看牌请求", 15, 36,
                       198, 12},
            DialogItem{kIdSetSilence, DialogItemKind::kCheckBox, "打牌时保持安静", 15, 53, 198, 12},
            DialogItem{platform::IDOK, DialogItemKind::kDefaultButton, "确定", 110, 82, 50, 14},
            DialogItem{platform::IDCANCEL, DialogItemKind::kButton, "取消", 168, 82, 50, 14},
        },
        platform::WS_POPUP | platform::WS_CAPTION | platform::WS_VISIBLE};
    return dialog;
}
