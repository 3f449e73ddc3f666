// The skin and layout settings in a temporary program folder, with a recording skin layer
// and menu host in place of the window side.
#include "client/app/layout_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/profile.h"

namespace {

namespace fs = std::filesystem;

// Each call is appended to calls as a verb and a path, so one vector comparison checks the order,
// the arguments and the absence of further calls.
class RecordingSkins : public ISkinLayer {
public:
    int LoadSkin(const std::string& path) override {
        calls.push_back("load " + path);
        // A value other than 0 and 1, so that a test expecting 7 from CLayoutConfig::LoadSkin
        // knows the layer's own result was passed back.
        return 7;
    }
    int SwitchSkin(const std::string& path) override {
        calls.push_back("switch " + path);
        return 1;
    }
    void UnloadSkin() override { calls.push_back("unload"); }
    std::vector<std::string> calls;
};

// Keeps a copy of the items and the position for the test to examine. No menu is shown:
// TrackSkinMenu returns at once with answer, so a test that wants a choice must set answer before
// the call.
class RecordingMenus : public ISkinMenuHost {
public:
    uint32_t TrackSkinMenu(const std::vector<SkinMenuItem>& shown, int x, int y,
                           platform::HWND owner) override {
        items = shown;
        at_x = x;
        at_y = y;
        owned_by = owner;
        return answer;
    }
    std::vector<SkinMenuItem> items;
    int at_x = 0, at_y = 0;
    platform::HWND owned_by = 0;
    uint32_t answer = 0;
};

class LayoutConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folder. The remove_all below clears what an interrupted run with the same id may
        // have left.
        root = fs::temp_directory_path() /
               ("pelo_layout_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // The trailing slash matters: paths here are built by plain concatenation, as in folder +
        // "skins/".
        folder = root.string() + "/";
        ini = folder + "Pelo.ini";
    }
    void TearDown() override { fs::remove_all(root); }

    // skins/<name>/skin.ini with the given text (GBK bytes), or a bare folder.
    std::string AddSkin(const std::string& name, const std::string& text = "[SKIN]\r\n",
                        bool with_ini = true) {
        // An existing folder is accepted, so a test may put other files into a skin's folder
        // before it calls this.
        fs::create_directories(root / "skins" / name);
        std::string path = folder + "skins/" + name + "/skin.ini";
        if (with_ini) {
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before a config reads it. Binary mode keeps the \r\n and the GBK bytes as given.
            std::ofstream(path, std::ios::binary) << text;
        }
        return path;
    }
    // Must come before any other use of the config. It hands over pointers to the fixture's
    // members, which outlive a config local to the test body.
    void Start(CLayoutConfig& config) {
        config.SetContext({folder, ini, &skins, &menus});
    }
    // Reads the ini file itself and not the config, so it tells what was really written. A missing
    // value gives "".
    std::string SavedPath() {
        return platform::GetPrivateProfileString("SKIN", "Path", "", ini);
    }

    fs::path root;
    std::string folder, ini;
    RecordingSkins skins;
    RecordingMenus menus;
};

// Two configs run one after the other on the same ini file and the same recorder, so the second
// block has to reset both the saved path and the recorded calls.
TEST_F(LayoutConfigTest, LoadSkinTakesTheSavedSkinElseSkin1WrittenBack) {
    const std::string skin1 = AddSkin("skin1");
    const std::string skin2 = AddSkin("skin2");
    {
        // A saved path that is gone: skin1 is loaded and becomes the saved path.
        platform::WritePrivateProfileString("SKIN", "Path", (folder + "skins/old/skin.ini").c_str(),
                                            ini);
        CMainLayoutConfig config;
        Start(config);
        EXPECT_EQ(config.LoadSkin(), 7);
        EXPECT_EQ(config.GetSkinPath(), skin1);
        EXPECT_EQ(SavedPath(), skin1);
        EXPECT_EQ(skins.calls, std::vector<std::string>{"load " + skin1});
        // LoadSkin is enough to give the skin an index; the test makes no ListSkins call of its
        // own.
        EXPECT_EQ(config.FindSkinIndex(), 0);
    }
    {
        // A saved path that exists wins.
        skins.calls.clear();
        platform::WritePrivateProfileString("SKIN", "Path", skin2.c_str(), ini);
        CMainLayoutConfig config;
        Start(config);
        EXPECT_EQ(config.LoadSkin(), 7);
        EXPECT_EQ(config.GetSkinPath(), skin2);
        EXPECT_EQ(config.IsSkinLoaded(), 1);
        EXPECT_EQ(config.FindSkinIndex(), 1);
        config.UnloadSkin();
        config.UnloadSkin();  // nothing left to unload
        // The second UnloadSkin leaves no entry, so the layer is told to unload only while a skin
        // is loaded.
        EXPECT_EQ(skins.calls, (std::vector<std::string>{"load " + skin2, "unload"}));
        EXPECT_EQ(config.IsSkinLoaded(), 0);
        EXPECT_EQ(config.GetSkinPath(), "");
    }
}

