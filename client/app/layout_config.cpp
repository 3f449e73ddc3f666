/*
 * Chooses the skin, offers the installed ones in a menu and reads texts, numbers, colours and file
 * paths from the chosen skin.ini. Everything turns on skin_path_, the path of that file: while it
 * is empty, the readers return their defaults or empty texts. LoadSkin sets it from the game's ini
 * file or a fallback and fills skin_list_, whose indices become menu commands. SelectSkinCommand
 * turns a command back into a path, and SwitchSkin then hands that path to the skin loader. Values
 * are read from the file on each call, so a new path takes effect at the next read.
 */
#include "client/app/layout_config.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/client_helpers.h"
#include "base/log.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"
#include "platform/sys/profile.h"

namespace {

constexpr uint32_t kTextBuffer = 258;   // every text of a skin.ini
constexpr uint32_t kPathBuffer = 260;   // [SKIN] Path: at most 259 characters
// Counted in GBK bytes, because GetSkinName cuts before it converts.
constexpr size_t kMaxSkinName = 255;
constexpr const char* kSkinIni = "skin.ini";
constexpr const char* kDefaultSkinName = "方案";
constexpr const char* kMoreSkinsText = "更多皮肤...";

// stat follows symbolic links, so a link to a regular file counts as a file.
bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path, with its '/'; empty when there is none.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A missing key and an empty value both give an empty text, so callers can't tell them apart.
// Blanks are trimmed before the GBK text is converted.
std::string ReadText(const char* section, const char* key, const std::string& ini) {
    char value[kTextBuffer] = {};
    platform::GetPrivateProfileString(section, key, "", value, kTextBuffer, ini);
    std::string text = value;
    TrimBlanks(&text);
    return platform::GbkToUtf8(text);
}

}  // namespace

// Returns the loader's answer, or 0 without a skin or a loader. The list is filled in either case,
// so the menu can offer skins even when none was loaded.
int CLayoutConfig::LoadSkin() {
    char saved[kPathBuffer] = {};
    if (!context_.game_ini_path.empty()) {
        platform::GetPrivateProfileString("SKIN", "Path", "", saved, kPathBuffer,
                                          context_.game_ini_path);
    }
    // A saved path whose file has gone is passed over for the first built-in skin. If that is
    // missing too, skin_path_ keeps its value.
    if (IsFile(saved)) {
        skin_path_ = saved;
    } else {
        std::string fallback;
        if (!context_.program_folder.empty() &&
            platform::ResolveInFolder(context_.program_folder, "skins/skin1/skin.ini",
                                      &fallback) &&
            IsFile(fallback)) {
            // Also writes the fallback to the game's ini file, so the next start finds it as the
            // saved path.
            SaveSkinPath(fallback);
        }
    }
    ListSkins();
    if (skin_path_.empty() || !context_.skins) {
        return 0;
    }
    return context_.skins->LoadSkin(skin_path_);
}

// A second call does nothing, as the path is already empty. The saved path in the ini file and
// skin_list_ stay.
void CLayoutConfig::UnloadSkin() {
    if (skin_path_.empty()) {
        return;
    }
    if (context_.skins) {
        context_.skins->UnloadSkin();
    }
    skin_path_.clear();
}

// Lists the subfolders of skins that hold a skin.ini. The old list is cleared first, so a missing
// folder leaves it empty.
void CLayoutConfig::ListSkins() {
    skin_list_.clear();
    if (context_.program_folder.empty()) {
        return;
    }
    std::string skins;
    if (!platform::ResolveInFolder(context_.program_folder, "skins", &skins)) {
        return;
    }
    skins += '/';
    std::vector<std::string> names;
    if (DIR* dir = opendir(skins.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || !IsFolder(skins + name)) {
                continue;
            }
            std::string ini;
            if (platform::ResolveInFolder(skins, name + "/" + kSkinIni, &ini) && IsFile(ini)) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    // The folder listing has no order here; an order by name keeps each skin's command.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case tie in strcasecmp; the byte order decides, so "Blue"
        // always comes before "blue" and the order never depends on the listing.
        return c != 0 ? c < 0 : a < b;
    });
    for (const std::string& name : names) {
        std::string ini;
        platform::ResolveInFolder(skins, name + "/" + kSkinIni, &ini);
        // The size is taken before the new entry is inserted, so the indices run 0, 1, 2 without
        // gaps.
        skin_list_[static_cast<int>(skin_list_.size())] = ini;
    }
}

