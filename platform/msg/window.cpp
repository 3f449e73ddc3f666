// Window classes, the window table and window procedures.
#include "platform/msg/window.h"

#include <vector>

#include "platform/msg/queue_internal.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/thread.h"

namespace platform {
namespace msg_internal {

namespace {

// Keeps a process-wide registry of classes and windows behind one mutex, and takes a window from
// creation through calls to its procedure to removal. CreateWindowEx lists the record before
// WM_CREATE runs, so the procedure can already use its handle; Unlist takes it out, and later
// lookups of that handle fail. Procedures run with the mutex released, because they may call back
// into functions here that lock it. Records are shared pointers, so a caller still holding one can
// finish after the window is unlisted. Class lookups fold ASCII A-Z to lower case, so "Edit" and
// "EDIT" give one key.
std::string ClassKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// Forgets a window: from here on its handle is invalid for every thread.
void Unlist(const std::shared_ptr<WindowRec>& window) {
    Registry& registry = GetRegistry();
    {
        std::lock_guard lock(registry.mu);
        auto it = registry.windows.find(window->hwnd);
        if (it == registry.windows.end() || it->second != window) {
            // Already removed, or the handle now names another record. Leaving here keeps the
            // class count from dropping twice and spares a newer window's timers and sockets.
            return;
        }
        registry.windows.erase(it);
        auto cls = registry.classes.find(window->class_key);
        if (cls != registry.classes.end()) {
            --cls->second.windows;
        }
        // Children on other threads outlive their parent, since DestroyWindow takes only those of
        // its own thread. Clearing the link stops GetParent from returning a dead handle.
        for (auto& [hwnd, other] : registry.windows) {
            if (other->parent == window->hwnd) {
                other->parent = 0;
            }
        }
    }
    // The mutex must be released by now: CloseChannel joins the listener thread, which may itself
    // be waiting for the mutex in PostToWindow or FindWindowRec.
    window->queue->KillWindowTimers(window->hwnd);
    CancelWindowSockets(window->hwnd);
    if (IsChannelHandle(window->hwnd)) {
        CloseChannel(window->hwnd);
    }
}

}  // namespace

Registry& GetRegistry() {
    // Never destroyed: threads and static objects may still post while the process ends.
    static Registry* registry = new Registry;
    return *registry;
}

std::shared_ptr<WindowRec> FindWindowRec(HWND hwnd) {
    if (hwnd == 0) {
        return nullptr;
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it == registry.windows.end() ? nullptr : it->second;
}

// Copies the procedure pointer under the lock and calls it outside. If the procedure replaces
// itself through SetWindowProc, this copy keeps the running function object alive until it
// returns.
LRESULT CallProc(const std::shared_ptr<WindowRec>& window, uint32_t message, WPARAM wParam,
                 LPARAM lParam) {
    std::shared_ptr<const WindowProc> proc;
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mu);
        proc = window->proc;
    }
    return proc && *proc ? (*proc)(window->hwnd, message, wParam, lParam) : 0;
}

// Lookup and Post happen under one lock, so the window cannot be unlisted between them.
bool PostToWindow(HWND hwnd, const MSG& msg, bool exempt_from_limit) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it != registry.windows.end() && it->second->queue->Post(msg, exempt_from_limit);
}

// Gathers the windows first, because Unlist locks the same mutex and erases from the map being
// walked. No WM_DESTROY is sent on this path.
void DropThreadWindows(uint32_t thread_id) {
    std::vector<std::shared_ptr<WindowRec>> gone;
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mu);
        for (auto& [hwnd, window] : registry.windows) {
            if (window->thread_id == thread_id) {
                gone.push_back(window);
            }
        }
    }
    for (auto& window : gone) {
        Unlist(window);
    }
}

}  // namespace msg_internal

using namespace msg_internal;

bool RegisterWindowClass(const WindowClass& window_class) {
    if (window_class.name.empty() || !window_class.proc) {
        return false;
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    // emplace leaves an existing entry untouched, so a duplicate name gives false and the first
    // registration stands.
    return registry.classes.emplace(ClassKey(window_class.name), ClassRec{window_class, 0}).second;
}

bool UnregisterWindowClass(std::string_view name) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.classes.find(ClassKey(name));
    if (it == registry.classes.end() || it->second.windows > 0) {
        return false;
    }
    registry.classes.erase(it);
    return true;
}

bool IsWindowClassRegistered(std::string_view name) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    return registry.classes.count(ClassKey(name)) != 0;
}

