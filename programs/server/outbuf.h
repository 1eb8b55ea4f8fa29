// outbuf.h - zeroed output buffers for the texts that the library writes
// into a caller's buffer without being told its size (a formatted document
// for CmdShow, a page of index entries for CmdDisplay1).
//
// A page of index entries has a size known before the call (a bound per
// entry), so DISP asks for exactly that much. A formatted document does not:
// its size is only known inside the library, which grows its own document
// buffer to whatever the document needs (up to 4 GiB). SHOW therefore takes
// a buffer as large as the largest text the library can produce, as a
// reservation of address space: only the pages a document actually fills
// take memory. Behind every buffer lies an inaccessible guard page, so that
// even a faulty write past the end stops the process instead of changing
// other memory.
#ifndef RT_SERVER_OUTBUF_H
#define RT_SERVER_OUTBUF_H

#include <cstddef>

namespace rt::server {

class OutputBuffer {
public:
    OutputBuffer() = default;
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;

    // Makes the buffer `size` zeroed bytes (releasing the one held before).
    // False when the memory or address space cannot be had.
    bool Allocate(size_t size);
    void Release();

    char *data() const { return data_; }
    size_t size() const { return size_; }

private:
    char *data_ = nullptr;
    size_t size_ = 0;    // usable bytes
    size_t mapped_ = 0;  // usable bytes rounded up to pages, plus the guard page
};

// The largest text CmdShow can write: the library's document buffer is at
// most 2^32 - 1 bytes, and the copy includes the text's zero byte.
constexpr size_t kLargestDocumentText = size_t{1} << 32;

}  // namespace rt::server

#endif  // RT_SERVER_OUTBUF_H
