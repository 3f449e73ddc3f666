// A private program folder and system folder per test, and an application object that runs
// from them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/app/main_app.h"
#include "client/wiring/game_window_system.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/folders.h"
#include "platform/ui/ui_loop.h"
#include "platform/sys/profile.h"
#include "tests/platform/ui/ui_test_util.h"

namespace client_test {

inline std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelo-client-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern + "/";
}

constexpr char kTestHallKey[] = "00112233445566778899aabbccddeeff";

// The product's window system, as main() gives it to the application.
inline CGameWindowSystem& WindowSystem() {
    static CGameWindowSystem windows;
    return windows;
}

// The product's application object, running from a folder of its own.
class TestApp : public CMainApp {
public:
    explicit TestApp(std::string folder)
        : CMainApp(WindowSystem(), WindowSystem()), folder_(std::move(folder)) {}
    std::string GetExeDir() const override { return folder_; }
    platform::HWND GetSignAnswerWindow() const override { return sign_window; }
    using CGameApp::BuildRestartCommandLine;

    platform::HWND sign_window = 0;

private:
    std::string folder_;
};

// Program folder with the game's ini (hall key set), system folder with qoan.ini naming a
// hall program in the hall folder.
class ClientTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        ui_test::UiTest::SetUp();
        ForgetTakenQuit();
        root_ = MakeTempFolder();
        program_ = root_ + "program/";
        hall_ = root_ + "hall/";
        system_ = root_ + "system/";
        for (const std::string& folder : {program_, hall_, system_}) {
            std::filesystem::create_directories(folder);
        }
        platform::SetSystemFolder(system_);
        platform::WritePrivateProfileString("SYSTEM", "ExePath", (hall_ + "hall.sh").c_str(),
                                            system_ + "qoan.ini");
        platform::WritePrivateProfileString("KEYS", "HallKey", kTestHallKey, GameIni());
    }
    void TearDown() override {
        platform::SetSystemFolder("");
        std::error_code error;
        std::filesystem::remove_all(root_, error);
        ui_test::UiTest::TearDown();
    }
    std::string GameIni() const { return program_ + "Pelo.ini"; }

    // A main frame that an earlier test destroyed posted WM_QUIT, and a pump of that test
    // took it outside the UI loop: Qt then keeps the quit and every nested loop after it (a
    // modal box) returns at once, until its loop runs again. One turn of the UI loop, ended
    // by a quit of its own, starts each test with a loop that runs.
    static void ForgetTakenQuit() {
        platform::PostQuitMessage(0);
        platform::RunUiLoop();
    }

    // A hall program that notes each start in hall/started.
    void WriteHallScript() {
        std::ofstream script(hall_ + "hall.sh");
        script << "#!/bin/sh\necho started >> '" << hall_ << "started'\n";
        script.close();
        std::filesystem::permissions(hall_ + "hall.sh", std::filesystem::perms::owner_all);
    }
    bool HallStarted(int timeout_ms = 5000) {
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            if (std::filesystem::exists(hall_ + "started")) {
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    std::string root_, program_, hall_, system_;
};

}  // namespace client_test
