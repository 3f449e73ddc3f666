/*
 * Exercises the zlib codec from its front end, through the one-shot buffer functions, down to the
 * stream adapters beneath them. Compress makes the sync-flushed streams for several tests, and
 * ReferenceInflate reads some of them back with plain zlib, so a matching error in both halves of
 * the codec can't hide. Block takes each result and frees it at scope end. The remaining tests
 * cover foreign and damaged streams, output limits, front-end flags and empty results.
 */
#include "base/zlib_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "base/heap_block.h"
#include "tests/support/codec_test_util.h"

namespace {

using codec_test::Bytes;

// Owns a block returned by the codec.
struct Block {
    uint8_t* data = nullptr;
    int length = 0;
    ~Block() { FreeHeapBlock(data); }
    // After a failed call data is null and length is 0, which gives an empty range.
    Bytes bytes() const { return Bytes(data, data + length); }
};

Bytes Compress(const Bytes& input) {
    Block out;
    // EXPECT rather than ASSERT, because ASSERT's bare return doesn't compile in a function that
    // returns a value. The caller still gets a result after a failure.
    EXPECT_EQ(
        ZlibCompressBuffer(input.data(), static_cast<int>(input.size()), &out.data, &out.length),
        1);
    return out.bytes();
}

// zlib's own inflate with Z_SYNC_FLUSH, as an independent reader of our streams.
Bytes ReferenceInflate(const Bytes& stream) {
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    Bytes out;
    uint8_t area[1024];
    zs.next_in = const_cast<uint8_t*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    int rc;
    // A full area may mean more output is pending, so the loop goes round again. When the output
    // ends exactly on a 1024-byte boundary, as with 32768 bytes, that extra call may have nothing
    // left to do and give Z_BUF_ERROR, hence its acceptance below. Z_STREAM_END is rejected: our
    // streams must stay unfinished.
    do {
        zs.next_out = area;
        zs.avail_out = sizeof(area);
        rc = inflate(&zs, Z_SYNC_FLUSH);
        out.insert(out.end(), area, area + (sizeof(area) - zs.avail_out));
    } while (rc == Z_OK && zs.avail_out == 0);
    EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
    inflateEnd(&zs);
    return out;
}

TEST(ZlibCodecTest, CompressedStreamHasHeaderAndSyncMarkerAndInflatesBack) {
    const Bytes input = codec_test::PatternBytes(1000);
    CZlibCodec codec;
    Block packed;
    ASSERT_EQ(codec.Process(input.data(), 1000, &packed.data, &packed.length, 0x401), 1);
    const Bytes stream = packed.bytes();
    ASSERT_GE(stream.size(), 6u);
    // RFC 1950 header: deflate method, and the check bits make the first two bytes a
    // multiple of 31.
    EXPECT_EQ(stream[0] & 0x0f, 8);
    // For example, 0x78 0x9c gives 120 * 256 + 156 = 30876 = 31 * 996.
    EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
    // A sync flush ends in an empty stored block: length 0x0000, then its complement 0xffff.
    EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x00, 0x00, 0xff, 0xff}));
    EXPECT_LT(stream.size(), input.size());
    EXPECT_EQ(ReferenceInflate(stream), input);

    Block unpacked;
    ASSERT_EQ(codec.Process(packed.data, packed.length, &unpacked.data, &unpacked.length, 0x402),
              1);
    EXPECT_EQ(unpacked.bytes(), input);
}

TEST(ZlibCodecTest, LargeAndIncompressibleInputsRoundTrip) {
    std::mt19937 rng(99);
    // The first two sizes sit on either side of the 32 KiB piece boundary, so the second leaves a
    // piece of a single byte.
    const Bytes cases[] = {
        codec_test::PatternBytes(32768),
        codec_test::PatternBytes(32769),
        codec_test::PatternBytes(200000, 7),   // several 32 KiB pieces, many full areas
        codec_test::RandomBytes(rng, 100000),  // stored blocks, output larger than input
        Bytes(300000, 0),                      // inflates to far more than one area
        Bytes(1, 0x41),
    };
    for (const Bytes& input : cases) {
        SCOPED_TRACE(input.size());
        const Bytes stream = Compress(input);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x00, 0x00, 0xff, 0xff}));
        EXPECT_EQ(ReferenceInflate(stream), input);
        Block out;
        ASSERT_EQ(ZlibUncompressBuffer(stream.data(), static_cast<int>(stream.size()), &out.data,
                                       &out.length),
                  1);
        EXPECT_EQ(out.bytes(), input);
    }
}

