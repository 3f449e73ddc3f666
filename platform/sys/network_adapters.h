// The machine's wired Ethernet adapters, as the adapter list of the window system reports
// adapters of type 6: interfaces of link type Ethernet (ARPHRD_ETHER) that sit on a device
// and are not wireless. Loopback, Wi-Fi, bridges, veth pairs, tunnels and other virtual
// interfaces are left out. The list comes in interface index order.
//
// The source is the sysfs folder of network interfaces (/sys/class/net): one folder per
// interface with the files "type", "ifindex" and "address", a "device" entry for hardware,
// and a "wireless" or "phy80211" entry for Wi-Fi. Tests point it at a tree of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct EthernetAdapter {
    std::string name;
    int index = 0;
    uint8_t address[6] = {};
};

// False when the interface folder cannot be read; an interface whose files are missing or
// malformed is left out.
bool ListEthernetAdapters(std::vector<EthernetAdapter>* adapters);

// One process-wide setting: the folder read in place of /sys/class/net ("" the real one).
void SetNetworkInterfaceFolder(const std::string& folder);

}  // namespace platform