// The path holds for this run even when it can't be written; only the next start misses it.
void CLayoutConfig::SaveSkinPath(const std::string& path) {
    skin_path_ = path;
    if (context_.game_ini_path.empty() ||
        !platform::WritePrivateProfileString("SKIN", "Path", path.c_str(),
                                             context_.game_ini_path)) {
        LogPrintf("skin: [SKIN] Path could not be written to %s",
                  context_.game_ini_path.c_str());
    }
}

int CLayoutConfig::IsSkinLoaded() const {
    return skin_path_.empty() ? 0 : 1;
}

// Case is ignored, so paths that differ only in case count as the same skin.
int CLayoutConfig::IsCurrentSkin(const std::string& path) const {
    return strcasecmp(path.c_str(), skin_path_.c_str()) == 0 ? 1 : 0;
}

// Gives -1 when no skin is set or when the current one isn't in the list, for instance a saved
// path outside the skins folder.
int CLayoutConfig::FindSkinIndex() const {
    for (const auto& [index, path] : skin_list_) {
        if (IsCurrentSkin(path)) {
            return index;
        }
    }
    return -1;
}

// Two listed skins give four items: both skins, a separator and the entry for more skins. With no
// skins only that last entry remains.
std::vector<SkinMenuItem> CLayoutConfig::BuildSkinMenu() const {
    std::vector<SkinMenuItem> items;
    for (const auto& [index, path] : skin_list_) {
        if (index >= kMaxMenuSkins) {
            break;  // the frame takes no command past 20064
        }
        SkinMenuItem item;
        // SelectSkinCommand subtracts the same base, so the two must change together.
        item.command = kFirstSkinCommand + static_cast<uint32_t>(index);
        item.text = GetSkinName(path);
        item.checked = IsCurrentSkin(path) != 0;
        item.icon_file = GetSkinIcon(path);
        items.push_back(std::move(item));
    }
    if (!items.empty()) {
        SkinMenuItem separator;
        separator.separator = true;
        items.push_back(separator);
    }
    SkinMenuItem more;
    more.command = kMoreSkinsCommand;
    more.text = kMoreSkinsText;
    items.push_back(more);
    return items;
}

uint32_t CLayoutConfig::ShowSkinMenu(int x, int y, platform::HWND owner) {
    if (!context_.menus) {
        return 0;
    }
    return context_.menus->TrackSkinMenu(BuildSkinMenu(), x, y, owner);
}

// Returns 1 only when the path really changed. It neither redraws nor saves: SwitchSkin applies
// the path and SaveSkinPath writes it.
int CLayoutConfig::SelectSkinCommand(uint32_t command) {
    // Checking the lower bound first also keeps the unsigned subtraction below from wrapping
    // round.
    if (command < kFirstSkinCommand ||
        command >= kFirstSkinCommand + static_cast<uint32_t>(kMaxMenuSkins)) {
        return 0;
    }
    auto it = skin_list_.find(static_cast<int>(command - kFirstSkinCommand));
    // The file is checked again because the skin may have been removed since the list was made.
    if (it == skin_list_.end() || !IsFile(it->second) || IsCurrentSkin(it->second)) {
        return 0;
    }
    skin_path_ = it->second;
    return 1;
}

int CLayoutConfig::SwitchSkin() {
    if (!context_.skins || skin_path_.empty()) {
        return 0;
    }
    return context_.skins->SwitchSkin(skin_path_);
}

std::string CLayoutConfig::GetSkinDir() const {
    return FolderOf(skin_path_);
}

std::string CLayoutConfig::ReadSkinText(const char* section, const char* key) const {
    return skin_path_.empty() ? std::string() : ReadText(section, key, skin_path_);
}

int CLayoutConfig::ReadSkinInt(const char* section, const char* key, int def) const {
    return skin_path_.empty() ? def
                              : platform::GetPrivateProfileInt(section, key, def, skin_path_);
}

