// The decoder against damaged reassembly buffers: every cut and every length field moved.
// Under AddressSanitizer these also prove that nothing is read past the buffer (each case
// decodes a copy of exactly its own size) and that failures leak nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/base/transform_test_util.h"

namespace {

using namespace codec_test;

struct Fixture {
    std::string name;
    Bytes buffer;
    uint32_t local_cipher_flags;
    Bytes data;
    std::vector<size_t> length_fields;  // offsets of u32 length fields readable in the clear
};

// Offsets of the chunk lengths of a reassembly buffer.
std::vector<size_t> ChunkFields(const Bytes& buffer) {
    std::vector<size_t> fields;
    size_t offset = kRouteHeaderSize;
    while (buffer.size() - offset >= 5) {
        fields.push_back(offset);
        offset += 4 + LoadU32Le(buffer.data() + offset);
    }
    return fields;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    auto add = [&](std::string name, Bytes data, uint32_t cipher, uint32_t compression) {
        Fixture f;
        f.name = std::move(name);
        f.buffer = Encode(400006, data, cipher, compression);
        f.local_cipher_flags = 0x100;
        f.data = std::move(data);
        f.length_fields = ChunkFields(f.buffer);
        // The step heads sit at the start of the joined body; with one chunk they are at
        // fixed places after its length. Cipher head: input and stored length.
        const size_t body = kRouteHeaderSize + 4;
        f.length_fields.push_back(body + 4);
        f.length_fields.push_back(body + 16);
        if (cipher == 0 && f.length_fields.size() == 3) {
            // The compression head and, uncompressed, the data length follow in the clear.
            f.length_fields.push_back(body + 24);
            f.length_fields.push_back(body + 36);
            if (compression == 0) {
                f.length_fields.push_back(body + 40 + 24);
            }
        }
        fixtures.push_back(std::move(f));
    };
    add("game settings", PatternBytes(72), 0x100, 0);
    add("steps off", PatternBytes(200, 5), 0, 0);
    add("compressed in clear", PatternBytes(3000, 7), 0, 0x400);
    add("compressed and enciphered", PatternBytes(6712, 3), 0x100, 0x400);
    add("three chunks enciphered", PatternBytes(9000, 2), 0x100, 0);
    add("empty data", Bytes(), 0x100, 0);
    return fixtures;
}

int DecodeCopy(const Bytes& buffer, const Fixture& f, Decoded* out) {
    // An exact-size heap copy, so any read past the end is caught.
    std::vector<uint8_t> exact(buffer.begin(), buffer.end());
    exact.shrink_to_fit();
    return Decode(exact, out, f.local_cipher_flags, 0);
}

TEST(DecodeMessageBadInputTest, FixturesDecode) {
    for (const Fixture& f : Fixtures()) {
        Decoded decoded;
        ASSERT_EQ(DecodeCopy(f.buffer, f, &decoded), 1) << f.name;
        EXPECT_EQ(decoded.record->header.message_id, 400006u);
        EXPECT_EQ(decoded.data(), f.data) << f.name;
    }
}

TEST(DecodeMessageBadInputTest, EveryCutFails) {
    DayLogCapture log;  // keep the chunk errors out of the shared day log
    for (const Fixture& f : Fixtures()) {
        for (size_t cut = 0; cut < f.buffer.size(); ++cut) {
            Decoded decoded;
            ASSERT_EQ(DecodeCopy(Bytes(f.buffer.begin(), f.buffer.begin() + cut), f, &decoded), 0)
                << f.name << " cut at " << cut;
            EXPECT_EQ(decoded.record, nullptr);
            EXPECT_EQ(decoded.route, nullptr);
        }
    }
}

TEST(DecodeMessageBadInputTest, RaisedLengthsFailLoweredOnesStayInside) {
    DayLogCapture log;
    const uint32_t raises[] = {1, 16, 4096, 0x7fffffff, 0x80000000u};
    for (const Fixture& f : Fixtures()) {
        for (size_t field : f.length_fields) {
            const uint32_t value = LoadU32Le(f.buffer.data() + field);
            for (uint32_t raise : raises) {
                Bytes bytes = f.buffer;
                StoreU32Le(bytes.data() + field, value + raise);
                Decoded decoded;
                EXPECT_EQ(DecodeCopy(bytes, f, &decoded), 0)
                    << f.name << " field " << field << " +" << raise;
            }
            for (uint32_t lower : {1u, value}) {
                if (lower == 0 || lower > value) {
                    continue;
                }
                Bytes bytes = f.buffer;
                StoreU32Le(bytes.data() + field, value - lower);
                Decoded decoded;
                if (DecodeCopy(bytes, f, &decoded) == 1) {
                    // Only a shorter data length can still decode; the data are a prefix.
                    ASSERT_LE(decoded.record->length, static_cast<int>(f.data.size()));
                    EXPECT_EQ(decoded.data(),
                              Bytes(f.data.begin(), f.data.begin() + decoded.record->length))
                        << f.name << " field " << field << " -" << lower;
                }
            }
        }
    }
}

TEST(DecodeMessageBadInputTest, ArgumentsAndTinyBuffers) {
    const Fixture f = Fixtures().front();
    Decoded decoded;
    EXPECT_EQ(DecodeMessage(nullptr, 100, &decoded.route, &decoded.record, TestKey(), 128, 0x100, 0,
                            4000),
              0);
    EXPECT_EQ(DecodeMessage(f.buffer.data(), static_cast<int>(f.buffer.size()), nullptr,
                            &decoded.record, TestKey(), 128, 0x100, 0, 4000),
              0);
    EXPECT_EQ(DecodeMessage(f.buffer.data(), -1, &decoded.route, &decoded.record, TestKey(), 128,
                            0x100, 0, 4000),
              0);
    // The maximum chunk length of the decoding side applies.
    EXPECT_EQ(Decode(f.buffer, &decoded, 0x100, 0, 100), 0);
    // A wrong key.
    Bytes key(16, 0x99);
    EXPECT_EQ(DecodeMessage(f.buffer.data(), static_cast<int>(f.buffer.size()), &decoded.route,
                            &decoded.record, key.data(), 128, 0x100, 0, 4000),
              0);
    // A body shorter than its 28-byte head, stored with both steps off.
    Bytes body(27, 0);
    CDataTransform transform(nullptr, 0, 0, 0);
    CByteBuffer buffer;
    Assign(&buffer, body);
    ASSERT_EQ(transform.Apply(&buffer, kTransformSend), 1);
    CByteBuffer chunks;
    ASSERT_EQ(ComposeChunks(buffer, &chunks, 4000), 1);
    EXPECT_EQ(Decode(ReassemblyBuffer(MakeRoute(), ToBytes(chunks)), &decoded), 0);
    EXPECT_EQ(decoded.record, nullptr);
}

}  // namespace

namespace {

using namespace codec_test;

// The fuzz seeds are real encoded messages; they must keep decoding as the code changes, or
// the fuzzer would start from nothing but failures.
TEST(DecodeMessageCorpusTest, FuzzSeedsDecode) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PELO_DECODE_MESSAGE_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Decoded decoded;
        EXPECT_EQ(Decode(bytes, &decoded), 1) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}

}  // namespace
