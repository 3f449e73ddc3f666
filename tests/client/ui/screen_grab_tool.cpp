// pelo-screengrab OUT.png [DELAY_MS]: waits, then saves the whole screen of the display it
// runs on (for pictures of the demo under xvfb-run, where no other grabber may be installed).
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelo-screengrab OUT.png [DELAY_MS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int delay = argc > 2 ? std::atoi(argv[2]) : 0;
    if (delay > 0) {
        QThread::msleep(static_cast<unsigned long>(delay));
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "pelo-screengrab: no picture of the screen\n");
        return 1;
    }
    return 0;
}
