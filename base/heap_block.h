// The one allocator pair for heap blocks that change owner: codec outputs, message data
// blocks and the records posted from the socket's worker thread. Whoever receives such a block
// returns it with FreeHeapBlock (or through the record functions of message_record.h, which use
// the same pair), never with delete or another allocator.
#pragma once

#include <cstddef>
#include <cstdlib>

// A new uninitialised block of `size` bytes; nullptr when `size` is 0 or memory is exhausted.
inline void* AllocHeapBlock(size_t size) {
    return size == 0 ? nullptr : std::malloc(size);
}

// A new zero-filled block; nullptr as for AllocHeapBlock.
inline void* AllocZeroedHeapBlock(size_t size) {
    return size == 0 ? nullptr : std::calloc(1, size);
}

// Returns a block of AllocHeapBlock or AllocZeroedHeapBlock; nullptr is ignored.
inline void FreeHeapBlock(void* block) {
    std::free(block);
}
