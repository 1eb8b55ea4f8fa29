// doc_adapters.cc - the document adapters and the dispatcher rows of the
// document operations (show, prepared lines, windowed output, document
// numbers, reference prefetch size). See doc_adapters.h.
#include "service/doc_adapters.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/address.h"
#include "document/show.h"
#include "platform/memory.h"
#include "query/selection.h"
#include "service/commands.h"
#include "service/dispatcher.h"
#include "storage/client.h"
#include "storage/gdata.h"

namespace rt {

// Runs the engine's Show on the client data lpDt. TsrShow reaches the engine only through this
// call, while the windowed forms call their engine routine directly through ShowWindow.
int Show1(ShowState *state) { return Show(lpDt, state); }

int TsrShow(ParmStruct *block) {
    // The state is built with the step from ul[0], the position from ul[1], no document yet
    // (kNoDoc), the field list ptr[1] and the output ptr[0]. The engine writes its code and the
    // document it resolved back into the state, and these go to us[0] and ul[2]; us[0] keeps only
    // the low 16 bits of the code.
    ShowState st{0, block->ul[1], block->ul[0], kNoDoc, block->ptr[1], static_cast<char *>(block->ptr[0])};
    // A set ul[7] turns the call into a show by document number: step 0 with ul[1] as the number.
    // Otherwise docNr stays kNoDoc and the engine resolves the position within the step.
    if (block->ul[7] != 0) {
        st.step = 0;
        st.docNr = block->ul[1];
    }
    Show1(&st);
    block->us[0] = uint16_t(st.code);
    block->ul[2] = st.docNr;
    return int(st.code);
}

uint32_t CountShowLines() {
    // Reset first, so a missing MyBuf leaves the count at 0.
    ShowLineCount = 0;
    if (!MyBuf) return 0;
    // The scan stops at the first zero byte or after DocBufSize bytes. For example, "a\r\nb\r\nc"
    // gives 2, because a last line without a carriage return is not counted.
    const size_t len = strnlen(MyBuf, DocBufSize);
    ShowLineCount = uint32_t(std::count(MyBuf, MyBuf + len, '\r'));
    return ShowLineCount;
}

// strnlen caps the length at DocBufSize, so the result is at most DocBufSize + 1, even when MyBuf
// holds no zero byte.
uint32_t PreparedTextSize() { return MyBuf ? uint32_t(strnlen(MyBuf, DocBufSize)) + 1 : 0; }

int ShowPrep0(ParmStruct *block) {
    // Cleared before the show, so a failing show reports 0 lines in us[1] and leaves ShowPrep1
    // with nothing to copy.
    ShowLineCount = 0;
    void *const ptr0 = block->ptr[0];
    const uint32_t ul7 = block->ul[7];
    // ptr[0] is pointed at MyBuf and ul[7] is cleared for the call, so the show always goes by
    // position into the document buffer. Both caller values are restored afterwards, so ptr[0]
    // still names the caller's output for DoShowLines.
    block->ptr[0] = MyBuf;
    block->ul[7] = 0;
    const int code = TsrShow(block);
    block->ptr[0] = ptr0;
    block->ul[7] = ul7;
    if (code == 0) CountShowLines();
    block->us[1] = uint16_t(ShowLineCount);
    return code;
}

int ShowPrep1(char *output, uint32_t first, uint32_t last) {
    // A ShowLineCount of 0 also covers a show that failed or was never run, because ShowPrep0
    // clears the count before each show.
    if (!MyBuf || !output || ShowLineCount == 0) return RT_BufShort;
    first = std::max<uint32_t>(first, 1);
    last = std::max<uint32_t>(last, 1);
    if (first > last) std::swap(first, last);
    last = std::min(last, ShowLineCount);
    const char *p = MyBuf;
    const char *const end = MyBuf + strnlen(MyBuf, DocBufSize);
    // A line ends at its carriage return; the byte after it (the line feed)
    // belongs to it. The zero byte at the end is never passed.
    for (uint32_t i = 1; i < first && p < end; ++i) {
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)));
        if (!cr) {
            p = end;
            break;
        }
        // cr + 2 steps over the line feed; the min keeps p at end when the text stops right after
        // a carriage return.
        p = std::min(cr + 2, end);
    }
    char *out = output;
    for (uint32_t i = first; i <= last && p < end; ++i) {
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)));
        // A final piece without a carriage return is never copied, which matches CountShowLines
        // not counting it.
        if (!cr) break;
        const char *next = std::min(cr + 2, end);
        std::memcpy(out, p, size_t(next - p));
        out += next - p;
        p = next;
    }
    *out = '\0';
    return 0;
}

// Thin pass-through to GetDocNo on the client data; the step and position are used as given.
int TSRGetDocNo(uint32_t step, uint32_t pos, uint32_t *doc) { return GetDocNo(lpDt, step, pos, doc); }

