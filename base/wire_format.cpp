/*
 * Converts packets and the greeting to and from the little-endian byte stream and checks what
 * arrives. AppendPacket lays out length, header, chunk length and chunk in a local block and
 * computes the CRC last, because it covers all the other bytes. VerifyPacket goes the other way
 * and applies the length rule before it reads beyond the first four bytes. Both header functions
 * walk one table of words, so loading and storing cannot disagree on the field order.
 */
#include "base/wire_format.h"

#include <cstring>

#include "base/byte_buffer.h"
#include "base/crc32.h"
#include "base/message_limits.h"
#include "base/message_record.h"

namespace {

// Both offsets count from L, so they are 4 more than the field's place in PacketHeader: the flag
// is at byte 12 and the CRC at byte 16.
constexpr int kCrcFlagOffset = 4 + 8;  // from the packet's first byte
constexpr int kCrcOffset = 4 + 12;

// The header's words in wire order.
constexpr uint32_t PacketHeader::*kWords[] = {&PacketHeader::kind,
                                              &PacketHeader::sequence,
                                              &PacketHeader::crc_flag,
                                              &PacketHeader::crc,
                                              nullptr,
                                              nullptr,
                                              &PacketHeader::message_id,
                                              &PacketHeader::fragment_index,
                                              &PacketHeader::last_flag,
                                              &PacketHeader::reserved2,
                                              &PacketHeader::response_expected,
                                              nullptr,
                                              nullptr};
// The table is indexed by word position, so it needs 52 / 4 = 13 entries, with a null one holding
// the place of each reserved word.
static_assert(sizeof(kWords) / sizeof(kWords[0]) == kPacketHeaderSize / 4);

}  // namespace

PacketHeader LoadPacketHeader(const uint8_t* p) {
    PacketHeader header{};
    for (int i = 0; i < kPacketHeaderSize / 4; ++i) {
        uint32_t value = LoadU32Le(p + 4 * i);
        // Null entries 4 and 5 map to reserved1[0] and [1], entries 11 and 12 to reserved3[0] and
        // [1]. Moving a reserved word in the table means changing these subtractions here and in
        // StorePacketHeader.
        if (kWords[i]) {
            header.*kWords[i] = value;
        } else if (i < 6) {
            header.reserved1[i - 4] = value;
        } else {
            header.reserved3[i - 11] = value;
        }
    }
    return header;
}

void StorePacketHeader(const PacketHeader& header, uint8_t* p) {
    for (int i = 0; i < kPacketHeaderSize / 4; ++i) {
        uint32_t value = kWords[i] ? header.*kWords[i]
                         : i < 6   ? header.reserved1[i - 4]
                                   : header.reserved3[i - 11];
        StoreU32Le(p + 4 * i, value);
    }
}

// The sum is done in 64 bits, so a maximum_chunk near INT_MAX cannot overflow it.
bool IsAcceptedPacketLength(int64_t length, int maximum_chunk) {
    return length == kIgnoredPacketLength ||
           (length >= kPacketHeaderSize + 4 + 1 && length <= int64_t{maximum_chunk} + 56);
}

int AppendPacket(const uint8_t* chunk, int n, const PacketHeader& header, bool with_crc,
                 CByteBuffer* out) {
    if (!chunk || !out || n < 1 || n > kMaxChunkLength) {
        return 0;
    }
    // Framed in one staging block, so the buffer gets the whole packet or nothing.
    uint8_t packet[kPacketOverhead + kMaxChunkLength];
    const int total = kPacketOverhead + n;
    // L leaves out its own 4 bytes: a chunk of 16 gives L = 72 and a total of 76.
    StoreU32Le(packet, static_cast<uint32_t>(n + 56));
    StorePacketHeader(header, packet + 4);
    StoreU32Le(packet + 4 + kPacketHeaderSize, static_cast<uint32_t>(n));
    std::memcpy(packet + kPacketOverhead, chunk, static_cast<size_t>(n));
    if (with_crc) {
        // The receiver computes the CRC with both fields zero, so they are cleared first and
        // filled in only afterwards. The caller's header is not changed.
        StoreU32Le(packet + kCrcFlagOffset, 0);
        StoreU32Le(packet + kCrcOffset, 0);
        uint32_t crc = CCrc32().Compute(packet, total);
        StoreU32Le(packet + kCrcFlagOffset, 1);
        StoreU32Le(packet + kCrcOffset, crc);
    }
    return out->Append(packet, total) == total ? 1 : 0;
}

int VerifyPacket(uint8_t* packet, int total, int maximum_chunk) {
    if (!packet || total < kPacketLengthSize) {
        return 0;
    }
    // Read as signed, so a length with the top bit set turns negative and fails the range check.
    const int64_t length = static_cast<int32_t>(LoadU32Le(packet));
    if (!IsAcceptedPacketLength(length, maximum_chunk) || total != length + 4) {
        return 0;
    }
    if (length == kIgnoredPacketLength) {
        return 1;
    }
    // L is at least 57 here, so the packet has at least 61 bytes and n at bytes 56 to 59 lies
    // inside it.
    if (LoadU32Le(packet + 4 + kPacketHeaderSize) != static_cast<uint32_t>(length - 56)) {
        return 0;
    }
    if (LoadU32Le(packet + kCrcFlagOffset) == 0) {
        return 1;
    }
    const uint32_t received = LoadU32Le(packet + kCrcOffset);
    // The fields stay zero after the check, so a header loaded from this packet later shows flag 0
    // and CRC 0.
    StoreU32Le(packet + kCrcFlagOffset, 0);
    StoreU32Le(packet + kCrcOffset, 0);
    return CCrc32().Compute(packet, total) == received ? 1 : 0;
}

int AppendGreetingBlock(const void* greeting, int length, CByteBuffer* out) {
    // An empty greeting may be null and gives just the four-byte head.
    if (!out || length < 0 || (length > 0 && !greeting)) {
        return 0;
    }
    uint8_t head[kGreetingBlockHeadSize];
    StoreU32Le(head, static_cast<uint32_t>(length));
    return out->Append(head, kGreetingBlockHeadSize) &&
                   (length == 0 || out->Append(greeting, length))
               ? 1
               : 0;
}
