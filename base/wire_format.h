// The bytes of the stream between client and server: the greeting block and the packets.
//
// All integers are u32 little-endian; every length is a byte count.
//
// Greeting block (first bytes the client sends):
//   0  4  n, the greeting's length
//   4  n  the greeting (the game sends "Emoov! Wnhrhoe." with its NUL, n = 16)
//
// Packet:
//   packet  header
//   0          4  L                 bytes after L: 56 + n
//   4       0  4  kind              1 request or notification, 2 response
//   8       4  4  sequence          per peer and direction, from 1; not examined
//   12      8  4  CRC flag          1 when the CRC field holds the packet's CRC
//   16     12  4  CRC               CRC-32 of the L + 4 bytes, computed with flag and CRC 0
//   20     16  8  reserved (0)
//   28     24  4  message id        per peer and direction, from 1; a response has its
//                                   request's id; every fragment of a message has the same
//   32     28  4  fragment index    1, 2, 3 ...
//   36     32  4  last flag         1 on the last fragment
//   40     36  4  reserved (0)
//   44     40  4  response expected 1 when the sender waits for an answer
//   48     44  8  reserved (0)
//   56        4  n                 chunk length, 1 .. maximum chunk
//   60        n  chunk
// Bytes 4..55 are the PacketHeader.
//
// Receivers check L as soon as its 4 bytes are there. Accepted: 57 .. maximum chunk + 56, and
// 24, which is shorter than a header: such a packet is dropped unread. A packet whose n is not
// L - 56, or whose CRC does not verify, is refused; nothing is read past its L + 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class CByteBuffer;

struct PacketHeader {
    uint32_t kind;
    uint32_t sequence;
    uint32_t crc_flag;
    uint32_t crc;
    uint32_t reserved1[2];
    uint32_t message_id;
    uint32_t fragment_index;
    uint32_t last_flag;
    uint32_t reserved2;
    uint32_t response_expected;
    uint32_t reserved3[2];
};
static_assert(sizeof(PacketHeader) == 52);
static_assert(offsetof(PacketHeader, sequence) == 4);
static_assert(offsetof(PacketHeader, crc_flag) == 8);
static_assert(offsetof(PacketHeader, crc) == 12);
static_assert(offsetof(PacketHeader, message_id) == 24);
static_assert(offsetof(PacketHeader, fragment_index) == 28);
static_assert(offsetof(PacketHeader, last_flag) == 32);
static_assert(offsetof(PacketHeader, response_expected) == 40);

constexpr int kPacketHeaderSize = 52;
constexpr int kPacketLengthSize = 4;
constexpr int kPacketOverhead = kPacketLengthSize + kPacketHeaderSize + 4;  // L, header, n
constexpr int kPacketKindRequest = 1;  // request or notification
constexpr int kPacketKindResponse = 2;
constexpr int32_t kIgnoredPacketLength = 24;  // accepted by the length check, carries nothing
constexpr int kGreetingBlockHeadSize = 4;

// `p` must hold kPacketHeaderSize bytes.
PacketHeader LoadPacketHeader(const uint8_t* p);
void StorePacketHeader(const PacketHeader& header, uint8_t* p);

// The length check of a received L against the maximum chunk.
bool IsAcceptedPacketLength(int64_t length, int maximum_chunk);

// Appends one framed packet (L, the header, n, the chunk) to `out`; with `with_crc` the CRC is
// computed and stored with the flag 1, else both stay as the header gives them. 1, or 0 for a
// chunk outside 1 .. kMaxChunkLength or an exhausted buffer.
int AppendPacket(const uint8_t* chunk, int n, const PacketHeader& header, bool with_crc,
                 CByteBuffer* out);

// Checks a complete received packet of `total` bytes (L + 4, starting at L): the length rule,
// n == L - 56 and, with the flag set, the CRC. The flag and CRC fields are zeroed in place for
// the computation. 1 accepted, 0 refused. L = 24 is accepted here (its bytes are not read).
int VerifyPacket(uint8_t* packet, int total, int maximum_chunk);

// Appends the greeting block (u32 n and the bytes). 1/0.
int AppendGreetingBlock(const void* greeting, int length, CByteBuffer* out);
