// memory.cc - movable memory handles and allocation (see memory.h).
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rt {
namespace {

constexpr size_t kTableStep = 64;
constexpr size_t kTableMax = 65535;
constexpr size_t kMaxBlock = size_t(1) << 31;

// Blocks of at least this size (the bit sets of a large database, the
// document buffer) are mapped from the system: their pages are zero and are
// only made when first touched, so a bit set buffer that a small hit set
// never fills costs nothing. The heap would have to clear them. Under
// AddressSanitizer every block comes from the heap, where overruns are seen.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMapBytes = kMaxBlock;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kMapBytes = kMaxBlock;
#else
constexpr size_t kMapBytes = size_t(64) << 10;
#endif
#else
constexpr size_t kMapBytes = size_t(64) << 10;
#endif

struct HandleEntry {
    void *block;
    uint32_t size;
    bool locked;
    bool mapped;  // from mmap, returned with munmap
};

// The process-wide handle table: created by the first GlobalAlloc, grown by
// 64 entries when full, never shrunk; lives until the process ends.
struct HandleTable {
    HandleEntry *entries = nullptr;
    size_t count = 0;
} gHandles;

HandleEntry *Entry(uint16_t h) {
    if (h == 0 || h > gHandles.count) return nullptr;
    return &gHandles.entries[h - 1];
}

// Grows the table by one step; false leaves it as it was.
bool GrowTable() {
    size_t n = gHandles.count + kTableStep;
    if (n > kTableMax) n = kTableMax;
    if (n <= gHandles.count) return false;
    auto *fresh = static_cast<HandleEntry *>(std::calloc(n, sizeof(HandleEntry)));
    if (fresh == nullptr) return false;
    if (gHandles.count) std::memcpy(fresh, gHandles.entries, gHandles.count * sizeof(HandleEntry));
    std::free(gHandles.entries);
    gHandles.entries = fresh;
    gHandles.count = n;
    return true;
}

// Freed mapped blocks kept for the next block of the same size: a search
// takes and gives back its bit set buffers several times, and a fresh
// mapping would fault in every page it touches again. A kept block is made
// zero again page by page: pages in memory (mincore) are cleared, the
// others are dropped (MADV_DONTNEED: never touched, or swapped out, they read
// as zeros afterwards), so a block that a small hit set never touched costs
// one system call to hand out again.
constexpr size_t kSpareBlocks = 8;
constexpr size_t kSpareBytes = size_t(32) << 20;
struct Spare {
    void *block;
    size_t size;
};
Spare gSpare[kSpareBlocks];
size_t gSpareCount = 0;
size_t gSpareHeld = 0;

// Makes the block read as zeros again; false when that could not be done.
bool ClearBlock(void *block, size_t size) {
    uint8_t *p = static_cast<uint8_t *>(block);
    const long sys = sysconf(_SC_PAGESIZE);
    const size_t page = sys > 0 ? size_t(sys) : 4096;
    const size_t pages = (size + page - 1) / page;
    unsigned char present[1024];
    if (pages > sizeof present || mincore(block, size, present) != 0) {
        std::memset(p, 0, size);
        return true;
    }
    for (size_t i = 0; i < pages;) {
        size_t j = i;
        const bool in = (present[i] & 1) != 0;
        while (j < pages && ((present[j] & 1) != 0) == in) ++j;
        const size_t at = i * page, len = std::min(j * page, size) - at;
        if (in)
            std::memset(p + at, 0, len);
        else if (madvise(p + at, j * page - at, MADV_DONTNEED) != 0)
            return false;
        i = j;
    }
    return true;
}

void *TakeSpare(size_t size) {
    for (size_t i = 0; i < gSpareCount; ++i) {
        if (gSpare[i].size != size) continue;
        void *block = gSpare[i].block;
        gSpare[i] = gSpare[--gSpareCount];
        gSpareHeld -= size;
        if (ClearBlock(block, size)) return block;
        munmap(block, size);
        return nullptr;
    }
    return nullptr;
}

void GiveBack(void *block, size_t size) {
    if (gSpareCount < kSpareBlocks && gSpareHeld + size <= kSpareBytes) {
        gSpare[gSpareCount++] = Spare{block, size};
        gSpareHeld += size;
        return;
    }
    munmap(block, size);
}

}  // namespace

uint16_t GlobalAlloc(uint32_t /*flags*/, uint32_t size) {
    if (gHandles.entries == nullptr && !GrowTable()) return 0;
    size_t i = 0;
    while (i < gHandles.count && gHandles.entries[i].block != nullptr) ++i;
    if (i == gHandles.count && !GrowTable()) return 0;
    if (size >= kMaxBlock) return 0;
    if (size >= kMapBytes) {
        void *block = TakeSpare(size);
        if (block == nullptr) block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return 0;
        gHandles.entries[i] = HandleEntry{block, size, false, true};
        return uint16_t(i + 1);
    }
    // Zero-filled by calloc, which skips the clearing for memory fresh from
    // the system.
    void *block = std::calloc(size ? size : 1, 1);
    if (block == nullptr) return 0;
    gHandles.entries[i] = HandleEntry{block, size, false, false};
    return uint16_t(i + 1);
}

void *GlobalLock(uint16_t h) {
    HandleEntry *e = Entry(h);
    if (e == nullptr || e->block == nullptr) return nullptr;
    e->locked = true;
    return e->block;
}

void GlobalUnlock(uint16_t h) {
    if (HandleEntry *e = Entry(h)) e->locked = false;
}

void GlobalFree(uint16_t h) {
    HandleEntry *e = Entry(h);
    if (e == nullptr) return;
    if (e->mapped)
        GiveBack(e->block, e->size);
    else
        QVFree(e->block);
    *e = HandleEntry{nullptr, 0, false, false};
}

uint32_t GlobalSize(uint16_t h) {
    HandleEntry *e = Entry(h);
    return e ? e->size : 0;
}

bool GlobalIsLocked(uint16_t h) {
    HandleEntry *e = Entry(h);
    return e && e->locked;
}

void *QVMalloc(size_t size) {
    if (size >= kMaxBlock) return nullptr;
    return std::malloc(size ? size : 1);
}

void *QVRealloc(void *block, size_t size) {
    if (size >= kMaxBlock) return nullptr;
    return std::realloc(block, size ? size : 1);
}

void QVFree(void *block) {
    std::free(block);
}

void *QVMemSet(void *dst, int value, size_t count) {
    return std::memset(dst, value, count);
}

void *QVMemCpy(void *dst, const void *src, size_t count) {
    return std::memcpy(dst, src, count);
}

}  // namespace rt
