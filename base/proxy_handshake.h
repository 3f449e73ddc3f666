// The proxy handshakes (SOCKS4, SOCKS4A, SOCKS5 with RFC 1929 user/password, HTTP CONNECT)
// as a state machine over bytes, apart from any socket: Start gives the first request, Feed
// takes reply bytes in pieces of any size and gives the next request or the outcome. The
// proxy socket drives it from its socket notifications; tests and the fuzzer feed it directly.
//
// Byte order: ports and IPv4 addresses are kept and sent in network order, as they appear on
// the wire.
//
// SOCKS4 / SOCKS4A request: 04, command (1 connect, 2 bind), port (2), address (4; 0.0.0.1
// when the name is left to the proxy), 00 (empty user id), then only with 0.0.0.1 the name and
// its NUL. Reply, 8 bytes: 00, 90 (granted), port (2), address (4). A bind gets a second reply.
//
// SOCKS5: greeting 05 01 00, or 05 02 02 00 with credentials; method reply of 2 bytes
// (05, method); with method 2 the credentials 01, ulen, user, plen, password and a reply of 2
// bytes (byte 1 is 0 on success); request 05, command, 00, then 01 and the address or 03, the
// name's length and the name, then the port. Reply: 05, 00 (success), 00, address type, then
// 4 bytes (type 1), 16 bytes (type 4) or a length byte and a name (type 3), then the port.
//
// HTTP: "CONNECT host:port HTTP/1.1" with a Host header and, with credentials, Authorization
// and Proxy-Authorization headers (Basic, base64 of "user:password" on one line). The reply is
// taken one byte at a time, so nothing after its empty line is ever taken: those bytes belong
// to the tunnel. It must start "HTTP/", carry a 2xx status on its first line, and ends with
// "\r\n\r\n".
//
// Bad input is an outcome, never a crash: a reply is never read past the size it announced,
// and an HTTP reply longer than kMaxHttpReply fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Proxy types.
constexpr int kProxyNone = 0;
constexpr int kProxySocks4 = 1;
constexpr int kProxySocks4a = 2;
constexpr int kProxySocks5 = 3;
constexpr int kProxyHttp = 4;

// Operations.
constexpr int kProxyOperationNone = 0;
constexpr int kProxyOperationConnect = 1;
constexpr int kProxyOperationListen = 2;

// Last error codes of the proxy socket.
constexpr int kProxyErrorNone = 0;
constexpr int kProxyErrorConnectFailed = 1;    // the connection to the proxy could not start
constexpr int kProxyErrorHandshake = 2;        // send, refusal, malformed reply, receive failure
constexpr int kProxyErrorSocks5Version = 3;    // not version 5, or no offered method accepted
constexpr int kProxyErrorSocks5Method = 4;     // a method other than 0 and 2
constexpr int kProxyErrorSocks5Auth = 5;       // user/password refused
constexpr int kProxyErrorSocks5NeedsAuth = 6;  // asks for user/password, none were set
constexpr int kProxyErrorNameNotResolved = 7;  // SOCKS4 cannot pass a name

struct ProxyTarget {
    int type = kProxyNone;
    int operation = kProxyOperationConnect;
    uint32_t address = 0;  // network order; 0 leaves the name to the proxy
    uint16_t port = 0;     // network order
    std::string host;      // the name given to Connect; empty when connected by address
    bool credentials = false;
    std::string user;
    std::string password;
};

class ProxyHandshake {
public:
    enum class Status {
        kIdle,         // not started, or reset
        kWaiting,      // more reply bytes are needed (and maybe a request is to be sent)
        kListenBound,  // a bind's first reply: bound_address/bound_port are set
        kDone,         // the tunnel (or the bind) is complete
        kFailed,       // error() tells why
    };

    static constexpr size_t kMaxHttpReply = 16 * 1024;

    // Checks what the request will carry before anything goes out: kProxyErrorNone, or
    // kProxyErrorHandshake for a name or credential that does not fit its length byte, a name
    // holding NUL (SOCKS4A, SOCKS5), or a host holding CR, LF or NUL (HTTP).
    static int Validate(const ProxyTarget& target);
    // The dotted text of an address in network order.
    static std::string AddressText(uint32_t address);

    // Builds the first request into *request and starts waiting (step 1). kFailed with
    // kProxyErrorHandshake when the target does not validate or the type is not a proxy.
    Status Start(const ProxyTarget& target, std::vector<uint8_t>* request);

    // How many bytes can be read from the proxy now without reading past the reply being
    // collected: at least 1 while waiting, 0 otherwise. (An HTTP reply's end is known only
    // when it arrives, so it is read one byte at a time.)
    size_t BytesWanted() const;

    // Takes reply bytes, never past the end of the reply being collected; *used says how many
    // were taken, and the rest stays with the caller (for a later call, or for the tunnel).
    // Given no more than BytesWanted(), it takes them all unless the handshake ends. A request
    // to send next is appended to *send (null when the caller ignores requests). Feed stops at
    // every outcome and after every request it produces.
    Status Feed(const uint8_t* data, size_t length, size_t* used, std::vector<uint8_t>* send);

    // Drops the reply and handshake state (step 0, idle); the last error stays.
    void Reset();

    Status status() const { return status_; }
    int step() const { return step_; }
    int error() const { return error_; }
    uint32_t bound_address() const { return bound_address_; }  // network order
    uint16_t bound_port() const { return bound_port_; }        // network order

private:
    Status Fail(int error);
    Status TakeSocks4(const uint8_t* data, size_t length, size_t* used);
    Status TakeSocks5(const uint8_t* data, size_t length, size_t* used, std::vector<uint8_t>* send);
    Status TakeHttp(const uint8_t* data, size_t length, size_t* used);
    // Collects up to reply_size_ bytes; true when the reply is complete.
    bool Collect(const uint8_t* data, size_t length, size_t* used);
    void NextReply(int step, size_t size);
    void AppendSocks5Request(std::vector<uint8_t>* send) const;
    // Size of a SOCKS5 reply from its first 5 bytes; 0 for an unknown address type.
    size_t Socks5ReplySize() const;

    ProxyTarget target_;
    Status status_ = Status::kIdle;
    std::vector<uint8_t> reply_;  // the reply being collected
    size_t reply_size_ = 0;       // bytes awaited of the current SOCKS reply
    std::string http_reply_;      // the HTTP reply collected so far
    bool status_line_checked_ = false;
    int step_ = 0;
    int error_ = kProxyErrorNone;
    uint32_t bound_address_ = 0;
    uint16_t bound_port_ = 0;
};
