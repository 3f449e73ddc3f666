/*
 * Keeps a contiguous run of bytes at the start of one heap block, with `end_` marking where the
 * contents stop. Adding bytes goes through Grow, which may move the block, so addresses from
 * GetData or AppendSpace hold only until the next growth. Taking bytes from the front shifts the
 * rest down, at a cost that rises with what remains.
 */
#include "base/byte_buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kStep = 1024;

// n rounded up to a multiple of kStep, or 0 when that does not fit an int.
int RoundUp(int n) {
    // 1 to 1024 give 1024, and 1025 gives 2048. Zero and negative requests still get one step.
    if (n <= 0) {
        return kStep;
    }
    if (n > INT_MAX - (kStep - 1)) {
        return 0;
    }
    return (n + kStep - 1) / kStep * kStep;
}

}  // namespace

CByteBuffer::~CByteBuffer() {
    std::free(block_);
}

void CByteBuffer::Clear() {
    // Only the size is reset; a larger block is kept for reuse.
    end_ = block_;
    Reserve(kStep);
}

int CByteBuffer::GetSize() const {
    return block_ ? static_cast<int>(end_ - block_) : 0;
}

uint8_t* CByteBuffer::GetData(int offset) const {
    return block_ + offset;
}

int CByteBuffer::Append(const void* bytes, int n) {
    if (n <= 0 || !bytes) {
        return 0;
    }
    int size = GetSize();
    if (n > INT_MAX - size) {
        return 0;
    }
    Grow(size + n);
    // Grow returns 0 both when there was room already and when it failed, so the capacity is what
    // tells them apart.
    if (capacity_ < size + n) {
        return 0;  // allocation failed; contents unchanged
    }
    std::memcpy(end_, bytes, static_cast<size_t>(n));
    end_ += n;
    return n;
}

uint8_t* CByteBuffer::AppendSpace(int n) {
    if (n <= 0) {
        return nullptr;
    }
    int size = GetSize();
    if (n > INT_MAX - size) {
        return nullptr;
    }
    Grow(size + n);
    if (capacity_ < size + n) {
        return nullptr;
    }
    uint8_t* space = end_;
    end_ += n;
    return space;
}

int CByteBuffer::Prepend(const void* bytes, int n) {
    if (n <= 0 || !bytes) {
        return 0;
    }
    int size = GetSize();
    if (n > INT_MAX - size) {
        return 0;
    }
    Grow(size + n);
    if (capacity_ < size + n) {
        return 0;
    }
    // The old contents overlap their new place, hence memmove. `bytes` must not point into this
    // buffer, since growth or this shift would change what it refers to.
    std::memmove(block_ + n, block_, static_cast<size_t>(size));
    std::memcpy(block_, bytes, static_cast<size_t>(n));
    end_ += n;
    return n;
}

int CByteBuffer::Consume(int n) {
    // The limit is the capacity, not the size: with 10 bytes in a 1024-byte block, asking for 500
    // drops 10, asking for 2000 drops none.
    if (n <= 0 || n > capacity_) {
        return 0;
    }
    int size = GetSize();
    if (n > size) {
        n = size;
    }
    std::memmove(block_, block_ + n, static_cast<size_t>(size - n));
    end_ -= n;
    return n;
}

int CByteBuffer::Read(void* target, int n) {
    if (n <= 0 || n > capacity_ || !target) {
        return 0;
    }
    int size = GetSize();
    if (n > size) {
        n = size;
    }
    if (n > 0) {
        std::memcpy(target, block_, static_cast<size_t>(n));
    }
    return Consume(n);
}

int CByteBuffer::Grow(int n) {
    if (capacity_ >= n) {
        return 0;
    }
    int capacity = RoundUp(n);
    if (capacity == 0) {
        return 0;
    }
    // Taken before realloc, because `end_` has to be rebuilt from it once the block moves.
    int size = GetSize();
    // realloc keeps the contents and leaves the old block in place when it fails.
    auto* block = static_cast<uint8_t*>(std::realloc(block_, static_cast<size_t>(capacity)));
    if (!block) {
        return 0;
    }
    block_ = block;
    end_ = block + size;
    capacity_ = capacity;
    return capacity;
}

int CByteBuffer::Reserve(int n) {
    int rounded = RoundUp(n);
    if (GetSize() >= n || rounded == 0 || capacity_ >= rounded) {
        return 0;
    }
    return Grow(rounded);
}
