// Windows that other processes reach: the client's main frame for the hall, the hall's
// window for the client.
//
// Handles. A window created with WS_EX_CHANNEL gets a handle of the channel range
// 0x40000000..0x7FFFFFFF: bit 30, the process id (22 bits, the most Linux hands out) and a
// slot (8 bits). It is unique on the machine while the window lives, passes atoi, and fits
// the 32-bit words of command lines and records.
//
// Endpoints. Such a window listens on the Unix-domain socket "wnd-<handle>" (decimal) in the
// channel folder: $XDG_RUNTIME_DIR/pelo/, or "pelo-<uid>" in the temp folder when
// XDG_RUNTIME_DIR is unset or not absolute. The folder is made with mode 0700; a folder that
// is a link, belongs to another user or is open to its group or others is refused (log line),
// and so is every endpoint in it. A socket file left by a process that died is removed when
// a sender finds no listener behind it, or when a new window takes the same handle.
//
// Receiving. One listener thread per window accepts connections; each carries one frame
// (channel_frame.h) and gets one answer. A peer whose user id (SO_PEERCRED) is not ours is
// closed with a log line; a frame the parser refuses, or one not complete within 5 s, is
// dropped with a log line. A posted frame is queued for the window's thread like any posted
// message, before its answer goes back, so the posts of one sending thread keep their order.
// A sent frame is queued as a message sent from another thread: the window's thread handles
// it wherever it handles those (GetMessage, PeekMessage, and inside a send of its own); the
// result goes back as the answer. For WM_COPYDATA, wParam is the sender's handle and lParam
// points to a COPYDATASTRUCT over a copy of the data, valid while the procedure runs.
//
// Sending. PostMessage, SendMessage, SendMessageTimeout and IsWindow reach a channel handle
// that is not a window of this process through its socket:
//   PostMessage         true once the receiver has queued the message (waits at most 1 s);
//                       WM_COPYDATA cannot be posted;
//   SendMessage(Timeout)  waits for the answer; while waiting the thread handles messages
//                       sent to it (unless SMTO_BLOCK), as in a local send, and nothing else.
//                       WM_COPYDATA carries the data of lParam's COPYDATASTRUCT (at most
//                       65536 bytes). When the time runs out the call gives false, and the
//                       message stays queued at the receiver and is still handled: only the
//                       result is lost;
//   IsWindow            true when a listener answers the connection.
// wParam and lParam travel as 64-bit values; a pointer means nothing in another process, so
// only WM_COPYDATA's data are carried.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/msg/types.h"

namespace platform {

// Ex-style bit of CreateWindowEx: make the window reachable from other processes. Creation
// fails (0) when the channel folder is refused or no endpoint can be made.
constexpr uint32_t WS_EX_CHANNEL = 0x80000000u;

constexpr HWND kChannelHandleFirst = 0x40000000u;
constexpr HWND kChannelHandleLast = 0x7FFFFFFFu;
constexpr bool IsChannelHandle(HWND hwnd) {
    return hwnd >= kChannelHandleFirst && hwnd <= kChannelHandleLast;
}

// The channel folder with a trailing '/', made when missing; false (with a log line) when it
// is refused or cannot be made.
bool GetWindowChannelFolder(std::string* folder);

// Where the channel's log lines go (one line a call, no line end); empty: standard error.
// The receiver may call it from its listener threads.
void SetWindowChannelLog(std::function<void(const std::string& line)> sink);

// How the user id of a connected peer is read; empty: SO_PEERCRED. For tests that pretend
// to be another user. Applies to both ends of every later connection.
void SetWindowChannelPeerUid(std::function<bool(int socket, uint32_t* uid)> reader);

}  // namespace platform
