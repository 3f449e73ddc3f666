// player_ui_shot: shows the player details with a fixture record and the player list's icon
// menu (menu 130 prepared for a looker), and saves a picture of each from the screen (run it
// under xvfb-run with QT_QPA_PLATFORM=xcb for real windows):
//   player_ui_shot OUT_FOLDER
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <functional>

#include "client/ui/icon_menu.h"
#include "client/ui/player_info_dlg.h"
#include "client/ui/player_rows.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/codepage.h"
#include "platform/ui/ui_loop.h"

namespace {

using namespace platform;

// Keeps the interface running for the given time: the condition is never true, so the pump stops
// only at its limit. Windows can appear and paint meanwhile, which a plain sleep would prevent.
void Wait(uint32_t ms) {
    std::function<bool()> never = [] { return false; };
    // The pump takes a callback with a context pointer, so the function object is passed as the
    // context and called through it.
    auto call = [](void* context) { return (*static_cast<std::function<bool()>*>(context))(); };
    PumpUiUntil(call, &never, ms);
}

// Takes the pixels from the screen instead of having the widget draw itself, so the widget must
// already be shown and painted; callers wait first.
bool Save(QWidget* face, const QString& path) {
    QPixmap shot = face->screen()->grabWindow(face->winId());
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "could not save %s\n", path.toUtf8().constData());
        return false;
    }
    std::printf("saved %s (%dx%d)\n", path.toUtf8().constData(), shot.width(), shot.height());
    return true;
}

class Host : public IPlayerInfoHost {
public:
    std::string PortraitDir() override { return ""; }
    HWND MainWindow() override { return 0; }
    HWND HallWindow() override { return 0; }
    void PlayResourceSound(int) override {}
};

}  // namespace

// Returns 0 if both pictures were saved, 1 if a picture or the menu failed, and 2 without a folder
// argument.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: player_ui_shot OUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Qt keeps a reference to the count, so it needs a variable that outlives the application.
    // With 1, Qt sees only the program name and not the folder.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    InstallUiLoop();

    PLAYER_INFO r;
    std::memset(&r, 0, sizeof r);
    r.user_id = 501;
    SetFieldText(r.name, Utf8ToGbk("东方不败"));
    SetFieldText(r.nickname, Utf8ToGbk("小东"));
    SetFieldText(r.level_name, Utf8ToGbk("雀圣"));
    SetFieldText(r.watched_name, Utf8ToGbk("西门吹雪"));
    r.silver = 16800;
    r.score = 1234;
    r.experience_minutes = 5321;
    r.net_speed = 80;
    r.wins = 7;
    r.losses = 2;
    r.draws = 1;
    r.disconnections = 1;
    r.friend_mark = 1;
    r.look_on = 1;
    Host host;
    CPlayerInfoDlg details(host);
    // Set before the dialog is shown, so it opens in its place.
    details.PlaceTopRight(360, 40);
    details.ShowPlayer(r);
    Wait(400);
    bool ok = Save(details.widget(), folder + "/player_details.png");

    CIconMenu menu;
    if (!menu.LoadMenu(130)) {
        std::fprintf(stderr, "menu 130 missing\n");
        return 1;
    }
    CIconMenu& popup = *menu.GetSubMenu(0);
    PlayerMenuFacts facts;
    facts.display_name = "东方不败 [小东]";
    facts.name_cell = "东方不败";
    facts.level_cell = "雀圣";
    facts.score_cell = "1234";
    facts.silver_cell = "16800";
    facts.is_looker = true;
    facts.watches_own_chair = true;
    PreparePlayerMenu(popup, facts);
    popup.CheckMenuItem(1903, true);
    QMenu* shown = popup.Menu();
    // Returns at once, unlike exec, so the wait and the picture can follow while the menu is open.
    shown->popup(QPoint(420, 60));
    Wait(400);
    // Save comes first in the expression; otherwise a failed first picture would skip this one.
    ok = Save(shown, folder + "/icon_menu.png") && ok;
    shown->hide();
    UninstallUiLoop();
    return ok ? 0 : 1;
}
