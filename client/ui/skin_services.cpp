/*
 * Forwards the skin settings' two interfaces to platform/ui: a skin is loaded, switched or
 * unloaded there, and the menu's result comes back unchanged.
 */
#include "client/ui/skin_services.h"

#include "platform/ui/popup_menu.h"
#include "platform/ui/skin_library.h"

namespace {
constexpr int kSkinFlags = 1;  // load and switch
}  // namespace

int CSkinLayer::LoadSkin(const std::string& ini_path) {
    return platform::SkinLoad(ini_path, kSkinFlags);
}

int CSkinLayer::SwitchSkin(const std::string& ini_path) {
    return platform::SkinSwitch(ini_path, kSkinFlags);
}

void CSkinLayer::UnloadSkin() {
    platform::SkinUnload();
}

uint32_t CSkinMenuHost::TrackSkinMenu(const std::vector<SkinMenuItem>& items, int x, int y,
                                      platform::HWND owner) {
    // The items are copied one by one into the platform's type, keeping their order; an empty list
    // is passed on as an empty menu.
    std::vector<platform::PopupMenuItem> menu;
    menu.reserve(items.size());
    for (const SkinMenuItem& item : items) {
        menu.push_back({item.command, item.text, item.checked, item.separator, item.icon_file});
    }
    return platform::TrackPopupMenu(menu, x, y, owner);
}
