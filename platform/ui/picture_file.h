// Picture files shown by widgets: a decoded picture as a QImage, and a bitmap file read whole.
#pragma once

#include <QImage>
#include <string>

#include "platform/image/image.h"

namespace platform {

// The first frame as an ARGB image; null for a picture without frames or pixels.
QImage ImageFromPicture(const Picture& picture);

// A BMP file (at most 16 MiB) as an image; null, with a reason in `error` when given, for a
// missing, unreadable, oversized or broken file.
QImage LoadBitmapFile(const std::string& path, std::string* error = nullptr);

}  // namespace platform
