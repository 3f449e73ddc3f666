// The settings dialog (template 145, modal): three check boxes for QuickCatch,
// RejectKanPaiAsk and Silence. OK reads them back and sets Language to 1; Cancel changes
// nothing. The application writes the values to [GAMESET] at exit.
#pragma once

#include "client/app/app_windows.h"
#include "platform/ui/dialog.h"

class CGameSettingDlg : public platform::UiDialog {
public:
    explicit CGameSettingDlg(const GameSettings& settings);

    const GameSettings& Settings() const { return settings_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    GameSettings settings_;
};
