// A temporary folder laid out like /sys/class/net, and a temporary system folder, for the
// adapter, machine id and hall path tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/folders.h"
#include "platform/sys/network_adapters.h"

namespace fake_net {

namespace fs = std::filesystem;

inline std::string MakeTempFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return {};
    }
    return pattern;
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

enum class Kind { kWired, kWireless, kVirtual, kLoopback, kTunnel, kUsbWired };

class Interfaces {
public:
    Interfaces() : root_(MakeTempFolder("pelo_net")) {
        fs::create_directories(root_ + "/devices/pci0");
    }
    ~Interfaces() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string folder() const { return root_ + "/class"; }

    // An interface folder with the entries sysfs gives that kind.
    void Add(const std::string& name, int index, const std::string& address,
             Kind kind = Kind::kWired) {
        const fs::path dir = fs::path(folder()) / name;
        fs::create_directories(dir);
        int type = 1;
        if (kind == Kind::kLoopback) {
            type = 772;
        } else if (kind == Kind::kTunnel) {
            type = 65534;
        }
        WriteFile(dir / "type", std::to_string(type) + "\n");
        WriteFile(dir / "ifindex", std::to_string(index) + "\n");
        WriteFile(dir / "address", address + "\n");
        if (kind == Kind::kWired || kind == Kind::kWireless || kind == Kind::kUsbWired) {
            fs::create_directory_symlink(root_ + "/devices/pci0", dir / "device");
        }
        if (kind == Kind::kWireless) {
            fs::create_directories(dir / "wireless");
        }
    }

private:
    std::string root_;
};

// Points the adapter list at a fake folder and the system folder at a temporary one for the
// life of a test.
class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        system_folder_ = MakeTempFolder("pelo_sys");
        platform::SetSystemFolder(system_folder_);
        platform::SetNetworkInterfaceFolder(interfaces.folder());
        fs::create_directories(interfaces.folder());
    }
    void TearDown() override {
        platform::SetNetworkInterfaceFolder("");
        platform::SetSystemFolder("");
        std::error_code ignored;
        fs::remove_all(system_folder_, ignored);
    }
    std::string IniFile() const { return system_folder_ + "/qoan.ini"; }

    Interfaces interfaces;
    std::string system_folder_;
};

}  // namespace fake_net
