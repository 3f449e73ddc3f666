// The skin and layout settings: which skin is in use, the installed skins and their menu,
// and the values of the skin's "skin.ini" that the client's own panes read.
//
// A skin is a folder "skins/<name>/" beside the executable holding a "skin.ini" and the
// pictures it names. The current skin is kept as the full path of its "skin.ini" and stored
// as [SKIN] Path in the game's ini. Texts of a skin.ini are GBK and come back as UTF-8; a
// file name it gives is resolved inside the skin's folder and refused (empty text) when it
// would leave it. Colours are COLORREF values (0x00BBGGRR). UI thread only.
//
// The skin layer (platform/ui/skin_library.h) and the pop-up menu are reached through the
// two interfaces below, which the wiring supplies; without them nothing is loaded and no
// menu is shown.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/msg/types.h"

// The skin layer's load, switch and unload, as these settings call them.
class ISkinLayer {
public:
    virtual ~ISkinLayer() = default;
    // Skins every window made afterwards; the layer's result.
    virtual int LoadSkin(const std::string& ini_path) = 0;
    // Repaints the program's windows in the new skin; the layer's result.
    virtual int SwitchSkin(const std::string& ini_path) = 0;
    virtual void UnloadSkin() = 0;
};

// One item of the skin menu.
struct SkinMenuItem {
    uint32_t command = 0;   // 0 for a separator
    std::string text;       // UTF-8
    bool checked = false;
    bool separator = false;
    std::string icon_file;  // the skin's "skin.ico", empty when it has none
};

// Shows a pop-up menu right-aligned at (x, y) in screen pixels, owned by `owner`, and gives
// the chosen command, 0 when nothing was chosen. Nothing is posted or sent.
class ISkinMenuHost {
public:
    virtual ~ISkinMenuHost() = default;
    virtual uint32_t TrackSkinMenu(const std::vector<SkinMenuItem>& items, int x, int y,
                                   platform::HWND owner) = 0;
};

// Where the settings live and what they call; set once before LoadSkin.
struct LayoutConfigContext {
    std::string program_folder;      // the executable's folder, with '/'
    std::string game_ini_path;       // the game's ini ([SKIN] Path)
    ISkinLayer* skins = nullptr;     // null: no skin is ever loaded
    ISkinMenuHost* menus = nullptr;  // null: the menu chooses nothing
};

class CLayoutConfig {
public:
    static constexpr uint32_t kMoreSkinsCommand = 20000;  // "更多皮肤..."
    static constexpr uint32_t kFirstSkinCommand = 20001;  // 20001 + skin index
    static constexpr int kMaxMenuSkins = 64;              // the frame takes 20001..20064

    CLayoutConfig() = default;
    CLayoutConfig(const CLayoutConfig&) = delete;
    CLayoutConfig& operator=(const CLayoutConfig&) = delete;
    virtual ~CLayoutConfig() = default;

    void SetContext(const LayoutConfigContext& context) { context_ = context; }

    // Start-up: the current skin from [SKIN] Path when that file exists, else
    // skins/skin1/skin.ini (written back as [SKIN] Path); lists the skins and loads the
    // current one. The skin layer's result, 0 when there is no skin.
    virtual int LoadSkin();
    // Exit: unloads a loaded skin and forgets its path.
    virtual void UnloadSkin();
    // The skins of "skins/" that hold a "skin.ini", by folder name ignoring letter case, so
    // their commands stay the same from run to run.
    virtual void ListSkins();
    // Makes the path current and writes it as [SKIN] Path.
    virtual void SaveSkinPath(const std::string& path);
    virtual int IsSkinLoaded() const;
    virtual int IsCurrentSkin(const std::string& path) const;  // letter case ignored
    virtual int FindSkinIndex() const;                          // -1 when not listed
    // The skin menu tracked at (x, y): the chosen command or 0.
    virtual uint32_t ShowSkinMenu(int x, int y, platform::HWND owner);
    virtual std::string GetSkinPath() const { return skin_path_; }
    // The current skin's folder with a trailing '/'; empty without a skin.
    virtual std::string GetSkinDir() const;
    // The file of [JPGResource] / [BitmapResource] `key` inside the skin's folder; the folder
    // alone for an empty value; empty without a skin or for a value that leaves the folder.
    virtual std::string GetJpgResource(const char* key) const;
    virtual std::string GetBitmapResource(const char* key) const;
    // [SKIN] Name of that skin.ini, "方案" when it has none.
    virtual std::string GetSkinName(const std::string& ini_path) const;
    // The "skin.ico" beside that skin.ini; empty when missing.
    virtual std::string GetSkinIcon(const std::string& ini_path) const;
    // "r g b" of the current skin.ini; `def` when empty or without a skin.
    virtual uint32_t GetColor(const char* section, const char* key, uint32_t def) const;
    virtual int GetDlgBarLeftWidth() const;  // [BitmapResource] DlgBarBKLeftWidth, 0
    virtual int GetAdvertLeft() const;       // [DLGBAR] AdvertLeft, 3
    virtual int GetAdvertTop() const;        // [DLGBAR] AdvertTop, 3
    virtual int GetButtonWidth() const;      // [DLGBAR] BTNWidth, 0
    virtual int GetButtonHeight() const;     // [DLGBAR] BTNHeight, 0
    virtual int GetSplitterWidth() const;    // [SPLITTER] VerWidth, 8
    virtual int GetSplitterHeight() const;   // [SPLITTER] HorHeight, 6
    // [FRAMECOLOR] LeftIn, LeftOut, RightIn, RightOut into colors[0..3]; gives RightOut.
    virtual uint32_t GetFrameColors(uint32_t colors[4]) const;

    // What the main frame needs beyond the operations above.
    // The menu's items: the skins (the first 64) in index order, a separator when there is
    // one, then "更多皮肤...".
    std::vector<SkinMenuItem> BuildSkinMenu() const;
    // A skin command 20001..20064: when that skin's file still exists and is not the current
    // one, it becomes the current path and the result is 1 (the frame then minimises and
    // applies it); else 0 and nothing changes.
    int SelectSkinCommand(uint32_t command);
    // The skin layer's switch to the current path (applying a chosen skin); 0 without a layer
    // or a skin.
    int SwitchSkin();
    const std::map<int, std::string>& GetSkinList() const { return skin_list_; }

private:
    std::string ReadSkinText(const char* section, const char* key) const;
    int ReadSkinInt(const char* section, const char* key, int def) const;
    std::string ResolveSkinFile(const char* section, const char* key) const;

    LayoutConfigContext context_;
    std::string skin_path_;                 // full path of the current skin.ini, or empty
    std::map<int, std::string> skin_list_;  // index -> path of that skin's skin.ini
};

// The product level: nothing of its own.
class CMainLayoutConfig : public CLayoutConfig {
public:
    ~CMainLayoutConfig() override = default;
};
