/*
 * Builds the requests and reads the replies of four proxy protocols, holding all progress in
 * members so that a reply may arrive in pieces. Start copies the target, writes the first request
 * and sets what reply to expect; Feed then passes bytes to the parser for the target's type, which
 * gathers them and moves to the next reply, reports an outcome or fails. step_ tells which reply
 * is awaited and is 0 when no handshake is under way, while reply_size_ stops the SOCKS parsers
 * from taking bytes beyond the current reply. Feed takes nothing unless Start has left the status
 * at kWaiting.
 */
#include "base/proxy_handshake.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "base/base64_coder.h"

namespace {

constexpr uint8_t kSocks4Version = 4;
constexpr uint8_t kSocks4Granted = 90;
constexpr uint8_t kSocks5Version = 5;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodUserPassword = 2;
constexpr uint8_t kMethodRefused = 0xFF;
constexpr uint8_t kUserPasswordVersion = 1;
constexpr uint8_t kAddressIpv4 = 1;
constexpr uint8_t kAddressName = 3;
constexpr uint8_t kAddressIpv6 = 4;
constexpr size_t kSocks4ReplySize = 8;
constexpr size_t kSocks5HeadSize = 5;  // enough to know the whole reply's size
constexpr size_t kMaxLengthByte = 255;
constexpr char kHttpPrefix[] = "HTTP/";

// A nonzero address wins over a name: with both set, the SOCKS requests carry the address. With
// neither set this is false too, and they carry 0.0.0.0.
bool LeavesNameToProxy(const ProxyTarget& target) {
    return target.address == 0 && !target.host.empty();
}

void PutPort(std::vector<uint8_t>* out, uint16_t port) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&port);  // already in network order
    out->insert(out->end(), bytes, bytes + 2);
}

void PutAddress(std::vector<uint8_t>* out, uint32_t address) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    out->insert(out->end(), bytes, bytes + 4);
}

// Copying byte by byte means the reply needs no alignment. The result stays in network order:
// bytes 04 38 become 1080 only after ntohs.
uint16_t GetPort(const uint8_t* bytes) {
    uint16_t port;
    std::copy(bytes, bytes + 2, reinterpret_cast<uint8_t*>(&port));
    return port;
}

uint32_t GetAddress(const uint8_t* bytes) {
    uint32_t address;
    std::copy(bytes, bytes + 4, reinterpret_cast<uint8_t*>(&address));
    return address;
}

uint8_t Command(const ProxyTarget& target) {
    return target.operation == kProxyOperationListen ? 2 : 1;
}

}  // namespace

