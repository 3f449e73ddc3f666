/*
 * Follows a message through its encoding and back: the body is composed, passed through a
 * compression step and a cipher step, cut into length-prefixed chunks, and decoded again behind a
 * route header. Each step puts a 20-byte head before its output, so sending runs compression first
 * and receiving must undo the cipher first. The tests pin exact sizes and offsets at each stage,
 * then alter single fields to show which lengths and flags the receiving side refuses. The last
 * tests cover copying, freeing and the byte layout of the records.
 */
#include "base/data_transform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/aes.h"
#include "base/byte_buffer.h"
#include "base/heap_block.h"
#include "base/zlib_codec.h"
#include "tests/base/transform_test_util.h"

namespace {

using namespace codec_test;

// The fields of a step's head that the tests compare. In the bytes, flags are at offset 0, the
// input length at 4 and the stored length at 16, with two reserved words between them.
struct StepHead {
    uint32_t flags;
    uint32_t input_length;
    uint32_t stored_length;
};

// Reads the head that starts at offset and checks that its reserved words are 0. At least 20 bytes
// must follow offset. With both steps applied, offset 0 gives the cipher head; offset 20 gives the
// compression head, but it is readable there just when the cipher is off.
StepHead ReadHead(const Bytes& bytes, size_t offset = 0) {
    TransformHeader head = LoadTransformHeader(bytes.data() + offset);
    EXPECT_EQ(head.reserved[0], 0u);
    EXPECT_EQ(head.reserved[1], 0u);
    return {head.flags, head.input_length, LoadU32Le(bytes.data() + offset + 16)};
}

// Builds the plain message body that the steps take as input: a 28-byte head, with the message id
// at offset 4 and the data length at 24, followed by the data.
Bytes Body(uint32_t id, Bytes data) {
    CByteBuffer body;
    MessageRecord record = MakeRecord(id, &data);
    EXPECT_EQ(ComposeMessageBody(record, &body), 1);
    return ToBytes(body);
}

TEST(DataTransformTest, GameSettingsGiveTheKnownSizes) {
    // 72 data bytes, compression off, AES-128 on.
    const Bytes data = PatternBytes(72);
    const Bytes body = Body(221170, data);
    ASSERT_EQ(body.size(), 100u);
    EXPECT_EQ(LoadU32Le(body.data() + 4), 221170u);
    EXPECT_EQ(LoadU32Le(body.data() + 24), 72u);

    // The arguments are the key, its length in bits, the cipher flags and the compression flags; a
    // flag value of 0 turns that step off.
    CDataTransform transform(TestKey(), 128, 0x100, 0);
    CByteBuffer buffer;
    Assign(&buffer, body);
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformSend), 1);
    Bytes step = ToBytes(buffer);
    // The step is off but still writes its head: 20 + 100 = 120 bytes. Flags of 0 tell the
    // receiver to take the stored bytes as they are.
    ASSERT_EQ(step.size(), 120u);
    StepHead head = ReadHead(step);
    EXPECT_EQ(head.flags, 0u);
    EXPECT_EQ(head.input_length, 100u);
    EXPECT_EQ(head.stored_length, 100u);
    EXPECT_EQ(Bytes(step.begin() + 20, step.end()), body);

    ASSERT_EQ(transform.CipherStep(&buffer, kTransformSend), 1);
    const Bytes sealed = ToBytes(buffer);
    // The 120 input bytes are padded to 8 AES blocks, 128 bytes, and the head adds 20. The head
    // keeps 120 as the input length, so the receiver can cut the padding off again.
    ASSERT_EQ(sealed.size(), 148u);
    head = ReadHead(sealed);
    EXPECT_EQ(head.flags, 0x100u);
    EXPECT_EQ(head.input_length, 120u);
    EXPECT_EQ(head.stored_length, 128u);
    // The stored bytes are AES-128-ECB of the compression step's output, zero padded.
    CAesCipher aes;
    ASSERT_EQ(aes.SetKey(TestKey(), 128), 1);
    Bytes expected(128);
    AesEncryptEcb(&aes, step.data(), 120, expected.data(), nullptr);
    EXPECT_EQ(Bytes(sealed.begin() + 20, sealed.end()), expected);

    CByteBuffer chunks;
    // The 148 bytes fit into one chunk, which adds its 4-byte length: 152.
    ASSERT_EQ(ComposeChunks(buffer, &chunks, kMaxChunkLength), 1);
    EXPECT_EQ(chunks.GetSize(), 152);

    Decoded decoded;
    // The chunk list holds no routing data. ReassemblyBuffer puts the route header in front of it,
    // and the decoder hands that header back separately from the record.
    ASSERT_EQ(Decode(ReassemblyBuffer(MakeRoute(), ToBytes(chunks)), &decoded), 1);
    EXPECT_EQ(decoded.record->header.message_id, 221170u);
    EXPECT_EQ(decoded.data(), data);
    EXPECT_EQ(decoded.route->socket, 7u);
    EXPECT_EQ(decoded.route->message_id, 31u);
    EXPECT_EQ(decoded.route->response_expected, 1u);
    EXPECT_EQ(decoded.route->connection_id, 4u);
}

