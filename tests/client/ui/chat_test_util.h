// Face pictures and a folder for the chat tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "platform/ui/draw.h"

namespace chat_test {

// A private folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelo-chat-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        path_ = pattern + "/";
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Red of the face colour carries the number (low byte), so a shown face tells which it is.
inline platform::COLORREF FaceColour(int number) {
    return platform::RGB(static_cast<uint8_t>(number), 40, 200);
}

// A 20 x 20 BMP: a white frame of 2 pixels around the face's colour.
inline void WriteFace(const std::string& path, int number, int size = 20) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QColor colour = platform::ToQColor(FaceColour(number));
    for (int y = 2; y < size - 2; ++y) {
        for (int x = 2; x < size - 2; ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP")) << path;
}

}  // namespace chat_test
