/*
 * Drives the window layer on the test's own thread: classes are registered, windows are made from
 * them, and messages reach their procedures. The tests judge results by return values and by what
 * the procedures record in local variables. Those lambdas capture the locals by reference, so a
 * window has to be destroyed before its test returns. Destruction belongs to the creating thread,
 * which is why only one test starts a second thread, to see it refused.
 */
#include "platform/msg/window.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "msg_test_util.h"

namespace {

using namespace platform;
using namespace msg_test;

TEST(Window, ClassesByName) {
    WindowClass cls{"Ovk Test Window", DefWindowProc};
    EXPECT_TRUE(RegisterWindowClass(cls));
    EXPECT_FALSE(RegisterWindowClass(cls));
    // Class names are compared without regard to case, so this spelling collides with the class
    // registered above.
    EXPECT_FALSE(RegisterWindowClass(WindowClass{"OVK test WINDOW", DefWindowProc}));
    EXPECT_TRUE(IsWindowClassRegistered("ovk test window"));
    EXPECT_FALSE(RegisterWindowClass(WindowClass{"", DefWindowProc}));
    EXPECT_FALSE(RegisterWindowClass(WindowClass{"No Procedure", {}}));

    HWND hwnd = CreateWindowEx(0, "OVK TEST WINDOW", "title", WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0u);
    // The class name comes back as it was registered, not in the capitals used to create the
    // window.
    EXPECT_EQ(GetWindowClassName(hwnd), "Ovk Test Window");
    EXPECT_EQ(GetWindowTitle(hwnd), "title");
    EXPECT_FALSE(UnregisterWindowClass("Ovk Test Window"));  // a window still uses it
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterWindowClass("Ovk Test Window"));
    EXPECT_FALSE(UnregisterWindowClass("Ovk Test Window"));
    EXPECT_EQ(CreateWindowEx(0, "Ovk Test Window", "", 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
}

TEST(Window, CreateSendsCreateAndMayBeRefused) {
    int param = 5;
    void* seen_param = nullptr;
    // Starts at a non-zero value, so reading 0 later proves that the WM_CREATE handler ran and
    // stored the parent.
    HWND seen_parent = 1;
    std::string refuse = MakeClass([](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        // Answering -1 to WM_CREATE refuses the window, and CreateWindowEx then gives 0.
        return message == WM_CREATE ? -1 : 0;
    });
    EXPECT_EQ(CreateWindowEx(0, refuse, "", 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
    HWND hwnd = MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
            auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            seen_param = create->lpCreateParams;
            seen_parent = create->hwndParent;
        }
        return 0;
    });
    EXPECT_EQ(seen_parent, 0u);
    DestroyWindow(hwnd);
    std::string plain = MakeClass([&](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
            seen_param = reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams;
        }
        return 0;
    });
    // The last argument travels untouched to lpCreateParams; the check compares the address, not
    // the 5 stored there.
    hwnd = CreateWindowEx(0, plain, "", 0, 0, 0, 0, 0, 0, 0, &param);
    EXPECT_EQ(seen_param, &param);
    EXPECT_EQ(CreateWindowEx(0, plain, "", 0, 0, 0, 0, 0, 0xDEAD, 0, nullptr), 0u);  // no parent
    DestroyWindow(hwnd);
}

// Handles are unique, never 0, and in the range of this process's own windows.
TEST(Window, HandlesAreUniqueLocalValues) {
    // Keeps destroyed handles as well as live ones, so a handle given out twice makes insert
    // report false. Odd rounds destroy their window at once, which leaves 100 of the 200 alive to
    // the end.
    std::set<HWND> handles;
    std::vector<HWND> live;
    for (int i = 0; i < 200; ++i) {
        HWND hwnd = MakeWindow(DefWindowProc);
        ASSERT_NE(hwnd, 0u);
        EXPECT_LT(hwnd, 0x80000000u);
        EXPECT_TRUE(handles.insert(hwnd).second);
        if (i % 2) {
            DestroyWindow(hwnd);  // a destroyed window's handle is not handed out again soon
        } else {
            live.push_back(hwnd);
        }
    }
    for (HWND hwnd : live) {
        EXPECT_EQ(GetWindowThreadId(hwnd), CurrentThreadId());
        DestroyWindow(hwnd);
    }
}

TEST(Window, DestroyTakesChildrenAndOnlyRunsOnTheOwner) {
    std::vector<std::string> order;
    auto recorder = [&](const char* name) {
        // `name` is copied because the outer lambda's parameter is gone by the time messages
        // arrive; `order` is shared by all three windows.
        return [&order, name](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_DESTROY) {
                order.push_back(name);
            }
            return 0;
        };
    };
    HWND parent = MakeWindow(recorder("parent"));
    HWND child = MakeWindow(recorder("child"), parent);
    HWND grandchild = MakeWindow(recorder("grandchild"), child);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_EQ(GetParent(parent), 0u);

    // Starts true so that the false checked below can only come from the call on the other thread.
    bool destroyed_elsewhere = true;
    std::thread other([&] { destroyed_elsewhere = DestroyWindow(parent); });
    other.join();
    EXPECT_FALSE(destroyed_elsewhere);
    EXPECT_TRUE(IsWindow(parent));

    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY runs from the top down: a parent hears of it before its children.
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child", "grandchild"}));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST(Window, CloseDestroysByDefaultAndProcsCanBeReplaced) {
    HWND hwnd = MakeWindow(DefWindowProc);
    // The default procedure destroys the window inside this call, so the handle is already dead
    // when SendMessage returns.
    EXPECT_EQ(SendMessage(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(hwnd));

    hwnd = MakeWindow([](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT { return 1; });
    // Setting the value returns the previous one, which is 0 for a new window.
    EXPECT_EQ(SetWindowUserData(hwnd, 77), 0);
    EXPECT_EQ(GetWindowUserData(hwnd), 77);
    // `old` is captured by reference and gets its value only when SetWindowProc returns, so no
    // message may reach the new procedure before then.
    WindowProc old = SetWindowProc(hwnd, [&](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER ? 2 : old(h, m, w, l);  // a subclass handing the rest on
    });
    ASSERT_TRUE(old);
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 2);
    // Not WM_USER, so it passes through to the first procedure, which answers 1.
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), 1);
    EXPECT_TRUE(SetWindowTitle(hwnd, "renamed"));
    EXPECT_EQ(GetWindowTitle(hwnd), "renamed");
    // A procedure that replaces itself while it runs keeps running safely.
    SetWindowProc(hwnd, [](HWND h, uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 5) {
            SetWindowProc(h, [](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT { return 6; });
            return 5;
        }
        return 0;
    });
    // The first send is answered 5 by the procedure that was running when it replaced itself; the
    // second reaches the replacement and gets 6.
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 5, 0, 0), 5);
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 5, 0, 0), 6);
    DestroyWindow(hwnd);
    EXPECT_EQ(GetWindowUserData(hwnd), 0);
}

// Messages left for a window that is destroyed are still retrieved but not dispatched.
TEST(Window, PostsToADestroyedWindowAreSkipped) {
    int calls = 0;
    HWND hwnd = MakeWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        calls += message == WM_USER;
        return 0;
    });
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    DestroyWindow(hwnd);
    MSG msg;
    // A window filter of 0 takes messages for any window of the thread, so the one for the dead
    // handle is still found.
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
