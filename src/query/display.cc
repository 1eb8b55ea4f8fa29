// display.cc - the index display: Display0 positions the list of index lines
// at a start key, DisplayMatch1 hands out windows of it (see display.h).
#include "query/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"
#include "platform/text.h"
#include "query/display_lines.h"
#include "query/keys.h"
#include "query/query_facts.h"
#include "query/scanner.h"
#include "retrieval/retrieval.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "storage/idxline.h"
#include "storage/search.h"

namespace rt {

DisplayState gDisplay;

namespace {

// Comparison keys hold at most 249 characters.
constexpr size_t kCmpKeySize = 250;

// Compares two collation forms byte by byte as unsigned values: -1, 0, 1.
// An empty text is smaller than a non-empty one; a text that ends first is
// the smaller. The texts are already in collation form, so no table is
// applied a second time.
int CompareForms(const char *a, const char *b) {
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    if (*x == *y) return 0;
    return *x < *y ? -1 : 1;
}

// The comparison key of Display0: the first key (already in its stored
// form) stripped of blanks, in collation form of at most 249 characters.
void BuildCompareKey(const char *key1, char out[kCmpKeySize]) {
    char work[kCmpKeySize];
    std::snprintf(work, sizeof work, "%s", key1);
    ScanOffBlanks(work);
    Char2DblChar(CmpTab, out, kCmpKeySize, work, std::strlen(work));
}

// A listed line in collation form: stripped of blanks, then expanded.
void LineForm(char *line, char out[kCmpKeySize]) {
    ScanOffBlanks(line);
    Char2DblChar(CmpTab, out, kCmpKeySize, line, std::strlen(line));
}

// Reads leaf line `number` of the current prefix and brings it into
// collation form.
int ReadLineForm(ClientData *dt, uint32_t number, char out[kCmpKeySize]) {
    char line[256];
    if (int rc = LoadIdxLine(dt, number, line, sizeof line); rc != 0) return rc;
    LineForm(line, out);
    return 0;
}

// True when `form` cut after k characters compares equal to the key.
bool BeginsWith(const char *form, const char *key, size_t k) {
    char cut[kCmpKeySize];
    std::snprintf(cut, sizeof cut, "%.*s", static_cast<int>(k), form);
    return CompareForms(cut, key) == 0;
}

// Parses the start key (one term in display mode), prepares it, searches
// the prefix in list mode, steps back when asked and sets the flags of the
// first listed line. The caller releases the scanner.
int Position(ClientData *dt, char *text, DisplayInfo *info, int *prefixOut, uint32_t *startOut) {
    ParseNode *term = nullptr;
    InitScan(text, 1, 0);
    if (gScan.nodes == nullptr) return RT_MemShort;
    if (IsQuery(&term, 1) != 0 || term == nullptr || !WasGoodScan() || term->type != NodeTerm ||
        term->relation != RelEqual)
        return RT_EmptyOrder;
    const int prefix = static_cast<int>(term->prefix);
    if (prefix < 0 || lpGData == nullptr || prefix >= lpGData->prefixCount) return RT_EmptyOrder;

    // The keys as written; the key areas hold 248 characters.
    SearchState &st = dt->search;
    if (term->keyLen >= kKeyArea || term->key2Len >= kKeyArea) return P_ErrInExpr;
    std::memset(st.key1, 0, sizeof st.key1);
    std::memset(st.key2, 0, sizeof st.key2);
    if (term->key != nullptr) std::memcpy(st.key1, term->key, term->keyLen);
    if (term->key2 != nullptr) std::memcpy(st.key2, term->key2, term->key2Len);

    const bool wild = HasWildcard(term->key, term->keyLen);
    uint16_t trunc = TruncNone;
    if (int rc = ProcessKeys(dt, RelEqual, &trunc, InputConversion(prefix)); rc != 0) return rc;
    if (trunc != TruncNone && trunc != TruncRight) return P_WrongChar;
    if (wild) return P_WrongChar;

    st.prefix = prefix;
    if (int rc = Search(dt, prefix, kSearchList); rc != 0) return rc;

    char key[kCmpKeySize];
    BuildCompareKey(st.key1, key);
    const size_t k = std::strlen(key);
    char form[kCmpKeySize];
    uint32_t start = st.firstLine;

    // A plain key beyond the last line of the prefix: the list search stops
    // on the last line, which is smaller than the key; nothing qualifies.
    if (st.lineCount > 0 && st.rangeFlag == 0) {
        if (int rc = ReadLineForm(dt, start - 1, form); rc != 0) return rc;
        if (CompareForms(form, key) < 0) st.lineCount = 0;
    }
    info->count = st.lineCount;
    if (info->count == 0) {
        info->notExact = 0;
        *prefixOut = prefix;
        *startOut = 1;
        return 0;
    }

    if (info->notExact == kDisplayStepBack) {
        info->notExact = 0;
        while (start > 2) {
            if (int rc = ReadLineForm(dt, start - 1, form); rc != 0) return rc;
            char cut[kCmpKeySize];
            std::snprintf(cut, sizeof cut, "%.*s", static_cast<int>(k), form);
            if (CompareForms(cut, key) <= 0) break;
            --start;
            ++info->count;
            ++st.lineCount;
        }
    }

    if (int rc = ReadLineForm(dt, start - 1, form); rc != 0) return rc;
    info->notExact = CompareForms(form, key) == 0 ? 0 : 1;
    info->notPrefix = BeginsWith(form, key, k) ? 0 : 1;
    *prefixOut = prefix;
    *startOut = start;
    return 0;
}

// One window being written: where the next entry goes and how many bytes
// the window may still take.
struct WindowOut {
    char *at;
    uint64_t left;
};

// Writes one line of a window: its output text without trailing blanks (a
// text of blanks only keeps them), a zero byte and the count.
int PutWindowLine(const DisplayLine &line, void *ctx) {
    auto *w = static_cast<WindowOut *>(ctx);
    size_t n = std::strlen(line.text);
    size_t t = n;
    while (t > 0 && line.text[t - 1] == ' ') --t;
    if (t == 0) t = n;
    // An output conversion may make a text longer than the index line; the
    // window never grows beyond the size the caller was promised: texts are
    // cut, and a line without room even for its count ends the window.
    if (w->left < 5) return RT_2ManyRecs;
    if (t + 5 > w->left) t = static_cast<size_t>(w->left - 5);
    std::memcpy(w->at, line.text, t);
    w->at[t] = 0;
    PutDWord(w->at + t + 1, line.count);
    w->at += t + 5;
    w->left -= t + 5;
    return 0;
}

}  // namespace

uint64_t DisplayWindowBytes(uint32_t lineLen, uint32_t n) {
    return (uint64_t(lineLen) + 1) * 2 * n + 3;
}

int Display0(ClientData *dt, char *text, DisplayInfo *info) {
    info->result = 0;
    info->count = 0;
    info->notPrefix = 0;
    info->firstPos = 0;
    info->lastPos = 0;
    info->buffer = nullptr;
    if (dt == nullptr || text == nullptr) {
        info->result = RT_IllPara;
        return info->result;
    }
    const size_t len = std::strlen(text);
    if (len > kDisplayKeyLimit) {
        info->result = RT_IllPara;
        return info->result;
    }
    // A copy with room for the truncation character that stands for an
    // empty key; the caller's text stays as it is.
    char work[kDisplayKeyLimit + 2];
    std::memcpy(work, text, len + 1);
    ScanOffBlanks(work);
    if (work[0] == 0) {
        work[0] = QfWord(kQfAll)[0];
        work[1] = 0;
    }

    int prefix = 0;
    uint32_t start = 1;
    int rc = Position(dt, work, info, &prefix, &start);
    if (rc == 0) {
        gDisplay.prefix = static_cast<uint32_t>(prefix);
        gDisplay.start = start;
        gDisplay.count = dt->search.lineCount;
    }
    TerminateScan();
    info->result = static_cast<uint16_t>(rc);
    return rc;
}

int DisplayMatch1(ClientData *dt, DisplayInfo *info) {
    if (dt == nullptr || info->buffer == nullptr) {
        info->result = RT_IllPara;
        return info->result;
    }
    info->buffer[0] = 0;
    info->result = 0;
    if (info->firstPos >= gDisplay.count || info->lastPos >= gDisplay.count ||
        info->firstPos > info->lastPos) {
        info->result = RT_RangeErr;
        return info->result;
    }
    if (lpGData == nullptr || lpGData->prefixCount <= 0 ||
        gDisplay.prefix >= static_cast<uint32_t>(std::min(lpGData->prefixCount, kMaxPrefixes))) {
        info->result = RT_RdSeekPfx;
        return info->result;
    }
    const int prefix = static_cast<int>(gDisplay.prefix);
    const uint32_t n = info->lastPos - info->firstPos + 1;
    const uint64_t bytes = DisplayWindowBytes(lpGData->prefixes[prefix].rec.lineLen, n);
    if (bytes > dt->displayBufSize) {
        info->result = RT_2ManyRecs;
        return info->result;
    }

    dt->search.prefix = prefix;
    // Room for the entries: the window less its end (two zero bytes) and the
    // six zero bytes the adapter writes after the entries.
    WindowOut out{info->buffer, bytes > 6 ? bytes - 6 : 0};
    const uint64_t first = uint64_t(gDisplay.start) + info->firstPos - 1;
    int rc = first > 0xFFFFFFFFull ? RT_RdSeekPfx
                                   : ReadDisplayLines(dt, prefix, static_cast<uint32_t>(first), n, true,
                                                      kDisplayLineSize, PutWindowLine, &out);
    if (rc != 0) {
        // The failed entry is not written; an empty text ends the list there.
        out.at[0] = 0;
        info->buffer = nullptr;
        info->result = static_cast<uint16_t>(rc);
        return rc;
    }
    out.at[0] = 0;
    out.at[1] = 0;
    return 0;
}

}  // namespace rt
