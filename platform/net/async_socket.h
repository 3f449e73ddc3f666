// A non-blocking TCP socket whose readiness reaches its owner as calls of its handlers
// (OnConnect, OnReceive, OnSend, OnAccept, OnClose), on the thread that created it, out of
// that thread's message loop (platform/msg): the socket's events are selected for a hidden
// window of its own, whose procedure calls the handlers.
//
// - Everything runs on the owner's thread; the thread must dispatch its messages
//   (GetMessage/PeekMessage and DispatchMessage) for handlers to run.
// - Events follow socket_select.h: FD_READ again after each receive while data remain,
//   FD_WRITE once when connected and again only after a send found the socket full. A
//   connect always reports its end through OnConnect, also when it completed at once.
// - The window lives as long as the handle: Close and Detach destroy it, so readiness that
//   was already posted for the old handle is dropped, never handed to a later socket that
//   got the same descriptor number.
// - Detach gives the handle up: the socket stops watching it and forgets it, and neither
//   Close nor the destructor touches it again. The new owner closes it.
// - Failing calls leave their socket error number (WSAEWOULDBLOCK ...) in GetLastError().
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "platform/msg/socket_select.h"
#include "platform/msg/types.h"

namespace platform {

constexpr uint32_t kAllSocketEvents =
    FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

class AsyncSocket {
public:
    AsyncSocket();
    virtual ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // A new TCP socket, bound when port or address is given (address: dotted IPv4 text or
    // null for any), with `events` selected. False when a socket is already open here.
    bool Create(uint16_t port = 0, uint32_t events = kAllSocketEvents,
                const char* address = nullptr);
    // Takes over a handle made by platform/net (socket.h) and selects `events` for it.
    bool Attach(SOCKET socket, uint32_t events = kAllSocketEvents);
    // Stops watching the handle and gives it up; INVALID_SOCKET when none is open.
    SOCKET Detach();
    SOCKET handle() const { return handle_; }

    // Changes the selected events.
    bool AsyncSelect(uint32_t events = kAllSocketEvents);

    // Starts a connect: false with WSAEWOULDBLOCK while it runs (OnConnect reports its end),
    // false with another error when it cannot start.
    bool Connect(const sockaddr_in& address);
    bool Bind(const sockaddr_in& address);
    bool Listen(int backlog = 5);
    // Hands the next waiting connection to `target` (which must have no handle).
    bool Accept(AsyncSocket& target, sockaddr_in* peer = nullptr);
    bool GetPeerName(sockaddr_in* address);
    bool GetSockName(sockaddr_in* address);

    // Bytes moved, 0 at the end of the stream (Receive), or SOCKET_ERROR.
    virtual int Send(const void* data, int length);
    virtual int Receive(void* buffer, int size);
    bool ShutDown(int how);
    // Cancels the selection, destroys the window and closes the handle. Harmless when none.
    virtual void Close();

    // The calling thread's last socket error of these calls.
    static int GetLastError();
    static void SetLastError(int error);

    // The message the hidden windows receive readiness as.
    static constexpr uint32_t kSocketNotify = WM_USER + 1;

protected:
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnOutOfBandData(int error);
    virtual void OnAccept(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

private:
    static LRESULT WindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
    bool Watch(SOCKET socket, uint32_t events);
    void Unwatch();
    void Dispatch(uint32_t event, int error);

    SOCKET handle_ = INVALID_SOCKET;
    HWND window_ = 0;
    uint32_t events_ = 0;
};

}  // namespace platform
