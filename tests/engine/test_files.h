// Scratch folders and small file helpers for the engine tests (each test gets its own folder,
// so suites can run in parallel).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/helpers.h"

namespace engine_test {

// The program folder (with its trailing '/'), where the day log and the resources live.
inline std::string ModuleDir() {
    std::string folder;
    GetModuleDir(&folder);
    return folder;
}

// A fresh folder under the test temp folder, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = testing::TempDir() + "pelo_engine_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = mkdtemp(buffer.data());
        path_ = made ? std::string(made) + "/" : std::string();
        EXPECT_FALSE(path_.empty());
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // Folder with a trailing '/'.
    const std::string& path() const { return path_; }
    // Writes `bytes` to folder + relative name, making the folders on the way.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::string full = path_ + name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return full;
    }
    std::string Write(const std::string& name, const std::string& text) const {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The time_t whose local time is the given moment (whatever the machine's zone).
inline std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace engine_test
