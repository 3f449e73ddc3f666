// The UI thread's loop: Qt's event loop drains the thread's message queue (platform/msg).
//
// The queue's wake descriptor is watched by a socket notifier and the next due timer by one
// Qt timer; each time either fires, messages are taken off the queue one at a time and each is
// removed before its window's procedure runs. A handler that opens a nested loop (a modal
// dialog) therefore sees the following messages in order, and the outer drain goes on after
// them. Our own code uses no Qt timers or queued signals: everything that must keep its place
// in the order goes through the queue.
//
// Waits of the UI thread (sleeps, events, sends with a time-out, socket connects) run Qt
// without user input and without socket notifiers, and dispatch only the windows marked live;
// everything else stays queued in its order until the wait is over.
#pragma once

#include <cstdint>

#include "platform/msg/types.h"

namespace platform {

// Sets up the calling thread (a QApplication must exist) as the UI thread: the notifier, the
// timer, the wait hook and the face substitutes of fonts. Idempotent; false when the queue's
// descriptor cannot be made.
bool InstallUiLoop();
// Removes what InstallUiLoop set up (tests); the queue stays.
void UninstallUiLoop();

// Runs Qt's loop until a WM_QUIT is taken from the queue (or the application quits). Gives
// the WM_QUIT's exit code (0 when the application quit otherwise).
int RunUiLoop();
// Whether a WM_QUIT has been taken since the last RunUiLoop began.
bool UiQuitRequested();

// Takes and dispatches up to `limit` messages of the queue now; gives how many it took.
int DrainUiQueue(int limit = 64);
// Lets Qt and the queue run until `done` or the time is up (tests, tools).
bool PumpUiUntil(bool (*done)(void*), void* context, uint32_t timeout_ms);

// A heap block that travels with a message number is freed by this function when the message
// is taken for a window that is gone (there is nobody left to free it). One freer per number.
using PostedBlockFreer = void (*)(uint32_t message, WPARAM wParam, LPARAM lParam);
void SetPostedBlockFreer(uint32_t message, PostedBlockFreer freer);

// Windows whose messages are dispatched while the UI thread waits (the status window and its
// controls); their posted messages and timers run then, in their order. Marks end with the
// window.
void SetWindowLive(HWND hwnd, bool live);
bool IsWindowLive(HWND hwnd);

}  // namespace platform
