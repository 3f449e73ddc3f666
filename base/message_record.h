// The records of a message between client and server, the layouts of a message body, and the
// ownership rules of records and data blocks.
//
// Wire forms are little-endian u32 words:
//   MessageHeader   24 bytes: reserved (written 0, not read), message id, 4 reserved words
//   RouteHeader     24 bytes: socket, message id, response expected, connection id, 2 reserved
//   TransformHeader 16 bytes: step flags, step input length, 2 reserved words
//   message body    MessageHeader, u32 data length, the data bytes
// They are read and written only through the Load/Store functions below, after the caller has
// checked that the bytes are there.
//
// Ownership:
//   - A request record belongs to whoever sends it; the socket copies what it needs.
//   - A response record filled by a request gets a new data block owned by the caller, who
//     frees it with FreeMessageData.
//   - A posted RouteHeader and MessageRecord (with its data) belong to the receiver, which
//     frees all three with FreePostedMessage; a relay that cannot pass them on does the same.
//   - Records come from NewRouteHeader / NewMessageRecord and data blocks from
//     AllocMessageData (all through heap_block.h); nothing else frees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CByteBuffer;

struct MessageHeader {
    uint32_t reserved0;   // written 0, not read
    uint32_t message_id;  // request id, reply code or notification id
    uint32_t reserved[4];
};
static_assert(sizeof(MessageHeader) == 24);
static_assert(offsetof(MessageHeader, message_id) == 4);
static_assert(offsetof(MessageHeader, reserved) == 8);

struct RouteHeader {
    uint32_t socket;             // the socket the message came from or goes to
    uint32_t message_id;         // the packets' message id; 0 for the socket's own reports
    uint32_t response_expected;  // the packets' response-expected word
    uint32_t connection_id;      // the connection current when the message arrived
    uint32_t reserved[2];
};
static_assert(sizeof(RouteHeader) == 24);
static_assert(offsetof(RouteHeader, message_id) == 4);
static_assert(offsetof(RouteHeader, response_expected) == 8);
static_assert(offsetof(RouteHeader, connection_id) == 12);
static_assert(offsetof(RouteHeader, reserved) == 16);

// In memory only: the data pointer's width depends on the platform, so no code may depend on
// the size of this record.
struct MessageRecord {
    MessageHeader header;
    int32_t length;  // number of data bytes, >= 0
    uint8_t* data;   // heap block of length bytes, or nullptr when the length is 0
};

struct TransformHeader {
    uint32_t flags;         // 0 when the step stored its input unchanged, else the step's flags
    uint32_t input_length;  // length of the step's input
    uint32_t reserved[2];
};
static_assert(sizeof(TransformHeader) == 16);
static_assert(offsetof(TransformHeader, input_length) == 4);
static_assert(offsetof(TransformHeader, reserved) == 8);

constexpr int kMessageHeaderSize = 24;
constexpr int kRouteHeaderSize = 24;
constexpr int kTransformHeaderSize = 16;
constexpr int kMessageBodyHeadSize = kMessageHeaderSize + 4;      // header and data length
constexpr int kTransformStepHeadSize = kTransformHeaderSize + 4;  // head and stored length

inline uint32_t LoadU32Le(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void StoreU32Le(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Fixed-size forms; `p` must hold the record's size in bytes.
MessageHeader LoadMessageHeader(const uint8_t* p);
void StoreMessageHeader(const MessageHeader& header, uint8_t* p);
RouteHeader LoadRouteHeader(const uint8_t* p);
void StoreRouteHeader(const RouteHeader& route, uint8_t* p);
TransformHeader LoadTransformHeader(const uint8_t* p);
void StoreTransformHeader(const TransformHeader& head, uint8_t* p);

// Allocation pair for records and data blocks (see Ownership above).
RouteHeader* NewRouteHeader();          // zeroed; nullptr when memory is exhausted
MessageRecord* NewMessageRecord();      // zeroed
uint8_t* AllocMessageData(int length);  // nullptr for length <= 0 or exhausted memory
// Frees the record's data block (not the record) and clears its pointer; a missing record or
// block is ignored.
void FreeMessageData(MessageRecord* record);
// Frees the data, then the record, then the route header; any of them may be missing.
void FreePostedMessage(RouteHeader* route, MessageRecord* record);

// Copies the record (header, length, pointer), then gives the target a new data block with a
// copy of the source's data, or no block when the length is 0. The target's previous block is
// not freed. Result: the length; -1 when the source is malformed (negative length, or no data
// for a positive length) or memory is exhausted, with the target then holding the header and
// no data (length 0).
int CopyMessageRecord(MessageRecord* target, const MessageRecord* source);

// The body of a record: MessageHeader, u32 length, data. 1, or 0 for a malformed record or an
// exhausted buffer. The body is emptied first.
int ComposeMessageBody(const MessageRecord& record, CByteBuffer* body);
