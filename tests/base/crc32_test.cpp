#include "base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "tests/support/codec_test_util.h"

namespace {

TEST(Crc32Test, StandardCheckValueAndEmptyInput) {
    CCrc32 crc;
    EXPECT_EQ(crc.Compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc.Compute("", 0), 0u);
    EXPECT_EQ(crc.Compute(nullptr, 10), 0u);
    EXPECT_EQ(crc.Compute("abc", -1), 0u);
    uint32_t running = 0x12345678;
    crc.Update("abc", 0, &running);
    EXPECT_EQ(running, 0x12345678u);
}

TEST(Crc32Test, AgreesWithZlibOnRandomBuffers) {
    std::mt19937 rng(777);
    const auto data = codec_test::RandomBytes(rng, 10008);
    CCrc32 crc;
    // Every length up to a few words (all tail cases of the 8-byte loop), then random lengths
    // and start offsets (unaligned loads) up to 10 000 bytes.
    for (int n = 0; n <= 64; ++n) {
        ASSERT_EQ(crc.Compute(data.data(), n), crc32(0, data.data(), n)) << n;
    }
    for (int round = 0; round < 300; ++round) {
        const int offset = static_cast<int>(rng() % 8);
        const int n = static_cast<int>(rng() % 10001);
        ASSERT_EQ(crc.Compute(data.data() + offset, n), crc32(0, data.data() + offset, n))
            << offset << " " << n;
    }
}

TEST(Crc32Test, UpdateInPiecesEqualsOneCompute) {
    std::mt19937 rng(4242);
    const auto data = codec_test::RandomBytes(rng, 5000);
    CCrc32 crc;
    for (int round = 0; round < 50; ++round) {
        uint32_t running = 0xFFFFFFFFu;
        size_t offset = 0;
        while (offset < data.size()) {
            size_t piece = std::min<size_t>(rng() % 300, data.size() - offset);
            crc.Update(data.data() + offset, static_cast<int>(piece), &running);
            offset += piece;
        }
        ASSERT_EQ(~running, crc.Compute(data.data(), static_cast<int>(data.size())));
    }
}

}  // namespace