TEST(DataTransformTest, BothStepsOffAddFortyBytesAndDecodeBack) {
    const Bytes data = PatternBytes(72, 9);
    const Bytes body = Body(5, data);
    CDataTransform transform(TestKey(), 128, 0, 0);
    CByteBuffer buffer;
    Assign(&buffer, body);
    ASSERT_EQ(transform.Apply(&buffer, kTransformSend), 1);
    const Bytes sent = ToBytes(buffer);
    ASSERT_EQ(sent.size(), body.size() + 40);
    StepHead outer = ReadHead(sent);
    // The inner head starts right after the outer one and is readable because the cipher is off.
    // The outer input length, 120, counts the inner head as well as the 100 body bytes.
    StepHead inner = ReadHead(sent, 20);
    EXPECT_EQ(outer.flags, 0u);
    EXPECT_EQ(outer.input_length, 120u);
    EXPECT_EQ(outer.stored_length, 120u);
    EXPECT_EQ(inner.flags, 0u);
    EXPECT_EQ(inner.input_length, 100u);
    EXPECT_EQ(inner.stored_length, 100u);
    EXPECT_EQ(Bytes(sent.begin() + 40, sent.end()), body);

    ASSERT_EQ(transform.Apply(&buffer, kTransformReceive), 1);
    EXPECT_EQ(ToBytes(buffer), body);
}

TEST(DataTransformTest, ReceivedHeadsDecideTheSteps) {
    const Bytes data = PatternBytes(3000, 3);
    // A sender that compressed: inflated although the local compression flags are 0.
    Bytes compressed = Encode(9, data, 0x100, 0x400);
    {
        Decoded decoded;
        ASSERT_EQ(Decode(compressed, &decoded, 0x100, 0), 1);
        EXPECT_EQ(decoded.data(), data);
    }
    // A sender with the cipher off: taken as plaintext although AES is configured here.
    Bytes plain = Encode(9, data, 0, 0);
    {
        Decoded decoded;
        ASSERT_EQ(Decode(plain, &decoded, 0x100, 0x400), 1);
        EXPECT_EQ(decoded.data(), data);
    }
    // Received flags that carry a direction bit still mean "undo the step".
    CDataTransform transform(TestKey(), 128, 0, 0x400);
    CByteBuffer buffer;
    Assign(&buffer, Body(9, data));
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformSend), 1);
    EXPECT_EQ(ReadHead(ToBytes(buffer)).flags, 0x400u);
    // Overwrites the flags word at the start of the buffer, turning 0x400 into 0x401 while the
    // compressed bytes stay as they were.
    StoreU32Le(buffer.GetData(), 0x401);
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformReceive), 1);
    EXPECT_EQ(ToBytes(buffer), Body(9, data));
}

TEST(DataTransformTest, ConfiguredFlagsAreStoredWithoutDirectionBits) {
    // The low bits 0x1 and 0x2 are set on purpose; the heads must show 0x100 and 0x400 without
    // them.
    CDataTransform transform(TestKey(), 128, 0x101, 0x402);
    CByteBuffer buffer;
    const Bytes body = Body(1, PatternBytes(500));
    Assign(&buffer, body);
    ASSERT_EQ(transform.Apply(&buffer, kTransformSend), 1);
    EXPECT_EQ(ReadHead(ToBytes(buffer)).flags, 0x100u);
    // Undoing the cipher alone uncovers the compression head, which is why its flags can be read
    // on the next line. The two receive steps have to run in this order.
    ASSERT_EQ(transform.CipherStep(&buffer, kTransformReceive), 1);
    EXPECT_EQ(ReadHead(ToBytes(buffer)).flags, 0x400u);
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformReceive), 1);
    EXPECT_EQ(ToBytes(buffer), body);
}

