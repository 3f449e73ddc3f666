/*
 * Runs a message loop on a thread of its own and forwards what is posted to it: socket records to
 * a target window set at run time, status texts to the status window. Sign answers arrive by
 * copy-data at an endpoint window and go to the application. CreateThread makes the status window
 * on the calling thread, starts Run, then waits on started_ until InitInstance has succeeded or
 * failed. Each heap block has one owner at a time: a successful post passes it on, and a failed
 * post means freeing it on the spot.
 */
#include "client/app/comm_thread.h"

#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/app/game_app.h"
#include "platform/msg/window.h"
#include "platform/msg/window_channel.h"

using namespace platform;

namespace {

constexpr char kCommWindowClass[] = "Pelo Comm Window";
constexpr uint32_t kStartWaitMs = 5000;

void FreeSocketMessage(uint32_t, WPARAM wParam, LPARAM lParam) {
    FreePostedMessage(reinterpret_cast<RouteHeader*>(wParam),
                      reinterpret_cast<MessageRecord*>(lParam));
}

void FreeStatusText(uint32_t, WPARAM wParam, LPARAM) {
    FreeStatusTextBlock(reinterpret_cast<char*>(wParam));
}

// One class for both windows of the thread; the object sits in the window's user word.
bool RegisterCommWindowClass() {
    // Registration is tried once per process. The result is asked from the class registry and not
    // remembered from the call, so a later caller also learns of a failed attempt.
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClass window_class;
        window_class.name = kCommWindowClass;
        window_class.proc = [](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
            return DefWindowProc(hwnd, message, wParam, lParam);
        };
        RegisterWindowClass(window_class);
    });
    return IsWindowClassRegistered(kCommWindowClass);
}

}  // namespace