TEST(ZlibCodecTest, FinishedStreamsAndTrailingBytesAreAccepted) {
    // A peer that finishes its stream (Z_FINISH) is read as well; bytes after the end are
    // ignored.
    const Bytes input = codec_test::PatternBytes(5000, 5);
    uLongf size = compressBound(input.size());
    Bytes stream(size);
    ASSERT_EQ(compress(stream.data(), &size, input.data(), input.size()), Z_OK);
    // compress() has lowered size from the worst-case bound to the real length. Without this cut
    // the extra byte would follow unused buffer space instead of the end of the stream.
    stream.resize(size);
    stream.push_back(0x55);
    Block out;
    ASSERT_EQ(ZlibUncompressBuffer(stream.data(), static_cast<int>(stream.size()), &out.data,
                                   &out.length),
              1);
    EXPECT_EQ(out.bytes(), input);
}

TEST(ZlibCodecTest, CorruptStreamsFail) {
    const Bytes good = Compress(codec_test::PatternBytes(3000));
    std::vector<Bytes> bad;
    bad.push_back({0x00, 0x00, 0x00, 0x00});                          // not a zlib header
    bad.push_back({0x78, 0x9c, 0xff, 0xff, 0xff, 0xff});              // reserved block type
    // 0x78 0xbb passes the header check (30907 = 31 * 997), but bit 0x20 of the second byte
    // announces a preset dictionary, whose id is the next four bytes.
    bad.push_back({0x78, 0xbb, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00});  // needs a dictionary
    Bytes flipped = good;
    // Bit 0 is the final-block flag and stays as it was. Bits 1 and 2 are the type, so the flip
    // swaps fixed and dynamic Huffman codes, or turns a stored block into the reserved type.
    flipped[2] ^= 0x06;  // block type bits of the first block
    bad.push_back(flipped);
    for (const Bytes& stream : bad) {
        Block out;
        // A nonzero start value shows that a failing call resets the length itself.
        out.length = 5;
        EXPECT_EQ(ZlibUncompressBuffer(stream.data(), static_cast<int>(stream.size()), &out.data,
                                       &out.length),
                  0);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.length, 0);
    }
}

TEST(ZlibCodecTest, InflatingPastTheLimitFailsWithoutAllocatingPastIt) {
    const Bytes zeros(100000, 0);
    const Bytes stream = Compress(zeros);
    for (int limit : {1, 65536, 99999}) {
        Block out;
        EXPECT_EQ(ZlibUncompressBuffer(stream.data(), static_cast<int>(stream.size()), &out.data,
                                       &out.length, limit),
                  0)
            << limit;
        EXPECT_EQ(out.data, nullptr);

        // The buffer function exposes no writer, so the inflation is repeated on one whose
        // capacity can be checked.
        CMemoryReader reader(stream.data(), stream.size());
        CByteArrayWriter writer(static_cast<size_t>(limit));
        EXPECT_EQ(ZlibInflateStream(&writer, &reader), 0);
        EXPECT_LE(writer.capacity(), static_cast<size_t>(limit));
    }
    // The limit is inclusive: output of exactly 100000 bytes passes, while 99999 above was one too
    // few.
    Block exact;
    EXPECT_EQ(ZlibUncompressBuffer(stream.data(), static_cast<int>(stream.size()), &exact.data,
                                   &exact.length, 100000),
              1);
    EXPECT_EQ(exact.length, 100000);
}

