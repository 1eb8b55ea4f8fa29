// blockread.cc - positioned reads through one cached block (see blockread.h).
#include "storage/blockread.h"

#include <algorithm>
#include <new>

#include "platform/file.h"

namespace rt {

void BlockReader::SetFile(std::FILE *stream, uint64_t length, ByteOrder order) {
    // A different stream forgets the block, since its bytes belong to the old file.
    if (stream != stream_) held_ = 0;
    stream_ = stream;
    length_ = length;
    order_ = order;
}

void BlockReader::UseBuffer(uint8_t *buffer, size_t size) {
    // The block is also forgotten when the reader switches from a vector to a buffer, or when the
    // new size is below what is held.
    if (buffer != buffer_ || storage_ != nullptr || size < held_) held_ = 0;
    buffer_ = buffer;
    bufferSize_ = buffer != nullptr ? size : 0;
    storage_ = nullptr;
    limit_ = 0;
}

void BlockReader::UseStorage(std::vector<uint8_t> *storage, size_t limit) {
    if (storage != storage_ || buffer_ != nullptr) held_ = 0;
    storage_ = storage;
    limit_ = limit;
    buffer_ = nullptr;
    bufferSize_ = 0;
}

const uint8_t *BlockReader::Block() const {
    if (buffer_ != nullptr) return buffer_;
    return storage_ != nullptr ? storage_->data() : nullptr;
}

bool BlockReader::Current() const { return held_ != 0 && generation_ == ClosedStreamCount(); }

bool BlockReader::Holds(uint64_t pos, size_t n) const {
    // n <= held_ is tested first so that held_ - n cannot wrap, and the test is written as a
    // difference so that pos + n cannot overflow.
    return Current() && pos >= start_ && n <= held_ && pos - start_ <= held_ - n;
}

int BlockReader::Fetch(uint64_t pos, size_t n, const uint8_t **p) { return FetchAround(pos, n, pos, n, p); }

int BlockReader::FetchAround(uint64_t pos, size_t n, uint64_t from, size_t want, const uint8_t **p) {
    *p = nullptr;
    if (pos > length_ || n > length_ - pos) return codes_.range;
    if (Holds(pos, n)) {
        *p = Block() + (pos - start_);
        return 0;
    }
    if (from > pos) from = pos;
    const uint64_t need = pos + n;
    // Example: pos 100, n 10, from 64, want 128 in a 150-byte file gives need 110 and end min(192,
    // 150) = 150, so 86 bytes are read.
    const uint64_t end = std::min<uint64_t>(std::max<uint64_t>(from + want, need), length_);
    const size_t bytes = size_t(end - from);
    uint8_t *block = nullptr;
    if (storage_ != nullptr) {
        if (bytes > limit_) return codes_.room;
        if (storage_->size() < bytes) {
            // Resizing may move the vector's memory, so the block is forgotten before it.
            held_ = 0;
            try {
                storage_->resize(bytes);
            } catch (const std::bad_alloc &) {
                return codes_.room;
            }
        }
        block = storage_->data();
    } else {
        if (buffer_ == nullptr || bytes > bufferSize_) return codes_.room;
        block = buffer_;
    }
    // The block is forgotten before reading, so a failed read leaves nothing that Holds could
    // match.
    held_ = 0;
    if (stream_ == nullptr) return codes_.seek;
    size_t got = 0;
    // A short read is accepted as long as it covers pos + n; held_ then records only the bytes
    // actually read.
    if (ReadFileAt(stream_, from, block, bytes, &got) != 1 || got < need - from) return codes_.read;
    start_ = from;
    held_ = got;
    generation_ = ClosedStreamCount();
    *p = block + (pos - from);
    return 0;
}

int BlockReader::ReadInto(uint64_t pos, void *dst, size_t n) {
    if (pos > length_ || n > length_ - pos) return codes_.range;
    if (stream_ == nullptr) return codes_.seek;
    size_t got = 0;
    if (ReadFileAt(stream_, pos, dst, n, &got) != 1 || got != n) return codes_.read;
    return 0;
}

}  // namespace rt