TEST(DataTransformTest, FailedCompressionStoresTheInputWithFlagsZero) {
    // Nothing to compress gives no stream: the step stores its (empty) input unchanged.
    CDataTransform transform(TestKey(), 128, 0, 0x400);
    CByteBuffer buffer;
    buffer.Clear();
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformSend), 1);
    const Bytes step = ToBytes(buffer);
    ASSERT_EQ(step.size(), 20u);
    StepHead head = ReadHead(step);
    // The configured flag is 0x400, but the head must say 0: with 0x400 the receiver would try to
    // inflate bytes that are no compressed stream.
    EXPECT_EQ(head.flags, 0u);
    EXPECT_EQ(head.input_length, 0u);
    EXPECT_EQ(head.stored_length, 0u);
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformReceive), 1);
    EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(DataTransformTest, DirectionsOtherThanSendAndReceiveFail) {
    CDataTransform transform(TestKey(), 128, 0x100, 0);
    CByteBuffer buffer;
    Assign(&buffer, Body(1, PatternBytes(10)));
    const Bytes before = ToBytes(buffer);
    for (int direction : {0, 3, 4, -1}) {
        EXPECT_EQ(transform.Apply(&buffer, direction), 0) << direction;
    }
    EXPECT_EQ(transform.CompressStep(&buffer, 0), 0);
    EXPECT_EQ(transform.CipherStep(&buffer, 4), 0);
    // A refused direction must leave the buffer as it was, so the caller still holds its message.
    EXPECT_EQ(ToBytes(buffer), before);
    EXPECT_EQ(transform.Apply(nullptr, kTransformSend), 0);
}

TEST(DataTransformTest, CipherStepChecksTheStoredAndInputLengths) {
    CDataTransform transform(TestKey(), 128, 0x100, 0);
    CByteBuffer buffer;
    // The cipher step treats its input as opaque bytes, so a plain pattern of 120 bytes serves as
    // well as a compression step's output.
    Assign(&buffer, PatternBytes(120));
    ASSERT_EQ(transform.CipherStep(&buffer, kTransformSend), 1);
    const Bytes sealed = ToBytes(buffer);  // {0x100, 120}, 128, 128 bytes
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int expected;
    };
    // With 128 stored bytes the accepted input lengths run from 112 to 127: the input must end in
    // the last block and be shorter than what is stored. The stored length must equal the bytes
    // that follow the head, neither more nor fewer.
    const Case cases[] = {
        {"as sent", 4, 120, 1},
        {"input at the block start", 4, 112, 1},
        {"input in the last block", 4, 127, 1},
        {"input equal to stored", 4, 128, 0},
        {"input above stored", 4, 129, 0},
        {"input before the last block", 4, 111, 0},
        {"stored above rest", 16, 129, 0},
        {"stored below rest", 16, 127, 0},
        {"stored huge", 16, 0xffffffff, 0},
        {"not enciphered flags", 0, 0x400, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy, because a successful receive replaces the buffer's
        // content and would spoil the next case.
        Bytes bytes = sealed;
        StoreU32Le(bytes.data() + c.offset, c.value);
        Assign(&buffer, bytes);
        EXPECT_EQ(transform.CipherStep(&buffer, kTransformReceive), c.expected) << c.what;
    }
    // A stored length that is not a whole number of blocks (rest agrees).
    Bytes odd = sealed;
    // With one byte removed and the stored length set to 127, the length agrees with the rest, and
    // 120 still lies within the last 16 bytes. That leaves the block size as the reason for the
    // refusal.
    odd.pop_back();
    StoreU32Le(odd.data() + 16, 127);
    StoreU32Le(odd.data() + 4, 120);
    Assign(&buffer, odd);
    EXPECT_EQ(transform.CipherStep(&buffer, kTransformReceive), 0);
    // Shorter than its head.
    Assign(&buffer, Bytes(sealed.begin(), sealed.begin() + 19));
    EXPECT_EQ(transform.CipherStep(&buffer, kTransformReceive), 0);
    // Another key deciphers to garbage that the next step refuses.
    Assign(&buffer, sealed);
    uint8_t other_key[16] = {1};
    CDataTransform wrong(other_key, 128, 0x100, 0);
    ASSERT_EQ(wrong.CipherStep(&buffer, kTransformReceive), 1);
    EXPECT_EQ(wrong.CompressStep(&buffer, kTransformReceive), 0);
}

