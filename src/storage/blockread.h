// blockread.h - positioned reads of a database file through one cached block.
//
// Every reader of a database file (index lines, access lists, sort lists,
// scans of a prefix, reference records and documents) goes through a
// BlockReader: it checks the requested bytes against the file's length,
// reads them with one positioned read of the platform layer (which leaves
// the stream's position alone) and keeps them in its block, so that a
// later request inside the same bytes costs no read. Database files are
// read-only while they are open, so what a caller sees is the same as with
// a read per request.
//
// The block is either a buffer the caller owns (the client's buffer of a
// file slot) or a byte vector the reader grows on demand. A block is tied
// to the stream it was read from and is forgotten when any stream is
// closed (ClosedStreamCount of the platform layer), since a stream opened
// later may get the address of the closed one.
//
// Failures are result codes of the public table, chosen by the owner of the
// reader (BlockCodes), so that each file reports its own codes.
#ifndef RT_STORAGE_BLOCKREAD_H
#define RT_STORAGE_BLOCKREAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "storage/coding.h"

namespace rt {

// The result codes a reader returns: for bytes outside the file (or the
// stretch its owner allows), for a missing stream, for a failed read, and
// for a request larger than the block can hold (or memory for it).
struct BlockCodes {
    int range;
    int seek;
    int read;
    int room;
};

class BlockReader {
public:
    explicit BlockReader(const BlockCodes &codes) : codes_(codes) {}
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    // The file to read: its stream, its length in bytes and its byte order.
    // A different stream forgets the block.
    void SetFile(std::FILE *stream, uint64_t length, ByteOrder order = ByteOrder::Little);
    // The caller's buffer as the block (size bytes); a different buffer
    // forgets the block.
    void UseBuffer(uint8_t *buffer, size_t size);
    // A vector the reader grows as requests need (up to `limit` bytes) as
    // the block; a different vector forgets the block.
    void UseStorage(std::vector<uint8_t> *storage, size_t limit);
    // Forgets what the block holds.
    void Forget() { held_ = 0; }

    // Makes file bytes [pos, pos + n) available and points *p at them:
    // from the block when it holds them, else by one read of exactly those
    // bytes. 0 or a code (range, seek, read, room).
    int Fetch(uint64_t pos, size_t n, const uint8_t **p);
    // As Fetch, but a read takes [from, from + want) (from <= pos, the
    // stretch cut at the end of the file, never shorter than up to
    // pos + n), so that neighbouring requests cost no read.
    int FetchAround(uint64_t pos, size_t n, uint64_t from, size_t want, const uint8_t **p);
    // Reads file bytes [pos, pos + n) straight into dst (no block involved):
    // for documents and other bytes read once. 0 or a code.
    int ReadInto(uint64_t pos, void *dst, size_t n);

    bool Holds(uint64_t pos, size_t n) const;
    ByteOrder order() const { return order_; }
    std::FILE *stream() const { return stream_; }
    uint64_t length() const { return length_; }
    // What the block holds: file position of its first byte, bytes held,
    // the block's memory.
    uint64_t start() const { return start_; }
    size_t held() const { return held_; }
    const uint8_t *data() const { return Block(); }

private:
    const uint8_t *Block() const;
    bool Current() const;

    BlockCodes codes_;
    std::FILE *stream_ = nullptr;
    uint64_t length_ = 0;
    ByteOrder order_ = ByteOrder::Little;
    uint8_t *buffer_ = nullptr;
    size_t bufferSize_ = 0;
    std::vector<uint8_t> *storage_ = nullptr;
    size_t limit_ = 0;
    uint64_t generation_ = 0;  // ClosedStreamCount when the block was read
    uint64_t start_ = 0;
    size_t held_ = 0;
};

}  // namespace rt

#endif  // RT_STORAGE_BLOCKREAD_H
