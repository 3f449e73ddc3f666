// Builders of message records and reassembly buffers for the transform and decoder tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/byte_buffer.h"
#include "base/data_transform.h"
#include "base/helpers.h"
#include "base/log.h"
#include "base/message_record.h"
#include "tests/support/codec_test_util.h"

namespace codec_test {

inline Bytes ToBytes(const CByteBuffer& buffer) {
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Append adds to what is there, so the buffer is cleared first; an empty vector's data() may be
// null and is not passed on.
inline void Assign(CByteBuffer* buffer, const Bytes& bytes) {
    buffer->Clear();
    if (!bytes.empty()) {
        buffer->Append(bytes.data(), static_cast<int>(bytes.size()));
    }
}

// The record borrows the bytes: `data` must outlive it and must not be resized meanwhile. Empty
// data give a null pointer and length 0.
inline MessageRecord MakeRecord(uint32_t id, Bytes* data) {
    MessageRecord record{};
    record.header.message_id = id;
    record.length = static_cast<int32_t>(data->size());
    record.data = data->empty() ? nullptr : data->data();
    return record;
}

// The four fields set hold different values, so a test comparing them notices two that were
// swapped.
inline RouteHeader MakeRoute() {
    RouteHeader route{};
    route.socket = 7;
    route.message_id = 31;
    route.response_expected = 1;
    route.connection_id = 4;
    return route;
}

// The reassembly buffer of a message: the route header, then the chunk list.
inline Bytes ReassemblyBuffer(const RouteHeader& route, const Bytes& chunks) {
    Bytes buffer(kRouteHeaderSize);
    StoreRouteHeader(route, buffer.data());
    buffer.insert(buffer.end(), chunks.begin(), chunks.end());
    return buffer;
}

// `data` is taken by value because the record points into it during the call. The check is an
// EXPECT, as ASSERT cannot be used in a function that returns a value; after a failure the caller
// still gets a buffer.
inline Bytes Encode(uint32_t id, Bytes data, uint32_t cipher_flags, uint32_t compression_flags) {
    MessageRecord record = MakeRecord(id, &data);
    CByteBuffer chunks;
    EXPECT_EQ(EncodeMessage(record, TestKey(), 128, cipher_flags, compression_flags,
                            kMaxChunkLength, &chunks),
              1);
    return ReassemblyBuffer(MakeRoute(), ToBytes(chunks));
}

// A decoded message that frees itself.
struct Decoded {
    // Both stay null until Decode fills them. The destructor frees what they point to, so a
    // Decoded must not be copied.
    RouteHeader* route = nullptr;
    MessageRecord* record = nullptr;
    ~Decoded() { FreePostedMessage(route, record); }
    // Call this only after a successful Decode, since it reads through `record`.
    Bytes data() const { return Bytes(record->data, record->data + record->length); }
};

// Use a fresh Decoded for each call: a second decode into the same one would overwrite pointers
// that still have to be freed. The default cipher flag matches data encoded with 0x100.
inline int Decode(const Bytes& buffer, Decoded* out, uint32_t cipher_flags = 0x100,
                  uint32_t compression_flags = 0, int maximum = kMaxChunkLength) {
    return DecodeMessage(buffer.data(), static_cast<int>(buffer.size()), &out->route, &out->record,
                         TestKey(), 128, cipher_flags, compression_flags, maximum);
}

// Sends the day log to a file of the test's own (fixed clock, UTC) and reads it back.
class DayLogCapture {
public:
    // The zone and clock are fixed before LogInit, so the file's date is 20130201 wherever and
    // whenever the test runs. The prefix with test name and process id keeps parallel runs apart.
    DayLogCapture() {
        setenv("TZ", "UTC", 1);
        tzset();
        SetLogClock([] { return std::time_t{1359709507}; });  // 2013-02-01 09:05:07
        prefix_ = std::string("Transform_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(getpid()) + "_";
        GetModuleDir(&folder_);
        LogInit(prefix_.c_str(), kLogCrLf | kLogToFile);
        std::filesystem::remove(Path());
    }
    // The empty function takes the fixed clock away again; TZ stays at UTC for the rest of the
    // process.
    ~DayLogCapture() {
        std::filesystem::remove(Path());
        SetLogClock({});
    }
    // No separator is added, so the folder from GetModuleDir has to end with one.
    std::string Path() const { return folder_ + prefix_ + "20130201.log"; }
    // Gives an empty string when nothing has been logged to the file yet.
    std::string Text() const {
        std::ifstream in(Path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string prefix_;
    std::string folder_;
};

}  // namespace codec_test
