// The growable byte buffer through which packets and bodies are built, cut and parsed.
// Capacity is always a multiple of 1024 and never shrinks.
#pragma once

#include <cstddef>
#include <cstdint>

class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;
    virtual ~CByteBuffer();

    void Clear();                 // size 0, then at least 1024 bytes allocated
    int GetSize() const;          // 0 without a block
    int GetCapacity() const { return capacity_; }
    uint8_t* GetData(int offset = 0) const;  // block + offset; no check
    int Append(const void* bytes, int n);
    int Prepend(const void* bytes, int n);
    int Consume(int n);           // 0 and nothing when n > capacity; else drops min(n, size)
    int Read(void* target, int n);  // as Consume, copying the bytes out first
    int Grow(int n);              // new capacity, or 0 when nothing was needed or allocation failed
    int Reserve(int n);
    // Extends the contents by n bytes that the caller writes next; their address, or null
    // (contents unchanged) for n <= 0, an overflow or a failed allocation.
    uint8_t* AppendSpace(int n);

private:
    uint8_t* block_ = nullptr;
    uint8_t* end_ = nullptr;
    int capacity_ = 0;
};
