// pelo-boxshot OUT.png: shows a long type-65 game box and saves a picture of it once it is
// on the screen (run it under xvfb-run for a real X display).
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "client/app/main_app.h"
#include "client/wiring/game_window_system.h"
#include "client/ui/game_msg_box.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/ui_loop.h"

namespace {

// Opens one modal box and lets the box photograph and close itself from a timer in its own window
// procedure. main hands over the output path in g_out and reads the box's saved flag after DoModal
// returns. The exit code is 0 for a saved picture, 1 for a failed save and 2 for wrong usage.
QString g_out;

class ShotBox : public CGameMsgBox {
public:
    using CGameMsgBox::CGameMsgBox;

protected:
    bool OnInitDialog() override {
        bool result = CGameMsgBox::OnInitDialog();
        // Set after the base class has initialised the dialog; the 700 ms leave the modal loop
        // time to paint it.
        platform::SetTimer(GetSafeHwnd(), 77, 700, nullptr);
        return result;
    }
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override {
        if (message == platform::WM_TIMER && wParam == 77) {
            platform::KillTimer(GetSafeHwnd(), 77);
            QWidget* face = widget();
            QPixmap shot = face->screen()->grabWindow(face->winId());
            // When the screen yields no usable picture, the widget renders itself instead.
            if (shot.isNull() || shot.width() <= 1) {
                shot = face->grab();
            }
            saved = shot.save(g_out, "PNG");
            // Ends the box whether or not the save worked, so a failure cannot leave main waiting
            // in DoModal.
            EndDialog(platform::IDOK);
            return 0;
        }
        return CGameMsgBox::WindowProc(message, wParam, lParam);
    }

public:
    bool saved = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelo-boxshot OUT.png\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    // A count of 1 hides the output path from Qt's argument parsing. QApplication keeps a
    // reference to it, so it must outlive qt.
    int qt_argc = 1;
    QApplication qt(qt_argc, argv);
    platform::InstallUiLoop();
    CGameWindowSystem windows;
    CMainApp app(windows, windows);
    std::string text =
        "断线了！请尽快重入房间续玩。\r\n\r\n您的位置【一号厅_东区三桌】。\r\n"
        "网络恢复后从游戏大厅重新进入本桌，系统会为您保留座位和本局的成绩，"
        "其他玩家在此期间由电脑代打。\r\n如果长时间无法连接，请检查网络设置或与客服联系。";
    ShotBox box(text, "确定", "取消", 30, 65, 0, 0, 0, 0, &app);
    box.DoModal(0);
    platform::UninstallUiLoop();
    if (!box.saved) {
        std::fprintf(stderr, "pelo-boxshot: the picture could not be saved\n");
        return 1;
    }
    return 0;
}
