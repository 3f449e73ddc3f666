/*
 * Builds the game object and the seat panels on one shared link and ties them together before the
 * application takes both.
 */
#include "client/wiring/table_wiring.h"

#include <memory>

#include "client/app/main_app.h"
#include "table/seat_panel.h"
#include "table/table_app.h"

CMainGameSystem* AttachTableGame(CMainApp& app, const ResultDialogFactory& make_dialog) {
    auto link = std::make_shared<CMainAppTableLink>(app);
    auto game = std::make_unique<CMainGameSystem>(link, make_dialog);
    auto panels = std::make_unique<CMainSeatPanel>(link);
    panels->SetGameSystem(game.get());
    // Taken before the move below, which leaves game empty.
    CMainGameSystem* object = game.get();
    app.AttachTable(std::move(game), std::move(panels));
    return object;
}
