// The input is an ini file. Reads every section and key it lists through buffers of several
// sizes, then writes, deletes a key and deletes a section, checking that each change reads
// back and that nothing else changed. All of that runs on the text held in memory (parsed
// once per change, not once per read); the file functions share every step with it but the
// reading and the rewriting of the file, so one read and one write per input go through a
// real file and must agree with the text. The input is cut at 2 KiB: the game's own ini files
// hold a few sections of a few keys, well below that.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/profile.h"

namespace {

constexpr size_t kMaxFile = 2048;

using platform::GetPrivateProfileString;
using platform::ProfileText;
using platform::WritePrivateProfileString;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ini_fuzz: %s\n", what);
        std::abort();
    }
}

std::string Folder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "pelo_ini_fuzz_XXXXXX").string();
    Check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    static std::string made;
    made = tmpl;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return tmpl + "/";
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    Check(f != nullptr, "cannot open the written file");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        bytes.append(buf, n);
    }
    std::fclose(f);
    return bytes;
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t nul = list.find('\0', pos);
        Check(nul != std::string::npos, "list entry without its NUL");
        names.push_back(list.substr(pos, nul - pos));
        pos = nul + 1;
    }
    return names;
}

// The buffer form must agree with the string form and keep the caller's size.
void CheckBuffers(const char* section, const char* key, const ProfileText& text) {
    std::string full = text.GetString(section, key, "def");
    bool list = section == nullptr || key == nullptr;
    for (uint32_t size : {1u, 2u, 3u, 8u, 300u}) {
        std::unique_ptr<char[]> buf(new char[size]);
        std::memset(buf.get(), 0x55, size);
        uint32_t n = text.GetString(section, key, "def", buf.get(), size);
        Check(n < size, "result not below the size");
        Check(buf[n] == '\0', "no NUL after the text");
        Check(std::memcmp(buf.get(), full.data(), n) == 0, "buffer differs from the string");
        if (list && size >= 2) {
            // Whole: the last name's NUL, then one more. Cut: the text, then two NULs.
            if (n == full.size()) {
                Check(n == 0 ? buf[1] == '\0' : buf[n - 1] == '\0', "list without its second NUL");
            } else {
                Check(n == size - 2 && buf[n + 1] == '\0', "cut list without two NULs");
            }
        } else if (!list) {
            Check(n == full.size() || n == size - 1, "value cut without cause");
        }
    }
}

using Values = std::vector<std::pair<std::pair<std::string, std::string>, std::string>>;

Values Snapshot(const ProfileText& text) {
    Values values;
    std::vector<std::string> sections = SplitList(text.GetString(nullptr, nullptr, ""));
    for (size_t s = 0; s < sections.size() && s < 8; ++s) {
        const std::string& sec = sections[s];
        std::vector<std::string> keys = SplitList(text.GetString(sec.c_str(), nullptr, ""));
        for (size_t k = 0; k < keys.size() && k < 8; ++k) {
            values.push_back(
                {{sec, keys[k]}, text.GetString(sec.c_str(), keys[k].c_str(), "\x01missing")});
        }
    }
    return values;
}

std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Loose on purpose: names the library might take for the same are the same here.
bool SameAsciiNoCase(const std::string& x, const std::string& y) {
    std::string a = TrimBlanks(x), b = TrimBlanks(y);
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Every value of `before` still reads the same, except those of `section` (and `key`, when
// given).
void CheckUnchanged(const Values& before, const std::string& section, const std::string* key,
                    const ProfileText& text) {
    for (const auto& [names, value] : before) {
        if (SameAsciiNoCase(names.first, section) &&
            (key == nullptr || SameAsciiNoCase(names.second, *key))) {
            continue;
        }
        std::string now = text.GetString(names.first.c_str(), names.second.c_str(), "\x01missing");
        Check(now == value, "an untouched value changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = Folder();
    const std::string file = folder + "f.ini";
    size = std::min(size, kMaxFile);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ProfileText text(bytes);

    CheckBuffers(nullptr, nullptr, text);
    std::vector<std::string> sections = SplitList(text.GetString(nullptr, nullptr, ""));
    std::string section = sections.empty() ? "fz" : sections[0];
    std::string key = "k";
    for (size_t s = 0; s < sections.size() && s < 8; ++s) {
        const char* sec = sections[s].c_str();
        CheckBuffers(sec, nullptr, text);
        std::vector<std::string> keys = SplitList(text.GetString(sec, nullptr, ""));
        if (s == 0 && !keys.empty()) {
            key = keys.back();
        }
        for (size_t k = 0; k < keys.size() && k < 8; ++k) {
            CheckBuffers(sec, keys[k].c_str(), text);
            text.GetInt(sec, keys[k].c_str(), 7);
        }
    }

    // The file functions on the same bytes: the same sections, and the same text after a write.
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        Check(f != nullptr, "cannot create the input file");
        Check(std::fwrite(data, 1, size, f) == size, "cannot write the input file");
        std::fclose(f);
    }
    Check(
        GetPrivateProfileString(nullptr, nullptr, "", file) == text.GetString(nullptr, nullptr, ""),
        "file and text list different sections");
    ProfileText edited(bytes);
    const bool wrote = edited.Write(section.c_str(), key.c_str(), "fuzz value");
    Check(WritePrivateProfileString(section.c_str(), key.c_str(), "fuzz value", file) == wrote,
          "file and text writes disagree");
    if (!wrote) {
        return 0;
    }
    Check(ReadFile(file) == edited.text(), "the written file differs from the written text");

    Values before = Snapshot(text);
    Check(edited.GetString(section.c_str(), key.c_str(), "") == "fuzz value",
          "written value does not read back");
    CheckUnchanged(before, section, &key, edited);
    Check(edited.Write(section.c_str(), key.c_str(), nullptr), "key delete failed");
    Check(edited.GetString(section.c_str(), key.c_str(), "gone") == "gone",
          "deleted key still reads");
    CheckUnchanged(before, section, &key, edited);
    Check(edited.Write(section.c_str(), nullptr, nullptr), "section delete failed");
    Check(edited.GetString(section.c_str(), nullptr, "").empty(), "deleted section still has keys");
    CheckUnchanged(before, section, nullptr, edited);
    return 0;
}
