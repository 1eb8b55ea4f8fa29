// format.h - formatted document text: which fields, in which order, with
// which labels, blank lines, margins and widths.
//
// Two forms share the field settings and the line layout (layout.h):
//  - the whole-document text built from a loaded document record, first
//    measured and then written into a buffer (FormatDocument, used by GetDoc);
//  - the windowed text built from a document's field list, of which only the
//    characters numbered a..b are written (FormatWindow, used by
//    ShowFormated).
// Both read the field values through a FieldSource, so the layout rules are
// independent of how a record is stored.
#ifndef RT_DOCUMENT_FORMAT_H
#define RT_DOCUMENT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace rt {

// Field settings that the layout uses (from the field table of the database).
struct FieldStyle {
    const char *label = nullptr;
    uint32_t labelLen = 0;
    int32_t lineWidth = 0;
    int32_t showLabel = 0;
    int32_t linesBefore = 0;
    int32_t margin = 0;
    int32_t linesAfterLabel = 0;
};

// Database-wide settings of the layout.
struct DocFormat {
    uint32_t fieldCount = 0;
    const char *docHeader = nullptr;  // null when the database has none
    bool showEmptyFields = false;     // EMPTYFLD
    int32_t fieldLenBytes = 0;        // FIELDLEN: leading characters dropped from every value line
};

// Where the formatting finds a document's field values.
class FieldSource {
public:
    virtual ~FieldSource() = default;
    virtual FieldStyle Style(uint32_t field) const = 0;
    virtual bool Hidden(uint32_t field) const = 0;
    // The value of a field (1-based). Returns false when the record has no
    // such field (code 0), or a result code through *code on failure.
    virtual bool Value(uint32_t field, std::string_view *value, int *code) = 0;
    // Output conversion of a non-empty value; 0 with the converted text, or a
    // result code. The default passes the value unchanged.
    virtual int Convert(uint32_t field, std::string_view value, std::string_view *converted) {
        *converted = value;
        return 0;
    }
};

// A field list request as the caller passes it: null, or a 16-bit count n
// followed by n 16-bit entries in machine order (read without alignment).
// A null request stands for the header line (when there is a header) and
// every field from 1 to fieldCount.
class FieldRequest {
public:
    FieldRequest(const void *request, const DocFormat &fmt);
    uint32_t size() const { return count_; }
    uint16_t operator[](uint32_t i) const;

private:
    const uint8_t *entries_ = nullptr;
    uint32_t count_ = 0;
    bool header_ = false;
};

inline constexpr uint16_t kEmptyLineEntry = 0xFFFF;
inline constexpr uint16_t kHeaderEntry = 0;

// Output of the whole-document text: writes into a buffer of `capacity`
// bytes, or, with a null buffer, only counts. Writes never pass the capacity;
// a text that does not fit sets overflow().
class DocSink {
public:
    DocSink(char *out, size_t capacity) : out_(out), cap_(out ? capacity : 0) {}
    bool counting() const { return out_ == nullptr; }
    size_t size() const { return size_; }
    uint32_t lines() const { return lines_; }
    bool overflow() const { return overflow_; }

    void Put(char c) {
        if (out_) {
            if (size_ >= cap_) {
                overflow_ = true;
                return;
            }
            out_[size_] = c;
        }
        ++size_;
    }
    void TakeBack(size_t n) { size_ = n > size_ ? 0 : size_ - n; }
    void LineEnd() {
        Put('\r');
        Put('\n');
        ++lines_;
    }
    void Blanks(size_t n) {
        for (size_t i = 0; i < n; ++i) Put(' ');
    }
    void Text(const char *p, size_t n) {
        if (out_ == nullptr) {
            size_ += n;
        } else if (size_ <= cap_ && n <= cap_ - size_) {
            std::memcpy(out_ + size_, p, n);  // all of it fits: as n Puts
            size_ += n;
        } else {
            for (size_t i = 0; i < n; ++i) Put(p[i]);
        }
    }
    // Adds n bytes to the count without writing (measuring only).
    void Count(size_t n) { size_ += n; }

private:
    char *out_;
    size_t cap_;
    size_t size_ = 0;
    uint32_t lines_ = 0;
    bool overflow_ = false;
};

// Output of the windowed text: characters are numbered from 1; only those
// numbered first..last are written, each followed by a zero byte, while more
// than one byte of the size is left. Taking back a character removes it from
// the output only when it was written.
class WindowSink {
public:
    WindowSink(char *out, uint64_t first, uint64_t last, size_t size)
        : out_(out), first_(first < 1 ? 1 : first), last_(last), size_(size) {
        if (out_ && size_ > 0) out_[0] = '\0';
    }
    uint64_t count() const { return count_; }
    size_t written() const { return written_; }

    void Put(char c) {
        ++count_;
        if (out_ && count_ >= first_ && count_ <= last_ && size_ - written_ > 1 &&
            count_ == first_ + written_) {
            out_[written_] = c;
            out_[written_ + 1] = '\0';
            ++written_;
        }
    }
    void TakeBack(size_t n) {
        for (; n > 0 && count_ > 0; --n) {
            if (written_ > 0 && count_ == first_ + written_ - 1) out_[--written_] = '\0';
            --count_;
        }
    }
    void LineEnd() {
        Put('\r');
        Put('\n');
    }
    void Blanks(size_t n) {
        for (size_t i = 0; i < n; ++i) Put(' ');
    }
    void Text(const char *p, size_t n) {
        // All n characters inside the window, in step with the output and
        // with room for them and the zero byte: as n Puts.
        if (out_ && n > 0 && count_ + 1 >= first_ && count_ + 1 == first_ + written_ && count_ + n <= last_ &&
            written_ + n < size_) {
            std::memcpy(out_ + written_, p, n);
            written_ += n;
            out_[written_] = '\0';
            count_ += n;
            return;
        }
        for (size_t i = 0; i < n; ++i) Put(p[i]);
    }

private:
    char *out_;
    uint64_t first_, last_;
    size_t size_;
    uint64_t count_ = 0;
    size_t written_ = 0;
};

// The whole-document text of the fields named by the request, into the sink
// (measuring when the sink counts). Ends the text with two zero bytes when
// writing and adds 1 to the count when measuring. Returns 0 or the first
// result code met (a failed value lookup or output conversion).
int FormatDocument(const DocFormat &fmt, FieldSource &src, const FieldRequest &req, DocSink &out);

// The windowed text of the fields named by the request, into the sink,
// ending with a zero character. Returns 0 or the first result code met.
int FormatWindow(const DocFormat &fmt, FieldSource &src, const FieldRequest &req, WindowSink &out);

}  // namespace rt

#endif  // RT_DOCUMENT_FORMAT_H
