// The application's two portrait lists (32 and 16 pixels) as image lists of the window
// system: a portrait is its picture with the mask colour RGB(0, 128, 128) made transparent,
// or the program icon it falls back to; the small list takes the large one's icon.
#pragma once

#include <string>

#include "client/app/app_windows.h"
#include "platform/ui/image_list.h"

class CPortraitImages : public IPortraitImages {
public:
    CPortraitImages();

    int AddPortrait(const std::string& picture_path, int fallback_icon) override;

    platform::ImageList& List32() { return list_32_; }
    platform::ImageList& List16() { return list_16_; }

private:
    platform::ImageList list_32_;
    platform::ImageList list_16_;
};
