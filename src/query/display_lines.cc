// display_lines.cc - runs of consecutive leaf lines for the index display
// (see display_lines.h).
//
// The index readers (storage/idxline.h) serve a line from the index file's
// buffer whenever the buffer holds the whole block around it. A run is
// therefore fetched as many whole blocks at a time as the buffer takes, and
// each line is then loaded with LoadIdxLine / LoadIdxLineForOut, which find
// it in the buffer: the line's text, count and output conversion are exactly
// theirs, and a run costs one read per buffer-full of blocks.
#include "query/display_lines.h"

#include <algorithm>
#include <cstring>

#include "retrieval/retrieval.h"
#include "storage/gdata.h"
#include "storage/idxline.h"

namespace rt {

DisplayReadStats gDisplayReads;

namespace {

// Notes a read when the buffer's contents changed since `before`.
struct CacheMark {
    uint64_t start;
    uint32_t len;
    const uint8_t *buf;
};
CacheMark Mark(const SearchState &st) {
    return {st.lines.start(), uint32_t(st.lines.held()), st.lines.data()};
}
void CountIfRead(const SearchState &st, const CacheMark &before) {
    const CacheMark now = Mark(st);
    if (now.len != 0 && (now.start != before.start || now.len != before.len || now.buf != before.buf)) {
        ++gDisplayReads.reads;
        gDisplayReads.bytes += now.len;
    }
}

}  // namespace

uint32_t DisplayLeafLines(int prefix) {
    const GData *g = lpGData;
    if (g == nullptr || prefix < 0 || prefix >= g->prefixCount || prefix >= kMaxPrefixes) return 0;
    const PrefixRecord &r = g->prefixes[prefix].rec;
    if (r.levels < 1 || r.levels > 4) return 0;
    return r.lineCount[r.levels - 1];
}

int ReadDisplayLines(ClientData *dt, int prefix, uint32_t first, uint32_t n, bool forOutput,
                     uint32_t textSize, DisplayLineSink sink, void *ctx) {
    if (n == 0) return 0;
    if (dt == nullptr || lpGData == nullptr || prefix < 0 || prefix >= lpGData->prefixCount)
        return RT_RdSeekPfx;
    if (textSize < 1 || textSize > 256) textSize = 256;
    SearchState &st = dt->search;
    st.prefix = prefix;
    IdxView v;
    if (int rc = MakeIdxView(dt, prefix, &v); rc != 0) return rc;
    const int leaf = v.rec.levels - 1;
    const uint32_t count = v.rec.lineCount[leaf];
    const uint32_t len = v.rec.lineLen;
    if (first < 1 || first > count || n > count - first + 1) return RT_ReadPfx;

    // Blocks as the line readers see them, and how many fit the buffer.
    const uint32_t block = std::min<uint32_t>(v.rec.blockLines, v.bufSize / len);
    if (block == 0) return RT_PfxBufSize;
    const uint32_t perFetch = v.bufSize / len / block * block;
    const uint64_t inFile =
        v.fileLength > v.rec.levelPos[leaf] ? (v.fileLength - v.rec.levelPos[leaf]) / len : 0;

    char text[256];
    uint32_t line = first;
    const uint32_t end = first + n - 1;
    while (line <= end) {
        // Whole blocks from the one holding `line`, cut at the end of the
        // level and of the file; a line beyond the file is left to the line
        // reader, which reports it.
        const uint32_t from = (line - 1) / block * block + 1;
        uint64_t to = std::min<uint64_t>(uint64_t(from) + perFetch - 1, count);
        to = std::min<uint64_t>(to, inFile);
        if (to >= line) {
            const CacheMark before = Mark(st);
            const uint8_t *p;
            if (int rc = FetchLines(st, v, leaf, from, static_cast<uint32_t>(to - from + 1), &p); rc != 0)
                return rc;
            CountIfRead(st, before);
        } else {
            to = line;
        }
        const uint32_t stop = static_cast<uint32_t>(std::min<uint64_t>(to, end));
        for (; line <= stop; ++line) {
            const CacheMark before = Mark(st);
            text[0] = 0;
            const int rc = forOutput ? LoadIdxLineForOut(dt, line, text, textSize)
                                     : LoadIdxLine(dt, line, text, textSize);
            CountIfRead(st, before);
            if (rc != 0) return rc;
            text[textSize - 1] = 0;
            DisplayLine out;
            out.number = line;
            out.text = text;
            out.count = st.curCount;
            out.position = st.curPos;
            if (int src = sink(out, ctx); src != 0) return src;
        }
    }
    return 0;
}

}  // namespace rt
