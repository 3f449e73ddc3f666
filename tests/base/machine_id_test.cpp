// The machine id from injected adapters and the hall's file, and the hall's paths.
#include "base/machine_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/hall_paths.h"
#include "platform/sys/codepage.h"
#include "platform/sys/profile.h"
#include "tests/platform/sys/fake_interfaces.h"

namespace {

using fake_net::FakeMachine;
using fake_net::Kind;

// The buffer is eight bytes longer than an id may be and is filled with 'Z' first, so a byte
// written just past the end changes id[kMachineIdSize]. The terminator has to fall inside the 32
// bytes, which leaves at most 31 characters of text.
std::string MachineId() {
    char id[kMachineIdSize + 8];
    std::memset(id, 'Z', sizeof id);
    GetMachineId(id);
    EXPECT_EQ(id[kMachineIdSize], 'Z') << "written past its 32 bytes";
    EXPECT_LT(std::strlen(id), static_cast<size_t>(kMachineIdSize));
    return id;
}

bool IsLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

using MachineIdTest = FakeMachine;

// The loopback adapter adds nothing. The six bytes of eth0 give 12 digits, and 19 zeros fill the
// id up to 31 characters.
TEST_F(MachineIdTest, OneAdapterGivesItsDigitsAndZeros) {
    interfaces.Add("lo", 1, "00:00:00:00:00:00", Kind::kLoopback);
    interfaces.Add("eth0", 2, "0a:1b:2c:3d:4e:5f");
    const std::string id = MachineId();
    EXPECT_EQ(id, "0a1b2c3d4e5f" + std::string(19, '0'));
    EXPECT_EQ(id.size(), 31u);
    // Nothing is stored when the adapters give the id.
    EXPECT_EQ(platform::GetPrivateProfileString("SYSTEM", "UniqueID", "none", IniFile()), "none");
}

// eth0 is added second but comes first in the id, so the order of adding does not decide. Two
// addresses give 24 digits, which leaves 7 zeros.
TEST_F(MachineIdTest, TwoAdaptersFillInOrder) {
    interfaces.Add("eth1", 5, "ff:ee:dd:cc:bb:aa");
    interfaces.Add("eth0", 2, "01:02:03:04:05:06");
    EXPECT_EQ(MachineId(), "010203040506ffeeddccbbaa0000000");
}

// A wireless adapter does not count, so the id comes from the hall's file. The quotes and the
// outer blanks are gone from the result, while the blanks between the words stay.
TEST_F(MachineIdTest, WithoutAdaptersTheStoredIdTrimmed) {
    interfaces.Add("wlan0", 2, "0a:1b:2c:3d:4e:5f", Kind::kWireless);
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "UniqueID", "\"  stored id 42  \"",
                                                    IniFile()));
    EXPECT_EQ(MachineId(), "stored id 42");
}

TEST_F(MachineIdTest, StoredIdIsCutTo31Characters) {
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "UniqueID",
                                                    std::string(40, 'k').c_str(), IniFile()));
    EXPECT_EQ(MachineId(), std::string(31, 'k'));
}

// A value of blanks alone counts as no id. The made one has 30 hex digits, one character less than
// an id built from adapters, and is written back under the same key.
TEST_F(MachineIdTest, EmptyIdIsMadeStoredAndKept) {
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "UniqueID", "   ", IniFile()));
    const std::string first = MachineId();
    EXPECT_EQ(first.size(), 30u);
    EXPECT_TRUE(IsLowerHex(first)) << first;
    EXPECT_EQ(platform::GetPrivateProfileString("SYSTEM", "UniqueID", "", IniFile()), first);
    EXPECT_EQ(MachineId(), first);
}

// Nothing is written to the hall's file beforehand here, so the second call can only agree if the
// first one kept what it made.
TEST_F(MachineIdTest, MissingFileAndUnreadableListMakeAnId) {
    platform::SetNetworkInterfaceFolder(system_folder_ + "/no such folder");
    uint8_t area[kEthernetAreaSize];
    EXPECT_EQ(GetEthernetAddresses(area), -1);
    const std::string first = MachineId();
    EXPECT_EQ(first.size(), 30u);
    EXPECT_EQ(MachineId(), first);
}

