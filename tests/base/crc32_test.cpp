/*
 * Checks CCrc32 against known check values and against zlib's crc32 as an independent reference.
 * Compute takes a whole buffer and returns the finished CRC, while Update advances a raw register
 * that the caller starts at 0xFFFFFFFF and inverts at the end. The first tests use the default
 * constructor; the parameterized ones force the table or the hardware implementation and put both
 * through the same checks.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

#include "tests/support/codec_test_util.h"

namespace {

TEST(Crc32Test, StandardCheckValueAndEmptyInput) {
    CCrc32 crc;
    EXPECT_EQ(crc.Compute("123456789", 9), 0xCBF43926u);
    // An empty input leaves the register at 0xFFFFFFFF, whose inverse is 0. A null pointer or a
    // negative length gives the same 0, so the result alone does not tell a caller which case
    // occurred.
    EXPECT_EQ(crc.Compute("", 0), 0u);
    EXPECT_EQ(crc.Compute(nullptr, 10), 0u);
    EXPECT_EQ(crc.Compute("abc", -1), 0u);
    uint32_t running = 0x12345678;
    crc.Update("abc", 0, &running);
    EXPECT_EQ(running, 0x12345678u);
}

TEST(Crc32Test, AgreesWithZlibOnRandomBuffers) {
    std::mt19937 rng(777);
    // The largest offset is 7 and the largest length 10,000, so reads end after 10,007 bytes at
    // most and stay inside the 10,008.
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
            // A piece can be 0 bytes long; that call must leave the register alone, and the loop
            // simply draws again. The min keeps the last piece inside the buffer.
            size_t piece = std::min<size_t>(rng() % 300, data.size() - offset);
            crc.Update(data.data() + offset, static_cast<int>(piece), &running);
            offset += piece;
        }
        ASSERT_EQ(~running, crc.Compute(data.data(), static_cast<int>(data.size())));
    }
}

}  // namespace

// Both implementations, forced, over every length and start the folding treats differently.
void PrintTo(Crc32Impl impl, std::ostream* out) {
    *out << (impl == Crc32Impl::kTable ? "table" : "hardware");
}

namespace {

class Crc32ImplTest : public ::testing::TestWithParam<Crc32Impl> {
protected:
    // A skip in SetUp keeps the test body from running, so the hardware path is not exercised on a
    // CPU that lacks the instruction.
    void SetUp() override {
        if (GetParam() == Crc32Impl::kHardware && !Crc32HardwareAvailable()) {
            GTEST_SKIP() << "CPU without PCLMULQDQ";
        }
    }
};

TEST_P(Crc32ImplTest, ChosenPathAndStandardVectors) {
    const CCrc32 crc(GetParam());
    EXPECT_EQ(crc.UsesHardware(), GetParam() == Crc32Impl::kHardware);
    EXPECT_EQ(crc.Compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc.Compute("", 0), 0u);
    EXPECT_EQ(crc.Compute(nullptr, 100), 0u);
    // 64 and more bytes reach the folding: the CRC of 'a' x 64 and of 256 counting bytes.
    const std::string as(64, 'a');
    EXPECT_EQ(crc.Compute(as.data(), 64), crc32(0, reinterpret_cast<const Bytef*>(as.data()), 64));
    uint8_t counting[256];
    for (int i = 0; i < 256; ++i) {
        counting[i] = static_cast<uint8_t>(i);
    }
    // A literal is used here so that this vector does not depend on zlib.
    EXPECT_EQ(crc.Compute(counting, 256), 0x29058C73u);
}

TEST_P(Crc32ImplTest, EveryLengthTo300AtEveryStartAgreesWithZlibAndTheTables) {
    std::mt19937 rng(31337);
    const auto data = codec_test::RandomBytes(rng, 300 + 16);
    const CCrc32 crc(GetParam());
    const CCrc32 table(Crc32Impl::kTable);
    // Sixteen consecutive starts cover each position relative to a 16-byte boundary, wherever the
    // vector's memory begins. The furthest read ends after 15 + 300 = 315 of the 316 bytes.
    for (int offset = 0; offset < 16; ++offset) {
        const uint8_t* p = data.data() + offset;
        for (int n = 0; n <= 300; ++n) {
            const uint32_t got = crc.Compute(p, n);
            ASSERT_EQ(got, crc32(0, p, static_cast<uInt>(n))) << offset << " " << n;
            ASSERT_EQ(got, table.Compute(p, n)) << offset << " " << n;
        }
    }
}

TEST_P(Crc32ImplTest, LongBuffersAndRunningRegistersAgree) {
    std::mt19937 rng(99);
    const auto data = codec_test::RandomBytes(rng, 65536 + 77);
    const CCrc32 crc(GetParam());
    // 65536 is a multiple of 64, while the added 77 bytes leave a tail of 13 after one more block
    // of 64.
    for (int n : {1023, 4096, 8191, 65536, 65536 + 77}) {
        ASSERT_EQ(crc.Compute(data.data(), n), crc32(0, data.data(), static_cast<uInt>(n))) << n;
    }
    // A register that is not the initial one goes through the folding unchanged in meaning.
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u}) {
        uint32_t ours = start;
        uint32_t reference = start;
        crc.Update(data.data() + 3, 1000, &ours);
        CCrc32(Crc32Impl::kTable).Update(data.data() + 3, 1000, &reference);
        ASSERT_EQ(ours, reference) << start;
    }
    // Pieces of every size around the folding's minimum give the one-piece CRC.
    for (int piece = 60; piece <= 70; ++piece) {
        uint32_t running = 0xFFFFFFFFu;
        for (size_t offset = 0; offset < 5000; offset += static_cast<size_t>(piece)) {
            // The last piece is usually shorter: 78 pieces of 64 bytes cover 4,992 and leave 8, so
            // one register passes through long and short updates in turn.
            const int n = static_cast<int>(std::min<size_t>(piece, 5000 - offset));
            crc.Update(data.data() + offset, n, &running);
        }
        ASSERT_EQ(~running, crc32(0, data.data(), 5000)) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Crc32ImplTest,
                         ::testing::Values(Crc32Impl::kTable, Crc32Impl::kHardware),
                         [](const ::testing::TestParamInfo<Crc32Impl>& info) {
                             // The text becomes the suffix of the test name, where GoogleTest
                             // wants unique names made of letters, digits and underscores.
                             return std::string(info.param == Crc32Impl::kTable ? "table"
                                                                                : "hardware");
                         });

}  // namespace
