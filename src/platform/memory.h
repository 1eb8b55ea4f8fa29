// memory.h - movable memory handles, allocation, and numbers at any address.
//
// The library names long-lived blocks by 16-bit handles (entry index + 1 in a
// process-wide handle table, so 0 is never valid). Blocks never move: a
// handle's address stays fixed from GlobalAlloc to GlobalFree, and the lock
// mark is bookkeeping only. All blocks are zero-filled when allocated.
#ifndef RT_PLATFORM_MEMORY_H
#define RT_PLATFORM_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rt {

// Allocates a zero-filled block of `size` bytes (flags are ignored). Returns
// its handle, or 0 when the table cannot grow or the block cannot be had.
uint16_t GlobalAlloc(uint32_t flags, uint32_t size);

// The block's address and sets its lock mark; null for 0, a handle outside
// the table or a free entry.
void *GlobalLock(uint16_t h);

// Clears the lock mark; handles outside the table are ignored.
void GlobalUnlock(uint16_t h);

// Releases the block and frees the entry; handles outside the table and free
// entries are ignored.
void GlobalFree(uint16_t h);

// Inspection: the block's size in bytes (0 for an invalid or free handle) and
// whether its lock mark is set.
uint32_t GlobalSize(uint16_t h);
bool GlobalIsLocked(uint16_t h);

// Allocation: null on failure; sizes of 2 GiB and more are refused. A size of
// 0 still yields a distinct block.
void *QVMalloc(size_t size);
// The block, possibly moved, or null (the old block is then unchanged).
void *QVRealloc(void *block, size_t size);
// Releases a block; null is ignored.
void QVFree(void *block);
void *QVMemSet(void *dst, int value, size_t count);
void *QVMemCpy(void *dst, const void *src, size_t count);

// Numbers in the machine's own byte order at any alignment.
inline uint16_t GetWord(const void *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t GetDWord(const void *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void PutDWord(void *p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace rt

#endif  // RT_PLATFORM_MEMORY_H
