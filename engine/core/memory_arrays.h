// Memory for the engine's item arrays: a growable array buffer and a block pool for small
// fixed-size items, with the process-wide count of pool bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns a new zero-filled buffer of capacity + extra elements (twice the capacity when
// extra is 0) holding the old capacity's elements, frees the old buffer (std::free) and
// updates *capacity. Null (the old buffer kept) when the allocation fails.
void* GrowArray(void* old_buffer, size_t element_size, int* capacity, int extra);

// A chain of zero-filled blocks for small fixed-size items. A block is a PoolBlock header
// followed by its data bytes; the data begins with one free chunk spanning the rest of it.
struct PoolChunk {
    uint32_t size;  // bytes after this header
    PoolChunk* next;
};

struct PoolBlock {
    uint32_t size;  // data bytes after this header
    PoolChunk* free_list;
    PoolBlock* next;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class MemoryPool {
public:
    MemoryPool() = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;
    ~MemoryPool() { Free(); }

    // Block size = count x (element size + chunk header); allocates the first block.
    void Init(uint32_t element_size, uint32_t count);
    // A new block of `size` data bytes (-1: the pool's block size), chained in front; null
    // when the allocation fails.
    PoolBlock* NewBlock(int64_t size = -1);
    // Frees `block` and every block chained after it (the chain is cut before it).
    void FreeChain(PoolBlock* block);
    // Frees all blocks of the pool.
    void Free();

    PoolBlock* first() const { return first_; }
    uint32_t blockCount() const { return block_count_; }
    uint32_t blockSize() const { return block_size_; }
    uint64_t allocatedBytes() const { return allocated_bytes_; }
    // Bytes of all pool blocks of the process.
    static uint64_t ProcessBytes();

private:
    uint64_t allocated_bytes_ = 0;
    uint32_t block_count_ = 0;
    uint32_t block_size_ = 0;
    PoolBlock* first_ = nullptr;
};
