// outbuf.cc - zeroed output buffers with a guard page (see outbuf.h).
#include "outbuf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace rt::server {

OutputBuffer::~OutputBuffer() {
    Release();
}

void OutputBuffer::Release() {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

bool OutputBuffer::Allocate(size_t size) {
    Release();
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    if (size == 0 || size > SIZE_MAX - 2 * page) return false;
    const size_t usable = (size + page - 1) / page * page;
    const size_t total = usable + page;
    // Anonymous pages read as zeros and take memory only once written; the
    // mapping is not counted against the memory that can be committed.
    void *p =
        mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    char *base = static_cast<char *>(p);
    if (mprotect(base + usable, page, PROT_NONE) != 0) {
        munmap(p, total);
        return false;
    }
    data_ = base;
    size_ = size;
    mapped_ = total;
    return true;
}

}  // namespace rt::server
