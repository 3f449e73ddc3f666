/*
 * Converts message headers between structs and little-endian bytes, and creates, copies, frees and
 * serialises the records built on them. Headers pass word by word, so the bytes do not depend on
 * the host's byte order. ComposeMessageBody writes a record through StoreMessageHeader into a byte
 * buffer. A record and its data are separate heap blocks, which is why freeing and copying treat
 * the data pointer apart from the other fields.
 */
#include "base/message_record.h"

#include "base/byte_buffer.h"
#include "base/heap_block.h"

MessageHeader LoadMessageHeader(const uint8_t* p) {
    MessageHeader header;
    header.reserved0 = LoadU32Le(p);
    header.message_id = LoadU32Le(p + 4);
    for (int i = 0; i < 4; ++i) {
        // The offsets are 8, 12, 16 and 20, so the last word ends at byte 24.
        header.reserved[i] = LoadU32Le(p + 8 + 4 * i);
    }
    return header;
}

void StoreMessageHeader(const MessageHeader& header, uint8_t* p) {
    StoreU32Le(p, header.reserved0);
    StoreU32Le(p + 4, header.message_id);
    for (int i = 0; i < 4; ++i) {
        StoreU32Le(p + 8 + 4 * i, header.reserved[i]);
    }
}

RouteHeader LoadRouteHeader(const uint8_t* p) {
    RouteHeader route;
    route.socket = LoadU32Le(p);
    route.message_id = LoadU32Le(p + 4);
    route.response_expected = LoadU32Le(p + 8);
    route.connection_id = LoadU32Le(p + 12);
    route.reserved[0] = LoadU32Le(p + 16);
    route.reserved[1] = LoadU32Le(p + 20);
    return route;
}

void StoreRouteHeader(const RouteHeader& route, uint8_t* p) {
    StoreU32Le(p, route.socket);
    StoreU32Le(p + 4, route.message_id);
    StoreU32Le(p + 8, route.response_expected);
    StoreU32Le(p + 12, route.connection_id);
    StoreU32Le(p + 16, route.reserved[0]);
    StoreU32Le(p + 20, route.reserved[1]);
}

TransformHeader LoadTransformHeader(const uint8_t* p) {
    TransformHeader head;
    head.flags = LoadU32Le(p);
    head.input_length = LoadU32Le(p + 4);
    head.reserved[0] = LoadU32Le(p + 8);
    head.reserved[1] = LoadU32Le(p + 12);
    return head;
}

void StoreTransformHeader(const TransformHeader& head, uint8_t* p) {
    StoreU32Le(p, head.flags);
    StoreU32Le(p + 4, head.input_length);
    StoreU32Le(p + 8, head.reserved[0]);
    StoreU32Le(p + 12, head.reserved[1]);
}

RouteHeader* NewRouteHeader() {
    return static_cast<RouteHeader*>(AllocZeroedHeapBlock(sizeof(RouteHeader)));
}

MessageRecord* NewMessageRecord() {
    return static_cast<MessageRecord*>(AllocZeroedHeapBlock(sizeof(MessageRecord)));
}

uint8_t* AllocMessageData(int length) {
    if (length <= 0) {
        return nullptr;
    }
    return static_cast<uint8_t*>(AllocHeapBlock(static_cast<size_t>(length)));
}

void FreeMessageData(MessageRecord* record) {
    if (record == nullptr) {
        return;
    }
    FreeHeapBlock(record->data);
    // Cleared so that freeing the same record again does not release the block twice.
    record->data = nullptr;
}

void FreePostedMessage(RouteHeader* route, MessageRecord* record) {
    // The data goes first because its pointer is stored inside the record freed next.
    FreeMessageData(record);
    FreeHeapBlock(record);
    FreeHeapBlock(route);
}

int CopyMessageRecord(MessageRecord* target, const MessageRecord* source) {
    if (target == nullptr || source == nullptr) {
        return -1;
    }
    *target = *source;
    // The struct copy has just duplicated the source's pointer; clearing it at once keeps the
    // early returns from leaving two owners of one block.
    target->data = nullptr;
    if (source->length == 0) {
        return 0;
    }
    if (source->length < 0 || source->data == nullptr) {
        target->length = 0;
        return -1;
    }
    target->data = AllocMessageData(source->length);
    if (target->data == nullptr) {
        target->length = 0;
        return -1;
    }
    std::memcpy(target->data, source->data, static_cast<size_t>(source->length));
    return target->length;
}

int ComposeMessageBody(const MessageRecord& record, CByteBuffer* body) {
    if (body == nullptr || record.length < 0 || (record.length > 0 && record.data == nullptr)) {
        return 0;
    }
    body->Clear();
    uint8_t head[kMessageBodyHeadSize];
    StoreMessageHeader(record.header, head);
    // Ten data bytes give a body of 24 + 4 + 10 = 38 bytes, with 10 in this word.
    StoreU32Le(head + kMessageHeaderSize, static_cast<uint32_t>(record.length));
    if (body->Append(head, kMessageBodyHeadSize) != kMessageBodyHeadSize) {
        return 0;
    }
    // The appended count is compared with the length, so a partly written body yields 0.
    if (record.length > 0 && body->Append(record.data, record.length) != record.length) {
        return 0;
    }
    return 1;
}