char* NewStatusTextBlock(const std::string& text) {
    // One byte more than the text for the NUL: "abc" takes 4 bytes. An empty text still gives a
    // one-byte block, which a receiver can tell from a null pointer.
    auto* block = new char[text.size() + 1];
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

void FreeStatusTextBlock(char* block) {
    delete[] block;
}

void RegisterCommBlockFreers(IGameUiServices& ui) {
    static std::once_flag once;
    // Only the first caller's `ui` gets the freers; later calls do nothing, whatever services they
    // bring.
    std::call_once(once, [&ui] {
        // A receiver's queue ended with the message still in it.
        SetDroppedPostFreer(WM_SOCKET_MESSAGE, FreeSocketMessage);
        SetDroppedPostFreer(kMsgCommStatusText, FreeStatusText);
        // A window of the UI thread (the frame, the status window) went while it was queued.
        ui.SetPostedBlockFreer(WM_SOCKET_MESSAGE, FreeSocketMessage);
        ui.SetPostedBlockFreer(kMsgCommStatusText, FreeStatusText);
    });
}

CGameCommThread::CGameCommThread(CGameApp& app) : app_(&app) {
    RegisterCommBlockFreers(app.Ui());
}

CGameCommThread::~CGameCommThread() {
    // Made and destroyed on the UI thread; a running thread holds a reference, so by now it
    // has let go of this object.
    DestroyStatusDialog();
}

bool CGameCommThread::CreateThread() {
    // thread_ is not reset once a thread has started, so an object runs at most one thread, even
    // after that thread has ended.
    if (thread_) {
        return false;
    }
    CGameApp* app = app_.load();
    status_dlg_ = app ? app->Windows().CreateStatusWindow(app->GetSkinPath()) : nullptr;
    if (!status_dlg_) {
        LogPrintf("communication thread: the status window could not be made");
        return false;
    }
    status_window_ = status_dlg_->GetStatusHwnd();
    if (!RegisterCommWindowClass()) {
        DestroyStatusDialog();
        return false;
    }
    // The lambda's copy keeps this object alive until Run returns. shared_from_this needs an
    // object already held by a shared_ptr, so it must not be made on the stack.
    std::shared_ptr<CGameCommThread> self = shared_from_this();
    thread_ = Thread::Start([self]() { return self->Run(); });
    if (!thread_) {
        DestroyStatusDialog();
        LogPrintf("communication thread: the system refused a thread");
        return false;
    }
    // The thread's windows exist (or it gave up) before anyone posts to it.
    if (WaitForSingle(started_, kStartWaitMs) != kWaitObject0 || !start_ok_.load()) {
        LogPrintf("communication thread: its windows could not be made");
        // When InitInstance failed, Run returns by itself and the join only waits for that. The
        // quit message is for a start that outlasted kStartWaitMs.
        PostThreadMessage(thread_->Id(), kMsgCommQuit, 0, 0);
        thread_->Join(1000);
        DestroyStatusDialog();
        return false;
    }
    return true;
}

void CGameCommThread::DestroyStatusDialog() {
    // The emptied pointer makes further calls harmless, so failure paths, StopCommThread and the
    // destructor can all come here. status_window_ keeps the old handle, hence the IsWindow test
    // in SetStatusSkinPath.
    if (status_dlg_) {
        status_dlg_->DestroyStatusWindow();
        status_dlg_.reset();
    }
}

void CGameCommThread::SetStatusSkinPath(const std::string& path) {
    // Same thread: the window takes (and frees) the block before the send returns.
    if (status_dlg_ && IsWindow(status_window_)) {
        SendMessage(status_window_, kMsgStatusSkinPath,
                    reinterpret_cast<WPARAM>(NewStatusTextBlock(path.substr(0, 259))), 0);
    }
}

bool CGameCommThread::WaitForEnd(uint32_t timeout_ms) {
    return !thread_ || thread_->Join(timeout_ms);
}

bool CGameCommThread::HasEnded() const {
    return !thread_ || thread_->ExitCode() != kStillActive;
}

bool CGameCommThread::InitInstance() {
    HWND hidden = CreateWindowEx(0, kCommWindowClass, "", 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (hidden == 0) {
        return false;
    }
    hidden_window_ = hidden;
    // Reached by the hall; the answer is handled on this thread.
    HWND endpoint =
        CreateWindowEx(WS_EX_CHANNEL, kCommWindowClass, "", 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (endpoint == 0) {
        LogPrintf("communication thread: no endpoint for the hall's sign answers");
        return false;
    }
    // The user word is set before the procedure that reads it, and the handle is published last,
    // so GetStatusEndpoint gives out only a window ready to take answers.
    SetWindowUserData(endpoint, reinterpret_cast<intptr_t>(this));
    SetWindowProc(endpoint, EndpointProc);
    status_endpoint_ = endpoint;
    return true;
}

void CGameCommThread::ExitInstance() {
    // Taking the handle out first lets other threads read 0 instead of a window being destroyed.
    // It also covers a start that made only the hidden window.
    if (HWND endpoint = status_endpoint_.exchange(0)) {
        DestroyWindow(endpoint);
    }
    if (HWND hidden = hidden_window_.exchange(0)) {
        DestroyWindow(hidden);
    }
}

void CGameCommThread::OnSignAnswer(const uint8_t* payload, size_t size) {
    // Loaded once into a local, so a ForgetApp between the test and the call cannot turn it into a
    // null call.
    if (CGameApp* app = app_.load()) {
        app->OnSignAnswer(payload, size);
    }
}

LRESULT CGameCommThread::EndpointProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && lParam != 0) {
        const auto& copy = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        auto* self = reinterpret_cast<CGameCommThread*>(GetWindowUserData(hwnd));
        if (self && copy.dwData == kCopySignAnswer) {
            self->OnSignAnswer(static_cast<const uint8_t*>(copy.lpData),
                               copy.lpData ? copy.cbData : 0);
        }
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

uint32_t CGameCommThread::Run() {
    // The queue must exist before started_ is set, because CreateThread's caller may post by
    // thread id as soon as it returns.
    EnsureMessageQueue();
    start_ok_ = InitInstance();
    started_.Set();
    if (!start_ok_) {
        ExitInstance();
        return 1;
    }
    MSG msg;
    for (;;) {
        int got = GetMessage(&msg, 0, 0, 0);
        if (got <= 0) {
            break;
        }
        // Thread messages carry no window, so DispatchMessage would have nowhere to deliver them.
        if (msg.hwnd == 0) {
            if (msg.message == kMsgCommQuit) {
                break;
            }
            OnThreadMessage(msg);
        } else {
            DispatchMessage(&msg);
        }
    }
    ExitInstance();
    // Whatever is still queued is freed as the queue ends with the thread.
    return 0;
}

void CGameCommThread::OnThreadMessage(const MSG& msg) {
    switch (msg.message) {
        case kMsgCommSetNotifyWindow:
            target_window_ = static_cast<HWND>(msg.wParam);
            break;
        case WM_SOCKET_MESSAGE: {
            HWND target = target_window_.load();
            // After a successful post the target owns both blocks and they must not be touched
            // here.
            if (target == 0 || !PostMessage(target, WM_SOCKET_MESSAGE, msg.wParam, msg.lParam)) {
                FreeSocketMessage(msg.message, msg.wParam, msg.lParam);
            }
            break;
        }
        case kMsgCommStatusText:
            if (!PostMessage(status_window_, kMsgCommStatusText, msg.wParam, msg.lParam)) {
                FreeStatusText(msg.message, msg.wParam, msg.lParam);
            }
            break;
        default:
            break;
    }
}
