// Helpers of the message-socket tests: the calling thread as the notify thread, a client set
// up as the game sets up its connection, and requests in one call.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/codec_flags.h"
#include "base/log.h"
#include "base/message_record.h"
#include "base/msg_socket.h"
#include "platform/msg/message_queue.h"
#include "tests/support/codec_test_util.h"
#include "tests/support/words.h"

namespace socket_test {

using Bytes = std::vector<uint8_t>;

inline Bytes GameKey() {
    return Bytes(codec_test::TestKey(), codec_test::TestKey() + 16);
}

// "Emoov! Wnhrhoe." with its NUL, as the game greets.
inline const char* Greeting() {
    return "Emoov! Wnhrhoe.";
}
constexpr int kGreetingLength = 16;

inline int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using test_support::Words;

// Registers the hidden window's class and keeps the day log off the disk.
class SocketEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        LogInit("SocketTest", kLogCrLf);
        ASSERT_EQ(RegisterSocketWindowClass(), 1);
    }
};

// One WM_SOCKET_MESSAGE as the receiver saw it; the records are freed on arrival.
struct Posted {
    RouteHeader route{};
    MessageHeader header{};
    int32_t length = 0;
    Bytes data;
    uint32_t id() const { return header.message_id; }
};

// The calling thread's queue, collecting what the socket posts to it.
class Inbox {
public:
    Inbox() { platform::EnsureMessageQueue(); }
    ~Inbox() { Drain(); }

    uint32_t thread() const { return platform::CurrentThreadId(); }

    void Drain() {
        platform::MSG msg;
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
            Take(msg);
        }
    }
    // Pumps until `done` holds; false after timeout_ms.
    bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
        const int64_t deadline = NowMs() + timeout_ms;
        for (;;) {
            Drain();
            if (done()) {
                return true;
            }
            if (NowMs() > deadline) {
                return false;
            }
            platform::MsgWaitForMultipleObjects({}, 20);
        }
    }
    // Pumps for ms, taking whatever comes.
    void Settle(int ms) {
        WaitUntil([] { return false; }, ms);
    }
    bool WaitFor(uint32_t id, int count = 1, int timeout_ms = 10000) {
        return WaitUntil([&] { return Count(id) >= count; }, timeout_ms);
    }
    int Count(uint32_t id) const {
        int n = 0;
        for (const Posted& p : items) {
            n += p.id() == id;
        }
        return n;
    }
    std::vector<Posted> items;

private:
    void Take(const platform::MSG& msg) {
        if (msg.message != WM_SOCKET_MESSAGE) {
            return;
        }
        auto* route = reinterpret_cast<RouteHeader*>(msg.wParam);
        auto* record = reinterpret_cast<MessageRecord*>(msg.lParam);
        Posted p;
        p.route = *route;
        p.header = record->header;
        p.length = record->length;
        if (record->length > 0) {
            p.data.assign(record->data, record->data + record->length);
        }
        FreePostedMessage(route, record);
        items.push_back(std::move(p));
    }
};

// A socket set up as the game's connection: CRC on, chunks of 4000, AES-128 with the test key.
class GameSocket : public CMsgSocket {
public:
    GameSocket() : CMsgSocket(nullptr, 0, 0, 0, 1, 4000) {
        SetTransform(codec_test::TestKey(), 128, kCipherOn, 0);
    }
    ~GameSocket() override { Close(); }
    int ConnectTo(uint16_t port, uint32_t notify_thread, int timeout_seconds = 10) {
        return Connect("127.0.0.1", port, timeout_seconds, 0, notify_thread, 0, Greeting(),
                       kGreetingLength, 10000, 0);
    }
    // A request as the game sends it; the response's data are copied out and freed.
    int Call(uint32_t request_id, const Bytes& data, int wait_ms, uint32_t* code = nullptr,
             Bytes* answer = nullptr, int* timed_out = nullptr, int response_expected = 1) {
        RouteHeader route{static_cast<uint32_t>(GetSocket()),
                          0,
                          static_cast<uint32_t>(response_expected),
                          0,
                          {0, 0}};
        MessageRecord request{};
        request.header.message_id = request_id;
        request.length = static_cast<int32_t>(data.size());
        request.data = data.empty() ? nullptr : const_cast<uint8_t*>(data.data());
        MessageRecord response{};
        int flag = -7;
        int result = Request(&route, &request, &response, &flag, wait_ms, 0, 0, 1, nullptr, 0);
        if (timed_out) {
            *timed_out = flag;
        }
        if (result && response_expected) {
            if (code) {
                *code = response.header.message_id;
            }
            if (answer) {
                answer->assign(response.data, response.data + response.length);
            }
        }
        FreeMessageData(&response);
        return result;
    }
};

}  // namespace socket_test
