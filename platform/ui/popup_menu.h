// A pop-up menu tracked in place, as TrackPopupMenu with TPM_RIGHTALIGN | TPM_RETURNCMD |
// TPM_NONOTIFY: the chosen command comes back and nothing is posted or sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/msg/types.h"

namespace platform {

struct PopupMenuItem {
    uint32_t id = 0;         // the command; items with id 0 are disabled
    std::string text;        // UTF-8; '&' marks the access key, as on a menu of the system
    bool checked = false;
    bool separator = false;  // the other fields are then ignored
    std::string icon_file;   // a picture file shown beside the text, or empty
};

// Shows the menu with its top-right corner at (x, y) in screen pixels (moved inside the
// screen when it would leave it), owned by `owner` (may be 0), and runs a nested loop until
// an item is chosen or the menu is dismissed. The item's id, or 0 when nothing was chosen.
uint32_t TrackPopupMenu(const std::vector<PopupMenuItem>& items, int x, int y, HWND owner);

}  // namespace platform
