// input.h - readers of the builder's record files: the tagged text format
// (records separated by blank lines, lines "Name: value", continuation lines
// beginning with a blank or a tab) and JSON Lines (one object per line with
// string or number values). Values are handed on in UTF-8.
#ifndef RT_BUILD_INPUT_H
#define RT_BUILD_INPUT_H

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

// Called once per record; returning false stops the reading (the caller
// keeps its own error).
using RecordFn = std::function<bool(const RawRecord &)>;

// Reads tagged text. Returns false with a message on a malformed line
// (a line without a colon, a continuation line before any field) or when
// fn stops the reading (message then left empty).
// lineBase and offsetBase are the lines and bytes of the file before text,
// for a file read in pieces that each end at a record boundary.
bool ReadTaggedRecords(std::string_view text, const std::string &source, const RecordFn &fn,
                       std::string *error, size_t lineBase = 0, size_t offsetBase = 0);

// Reads JSON Lines: every non-empty line one object whose values are
// strings or numbers (null values are skipped, true and false are kept as
// the words). Returns false with a message on malformed input.
bool ReadJsonLines(std::string_view text, const std::string &source, const RecordFn &fn,
                   std::string *error, size_t lineBase = 0, size_t offsetBase = 0);

// Reads the records of the file at path in pieces of about piece bytes,
// each ending at a record boundary (a piece grows for a longer record), so
// that only a piece is in memory at a time. RawRecord::offset counts from
// the start of the file.
bool ReadRecordFile(const std::string &path, bool jsonLines, size_t piece, const RecordFn &fn,
                    std::string *error);

// Length of the longest beginning of text that ends at a record boundary
// (after a blank line for tagged text, after a line end for JSON Lines); 0
// when text holds no boundary.
size_t RecordBoundary(std::string_view text, bool jsonLines);

}  // namespace rt::build

#endif  // RT_BUILD_INPUT_H
