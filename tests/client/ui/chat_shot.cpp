// pelo-chatshot OUT_FOLDER: shows the chat text control with the lines the client writes (the
// welcome, a player's words, a game start, a face, a notice with links) and the face picker
// above a button, and saves chat.png and faces.png once they are on the screen (run it under
// xvfb-run for a real X display).
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "client/ui/chat_rich_edit.h"
#include "client/ui/face_picker.h"
#include "platform/ui/ui_loop.h"

namespace {

// A round face on white, in the colour given, with a mouth that says which face it is.
void DrawFace(const std::string& path, QColor colour, int mood) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 17, 17));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(6, 6, 2.5, 3));
    painter.drawEllipse(QRectF(11.5, 6, 2.5, 3));
    painter.setBrush(Qt::NoBrush);
    const int span = mood % 3 == 0 ? -180 : mood % 3 == 1 ? 180 : 0;
    if (span == 0) {
        painter.drawLine(QPointF(6.5, 13.5), QPointF(13.5, 13.5));
    } else {
        painter.drawArc(QRectF(6, span < 0 ? 9 : 12, 8, 5), 0, span * 16);
    }
    painter.end();
    image.save(QString::fromStdString(path), "BMP");
}

void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool Save(QWidget* window, const std::string& path) {
    QPixmap shot = window->screen()->grabWindow(window->winId());
    if (shot.isNull() || shot.width() <= 1) {
        shot = window->grab();
    }
    return shot.save(QString::fromStdString(path), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelo-chatshot OUT_FOLDER\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    std::filesystem::create_directories(out);
    QApplication app(argc, argv);
    platform::InstallUiLoop();
    const std::string faces =
        (std::filesystem::temp_directory_path() / ("pelo-chatshot-" + std::to_string(getpid())))
            .string() +
        "/";
    std::filesystem::create_directories(faces);
    const QColor colours[] = {QColor(255, 214, 64), QColor(255, 160, 120), QColor(140, 200, 255),
                              QColor(170, 230, 140)};
    for (int n = 1; n <= 23; ++n) {
        DrawFace(faces + std::to_string(n) + ".bmp", colours[n % 4], n);
    }

    QWidget window;
    window.setWindowTitle("chat");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* chat = new CChatRichEdit(&window);
    auto* button = new QPushButton("☺", &window);
    layout->addWidget(chat);
    layout->addWidget(button, 0, Qt::AlignRight);
    chat->SetDefaultFont();
    chat->SetSizeCap(300);
    chat->SetLinkMode(false);
    chat->SetFaceFolder(faces);
    chat->SetBackgroundColour(0xFFFFF0);
    window.resize(434, 300);

    chat->AppendMarkup(" 欢迎来到<s=180,c=10715996,e=b>麻将馆·东区\r\n<> 您的位置：新手区 第3桌\r\n");
    chat->AppendMarkup(" <c=2906200>旁观者甲进入旁观 \r\n");
    chat->AppendMarkup(" 张三说：<c=8421440>大家好，今天手气怎么样？\r\n");
    chat->AppendMarkup(" 我说：<><z=1>\r\n");
    chat->AppendMarkup("<c=8421504> 李四[阿四] 已经开始\r\n");
    chat->AppendMarkup(" <c=255>王五进入第3桌 \r\n");
    chat->AppendMarkup(" 李四说：<c=8421440>好牌<z=2><z=3>\r\n");
    // The notice, as a system line: a link with a target and a detected address.
    chat->SetSizeCap(3000);
    chat->SetLinkMode(true);
    chat->EnableAutoUrlDetect(true);
    chat->AppendMarkup("<s=200,c=16711680,e=bi>公告：<>本周比赛见<e=lu,l=http://news.example/cup>赛事页面"
                       "<>，或 www.example.com\r\n");
    chat->EnableAutoUrlDetect(false);
    chat->SetLinkMode(false);
    chat->SetSizeCap(300);
    chat->AppendMarkup("<b>x</b> &lt;img src=x&gt; <s=400>大字被限到 15 磅\r\n");

    window.show();
    Pump(600);
    bool ok = Save(&window, out + "chat.png");

    CFacePicker picker;
    picker.SetFaceFolder(faces);
    picker.Create(&window);
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    picker.ShowAbove(at);
    Pump(400);
    ok = Save(picker.widget(), out + "faces.png") && ok;
    picker.Hide();
    std::error_code error;
    std::filesystem::remove_all(faces, error);
    std::printf("%s\n", ok ? "saved" : "not saved");
    return ok ? 0 : 1;
}
