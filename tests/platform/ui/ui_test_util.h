// The application object and loop of the UI tests: one QApplication on the offscreen
// platform for the whole binary, the UI loop installed, and a watchdog for hung tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <functional>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/ui/ui_loop.h"
#include "tests/support/watchdog.h"

namespace ui_test {

inline QApplication* App() {
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        platform::InstallUiLoop();
        return made;
    }();
    return app;
}

using test_support::Watchdog;

// Runs Qt and the queue until `done` holds; false after timeout_ms.
inline bool RunUntil(const std::function<bool()>& done, uint32_t timeout_ms = 5000) {
    auto call = [](void* context) {
        return (*static_cast<const std::function<bool()>*>(context))();
    };
    return platform::PumpUiUntil(call, const_cast<std::function<bool()>*>(&done), timeout_ms);
}

// Deletes the widgets that destroyed windows left to Qt.
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    void TearDown() override {
        // Nothing of one test may reach the next.
        platform::MSG msg;
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
        FlushDeletes();
    }
};

// Registers a class of its own for `proc` and makes a window of it.
inline platform::HWND MakeWindow(platform::WindowProc proc) {
    static int counter = 0;
    std::string name = "UI Test Class " + std::to_string(++counter);
    EXPECT_TRUE(platform::RegisterWindowClass(platform::WindowClass{name, std::move(proc)}));
    return platform::CreateWindowEx(0, name, "", platform::WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
}

}  // namespace ui_test
