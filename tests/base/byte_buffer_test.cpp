/*
 * Exercises a growable byte buffer that takes bytes at both ends and gives them up at the front.
 * Each test fills a buffer, then compares its size, capacity and contents with vectors built
 * alongside. Capacity moves in steps of 1024 and stays when bytes are removed. Calls answer with a
 * byte count or a new capacity, and 0 means that nothing was moved or reallocated.
 */
#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Values wrap after 255, so long patterns repeat every 256 bytes. A different start keeps two
// appended blocks distinguishable. n must not be negative.
std::vector<uint8_t> Pattern(int n, uint8_t start = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

std::vector<uint8_t> Contents(const CByteBuffer& buffer) {
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

TEST(ByteBuffer, NewBufferHoldsNothing) {
    CByteBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_EQ(buffer.GetCapacity(), 0);
    EXPECT_EQ(buffer.Consume(1), 0);
    uint8_t byte = 0;
    EXPECT_EQ(buffer.Read(&byte, 1), 0);
}

TEST(ByteBuffer, ClearAllocatesThenGrowsKeepingContents) {
    CByteBuffer buffer;
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(), 0);
    // Clear on a new buffer allocates the first 1024 bytes; without it the capacity would still be
    // 0.
    EXPECT_EQ(buffer.GetCapacity(), 1024);

    std::vector<uint8_t> first = Pattern(1025);
    ASSERT_EQ(buffer.Append(first.data(), 1025), 1025);
    // One byte over the block rounds up to the next multiple of 1024.
    EXPECT_EQ(buffer.GetCapacity(), 2048);
    EXPECT_EQ(Contents(buffer), first);

    // Growing again keeps everything, in order.
    std::vector<uint8_t> second = Pattern(3000, 7);
    ASSERT_EQ(buffer.Append(second.data(), 3000), 3000);
    // 1025 + 3000 = 4025 bytes, which rounds up to 4096.
    EXPECT_EQ(buffer.GetCapacity(), 4096);
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(Contents(buffer), both);

    // Clear keeps the capacity: it never shrinks.
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_EQ(buffer.GetCapacity(), 4096);
}

TEST(ByteBuffer, PrependOntoFullBlockGrowsAndPutsBytesInFront) {
    CByteBuffer buffer;
    std::vector<uint8_t> body = Pattern(1022, 10);
    ASSERT_EQ(buffer.Append(body.data(), 1022), 1022);
    EXPECT_EQ(buffer.GetCapacity(), 1024);
    const uint8_t head[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    // Only two bytes are free, so four more need 1026 and force a second block, while the old
    // contents must end up behind the new head.
    ASSERT_EQ(buffer.Prepend(head, 4), 4);
    EXPECT_EQ(buffer.GetCapacity(), 2048);
    std::vector<uint8_t> expected(head, head + 4);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Contents(buffer), expected);
}

TEST(ByteBuffer, ConsumeAndReadAgainstSizeAndCapacity) {
    struct Case {
        int n;
        int result;
        int size_after;  // of 10 bytes held in 1024
    };
    const Case cases[] = {
        {3, 3, 7},      // from the front
        {10, 10, 0},    // exactly the size
        {500, 10, 0},   // above the size, below the capacity: empties
        {1024, 10, 0},  // the capacity itself still counts as "not above"
        {1025, 0, 10},  // above the capacity: nothing happens
        {0, 0, 10},    {-1, 0, 10},
    };
    std::vector<uint8_t> held = Pattern(10, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Consume and Read share one table because they remove bytes by the same rule; Read also
        // copies them out.
        for (bool read : {false, true}) {
            CByteBuffer buffer;
            buffer.Append(held.data(), 10);
            ASSERT_EQ(buffer.GetCapacity(), 1024);
            // Larger than the biggest request, 1025, so a copy that ran too far would land inside
            // the vector and be noticed.
            std::vector<uint8_t> target(2048, 0xEE);
            int result = read ? buffer.Read(target.data(), c.n) : buffer.Consume(c.n);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(buffer.GetSize(), c.size_after);
            EXPECT_EQ(buffer.GetCapacity(), 1024);
            // Removal is from the front: with 3 of 10 taken, the rest starts at held[3].
            std::vector<uint8_t> rest(held.begin() + (10 - c.size_after), held.end());
            EXPECT_EQ(Contents(buffer), rest);
            if (read) {
                EXPECT_TRUE(std::equal(held.begin(), held.begin() + result, target.begin()));
                EXPECT_EQ(target[static_cast<size_t>(result)], 0xEE);  // nothing past it
            }
        }
    }
}

// The result is the new capacity after a reallocation and 0 when the space was already there. 2049
// gives 3072, so growth is by the blocks needed and not by doubling.
TEST(ByteBuffer, GrowAndReserveReportOnlyReallocation) {
    CByteBuffer buffer;
    EXPECT_EQ(buffer.Reserve(0), 0);
    EXPECT_EQ(buffer.Reserve(1), 1024);
    EXPECT_EQ(buffer.Reserve(1024), 0);
    EXPECT_EQ(buffer.Grow(1000), 0);
    EXPECT_EQ(buffer.Grow(1025), 2048);
    EXPECT_EQ(buffer.Reserve(2049), 3072);
    EXPECT_EQ(buffer.GetCapacity(), 3072);
}

TEST(ByteBuffer, SizesBeyondAnIntAreRefusedWithoutChange) {
    CByteBuffer buffer;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(buffer.Append(bytes, 8), 8);
    // Rounding INT_MAX up to a multiple of 1024 gives 2147483648, which no longer fits an int.
    EXPECT_EQ(buffer.Grow(INT_MAX), 0);
    EXPECT_EQ(buffer.Reserve(INT_MAX), 0);
    // Held and added bytes together exceed INT_MAX. The array has just 8 bytes, so the refusal
    // must come before any copying.
    EXPECT_EQ(buffer.Append(bytes, INT_MAX - 4), 0);
    EXPECT_EQ(buffer.Prepend(bytes, INT_MAX), 0);
    EXPECT_EQ(buffer.Append(bytes, -1), 0);
    EXPECT_EQ(buffer.Append(nullptr, 4), 0);
    // A 0 from Reserve can also mean that the space sufficed, so unchanged capacity and contents
    // are checked separately.
    EXPECT_EQ(buffer.GetCapacity(), 1024);
    EXPECT_EQ(Contents(buffer), std::vector<uint8_t>(bytes, bytes + 8));
}

}  // namespace
