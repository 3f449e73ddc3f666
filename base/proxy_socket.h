// A TCP connection to a target host, made directly or through a SOCKS4, SOCKS4A, SOCKS5 or
// HTTP CONNECT proxy. The handshake (proxy_handshake.h) runs on the socket's notifications on
// the owner's thread; when it is done the socket is a plain stream to the target and the
// owner learns it from an explicit OnSend(0) (a listen: OnAccept(0)).
//
// Hand-over: the owner that takes the connection over (the message socket) calls Detach
// first, so this object stops watching the descriptor and forgets it; its later Close leaves
// the descriptor alone, which matters because a closed number is soon reused.
//
// Last error (GetProxyError): 0 none; 1 the connection to the proxy could not be started;
// 2 a request could not be sent whole, a reply was refused or malformed, receiving failed or
// a name or credential does not fit the request; 3 to 6 SOCKS5 method and authentication
// failures; 7 a name SOCKS4 cannot pass. 1, 7 and the checks of 2 made before anything is
// sent come back from Connect; the others end the handshake with Close and
// OnProxyOperationFailed. It is reset at the start of each operation.
//
// CBlockingProxySocket waits for the tunnel while it keeps the thread's messages moving.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "base/proxy_handshake.h"
#include "platform/net/async_socket.h"
#include "platform/sys/sync.h"

class CProxySocket : public platform::AsyncSocket {
public:
    CProxySocket();
    ~CProxySocket() override;

    void SetProxyType(int type);
    // Clears the credentials.
    void SetProxy(int type, const char* proxy_host, int proxy_port);
    void SetProxyWithAuth(int type, const char* proxy_host, int proxy_port, const char* user,
                          const char* password);

    // Drops the reply and handshake state, then closes.
    void Close() override;
    // Drops the reply and handshake state, then gives the handle up (see above).
    platform::SOCKET Detach();
    // While a handshake runs they move nothing: SOCKET_ERROR with WSAEWOULDBLOCK.
    int Receive(void* buffer, int size) override;
    int Send(const void* data, int length) override;

    // 1 when connected, or (name left to the proxy) when the connection to the proxy is under
    // way; 0 otherwise, with WSAEWOULDBLOCK in GetLastError() while the connection runs.
    virtual int ConnectAddress(const sockaddr* address, int length);
    virtual int Connect(const char* host, int port);
    // With a proxy, `socket` takes this socket's handle over (all events selected); without
    // one, the next waiting connection.
    virtual int AcceptViaProxy(platform::AsyncSocket& socket);
    // Asks the proxy to listen for a connection from `address` (SOCKS only); 1 when the
    // connection to the proxy is under way.
    virtual int ListenViaProxy(const sockaddr_in& address);
    virtual int Listen();

    int GetProxyError() const { return last_error_; }
    int GetProxyType() const { return proxy_type_; }

protected:
    void OnReceive(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

    // A handshake failed (after Close); `operation` is the one that was running.
    virtual void OnProxyOperationFailed(int operation) = 0;
    // A listen's bound address and port, network order (the proxy's own address when the
    // proxy named none).
    virtual void OnListenFinished(uint32_t* address, uint16_t* port) = 0;

private:
    bool ConnectToProxy();
    ProxyTarget MakeTarget() const;
    void SendFirstRequest();
    void Fail(int error);
    void Finish();

    std::string target_host_;
    ProxyHandshake handshake_;  // reply buffer, sizes, HTTP reply and step
    int operation_ = kProxyOperationNone;
    uint16_t target_port_ = 0;     // network order
    uint32_t target_address_ = 0;  // network order; 0 leaves the name to the proxy
    int last_error_ = kProxyErrorNone;
    int proxy_type_ = kProxyNone;
    std::string proxy_host_;
    int proxy_port_ = 0;
    std::string user_;
    std::string password_;
    bool credentials_ = false;
};

class CBlockingProxySocket : public CProxySocket {
public:
    CBlockingProxySocket();
    ~CBlockingProxySocket() override;

    // Connects to host:port through the proxy, dispatching the thread's messages meanwhile,
    // for at most `seconds` from the call (one deadline: input does not extend it). 1 when
    // the tunnel is ready (a direct connection, type 0: when it is connected); 0 on the
    // deadline, at once when the connection or the handshake fails, and when a WM_QUIT
    // arrives, which is posted again (with its exit code) for the caller's loop. With types
    // 3 and 4 a user that is given (not null, even empty) is offered with the password.
    virtual int ConnectWithTimeout(const char* host, int port, int type, const char* proxy_host,
                                   int proxy_port, const char* user, const char* password,
                                   int seconds, int ignored);

protected:
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnProxyOperationFailed(int operation) override;
    void OnListenFinished(uint32_t* address, uint16_t* port) override;

private:
    platform::Event completion_{false, false};
    int write_count_ = 0;
    bool failed_ = false;
};
