// search.cc - key search in a prefix's index (see search.h).
//
// The descent reads one block per level through the index buffer (one read
// each, none when the block is there already) and scans it in collation
// order with the key brought into collation form once. The walks over equal
// lines before and after the hit go line by line, served from the block in
// the buffer, and ask the cancel function every 64 lines.
#include "storage/search.h"

#include <cstring>
#include <string>

#include "platform/hooks.h"
#include "platform/text.h"
#include "retrieval/retrieval.h"
#include "storage/idxline.h"

namespace rt {

namespace {

// Where a descent ended on the leaf level.
struct Reached {
    uint32_t line = 0;  // 1-based leaf line; 0 = before the first line
    int cmp = 0;        // key compared with that line's key
};

int CmpLine(const CollKey &key, const uint8_t *line, const IdxView &v) {
    CollKey lk;
    MakeCollKey(v.cmpTab, LineKeyCompared(line, v), &lk);
    return CmpCollKeys(key, lk);
}

void CopyKeyText(const uint8_t *line, const IdxView &v, char *dest, size_t size) {
    std::string_view k = LineKeyText(line, v);
    size_t n = k.size() < size - 1 ? k.size() : size - 1;
    std::memcpy(dest, k.data(), n);
    dest[n] = '\0';
}

// Makes line i (1-based) of the block at firstLine of level L the current one.
void SetCurrent(SearchState &st, const IdxView &v, int level, uint64_t blockPos,
                uint32_t firstLine, uint32_t lines, uint32_t i, const uint8_t *line) {
    st.level = level;
    st.blockPos = uint32_t(blockPos);
    st.blockFirstLine = firstLine;
    st.blockLineCount = lines;
    st.blockLine = i;
    CopyKeyText(line, v, st.curKey, sizeof st.curKey);
    st.curCount = LineCount(line, v);
    st.curPos = LinePos(line, v);
}

// Walks down the levels with key k. firstKey: the first key of a search
// (moves on to the next block when k lies beyond a leaf block); otherwise the
// second key of a range (steps back to the last line not above k). Sets
// st.found: in a range search for the first key, that k does not lie beyond
// the last key; else that the line reached equals k.
int Descend(SearchState &st, const IdxView &v, const CollKey &k, bool firstKey, bool range,
            Reached *out) {
    const PrefixRecord &r = v.rec;
    const uint32_t len = r.lineLen;
    const int leaf = r.levels - 1;
    *out = Reached{};
    st.found = 0;
    if (uint64_t(r.blockLines) * len > v.bufSize) return RT_PfxBufSize;
    uint64_t blockPos = r.levelPos[0];
    for (int level = 0; level < r.levels; ++level) {
        if (IsCanceled()) return RT_EmptyOrder;
        const uint32_t count = r.lineCount[level];
        if (count == 0) return 0;  // an empty index: no line reached
        // The block must start on a line of this level.
        if (blockPos < r.levelPos[level] || (blockPos - r.levelPos[level]) % len != 0)
            return RT_ReadPfx;
        uint64_t firstLine64 = (blockPos - r.levelPos[level]) / len + 1;
        if (firstLine64 > count) return RT_ReadPfx;
        uint32_t firstLine = uint32_t(firstLine64);
        uint32_t m = std::min<uint32_t>(count - firstLine + 1, r.blockLines);
        const uint8_t *lines;
        int rc = FetchLines(st, v, level, firstLine, m, &lines);
        if (rc != 0) return rc;

        uint32_t i = 1;
        int c = CmpLine(k, lines, v);
        while (i < m && c > 0) {
            ++i;
            c = CmpLine(k, lines + uint64_t(i - 1) * len, v);
        }
        if (level < leaf) {
            if (c < 0 && i > 1) --i;
            const uint8_t *line = lines + uint64_t(i - 1) * len;
            SetCurrent(st, v, level, blockPos, firstLine, m, i, line);
            blockPos = LinePos(line, v);
            continue;
        }

        // Leaf level.
        if (firstKey && i == m && c > 0 && uint64_t(firstLine) + m - 1 < count) {
            // k lies between this block and the next: take the next block's first line.
            blockPos += uint64_t(m) * len;
            firstLine += m;
            m = std::min<uint32_t>(count - firstLine + 1, r.blockLines);
            rc = FetchLines(st, v, level, firstLine, m, &lines);
            if (rc != 0) return rc;
            i = 1;
            c = CmpLine(k, lines, v);
        }
        if (!firstKey && c < 0) {
            --i;
            if (i == 0 && firstLine > 1) {
                // Step back into the previous block of the level.
                uint32_t prevFirst = firstLine > r.blockLines ? firstLine - r.blockLines : 1;
                m = firstLine - prevFirst;
                firstLine = prevFirst;
                blockPos = r.levelPos[level] + uint64_t(firstLine - 1) * len;
                rc = FetchLines(st, v, level, firstLine, m, &lines);
                if (rc != 0) return rc;
                i = m;
            }
            if (i == 0) {
                // No line left: before the first key of the index.
                st.level = level;
                st.blockPos = uint32_t(blockPos);
                st.blockFirstLine = firstLine;
                st.blockLineCount = m;
                st.blockLine = 0;
                std::strcpy(st.curKey, " ");
                st.curCount = 0;
                st.curPos = 0;
                out->line = 0;
                out->cmp = -1;
                return 0;
            }
            c = CmpLine(k, lines + uint64_t(i - 1) * len, v);
        }
        SetCurrent(st, v, level, blockPos, firstLine, m, i, lines + uint64_t(i - 1) * len);
        st.found = (range && firstKey) ? (c <= 0) : (c == 0);
        out->line = firstLine + i - 1;
        out->cmp = c;
    }
    return 0;
}

void EmptyRange(SearchState &st) {
    st.firstLine = 1;
    st.lastLine = 0;
    st.lineCount = 0;
    st.firstPos = st.firstCount = st.lastPos = st.lastCount = 0;
}

// The key of leaf line `line` as compared, in collation form.
int LineKey(SearchState &st, const IdxView &v, uint32_t line, CollKey *k, const uint8_t **p) {
    int rc = FetchLeafLine(st, v, line, p);
    if (rc != 0) return rc;
    MakeCollKey(v.cmpTab, LineKeyCompared(*p, v), k);
    return 0;
}

}  // namespace

int Search(ClientData *dt, int32_t prefix, int mode) {
    if (dt == nullptr) return RT_FNotOpen;
    SearchState &st = dt->search;
    st.prefix = prefix;
    st.found = 0;
    EmptyRange(st);
    IdxView v;
    int rc = MakeIdxView(dt, prefix, &v);
    if (rc != 0) return rc;
    const bool range = st.rangeFlag != 0;
    const uint32_t leafCount = v.rec.lineCount[v.rec.levels - 1];

    st.key1[kKeyArea - 1] = '\0';
    st.key2[kKeyArea - 1] = '\0';
    ScanOffBlanks(st.key1);
    if (range) ScanOffBlanks(st.key2);
    // The keys are compared in the stored form they arrive in (the query
    // layer converts typed values before the relation adds its bytes).
    CollKey k1;
    MakeCollKey(v.cmpTab, st.key1, &k1);

    Reached r1;
    if ((rc = Descend(st, v, k1, true, range, &r1)) != 0) return rc;
    uint32_t line = r1.line;
    const uint8_t *p = nullptr;
    CollKey key, other;
    if (st.found && line >= 1) {
        // Take the first of several lines equal to the one found.
        if ((rc = LineKey(st, v, line, &key, &p)) != 0) return rc;
        for (uint32_t walked = 1; line > 1; ++walked) {
            if (walked % 64 == 0 && IsCanceled()) return RT_EmptyOrder;
            const uint8_t *q;
            if ((rc = LineKey(st, v, line - 1, &other, &q)) != 0) return rc;
            if (CmpCollKeys(other, key) != 0) break;
            --line;
        }
        if ((rc = FetchLeafLine(st, v, line, &p)) != 0) return rc;
        CopyKeyText(p, v, st.foundKey, sizeof st.foundKey);
    }

    uint32_t endLine = 0;  // the line whose equals extend the access-list data
    if (!range) {
        if ((st.found || mode != kSearchHits) && line >= 1) {
            if ((rc = FetchLeafLine(st, v, line, &p)) != 0) return rc;
            st.firstLine = line + 1;
            st.lastLine = leafCount + 1;
            st.firstPos = st.lastPos = LinePos(p, v);
            st.firstCount = st.lastCount = LineCount(p, v);
            st.found = 1;
            endLine = line;
        } else {
            st.found = 0;
        }
    } else if (st.found && line >= 1) {
        if ((rc = FetchLeafLine(st, v, line, &p)) != 0) return rc;
        st.firstLine = line + 1;
        st.firstPos = LinePos(p, v);
        st.firstCount = LineCount(p, v);
        CollKey k2;
        MakeCollKey(v.cmpTab, st.key2, &k2);
        Reached r2;
        if ((rc = Descend(st, v, k2, false, range, &r2)) != 0) return rc;
        st.lastPos = st.curPos;
        st.lastCount = st.curCount;
        if (r2.line < line || st.lastPos < st.firstPos) {
            EmptyRange(st);
            st.found = 0;
        } else {
            st.lastLine = r2.line + 1;
            st.found = 1;
            endLine = r2.line;
        }
    } else {
        st.found = 0;
    }
    if (!st.found) EmptyRange(st);
    st.lineCount = st.lastLine + 1 - st.firstLine;

    if (st.lineCount != 0 && endLine >= 1) {
        // Every line equal to the last key reached joins the access-list
        // data; in a range search it joins the hit range as well, so that
        // the range's lines are exactly those whose lists are loaded.
        if ((rc = LineKey(st, v, endLine, &key, &p)) != 0) return rc;
        uint32_t last = endLine;
        for (uint32_t j = endLine + 1, walked = 1; j <= leafCount; ++j, ++walked) {
            if (walked % 64 == 0 && IsCanceled()) return RT_EmptyOrder;
            if ((rc = LineKey(st, v, j, &other, &p)) != 0) return rc;
            if (CmpCollKeys(other, key) != 0) break;
            st.lastPos = LinePos(p, v);
            st.lastCount = LineCount(p, v);
            last = j;
        }
        if (range) {
            st.lastLine = last + 1;
            st.lineCount = st.lastLine + 1 - st.firstLine;
        }
    }
    return 0;
}

}  // namespace rt