// Not even the skins folder exists here. A failed load must leave the ini without a Path, and the
// later SwitchSkin and UnloadSkin must not reach the layer.
TEST_F(LayoutConfigTest, WithoutSkinsNothingLoadsAndTheGettersGiveTheirDefaults) {
    CMainLayoutConfig config;
    Start(config);
    EXPECT_EQ(config.LoadSkin(), 0);
    EXPECT_TRUE(skins.calls.empty());
    EXPECT_EQ(config.IsSkinLoaded(), 0);
    EXPECT_EQ(SavedPath(), "");
    EXPECT_EQ(config.FindSkinIndex(), -1);
    EXPECT_EQ(config.GetSkinDir(), "");
    EXPECT_EQ(config.GetBitmapResource("SplitterVerBK"), "");
    // With no skin.ini to read, the caller's third argument comes back unchanged.
    EXPECT_EQ(config.GetColor("CommColors", "TableColor", 0x4000), 0x4000u);
    EXPECT_EQ(config.GetSplitterWidth(), 8);
    EXPECT_EQ(config.SwitchSkin(), 0);
    config.UnloadSkin();
    EXPECT_TRUE(skins.calls.empty());
    // The menu holds only "更多皮肤...", without a separator.
    std::vector<SkinMenuItem> items = config.BuildSkinMenu();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].command, 20000u);
    EXPECT_EQ(items[0].text, "更多皮肤...");
}

// Sorting by bytes would put "Cherry" before "blue", since capitals come first in ASCII. The
// expected order Autumn, blue, Cherry, odd is reached only when case is ignored.
TEST_F(LayoutConfigTest, ListSkinsIsSortedIgnoringCaseAndConsecutive) {
    AddSkin("blue");
    AddSkin("Autumn");
    AddSkin("broken", "", false);  // no skin.ini: no index
    AddSkin("Cherry");
    fs::create_directories(root / "skins" / "odd");
    std::ofstream(folder + "skins/odd/SKIN.INI") << "[SKIN]\r\nName=odd\r\n";
    std::ofstream(folder + "skins/stray.txt") << "not a folder";
    CMainLayoutConfig config;
    Start(config);
    config.ListSkins();
    const auto& list = config.GetSkinList();
    // Of the six entries in the folder, "broken" and the plain file stray.txt are left out, and
    // the remaining four take indexes 0 to 3 without a gap.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.at(0), folder + "skins/Autumn/skin.ini");
    EXPECT_EQ(list.at(1), folder + "skins/blue/skin.ini");
    EXPECT_EQ(list.at(2), folder + "skins/Cherry/skin.ini");
    EXPECT_EQ(list.at(3), folder + "skins/odd/SKIN.INI");  // the file's own spelling
}

