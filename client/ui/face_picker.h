// The face picker: a pop-up grid of the face pictures above the chat's face button. A click on
// a face hides the picker and sends 0x85B7 with the face number to the owner (the chat pane).
//
// Faces are the ".bmp" files of the face folder (any letter case) whose name starts with a
// number above 0 and that load as bitmaps; a file without any write permission (the read-only
// mark) is skipped. They are ordered by number, then by name, and the first 256 get a cell of
// 24 x 24 pixels, ten to a row; the rest are left out (one log line). A face numbered above
// 256 shows but picks nothing. Tool tips come from "face.ini" in the folder, section
// "Remark", key = the face number (GBK). The picker is a Qt pop-up: a click outside closes it.
//
// The cells are a small button class of this file; they are meant to become the pane's icon
// buttons once those exist.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <string>
#include <vector>

#include "platform/msg/types.h"

class QWidget;

// To the chat pane: send face wParam (0x85B7); the result is the face number.
constexpr uint32_t kMsgChatSendFace = 0x85B7;

class CFacePicker {
public:
    static constexpr int kCell = 24;
    static constexpr int kImage = 20;
    static constexpr int kColumns = 10;
    static constexpr int kMaxFaces = 256;
    static constexpr int kWidth = kCell * kColumns;

    // One face as the listing found it.
    struct Face {
        int number = 0;
        std::string file;  // name inside the folder
        QImage picture;
    };

    CFacePicker() = default;
    CFacePicker(const CFacePicker&) = delete;
    CFacePicker& operator=(const CFacePicker&) = delete;
    ~CFacePicker();

    void SetOwner(platform::HWND owner) { owner_ = owner; }
    platform::HWND GetOwner() const { return owner_; }
    // Folder of the faces, ending in '/'; takes effect at the next Create.
    void SetFaceFolder(std::string folder) { folder_ = std::move(folder); }

    // Makes the pop-up (under `parent`, which may be null) and its cells; false when it exists.
    bool Create(QWidget* parent);
    bool IsCreated() const { return !window_.isNull(); }
    QWidget* widget() const { return window_.data(); }
    int GetFaceCount() const { return static_cast<int>(faces_.size()); }
    // kWidth x 24 x (rows of faces); 0 high without faces.
    int Height() const;

    // Places the picker above the button (its rectangle in screen coordinates), right edges
    // aligned, and shows it (nothing to show without faces).
    void ShowAbove(const QRect& button);
    void Hide();

    // A cell's command: faces 1 to 256 hide the picker and go to the owner; others do nothing.
    void OnFaceCommand(int number);

    // The faces of a folder in grid order (all of them, before the cut at 256).
    static std::vector<Face> ListFaces(const std::string& folder);

private:
    platform::HWND owner_ = 0;
    std::string folder_;
    QPointer<QWidget> window_;
    std::vector<Face> faces_;
};
