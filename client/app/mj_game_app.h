// The application object, mahjong level: the view kind, sounds, the reconnection check and
// the propagation of table sizes to the members that the product level adds.
#pragma once

#include "client/app/game_app.h"
#include "client/app/table_game.h"

constexpr int kConnectionCheckTries = 3;
constexpr uint32_t kConnectionCheckPauseMs = 3000;
extern const char kTextNetworkTrouble[];

class CMainGameData;
struct PLAYER_INFO;

class CMJGameApp : public CGameApp {
public:
    CMJGameApp(const char* short_name, int default_port, int version_major, int version_minor,
               IGameWindowFactory& windows, IGameUiServices& ui);

    bool InitInstance() override;
    int IsGameRunning() override;
    int PlaySound(int sound_id, unsigned flags) override;

    // The table game object and the seat panels (the product level's members); null
    // before the wiring attached them.
    virtual ITableGame* GetGameSystem() { return nullptr; }
    virtual ISeatPanels* GetSeatPanel() { return nullptr; }
    virtual CMainGameData* GetGameData() { return nullptr; }
    // After a waited request failed with the socket still up: up to three table refreshes,
    // 3 s after each failure; when all fail, the box and the main window closed.
    virtual void CheckConnection();
    // The connection's waited game request found no answer: the connection check.
    void OnRequestUnanswered() override { CheckConnection(); }
    virtual int CreateMainWindow();
    virtual void ShowPlayerInfo(PLAYER_INFO* record);
    virtual int IsRejectLookAtHand() { return 0; }
    virtual void DoSettingsDialog() {}
    virtual void SetPlayerCount(int count);
    virtual void SetChairValue2(int value);
    virtual void SetChairValue3(int value);
    virtual void SetViewKind(int kind);
    virtual uint32_t GetDefaultColor() { return 0xfffff0; }

    int GetViewKind() const { return view_kind_; }
    int MessageBoxOkCancel(const std::string& text, int& seconds, int type);

protected:
    // The frame made, greeted to the hall and shown (CreateMainWindow's steps without its
    // status text, which the product level does not show).
    int CreateFrameWindow();
    // The view kind the table game object holds; this product always draws with the engine.
    virtual int TableViewKind() { return 2; }

    int view_kind_ = 1;
};
