#include "client/res/dialog_templates.h"

using platform::DialogItem;
using platform::DialogItemKind;
using platform::DialogTemplate;

const DialogTemplate& GameBoxTemplate() {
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

const DialogTemplate& StatusWindowTemplate() {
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

const DialogTemplate& TableViewTemplate() {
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