// The buffer fits the longest dotted text, 15 characters, plus its NUL. It starts zeroed, so a
// failed conversion would give an empty string.
std::string ProxyHandshake::AddressText(uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

// Start calls this, and the socket calls it earlier, before it connects to the proxy. Plain SOCKS4
// and unknown types pass through the default; Start does its own range check on the type.
int ProxyHandshake::Validate(const ProxyTarget& target) {
    const std::string& host = target.host;
    switch (target.type) {
        case kProxySocks4a:
            // In the request a NUL ends the name, so one inside it would cut the name short and
            // leave stray bytes behind it.
            if (LeavesNameToProxy(target) && host.find('\0') != std::string::npos) {
                return kProxyErrorHandshake;
            }
            break;
        case kProxySocks5:
            // The length travels in a single byte: a name of 300 bytes would be announced as 44,
            // and the proxy would read the rest as the port and beyond.
            if (LeavesNameToProxy(target) &&
                (host.size() > kMaxLengthByte || host.find('\0') != std::string::npos)) {
                return kProxyErrorHandshake;
            }
            if (target.credentials &&
                (target.user.size() > kMaxLengthByte || target.password.size() > kMaxLengthByte)) {
                return kProxyErrorHandshake;
            }
            break;
        // The search set below is built with an explicit length of 3 because it contains a NUL;
        // without the length the string would end there and hold only CR and LF.
        case kProxyHttp:
            // The host goes into the request line and a header: a line break would let it
            // write headers of its own.
            if (host.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
                return kProxyErrorHandshake;
            }
            // A CONNECT cannot bind, and it needs something to connect to.
            if (target.operation != kProxyOperationConnect ||
                (host.empty() && target.address == 0)) {
                return kProxyErrorHandshake;
            }
            break;
        default:
            break;
    }
    return kProxyErrorNone;
}

// Returns the status so that a parser can fail and return in one statement. With the status at
// kFailed, BytesWanted gives 0 and Feed ignores its input until the next Start.
ProxyHandshake::Status ProxyHandshake::Fail(int error) {
    error_ = error;
    status_ = Status::kFailed;
    step_ = 0;
    reply_.clear();
    reply_size_ = 0;
    http_reply_.clear();
    return status_;
}

// error_ is left alone so that the reason for a failure can still be read after the socket has
// closed; Start clears it separately.
void ProxyHandshake::Reset() {
    status_ = Status::kIdle;
    step_ = 0;
    reply_.clear();
    reply_.shrink_to_fit();
    reply_size_ = 0;
    http_reply_.clear();
    status_line_checked_ = false;
    bound_address_ = 0;
    bound_port_ = 0;
}

// Discards the collected reply, so a parser must read what it needs from reply_ first. Step 0 with
// size 0 ends the handshake.
void ProxyHandshake::NextReply(int step, size_t size) {
    step_ = step;
    reply_.clear();
    reply_size_ = size;
}

ProxyHandshake::Status ProxyHandshake::Start(const ProxyTarget& target,
                                             std::vector<uint8_t>* request) {
    Reset();
    error_ = kProxyErrorNone;
    target_ = target;
    if (request) {
        request->clear();
    }
    // The type is bounded here because the switch below has no default: an unknown one would
    // otherwise reach kWaiting with an empty request and no reply size.
    if (!request || target.type < kProxySocks4 || target.type > kProxyHttp ||
        (target.operation != kProxyOperationConnect && target.operation != kProxyOperationListen) ||
        Validate(target) != kProxyErrorNone) {
        return Fail(kProxyErrorHandshake);
    }
    try {
        switch (target.type) {
            case kProxySocks4:
            case kProxySocks4a: {
                // Only SOCKS4A can hand over a name. A connect to "a.b" on port 80 becomes 04 01,
                // 00 50, 00 00 00 01, 00, 61 2E 62, 00; by address, the message ends at the empty
                // user id.
                const bool by_name = target.type == kProxySocks4a && LeavesNameToProxy(target);
                request->push_back(kSocks4Version);
                request->push_back(Command(target));
                PutPort(request, target.port);
                PutAddress(request, by_name ? htonl(1) : target.address);
                request->push_back(0);  // empty user id
                if (by_name) {
                    request->insert(request->end(), target.host.begin(), target.host.end());
                    request->push_back(0);
                }
                NextReply(1, kSocks4ReplySize);
                break;
            }
            case kProxySocks5:
                // Even with credentials the greeting also offers method 0, so a proxy that wants
                // no login can skip that exchange.
                if (target.credentials) {
                    *request = {kSocks5Version, 2, kMethodUserPassword, kMethodNone};
                } else {
                    *request = {kSocks5Version, 1, kMethodNone};
                }
                NextReply(1, 2);
                break;
            case kProxyHttp: {
                // A name is preferred here even when the address is known, the reverse of the
                // SOCKS requests. The address text stands in only when there is no name.
                const std::string host =
                    target.host.empty() ? AddressText(target.address) : target.host;
                // The port must be turned to host order before it is printed: on a little-endian
                // machine 443 would otherwise come out as 47873.
                const std::string authority = host + ":" + std::to_string(ntohs(target.port));
                std::string text =
                    "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
                if (target.credentials) {
                    const std::string pair = target.user + ":" + target.password;
                    std::vector<uint8_t> encoded;
                    CBase64Coder coder;
                    if (!coder.EncodeBytes(reinterpret_cast<const uint8_t*>(pair.data()),
                                           pair.size(), &encoded)) {
                        request->clear();
                        return Fail(kProxyErrorHandshake);
                    }
                    const std::string basic(encoded.begin(), encoded.end());
                    text += "Authorization: Basic " + basic + "\r\n";
                    text += "Proxy-Authorization: Basic " + basic + "\r\n";
                }
                text += "\r\n";
                request->assign(text.begin(), text.end());
                // Only the step matters here. TakeHttp gathers into http_reply_, and BytesWanted
                // answers 1 for HTTP without looking at the size.
                NextReply(1, 1);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Drops a half-built request so that the caller cannot send part of one.
        request->clear();
        return Fail(kProxyErrorHandshake);
    }
    status_ = Status::kWaiting;
    return status_;
}

// The difference stays above 0 while waiting, because a parser that completes a reply moves on at
// once or raises the size. After the 5-byte head of a SOCKS5 reply with an IPv4 address, it is 10
// - 5 = 5.
size_t ProxyHandshake::BytesWanted() const {
    if (status_ != Status::kWaiting) {
        return 0;
    }
    if (target_.type == kProxyHttp) {
        return 1;
    }
    return reply_size_ - reply_.size();
}

// Starts at *used, not at the beginning of data, so that one Feed can call it twice. With 3 of 8
// bytes held, a piece of 10 gives up 5, *used becomes 5 and the reply is complete.
bool ProxyHandshake::Collect(const uint8_t* data, size_t length, size_t* used) {
    const size_t take = std::min(length - *used, reply_size_ - reply_.size());
    reply_.insert(reply_.end(), data + *used, data + *used + take);
    *used += take;
    return reply_.size() == reply_size_;
}

ProxyHandshake::Status ProxyHandshake::Feed(const uint8_t* data, size_t length, size_t* used,
                                            std::vector<uint8_t>* send) {
    size_t ignored = 0;
    if (!used) {
        used = &ignored;
    }
    *used = 0;
    // Outside kWaiting nothing is consumed and the status is repeated, so later bytes stay with
    // the caller. Null data is accepted only with length 0, as an empty piece.
    if (status_ != Status::kWaiting || (!data && length != 0)) {
        return status_;
    }
    try {
        switch (target_.type) {
            case kProxySocks4:
            case kProxySocks4a:
                return TakeSocks4(data, length, used);
            case kProxySocks5:
                return TakeSocks5(data, length, used, send);
            case kProxyHttp:
                return TakeHttp(data, length, used);
            default:
                return Fail(kProxyErrorHandshake);
        }
    } catch (const std::bad_alloc&) {
        return Fail(kProxyErrorHandshake);
    }
}

ProxyHandshake::Status ProxyHandshake::TakeSocks4(const uint8_t* data, size_t length,
                                                  size_t* used) {
    if (!Collect(data, length, used)) {
        return status_;
    }
    if (reply_[0] != 0 || reply_[1] != kSocks4Granted) {
        return Fail(kProxyErrorHandshake);
    }
    // kListenBound is returned but not stored: status_ stays kWaiting, so the next Feed collects
    // the second reply as step 2, which then ends in kDone. In 00 5A 1F 90 0A 00 00 01 the port is
    // 8080 and the address 10.0.0.1.
    if (target_.operation == kProxyOperationListen && step_ == 1) {
        bound_port_ = GetPort(&reply_[2]);
        bound_address_ = GetAddress(&reply_[4]);
        NextReply(2, kSocks4ReplySize);
        return Status::kListenBound;
    }
    NextReply(0, 0);
    status_ = Status::kDone;
    return status_;
}

// Needs the first 5 bytes in reply_ and counts from byte 0: a name of 7 characters gives 4 + 1 + 7
// + 2 = 14. The smallest known size is 7, for an empty name, so a real size is never mistaken for
// the 5-byte head.
size_t ProxyHandshake::Socks5ReplySize() const {
    switch (reply_[3]) {
        case kAddressIpv4:
            return 4 + 4 + 2;
        case kAddressName:
            return 4 + 1 + reply_[4] + 2;
        case kAddressIpv6:
            return 4 + 16 + 2;
        default:
            return 0;  // no other address type exists: the reply cannot be sized
    }
}

// With a null send the request is skipped but the caller's step still advances. The cast of the
// name's length holds because Validate has capped it at 255.
void ProxyHandshake::AppendSocks5Request(std::vector<uint8_t>* send) const {
    if (!send) {
        return;
    }
    send->push_back(kSocks5Version);
    send->push_back(Command(target_));
    send->push_back(0);
    if (LeavesNameToProxy(target_)) {
        send->push_back(kAddressName);
        send->push_back(static_cast<uint8_t>(target_.host.size()));
        send->insert(send->end(), target_.host.begin(), target_.host.end());
    } else {
        send->push_back(kAddressIpv4);
        PutAddress(send, target_.address);
    }
    PutPort(send, target_.port);
}

ProxyHandshake::Status ProxyHandshake::TakeSocks5(const uint8_t* data, size_t length, size_t* used,
                                                  std::vector<uint8_t>* send) {
    switch (step_) {
        case 1:  // method reply
            if (!Collect(data, length, used)) {
                return status_;
            }
            if (reply_[0] != kSocks5Version || reply_[1] == kMethodRefused) {
                return Fail(kProxyErrorSocks5Version);
            }
            // Method 0 goes straight to the request, even when credentials were offered; step 2 is
            // skipped.
            if (reply_[1] == kMethodNone) {
                AppendSocks5Request(send);
                NextReply(3, kSocks5HeadSize);
                return status_;
            }
            if (reply_[1] == kMethodUserPassword) {
                // Guards against a proxy that picks user/password although the greeting did not
                // offer it.
                if (!target_.credentials) {
                    return Fail(kProxyErrorSocks5NeedsAuth);
                }
                if (send) {
                    send->push_back(kUserPasswordVersion);
                    send->push_back(static_cast<uint8_t>(target_.user.size()));
                    send->insert(send->end(), target_.user.begin(), target_.user.end());
                    send->push_back(static_cast<uint8_t>(target_.password.size()));
                    send->insert(send->end(), target_.password.begin(), target_.password.end());
                }
                NextReply(2, 2);
                return status_;
            }
            return Fail(kProxyErrorSocks5Method);
        case 2:  // user/password reply
            if (!Collect(data, length, used)) {
                return status_;
            }
            if (reply_[1] != 0) {
                return Fail(kProxyErrorSocks5Auth);
            }
            AppendSocks5Request(send);
            NextReply(3, kSocks5HeadSize);
            return status_;
        case 3:    // request reply
        case 4: {  // second reply of a bind
            if (!Collect(data, length, used)) {
                return status_;
            }
            // The version byte is checked only in the first reply; the second reply of a bind is
            // judged by its result byte and address type.
            const bool first = step_ == 3;
            // A size of 5 means that only the head has been collected. Once the real size is set,
            // a later Feed skips this block and just gathers the rest. A refusal fails here
            // without waiting for its address.
            if (reply_size_ == kSocks5HeadSize) {
                if (reply_[1] != 0 || (first && reply_[0] != kSocks5Version)) {
                    return Fail(kProxyErrorHandshake);
                }
                const size_t size = Socks5ReplySize();
                if (size == 0) {
                    return Fail(kProxyErrorHandshake);
                }
                reply_size_ = size;
                if (!Collect(data, length, used)) {
                    return status_;
                }
            }
            if (reply_[1] != 0 || (first && reply_[0] != kSocks5Version)) {
                return Fail(kProxyErrorHandshake);
            }
            if (first && target_.operation == kProxyOperationListen) {
                // Only an IPv4 reply names an address this side can use; otherwise the
                // caller takes the proxy's own.
                bound_address_ = reply_[3] == kAddressIpv4 ? GetAddress(&reply_[4]) : 0;
                // Counted from the end, because the port is the last two bytes whatever the length
                // of the address before it.
                bound_port_ = GetPort(&reply_[reply_.size() - 2]);
                NextReply(4, kSocks5HeadSize);
                return Status::kListenBound;
            }
            NextReply(0, 0);
            status_ = Status::kDone;
            return status_;
        }
        default:
            return Fail(kProxyErrorHandshake);
    }
}

// Stops right after the empty line even if data holds more. The prefix is compared as each byte
// arrives, so a peer that does not speak HTTP fails at its first wrong byte.
ProxyHandshake::Status ProxyHandshake::TakeHttp(const uint8_t* data, size_t length, size_t* used) {
    constexpr size_t kPrefixLength = sizeof kHttpPrefix - 1;
    while (*used < length) {
        const char c = static_cast<char>(data[(*used)++]);
        http_reply_.push_back(c);
        const size_t n = http_reply_.size();
        if (n <= kPrefixLength && c != kHttpPrefix[n - 1]) {
            return Fail(kProxyErrorHandshake);
        }
        // Runs once, when the first line ends. For "HTTP/1.1 200 OK" line_end is 15, the space is
        // at 8 and the character at 9 must be '2'. With no space, find gives npos, which is past
        // line_end and fails as well.
        if (!status_line_checked_ && n >= 2 && http_reply_[n - 2] == '\r' && c == '\n') {
            const size_t line_end = n - 2;
            const size_t space = http_reply_.find(' ');
            if (space >= line_end || http_reply_[space + 1] != '2') {
                return Fail(kProxyErrorHandshake);
            }
            status_line_checked_ = true;
        }
        if (n >= 4 && http_reply_.compare(n - 4, 4, "\r\n\r\n") == 0) {
            http_reply_.clear();
            NextReply(0, 0);
            status_ = Status::kDone;
            return status_;
        }
        // Checked after the end test, so a reply whose empty line ends exactly at byte 16384 still
        // succeeds.
        if (n >= kMaxHttpReply) {
            return Fail(kProxyErrorHandshake);
        }
    }
    return status_;
}