// 25 adapters: the first 21 fill 126 bytes of the area, nothing is written past it.
TEST_F(MachineIdTest, ManyAdaptersStopAtTheArea) {
    for (int i = 0; i < 25; ++i) {
        // An address such as 02:00:00:00:00:19 (i = 24) has 17 characters, which with the
        // terminator fills the 18 bytes exactly.
        char address[18];
        std::snprintf(address, sizeof address, "02:00:00:00:00:%02x", i + 1);
        interfaces.Add("eth" + std::to_string(i), 10 + i, address);
    }
    // The 16 extra bytes and the 0xA5 pattern make a write behind the area visible.
    uint8_t area[kEthernetAreaSize + 16];
    std::memset(area, 0xA5, sizeof area);
    EXPECT_EQ(GetEthernetAddresses(area), 21);
    // The entry at index 20 is the last one that fits. Its final byte, at offset 125, holds i + 1
    // = 21, so the adapters were taken in order.
    EXPECT_EQ(area[6 * 20 + 5], 21);
    EXPECT_EQ(area[126], 0xA5);  // the two bytes no address fills stay as they were
    EXPECT_EQ(area[kEthernetAreaSize], 0xA5);
    // Only 31 digits fit: two whole addresses (24 digits) and the first 7 digits of the third.
    EXPECT_EQ(MachineId(), "0200000000010200000000020200000");
}

// An empty list gives -1 and not a count of 0, so a caller handles it just like a list that cannot
// be read.
TEST_F(MachineIdTest, NoAdaptersCountsAsUnreadable) {
    uint8_t area[kEthernetAreaSize] = {};
    EXPECT_EQ(GetEthernetAddresses(area), -1);
    EXPECT_EQ(GetEthernetAddresses(nullptr), -1);
}

// On the real machine, with the hall's file in a folder of the test's own.
TEST_F(MachineIdTest, RealMachineGivesTheSameIdTwice) {
    platform::SetNetworkInterfaceFolder("");
    // The id depends on the machine the test runs on, so only its presence and its stability can
    // be checked.
    const std::string first = MachineId();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(MachineId(), first);
}

using HallPathsTest = FakeMachine;

// The folder is the ExePath text up to and including its last separator, and the advert file is
// that folder with a fixed tail.
TEST_F(HallPathsTest, PathsFromTheHallFile) {
    ASSERT_TRUE(
        platform::WritePrivateProfileString("SYSTEM", "ExePath", "/opt/hall/Hall.exe", IniFile()));
    EXPECT_EQ(GetHallIniFile(), IniFile());
    EXPECT_EQ(GetHallExePath(), "/opt/hall/Hall.exe");
    EXPECT_EQ(GetHallFolder(), "/opt/hall/");
    EXPECT_EQ(GetAdvertDomainFile(), "/opt/hall/Share/advert/domain.dat");
}

// The file holds GBK; a trail byte 0x5C (as in "嘰") is no separator.
TEST_F(HallPathsTest, GbkPathIsSplitAfterConversion) {
    const std::string path = "/opt/游戏嘰/大厅.exe";
    const std::string gbk = platform::Utf8ToGbk(path);
    // The test proves something only if the GBK bytes really contain a 0x5C. A split on the raw
    // bytes would then cut the folder name inside a character.
    ASSERT_NE(gbk.find('\\'), std::string::npos);
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "ExePath", gbk.c_str(), IniFile()));
    EXPECT_EQ(GetHallExePath(), path);
    EXPECT_EQ(GetHallFolder(), "/opt/游戏嘰/");
    EXPECT_EQ(GetAdvertDomainFile(), "/opt/游戏嘰/Share/advert/domain.dat");
}

TEST_F(HallPathsTest, BackslashPathGivesSlashFolder) {
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "ExePath",
                                                    "C:\\Games\\Hall\\Hall.exe", IniFile()));
    EXPECT_EQ(GetHallFolder(), "C:/Games/Hall/");
}

// Three stages follow: no file written yet, a file without ExePath, and an ExePath without a
// folder part.
TEST_F(HallPathsTest, MissingFileKeyOrFolderGiveEmptyTexts) {
    EXPECT_EQ(GetHallExePath(), "");
    EXPECT_EQ(GetHallFolder(), "");
    EXPECT_EQ(GetAdvertDomainFile(), "");
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "UniqueID", "abc", IniFile()));
    EXPECT_EQ(GetHallExePath(), "");
    EXPECT_EQ(GetAdvertDomainFile(), "");
    // A bare file name has no separator and so no folder. The advert path must then be empty too,
    // not a path relative to the working directory.
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "ExePath", "Hall.exe", IniFile()));
    EXPECT_EQ(GetHallFolder(), "");
    EXPECT_EQ(GetAdvertDomainFile(), "");
}

// The path has 1 + 300 + 9 = 310 characters. The first 259 are kept, so the cut falls inside the
// run of 'd' and the file name is lost.
TEST_F(HallPathsTest, LongPathIsCut) {
    const std::string path = "/" + std::string(300, 'd') + "/Hall.exe";
    ASSERT_TRUE(platform::WritePrivateProfileString("SYSTEM", "ExePath", path.c_str(), IniFile()));
    EXPECT_EQ(GetHallExePath(), path.substr(0, 259));
}

}  // namespace
