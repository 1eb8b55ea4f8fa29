// display.h - the index display: browse the index of one prefix around a key.
//
// Display0 positions a list of index lines: it parses a start key written as
// one term of the query language (in display mode), prepares it, searches
// the prefix's index in list mode and reports how many lines the list has
// and how well its first line matches the key. DisplayMatch1 then copies any
// window of that list into a caller's buffer, each line as its key text in
// output form, a zero byte and its document count as a 4-byte number in the
// machine's order, the window ended by two zero bytes.
//
// Between the two calls the list lives on as the display state gDisplay
// (below); only a successful Display0 writes it, so a failed one leaves the
// previous list in place.
//
// Windows are read a span of lines at a time from the index file (see
// display_lines.h), never one positioned read per line.
#ifndef RT_QUERY_DISPLAY_H
#define RT_QUERY_DISPLAY_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

// The list of the last successful Display0: its prefix, the index line
// (1-based plus 1) it starts at and its number of lines. Process-wide (one
// client per process); all zero until the first Display0.
struct DisplayState {
    uint32_t prefix;
    uint32_t start;
    uint32_t count;
};
extern DisplayState gDisplay;

// The value of notExact that asks Display0 to step back to the line before
// the key's place when the key itself is not in the index.
constexpr uint32_t kDisplayStepBack = 0xFFFFFFFF;

// Size each line of a window is read with (key text in output form and its
// zero byte).
constexpr uint32_t kDisplayLineSize = 256;

// Longest start key text Display0 takes (the dispatcher's limit for a key
// expression).
constexpr uint32_t kDisplayKeyLimit = 4096;

// The caller's record of both operations.
struct DisplayInfo {
    uint16_t result;     // out: the result code
    uint32_t count;      // Display0 out: number of lines in the list
    uint32_t notExact;   // Display0 in: kDisplayStepBack asks for the step back;
                         // out: 0 when the first listed line equals the key
    uint32_t notPrefix;  // Display0 out: 0 when the first listed line begins with the key
    uint32_t firstPos;   // DisplayMatch1 in: first line wanted, counted from 0
    uint32_t lastPos;    // DisplayMatch1 in: last line wanted
    char *buffer;        // DisplayMatch1 in: where the lines go; null after a read failure
};

// Positions the list at the start key `text` (zero-terminated; at most
// kDisplayKeyLimit characters, a longer text gives RT_IllPara). The text is
// not changed: blanks are stripped from a copy. On success the display state
// of dt is set. Returns the result code, also stored in info->result.
int Display0(ClientData *dt, char *text, DisplayInfo *info);

// Copies the window firstPos..lastPos of the list into info->buffer. The
// buffer must hold (lineLen + 1) x 2 x n + 3 bytes for a window of n lines;
// larger windows than dt->displayBufSize allows are refused with
// RT_2ManyRecs before anything is read. Lines converted for output are cut
// so that the window (with the six closing zero bytes of the adapter) stays
// within that size; a line with no room left ends the window with
// RT_2ManyRecs. Returns the result code, also stored in info->result.
int DisplayMatch1(ClientData *dt, DisplayInfo *info);

// Worst-case size of a window of n lines of lineLen bytes:
// (lineLen + 1) x 2 x n + 3, computed without overflow.
uint64_t DisplayWindowBytes(uint32_t lineLen, uint32_t n);

}  // namespace rt

#endif  // RT_QUERY_DISPLAY_H