namespace {

using WindowFn = int (*)(ClientData *, ShowState *, uint32_t, uint32_t, uint32_t, uint32_t *, uint32_t *);

// Shared body of the unformatted and formatted windowed shows. The output is ptr[3] of ul[3]
// bytes, and fn gets the window ul[4]..ul[5] with that size. ul[2], ul[3] and ul[6] change only on
// success, so after a failure ul[3] still holds the output size.
int ShowWindow(ParmStruct *block, WindowFn fn) {
    if (!block->ptr[3]) return RT_IllPara;
    ShowState st{0, block->ul[1], block->ul[0], kNoDoc, block->ptr[1], static_cast<char *>(block->ptr[3])};
    // A step of 0 or kNoDoc makes ul[1] a document number of step 0.
    if (block->ul[0] == 0 || block->ul[0] == kNoDoc) {
        st.step = 0;
        st.docNr = block->ul[1];
    }
    uint32_t written = 0, total = 0;
    const int code = fn(lpDt, &st, block->ul[4], block->ul[5], block->ul[3], &written, &total);
    if (code == 0) {
        block->ul[2] = st.docNr;
        block->ul[3] = written;
        block->ul[6] = total;
    }
    return code;
}

// Out-conversion of the field records written by CmdShowUnformatted, never
// looking past the bytes written: each record's text is converted up to its
// zero byte, its length or the end of the output, whichever comes first.
void OutConvertRecords(char *buf, uint32_t left) {
    char *p = buf;
    std::string text;
    for (;;) {
        // Each record is a two-byte field number (0 ends the list), a four-byte length L, L bytes
        // of text and one pad byte when L is odd. left counts the bytes still inside the written
        // output.
        if (left < 2) return;
        const uint16_t f = GetWord(p);
        p += 2;
        left -= 2;
        if (f == 0 || left < 4) return;
        const uint32_t L = GetDWord(p);
        p += 4;
        left -= 4;
        // Only n bytes go back into the record, so its length and the records after it keep their
        // places.
        const size_t n = strnlen(p, std::min(L, left));
        text.assign(p, n);
        OutConvert(text.data());
        std::memcpy(p, text.data(), n);
        // A text running past the written bytes ends the walk after its visible part is converted.
        if (left < L) return;
        p += L;
        left -= L;
        // The pad byte after an odd length is skipped. For example, L = 5 moves p 6 bytes past the
        // length field.
        if (L & 1) {
            if (left == 0) return;
            ++p;
            --left;
        }
    }
}

}  // namespace

// Both windowed forms differ only in the engine routine handed to ShowWindow.
int TSRShowUnformated(ParmStruct *block) { return ShowWindow(block, ShowUnformated); }
int TSRShowFormated(ParmStruct *block) { return ShowWindow(block, ShowFormated); }

// ---- Dispatcher rows ----

uint16_t DoShow(ParmStruct *block) {
    const uint32_t ul7 = block->ul[7];
    // ul[7] is cleared around the call so this row always shows by position, and the caller's
    // value is then restored.
    block->ul[7] = 0;
    const int code = TsrShow(block);
    block->ul[7] = ul7;
    return uint16_t(code);
}

uint16_t DoShowByDocNr(ParmStruct *block) {
    const uint32_t ul7 = block->ul[7];
    // ul[7] is forced to 1 so ul[1] is taken as a document number of step 0.
    block->ul[7] = 1;
    const int code = TsrShow(block);
    block->ul[7] = ul7;
    return uint16_t(code);
}

uint16_t DoShowPrep0(ParmStruct *block) {
    // The selection counts below are written whatever code the show returned.
    const int code = ShowPrep0(block);
    // The counts of the selection list.
    block->us[3] = uint16_t(IstMarkiert(block->ul[0]));
    block->ul[3] = CountAuswahl();
    block->ul[4] = CountMarkiert();
    return uint16_t(code);
}

uint16_t DoShowPrep1(ParmStruct *block) {
    // The line numbers come from the 16-bit us[0] and us[1], so lines past 65535 cannot be asked
    // for.
    return uint16_t(ShowPrep1(static_cast<char *>(block->ptr[0]), block->us[0], block->us[1]));
}

uint16_t DoShowLines(ParmStruct *block) {
    // Prepares the text in MyBuf, then copies all its lines into the caller's ptr[0], which
    // ShowPrep0 restored.
    const int code = ShowPrep0(block);
    if (code != 0) return uint16_t(code);
    char *out = static_cast<char *>(block->ptr[0]);
    // A text with no counted lines leaves an empty string, and the row still returns 0.
    if (ShowPrep1(out, 1, ShowLineCount) != 0) out[0] = '\0';
    return 0;
}

uint16_t DoShowUnformatted(ParmStruct *block) {
    const int code = TSRShowUnformated(block);
    // Runs only on success, over the ul[3] bytes that ShowWindow stored as written.
    if (code == 0) OutConvertRecords(static_cast<char *>(block->ptr[3]), block->ul[3]);
    return uint16_t(code);
}

uint16_t DoShowFormatted(ParmStruct *block) { return uint16_t(TSRShowFormated(block)); }

uint16_t DoGetDocNr(ParmStruct *block) {
    uint32_t doc = 0;
    // ul[0] is the step and ul[1] the position; ul[2] gets whatever doc holds after the call.
    const int code = TSRGetDocNo(block->ul[0], block->ul[1], &doc);
    block->ul[2] = doc;
    return uint16_t(code);
}

uint16_t DoGetDocNrs(ParmStruct *block) {
    const char *positions = static_cast<const char *>(block->ptr[0]);
    char *results = static_cast<char *>(block->ptr[1]);
    // ptr[0] holds a four-byte count followed by that many four-byte positions. ptr[1] receives
    // the same count and then one document number per position.
    const uint32_t n = GetDWord(positions);
    PutDWord(results, n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t doc = 0;
        const int code = TSRGetDocNo(block->ul[0], GetDWord(positions + 4 + 4 * size_t(i)), &doc);
        // The first failing lookup ends the walk with its code; the count is already written, and
        // the slots for this and later positions are left unwritten.
        if (code != 0) return uint16_t(code);
        PutDWord(results + 4 + 4 * size_t(i), doc);
    }
    return 0;
}

uint16_t DoSetRefBuffer(ParmStruct *block) {
    // Both ul[1] and ul[2] receive the size that SetRefBufferSize reports for the request in
    // ul[0]; the row always returns 0.
    const uint32_t size = SetRefBufferSize(block->ul[0]);
    block->ul[1] = size;
    block->ul[2] = size;
    return 0;
}

}  // namespace rt
