// show.cc - GetDoc, Show, ShowFormated, ShowUnformated and StripEOL (see
// show.h).
#include "document/show.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "convert/convert.h"
#include "document/address.h"
#include "document/format.h"
#include "document/record.h"
#include "platform/memory.h"
#include "retrieval/retrieval.h"
#include "storage/gdata.h"

namespace rt {

// Managed only by AllocShowBuffer and FreeShowBuffer: MyBuf is the locked pointer of handle
// ghMyBuf and DocBufSize its byte size. After a free or a failed allocation all three are zero or
// null together.
char *MyBuf = nullptr;
uint16_t ghMyBuf = 0;
uint32_t DocBufSize = 0;
uint32_t ShowLineCount = 0;

namespace {

// Process-wide: the measured size of the last measuring call of GetDoc.
// Lives for the process; overwritten by every measuring call.
struct ShowModuleState {
    uint32_t measured = 0;
};
ShowModuleState gShow;

// Clamps the database's signed field count into 0..kMaxFields, so later loops over fields stay
// inside the field tables. A negative count gives 0, and a count above kMaxFields gives
// kMaxFields.
DocFormat FormatOf(const GData *g) {
    DocFormat fmt;
    fmt.fieldCount = g->fieldCount < 0 ? 0 : uint32_t(std::min(g->fieldCount, kMaxFields));
    fmt.docHeader = g->docHeader;
    fmt.showEmptyFields = g->showEmptyFields != 0;
    fmt.fieldLenBytes = g->fieldLenBytes;
    return fmt;
}

// Without a field table, or for a number outside 1..kMaxFields, the default FieldStyle is
// returned. A null label always gets length 0, whatever labelLen says.
FieldStyle StyleOf(const GData *g, uint32_t f) {
    FieldStyle st;
    if (!g->fieldTable || f == 0 || f > uint32_t(kMaxFields)) return st;
    const FieldDef &def = g->fieldTable[f - 1];
    st.label = def.label;
    st.labelLen = def.label ? def.labelLen : 0;
    st.lineWidth = def.lineWidth;
    st.showLabel = def.showLabel;
    st.linesBefore = def.linesBefore;
    st.margin = def.margin;
    st.linesAfterLabel = def.linesAfterLabel;
    return st;
}

// Nothing is hidden while HiddenFlag is nonzero; otherwise a field is hidden when its FieldToDoc
// entry is 0.
bool IsHidden(uint32_t f) { return HiddenFlag == 0 && f >= 1 && f <= uint32_t(kMaxFields) && FieldToDoc[f - 1] == 0; }

// Field values of the record loaded for formatting (versions 1 and 2).
class RecordSource : public FieldSource {
public:
    explicit RecordSource(const GData *g) : g_(g) {}
    FieldStyle Style(uint32_t f) const override { return StyleOf(g_, f); }
    bool Hidden(uint32_t f) const override { return IsHidden(f); }
    // Version 1 reports a field missing from the record as absent (false), while version 2 reports
    // it as present and empty. v2Text_ owns the copy, so the returned view stays valid only until
    // the next Value call on this source.
    bool Value(uint32_t f, std::string_view *value, int *code) override {
        *code = 0;
        std::string_view text;
        if (g_->dbVersion == 1) {
            if (!LoadedField(f, &text)) return false;
            *value = text;
            return true;
        }
        // Version 2: a field without an item has the empty value; a found
        // text gets a carriage return appended.
        *value = {};
        if (!LoadedField(f, &text)) return true;
        try {
            v2Text_.assign(text.data(), text.size());
            v2Text_.push_back('\r');
        } catch (const std::bad_alloc &) {
            *code = RT_MemShort;
            return false;
        }
        *value = v2Text_;
        return true;
    }
    // A field with no converter, or no convert buffer, passes through unchanged with 0. The copy
    // into scratch_ gives FormatOutput a zero-terminated, writable input. The result view points
    // into the shared convert buffer and is cut at its first zero byte, or at kConvertBufferSize.
    int Convert(uint32_t f, std::string_view value, std::string_view *converted) override {
        *converted = value;
        ConvertElement *el = GetConvertElementForField(int(f) - 1);
        char *buf = GetConvertBuffer();
        if (!el || !el->FormatOutput || !buf) return 0;
        try {
            scratch_.assign(value.data(), value.size());
        } catch (const std::bad_alloc &) {
            return RT_MemShort;
        }
        if (el->FormatOutput(scratch_.data(), buf, kConvertBufferSize) != 0) return RT_FieldOutputConv;
        *converted = std::string_view(buf, strnlen(buf, kConvertBufferSize));
        return 0;
    }

private:
    const GData *g_;
    std::string v2Text_;
    std::string scratch_;
};

// Field values from the field list cache (already converted for output).
class FieldListSource : public FieldSource {
public:
    FieldListSource(const GData *g, std::string_view list) : g_(g), list_(list) {}
    FieldStyle Style(uint32_t f) const override { return StyleOf(g_, f); }
    bool Hidden(uint32_t f) const override { return IsHidden(f); }
    // A field list stores 16-bit numbers, so larger f cannot be found. The content is cut at its
    // first zero byte, which drops the terminating zero and any padding but keeps the carriage
    // return of version 2 and 3 texts.
    bool Value(uint32_t f, std::string_view *value, int *code) override {
        *code = 0;
        std::string_view content;
        if (f > 0xFFFF || !FindFieldRecord(list_, uint16_t(f), &content)) return false;
        *value = content.substr(0, strnlen(content.data(), content.size()));
        return true;
    }

private:
    const GData *g_;
    std::string_view list_;
};

// The whole record (header, content, padding) of the first field record
// with number f in the list.
bool RecordSpan(std::string_view list, uint16_t f, std::string_view *span) {
    std::string_view content;
    if (!FindFieldRecord(list, f, &content)) return false;
    // Steps back over the 6 header bytes (16-bit number, 32-bit length). The length adds the
    // padding byte for odd contents and is clipped to the list's end. For example, a 5-byte
    // content gives 6+5+1 = 12 bytes.
    const size_t start = size_t(content.data() - list.data()) - 6;
    const size_t len = std::min(6 + content.size() + (content.size() & 1), list.size() - start);
    *span = list.substr(start, len);
    return true;
}

// The request's first 16 bits are its entry count, in machine order; memcpy reads them without
// needing alignment.
uint16_t RequestCount(const void *request) {
    uint16_t n;
    std::memcpy(&n, request, 2);
    return n;
}

}  // namespace

// Freeing first means a failed allocation leaves no buffer at all rather than the old one.
int AllocShowBuffer(uint32_t size) {
    FreeShowBuffer();
    ghMyBuf = GlobalAlloc(0, size);
    if (!ghMyBuf) return RT_MemShort;
    MyBuf = static_cast<char *>(GlobalLock(ghMyBuf));
    if (!MyBuf) {
        GlobalFree(ghMyBuf);
        ghMyBuf = 0;
        return RT_LockErr;
    }
    DocBufSize = size;
    return 0;
}

void FreeShowBuffer() {
    if (ghMyBuf) {
        GlobalUnlock(ghMyBuf);
        GlobalFree(ghMyBuf);
    }
    ghMyBuf = 0;
    MyBuf = nullptr;
    DocBufSize = 0;
}

uint32_t MeasuredShowSize() { return gShow.measured; }

// GetDoc is used in two passes. A null output loads the record and only counts through a
// zero-sized sink. A writing call reuses the loaded record unless LoadedDocNr shows another
// document.
int GetDoc(ClientData *dt, uint32_t d, char *output, size_t outSize, const void *request, uint32_t *lines) {
    const GData *g = lpGData;
    if (!g || !dt) return RT_IllPara;
    if (g->dbVersion != 1 && g->dbVersion != 2) return RT_DBVersion;
    // The top-bit test also rejects 0xFFFFFFFF, the "from step and position" marker.
    if ((d & 0x80000000u) || d >= g->docCount) return RT_RangeErr;
    if (!output) {
        gShow.measured = 0;
        const int code = LoadDocForFormat(dt, d);
        if (code != 0) return code;
    } else if (LoadedDocNr() != d) {
        // The writing call follows the measuring call of the same document;
        // load the record should anything else have come in between.
        const int code = LoadDocForFormat(dt, d);
        if (code != 0) return code;
    }
    const DocFormat fmt = FormatOf(g);
    RecordSource src(g);
    DocSink sink(output, output ? outSize : 0);
    const int code = FormatDocument(fmt, src, FieldRequest(request, fmt), sink);
    if (!output) {
        // The measured size is stored even when formatting failed. It is capped at 0xFFFFFFF0, so
        // Show's size of measured+16 stays at most 2^32.
        gShow.measured = uint32_t(std::min<size_t>(sink.size(), 0xFFFFFFF0u));
        return code;
    }
    // A formatting error takes precedence over an overflow of the sink.
    if (code != 0) return code;
    if (sink.overflow()) return RT_BufShort;
    if (lines) *lines = sink.lines();
    return 0;
}

// The steps are: resolve the document from step and position when docNr asks for it, measure, grow
// MyBuf if needed, write, then copy. Any failing step skips the later ones, and its code is stored
// in the state.
int Show(ClientData *dt, ShowState *state) {
    if (!state) return RT_IllPara;
    state->code = 0;
    uint32_t d = state->docNr;
    int code = 0;
    if (d == kNoDoc) code = GetDocNo(dt, state->step, state->position, &d);
    if (code == 0) code = GetDoc(dt, d, nullptr, 0, state->fieldList, nullptr);
    // MyBuf is captured before a possible reallocation, so an output that was MyBuf, before or
    // after growing, is never copied onto itself.
    char *const before = MyBuf;
    // The writing call puts two zero bytes after the text, one more byte than
    // the measured size counts.
    if (code == 0 && (!MyBuf || uint64_t(DocBufSize) < uint64_t(gShow.measured) + 1)) {
        // Example: a measured size of 1000 needs at least 1001 bytes; a smaller buffer is replaced
        // by one of 1016 bytes. A size that would exceed 32 bits is refused as RT_MemShort.
        const uint64_t size = uint64_t(gShow.measured) + 16;
        if (size > 0xFFFFFFFFu || AllocShowBuffer(uint32_t(size)) != 0) {
            FreeShowBuffer();
            code = RT_MemShort;
        }
    }
    uint32_t lines = 0;
    if (code == 0) code = GetDoc(dt, d, MyBuf, DocBufSize, state->fieldList, &lines);
    if (code == 0) {
        state->docNr = d;
        if (state->output && state->output != before && state->output != MyBuf)
            std::memcpy(state->output, MyBuf, std::strlen(MyBuf) + 1);
    }
    state->code = uint32_t(code);
    return code;
}

int ShowUnformated(ClientData *dt, ShowState *state, uint32_t first, uint32_t last, uint32_t size,
                   uint32_t *written, uint32_t *total) {
    // A request whose entry count is 0, or a size of 0, is refused before anything is read.
    if (!dt || !state || (state->fieldList && RequestCount(state->fieldList) == 0) || size == 0)
        return RT_IllPara;
    GData *g = lpGData;
    if (!g) return RT_IllPara;
    uint32_t d = state->docNr;
    if (d == kNoDoc) {
        const int code = GetDocNo(dt, state->step, state->position, &d);
        if (code != 0) return code;
    }
    if (d >= g->docCount) return RT_WrongDoc;

    // The field list cache is reused only for the same document. A failed load clears
    // fieldListDoc, so the next call loads again.
    if (g->fieldListDoc != d || !g->fieldList) {
        DocRef ref;
        int code = LookupRef(d, &ref);
        if (code == 0) code = LoadFieldList(ref);
        if (code != 0) {
            g->fieldListDoc = kNoDoc;
            state->code = uint32_t(code);
            return code;
        }
        g->fieldListDoc = d;
    }
    if (first > last) std::swap(first, last);

    // The stream: the requested records, whole, then the end mark. Only the
    // part from `first` on, at most `size` bytes and not beyond `last`, is
    // copied.
    const std::string_view list = FieldListBytes();
    DocFormat fmt = FormatOf(g);
    fmt.docHeader = nullptr;
    const FieldRequest req(state->fieldList, fmt);
    uint64_t pos = 0;
    uint32_t out = 0;
    // The window's exclusive end is the lesser of last+1 and first+size. Example: first 10, last
    // 100 and size 20 give a stop of 30, so bytes 10..29 are copied and 20 are written.
    const uint64_t stop = std::min<uint64_t>(uint64_t(last) + 1, uint64_t(first) + size);
    // pos advances over every record, whether copied or not, so *total is the full stream length.
    // With a null output nothing is copied and *written is 0.
    auto emit = [&](std::string_view bytes) {
        const uint64_t from = std::max<uint64_t>(pos, first), to = std::min<uint64_t>(pos + bytes.size(), stop);
        if (from < to && state->output) {
            std::memcpy(state->output + out, bytes.data() + (from - pos), size_t(to - from));
            out += uint32_t(to - from);
        }
        pos += bytes.size();
    };
    for (uint32_t i = 0; i < req.size(); ++i) {
        const uint16_t f = req[i];
        // Header and empty-line entries, and numbers beyond the field count, have no field record.
        // A field the list lacks adds nothing to the stream.
        if (f == kHeaderEntry || f == kEmptyLineEntry || f > fmt.fieldCount) continue;
        std::string_view span;
        if (RecordSpan(list, f, &span)) emit(span);
    }
    static const char kEndMark[2] = {0, 0};
    // The two zero bytes are the field-number-0 record that ends a list. They are always counted
    // in the total.
    emit(std::string_view(kEndMark, 2));

    if (written) *written = out;
    if (total) *total = uint32_t(std::min<uint64_t>(pos, 0xFFFFFFFFu));
    state->docNr = d;
    state->code = 0;
    return 0;
}

int ShowFormated(ClientData *dt, ShowState *state, uint32_t first, uint32_t last, uint32_t size,
                 uint32_t *written, uint32_t *total) {
    if (!state) return RT_IllPara;
    char scratch[16];
    // The probe copies docNr, step, position and the request, so it resolves the document and
    // loads its field list cache. Its 16-byte scratch output keeps the caller's buffer untouched.
    ShowState probe = *state;
    probe.output = scratch;
    int code = ShowUnformated(dt, &probe, 0, 1, sizeof scratch, nullptr, nullptr);
    if (code != 0) {
        state->code = probe.code;
        return code;
    }
    state->docNr = probe.docNr;
    const GData *g = lpGData;
    const DocFormat fmt = FormatOf(g);
    FieldListSource src(g, FieldListBytes());
    WindowSink sink(state->output, first, last, state->output ? size : 0);
    code = FormatWindow(fmt, src, FieldRequest(state->fieldList, fmt), sink);
    // The written length is counted up to the first zero byte within size bytes of the output.
    if (written) *written = state->output && size > 0 ? uint32_t(strnlen(state->output, size)) : 0;
    if (total) *total = uint32_t(std::min<uint64_t>(sink.count(), 0xFFFFFFFFu));
    state->code = uint32_t(code);
    return code;
}

// Trailing blanks are cut: "ab  " (length 4) gives end 2, and p[2] becomes zero. A text of blanks
// only gives end 0 and stays whole. *text always moves past the original zero byte at len, to the
// next text of a zero-separated sequence.
void StripEOL(char **text) {
    char *p = *text;
    const size_t len = std::strlen(p);
    size_t end = len;
    while (end > 0 && p[end - 1] == ' ') --end;
    if (end > 0 && end < len) p[end] = '\0';
    *text = p + len + 1;
}

}  // namespace rt