TEST_F(LayoutConfigTest, TheMenuListsSkinsCheckedThenASeparatorThenMoreSkins) {
    // The file holds GBK bytes while the menu text is expected in UTF-8, so this also covers the
    // conversion on reading.
    AddSkin("skin1", platform::Utf8ToGbk("[SKIN]\r\nName=青竹\r\n"));
    const std::string skin2 = AddSkin("skin2", "[OTHER]\r\nName=x\r\n");
    std::ofstream(folder + "skins/skin2/skin.ico") << "icon";
    platform::WritePrivateProfileString("SKIN", "Path", skin2.c_str(), ini);
    CMainLayoutConfig config;
    Start(config);
    config.LoadSkin();
    // A skin's command is 20001 plus its index, so 20002 stands for skin2 at index 1.
    menus.answer = 20002;
    EXPECT_EQ(config.ShowSkinMenu(640, 30, 77), 20002u);
    EXPECT_EQ(menus.at_x, 640);
    EXPECT_EQ(menus.at_y, 30);
    EXPECT_EQ(menus.owned_by, 77u);
    const std::vector<SkinMenuItem>& items = menus.items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].command, 20001u);
    EXPECT_EQ(items[0].text, "青竹");
    EXPECT_FALSE(items[0].checked);
    EXPECT_EQ(items[0].icon_file, "");
    EXPECT_EQ(items[1].command, 20002u);
    EXPECT_EQ(items[1].text, "方案");  // no [SKIN] Name
    EXPECT_TRUE(items[1].checked);
    EXPECT_EQ(items[1].icon_file, folder + "skins/skin2/skin.ico");
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].command, 20000u);
    EXPECT_EQ(items[3].text, "更多皮肤...");
}

// The list itself has no limit of 64, only the menu has. Indexes 0 to 63 take commands 20001 to
// 20064, and the skin at index 64 can't be chosen by command although it is listed.
TEST_F(LayoutConfigTest, SixtyFiveSkinsGiveSixtyFourItems) {
    for (int i = 0; i < 65; ++i) {
        char name[16];
        // Two digits keep the sorted order equal to the numeric one, s00 to s64.
        std::snprintf(name, sizeof name, "s%02d", i);
        AddSkin(name);
    }
    CMainLayoutConfig config;
    Start(config);
    config.ListSkins();
    EXPECT_EQ(config.GetSkinList().size(), 65u);
    std::vector<SkinMenuItem> items = config.BuildSkinMenu();
    ASSERT_EQ(items.size(), 66u);  // 64 skins, the separator, "更多皮肤..."
    EXPECT_EQ(items[63].command, 20064u);
    EXPECT_TRUE(items[64].separator);
    EXPECT_EQ(items[65].command, 20000u);
    // 20065 would be index 64, which exists in the list but is beyond the menu's items, so it is
    // refused.
    EXPECT_EQ(config.SelectSkinCommand(20065), 0);
}

