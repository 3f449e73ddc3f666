// The window system's own message box (not the game's): text, caption, buttons and icon by
// an MB_ type.
//
// Unattended runs (the hall stand-in's tests) answer boxes without a person: an answerer set
// by the program, else the environment variable PELO_BOX_ANSWER ("ok", "cancel", "yes" or
// "no"). Either way the box's caption and text go to stderr as one line, so a test can read
// what the user would have seen.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/msg/types.h"

namespace platform {

// IDOK, IDCANCEL, IDYES or IDNO. Runs a nested loop that drains the queue like the main loop.
int SystemMessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t type);

// Called before a box is shown; an answer other than 0 is taken instead of showing it.
using BoxAnswerer =
    std::function<int(std::string_view text, std::string_view caption, uint32_t type)>;
void SetBoxAnswerer(BoxAnswerer answerer);

}  // namespace platform
