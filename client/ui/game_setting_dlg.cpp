/*
 * Shows a copy of the game settings as check boxes; OK writes the boxes back to that copy, which
 * the caller fetches through Settings().
 */
#include "client/ui/game_setting_dlg.h"

#include "client/res/dialog_templates.h"

CGameSettingDlg::CGameSettingDlg(const GameSettings& settings)
    : UiDialog(GameSettingTemplate()), settings_(settings) {}

bool CGameSettingDlg::OnInitDialog() {
    const bool focus = UiDialog::OnInitDialog();
    CheckDlgButton(kIdSetQuickCatch, settings_.quick_catch);
    CheckDlgButton(kIdSetSilence, settings_.silence);
    CheckDlgButton(kIdSetRejectLookOn, settings_.reject_kan_pai_ask);
    return focus;
}

void CGameSettingDlg::OnOK() {
    // The boxes are read before EndDialog, while the controls still exist.
    settings_.quick_catch = IsDlgButtonChecked(kIdSetQuickCatch);
    settings_.silence = IsDlgButtonChecked(kIdSetSilence);
    settings_.reject_kan_pai_ask = IsDlgButtonChecked(kIdSetRejectLookOn);
    settings_.language = 1;
    EndDialog(platform::IDOK);
}
