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
