// The table game of the product: makes the table game object and the seat panels over the
// application, connects them and hands them to it. main() calls it once, after the
// application is made and before it runs.
#pragma once

#include "table/game_system.h"

class CMainApp;

// `make_dialog` makes the hand-result dialog for the object (none when empty). Returns the
// object, which the application owns from now on (the table pane attaches it).
CMainGameSystem* AttachTableGame(CMainApp& app, const ResultDialogFactory& make_dialog = {});
