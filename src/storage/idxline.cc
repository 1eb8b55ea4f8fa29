// idxline.cc - index lines and their keys (see idxline.h).
#include "storage/idxline.h"

#include <algorithm>
#include <cstring>

#include "convert/convert.h"
#include "retrieval/retrieval.h"
#include "storage/bufslot.h"
#include "storage/dbfiles.h"
#include "storage/format.h"

namespace rt {

// Clears *v first, so on any error the caller holds an empty view with a null stream and buffer.
// The checks go from the global data to the prefix number, its record and its file slot, and each
// failure returns before anything else is filled in.
int MakeIdxView(ClientData *dt, int32_t prefix, IdxView *v) {
    *v = IdxView{};
    if (lpGData == nullptr || dt == nullptr) return RT_FNotOpen;
    if (prefix < 0 || prefix >= kMaxPrefixes) return RT_ReadPfx;
    const PrefixDef &pd = lpGData->prefixes[prefix];
    const PrefixRecord &r = pd.rec;
    // FetchLines multiplies by lineLen and FetchLeafLine divides by it and caps by blockLines, so
    // a record with no levels, too many levels, short lines or empty blocks is turned away here
    // rather than there.
    if (r.levels < 1 || r.levels > kMaxIndexLevels || r.lineLen < kLineMin || r.blockLines == 0) return RT_ReadPfx;
    int slot = pd.fileSlot;
    // The slot indexes both the global file table and the client's buffers, so it must be in range
    // for both.
    if (slot < 0 || slot >= kMaxFileSlots || slot >= kBufSlots) return RT_FNotOpen;
    const FileSlot &fs = lpGData->slots[slot];
    if (fs.stream == nullptr) return RT_FNotOpen;
    v->prefix = prefix;
    v->stream = fs.stream;
    v->fileLength = fs.length;
    v->buf = BufPtr(dt, slot);
    // With no client buffer bufSize is 0, which makes FetchLeafLine return RT_PfxBufSize instead
    // of reading.
    v->bufSize = v->buf != nullptr ? dt->buf[slot].size : 0;
    v->rec = r;
    // A keyEndChar outside 1..255 is stored as 0, which LineKeyText treats as no end character at
    // all.
    v->keyEndChar = (pd.keyEndChar >= 1 && pd.keyEndChar <= 255) ? pd.keyEndChar : 0;
    v->order = DbOrder();
    v->cmpTab = CmpTab;
    return 0;
}

// The empty flag comes from the text itself, not from the converted length, so CmpCollKeys can
// order an empty key first. The form is cut to the size of k->form.
void MakeCollKey(const uint8_t *cmpTab, std::string_view text, CollKey *k) {
    k->empty = text.empty();
    k->len = uint16_t(Char2DblChar(cmpTab, reinterpret_cast<char *>(k->form), sizeof k->form,
                                   text.data(), text.size()));
}

// Empty keys sort before all others. Otherwise the common part is compared bytewise and a tie goes
// to the shorter key, so forms "ab" and "abc" give -1.
int CmpCollKeys(const CollKey &a, const CollKey &b) {
    if (a.empty) return b.empty ? 0 : -1;
    if (b.empty) return 1;
    size_t n = std::min(a.len, b.len);
    int c = std::memcmp(a.form, b.form, n);
    if (c != 0) return c < 0 ? -1 : 1;
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}

// Scans at most the key area of the line and stops at a zero byte or at keyEndChar. The result
// points into line and is only valid while that buffer still holds the line.
std::string_view LineKeyText(const uint8_t *line, const IdxView &v) {
    const char *p = reinterpret_cast<const char *>(line);
    size_t max = LineKeyBytes(v.rec.lineLen);
    size_t n = 0;
    while (n < max && p[n] != '\0' && (v.keyEndChar == 0 || uint8_t(p[n]) != v.keyEndChar)) ++n;
    return std::string_view(p, n);
}

// The shown spelling is the run of bytes after a kUtf8KeyEnd that ends the key, up to a zero byte
// or the end of the key area. It is used only in a UTF-8 database whose prefix uses that end
// character.
std::string_view LineKeyShown(const uint8_t *line, const IdxView &v) {
    std::string_view k = LineKeyText(line, v);
    if (v.keyEndChar != kUtf8KeyEnd || !DbIsUtf8()) return k;
    const char *p = reinterpret_cast<const char *>(line);
    const size_t max = LineKeyBytes(v.rec.lineLen);
    // The key filled the whole area or stopped at a zero byte, so no spelling follows it.
    if (k.size() >= max || p[k.size()] != char(kUtf8KeyEnd)) return k;
    size_t b = k.size() + 1, e = b;
    while (e < max && p[e] != '\0') ++e;
    // An end character followed directly by a zero byte gives an empty spelling, and then the key
    // text is shown.
    return e > b ? std::string_view(p + b, e - b) : k;
}

// Only blanks are stripped; tabs and other bytes stay in the compared key.
std::string_view LineKeyCompared(const uint8_t *line, const IdxView &v) {
    std::string_view k = LineKeyText(line, v);
    while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
    while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
    return k;
}

uint32_t LineCount(const uint8_t *line, const IdxView &v) {
    return LineCountOf(line, v.rec.lineLen, v.order);
}

uint32_t LinePos(const uint8_t *line, const IdxView &v) {
    return LinePosOf(line, v.rec.lineLen, v.order);
}

int FetchLines(SearchState &st, const IdxView &v, int level, uint32_t first, uint32_t n,
               const uint8_t **lines) {
    *lines = nullptr;
    const uint32_t len = v.rec.lineLen;
    // The range check is done in 64 bits, so that first + n - 1 cannot wrap for counts near 2^32.
    if (level < 0 || level >= v.rec.levels || first < 1 || n < 1 ||
        uint64_t(first) + n - 1 > v.rec.lineCount[level])
        return RT_ReadPfx;
    // Byte offset of line `first`: with levelPos 1000, lineLen 16 and first 3, start is 1000 + 2 *
    // 16 = 1032.
    const uint64_t start = uint64_t(v.rec.levelPos[level]) + uint64_t(first - 1) * len;
    const uint64_t bytes = uint64_t(n) * len;
    if (bytes > v.fileLength) return RT_ReadPfx;
    // The reader is pointed at this view's file and buffer on every call, so one SearchState can
    // serve whichever prefix the view describes.
    st.lines.SetFile(v.stream, v.fileLength, v.order);
    st.lines.UseBuffer(v.buf, v.bufSize);
    return st.lines.Fetch(start, size_t(bytes), lines);
}

int FetchLeafLine(SearchState &st, const IdxView &v, uint32_t line, const uint8_t **p) {
    // The leaf level is the last level of the record.
    const int leaf = v.rec.levels - 1;
    const uint32_t count = v.rec.lineCount[leaf];
    const uint32_t len = v.rec.lineLen;
    if (line < 1 || line > count) return RT_ReadPfx;
    // The block around the line, as much of it as the buffer and the file hold.
    uint32_t span = std::min<uint32_t>(v.rec.blockLines, v.bufSize / len);
    if (span == 0) return RT_PfxBufSize;
    uint32_t first = (line - 1) / span * span + 1;
    uint32_t last = std::min<uint32_t>(first + span - 1, count);
    // Counts the whole lines the file holds from the start of the leaf level, so a file shorter
    // than the record claims still ends the read at its real end.
    uint64_t inFile = v.fileLength > v.rec.levelPos[leaf]
                          ? (v.fileLength - v.rec.levelPos[leaf]) / len
                          : 0;
    if (line > inFile) return RT_ReadPfx;
    last = uint32_t(std::min<uint64_t>(last, inFile));
    const uint8_t *lines;
    int rc = FetchLines(st, v, leaf, first, last - first + 1, &lines);
    if (rc != 0) return rc;
    *p = lines + uint64_t(line - first) * len;
    return 0;
}

namespace {

// Copies a text into dest (destSize bytes), cut and zero-terminated.
void CopyText(std::string_view s, char *dest, size_t destSize) {
    // With destSize 0 nothing is written, not even a terminator.
    if (destSize == 0) return;
    size_t n = std::min(s.size(), destSize - 1);
    std::memcpy(dest, s.data(), n);
    dest[n] = '\0';
}

// Output form of a key: through the prefix's FormatOutput when it has one.
int KeyForOut(int32_t prefix, std::string_view key, char *dest, size_t destSize) {
    // Falls back to a plain copy of the key when the prefix has no conversion element, the element
    // has no FormatOutput or there is no conversion buffer. Otherwise the key goes through the
    // shared conversion buffer, cut to kConvertBufferSize - 1 bytes.
    ConvertElement *el = GetConvertElementForIndex(prefix);
    char *cbuf = GetConvertBuffer();
    if (el == nullptr || el->FormatOutput == nullptr || cbuf == nullptr) {
        CopyText(key, dest, destSize);
        return 0;
    }
    CopyText(key, cbuf, kConvertBufferSize);
    // The destination size is clamped to fit the 32-bit parameter of FormatOutput.
    if (el->FormatOutput(cbuf, dest, uint32_t(std::min<size_t>(destSize, 0xFFFFFFFFu))) != 0)
        return RT_IndexOutputConv;
    return 0;
}

}  // namespace

int LoadIdxLine(ClientData *dt, uint32_t line, char *dest, size_t destSize) {
    IdxView v;
    // A null dt passes prefix -1, and MakeIdxView returns RT_FNotOpen before dt->search is ever
    // used.
    int rc = MakeIdxView(dt, dt != nullptr ? dt->search.prefix : -1, &v);
    if (rc != 0) return rc;
    const uint8_t *p;
    rc = FetchLeafLine(dt->search, v, line, &p);
    if (rc != 0) return rc;
    CopyText(LineKeyText(p, v), dest, destSize);
    // Count and position are stored only after a successful fetch, so a failed call leaves the
    // previous line's values in place.
    dt->search.curCount = LineCount(p, v);
    dt->search.curPos = LinePos(p, v);
    return 0;
}

int LoadIdxLineForOut(ClientData *dt, uint32_t line, char *dest, size_t destSize) {
    char key[kKeyArea];
    // The key is first read into a local area of kKeyArea bytes, not into dest, because it may
    // still be replaced and converted.
    int rc = LoadIdxLine(dt, line, key, sizeof key);
    if (rc != 0) return rc;
    if (DbIsUtf8()) {
        // The line is in the buffer now: its shown spelling costs no read.
        IdxView v;
        const uint8_t *p;
        // If either step fails, the key text already copied stays and is converted instead of the
        // shown spelling.
        if (MakeIdxView(dt, dt->search.prefix, &v) == 0 && FetchLeafLine(dt->search, v, line, &p) == 0)
            CopyText(LineKeyShown(p, v), key, sizeof key);
    }
    return KeyForOut(dt->search.prefix, key, dest, destSize);
}

int LoadLineForOut(ClientData *dt, char *dest, size_t destSize) {
    if (dt == nullptr) return RT_ReadPfx;
    SearchState &st = dt->search;
    IdxView v;
    int rc = MakeIdxView(dt, st.prefix, &v);
    if (rc != 0) return rc;
    // blockLine is 1-based within the block, so 0 names no line.
    if (st.blockLine < 1) return RT_ReadPfx;
    const uint8_t *p;
    // Reads the single line at blockFirstLine + blockLine - 1 of st.level, which may be any level,
    // not only the leaf.
    rc = FetchLines(st, v, st.level, st.blockFirstLine + st.blockLine - 1, 1, &p);
    if (rc != 0) return rc;
    st.curCount = LineCount(p, v);
    st.curPos = LinePos(p, v);
    std::string_view shown = LineKeyShown(p, v);
    // A shown spelling was found exactly when its data pointer differs from the key text's. It is
    // converted as stored, and only the plain key is stripped of blanks.
    if (shown.data() != LineKeyText(p, v).data()) return KeyForOut(st.prefix, shown, dest, destSize);
    return KeyForOut(st.prefix, LineKeyCompared(p, v), dest, destSize);
}

}  // namespace rt
