// The temporary folder of the user, as the window system's temp path gives it.
#pragma once

#include <string>

namespace platform {

// $TMPDIR when it names an existing folder by an absolute path, else "/tmp/"; always with a
// trailing '/'. Read afresh on every call.
std::string TempFolder();

}  // namespace platform
