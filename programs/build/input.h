// input.h - readers of the builder's record files: the tagged text format
// (records separated by blank lines, lines "Name: value", continuation lines
// beginning with a blank or a tab) and JSON Lines (one object per line with
// string or number values). Values are handed on in UTF-8.
#ifndef RT_BUILD_INPUT_H
#define RT_BUILD_INPUT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt::build {

// One input record: its (name, value) pairs in input order and where it
// starts. A continuation line is joined to its value with a carriage
// return (the line end kept inside a stored value).
struct RawRecord {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t line = 0;    // 1-based line of the record's first line
    size_t offset = 0;  // byte offset of the end of the record in the text
};

// What one record may hold, checked while it is read so that a record too
// large for any document is refused before it is held whole (a long line
// or a record of millions of fields never grows the reader's memory past
// these bounds).
struct ReadLimits {
    size_t maxRecordBytes = SIZE_MAX;  // bytes of input text of one record
    size_t maxFields = SIZE_MAX;       // field lines (tagged) or members (JSON) of one record
    size_t maxNames = SIZE_MAX;        // different field names in one record
    size_t largestDocument = 0;        // for the message: what a document holds (0: not said)
};

// The limits for records of documents of at most `largestDocument` bytes:
// the input of a record may be six times as long (a JSON escape "\u00e9"
// stands for one byte of the document), plus room for field names; a record
// may have at most kMaxRecordFields field lines.
inline constexpr size_t kMaxRecordFields = 65536;
ReadLimits RecordLimitsFor(size_t largestDocument);

// Called once per record; returning false stops the reading (the caller
// keeps its own error).
using RecordFn = std::function<bool(const RawRecord &)>;

// Reads tagged text. Returns false with a message on a malformed line
// (a line without a colon, a continuation line before any field) or when
// fn stops the reading (message then left empty).
// lineBase and offsetBase are the lines and bytes of the file before text,
// for a file read in pieces that each end at a record boundary.
bool ReadTaggedRecords(std::string_view text, const std::string &source, const RecordFn &fn,
                       std::string *error, size_t lineBase = 0, size_t offsetBase = 0,
                       const ReadLimits &limits = {});

// Reads JSON Lines: every non-empty line one object whose values are
// strings or numbers (null values are skipped, true and false are kept as
// the words). Returns false with a message on malformed input.
bool ReadJsonLines(std::string_view text, const std::string &source, const RecordFn &fn,
                   std::string *error, size_t lineBase = 0, size_t offsetBase = 0, const ReadLimits &limits = {});

// Reads the records of the file at path in pieces of about piece bytes,
// each ending at a record boundary (a piece grows for a longer record), so
// that only a piece is in memory at a time; a record longer than
// limits.maxRecordBytes is refused as soon as that much of it has been
// read. RawRecord::offset counts from the start of the file.
bool ReadRecordFile(const std::string &path, bool jsonLines, size_t piece, const RecordFn &fn,
                    std::string *error, const ReadLimits &limits = {});

// Length of the longest beginning of text that ends at a record boundary
// (after a blank line for tagged text, after a line end for JSON Lines); 0
// when text holds no boundary.
size_t RecordBoundary(std::string_view text, bool jsonLines);

}  // namespace rt::build

#endif  // RT_BUILD_INPUT_H
