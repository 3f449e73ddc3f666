/*
 * Walks a folder tree laid out like sysfs and collects the entries that pass every test for a
 * wired adapter. The folder setting is copied under its mutex first, so the walk runs without the
 * lock and a change applies from the next listing. Small readers turn one-line files into text,
 * numbers and address bytes; when one fails, that entry is skipped and the walk goes on.
 */
#include "platform/sys/network_adapters.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>

namespace platform {
namespace {

constexpr char kSystemFolder[] = "/sys/class/net";
constexpr int kLinkTypeEthernet = 1;  // ARPHRD_ETHER

std::mutex g_folder_mu;
std::string& FolderSetting() {
    // Never deleted, so the string stays valid even for code that runs while statics are destroyed
    // at exit.
    static auto* folder = new std::string;
    return *folder;
}

std::string Folder() {
    std::lock_guard lock(g_folder_mu);
    return FolderSetting().empty() ? kSystemFolder : FolderSetting();
}

bool ReadLine(const std::string& path, std::string* line) {
    std::ifstream file(path);
    if (!file || !std::getline(file, *line)) {
        return false;
    }
    while (!line->empty() && (line->back() == '\r' || line->back() == ' ')) {
        line->pop_back();
    }
    return true;
}

bool ReadInt(const std::string& path, int* value) {
    std::string line;
    if (!ReadLine(path, &line) || line.empty()) {
        return false;
    }
    size_t end = 0;
    try {
        *value = std::stoi(line, &end, 10);
    } catch (...) {
        return false;
    }
    // The whole line must be the number: "1" passes, "1x" fails although *value is already 1.
    return end == line.size();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// "aa:bb:cc:dd:ee:ff" only.
bool ParseAddress(const std::string& text, uint8_t address[6]) {
    if (text.size() != 17) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        unsigned value = 0;
        for (int j = 0; j < 2; ++j) {
            // Byte i has its digits at i*3 and i*3+1 and its colon at i*3+2; for i = 2 these are
            // 6, 7 and 8.
            const char c = text[static_cast<size_t>(i * 3 + j)];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (i < 5 && text[static_cast<size_t>(i * 3 + 2)] != ':') {
            return false;
        }
        address[i] = static_cast<uint8_t>(value);
    }
    return true;
}

}  // namespace

bool ListEthernetAdapters(std::vector<EthernetAdapter>* adapters) {
    if (!adapters) {
        return false;
    }
    // Cleared before the folder is opened, so failing to open it leaves an empty list.
    adapters->clear();
    const std::string folder = Folder();
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string base = folder + "/" + name + "/";
        int type = 0;
        EthernetAdapter adapter;
        std::string address;
        // Testing stops at the first failure. A bridge or veth pair also has link type 1 and is
        // dropped for lacking "device".
        if (!ReadInt(base + "type", &type) || type != kLinkTypeEthernet ||
            !Exists(base + "device") || Exists(base + "wireless") || Exists(base + "phy80211") ||
            !ReadInt(base + "ifindex", &adapter.index) || !ReadLine(base + "address", &address) ||
            !ParseAddress(address, adapter.address)) {
            continue;
        }
        adapter.name = name;
        adapters->push_back(adapter);
    }
    closedir(dir);
    // readdir returns entries in no set order.
    std::sort(adapters->begin(), adapters->end(),
              [](const EthernetAdapter& a, const EthernetAdapter& b) { return a.index < b.index; });
    return true;
}

void SetNetworkInterfaceFolder(const std::string& folder) {
    std::lock_guard lock(g_folder_mu);
    FolderSetting() = folder;
}

}  // namespace platform