TEST(DataTransformTest, CompressStepChecksLengths) {
    CDataTransform transform(TestKey(), 128, 0, 0x400);
    CByteBuffer buffer;
    const Bytes body = Body(3, PatternBytes(2000));
    Assign(&buffer, body);
    ASSERT_EQ(transform.CompressStep(&buffer, kTransformSend), 1);
    const Bytes packed = ToBytes(buffer);
    // What follows the 20-byte head is the compressed stream, and the stored length must match it
    // exactly; the cases below move it by one in each direction.
    const uint32_t stored = static_cast<uint32_t>(packed.size() - 20);
    ASSERT_EQ(ReadHead(packed).flags, 0x400u);
    ASSERT_EQ(ReadHead(packed).input_length, body.size());
    const struct {
        size_t offset;
        uint32_t value;
    } bad[] = {
        {4, static_cast<uint32_t>(body.size() + 1)},  // inflates to another length
        {4, static_cast<uint32_t>(body.size() - 1)},
        {16, stored + 1},
        {16, stored - 1},
        {0, 0x100},  // not a compression flag
    };
    for (const auto& b : bad) {
        Bytes bytes = packed;
        StoreU32Le(bytes.data() + b.offset, b.value);
        Assign(&buffer, bytes);
        EXPECT_EQ(transform.CompressStep(&buffer, kTransformReceive), 0)
            << b.offset << " " << b.value;
    }
    // Stored unchanged: input and stored length must both be what follows.
    Bytes off(20);
    StoreU32Le(off.data() + 4, 5);
    StoreU32Le(off.data() + 16, 4);
    off.insert(off.end(), {1, 2, 3, 4});
    Assign(&buffer, off);
    EXPECT_EQ(transform.CompressStep(&buffer, kTransformReceive), 0);
}

// Checks both sides of a chunk boundary. A body of exactly k * 4000 bytes gives k chunks and no
// empty one at the end; one byte more adds a chunk of 4 + 1 = 5 bytes. For k = 3 the list grows
// from 12,012 to 12,017 bytes.
TEST(ChunksTest, ComposeCutsIntoFullChunksAndOneRest) {
    const Bytes body = PatternBytes(3 * 4000 + 1);
    CByteBuffer list;
    for (int k : {1, 2, 3}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(ComposeChunks(body.data(), k * 4000, &list, 4000), k);
        const Bytes all = ToBytes(list);
        ASSERT_EQ(all.size(), static_cast<size_t>(k * 4004));
        for (int i = 0; i < k; ++i) {
            EXPECT_EQ(LoadU32Le(all.data() + i * 4004), 4000u);
        }
        ASSERT_EQ(ComposeChunks(body.data(), k * 4000 + 1, &list, 4000), k + 1);
        const Bytes more = ToBytes(list);
        ASSERT_EQ(more.size(), static_cast<size_t>(k * 4004 + 5));
        EXPECT_EQ(LoadU32Le(more.data() + k * 4004), 1u);
        EXPECT_EQ(more.back(), body[k * 4000]);

        CByteBuffer joined;
        ASSERT_EQ(DecomposeChunks(list, &joined, 4000), k + 1);
        EXPECT_EQ(ToBytes(joined), Bytes(body.begin(), body.begin() + k * 4000 + 1));
    }
    // Smaller maximum; empty body; out-of-range maximum empties the list.
    EXPECT_EQ(ComposeChunks(body.data(), 10, &list, 3), 4);
    EXPECT_EQ(list.GetSize(), 26);
    // An empty body returns 0, just as a refused maximum does below, so the return value alone
    // does not tell the two apart.
    EXPECT_EQ(ComposeChunks(body.data(), 0, &list, 4000), 0);
    EXPECT_EQ(list.GetSize(), 0);
    for (int maximum : {0, -1, 4001}) {
        // The list is filled again first, so that finding it empty afterwards shows that the
        // refused call cleared it.
        ASSERT_EQ(ComposeChunks(body.data(), 10, &list, 3), 4);
        EXPECT_EQ(ComposeChunks(body.data(), 10, &list, maximum), 0);
        EXPECT_EQ(list.GetSize(), 0);
    }
}

