// The communication thread: a thread with its own message queue that relays the server's
// notifications from the socket's worker to the main frame, passes status texts on to the
// status window, and holds the window the hall answers sign requests to.
//
// Threads and windows:
//   - the thread (its id is what the connection posts WM_SOCKET_MESSAGE to) owns a hidden
//     window and the status endpoint, a window other processes reach (the hall's sign
//     answers, copy-data type 14, are handled here while the UI thread waits for them);
//   - the status window (made by the window factory, held as an ICommStatusWindow) is a
//     widget and so lives on the UI thread; it is marked live, so it paints and animates while the UI thread sleeps or waits on a
//     request. The thread posts each status text on to it.
//
// Thread messages (PostThreadMessage to GetThreadId()):
//   0x854D  wParam a window: the target of notifications from now on;
//   0x854E  destroy the thread's windows and end the thread;
//   WM_SOCKET_MESSAGE  wParam RouteHeader*, lParam MessageRecord*: posted on to the target,
//           or freed (route, data and record) when there is no target or the post fails;
//   0x8550  wParam a status text block (NewStatusTextBlock) or 0, lParam seconds: posted on
//           to the status window, which frees the block; freed here when that post fails.
// A block whose message is still queued when its receiver goes (this thread ended, the frame
// or the status window destroyed) is freed then: nothing posted here is lost in memory.
//
// Life: made by the application (which it answers sign requests to) and started on the UI
// thread (CreateThread), stopped with 0x854E from there (CGameApp::StopCommThread). The
// running thread holds a reference to this object, so the UI side may let go of a thread
// that does not end in time (ForgetApp first); the object then goes when the thread ends.
// The status window is made and destroyed on the UI thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client/app/app_windows.h"
#include "client/hall/hall_records.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/types.h"
#include "platform/sys/sync.h"
#include "platform/sys/thread.h"

struct MessageRecord;
struct RouteHeader;
class CGameApp;
class IGameUiServices;

// A status text on the heap, as 0x8550 carries it; freed by its receiver.
char* NewStatusTextBlock(const std::string& text);
void FreeStatusTextBlock(char* block);

// Makes sure the blocks of WM_SOCKET_MESSAGE and 0x8550 are freed whenever their message
// cannot be delivered any more (windows of the UI thread through `ui`). Idempotent, any
// thread.
void RegisterCommBlockFreers(IGameUiServices& ui);

class CGameCommThread : public std::enable_shared_from_this<CGameCommThread> {
public:
    // The application's window factory makes the status window; its sign answers go to it.
    explicit CGameCommThread(CGameApp& app);
    virtual ~CGameCommThread();
    CGameCommThread(const CGameCommThread&) = delete;
    CGameCommThread& operator=(const CGameCommThread&) = delete;

    // UI thread: makes the status window (hidden) and starts the thread; returns once the
    // thread's windows exist. false when the window or the thread cannot be made (nothing is
    // left running then).
    bool CreateThread();
    // UI thread: destroys the status window (again without effect).
    void DestroyStatusDialog();
    ICommStatusWindow* GetStatusDlg() const { return status_dlg_.get(); }
    // UI thread: sign answers arriving from now on are dropped (a thread left to run on).
    void ForgetApp() { app_.store(nullptr); }
    // UI thread: a new skin for the status window (its ini path), handed over at once; the
    // window is on this thread, so the send cannot wait on anybody.
    void SetStatusSkinPath(const std::string& path);

    uint32_t GetThreadId() const { return thread_ ? thread_->Id() : 0; }
    platform::HWND GetHiddenWindow() const { return hidden_window_.load(); }
    platform::HWND GetStatusEndpoint() const { return status_endpoint_.load(); }
    platform::HWND GetStatusWindow() const { return status_window_; }
    platform::HWND GetTargetWindow() const { return target_window_.load(); }
    // Waits up to timeout_ms for the thread's end; true when it has ended.
    bool WaitForEnd(uint32_t timeout_ms);
    bool HasEnded() const;

protected:
    // On the thread, before its loop: the hidden window and the status endpoint.
    virtual bool InitInstance();
    // On the thread, after its loop: its windows destroyed.
    virtual void ExitInstance();
    // On the thread: the hall's answer to a sign request (enciphered payload).
    virtual void OnSignAnswer(const uint8_t* payload, size_t size);

private:
    uint32_t Run();
    void OnThreadMessage(const platform::MSG& msg);
    static platform::LRESULT EndpointProc(platform::HWND hwnd, uint32_t message,
                                          platform::WPARAM wParam, platform::LPARAM lParam);

    std::atomic<CGameApp*> app_;
    std::shared_ptr<platform::Thread> thread_;
    std::unique_ptr<ICommStatusWindow> status_dlg_;  // UI thread only
    platform::HWND status_window_ = 0;            // set before the thread starts
    std::atomic<platform::HWND> hidden_window_{0};
    std::atomic<platform::HWND> status_endpoint_{0};
    std::atomic<platform::HWND> target_window_{0};
    platform::Event started_{true, false};
    std::atomic<bool> start_ok_{false};
};
