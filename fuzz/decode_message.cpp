// DecodeMessage over arbitrary reassembly buffers with the tests' key. The seeds are encoded
// messages with and without the cipher and compression steps, so mutations reach the chunk
// joining, the step heads, inflation and the body parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/data_transform.h"
#include "base/log.h"
#include "base/message_limits.h"
#include "base/message_record.h"
#include "tests/support/codec_test_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogInit("DecodeMessageFuzz", kLogCrLf);  // no file: the chunk errors would flood it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(kMaxMessageSize)) {
        return 0;
    }
    RouteHeader* route = nullptr;
    MessageRecord* record = nullptr;
    if (!DecodeMessage(data, static_cast<int>(size), &route, &record, codec_test::TestKey(), 128,
                       0x100, 0, kMaxChunkLength)) {
        if (route != nullptr || record != nullptr) {
            std::abort();  // a failure must leave nothing behind
        }
        return 0;
    }
    if (record->length < 0 || (record->length == 0) != (record->data == nullptr)) {
        std::abort();
    }
    // Touch every data byte, so a short block would show under ASan.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < record->length; ++i) {
        sum = static_cast<uint8_t>(sum + record->data[i]);
    }
    FreePostedMessage(route, record);
    return 0;
}