// A chunk needs at least 5 bytes, a 4-byte length and one byte of data, so a remainder of up to 4
// bytes ends the loop without an error. The chunks here hold 20, 20 and 10 bytes.
TEST(ChunksTest, DecomposeIgnoresUpToFourTrailingBytes) {
    const Bytes body = PatternBytes(50);
    CByteBuffer list;
    ASSERT_EQ(ComposeChunks(body.data(), 50, &list, 20), 3);
    for (int extra = 0; extra <= 4; ++extra) {
        Bytes bytes = ToBytes(list);
        bytes.insert(bytes.end(), static_cast<size_t>(extra), 0x7f);
        CByteBuffer joined;
        ASSERT_EQ(DecomposeChunks(bytes.data(), static_cast<int>(bytes.size()), &joined, 20), 3)
            << extra;
        EXPECT_EQ(ToBytes(joined), body);
    }
}

TEST(ChunksTest, BadChunkLengthsFailWithTheirLogLines) {
    DayLogCapture log;
    struct Case {
        int32_t n;
        int available;  // bytes after the length
        const char* line;
    };
    // The first case supplies all 4,001 bytes, so that the maximum of 4000 refuses it and not a
    // lack of data. The others stay under the maximum but are negative or one more than the 10
    // bytes available.
    const Case cases[] = {
        {4001, 4001, "packet length error! len = 4001\r\n"},
        {-1, 10, "packet decompose error! len = -1\r\n"},
        {11, 10, "packet decompose error! len = 11\r\n"},
    };
    for (const Case& c : cases) {
        Bytes list(4);
        StoreU32Le(list.data(), static_cast<uint32_t>(c.n));
        list.resize(4 + static_cast<size_t>(c.available), 0x33);
        CByteBuffer joined;
        EXPECT_EQ(DecomposeChunks(list.data(), static_cast<int>(list.size()), &joined, 4000), 0);
        EXPECT_EQ(joined.GetSize(), 0);
        // The log keeps growing over the cases, so each line is searched for instead of comparing
        // the whole text.
        EXPECT_NE(log.Text().find(std::string("2013/02/01  09:05:07  ") + c.line),
                  std::string::npos)
            << c.line;
    }
    // Through the decoder: a 4001-byte chunk fails the whole message.
    const std::string before = log.Text();
    Bytes list(4);
    StoreU32Le(list.data(), 4001);
    list.resize(4 + 4001, 1);
    Bytes bad = ReassemblyBuffer(MakeRoute(), list);
    Decoded decoded;
    EXPECT_EQ(Decode(bad, &decoded), 0);
    EXPECT_EQ(decoded.route, nullptr);
    EXPECT_EQ(decoded.record, nullptr);
    EXPECT_EQ(log.Text().size() - before.size(),
              std::string("2013/02/01  09:05:07  packet length error! len = 4001\r\n").size());
}

TEST(DecodeMessageTest, EmptyAndNegativeDataLengths) {
    // Length 0: a record without a data block.
    {
        Decoded decoded;
        ASSERT_EQ(Decode(Encode(201001, Bytes(), 0x100, 0), &decoded), 1);
        EXPECT_EQ(decoded.record->header.message_id, 201001u);
        EXPECT_EQ(decoded.record->length, 0);
        EXPECT_EQ(decoded.record->data, nullptr);
    }
    // A negative declared length fails and leaves nothing allocated (LSan checks the rest).
    Bytes body = Body(1, PatternBytes(16));
    // Offset 24 holds the data length, and 0xfffffff0 read as a signed number is -16. It is
    // changed before the steps and the chunking, so the outer lengths all agree and the decoder
    // gets as far as this field.
    StoreU32Le(body.data() + 24, 0xfffffff0u);
    CDataTransform transform(TestKey(), 128, 0x100, 0);
    CByteBuffer buffer;
    Assign(&buffer, body);
    ASSERT_EQ(transform.Apply(&buffer, kTransformSend), 1);
    CByteBuffer chunks;
    ASSERT_EQ(ComposeChunks(buffer, &chunks, 4000), 1);
    Decoded decoded;
    EXPECT_EQ(Decode(ReassemblyBuffer(MakeRoute(), ToBytes(chunks)), &decoded), 0);
    EXPECT_EQ(decoded.route, nullptr);
    EXPECT_EQ(decoded.record, nullptr);
}

