// What the application levels reach of the table game object and of the seat panels. Both
// live above client/app (table/): the wiring makes them and hands them to the product level
// (CMainApp::AttachTable), which owns them as members after the game-data store; the levels
// and the notification dispatch reach them only through these interfaces.
//
// UI thread only.
#pragma once

#include "client/app/notify_targets.h"

// The table game object: the notification entries and what the application propagates to it.
class ITableGame : public INotifyTableGame {
public:
    // The playing flag: 1 while a hand runs.
    virtual int IsPlaying() = 0;
    // The three words of the chair mapping (player count 3 or 4; others are refused).
    virtual void SetPlayerCount(int count) = 0;
    virtual void SetChairValue2(int value) = 0;
    virtual void SetChairValue3(int value) = 0;
};

// The seat panels: the notification entries, the three words and the view kind.
class ISeatPanels : public INotifySeatPanels {
public:
    virtual void SetPlayerCount(int count) = 0;
    virtual void SetChairValue2(int value) = 0;
    virtual void SetChairValue3(int value) = 0;
    virtual void SetViewKind(int kind) = 0;
};
