// The window side of the skin settings (client/app/layout_config.h): the skin layer and the
// pop-up menu of platform/ui behind the settings' two interfaces. The wiring hands one of
// each to CLayoutConfig::SetContext.
#pragma once

#include "client/app/layout_config.h"

class CSkinLayer : public ISkinLayer {
public:
    int LoadSkin(const std::string& ini_path) override;
    int SwitchSkin(const std::string& ini_path) override;
    void UnloadSkin() override;
};

class CSkinMenuHost : public ISkinMenuHost {
public:
    uint32_t TrackSkinMenu(const std::vector<SkinMenuItem>& items, int x, int y,
                           platform::HWND owner) override;
};
