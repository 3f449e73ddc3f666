/*
 * Locates the executable's folder, keeps one process-wide folder setting, and turns a name from
 * outside into a path inside a given folder. While nothing is set, each read works out the default
 * from the environment afresh; reads and writes of the setting take the same mutex. Resolving a
 * name runs in three steps: split and vet the text, match the components against the disk, then
 * compare real paths to catch links that lead out.
 */
#include "platform/sys/folders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
namespace {

// An empty folder would become "/", the root, so callers given one from outside test for empty
// first.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

std::mutex& SystemFolderMutex() {
    static std::mutex m;
    return m;
}

// No value means the default applies. The reference leads to shared state, so hold
// SystemFolderMutex while using it.
std::optional<std::string>& SystemFolderSetting() {
    static std::optional<std::string> folder;
    return folder;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    // The strings of pw point into buf, so pw_dir is copied into the returned string before buf
    // goes away.
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    return "/";
}

std::string DefaultSystemFolder() {
    // A relative $XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return WithSlash(xdg);
    }
    return WithSlash(WithSlash(HomeFolder()) + ".config");
}

bool SameAsciiNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The entry of `dir` that equals `name` ignoring ASCII case; of several, the lowest in byte
// order, so the choice does not depend on the directory's order. Empty when there is none.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return std::string();
    }
    std::string best;
    while (const dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (SameAsciiNoCase(entry, name) && (best.empty() || entry < best)) {
            best = entry;
        }
    }
    closedir(d);
    return best;
}

// The path with its links followed, or empty when some part is missing or cannot be followed.
// realpath allocates the result, hence the free.
std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return std::string();
    }
    std::string s(real);
    std::free(real);
    return s;
}

}  // namespace

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return "./";
    }
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string SystemFolder() {
    std::lock_guard<std::mutex> lock(SystemFolderMutex());
    const std::optional<std::string>& set = SystemFolderSetting();
    return set ? *set : DefaultSystemFolder();
}

void SetSystemFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(SystemFolderMutex());
    if (folder.empty()) {
        SystemFolderSetting().reset();
    } else {
        SystemFolderSetting() = WithSlash(folder);
    }
}

bool ResolveInFolder(const std::string& folder, std::string_view name, std::string* out) {
    // A NUL would end the path early in the C calls below, so the path checked would not be the
    // path returned.
    if (folder.empty() || name.empty() || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string mapped(name);
    for (char& c : mapped) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (mapped[0] == '/') {
        return false;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // Each turn moves pos past one slash: "a/b" gives "a" from 0 and "b" from 2, then pos is 4,
    // beyond the size of 3, and the loop ends.
    while (pos <= mapped.size()) {
        size_t slash = mapped.find('/', pos);
        size_t end = slash == std::string::npos ? mapped.size() : slash;
        std::string part = mapped.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // Refused even where the path would stay inside, as in "a/../b".
            return false;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        return false;
    }

    // Match the components that exist, keep the rest as given.
    const std::string base = WithSlash(folder);
    std::string rel;
    std::string existing;  // the longest prefix known to exist (relative)
    bool exists = true;
    for (const std::string& part : parts) {
        std::string chosen = part;
        if (exists) {
            std::string dir = base + rel;
            struct stat st;
            // lstat counts a dangling link as existing, so it reaches the link check below; stat
            // would report it missing.
            if (lstat((dir + part).c_str(), &st) != 0) {
                std::string match = FindNoCase(dir.empty() ? "." : dir, part);
                if (match.empty()) {
                    // Nothing can exist below a missing component, so the remaining ones are kept
                    // without a lookup.
                    exists = false;
                } else {
                    chosen = match;
                }
            }
        }
        rel += chosen;
        if (exists) {
            existing = rel;
        }
        rel += '/';
    }
    rel.pop_back();

    // A link among the existing components must not lead out of the folder; one that cannot
    // be followed (dangling) is refused too, since creating the file would follow it.
    std::string real_base = RealPath(base);
    if (!real_base.empty() && !existing.empty()) {
        std::string real = RealPath(base + existing);
        if (real.empty()) {
            return false;
        }
        // The slash matters: with a base of /data, /data/x is inside but /database is not. A link
        // back to the base itself passes.
        if (real != real_base &&
            real.compare(0, WithSlash(real_base).size(), WithSlash(real_base)) != 0) {
            return false;
        }
    }
    *out = base + rel;
    return true;
}

}  // namespace platform
