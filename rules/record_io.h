// Little-endian field access for the table-rules records. The chain writes and reads its
// records as byte buffers; these helpers keep every access inside the buffer's size (a field
// that would not fit is neither written nor read, and reads as 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace table_record {

inline void Put32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

inline int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// A bounded view on a record buffer.
class Writer {
public:
    Writer(uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool Fits(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
    void Zero() {
        if (size_)
            memset(data_, 0, size_);
    }
    void Int(size_t offset, int32_t v) {
        if (Fits(offset, 4))
            Put32(data_ + offset, v);
    }
    // n ints from values at offset, 4 bytes each.
    void Ints(size_t offset, const int32_t* values, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Int(offset + 4 * i, values[i]);
    }
    void Fill(size_t offset, int32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Int(offset + 4 * i, v);
    }
    void Bytes(size_t offset, const void* bytes, size_t n) {
        if (Fits(offset, n) && n)
            memcpy(data_ + offset, bytes, n);
    }
    int32_t Read(size_t offset) const { return Fits(offset, 4) ? Get32(data_ + offset) : 0; }
    uint8_t* At(size_t offset) const { return Fits(offset, 0) ? data_ + offset : nullptr; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_;
    size_t size_;
};

// Reads n ints at offset of a buffer known to hold at least offset + 4n bytes.
inline void GetInts(const uint8_t* p, size_t offset, int32_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = Get32(p + offset + 4 * i);
}
inline void PutInts(uint8_t* p, size_t offset, const int32_t* values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        Put32(p + offset + 4 * i, values[i]);
}

}  // namespace table_record
