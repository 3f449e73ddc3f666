// zlib compression of message bodies through sequential-stream adapters, and the front-end
// that the body transforms call by flags.
//
// The deflate side flushes every 32 KiB input piece with Z_SYNC_FLUSH and never finishes the
// stream: the result starts with the two-byte zlib header, ends with the sync marker
// 00 00 FF FF, and has no final block and no Adler-32 trailer. The inflate side therefore
// accepts a stream without an end once its input is used up, and also a finished one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/codec_flags.h"
#include "base/message_limits.h"

// Results of the stream adapters, in the manner of a sequential stream's status codes.
enum class StreamResult {
    kOk,            // done; the count says how many bytes
    kFalse,         // done, but no count pointer was given
    kAccessDenied,  // the adapter does not go this way
    kOutOfMemory,   // the array could not grow
    kLimitReached,  // the array would grow past its limit; nothing was written
};

class CSequentialStream {
public:
    virtual ~CSequentialStream() = default;
    virtual StreamResult Read(void* target, uint32_t size, uint32_t* count) = 0;
    virtual StreamResult Write(const void* source, uint32_t size, uint32_t* count) = 0;
};

// Reads a memory block front to back; refuses writes.
class CMemoryReader final : public CSequentialStream {
public:
    CMemoryReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    // Copies min(size, remaining) bytes and advances. Stores the count and returns kOk, or
    // returns kFalse when `count` is null.
    StreamResult Read(void* target, uint32_t size, uint32_t* count) override;
    StreamResult Write(const void*, uint32_t, uint32_t*) override {
        return StreamResult::kAccessDenied;
    }
    size_t position() const { return position_; }

private:
    const uint8_t* data_;
    size_t length_;
    size_t position_ = 0;
};

// Collects written bytes in a growable array of at most `limit` bytes; refuses reads. The
// array never allocates more than the limit, so a hostile stream cannot make it grow past it.
class CByteArrayWriter final : public CSequentialStream {
public:
    explicit CByteArrayWriter(size_t limit = static_cast<size_t>(kMaxMessageSize))
        : limit_(limit) {}
    ~CByteArrayWriter() override;
    CByteArrayWriter(const CByteArrayWriter&) = delete;
    CByteArrayWriter& operator=(const CByteArrayWriter&) = delete;

    StreamResult Read(void*, uint32_t, uint32_t*) override { return StreamResult::kAccessDenied; }
    // Grows the array to position + size when needed, copies, advances, stores the count.
    StreamResult Write(const void* source, uint32_t size, uint32_t* count) override;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Hands the bytes over as a heap block of exactly their size (FreeHeapBlock) and empties
    // the writer; nullptr when empty or out of memory.
    uint8_t* Detach(size_t* size);

private:
    size_t limit_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Deflate everything the reader gives into the writer (format above). 1, or 0 when zlib
// fails or the writer refuses.
int ZlibDeflateStream(CSequentialStream* writer, CSequentialStream* reader);
// Inflate everything the reader gives into the writer. Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
// and a writer that refuses (for instance at its limit) fail (0); the end of the stream, or
// the input used up without it, succeed (1). Input after the end of the stream is ignored.
int ZlibInflateStream(CSequentialStream* writer, CSequentialStream* reader);

// Buffer forms: *output becomes a new heap block of exactly *output_length bytes, freed with
// FreeHeapBlock. An empty result, a negative length or a failed allocation fail (0, *output
// nullptr, *output_length 0). Uncompress also fails when the result would exceed `limit`
// bytes, and never allocates more than that for it.
int ZlibCompressBuffer(const uint8_t* input, int length, uint8_t** output, int* output_length);
int ZlibUncompressBuffer(const uint8_t* input, int length, uint8_t** output, int* output_length,
                         int limit = kMaxMessageSize);

class CZlibCodec {
public:
    virtual ~CZlibCodec() = default;

    // Flags need kCompressOn; kCodecEncode compresses, else kCodecDecode uncompresses (capped
    // at kMaxMessageSize), else 0. Output as for ZlibCompressBuffer.
    int Process(const uint8_t* input, int length, uint8_t** output, int* output_length,
                uint32_t flags);
};
