// database_read.cc - the documents and index entries of the open database
// (see database.h): field records, formatted text, index display.
#include <retrieval/retrieval.h>

#include <cstring>

#include "calls.h"
#include "database.h"

namespace cli {

// Reads the document in two calls of CmdShowUnformatted. The first uses a 16-byte probe only to
// learn the stream's full length from b.ul[6]. The second uses a buffer of that length plus one,
// and the size it returns in b.ul[3] bounds the parsing below.
bool Database::Records(uint32_t step, uint32_t position, const std::vector<uint16_t> &fields,
                       std::vector<FieldValue> *out, uint32_t *document, Error *err) {
    // The field choice goes to the library as a count followed by the numbers, so fields {3, 5}
    // are sent as {2, 3, 5}. An empty choice passes a null pointer instead.
    std::vector<uint16_t> list;
    if (!fields.empty()) {
        list.push_back(uint16_t(fields.size()));
        list.insert(list.end(), fields.begin(), fields.end());
    }
    char probe[16];
    ParmStruct b{};
    b.ptr[1] = list.empty() ? nullptr : list.data();
    b.ptr[3] = probe;
    b.ul[0] = step;
    b.ul[1] = position;
    b.ul[3] = sizeof probe;
    b.ul[4] = 0;
    b.ul[5] = sizeof probe - 1;
    uint32_t r = Call(CmdShowUnformatted, &b);
    if (r != RT_NoError) return Fail(r, b, err);
    const uint32_t total = b.ul[6];
    std::vector<char> stream(total + 1);
    b.ptr[3] = stream.data();
    b.ul[3] = total + 1;
    b.ul[4] = 0;
    b.ul[5] = total;
    r = Call(CmdShowUnformatted, &b);
    if (r != RT_NoError) return Fail(r, b, err);
    *document = b.ul[2];
    const uint32_t size = b.ul[3];
    out->clear();
    uint32_t at = 0;
    // Each record is a 2-byte field number and a 4-byte length, followed by the value. The loop
    // stops at field 0, at a header that would not fit, or at a length that runs past the received
    // size.
    while (at + 6 <= size) {
        uint16_t field;
        uint32_t length;
        memcpy(&field, stream.data() + at, 2);
        if (field == 0) break;
        memcpy(&length, stream.data() + at + 2, 4);
        at += 6;
        if (length > size - at) break;
        // The value ends at its zero byte; a carriage return ends a line.
        const char *v = stream.data() + at;
        size_t n = strnlen(v, length);
        std::string raw;
        for (size_t i = 0; i < n; ++i) {
            if (v[i] == '\r') {
                if (i + 1 < n && v[i + 1] == '\n') ++i;
                raw.push_back('\n');
            } else {
                raw.push_back(v[i]);
            }
        }
        while (!raw.empty() && raw.back() == '\n') raw.pop_back();
        FieldValue fv;
        // Numbers outside the described fields still get a name, so field 40 becomes "F40".
        fv.name = field >= 1 && field <= fields_.size() ? fields_[field - 1].name : "F" + std::to_string(field);
        fv.value = ToUtf8(raw.data(), raw.size());
        out->push_back(std::move(fv));
        // Values are padded to an even length, so a 5-byte value moves the cursor on by 6.
        at += length + (length & 1);
    }
    return true;
}

// Formatted text may be longer than one 64 KiB window, so it is read in slices. first is the
// 1-based offset of the next slice and grows by the bytes each call returns. The loop ends on an
// empty slice or once first passes the total in b.ul[6]; 100,000 bytes take calls at offsets 1 and
// 65,537.
bool Database::Formatted(uint32_t step, uint32_t position, const std::vector<uint16_t> &fields, std::string *out,
                         uint32_t *document, Error *err) {
    std::vector<uint16_t> list;
    if (!fields.empty()) {
        list.push_back(uint16_t(fields.size()));
        list.insert(list.end(), fields.begin(), fields.end());
    }
    std::string raw;
    std::vector<char> window(1 << 16);
    uint32_t first = 1;
    for (;;) {
        ParmStruct b{};
        b.ptr[1] = list.empty() ? nullptr : list.data();
        b.ptr[3] = window.data();
        b.ul[0] = step;
        b.ul[1] = position;
        b.ul[3] = uint32_t(window.size());
        b.ul[4] = first;
        b.ul[5] = 0xFFFFFFFF;
        const uint32_t r = Call(CmdShowFormatted, &b);
        if (r != RT_NoError) return Fail(r, b, err);
        *document = b.ul[2];
        raw.append(window.data(), b.ul[3]);
        first += b.ul[3];
        if (b.ul[3] == 0 || first > b.ul[6]) break;
    }
    // Carriage returns are dropped outright, leaving bare "\n" line ends as in Records.
    std::string text;
    for (char c : raw)
        if (c != '\r') text.push_back(c);
    *out = ToUtf8(text.data(), text.size());
    return true;
}

bool Database::BrowseIndex(const std::string &index, const std::string &key, uint32_t count, BrowsePage *out,
                           Error *err) {
    std::string expr;
    // The expression is built in UTF-8 and converted for the database; if the conversion fails,
    // the method returns with err already set.
    if (!FromUtf8(index + "=" + key, &expr, err)) return false;
    ParmStruct b{};
    b.ptr[0] = expr.data();
    // CmdDisplay0 positions the index at key. It reports the index length in b.ul[4] and the
    // number of entries from there on in b.ul[1].
    uint32_t r = Call(CmdDisplay0, &b);
    if (r != RT_NoError) {
        Fail(r, b, err);
        // These two codes mean the name matched no index, so the error is turned into a usage
        // error with a hint.
        if (err->code == RT_EmptyOrder || err->code == P_NoLegalPfx) {
            err->kind = Error::Usage;
            err->message = "The database has no index \"" + index + "\" (see `retrieval info`).";
        }
        return false;
    }
    out->lines = b.ul[4];
    const uint32_t left = b.ul[1];
    // With no entries left, the position is the line count, just past the end.
    out->position = left > 0 ? b.ul[5] : out->lines;
    out->exact = left > 0 && b.ul[3] == 0;
    out->entries.clear();
    const uint32_t n = count < left ? count : left;
    // In pieces: the library lists at most 64,512 bytes of entries per call,
    // which holds 240 entries of the longest index lines (256 characters).
    constexpr uint32_t kPiece = 240;
    // Each entry is its key, a zero byte and a 4-byte document count, so 261 bytes cover a
    // 256-character key. The 6 extra bytes leave room for the closing zero.
    std::vector<char> list(size_t(n < kPiece ? n : kPiece) * 261 + 6);
    for (uint32_t first = 0; first < n; first += kPiece) {
        // For example, n = 500 gives the ranges 0–239, 240–479 and 480–499.
        const uint32_t last = n - first > kPiece ? first + kPiece - 1 : n - 1;
        b = ParmStruct{};
        b.ptr[0] = list.data();
        b.ul[1] = first;
        b.ul[2] = last;
        r = Call(CmdDisplay1, &b);
        if (r != RT_NoError) return Fail(r, b, err);
        const char *at = list.data(), *end = list.data() + list.size();
        // The list ends at an empty key or at the buffer's end; an entry whose count would cross
        // the end is dropped.
        while (at < end && *at != '\0') {
            const size_t len = strnlen(at, size_t(end - at));
            if (at + len + 5 > end) break;
            uint32_t docs;
            memcpy(&docs, at + len + 1, 4);
            out->entries.push_back({ToUtf8(at, len), docs});
            at += len + 5;
        }
    }
    return true;
}

}  // namespace cli
