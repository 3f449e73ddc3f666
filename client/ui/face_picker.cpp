/*
 * Turns a folder of bitmaps into a pop-up grid of buttons and reports a click as a message with
 * the face's number. Create lists and sorts the faces, cuts the list and makes one cell for each
 * that remains; ShowAbove and Hide do nothing until then. Cell positions and the window's height
 * both come from the faces_ list, so the list must not change while the window exists. The window
 * is held by a QPointer, because a Qt parent may delete it before the picker goes.
 */
#include "client/ui/face_picker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <memory>

#include "base/log.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/codepage.h"
#include "platform/sys/profile.h"
#include "platform/ui/draw.h"
#include "platform/ui/picture_file.h"

namespace {

using platform::COLORREF;

constexpr COLORREF kWhite = 0xFFFFFFu;
constexpr size_t kRemarkMax = 253;  // GBK bytes

// A channel moved by `shift`, kept in 0..255.
COLORREF ShiftColour(COLORREF colour, int shift) {
    auto channel = [shift](int value) {
        return static_cast<uint8_t>(std::clamp(value + shift, 0, 255));
    };
    return platform::RGB(channel(platform::GetRValue(colour)), channel(platform::GetGValue(colour)),
                         channel(platform::GetBValue(colour)));
}

// The leading decimal of a file name (as atoi reads it, saturated).
int LeadingNumber(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) {
        negative = name[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        // Limited after each digit, so even a very long run of digits cannot overflow the long
        // long.
        value = std::min<long long>(value * 10 + (name[i] - '0'), INT_MAX);
    }
    return static_cast<int>(negative ? -value : value);
}

bool HasBmpExtension(const std::string& name) {
    // A file named just ".bmp" has no name before its extension and does not count.
    if (name.size() <= 4) {
        return false;
    }
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext == ".bmp";
}

// The cell's picture: the face's top-left 20 x 20 pixels, white made see-through.
QImage CellImage(const QImage& picture) {
    // Converted first, so each pixel is a 32-bit value with alpha that can be changed in place.
    // For a picture smaller than 20 x 20, copy fills the rest with transparent pixels.
    QImage cell = picture.convertToFormat(QImage::Format_ARGB32)
                      .copy(0, 0, CFacePicker::kImage, CFacePicker::kImage);
    for (int y = 0; y < cell.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < cell.width(); ++x) {
            // Alpha is left out of the comparison. Only pure white matches; a near white such as
            // 0xFEFEFE stays visible.
            if ((line[x] & 0xFFFFFFu) == 0xFFFFFFu) {
                line[x] = 0;
            }
        }
    }
    return cell;
}

// The remark of a face from face.ini, whole characters within 253 GBK bytes, as UTF-8.
std::string Remark(const std::string& folder, int number) {
    std::string gbk = platform::GetPrivateProfileString("Remark", std::to_string(number).c_str(),
                                                        "", folder + "face.ini");
    size_t end = 0;
    while (end < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[end]);
        // A lead byte from 0x81 to 0xFE takes the next byte with it. After 252 single bytes a
        // two-byte character would end at 254, so the text is cut at 252 rather than through the
        // character.
        const size_t length = byte >= 0x81 && byte <= 0xFE && end + 1 < gbk.size() ? 2 : 1;
        if (end + length > kRemarkMax) {
            break;
        }
        end += length;
    }
    gbk.resize(end);
    return platform::GbkToUtf8(gbk);
}

// One cell of the grid: a face on a background that changes under the pointer.
class FaceCell : public QAbstractButton {
public:
    FaceCell(QWidget* parent, QImage picture, COLORREF back, COLORREF hover_back)
        : QAbstractButton(parent),
          picture_(std::move(picture)),
          back_(back),
          hover_back_(hover_back) {
        // A click on a face leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }
    bool IsHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), platform::ToQColor(hovered_ ? hover_back_ : back_));
        // Centres the picture: 20 pixels in a cell of 24 leave a margin of 2 on each side.
        painter.drawImage((width() - picture_.width()) / 2, (height() - picture_.height()) / 2,
                          picture_);
    }
    void enterEvent(QEnterEvent* event) override {
        hovered_ = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QImage picture_;
    COLORREF back_;
    COLORREF hover_back_;
    bool hovered_ = false;
};

}  // namespace