// An empty result means no skin or a refused value. A key that is missing or empty gives the
// skin's folder itself, so a result that isn't empty need not name a file; whether the file exists
// isn't checked here.
std::string CLayoutConfig::ResolveSkinFile(const char* section, const char* key) const {
    std::string folder = GetSkinDir();
    if (folder.empty()) {
        return std::string();
    }
    std::string value = ReadSkinText(section, key);
    if (value.empty()) {
        return folder;
    }
    std::string file;
    if (!platform::ResolveInFolder(folder, value, &file)) {
        LogPrintf("skin: [%s] %s = %s refused: outside the skin's folder", section, key,
                  value.c_str());
        return std::string();
    }
    return file;
}

std::string CLayoutConfig::GetJpgResource(const char* key) const {
    return ResolveSkinFile("JPGResource", key);
}

std::string CLayoutConfig::GetBitmapResource(const char* key) const {
    return ResolveSkinFile("BitmapResource", key);
}

// Takes the ini path as an argument because the menu needs the names of skins that aren't loaded.
// A missing or empty name gives the default one.
std::string CLayoutConfig::GetSkinName(const std::string& ini_path) const {
    char value[kTextBuffer] = {};
    platform::GetPrivateProfileString("SKIN", "Name", "", value, kTextBuffer, ini_path);
    std::string name = value;
    if (name.size() > kMaxSkinName) {
        name.resize(kMaxSkinName);
    }
    name = platform::GbkToUtf8(name);
    return name.empty() ? std::string(kDefaultSkinName) : name;
}

// Looks for skin.ico beside the given skin.ini; empty when there is none.
std::string CLayoutConfig::GetSkinIcon(const std::string& ini_path) const {
    std::string folder = FolderOf(ini_path);
    std::string icon;
    if (folder.empty() || !platform::ResolveInFolder(folder, "skin.ico", &icon) ||
        !IsFile(icon)) {
        return std::string();
    }
    return icon;
}

// def serves for a missing key and is also passed on to ParseRgbText.
uint32_t CLayoutConfig::GetColor(const char* section, const char* key, uint32_t def) const {
    std::string value = ReadSkinText(section, key);
    return value.empty() ? def : ParseRgbText(value.c_str(), def);
}

// This width is in the BitmapResource section, unlike the other bar sizes, which are in DLGBAR.
int CLayoutConfig::GetDlgBarLeftWidth() const {
    return ReadSkinInt("BitmapResource", "DlgBarBKLeftWidth", 0);
}
int CLayoutConfig::GetAdvertLeft() const {
    return ReadSkinInt("DLGBAR", "AdvertLeft", 3);
}
int CLayoutConfig::GetAdvertTop() const {
    return ReadSkinInt("DLGBAR", "AdvertTop", 3);
}
// 0 comes back when the skin gives no width as well as when no skin is set.
int CLayoutConfig::GetButtonWidth() const {
    return ReadSkinInt("DLGBAR", "BTNWidth", 0);
}
int CLayoutConfig::GetButtonHeight() const {
    return ReadSkinInt("DLGBAR", "BTNHeight", 0);
}
int CLayoutConfig::GetSplitterWidth() const {
    return ReadSkinInt("SPLITTER", "VerWidth", 8);
}
int CLayoutConfig::GetSplitterHeight() const {
    return ReadSkinInt("SPLITTER", "HorHeight", 6);
}

// Fills four entries, so the caller's array must have room for them: left inner, left outer, right
// inner, right outer. Each falls back to its own default, so a skin may set just some. The return
// value repeats the last one.
uint32_t CLayoutConfig::GetFrameColors(uint32_t colors[4]) const {
    colors[0] = GetColor("FRAMECOLOR", "LeftIn", 0x000000);
    colors[1] = GetColor("FRAMECOLOR", "LeftOut", 0x808080);
    colors[2] = GetColor("FRAMECOLOR", "RightIn", 0xC8D0D4);
    colors[3] = GetColor("FRAMECOLOR", "RightOut", 0xFFFFFF);
    return colors[3];
}
