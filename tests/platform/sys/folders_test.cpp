/*
 * Checks where the program and system folders are found and how a name is resolved inside a folder
 * without regard to case. The system folder depends on process-wide state, the environment and the
 * value given to SetSystemFolder, so its test puts both back before it ends. The resolving tests
 * build a small real tree for each run, with names that differ only in case and links that stay
 * inside or lead out. They compare the resolved path as text, and a refusal must leave the
 * caller's string alone.
 */
#include "platform/sys/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::ResolveInFolder;
using platform::SetSystemFolder;
using platform::SystemFolder;

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
  public:
    // The name is kept as a pointer, not copied, so it must outlive this object; string literals
    // do. A null value clears the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because the setenv or unsetenv below may invalidate the pointer
            // getenv returned.
            old_ = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    // Empty means the variable was not set at all, which differs from set to "": the destructor
    // then unsets it instead of storing an empty value.
    std::optional<std::string> old_;
};

TEST(FoldersTest, ProgramFolderHoldsThisTest) {
    std::string folder = platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The test binary must be built under this name for the check to hold.
    EXPECT_TRUE(fs::exists(folder + "platform_sys_tests"));
}

TEST(FoldersTest, SystemFolderDefaultsAndSetting) {
    ScopedEnv home("HOME", "/home/pelo");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/conf");
        EXPECT_EQ(SystemFolder(), "/xdg/conf/");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/conf/");
        EXPECT_EQ(SystemFolder(), "/xdg/conf/");
    }
    // Unset, empty and relative values are each ignored, and the folder falls back to .config
    // under HOME.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/conf"}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(SystemFolder(), "/home/pelo/.config/");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/conf");
    // An explicit setting wins over the environment. The empty string below takes it back, which
    // also keeps it from leaking into later tests.
    SetSystemFolder("/opt/pelo/sys");
    EXPECT_EQ(SystemFolder(), "/opt/pelo/sys/");
    SetSystemFolder("/opt/other/");
    EXPECT_EQ(SystemFolder(), "/opt/other/");
    SetSystemFolder("");
    EXPECT_EQ(SystemFolder(), "/xdg/conf/");
}

class ResolveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelo_folders_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        base_ = root_ + "base/";
        fs::create_directories(base_ + "Skins/Blue");
        fs::create_directories(root_ + "outside");
        Touch(base_ + "skin.ini");
        Touch(base_ + "Skins/Blue/Frame.bmp");
        // These pairs differ only in case, so the temporary folder must be on a case-sensitive
        // file system.
        Touch(base_ + "A.txt");
        Touch(base_ + "a.txt");
        Touch(base_ + "B.txt");
        Touch(base_ + "b.TXT");
        Touch(root_ + "outside/secret");
        // Relative link targets count from the folder holding the link: this one is base/Skins,
        // the next one is the outside folder beside base.
        fs::create_directory_symlink("Skins", base_ + "inside");
        fs::create_directory_symlink("../outside", base_ + "out");
        fs::create_symlink(root_ + "outside/secret", base_ + "secret.lnk");
        // The target is never created, so the link has to be refused for where it points, not for
        // what is found there.
        fs::create_symlink(root_ + "outside/new", base_ + "dangling");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void Touch(const std::string& path) { std::ofstream(path).put('x'); }

    std::string root_;
    std::string base_;
};

TEST_F(ResolveTest, MatchesComponentsIgnoringCase) {
    struct Case {
        const char* name;
        const char* want;  // relative to the folder
    };
    const Case cases[] = {
        {"Skin.INI", "skin.ini"},
        {"skin.ini", "skin.ini"},
        {"skins\\BLUE\\frame.BMP", "Skins/Blue/Frame.bmp"},
        {"SKINS/blue/", "Skins/Blue"},
        {"./Skins//Blue/./Frame.bmp", "Skins/Blue/Frame.bmp"},
        {"A.txt", "A.txt"},  // exact match wins
        {"a.txt", "a.txt"},
        {"b.txt", "B.txt"},                            // no exact match: the lowest in byte order
        {"skins/new/File.txt", "Skins/new/File.txt"},  // missing parts kept as given
        {"New.ini", "New.ini"},
        {"skin.ini/x", "skin.ini/x"},
        {"INSIDE/blue/frame.bmp", "inside/Blue/Frame.bmp"},  // a link that stays inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(ResolveInFolder(base_, c.name, &out));
        EXPECT_EQ(out, base_ + c.want);
    }
    std::string out;
    // A folder given without its final slash gets one in the result.
    ASSERT_TRUE(ResolveInFolder(base_.substr(0, base_.size() - 1), "Skin.INI", &out));
    EXPECT_EQ(out, base_ + "skin.ini");
}

TEST_F(ResolveTest, RefusesNamesThatLeaveTheFolder) {
    const std::string refused[] = {
        "",
        "/etc/passwd",
        "\\etc\\passwd",
        "..",
        "../x",
        "..\\x",
        "a/../../x",
        "Skins/..",
        "./",
        ".",
        "out",
        "out/secret",
        "OUT\\secret",
        "out/new.ini",
        "secret.lnk",
        "dangling",
        "inside/../../outside/secret",
        std::string("a\0b", 3),
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(testing::PrintToString(name));
        // A marker value shows that a refusal does not write to the output.
        std::string out = "untouched";
        EXPECT_FALSE(ResolveInFolder(base_, name, &out));
        EXPECT_EQ(out, "untouched");
    }
    std::string out;
    EXPECT_FALSE(ResolveInFolder("", "skin.ini", &out));
}

}  // namespace