CFacePicker::~CFacePicker() {
    // Also deletes the cells, whose click handlers hold this picker's pointer and so must not
    // outlive it. If the parent has already deleted the window, the pointer is null and nothing
    // happens.
    delete window_.data();
}

std::vector<CFacePicker::Face> CFacePicker::ListFaces(const std::string& folder) {
    std::vector<Face> faces;
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir) {
        return faces;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        if (!HasBmpExtension(name)) {
            continue;
        }
        // The name is joined directly, so the folder must end in '/'.
        const std::string path = folder + name;
        struct stat st {};
        // Drops directories and other special files that carry a matching name; a link to a
        // regular file passes, as stat follows it.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        // Looks at the mode bits, not at what this process may do: 0444 is skipped, 0644 is kept.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            continue;  // the read-only mark
        }
        const int number = LeadingNumber(name);
        if (number <= 0) {
            continue;
        }
        std::string error;
        QImage picture = platform::LoadBitmapFile(path, &error);
        if (picture.isNull()) {
            LogPrintf("face picker: %s skipped: %s", name.c_str(), error.c_str());
            continue;
        }
        faces.push_back(Face{number, name, std::move(picture)});
    }
    // readdir promises no order. The name settles equal numbers, so "1a.bmp" comes before "1b.bmp"
    // every time.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        return a.number != b.number ? a.number < b.number : a.file < b.file;
    });
    return faces;
}

bool CFacePicker::Create(QWidget* parent) {
    // The existing grid stays as it is; a new folder is read only once that window is gone.
    if (IsCreated()) {
        return false;
    }
    faces_ = ListFaces(folder_);
    if (faces_.size() > static_cast<size_t>(kMaxFaces)) {
        LogPrintf("face picker: %zu faces in %s, the first %d are shown", faces_.size(),
                  folder_.c_str(), kMaxFaces);
        // Cut before the cells are made, so that Height counts only faces that have one. The limit
        // here is on list positions, not on face numbers.
        faces_.resize(kMaxFaces);
    }
    // A pop-up is a top-level window even with a parent, so its position is in screen coordinates.
    auto* window = new QWidget(parent, Qt::Popup | Qt::FramelessWindowHint);
    window->setAutoFillBackground(true);
    QPalette colours = window->palette();
    colours.setColor(QPalette::Window, platform::ToQColor(kWhite));
    window->setPalette(colours);
    for (size_t i = 0; i < faces_.size(); ++i) {
        const Face& face = faces_[i];
        auto* cell = new FaceCell(window, CellImage(face.picture), kWhite, ShiftColour(kWhite, -255));
        // Fills row by row: index 23 is column 3 of row 2, at (72, 48).
        cell->setGeometry(kCell * static_cast<int>(i % kColumns),
                          kCell * static_cast<int>(i / kColumns), kCell, kCell);
        cell->setToolTip(QString::fromStdString(Remark(folder_, face.number)));
        // Captured by value, so a click does not depend on the loop's reference.
        const int number = face.number;
        QObject::connect(cell, &QAbstractButton::clicked, [this, number] { OnFaceCommand(number); });
    }
    window->resize(kWidth, Height());
    window_ = window;
    return true;
}

int CFacePicker::Height() const {
    // Rounds up to whole rows: 10 faces give 24, 23 give 72, and none give 0.
    return kCell * ((GetFaceCount() + kColumns - 1) / kColumns);
}

void CFacePicker::ShowAbove(const QRect& button) {
    if (!IsCreated()) {
        return;
    }
    const int height = Height();
    // For a button 30 wide at (500, 600) and three rows, the picker starts at x 290 and y 528, so
    // its lower edge meets the button's top.
    window_->setGeometry(button.x() + button.width() - kWidth, button.y() - height, kWidth, height);
    if (height > 0) {
        window_->show();
        window_->raise();
    }
}

void CFacePicker::Hide() {
    if (IsCreated()) {
        window_->hide();
    }
}

void CFacePicker::OnFaceCommand(int number) {
    // The number comes from the file name, so a shown face may be above 256. Its click returns
    // here and leaves the picker open.
    if (number < 1 || number > kMaxFaces) {
        return;
    }
    // Hidden first, because SendMessage returns only after the owner has handled the face. Without
    // an owner the picker just closes.
    Hide();
    if (owner_) {
        platform::SendMessage(owner_, kMsgChatSendFace, static_cast<platform::WPARAM>(number), 0);
    }
}
