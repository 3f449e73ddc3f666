// Inside the message layer: the per-thread queue, the window table and the hooks between
// them. Not for callers of the layer.
//
// Locks, taken in this order and never the other way: the socket watch lock (socket
// selection), the registry lock (windows, classes, queues by thread), a queue's lock, a sent
// message's lock. Window procedures and timer procedures run with no lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"

namespace platform::msg_internal {

uint64_t NowMs();  // monotonic milliseconds, 64-bit

// The freer of a message number's blocks when its queue ends (SetDroppedPostFreer); null when
// none is set.
DroppedPostFreer FindDroppedPostFreer(uint32_t message);
void StoreDroppedPostFreer(uint32_t message, DroppedPostFreer freer);

class Queue;

// A message sent to another thread's window: the sender waits on it.
struct SentItem {
    enum class State { kPending, kRunning, kDone, kFailed, kCancelled };
    HWND hwnd = 0;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<Queue> sender;  // rung when the item is finished
    // Called instead when the sender is in another process (window_channel.cpp).
    std::function<void()> on_finish;
    std::mutex mu;
    State state = State::kPending;  // guarded by mu
    LRESULT result = 0;             // guarded by mu
};

struct Timer {
    HWND hwnd = 0;
    uintptr_t id = 0;
    uint32_t elapse = 0;
    TimerProc proc = nullptr;
    uint64_t due = 0;
    uint64_t order = 0;  // ties between timers due at once go to the older one
};

// What Retrieve found.
enum class Found { kNothing, kMessage, kQuit };

class Queue {
public:
    explicit Queue(uint32_t thread_id);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    bool Init();  // the descriptors; false when the system refuses them
    uint32_t thread_id() const { return thread_id_; }
    int epoll_fd() const { return epoll_fd_; }
    std::atomic<int>& watch_count() { return watch_count_; }

    // Any thread.
    bool Post(const MSG& msg, bool exempt_from_limit);
    bool Send(const std::shared_ptr<SentItem>& item);
    void Ring();  // wakes the owner's wait
    uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapse, TimerProc proc);
    bool KillTimer(HWND hwnd, uintptr_t id);
    void KillWindowTimers(HWND hwnd);
    bool HasTimerProc(HWND hwnd, uintptr_t id, TimerProc proc);
    uint32_t TimerElapse(HWND hwnd, uintptr_t id);
    void PostQuit(int exit_code);
    bool dead();

    // Owner thread only.
    std::shared_ptr<SentItem> PopSent();
    Found Retrieve(MSG* msg, HWND hwnd, uint32_t min, uint32_t max, bool remove);
    bool HasInput();
    uint32_t Status();  // QS_ bits
    void DrainRing();
    // Blocks up to timeout_ms (-1 without end) for a ring or a ready socket; ready sockets
    // are turned into posted messages here.
    void Wait(int timeout_ms);
    void PollSockets();  // the same without blocking, when sockets are watched
    int32_t NextTimerDelay();
    int WakeDescriptor();
    // The thread ends: nothing is accepted any more; waiting senders get 0.
    void Shutdown();

private:
    bool MatchesLocked(const MSG& msg, HWND hwnd, uint32_t min, uint32_t max) const;
    void RingLocked();
    void DrainRingLocked();
    void SyncLevelLocked();

    const uint32_t thread_id_;
    int epoll_fd_ = -1;
    int ring_fd_ = -1;   // eventfd: rung on every change the owner must look at
    int level_fd_ = -1;  // eventfd: readable while input waits (made for the UI loop only)
    int wake_fd_ = -1;   // epoll over level_fd_ and epoll_fd_, for the UI loop
    std::atomic<int> watch_count_{0};

    std::mutex mu_;
    bool dead_ = false;
    bool ring_on_ = false;
    bool level_on_ = false;
    std::deque<MSG> posted_;
    std::deque<std::shared_ptr<SentItem>> sent_;
    bool quit_pending_ = false;
    int quit_code_ = 0;
    bool timers_changed_ = false;
    std::vector<Timer> timers_;
    uint64_t timer_order_ = 0;
    uintptr_t next_thread_timer_ = 1;
};

// The calling thread's queue; made when `create` and missing (null when that fails).
std::shared_ptr<Queue> CurrentQueue(bool create);

struct WindowRec {
    HWND hwnd = 0;
    uint32_t thread_id = 0;
    std::shared_ptr<Queue> queue;
    std::string class_key;  // lower case
    std::string class_name;
    std::string title;
    std::shared_ptr<const WindowProc> proc;
    HWND parent = 0;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    intptr_t user_data = 0;
    bool destroying = false;
};

struct ClassRec {
    WindowClass window_class;
    int windows = 0;
};

struct Registry {
    std::mutex mu;
    std::unordered_map<HWND, std::shared_ptr<WindowRec>> windows;
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
    std::map<std::string, ClassRec> classes;
    uint32_t next_handle = 0x10000;
};
Registry& GetRegistry();  // lives as long as the process

std::shared_ptr<WindowRec> FindWindowRec(HWND hwnd);
// Calls the window's procedure on the calling thread (which must own it).
LRESULT CallProc(const std::shared_ptr<WindowRec>& window, uint32_t message, WPARAM wParam,
                 LPARAM lParam);
// Posts to a window with the registry lock held across the post, so a post never lands on
// a window after its destruction.
bool PostToWindow(HWND hwnd, const MSG& msg, bool exempt_from_limit);
// Handles one message sent from another thread.
void HandleSent(const std::shared_ptr<SentItem>& item);
// A thread's windows go with it.
void DropThreadWindows(uint32_t thread_id);

// Socket selection, called by the queue and the window table.
constexpr uint64_t kRingTag = ~uint64_t{0};
void HandleSocketEvent(Queue& queue, uint64_t tag, uint32_t events);
void CancelWindowSockets(HWND hwnd);
void CancelQueueSockets(Queue* queue);

// The window channel (window_channel.cpp), called by the window table and the queues. None
// of them may be called with the registry lock held.
HWND OpenChannel();  // an endpoint for a new window: its handle, or 0
void CloseChannel(HWND hwnd);
bool ChannelPost(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
bool ChannelSend(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t flags,
                 uint32_t timeout_ms, LRESULT* result);
bool ChannelIsWindow(HWND hwnd);

}  // namespace platform::msg_internal
