// pelo: the game client. The hall starts it with one command-line text (the arguments are
// joined by one blank); see README.md for the settings it reads.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/main_app.h"
#include "client/wiring/game_window_system.h"
#include "client/wiring/table_wiring.h"
#include "platform/sys/folders.h"
#include "platform/ui/ui_loop.h"

int main(int argc, char** argv) {
    // The hall's text, taken before Qt looks at the arguments.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            command_line += ' ';
        }
        command_line += argv[i];
    }
    // Where "qoan.ini" is looked for, in place of the Windows system folder.
    if (const char* system = std::getenv("PELO_SYSTEM_DIR"); system && *system) {
        platform::SetSystemFolder(system);
    }
    int qt_argc = 1;
    std::vector<char*> qt_argv = {argv[0], nullptr};
    QApplication qt(qt_argc, qt_argv.data());
    if (!platform::InstallUiLoop()) {
        return 1;
    }
    int code;
    {
        // The window system outlives the application, which asks the screen when it is made:
        // both after the QApplication.
        CGameWindowSystem windows;
        CMainApp app(windows, windows);
        // The table game and the seat panels; the hand-result dialog joins with its wiring.
        windows.SetTableSystem(AttachTableGame(app));
        app.SetCommandLine(command_line);
        code = app.Run();
    }
    platform::UninstallUiLoop();
    return code;
}
