/*
 * Turns decoded pictures into QImages and loads BMP files through the same conversion.
 * LoadBitmapFile checks the path and size, reads the bytes, has DecodeImage fill a Picture and
 * passes that to ImageFromPicture. A null image means failure throughout; LoadBitmapFile adds a
 * reason when the caller gave a string for it.
 */
#include "platform/ui/picture_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

namespace {

// 16 x 1048576 = 16777216 bytes; a file of just this size is still accepted.
constexpr size_t kMaxBitmapFile = 16u << 20;

QImage Fail(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return QImage();
}

}  // namespace

QImage ImageFromPicture(const Picture& picture) {
    if (picture.frames.empty() || picture.width == 0 || picture.height == 0) {
        return QImage();
    }
    const ImageFrame& frame = picture.frames.front();
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    // The loops below index without further checks, so the buffers must be long enough here: 10 x
    // 10 pixels need 400 bytes at 32 bits, otherwise 100 palette indexes. An alpha plane is
    // optional but must then cover each pixel.
    if (frame.pixels.size() < count * (picture.bits == 32 ? 4 : 1) ||
        (!frame.alpha.empty() && frame.alpha.size() < count)) {
        return QImage();
    }
    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return QImage();
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * picture.width + static_cast<size_t>(x);
            if (picture.bits == 32) {
                const uint8_t* p = frame.pixels.data() + i * 4;
                // The bytes lie as blue, green, red, alpha, while qRgba takes red first.
                line[x] = qRgba(p[2], p[1], p[0], p[3]);
            } else {
                const uint8_t index = frame.pixels[i];
                // An index past the palette's end gets a default ImageColor instead of reading
                // outside it.
                const ImageColor c =
                    index < picture.palette.size() ? picture.palette[index] : ImageColor{};
                // The frame's own alpha plane wins; the transparent index counts only when there
                // is none.
                const int alpha = !frame.alpha.empty()                  ? frame.alpha[i]
                                  : index == picture.transparent_index ? 0
                                                                        : 255;
                line[x] = qRgba(c.red, c.green, c.blue, alpha);
            }
        }
    }
    return image;
}

QImage LoadBitmapFile(const std::string& path, std::string* error) {
    struct stat st {};
    // Directories, devices and pipes are refused before opening, as reading some of them could
    // block or never end.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Fail(error, "no such file");
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxBitmapFile) {
        return Fail(error, "too large");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Fail(error, "cannot be read");
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The file may have grown since stat, so the bytes really read are measured too.
    if (data.size() > kMaxBitmapFile) {
        return Fail(error, "too large");
    }
    Picture picture;
    std::string reason;
    if (!DecodeImage(ImageFormat::kBmp, data.data(), data.size(), &picture, &reason)) {
        return Fail(error, reason);
    }
    QImage image = ImageFromPicture(picture);
    if (image.isNull()) {
        return Fail(error, "no picture");
    }
    return image;
}

}  // namespace platform