TEST(DecodeMessageTest, CompressedLargeMessageRoundTrips) {
    // Several chunks, compression and cipher both on; and a body inflating past the largest
    // message is refused.
    const Bytes data = PatternBytes(50000, 11);
    Decoded decoded;
    ASSERT_EQ(Decode(Encode(77, data, 0x100, 0x400), &decoded), 1);
    EXPECT_EQ(decoded.data(), data);

    Decoded too_big;
    // The 28-byte body head counts towards the limit: kMaxMessageSize - 27 data bytes make a body
    // one byte too long, while kMaxMessageSize - 28 below fills it exactly. Zeros compress well,
    // so the encoded form is small and the limit has to be applied to the inflated size.
    const Bytes huge = Encode(77, Bytes(kMaxMessageSize - 27, 0), 0x100, 0x400);
    EXPECT_LT(huge.size(), 100000u);
    EXPECT_EQ(Decode(huge, &too_big), 0);
    Decoded largest;
    ASSERT_EQ(Decode(Encode(77, Bytes(kMaxMessageSize - 28, 0), 0x100, 0x400), &largest), 1);
    EXPECT_EQ(largest.record->length, kMaxMessageSize - 28);
}

// Shows who owns the data block: a copy gets its own block and must be freed separately from its
// source. CopyMessageRecord returns the copied length, or -1 on failure.
TEST(MessageRecordTest, CopyAndFree) {
    Bytes data = {1, 2, 3, 4, 5};
    MessageRecord source = MakeRecord(42, &data);
    source.header.reserved[2] = 9;
    MessageRecord copy{};
    ASSERT_EQ(CopyMessageRecord(&copy, &source), 5);
    EXPECT_EQ(copy.header.message_id, 42u);
    EXPECT_EQ(copy.header.reserved[2], 9u);
    ASSERT_NE(copy.data, source.data);
    EXPECT_EQ(Bytes(copy.data, copy.data + 5), data);
    // Freeing also sets the pointer to null, which is what makes the second call below harmless.
    FreeMessageData(&copy);
    EXPECT_EQ(copy.data, nullptr);
    FreeMessageData(&copy);  // a missing block is ignored
    FreeMessageData(nullptr);

    MessageRecord empty{};
    empty.header.message_id = 3;
    empty.data = data.data();  // no block is copied for length 0
    ASSERT_EQ(CopyMessageRecord(&copy, &empty), 0);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.header.message_id, 3u);

    // A failed copy must still leave the target with length 0 and no block, so that it can be
    // freed or reused without a check.
    MessageRecord broken{};
    broken.length = 4;  // no data for a positive length
    EXPECT_EQ(CopyMessageRecord(&copy, &broken), -1);
    EXPECT_EQ(copy.length, 0);
    EXPECT_EQ(copy.data, nullptr);
    broken.length = -2;
    EXPECT_EQ(CopyMessageRecord(&copy, &broken), -1);

    // The receiver's one call frees whatever it got.
    MessageRecord* record = NewMessageRecord();
    ASSERT_NE(record, nullptr);
    record->data = AllocMessageData(10);
    record->length = 10;
    // This one call takes the route header, the record and the record's data block, so none of
    // them may be used afterwards. Null for both is accepted.
    FreePostedMessage(NewRouteHeader(), record);
    FreePostedMessage(nullptr, nullptr);
}

TEST(MessageRecordTest, WireFormsAreLittleEndianWords) {
    RouteHeader route = MakeRoute();
    // Four different bytes make a wrong byte order visible: the lowest, 0x04, must come first at
    // offset 20 and the highest, 0x01, last at 23.
    route.reserved[1] = 0x01020304;
    uint8_t bytes[24];
    StoreRouteHeader(route, bytes);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[4], 31);
    EXPECT_EQ(bytes[20], 0x04);
    EXPECT_EQ(bytes[23], 0x01);
    RouteHeader back = LoadRouteHeader(bytes);
    // Comparing the raw memory also covers the fields that are not checked one by one above,
    // including the reserved words.
    EXPECT_EQ(0, std::memcmp(&back, &route, sizeof(route)));

    // The braces set the remaining fields to 0, so the memory comparison at the end does not meet
    // undefined values.
    MessageHeader header{};
    header.message_id = 0xA1B2C3D4;
    header.reserved[3] = 5;
    StoreMessageHeader(header, bytes);
    EXPECT_EQ(bytes[4], 0xD4);
    EXPECT_EQ(bytes[7], 0xA1);
    EXPECT_EQ(bytes[20], 5);
    MessageHeader header_back = LoadMessageHeader(bytes);
    EXPECT_EQ(0, std::memcmp(&header_back, &header, sizeof(header)));
}

}  // namespace
