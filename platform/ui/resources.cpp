/*
 * Finds an embedded resource by type and id and lets Qt detect the picture format from its bytes;
 * the icon loader builds on the image loader, so both fail to a null object.
 */
#include "platform/ui/resources.h"

#include <QPixmap>

#include "platform/sys/program_resources.h"

namespace platform {

QImage LoadProgramImage(std::string_view type, int id) {
    std::span<const uint8_t> bytes = FindProgramResource(type, id);
    QImage image;
    if (!bytes.empty() && bytes.size() < static_cast<size_t>(INT32_MAX)) {
        image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    }
    return image;
}

QIcon LoadProgramIcon(int id) {
    QImage image = LoadProgramImage("icon", id);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace platform