HWND CreateWindowEx(uint32_t ex_style, std::string_view class_name, std::string_view title,
                    uint32_t style, int x, int y, int width, int height, HWND parent,
                    uintptr_t menu, void* create_param) {
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    if (!queue) {
        return 0;
    }
    // A window other processes reach takes its handle from its endpoint.
    HWND channel = 0;
    if (ex_style & WS_EX_CHANNEL) {
        // Opened before the registry is locked, as this does file and socket work. A message
        // arriving before the window is listed finds no record and is answered as refused.
        channel = OpenChannel();
        if (channel == 0) {
            return 0;
        }
    }
    auto window = std::make_shared<WindowRec>();
    {
        Registry& registry = GetRegistry();
        std::unique_lock lock(registry.mu);
        auto cls = registry.classes.find(ClassKey(class_name));
        if (cls == registry.classes.end() || (parent != 0 && registry.windows.count(parent) == 0)) {
            // Unlock before CloseChannel, which waits for a listener thread that may need this
            // mutex.
            lock.unlock();
            if (channel != 0) {
                CloseChannel(channel);
            }
            return 0;
        }
        // Local handles count up below the channel range, skipping any still in use.
        HWND hwnd = channel;
        // A free channel handle skips the loop; a local window enters with 0. After 0x3FFFFFFF is
        // handed out the counter would reach the channel range, so it restarts at 0x10000.
        while (hwnd == 0 || registry.windows.count(hwnd) != 0) {
            hwnd = registry.next_handle++;
            if (registry.next_handle >= kChannelHandleFirst) {
                registry.next_handle = 0x10000;
            }
        }
        window->hwnd = hwnd;
        window->thread_id = queue->thread_id();
        window->queue = queue;
        window->class_key = cls->first;
        // Keeps the registered spelling: a class registered as "Edit" and created as "EDIT"
        // reports "Edit", while CREATESTRUCT carries the caller's text.
        window->class_name = cls->second.window_class.name;
        window->title = std::string(title);
        window->proc = std::make_shared<const WindowProc>(cls->second.window_class.proc);
        window->parent = parent;
        window->style = style;
        window->ex_style = ex_style;
        ++cls->second.windows;
        registry.windows.emplace(hwnd, window);
    }
    // A string_view need not end in a zero byte, but CREATESTRUCT needs a C string. This copy dies
    // on return, so procedures must not keep the pointer.
    std::string class_text(class_name);
    CREATESTRUCT create{create_param,
                        parent,
                        menu,
                        x,
                        y,
                        width,
                        height,
                        style,
                        ex_style,
                        class_text.c_str(),
                        window->title.c_str()};
    // A refused window is unlisted without receiving WM_DESTROY.
    if (CallProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        Unlist(window);
        return 0;
    }
    // A procedure may destroy its window while creating it.
    return FindWindowRec(window->hwnd) == window ? window->hwnd : 0;
}

bool DestroyWindow(HWND hwnd) {
    std::shared_ptr<WindowRec> window = FindWindowRec(hwnd);
    if (!window || window->thread_id != CurrentThreadId()) {
        return false;
    }
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mu);
        // A procedure that calls DestroyWindow on its own window during WM_DESTROY gets false here
        // instead of recursing.
        if (window->destroying) {
            return false;
        }
        window->destroying = true;
    }
    CallProc(window, WM_DESTROY, 0, 0);
    // Collected after WM_DESTROY, so changes the procedure made to its children count. Handles are
    // copied first because the recursive calls lock the mutex and alter the map.
    std::vector<HWND> children;
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mu);
        for (auto& [child, other] : registry.windows) {
            if (other->parent == hwnd && other->thread_id == window->thread_id) {
                children.push_back(child);
            }
        }
    }
    for (HWND child : children) {
        DestroyWindow(child);
    }
    // Unlisted last, so the handle stays valid while this window and its children handle
    // WM_DESTROY.
    Unlist(window);
    return true;
}

bool IsWindow(HWND hwnd) {
    if (FindWindowRec(hwnd) != nullptr) {
        return true;
    }
    // Only a handle in the channel range that is not found locally costs a connection attempt,
    // which can wait while the endpoint is busy.
    return IsChannelHandle(hwnd) && ChannelIsWindow(hwnd);
}

HWND GetParent(HWND hwnd) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it == registry.windows.end() ? 0 : it->second->parent;
}

uint32_t GetWindowThreadId(HWND hwnd) {
    std::shared_ptr<WindowRec> window = FindWindowRec(hwnd);
    return window ? window->thread_id : 0;
}

std::string GetWindowClassName(HWND hwnd) {
    std::shared_ptr<WindowRec> window = FindWindowRec(hwnd);
    return window ? window->class_name : std::string();
}

// Returns a copy made under the lock, because SetWindowTitle may replace the text from another
// thread.
std::string GetWindowTitle(HWND hwnd) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it == registry.windows.end() ? std::string() : it->second->title;
}

bool SetWindowTitle(HWND hwnd, std::string_view title) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    if (it == registry.windows.end()) {
        return false;
    }
    it->second->title = std::string(title);
    return true;
}

intptr_t GetWindowUserData(HWND hwnd) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it == registry.windows.end() ? 0 : it->second->user_data;
}

intptr_t SetWindowUserData(HWND hwnd, intptr_t value) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    if (it == registry.windows.end()) {
        // The same 0 is returned when the previous value was 0, so callers cannot tell the two
        // apart.
        return 0;
    }
    intptr_t old = it->second->user_data;
    it->second->user_data = value;
    return old;
}

WindowProc SetWindowProc(HWND hwnd, WindowProc proc) {
    if (!proc) {
        return {};
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    if (it == registry.windows.end() || it->second->thread_id != CurrentThreadId()) {
        return {};
    }
    WindowProc old = *it->second->proc;
    // Installs a new object rather than assigning into the old one, which a CallProc in progress
    // may still be executing.
    it->second->proc = std::make_shared<const WindowProc>(std::move(proc));
    return old;
}

WindowProc GetWindowProc(HWND hwnd) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it == registry.windows.end() ? WindowProc() : *it->second->proc;
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        // Works only on the window's own thread; elsewhere DestroyWindow refuses and the result is
        // still 0.
        DestroyWindow(hwnd);
    }
    return 0;
}

}  // namespace platform
