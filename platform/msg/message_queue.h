// Message queues, one per thread, with the window system's delivery rules.
//
// A thread gets its queue on its first call into this layer (any function below, or a window
// created on it); until then posts to it fail. The queue ends with its thread: its windows are
// gone, senders waiting on it get 0, and whatever was still posted is dropped.
//
// Order of retrieval (GetMessage, PeekMessage):
//   1. messages sent from other threads are handled first, inside the call, and never
//      returned;
//   2. posted messages in the order they were posted (WM_QUIT posted with PostMessage or
//      PostThreadMessage is one of them);
//   3. the quit request of PostQuitMessage, once nothing posted is left;
//   4. WM_TIMER of a due timer, only when nothing else waits.
// Socket readiness (socket_select.h) arrives as posted messages.
//
// Ownership: a heap block posted with a message belongs to the receiver. A post that fails
// leaves it with the sender, who frees it.
//
// The UI thread's loop (Qt) does not block here: it watches GetQueueWakeDescriptor(), which is
// readable while input waits, drains with PeekMessage until it gives false, and arms a timer
// for GetNextTimerDelay().
#pragma once

#include <cstdint>
#include <span>

#include "platform/msg/types.h"
#include "platform/sys/sync.h"

namespace platform {

struct MSG {
    HWND hwnd = 0;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;  // GetTickCount() when the message was posted or generated
};

// Most messages one queue holds; a post beyond it fails (socket readiness is exempt).
constexpr int kPostedMessageLimit = 10000;

// Kinds of input (GetQueueStatus, PeekMessage filters).
constexpr uint32_t QS_POSTMESSAGE = 0x08;
constexpr uint32_t QS_TIMER = 0x10;
constexpr uint32_t QS_SENDMESSAGE = 0x40;
constexpr uint32_t QS_ALLINPUT = 0x4FF;

// A heap block posted with a message belongs to the receiver; when the receiver's queue ends
// with the message still in it, nobody is left to free it. The freer set for that message
// number is then called with the message's words, on the ending thread, after the queue is
// closed to new posts. One freer per number; null removes it. Any thread.
using DroppedPostFreer = void (*)(uint32_t message, WPARAM wParam, LPARAM lParam);
void SetDroppedPostFreer(uint32_t message, DroppedPostFreer freer);

// Creates the calling thread's queue when it has none; false only when the system refuses
// the descriptors a queue needs.
bool EnsureMessageQueue();
// True when the thread with this id has a live queue.
bool HasMessageQueue(uint32_t thread_id);

// Queues a message for the window's thread; false for a window that does not exist, a thread
// that has ended, or a full queue. hwnd 0 posts a thread message to the calling thread.
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues a message with hwnd 0 for a thread; false when the thread has no queue.
bool PostThreadMessage(uint32_t thread_id, uint32_t message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's loop to end: GetMessage gives 0 once nothing posted is left.
void PostQuitMessage(int exit_code);

// Calls the window's procedure and gives its result. For a window of another thread the
// caller blocks until that thread has handled the message; while blocked, it handles the
// messages other threads send to it, so two threads sending to each other never deadlock.
// 0 for a window that does not exist or goes away.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

constexpr uint32_t SMTO_NORMAL = 0x0;
constexpr uint32_t SMTO_BLOCK = 0x1;  // do not handle incoming sends while waiting
constexpr uint32_t SMTO_ABORTIFHUNG = 0x2;
// As SendMessage, but gives up after timeout_ms: false for a time-out or a missing window,
// true with *result set otherwise. A message that has not been started when the time runs out
// is withdrawn and never handled; one that is being handled is waited for (the caller's data
// in lParam must stay valid while the handler runs), and the call still reports the time-out.
bool SendMessageTimeout(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t flags,
                        uint32_t timeout_ms, LRESULT* result);

// Filters: hwnd 0 takes every message of the thread; min = max = 0 takes every number.
// GetMessage blocks until a message is there: > 0 for a message, 0 for WM_QUIT (wParam holds
// the exit code), -1 for a null msg.
int GetMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max);
constexpr uint32_t PM_NOREMOVE = 0x0;
constexpr uint32_t PM_REMOVE = 0x1;
// Kinds of input PeekMessage looks at, or'ed into its last argument; none of them means all.
// Without PM_QS_SENDMESSAGE, messages sent from other threads wait in the queue.
constexpr uint32_t PM_QS_POSTMESSAGE = (QS_POSTMESSAGE | QS_TIMER) << 16;
constexpr uint32_t PM_QS_SENDMESSAGE = QS_SENDMESSAGE << 16;
constexpr uint32_t kPmQsMask = 0xFFFF0000u;
// Does not block; true when a message was stored in *msg.
bool PeekMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max, uint32_t remove);
// Calls the procedure of the message's window (a WM_TIMER with a timer procedure calls that
// procedure); 0 for thread messages and windows that are gone.
LRESULT DispatchMessage(const MSG* msg);

// Waits until one of the objects is signalled (kWaitObject0 + index, lowest index first) or
// input is waiting in the calling thread's queue (kWaitObject0 + objects.size()), up to
// timeout_ms (kWaitTimeout). Input is anything GetMessage would act on: a sent or posted
// message, a quit request, a due timer, socket readiness. An auto-reset object is consumed
// only when its index is the result.
uint32_t MsgWaitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeout_ms);

// Timers: WM_TIMER on the thread of the window (wParam the id, lParam the timer procedure or
// 0). The interval is at least kTimerMinimum ms; at most one WM_TIMER per timer is ever
// waiting, and the next one is due an interval after it was taken.
using TimerProc = void (*)(HWND hwnd, uint32_t message, uintptr_t id, uint32_t time);
constexpr uint32_t kTimerMinimum = 10;
// With a window: the timer (hwnd, id), replaced when it exists; result id, or 0 for a window
// that does not exist. Without a window: a timer of the calling thread; id names an existing
// one of its timers to replace, else a new id is given; result that id.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapse_ms, TimerProc proc);
// false (0) for a timer that does not exist.
bool KillTimer(HWND hwnd, uintptr_t id);
// The interval a window's timer runs at (after the kTimerMinimum floor); 0 when the window
// has no timer of that id.
uint32_t GetTimerElapse(HWND hwnd, uintptr_t id);

// What waits in the calling thread's queue, without handling anything: QS_ bits in both the
// high and the low word (the low word does not tell new from old input here).
uint32_t GetQueueStatus(uint32_t flags);

// For the UI thread's own loop: a descriptor of the calling thread's queue that polls readable
// while input waits or a watched socket is ready (-1 when it cannot be made), and the
// milliseconds until the next timer is due (0 due now, -1 no timer).
int GetQueueWakeDescriptor();
int32_t GetNextTimerDelay();

}  // namespace platform
