// The application object, product level: the four game settings and the members of the
// product: the layout settings, the connection, the notification handler, the game data, the
// table game object and the seat panels. The table game and the seat panels live above this
// library: the wiring makes them and hands them over with AttachTable.
#pragma once

#include <memory>

#include "client/app/game_data.h"
#include "client/app/layout_config.h"
#include "client/app/mj_game_app.h"
#include "client/app/notify_handler.h"
#include "client/net/main_connection.h"

class CMainApp : public CMJGameApp {
public:
    // The window factory and UI services, kept for the application's life (the wiring's).
    CMainApp(IGameWindowFactory& windows, IGameUiServices& ui);

    bool InitInstance() override;
    int ExitInstance() override;

    CMainLayoutConfig* GetLayoutConfig() override { return &layout_; }
    CGameConnection* GetConnection() override { return &connection_; }
    CMainConnection& Connection() { return connection_; }

    int IsQuickCatch() override { return quick_catch_ != 0 ? 1 : 0; }
    int IsSilent() override { return silence_; }
    int IsRejectLookAtHand() override { return reject_kan_pai_ask_; }
    int CreateMainWindow() override;
    void ShowPlayerInfo(PLAYER_INFO* record) override;
    void DoSettingsDialog() override;
    int GetLanguage() { return language_; }
    GameSettings GetGameSettings() const;
    void SetGameSettings(const GameSettings& settings);
    // The details window once ShowPlayerInfo made it; null before.
    IPlayerInfoWindow* GetPlayerInfoWindow() const { return player_info_.get(); }

    CGameNotifyHandler* GetNotifyHandler() override { return &notify_handler_; }
    CMainGameData* GetGameData() override { return &game_data_; }
    // The kept table state; the enter-game and refresh replies replace it only through the
    // store's checking reader.
    void* GetStartRecordBuffer() override { return GetGameData()->GetTableState(); }
    int StoreTableState(const uint8_t* data, size_t size) override {
        return GetGameData()->SetTableStateData(data, size);
    }
    void SetPlayerCount(int count) override;
    void SetChairValue2(int value) override;
    void SetChairValue3(int value) override;
    void SetViewKind(int kind) override;

    // The table game object and the seat panels, owned from now on (destroyed before the game
    // data). Called once by the wiring, before Run; either may be null.
    void AttachTable(std::unique_ptr<ITableGame> game, std::unique_ptr<ISeatPanels> panels);
    ITableGame* GetGameSystem() override { return game_system_.get(); }
    ISeatPanels* GetSeatPanel() override { return seat_panel_.get(); }

    void LoadGameSettings();
    void SaveGameSettings();
    int IsResultDialogShown() { return 0; }
    // Where the layout settings live (the program folder and the game's ini, as this object
    // sees them) and the skin layer and menu of the window system. InitInstance does it
    // first; tests that skip InitInstance call it themselves.
    void ConfigureLayout();

private:
    int silence_ = 0;
    int reject_kan_pai_ask_ = 0;
    int quick_catch_ = 0;
    int language_ = 0;
    // Members, built in this order and destroyed in the reverse one.
    CMainLayoutConfig layout_;
    CMainConnection connection_;
    CMainNotifyHandler notify_handler_;
    CMainGameData game_data_;
    std::unique_ptr<ITableGame> game_system_;
    std::unique_ptr<ISeatPanels> seat_panel_;
    // The details window, made on first use and kept (hidden between uses).
    std::unique_ptr<IPlayerInfoWindow> player_info_;
};
