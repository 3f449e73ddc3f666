/*
 * Builds the temporary folder's path from the environment, with a fixed fallback.
 */
#include "platform/sys/temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {

std::string TempFolder() {
    std::string folder = "/tmp/";
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat st;
    // The null test must precede the others; stat follows links, so a link to a folder passes.
    if (tmpdir != nullptr && tmpdir[0] == '/' && stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = tmpdir;
        if (folder.back() != '/') {
            folder.push_back('/');
        }
    }
    return folder;
}

}  // namespace platform
