// tablepane_demo: the engine-drawn table pane in a window of its own with the demo scene (a
// background, 200 tiles, an engine button, a sprite that the right arrow key moves while it
// is held).
//
//   tablepane_demo                  runs until the window is closed
//   tablepane_demo --seconds N      runs N seconds
//   tablepane_demo --shots DIR      shows, starts, clicks the button and holds the key by
//                                   itself, saving a PNG of the window at each step to DIR
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/ui/table_pane.h"
#include "engine/core/engine_host.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/ui_loop.h"
#include "tests/support/tablepane_demo_scene.h"

namespace {

// The condition is never true, so the UI runs for the full time. Each wait lets the pane draw and
// act on what was just sent before the next step.
void Pump(uint32_t ms) {
    platform::PumpUiUntil([](void*) { return false; }, nullptr, ms);
}

// Saves what the window shows now. A failure is printed and returned instead of ending the run, so
// the later pictures are still tried.
bool Shot(QWidget* window, const std::string& folder, const char* name) {
    std::string path = folder + "/" + name;
    bool ok = window->grab().toImage().save(QString::fromStdString(path), "PNG");
    std::printf("%s %s\n", ok ? "saved" : "could not save", path.c_str());
    return ok;
}

// The last argument is the state after the event, as Qt defines it: a press of the left button
// passes it in both arguments, the release passes no button as held.
void Mouse(QWidget* face, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent event(type, at, face->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(face, &event);
}

// Sends the right arrow key straight to the widget, so it doesn't depend on keyboard focus. With
// repeat set the event is marked as auto-repeat, which tells it from a real press or release.
void Key(QWidget* face, QEvent::Type type, bool repeat) {
    QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, 114, 0, 0, QString(), repeat);
    QApplication::sendEvent(face, &event);
}

int RunShots(DemoPaneWindow& demo, const std::string& folder) {
    DemoTableSystem& system = demo.system();
    QWidget* window = demo.window();
    QWidget* face = demo.pane()->widget();
    bool ok = true;
    demo.Show(false);
    Pump(400);
    ok &= Shot(window, folder, "1-screen-ready-black.png");
    // Sent only after the first picture, so that the window can be taken before the scene starts.
    platform::SendMessage(demo.pane()->GetSafeHwnd(), 0x85B1, 0, 0);
    Pump(600);
    ok &= Shot(window, folder, "2-scene.png");
    QPoint button(system.button_x(), system.button_y());
    // Moves the pointer over the button with nothing pressed before pressing there, as a real
    // mouse would.
    Mouse(face, QEvent::MouseMove, button, Qt::NoButton, Qt::NoButton);
    Pump(200);
    Mouse(face, QEvent::MouseButtonPress, button, Qt::LeftButton, Qt::LeftButton);
    Pump(200);
    ok &= Shot(window, folder, "3-button-pressed.png");
    Mouse(face, QEvent::MouseButtonRelease, button, Qt::LeftButton, Qt::NoButton);
    Pump(200);
    const int x0 = system.mover()->GetX();
    Key(face, QEvent::KeyPress, false);
    // About one second of holding, 30 rounds of 33 ms. Each round sends a release and a press both
    // marked as repeats, the pairs a held key can produce; the sprite should keep moving through
    // them, and only the unmarked release afterwards ends the hold.
    for (int i = 0; i < 30; ++i) {
        Pump(33);
        Key(face, QEvent::KeyRelease, true);
        Key(face, QEvent::KeyPress, true);
    }
    Key(face, QEvent::KeyRelease, false);
    Pump(200);
    ok &= Shot(window, folder, "4-sprite-moved.png");
    std::printf("button clicks reaching the game: %zu; sprite moved %d px; frames %d; "
                "average frame time %d ms\n",
                system.codes.size(), system.mover()->GetX() - x0, system.frames,
                system.average_frame_time());
    // Only the saved pictures decide the exit code; the clicks and the distance are printed for
    // the reader.
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!platform::InstallUiLoop()) {
        std::fprintf(stderr, "tablepane_demo: no UI loop\n");
        return 1;
    }
    std::string shots;
    int seconds = 0;
    // Stops one short of the end, so an option always has a value after it; an option given last
    // is ignored. Text that isn't a number yields 0 seconds, which means running until the window
    // is closed.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--shots") == 0) {
            shots = argv[++i];
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atoi(argv[++i]);
        }
    }
    int code = 0;
    {
        // Lives in a block of its own so that the window and its pane are gone before the UI loop
        // is uninstalled.
        DemoPaneWindow demo(800, 600);
        if (!demo.ok()) {
            std::fprintf(stderr, "tablepane_demo: the pane could not be made\n");
            return 1;
        }
        // With both options given, the pictures win and the seconds are ignored.
        if (!shots.empty()) {
            code = RunShots(demo, shots);
        } else {
            demo.Show(true);
            if (seconds > 0) {
                Pump(static_cast<uint32_t>(seconds) * 1000);
            } else {
                code = platform::RunUiLoop();
            }
        }
    }
    platform::UninstallUiLoop();
    return code;
}
