// An `xdg-open` first on PATH that appends each address it is given to a file, for tests of
// what the client opens in the desktop's browser. PATH is restored when it goes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/ui/ui_test_util.h"

class RecordingOpener {
public:
    // `root`: a scratch folder ending in '/'; the opener and its record live there.
    explicit RecordingOpener(const std::string& root) : log_(root + "opened") {
        const std::string bin = root + "bin/";
        std::filesystem::create_directories(bin);
        {
            std::ofstream script(bin + "xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_ << "'\n";
        }
        std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", old_path_.c_str(), 1); }

    std::vector<std::string> Lines() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Waits for `count` lines, then `grace_ms` longer for any that should not come.
    std::vector<std::string> WaitForLines(size_t count, uint32_t grace_ms = 300) const {
        ui_test::RunUntil([&] { return Lines().size() >= count; }, 5000);
        ui_test::RunUntil([] { return false; }, grace_ms);
        return Lines();
    }

private:
    std::string log_;
    std::string old_path_;
};
