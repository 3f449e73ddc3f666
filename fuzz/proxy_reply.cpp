// Every proxy handshake fed arbitrary replies in arbitrary pieces. Input: one byte of setup
// (bits 0-1 the type SOCKS4, SOCKS4A, SOCKS5, HTTP; bit 2 credentials; bit 3 the name left to
// the proxy; bit 4 a listen; bit 5 offer only what it wants, as the socket does), then pieces,
// each a length byte and that many reply bytes. The machine must take what it asked for,
// never more than it is given, and settle on one outcome.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/proxy_handshake.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    ProxyTarget target;
    target.type = kProxySocks4 + (data[0] & 3);
    target.credentials = data[0] & 4;
    target.user = "user";
    target.password = "password";
    target.host = "game.example";
    target.address = (data[0] & 8) ? 0 : htonl(0x7F000001);
    target.port = htons(21417);
    target.operation = (data[0] & 16) ? kProxyOperationListen : kProxyOperationConnect;
    const bool socket_style = data[0] & 32;

    ProxyHandshake machine;
    std::vector<uint8_t> request;
    ProxyHandshake::Status status = machine.Start(target, &request);
    if (status == ProxyHandshake::Status::kFailed) {
        Check(request.empty() && machine.BytesWanted() == 0);
        return 0;
    }
    Check(status == ProxyHandshake::Status::kWaiting && !request.empty() && machine.step() == 1);

    std::vector<uint8_t> pending;  // bytes of earlier pieces the machine did not take yet
    size_t at = 1;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) {
            length = size - at;
        }
        pending.insert(pending.end(), data + at, data + at + length);
        at += length;
        for (;;) {
            const size_t wanted = machine.BytesWanted();
            if (wanted == 0 || pending.empty()) {
                break;
            }
            const size_t offered = socket_style ? std::min(wanted, pending.size()) : pending.size();
            std::vector<uint8_t> send;
            size_t used = 12345;
            status = machine.Feed(pending.data(), offered, &used, &send);
            Check(used <= offered);
            if (socket_style && (status == ProxyHandshake::Status::kWaiting ||
                                 status == ProxyHandshake::Status::kListenBound)) {
                Check(used == offered);
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
            Check(machine.step() >= 0 && machine.step() <= 4);
            if (status == ProxyHandshake::Status::kFailed) {
                Check(machine.error() >= kProxyErrorHandshake &&
                      machine.error() <= kProxyErrorSocks5NeedsAuth);
                Check(machine.BytesWanted() == 0 && machine.step() == 0);
                return 0;
            }
            if (status == ProxyHandshake::Status::kDone) {
                Check(machine.BytesWanted() == 0 && machine.step() == 0);
                return 0;
            }
            if (used == 0 && send.empty() && status != ProxyHandshake::Status::kListenBound) {
                std::abort();  // wanted bytes were offered and none were taken
            }
        }
    }
    return 0;
}
