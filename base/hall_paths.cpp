#include "base/hall_paths.h"

#include <algorithm>

#include "base/helpers.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"
#include "platform/sys/profile.h"

namespace {

constexpr uint32_t kMaxPath = 260;  // 259 bytes and the NUL

}  // namespace

std::string GetHallIniFile() {
    return platform::SystemFolder() + "qoan.ini";
}

std::string GetHallExePath() {
    char path[kMaxPath] = {};
    platform::GetPrivateProfileString("SYSTEM", "ExePath", "", path, sizeof path, GetHallIniFile());
    return platform::GbkToUtf8(path);
}

std::string GetHallFolder() {
    // Split after the conversion: in GBK a trail byte may be 0x5C, which is no separator.
    const std::string path = GetHallExePath();
    std::string folder;
    SplitPathParts(path.c_str(), kPathDrive | kPathDirectory, &folder);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

std::string GetAdvertDomainFile() {
    const std::string folder = GetHallFolder();
    return folder.empty() ? std::string() : folder + "Share/advert/domain.dat";
}