TEST(ZlibCodecTest, FrontEndCapsInflationAtTheLargestMessage) {
    // A small hostile body that inflates to just over the largest message.
    CZlibCodec codec;
    for (int size : {kMaxMessageSize, kMaxMessageSize + 1}) {
        const Bytes stream = Compress(Bytes(static_cast<size_t>(size), 0));
        ASSERT_LT(stream.size(), 100000u);
        Block out;
        EXPECT_EQ(codec.Process(stream.data(), static_cast<int>(stream.size()), &out.data,
                                &out.length, 0x402),
                  size == kMaxMessageSize ? 1 : 0);
        EXPECT_EQ(out.length, size == kMaxMessageSize ? size : 0);
    }
}

TEST(ZlibCodecTest, FrontEndFlagsAndEmptyResults) {
    CZlibCodec codec;
    const Bytes input = codec_test::PatternBytes(100);
    // Each value lacks part of what 0x401 and 0x402 carry: a direction bit, or 0x400.
    for (uint32_t flags : {0x400u, 0x001u, 0x002u, 0x101u}) {
        Block out;
        EXPECT_EQ(codec.Process(input.data(), 100, &out.data, &out.length, flags), 0)
            << std::hex << flags;
        EXPECT_EQ(out.data, nullptr);
    }
    Block empty;
    // Nothing to compress gives an empty result, which is a failure.
    EXPECT_EQ(codec.Process(input.data(), 0, &empty.data, &empty.length, 0x401), 0);
    EXPECT_EQ(codec.Process(input.data(), -5, &empty.data, &empty.length, 0x401), 0);
    // A stream of only a sync marker inflates to nothing: a failure too.
    const Bytes marker_only = {0x78, 0x9c, 0x02, 0x00, 0x00, 0x00, 0xff, 0xff};
    // After the two header bytes, 0x02 0x00 hold an empty fixed-Huffman block and the start of an
    // empty stored block, whose lengths are the last four bytes.
    EXPECT_EQ(codec.Process(marker_only.data(), 8, &empty.data, &empty.length, 0x402), 0);
    EXPECT_EQ(empty.data, nullptr);
}

TEST(ZlibAdaptersTest, ReaderAndWriterCountAndRefuse) {
    const Bytes data = {1, 2, 3, 4, 5};
    CMemoryReader reader(data.data(), data.size());
    uint8_t target[8] = {};
    uint32_t count = 99;
    EXPECT_EQ(reader.Read(target, 3, &count), StreamResult::kOk);
    EXPECT_EQ(count, 3u);
    // Only two bytes remain, so they are copied and kFalse reports the short read.
    EXPECT_EQ(reader.Read(target + 3, 8, nullptr), StreamResult::kFalse);  // no count pointer
    EXPECT_EQ(reader.position(), 5u);
    EXPECT_EQ(Bytes(target, target + 5), data);
    // At the end a read still gives kOk, so a caller must look at the count to notice it.
    EXPECT_EQ(reader.Read(target, 8, &count), StreamResult::kOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reader.Write(data.data(), 1, &count), StreamResult::kAccessDenied);

    CByteArrayWriter writer(6);
    EXPECT_EQ(writer.Read(target, 1, &count), StreamResult::kAccessDenied);
    EXPECT_EQ(writer.Write(data.data(), 5, &count), StreamResult::kOk);
    EXPECT_EQ(count, 5u);
    // 5 + 2 would exceed 6, and the write is refused whole, not cut to fit. The single byte below
    // then fills the last place.
    EXPECT_EQ(writer.Write(data.data(), 2, &count), StreamResult::kLimitReached);
    EXPECT_EQ(writer.size(), 5u);
    EXPECT_EQ(writer.Write(data.data(), 1, nullptr), StreamResult::kOk);
    EXPECT_LE(writer.capacity(), 6u);
    size_t size = 0;
    // Detach passes ownership to the caller and leaves the writer empty, so a second call gives
    // null.
    uint8_t* block = writer.Detach(&size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(block, block + size), (Bytes{1, 2, 3, 4, 5, 1}));
    FreeHeapBlock(block);
    EXPECT_EQ(writer.size(), 0u);
    EXPECT_EQ(writer.Detach(&size), nullptr);
}

}  // namespace
