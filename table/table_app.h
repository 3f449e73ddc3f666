// What the table game reads of the application: the seat, the flags, the paths, the store,
// the connection, the chair records and the sound. The product's object reads it from the
// application object (CMainAppTableLink); tests and tools give their own.
//
// UI thread only.
#pragma once

#include <string>

#include "platform/msg/types.h"

class CMainApp;
class CMainGameData;
class CMJGameConnection;
struct PLAYER_INFO;

class ITableApp {
public:
    virtual ~ITableApp() = default;
    // The own chair as the server placed it (-1 while not known).
    virtual int GetChairNo() = 0;
    virtual int IsLookOn() = 0;
    // Screen height at most 600 pixels.
    virtual int IsSmallScreen() = 0;
    virtual std::string GetGameIniPath() = 0;
    // The program's folder, ending in '/'.
    virtual std::string GetExeDir() = 0;
    virtual CMainGameData* GetGameData() = 0;
    virtual CMJGameConnection* GetConnection() = 0;
    // The application's record of a chair 0..3, null outside.
    virtual const PLAYER_INFO* GetChairRecord(int chair) = 0;
    virtual int PlaySound(int sound_id, unsigned flags) = 0;
    virtual platform::HWND GetMainHwnd() = 0;
};

// The application object as the table reads it.
class CMainAppTableLink : public ITableApp {
public:
    explicit CMainAppTableLink(CMainApp& app) : app_(app) {}

    int GetChairNo() override;
    int IsLookOn() override;
    int IsSmallScreen() override;
    std::string GetGameIniPath() override;
    std::string GetExeDir() override;
    CMainGameData* GetGameData() override;
    CMJGameConnection* GetConnection() override;
    const PLAYER_INFO* GetChairRecord(int chair) override;
    int PlaySound(int sound_id, unsigned flags) override;
    platform::HWND GetMainHwnd() override;

private:
    CMainApp& app_;
};