TEST_F(LayoutConfigTest, ValuesOfTheSkinIni) {
    fs::create_directories(root / "skins" / "skin1" / "Pics");
    fs::create_directories(root / "skins" / "skin2");
    std::ofstream(folder + "skins/skin1/pics/bar.bmp") << "x";
    const std::string skin1 = AddSkin("skin1",
                                      "[BitmapResource]\r\nSplitterVerBK= pics/bar.bmp \r\n"
                                      "Escape=../skin2/skin.ini\r\nAbsolute=/etc/passwd\r\n"
                                      "Empty=\r\nDlgBarBKLeftWidth=12\r\n"
                                      "[JPGResource]\r\nBack=back.jpg\r\n"
                                      "[CommColors]\r\nWaitBarfg= 1 2 3 \r\nTableColor=\r\n"
                                      "[DLGBAR]\r\nBTNWidth=60\r\nAdvertTop=9\r\n"
                                      "[SPLITTER]\r\nHorHeight=4\r\n"
                                      "[FRAMECOLOR]\r\nLeftOut=10 20 30\r\n");
    CMainLayoutConfig config;
    Start(config);
    config.LoadSkin();
    EXPECT_EQ(config.GetSkinDir(), folder + "skins/skin1/");
    // Names resolve inside the skin's folder, ignoring letter case; leaving it gives nothing.
    EXPECT_EQ(config.GetBitmapResource("SplitterVerBK"), folder + "skins/skin1/Pics/bar.bmp");
    EXPECT_EQ(config.GetBitmapResource("Escape"), "");
    EXPECT_EQ(config.GetBitmapResource("Absolute"), "");
    // An empty value and a missing key both add nothing to the skin's folder, so the folder alone
    // comes back, unlike the "" for a path that leaves it.
    EXPECT_EQ(config.GetBitmapResource("Empty"), folder + "skins/skin1/");
    EXPECT_EQ(config.GetBitmapResource("Missing"), folder + "skins/skin1/");
    EXPECT_EQ(config.GetJpgResource("Back"), folder + "skins/skin1/back.jpg");
    // Red is the lowest byte: "1 2 3" gives 1 + (2 << 8) + (3 << 16) = 0x030201. The spaces around
    // the numbers do no harm.
    EXPECT_EQ(config.GetColor("CommColors", "WaitBarfg", 5), 0x030201u);
    // The key is present but empty, which counts as missing, so the default is used.
    EXPECT_EQ(config.GetColor("CommColors", "TableColor", 0x4000), 0x4000u);
    EXPECT_EQ(config.GetDlgBarLeftWidth(), 12);
    EXPECT_EQ(config.GetButtonWidth(), 60);
    EXPECT_EQ(config.GetButtonHeight(), 0);
    // AdvertLeft is not in the ini and falls back to 3, while AdvertTop beside it is read. The
    // splitter's width and height below make the same pair.
    EXPECT_EQ(config.GetAdvertLeft(), 3);
    EXPECT_EQ(config.GetAdvertTop(), 9);
    EXPECT_EQ(config.GetSplitterWidth(), 8);
    EXPECT_EQ(config.GetSplitterHeight(), 4);
    uint32_t colours[4] = {};
    EXPECT_EQ(config.GetFrameColors(colours), 0xFFFFFFu);
    EXPECT_EQ(colours[0], 0u);
    // LeftOut=10 20 30 is 0x0A, 0x14, 0x1E, stored with red lowest as 0x1E140A. The other three
    // entries are not in the ini and show their defaults.
    EXPECT_EQ(colours[1], 0x1E140Au);
    EXPECT_EQ(colours[2], 0xC8D0D4u);
    EXPECT_EQ(colours[3], 0xFFFFFFu);
    EXPECT_EQ(config.IsCurrentSkin(folder + "SKINS/SKIN1/SKIN.INI"), 1);
}

// Refused choices come first and must leave both the path in memory and the saved one at skin1.
// The accepted choice then goes through three separate steps: select, save, switch.
TEST_F(LayoutConfigTest, ChoosingASkin) {
    const std::string skin1 = AddSkin("skin1");
    const std::string skin2 = AddSkin("skin2");
    const std::string skin3 = AddSkin("skin3");
    CMainLayoutConfig config;
    Start(config);
    config.LoadSkin();
    ASSERT_EQ(config.GetSkinPath(), skin1);
    EXPECT_EQ(config.SelectSkinCommand(20001), 0) << "the skin in use";
    EXPECT_EQ(config.SelectSkinCommand(20000), 0);
    EXPECT_EQ(config.SelectSkinCommand(20004), 0) << "no such index";
    // The index of skin3 is still valid after this, so the refusal below has to come from looking
    // at the file again.
    fs::remove(skin3);
    EXPECT_EQ(config.SelectSkinCommand(20003), 0) << "removed since the list was made";
    EXPECT_EQ(config.GetSkinPath(), skin1);
    EXPECT_EQ(SavedPath(), skin1);

    EXPECT_EQ(config.SelectSkinCommand(20002), 1);
    EXPECT_EQ(config.GetSkinPath(), skin2);
    EXPECT_EQ(SavedPath(), skin1) << "written when the skin is applied";
    // Selecting changes only the path in memory. The saved path changes here, and the layer hears
    // of the skin only from SwitchSkin.
    config.SaveSkinPath(config.GetSkinPath());
    EXPECT_EQ(config.SwitchSkin(), 1);
    EXPECT_EQ(SavedPath(), skin2);
    // None of the SelectSkinCommand calls, accepted or refused, appears here.
    EXPECT_EQ(skins.calls, (std::vector<std::string>{"load " + skin1, "switch " + skin2}));
}

}  // namespace
