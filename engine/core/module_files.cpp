/*
 * Resolves names against the program folder, loads files into memory and splits path strings.
 * MakeModulePath() reports failure with an empty string, which FileExists() and LoadWholeFile()
 * both treat as no file. LoadWholeFile() opens the path it is given without resolving it, so
 * callers wanting the program folder resolve first.
 */
#include "engine/core/module_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "base/helpers.h"
#include "engine/core/engine_log.h"
#include "platform/sys/folders.h"

namespace {

std::string Slashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

// Start of the file name: after the last '/' or '\'.
size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The program folder, read once: every log line and resource path is made under it.
const std::string& ModuleDir() {
    static const std::string folder = [] {
        std::string dir;
        GetModuleDir(&dir);
        return dir;
    }();
    return folder;
}

}  // namespace

std::string MakeModulePath(const std::string& name) {
    std::string path;
    if (!platform::ResolveInFolder(ModuleDir(), name, &path)) {
        return std::string();
    }
    return path;
}

int FileExists(const std::string& name) {
    std::string path = MakeModulePath(name);
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 ? 1 : 0;
}

char* LoadWholeFile(const std::string& path, size_t* length) {
    if (length) {
        *length = 0;
    }
    if (path.empty()) {
        return nullptr;
    }
    std::string file = Slashes(path);
    FILE* f = std::fopen(file.c_str(), "rb");
    struct stat info;
    // The open handle is checked, so the type and size belong to the file being read. A directory
    // can open successfully and is refused here.
    if (!f || ::fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (f) {
            std::fclose(f);
        }
        WriteLog("文件%s 打开失败!", file.c_str());
        return nullptr;
    }
    size_t size = static_cast<size_t>(info.st_size);
    // The extra byte holds a closing NUL, so an empty file gives a valid buffer with length 0. The
    // caller releases the buffer with std::free.
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    if (!buffer || std::fread(buffer, 1, size, f) != size) {
        std::free(buffer);
        std::fclose(f);
        WriteLog("文件%s 打开失败!", file.c_str());
        return nullptr;
    }
    std::fclose(f);
    buffer[size] = 0;
    if (length) {
        *length = size;
    }
    return buffer;
}

std::string SplitExtension(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    // A dot before the name belongs to a folder: "a.b/file" has no extension, while "a/Pic.TGA"
    // gives ".tga".
    if (dot == std::string::npos || dot < start) {
        return std::string();
    }
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

std::string SplitTitle(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) {
        return path.substr(start);
    }
    // Only the last extension is removed: "a/b.tar.gz" gives "b.tar".
    return path.substr(start, dot - start);
}
