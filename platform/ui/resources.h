// Pictures among the program's embedded resources (platform/sys/program_resources.h).
#pragma once

#include <QIcon>
#include <QImage>
#include <string_view>

namespace platform {

// The resource decoded as an image (PNG, BMP, ...); null when missing or not decodable.
QImage LoadProgramImage(std::string_view type, int id);
// Resource "icon" with that id; null when missing or not decodable.
QIcon LoadProgramIcon(int id);

}  // namespace platform
