// Socket readiness as window messages: a socket selected for a window reports its events as
// one message (wParam the socket, lParam's low word the event, high word the error) posted to
// that window's thread. The thread's queue watches its sockets in the same poll as its
// messages, so a worker waiting in GetMessage wakes for either.
//
// Each event is reported once and then waits until the program acts, as the socket calls
// re-enable it:
//   FD_READ     data can be read; again after the next receive call (platform/net) finds
//               the socket readable; never again once a receive has seen the end of the stream;
//   FD_WRITE    once when the socket is connected (or selected while connected), then only
//               after a send failed because the socket was full: write readiness is watched
//               only while a writer waits for it;
//   FD_ACCEPT   a connection waits on a listening socket; again after the next accept;
//   FD_CONNECT  a non-blocking connect has ended (error word 0 when it succeeded);
//   FD_CLOSE    once, when the peer ended the stream (error 0) or the connection broke (error
//               WSAECONNRESET...); nothing is reported for the socket after it. Data still
//               unread are reported by an FD_READ posted before it and stay readable.
#pragma once

#include <cstdint>

#include "platform/msg/types.h"

namespace platform {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr uint32_t FD_READ = 0x01;
constexpr uint32_t FD_WRITE = 0x02;
constexpr uint32_t FD_OOB = 0x04;
constexpr uint32_t FD_ACCEPT = 0x08;
constexpr uint32_t FD_CONNECT = 0x10;
constexpr uint32_t FD_CLOSE = 0x20;

// Socket error numbers as the socket API of the window system numbers them, so that the
// error word of a readiness message and the codes callers compare keep their values.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
// The socket error number of a POSIX errno; errnos without a counterpart give WSAEINVAL.
int SocketErrorFromErrno(int error);

inline constexpr LPARAM MakeSelectReply(uint32_t event, int error) {
    return static_cast<LPARAM>((static_cast<uint32_t>(error) & 0xFFFF) << 16 | (event & 0xFFFF));
}
inline constexpr uint32_t SelectEvent(LPARAM lParam) {
    return LoWord(lParam);
}
inline constexpr int SelectError(LPARAM lParam) {
    return HiWord(lParam);
}

// Selects the events of `socket` for `hwnd` as `message`, replacing any earlier selection of
// that socket (from any thread); events 0 cancels. Makes the socket non-blocking. false for a
// bad socket, a window that does not exist or descriptors the system refuses.
bool AsyncSelect(SOCKET socket, HWND hwnd, uint32_t message, uint32_t events);

// For the socket layer (platform/net): the calls that re-enable or change what is watched.
// Each is cheap when the socket is not selected.
void NoteSocketReceive(SOCKET socket, int result, int error);  // result of recv, its error
void NoteSocketSendBlocked(SOCKET socket);                     // send found the socket full
void NoteSocketConnecting(SOCKET socket);                      // a non-blocking connect began
void NoteSocketListening(SOCKET socket);
void NoteSocketAccepted(SOCKET listening_socket);
void NoteSocketClosing(SOCKET socket);  // before close(): forget the selection

}  // namespace platform
