/*
 * Builds the machine id in a buffer cleared beforehand: adapter addresses are preferred, and the
 * hall's configuration file is read when none are found. Blanks are trimmed before the emptiness
 * test, so a stored id of blanks also leads to a new random one.
 */
#include "base/machine_id.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/client_helpers.h"
#include "base/hall_paths.h"
#include "base/helpers.h"
#include "platform/sys/network_adapters.h"
#include "platform/sys/profile.h"

int GetEthernetAddresses(uint8_t* target) {
    if (!target) {
        return -1;
    }
    std::vector<platform::EthernetAdapter> adapters;
    if (!platform::ListEthernetAdapters(&adapters) || adapters.empty()) {
        return -1;
    }
    constexpr int kAddressSize = sizeof(platform::EthernetAdapter::address);
    int count = 0;
    for (const platform::EthernetAdapter& adapter : adapters) {
        // Checks room for the next address before copying: after 21 addresses, 22 * 6 = 132
        // exceeds 128.
        if ((count + 1) * kAddressSize > kEthernetAreaSize) {
            break;  // the area is full
        }
        std::memcpy(target + count * kAddressSize, adapter.address, kAddressSize);
        ++count;
    }
    return count;
}

void GetMachineId(char* id) {
    if (!id) {
        return;
    }
    std::memset(id, 0, kMachineIdSize);
    const std::string file = GetHallIniFile();
    uint8_t area[kEthernetAreaSize] = {};
    if (GetEthernetAddresses(area) > 0) {
        std::string hex;
        BytesToHex(area, sizeof area, &hex);
        // The last byte stays 0 from the memset and ends the text.
        std::memcpy(id, hex.data(), kMachineIdSize - 1);
    } else {
        platform::GetPrivateProfileString("SYSTEM", "UniqueID", "", id, kMachineIdSize, file);
    }
    TrimBlanks(id);
    if (id[0] == '\0' && MakeRandomId(id)) {
        platform::WritePrivateProfileString("SYSTEM", "UniqueID", id, file);
    }
}
