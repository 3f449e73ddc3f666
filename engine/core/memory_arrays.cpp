/*
 * Provides zero-filled memory in two forms: a single buffer that is replaced when its capacity
 * changes, and a chain of blocks owned by a pool. NewBlock() and FreeChain() adjust the pool's
 * totals and the atomic process total together, so blocks must be released through the pool.
 * Init() frees earlier blocks, which ends the life of pointers into them.
 */
#include "engine/core/memory_arrays.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> g_pool_bytes{0};

}  // namespace

void* GrowArray(void* old_buffer, size_t element_size, int* capacity, int extra) {
    int old_capacity = *capacity > 0 ? *capacity : 0;
    // Computed in 64 bits so the range check sees overflow. Capacity 8 becomes 12 with extra 4, 16
    // with extra 0 and 5 with extra -3; capacity 0 with extra 0 gives null.
    int64_t wanted = extra != 0 ? int64_t{old_capacity} + extra : int64_t{old_capacity} * 2;
    if (wanted <= 0 || wanted > INT_MAX || element_size == 0) {
        return nullptr;
    }
    void* buffer = std::calloc(static_cast<size_t>(wanted), element_size);
    if (!buffer) {
        return nullptr;
    }
    if (old_buffer) {
        size_t keep = static_cast<size_t>(wanted < old_capacity ? wanted : old_capacity);
        std::memcpy(buffer, old_buffer, keep * element_size);
        std::free(old_buffer);
    }
    *capacity = static_cast<int>(wanted);
    return buffer;
}

void MemoryPool::Init(uint32_t element_size, uint32_t count) {
    Free();
    allocated_bytes_ = 0;
    block_count_ = 0;
    uint64_t size = uint64_t{count} * (uint64_t{element_size} + sizeof(PoolChunk));
    // A clamped size exceeds NewBlock()'s limit, so an oversized request leaves the pool without a
    // block.
    block_size_ = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    first_ = NewBlock();
}

PoolBlock* MemoryPool::NewBlock(int64_t size) {
    if (size < 0) {
        size = block_size_;
    }
    if (size > INT32_MAX) {
        return nullptr;
    }
    auto* block =
        static_cast<PoolBlock*>(std::calloc(1, sizeof(PoolBlock) + static_cast<size_t>(size)));
    if (!block) {
        return nullptr;
    }
    block->size = static_cast<uint32_t>(size);
    // A block too small for a chunk header keeps the null free_list that calloc gave it.
    if (block->size >= sizeof(PoolChunk)) {
        auto* chunk = reinterpret_cast<PoolChunk*>(block->Data());
        chunk->size = block->size - static_cast<uint32_t>(sizeof(PoolChunk));
        chunk->next = nullptr;
        block->free_list = chunk;
    }
    block->next = first_;
    first_ = block;
    allocated_bytes_ += block->size;
    g_pool_bytes += block->size;
    ++block_count_;
    return block;
}

void MemoryPool::FreeChain(PoolBlock* block) {
    if (!block) {
        return;
    }
    if (first_ == block) {
        first_ = nullptr;
    } else {
        for (PoolBlock* b = first_; b; b = b->next) {
            if (b->next == block) {
                b->next = nullptr;
                break;
            }
        }
    }
    while (block) {
        // Read before the block that holds it is freed.
        PoolBlock* next = block->next;
        allocated_bytes_ -= block->size;
        g_pool_bytes -= block->size;
        --block_count_;
        std::free(block);
        block = next;
    }
}

void MemoryPool::Free() {
    FreeChain(first_);
}

uint64_t MemoryPool::ProcessBytes() {
    return g_pool_bytes.load();
}
