// The skin layer: what the client's call sites rely on from the window-skinning library.
//
// Windows keep the window manager's frame and Qt's look; the layer keeps the current skin's
// "skin.ini" and hands out its pictures ([BitmapResource] name = file inside the skin's
// folder, decoded with platform/image). Every picture is owned by the layer and stays valid
// until the process ends: a switch or an unload frees none that a pane may still hold. With
// no skin every picture is null and each call site draws its own fallback. UI thread only.
#pragma once

#include <string>

#include "platform/msg/types.h"

class QImage;
class QPainter;

namespace platform {

// Load (start-up) and switch (a skin was chosen): read the skin.ini; 1 when it could be read,
// else 0 and no skin. A switch also repaints the top-level windows.
int SkinLoad(const std::string& ini_path, int flags);
int SkinSwitch(const std::string& ini_path, int flags);
// Forgets the skin; pictures already handed out stay valid.
void SkinUnload();
// The current skin.ini, empty without a skin.
std::string SkinCurrentPath();

// Skins a window (the main frame at creation): its frame stays the window manager's.
void SkinWindow(HWND hwnd, int flags);
// The claim buttons' set-up and the stop before a window is hidden: nothing to do here.
void SkinOrdinal37(HWND hwnd, int value);
void SkinOrdinal39(HWND hwnd);

// The picture of [BitmapResource] `name` of the current skin; null for no skin, no key, a
// file outside the skin's folder, a missing file or one that does not decode (logged).
const QImage* skinppGetBitmapRes(const char* name);
// The dialog-based table view's paint: nothing to do here.
void skinppSetBackgroundDC(HWND hwnd, QPainter* painter);
// The dialog's background is erased (filled with its palette's window colour) when `erase`.
void skinppSetDialogEraseBkgnd(HWND hwnd, int erase);

}  // namespace platform
