// Which interfaces count as wired Ethernet adapters, and in which order.
#include "platform/sys/network_adapters.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/sys/fake_interfaces.h"

namespace {

using fake_net::Interfaces;
using fake_net::Kind;

// Points the process-wide interface folder at a fake tree. TearDown runs before the member is
// destroyed, so the setting is cleared before the tree is deleted.
class NetworkAdaptersTest : public ::testing::Test {
protected:
    // The folder named here does not exist until the first Add creates it, which the
    // missing-folder test relies on.
    void SetUp() override { platform::SetNetworkInterfaceFolder(interfaces.folder()); }
    void TearDown() override { platform::SetNetworkInterfaceFolder(""); }
    Interfaces interfaces;
};

TEST_F(NetworkAdaptersTest, OnlyWiredAdaptersInIndexOrder) {
    interfaces.Add("lo", 1, "00:00:00:00:00:00", Kind::kLoopback);
    interfaces.Add("wlp2s0", 2, "aa:aa:aa:aa:aa:aa", Kind::kWireless);
    // Added out of index order on purpose. By name eno2 would come before enp0s31f6, but by index
    // 6 precedes 7, so sorting by name would fail.
    interfaces.Add("eno2", 7, "02:00:00:00:00:07");
    interfaces.Add("br0", 3, "bb:bb:bb:bb:bb:bb", Kind::kVirtual);
    interfaces.Add("veth1", 4, "cc:cc:cc:cc:cc:cc", Kind::kVirtual);
    interfaces.Add("tun0", 5, "00:00:00:00:00:00", Kind::kTunnel);
    interfaces.Add("enp0s31f6", 6, "3C:52:82:0A:1B:FF");
    interfaces.Add("enx001122", 9, "00:11:22:33:44:55", Kind::kUsbWired);
    // It has a device link like a wired adapter, so only the unreadable address can keep it out.
    interfaces.Add("broken", 8, "not-an-address");

    std::vector<platform::EthernetAdapter> adapters;
    ASSERT_TRUE(platform::ListEthernetAdapters(&adapters));
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "enp0s31f6");
    EXPECT_EQ(adapters[0].index, 6);
    const uint8_t first[6] = {0x3C, 0x52, 0x82, 0x0A, 0x1B, 0xFF};
    EXPECT_TRUE(std::equal(first, first + 6, adapters[0].address));
    EXPECT_EQ(adapters[1].name, "eno2");
    EXPECT_EQ(adapters[2].name, "enx001122");
}

TEST_F(NetworkAdaptersTest, EmptyAndMissingFolders) {
    // Starts with two entries to show that a failed call still empties the list.
    std::vector<platform::EthernetAdapter> adapters(2);
    EXPECT_FALSE(platform::ListEthernetAdapters(&adapters));  // folder not made yet
    EXPECT_TRUE(adapters.empty());
    // Creates the folder, so the call now succeeds although nothing in it qualifies.
    interfaces.Add("lo", 1, "00:00:00:00:00:00", Kind::kLoopback);
    EXPECT_TRUE(platform::ListEthernetAdapters(&adapters));
    EXPECT_TRUE(adapters.empty());
    EXPECT_FALSE(platform::ListEthernetAdapters(nullptr));
}

// The real list can always be read on Linux; whatever it holds is well formed.
TEST(NetworkAdaptersRealTest, ReadsTheMachine) {
    platform::SetNetworkInterfaceFolder("");
    std::vector<platform::EthernetAdapter> adapters;
    ASSERT_TRUE(platform::ListEthernetAdapters(&adapters));
    for (size_t i = 1; i < adapters.size(); ++i) {
        // Strictly rising, so a repeated index fails too.
        EXPECT_LT(adapters[i - 1].index, adapters[i].index);
    }
}

}  // namespace
