// answer.h - what the sub-commands SHOW, DISP and ABSX share: the flags
// their options set, reading the settings file, calling the library with
// optional tracing, the framing of records in an answer and the error reply.
//
// Every answer goes to standard output, which the server keeps unbuffered;
// the functions here therefore hand whole lines and whole records to one
// write each instead of writing byte by byte.
#ifndef RT_SERVER_ANSWER_H
#define RT_SERVER_ANSWER_H

#include <cstddef>
#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt::server {

// Size of every value buffer read from the settings file.
constexpr int kSettingSize = 16384;

// Flags of one sub-command, set only while its options are parsed. Each
// sub-command keeps its own record; it lives until the process ends.
struct CommandFlags {
    bool debug = false;    // -d toggles: trace every library call
    uint16_t charSet = 1;  // character set for CmdInit: 1 ANSI, 0 OEM (-o)
    bool verbose = false;  // -v: the error reply carries the verbose text
    bool html = false;     // -t: record texts as HTML entity text
    bool utf8 = false;     // settings key charset=utf-8: texts in and out in UTF-8
    uint16_t textSet = 1;  // with utf8: the set of the library's texts (the database's once open)
};

// Prepares getopt for a sub-command's words: parsing starts at word 1 and
// getopt itself prints nothing (the sub-command writes its own message).
void ResetOptionParsing();

// Reads `key` of section "all" of the settings file `file` into `buffer`
// of `size` bytes (zero-filled after the text). Without a file the default
// is taken.
void ReadSetting(const char *file, const char *key, const char *def, char *buffer, int size);

// Writes "<word>: unknown option '<c>'" and the usage text to standard
// error and ends the process with status 1.
[[noreturn]] void UnknownOption(const char *word, int c, void (*usage)(const char *word));

// Limits of the numbers of -n, -c and "multi": a start is a position in a
// list of at most 2^32 - 1 hits or entries; a negative count means all.
constexpr long long kLargestPosition = 4294967295LL;
constexpr long long kSmallestCount = -2147483648LL;

// The number `value` of option `option` (or, when option is 0, of the
// settings key `value` came from, named by `what`): a whole decimal number
// from `min` to `max`. Anything else (no digits, trailing characters, out of
// range) writes "<word>: -<option> <value>: ..." saying what is allowed and
// the usage text to standard error and ends with status 1; a value is never
// wrapped or cut to fit.
long long NumberOption(const char *word, int option, const char *what, const char *value, long long min,
                       long long max, void (*usage)(const char *word));

// Writes the usage text to standard error and ends with status 1.
[[noreturn]] void UsageExit(const char *word, void (*usage)(const char *word));

// Writes a revision line to standard error.
void WriteRevision(const char *line);

// Writes a message (printf format) to standard error after flushing what
// the answer has buffered on standard output, so that a gateway that
// merges the two streams sees everything in the order it was written.
void Complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Calls RTFunction(3, operation, block) and returns the service result. In
// debug mode the block is dumped under "<title>:" before the call, and
// "returns <result>" and a second dump follow it.
uint32_t CallLibrary(uint16_t operation, const char *title, ParmStruct *block, const CommandFlags &flags);

// Writes one line: the text and a newline.
void WriteLine(const char *text);

// Writes one record of an answer: its marker line ("<!--DOC 3-->"), then
// `n` bytes of `text` without carriage returns, each byte as it is or, with
// HTML transformation, as its entity text (in UTF-8 mode: converted into
// UTF-8, markup characters escaped), then a newline. `prefix` (may be null)
// stands before the text on its first line unchanged.
void WriteRecord(const char *marker, int64_t number, const char *prefix, const char *text, size_t n,
                 const CommandFlags &flags);

// The error reply after a library call failed: the heading line (empty
// when null), then three lines "-1" and the verbose error text (with -v) or
// three lines "0". The database is closed before the process ends with
// status 1, so that no temporary file of the library stays behind.
[[noreturn]] void ErrorReply(const char *heading, uint16_t operation, uint32_t serviceResult,
                             const ParmStruct &block, const CommandFlags &flags);

}  // namespace rt::server

#endif  // RT_SERVER_ANSWER_H
