/*
 * Passes the table's requests on to the application object, so that the table code needs only the
 * ITableApp interface. Nothing is cached here, and only the chair lookup checks its argument.
 */
#include "table/table_app.h"

#include "client/app/main_app.h"

int CMainAppTableLink::GetChairNo() {
    return app_.GetChairNo();
}

int CMainAppTableLink::IsLookOn() {
    return app_.IsLookOn();
}

int CMainAppTableLink::IsSmallScreen() {
    return app_.IsSmallScreen();
}

std::string CMainAppTableLink::GetGameIniPath() {
    return app_.GetGameIniPath();
}

std::string CMainAppTableLink::GetExeDir() {
    return app_.GetExeDir();
}

CMainGameData* CMainAppTableLink::GetGameData() {
    return app_.GetGameData();
}

CMJGameConnection* CMainAppTableLink::GetConnection() {
    return &app_.Connection();
}

const PLAYER_INFO* CMainAppTableLink::GetChairRecord(int chair) {
    if (chair < 0 || chair >= kChairRecords) {
        return nullptr;
    }
    // Points into the application's own table: the caller must not free it, and sees later changes
    // to the record.
    return &app_.Tables().chairs[chair];
}

int CMainAppTableLink::PlaySound(int sound_id, unsigned flags) {
    return app_.PlaySound(sound_id, flags);
}

platform::HWND CMainAppTableLink::GetMainHwnd() {
    return app_.GetMainHwnd();
}
