// The direct message paths (a keyed cipher running straight between the record and the chunk
// list) against the step-by-step path they replace, kept here as the reference: the same
// chunk bytes on every shape of message, and the same verdict and record on damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/aes.h"
#include "base/cipher_codec.h"
#include "tests/base/transform_test_util.h"

namespace {

using namespace codec_test;

// The sending side one step at a time: body, transform, chunk list.
Bytes StepsEncode(const MessageRecord& record, int key_bits, uint32_t cipher_flags,
                  uint32_t compression_flags, int maximum) {
    // The checks here are EXPECT and not ASSERT because a fatal gtest assertion can only stand in
    // a function that returns void.
    CByteBuffer body;
    EXPECT_EQ(ComposeMessageBody(record, &body), 1);
    CDataTransform transform(TestKey(), key_bits, cipher_flags, compression_flags);
    EXPECT_EQ(transform.Apply(&body, kTransformSend), 1);
    CByteBuffer chunks;
    EXPECT_GT(ComposeChunks(body, &chunks, maximum), 0);
    return ToBytes(chunks);
}

// A refusal leaves result at 0 and the three byte strings empty, so two refusals compare equal
// whatever step refused. For an accepted message, the route, the header and the data must all
// match.
struct Outcome {
    int result = 0;
    Bytes route;
    Bytes header;
    Bytes data;
    bool operator==(const Outcome&) const = default;
};

// The receiving side one step at a time, as the decoder worked before its direct path.
Outcome StepsDecode(const Bytes& buffer, int key_bits, int maximum) {
    Outcome out;
    // The chunk list starts behind the route header. Without this check, a shorter buffer would
    // give DecomposeChunks a negative length and a pointer past the end.
    if (buffer.size() < static_cast<size_t>(kRouteHeaderSize)) {
        return out;
    }
    CByteBuffer body;
    if (DecomposeChunks(buffer.data() + kRouteHeaderSize,
                        static_cast<int>(buffer.size()) - kRouteHeaderSize, &body, maximum) == 0) {
        return out;
    }
    // The receiver is given 0x100 and no compression flags whatever the sender used, just as
    // DirectDecode does. The two paths can only be compared while these arguments stay the same in
    // both.
    CDataTransform transform(TestKey(), key_bits, 0x100, 0);
    // The size is checked before the length word behind the message header is read, since a
    // transform can succeed and still yield a body too short to hold it.
    if (!transform.Apply(&body, kTransformReceive) || body.GetSize() < kMessageBodyHeadSize) {
        return out;
    }
    const uint8_t* p = body.GetData();
    // The length is read as signed, so 0xFFFFFFFF becomes -1 and is refused. Comparing n with the
    // size less the head avoids the overflow that adding the head to 0x7FFFFFFF would cause. An n
    // smaller than the bytes present is accepted, and the surplus is ignored.
    const int32_t n = static_cast<int32_t>(LoadU32Le(p + kMessageHeaderSize));
    if (n < 0 || n > body.GetSize() - kMessageBodyHeadSize) {
        return out;
    }
    out.result = 1;
    out.route.assign(buffer.begin(), buffer.begin() + kRouteHeaderSize);
    out.header.assign(p, p + kMessageHeaderSize);
    out.data.assign(p + kMessageBodyHeadSize, p + kMessageBodyHeadSize + n);
    return out;
}

// The decoded structures are turned back into wire bytes, so they can be compared with the raw
// bytes that StepsDecode cuts out of the buffer.
Outcome DirectDecode(const Bytes& buffer, const CAesCipher& cipher, int maximum) {
    Outcome out;
    // A copy of exactly the buffer's size: ASan sees any read past it.
    std::vector<uint8_t> copy(buffer);
    RouteHeader* route = nullptr;
    MessageRecord* record = nullptr;
    out.result = DecodeMessage(copy.data(), static_cast<int>(copy.size()), &route, &record, &cipher,
                               0x100, 0, maximum);
    // Route and record are used only on result 1. Everything needed is copied out before
    // FreePostedMessage releases them.
    if (out.result == 1) {
        out.route.resize(kRouteHeaderSize);
        StoreRouteHeader(*route, out.route.data());
        out.header.resize(kMessageHeaderSize);
        StoreMessageHeader(record->header, out.header.data());
        out.data.assign(record->data, record->data + record->length);
        FreePostedMessage(route, record);
    }
    return out;
}

TEST(MessagePathTest, EncodeGivesTheStepsBytesOnEveryShape) {
    std::mt19937 rng(6712);
    // The test data are prefixes of this pool, so it must be at least as long as the longest
    // length below, 12999. The fixed seed makes a failing shape come back on the next run.
    const Bytes pool = RandomBytes(rng, 13000);
    struct Shape {
        int length;
        int maximum;
    };
    std::vector<Shape> shapes;
    // Lengths around every block and chunk boundary, with chunks that split blocks anywhere.
    for (int length : {0, 1, 4, 15, 16, 17, 31, 32, 33, 47, 48, 100, 255}) {
        for (int maximum : {1, 5, 16, 17, 20, 21, 67, 4000}) {
            shapes.push_back({length, maximum});
        }
    }
    // Long messages need several chunks even at the largest maximum used here, 4000.
    for (int length : {3931, 3932, 3933, 3947, 3948, 6712, 7932, 12999}) {
        for (int maximum : {333, 3999, 4000}) {
            shapes.push_back({length, maximum});
        }
    }
    for (int key_bits : {128, 192, 256}) {
        CAesCipher cipher;
        ASSERT_EQ(cipher.SetKey(TestKey(), key_bits), 1);
        for (const Shape& s : shapes) {
            Bytes data(pool.begin(), pool.begin() + s.length);
            MessageRecord record = MakeRecord(500 + s.length, &data);
            record.header.message_id = static_cast<uint32_t>(rng());
            // The flags vary on the sending side only. Both decoders work with 0x100, and the
            // original data must still come back for each of the three sets.
            for (uint32_t flags : {0x100u, 0x100u | kCodecEncode | kCodecDecode, 0x300u}) {
                const Bytes expected = StepsEncode(record, key_bits, flags, 0, s.maximum);
                CByteBuffer chunks;
                // EncodeMessage has to replace what the buffer holds. If it appended, these five
                // bytes would stand in front of the expected chunks.
                chunks.Append("stale", 5);
                ASSERT_EQ(EncodeMessage(record, &cipher, flags, 0, s.maximum, &chunks), 1);
                ASSERT_EQ(ToBytes(chunks), expected)
                    << key_bits << " " << s.length << " " << s.maximum << " " << flags;
                const Bytes buffer = ReassemblyBuffer(MakeRoute(), expected);
                const Outcome direct = DirectDecode(buffer, cipher, s.maximum);
                ASSERT_EQ(direct, StepsDecode(buffer, key_bits, s.maximum));
                // Agreement alone would also hold if both paths refused the message, so success
                // and the original data are checked separately.
                ASSERT_EQ(direct.result, 1);
                ASSERT_EQ(direct.data, data);
            }
        }
    }
}

TEST(MessagePathTest, EncodeFailsAsTheStepsDo) {
    CAesCipher cipher;
    ASSERT_EQ(cipher.SetKey(TestKey(), 128), 1);
    CAesCipher unkeyed;
    Bytes data(40, 7);
    MessageRecord record = MakeRecord(9, &data);
    CByteBuffer chunks;
    // Each of these calls has one thing wrong: a maximum of 0, a maximum above the limit, a cipher
    // that was never given a key, and no cipher although the flags ask for one. The last two use a
    // valid maximum, so the refusal cannot come from the chunk size.
    EXPECT_EQ(EncodeMessage(record, &cipher, 0x100, 0, 0, &chunks), 0);
    EXPECT_EQ(chunks.GetSize(), 0);
    EXPECT_EQ(EncodeMessage(record, &cipher, 0x100, 0, kMaxChunkLength + 1, &chunks), 0);
    EXPECT_EQ(EncodeMessage(record, &unkeyed, 0x100, 0, kMaxChunkLength, &chunks), 0);
    EXPECT_EQ(EncodeMessage(record, nullptr, 0x100, 0, kMaxChunkLength, &chunks), 0);
    // A refused key fails the key form as it always did; without cipher flags no key is needed.
    EXPECT_EQ(EncodeMessage(record, TestKey(), 100000, 0x100, 0, kMaxChunkLength, &chunks), 0);
    EXPECT_EQ(EncodeMessage(record, nullptr, 0, 0, 0, kMaxChunkLength, &chunks), 1);
    MessageRecord broken = record;
    // First the data pointer is null while the record keeps its length, then the length is
    // negative as well. Neither may reach the cipher.
    broken.data = nullptr;
    EXPECT_EQ(EncodeMessage(broken, &cipher, 0x100, 0, kMaxChunkLength, &chunks), 0);
    broken.length = -1;
    EXPECT_EQ(EncodeMessage(broken, &cipher, 0x100, 0, kMaxChunkLength, &chunks), 0);
}

// An enciphered body built by hand: the cipher head's input length and the plaintext (the
// compression head, the body head and the data) given as they are, so that any field can lie.
Bytes Sealed(const Bytes& plain, uint32_t input_length, int maximum) {
    // The layout is the transform header, the sealed length, then the enciphered bytes. The sealed
    // length is the true one reported by AesEncryptEcb, so in the outer head only input_length can
    // be false.
    CAesCipher cipher;
    cipher.SetKey(TestKey(), 128);
    int sealed_length = 0;
    Bytes sealed(static_cast<size_t>(AesEcbOutputLength(static_cast<int>(plain.size()))));
    AesEncryptEcb(&cipher, plain.data(), static_cast<int>(plain.size()), sealed.data(),
                  &sealed_length);
    Bytes body(kTransformStepHeadSize);
    StoreTransformHeader({0x100, input_length, {0, 0}}, body.data());
    StoreU32Le(body.data() + kTransformHeaderSize, static_cast<uint32_t>(sealed_length));
    body.insert(body.end(), sealed.begin(), sealed.end());
    CByteBuffer chunks;
    // The chunk list is composed from the finished body, so its own framing is sound however false
    // the fields inside are. The decoders therefore get as far as the heads under test.
    ComposeChunks(body.data(), static_cast<int>(body.size()), &chunks, maximum);
    return ReassemblyBuffer(MakeRoute(), ToBytes(chunks));
}

// The plaintext of a proper message of `n` data bytes.
Bytes Plain(int n) {
    // The order is the compression head, the message header, the data length, then the data. The
    // body length is stored twice, once in the transform header and once behind it, and a test can
    // falsify either copy alone.
    Bytes plain(kTransformStepHeadSize + kMessageBodyHeadSize + n);
    const uint32_t body_length = static_cast<uint32_t>(kMessageBodyHeadSize + n);
    StoreTransformHeader({0, body_length, {0, 0}}, plain.data());
    StoreU32Le(plain.data() + kTransformHeaderSize, body_length);
    MessageHeader header{};
    header.message_id = 221170;
    StoreMessageHeader(header, plain.data() + kTransformStepHeadSize);
    StoreU32Le(plain.data() + kTransformStepHeadSize + kMessageHeaderSize,
               static_cast<uint32_t>(n));
    // The pattern is i * 7 cut to a byte: 0, 7, 14 and so on, with i = 44 giving 308 - 256 = 52.
    for (int i = 0; i < n; ++i) {
        plain[kTransformStepHeadSize + kMessageBodyHeadSize + i] = static_cast<uint8_t>(i * 7);
    }
    return plain;
}

TEST(MessagePathTest, DecodeAgreesWithTheStepsOnLyingFields) {
    CAesCipher cipher;
    ASSERT_EQ(cipher.SetKey(TestKey(), 128), 1);
    std::vector<Bytes> cases;
    for (int n : {0, 1, 13, 16, 45}) {
        for (int maximum : {7, 16, 4000}) {
            const Bytes plain = Plain(n);
            const uint32_t length = static_cast<uint32_t>(plain.size());
            // The cipher head's input length anywhere near the truth.
            for (int delta = -20; delta <= 20; ++delta) {
                // A negative delta is converted to unsigned and the sum wraps around, so -20 gives
                // the length less 20 as intended.
                cases.push_back(Sealed(plain, length + delta, maximum));
            }
            // Each u32 field of the plaintext heads (both halves of the compression head, the
            // stored length, the data length) moved a little or a lot.
            for (size_t field : {size_t{0}, size_t{4}, size_t{8}, size_t{16},
                                 size_t{kTransformStepHeadSize + kMessageHeaderSize}}) {
                // The values sit at the edges where a check can be off by one, and at the edges of
                // the sign: 0x7FFFFFFF is the largest positive 32-bit length, while 0x80000000 and
                // 0xFFFFFFFF are negative when read as signed.
                for (uint32_t value : {0u, 1u, 27u, 28u, length - 21u, length - 20u, length - 19u,
                                       length, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
                    // Each case starts from a fresh copy, so exactly one field is changed at a
                    // time.
                    Bytes lying = plain;
                    StoreU32Le(lying.data() + field, value);
                    cases.push_back(Sealed(lying, length, maximum));
                }
            }
            // Plaintexts shorter than both heads.
            for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, size_t{47}}) {
                // The input length is the true one here, so what the decoder has to notice is the
                // missing part of the heads.
                cases.push_back(Sealed(Bytes(plain.begin(), plain.begin() + cut),
                                       static_cast<uint32_t>(cut), maximum));
            }
        }
    }
    int decoded = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each case is also decoded with limits other than the one it was cut with, which compares
        // the chunk checks of both paths too. Every pair of n and maximum adds 41 + 55 + 4 = 100
        // cases, so 1500 cases are decoded three times each.
        for (int maximum : {7, 16, 4000}) {
            const Outcome direct = DirectDecode(cases[i], cipher, maximum);
            ASSERT_EQ(direct, StepsDecode(cases[i], 128, maximum)) << i << " " << maximum;
            decoded += direct.result;
        }
    }
    // If every case were refused, the comparison above would pass without proving anything about
    // accepted messages.
    EXPECT_GT(decoded, 0);
}

