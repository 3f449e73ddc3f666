/*
 * Ties the product's members to the life of the application: layout and game settings are prepared
 * before the inherited start-up runs, and the settings are written back before the inherited
 * shutdown. Player count, chair values and view kind go first through the inherited setters, which
 * pass them to the attached table game or seat panels, and then into the game data, so the parts
 * hold the same values. The settings dialog works on a copy that replaces the live values only
 * when it is confirmed.
 */
#include "client/app/main_app.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "platform/sys/profile.h"

using namespace platform;

CMainApp::CMainApp(IGameWindowFactory& windows, IGameUiServices& ui)
    : CMJGameApp(kGameShortName, kDefaultGamePort, kGameVersionMajor, kGameVersionMinor, windows,
                 ui) {
    // The body runs after every member is built, so the connection gets a host whose handler and
    // game data already exist.
    connection_.SetHost(this);
}

void CMainApp::ConfigureLayout() {
    layout_.SetContext({GetExeDir(), GetGameIniPath(), ui_.SkinLayer(), ui_.SkinMenus()});
}

bool CMainApp::InitInstance() {
    ConfigureLayout();
    LoadGameSettings();
    // Before AttachTable the count reaches only the game data; with the table attached, the table
    // game and the seat panels get it too.
    SetPlayerCount(4);
    if (!CMJGameApp::InitInstance()) {
        return false;
    }
    return CreateMainWindow() != 0;
}

int CMainApp::ExitInstance() {
    SaveGameSettings();
    return CMJGameApp::ExitInstance();
}

void CMainApp::SetPlayerCount(int count) {
    CMJGameApp::SetPlayerCount(count);
    game_data_.SetPlayerCount(count);
}

void CMainApp::SetChairValue2(int value) {
    CMJGameApp::SetChairValue2(value);
    game_data_.SetSeatWord2(value);
}

void CMainApp::SetChairValue3(int value) {
    CMJGameApp::SetChairValue3(value);
    game_data_.SetSeatWord3(value);
}

void CMainApp::SetViewKind(int kind) {
    CMJGameApp::SetViewKind(kind);
    game_data_.SetViewKind(kind);
}

void CMainApp::AttachTable(std::unique_ptr<ITableGame> game, std::unique_ptr<ISeatPanels> panels) {
    game_system_ = std::move(game);
    seat_panel_ = std::move(panels);
}

void CMainApp::LoadGameSettings() {
    const std::string ini = GetGameIniPath();
    // With no such key in the ini, quick catch starts as 1 and the other three settings as 0.
    quick_catch_ = GetPrivateProfileInt("GAMESET", "QuickCatch", 1, ini);
    silence_ = GetPrivateProfileInt("GAMESET", "Silence", 0, ini);
    reject_kan_pai_ask_ = GetPrivateProfileInt("GAMESET", "RejectKanPaiAsk", 0, ini);
    language_ = GetPrivateProfileInt("GAMESET", "Language", 0, ini);
}

void CMainApp::SaveGameSettings() {
    const std::string ini = GetGameIniPath();
    WritePrivateProfileString("GAMESET", "QuickCatch", std::to_string(quick_catch_).c_str(), ini);
    WritePrivateProfileString("GAMESET", "Silence", std::to_string(silence_).c_str(), ini);
    WritePrivateProfileString("GAMESET", "RejectKanPaiAsk",
                              std::to_string(reject_kan_pai_ask_).c_str(), ini);
    WritePrivateProfileString("GAMESET", "Language", std::to_string(language_).c_str(), ini);
}

int CMainApp::CreateMainWindow() {
    // The frame without the status text of the generic level's CreateMainWindow.
    return CreateFrameWindow();
}

void CMainApp::ShowPlayerInfo(PLAYER_INFO* record) {
    if (!record) {
        return;
    }
    // The chair is an index into the chair records, so it is bounded first; outside that range the
    // record keeps its watched name.
    if (record->look_on && record->chair >= 0 && record->chair < kChairRecords) {
        // A looker's details name the player watched.
        SetFieldText(record->watched_name, FieldText(tables_.chairs[record->chair].name));
    }
    if (!player_info_) {
        player_info_ = Windows().CreatePlayerInfoWindow(*this);
        if (!player_info_) {
            LogPrintf("player details: the window could not be made");
            return;
        }
    }
    IGameMainWindow* frame = GetMainWnd();
    int pane_left = 0, pane_top = 0;
    // A pane edge at 800 puts the window's right side at 795. Without a frame or its edges the
    // window is shown where it already is.
    if (frame && frame->GetPaneEdges(&pane_left, &pane_top)) {
        player_info_->PlaceTopRight(pane_left - 5, pane_top);
    }
    player_info_->ShowPlayer(*record);
}

GameSettings CMainApp::GetGameSettings() const {
    GameSettings settings;
    settings.silence = silence_;
    settings.reject_kan_pai_ask = reject_kan_pai_ask_;
    settings.quick_catch = quick_catch_;
    settings.language = language_;
    return settings;
}

void CMainApp::SetGameSettings(const GameSettings& settings) {
    silence_ = settings.silence;
    reject_kan_pai_ask_ = settings.reject_kan_pai_ask;
    quick_catch_ = settings.quick_catch;
    language_ = settings.language;
}

void CMainApp::DoSettingsDialog() {
    GameSettings settings = GetGameSettings();
    if (!Windows().RunSettingsDialog(GetMainHwnd(), settings)) {
        return;
    }
    // Only the live values change here; the ini is written when ExitInstance calls
    // SaveGameSettings.
    SetGameSettings(settings);
    // The seat panels would choose their voice folders again here; this program has none.
}
