// display_lines.h - runs of consecutive leaf lines of a prefix's index for
// the index display and the absolute index listing.
//
// A window of the index display is a run of consecutive leaf lines. The run
// is fetched into the index file's buffer as many whole blocks at a time as
// the buffer holds, and every line is then loaded by the index line readers
// (storage/idxline.h) from the buffer: per line the caller sees exactly what
// LoadIdxLine or LoadIdxLineForOut give, at the cost of one read per
// buffer-full instead of one per block or line.
#ifndef RT_QUERY_DISPLAY_LINES_H
#define RT_QUERY_DISPLAY_LINES_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

// One leaf line as handed to a sink.
struct DisplayLine {
    uint32_t number;    // 1-based leaf line number
    const char *text;   // zero-terminated key text (raw or output form)
    uint32_t count;     // number of documents of the key (24-bit)
    uint32_t position;  // position of its access list
};

// Receives the lines of a run in order; a non-zero result stops the run and
// becomes its result.
using DisplayLineSink = int (*)(const DisplayLine &line, void *ctx);

// Reads leaf lines first..first+n-1 (1-based) of prefix `prefix` and hands
// each to sink. With forOutput the text is in output form: the prefix's
// FormatOutput conversion (if any) of the key into a text of at most
// textSize - 1 characters; else the raw key text (cut to textSize - 1).
// textSize is 1..256. The prefix becomes dt's current prefix; after each
// line dt->search.curCount and curPos hold that line's count and position.
// Results: 0, the sink's result, RT_RdSeekPfx for a prefix outside the
// table, and the codes of the line readers: RT_ReadPfx (a line outside the
// leaf level or the file, a failed read), RT_RdSeekPfx, RT_FNotOpen,
// RT_PfxBufSize, RT_IndexOutputConv (the plug-in failed for a line).
int ReadDisplayLines(ClientData *dt, int prefix, uint32_t first, uint32_t n, bool forOutput,
                     uint32_t textSize, DisplayLineSink sink, void *ctx);

// Number of leaf lines (keys) of a prefix, 0 for a bad prefix index.
uint32_t DisplayLeafLines(int prefix);

// Reads of the index file made by ReadDisplayLines (a read is counted when
// the buffer's contents change), for benchmarks and tests. Process-wide,
// never reset.
struct DisplayReadStats {
    uint64_t reads = 0;
    uint64_t bytes = 0;
};
extern DisplayReadStats gDisplayReads;

}  // namespace rt

#endif  // RT_QUERY_DISPLAY_LINES_H