TEST(MessagePathTest, DecodeAgreesWithTheStepsOnEveryCutAndFlippedByte) {
    CAesCipher cipher;
    ASSERT_EQ(cipher.SetKey(TestKey(), 128), 1);
    std::vector<Bytes> messages;
    // Each maximum yields three messages: enciphered, enciphered with compression flags, and one
    // without any cipher. The last shows how a decoder that holds a key treats a message that was
    // not enciphered.
    for (int maximum : {16, 50}) {
        for (uint32_t compression : {0u, 0x400u}) {
            Bytes data = PatternBytes(70, 3);
            MessageRecord record = MakeRecord(77, &data);
            CByteBuffer chunks;
            ASSERT_EQ(EncodeMessage(record, &cipher, 0x100, compression, maximum, &chunks), 1);
            messages.push_back(ReassemblyBuffer(MakeRoute(), ToBytes(chunks)));
        }
        Bytes data = PatternBytes(33, 5);
        MessageRecord record = MakeRecord(78, &data);
        CByteBuffer chunks;
        ASSERT_EQ(EncodeMessage(record, nullptr, 0, 0, maximum, &chunks), 1);
        messages.push_back(ReassemblyBuffer(MakeRoute(), ToBytes(chunks)));
    }
    for (const Bytes& message : messages) {
        for (int maximum : {16, 50, 4000}) {
            // The cut runs up to and including the full size, so the first pass is an empty buffer
            // and the last one is the undamaged message.
            for (size_t cut = 0; cut <= message.size(); ++cut) {
                const Bytes part(message.begin(), message.begin() + cut);
                ASSERT_EQ(DirectDecode(part, cipher, maximum), StepsDecode(part, 128, maximum))
                    << cut;
            }
            for (size_t i = 0; i < message.size(); ++i) {
                // The three masks flip the lowest bit, the highest bit and the whole byte. A small
                // change, a change of sign and a large change are thus tried at every position.
                for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                    Bytes damaged = message;
                    damaged[i] ^= flip;
                    ASSERT_EQ(DirectDecode(damaged, cipher, maximum),
                              StepsDecode(damaged, 128, maximum))
                        << i << " " << int{flip};
                }
            }
        }
    }
}

