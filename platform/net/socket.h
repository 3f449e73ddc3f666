// IPv4 TCP sockets on POSIX, shaped as the socket calls the system was written against:
// results 0 / SOCKET_ERROR (or counts), the failing call's error in LastSocketError() as a
// socket error number (WSAEWOULDBLOCK...).
//
// - A socket handle is a descriptor above 2, so a valid handle is never 0 and never one of the
//   standard streams.
// - Only sockets made here (CreateTcpSocket, Accept) are closed here, once: the one owner
//   closes; a second CloseSocket of the same handle is refused instead of closing a descriptor
//   that was reused meanwhile.
// - Sends never raise SIGPIPE: a broken connection is an error result.
// - Receives, blocked sends, connects, listens and accepts keep socket readiness messages
//   (platform/msg/socket_select.h) going as the socket calls re-enable them.
// - Names are resolved by the caller (base's resolver); these calls take addresses.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "platform/msg/socket_select.h"

namespace platform {

int LastSocketError();  // of the calling thread's last failed call

// AF_INET, SOCK_STREAM, IPPROTO_TCP, blocking, close-on-exec; INVALID_SOCKET on failure.
SOCKET CreateTcpSocket();
// Cancels its readiness messages and closes it; SOCKET_ERROR (WSAENOTSOCK) for a handle that
// is not open here.
int CloseSocket(SOCKET socket);
// Closes with a reset (no orderly end): the peer sees WSAECONNRESET.
int AbortSocket(SOCKET socket);

// Connects without blocking longer than `seconds`: the connect runs non-blocking and the
// socket counts as connected only when it became writable in time and reports no error.
// 0 when connected (the socket stays non-blocking); SOCKET_ERROR with WSAETIMEDOUT,
// WSAECONNREFUSED... otherwise.
int ConnectWithTimeout(SOCKET socket, const sockaddr_in& address, int seconds);
// Starts a non-blocking connect: 0 when it completed at once; SOCKET_ERROR with
// WSAEWOULDBLOCK while it runs (FD_CONNECT reports its end), or the failure.
int ConnectAsync(SOCKET socket, const sockaddr_in& address);

int Bind(SOCKET socket, const sockaddr_in& address);
int SetReuseAddress(SOCKET socket);
int Listen(SOCKET socket, int backlog);
// A new blocking socket for the next connection (peer may be null); INVALID_SOCKET when none
// waits on a non-blocking listener (WSAEWOULDBLOCK) or on failure.
SOCKET Accept(SOCKET socket, sockaddr_in* peer);
int GetSocketName(SOCKET socket, sockaddr_in* address);

// Bytes sent (possibly fewer than asked) or SOCKET_ERROR; WSAEWOULDBLOCK when a non-blocking
// socket is full (FD_WRITE follows once it drains).
int Send(SOCKET socket, const void* data, int length);
// Bytes read, 0 at the end of the stream, or SOCKET_ERROR (WSAEWOULDBLOCK when empty).
int Recv(SOCKET socket, void* buffer, int size);
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;
int Shutdown(SOCKET socket, int how);
int SetSocketBlocking(SOCKET socket, bool blocking);
// Waits up to timeout_ms for the socket to accept more bytes: 1 writable, 0 time-out,
// SOCKET_ERROR on a socket error.
int WaitSocketWritable(SOCKET socket, int timeout_ms);

// Whole seconds since the connection was made, or -1 when the socket is not connected (no
// peer, or the connection was reset).
int SocketConnectSeconds(SOCKET socket);

}  // namespace platform
