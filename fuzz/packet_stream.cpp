// Arbitrary bytes in arbitrary pieces into the socket's stream cutter, packet check and
// reassembly, over a context without a socket.
//
// Input: byte 0 bit 0 arms a response first, bytes 1..2 its message id (little-endian, + 1);
// then pieces, each a length byte (1..255; 0: the rest of the input) and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/codec_flags.h"
#include "base/log.h"
#include "base/message_limits.h"
#include "base/msg_socket.h"
#include "base/wire_format.h"
#include "tests/support/codec_test_util.h"

namespace {

class StreamSocket : public CMsgSocket {
public:
    StreamSocket() : CMsgSocket(codec_test::TestKey(), 128, kCipherOn, 0, 1, kMaxChunkLength) {
        AddPeer(nullptr, 0);
    }
    platform::SOCKET GetSocket() override { return 77; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogInit("PacketStreamFuzz", kLogCrLf);  // no file: every fault would add a line
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    StreamSocket socket;
    std::shared_ptr<PeerContext> context = socket.GetFirstPeer(nullptr);
    if (data[0] & 1) {
        socket.ArmResponse(1 + (data[1] | data[2] << 8), context.get());
    }
    size_t at = 3;
    while (at < size) {
        size_t code = data[at++];
        size_t n = code == 0 ? size - at : std::min(code, size - at);
        socket.ReceiveBytes(context.get(), data + at, static_cast<int>(n));
        at += n;
        // What stays buffered is at most one unfinished packet, or the broken head.
        int buffered = context->receive_buffer.GetSize();
        if (context->stalled ? buffered > kPacketLengthSize
                             : buffered >= kPacketOverhead + kMaxChunkLength) {
            std::abort();
        }
        if (context->notification_buffer.GetSize() > kMaxMessageSize ||
            context->response_buffer.GetSize() > kMaxMessageSize) {
            std::abort();
        }
    }
    return 0;
}