TEST(MessagePathTest, CodecKeepsItsScheduleOnlyForTheSameKey) {
    std::mt19937 rng(5);
    const Bytes input = RandomBytes(rng, 64);
    const Bytes other = RandomBytes(rng, 32);
    auto run = [&](CCipherCodec& codec, const uint8_t* key, int bits) {
        // The buffer is compared whole, not only its first n bytes. It starts as zeros, so bytes
        // the codec leaves alone cannot make two runs differ.
        Bytes out(80);
        int n = 0;
        EXPECT_EQ(codec.Process(key, bits, input.data(), 64, out.data(), &n, 0x100 | kCodecEncode),
                  1);
        return out;
    };
    // A new codec has seen no earlier key, so its output is the reference for what a reused codec
    // must give after a change of key.
    auto fresh = [&](const uint8_t* key, int bits) {
        CCipherCodec codec;
        return run(codec, key, bits);
    };
    // The order of the runs matters: the same key twice, another key, then the first again. A
    // schedule kept too long shows up at either change.
    CCipherCodec codec;
    const Bytes a = run(codec, TestKey(), 128);
    EXPECT_EQ(run(codec, TestKey(), 128), a);
    EXPECT_EQ(run(codec, other.data(), 128), fresh(other.data(), 128));
    EXPECT_EQ(run(codec, TestKey(), 128), a);
    // The same first bytes at another key size are another key.
    EXPECT_EQ(run(codec, TestKey(), 256), fresh(TestKey(), 256));
    // This keeps the check above meaningful. If both key sizes gave the same bytes, a stale
    // 128-bit schedule would go unnoticed.
    EXPECT_NE(fresh(TestKey(), 256), a);
    EXPECT_EQ(run(codec, TestKey(), 100), a);  // 97..128 bits all take 16 bytes
    // A refused key leaves nothing usable behind.
    Bytes out(80);
    // n starts at 1, so the 0 expected below must have been written by the refused call.
    int n = 1;
    EXPECT_EQ(codec.Process(TestKey(), 40, input.data(), 64, out.data(), &n, 0x100 | kCodecEncode),
              0);
    EXPECT_EQ(n, 0);
    // The refusal is not lasting: a good key makes the same codec work again with the same output
    // as before.
    EXPECT_EQ(run(codec, TestKey(), 128), a);
}

}  // namespace
