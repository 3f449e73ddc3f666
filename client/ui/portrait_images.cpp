/*
 * Loads a portrait into the 32-pixel list, from its picture file or else from a program icon, and
 * derives the 16-pixel entry from the result. The index returned is the large list's.
 */
#include "client/ui/portrait_images.h"

#include <QIcon>
#include <QImage>

#include "platform/ui/resources.h"

using namespace platform;

namespace {

constexpr COLORREF kPortraitMask = 0x808000;  // RGB(0, 128, 128)

}  // namespace

CPortraitImages::CPortraitImages() {
    list_32_.Create(32, 32, ILC_COLORDDB | ILC_MASK, 4, 1);
    list_16_.Create(16, 16, ILC_COLORDDB | ILC_MASK, 4, 1);
}

int CPortraitImages::AddPortrait(const std::string& picture_path, int fallback_icon) {
    int index = -1;
    if (!picture_path.empty()) {
        QImage bitmap(QString::fromStdString(picture_path));
        if (!bitmap.isNull()) {
            index = list_32_.Add(bitmap, kPortraitMask);
        }
    }
    if (index < 0) {
        // Reached for an empty path, an unreadable picture or a failed Add alike.
        index = list_32_.AddIcon(LoadProgramIcon(fallback_icon));
    }
    if (index < 0) {
        return -1;
    }
    list_16_.AddIcon(list_32_.ExtractIcon(index));
    return index;
}
