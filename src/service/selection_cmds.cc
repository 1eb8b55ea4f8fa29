// selection_cmds.cc - the dispatcher rows of the selection list and its
// marks, of the selection's entry texts and documents, and of the searches
// that build the list; and the adapters that prepare a selection entry's
// document in MyBuf for line access.
//
// Many rows report the counts of the selection: ul[3] the number of
// entries of the list, ul[4] the number of marked entries and us[3] whether
// the entry named by ul[0] is marked. Without a selection every row answers
// RT_NoSelect and the counts it writes are 0.
#include "service/selection_cmds.h"

#include <cstring>
#include <utility>

#include "document/show.h"
#include "query/selection.h"
#include "service/commands.h"
#include "service/dispatcher.h"
#include "service/doc_adapters.h"
#include "service/find_cmds.h"
#include "storage/client.h"

namespace rt {

namespace {

constexpr uint32_t kNoDocNr = 0xFFFFFFFF;
constexpr uint32_t kEntryEnd = 6;  // an empty text, its zero byte and a 32-bit zero

void SetCounts(ParmStruct *b) {
    b->ul[3] = CountAuswahl();
    b->ul[4] = CountMarkiert();
}

void SetAllCounts(ParmStruct *b) {
    SetCounts(b);
    b->us[3] = uint16_t(IstMarkiert(b->ul[0]));
}

// Runs a selection operation that cannot fail and reports all counts.
uint16_t WithCounts(ParmStruct *b, void (*op)(uint32_t)) {
    const bool ready = HasSelection();
    if (ready && op != nullptr) op(b->ul[0]);
    SetAllCounts(b);
    return ready ? 0 : RT_NoSelect;
}

// Shows document `doc` by number into MyBuf; the show line count becomes
// its number of lines (0 on failure). *shown receives the document shown.
int ShowIntoMyBuf(uint32_t doc, const void *fieldList, uint32_t *shown) {
    ShowLineCount = 0;
    ShowState state{0, doc, 0, doc, fieldList, MyBuf};
    const int rc = lpDt != nullptr ? Show1(&state) : RT_NoSelect;
    *shown = state.docNr;
    if (rc == 0) CountShowLines();
    return rc;
}

// The lines rows: us[0] must be 0 on input; prepare with `prep`, then copy
// every line into ptr[0] and out-convert it; ul[0] is given back and the
// counts are set.
uint16_t ShowAllLines(ParmStruct *b, int (*prep)(ParmStruct *)) {
    if (b->us[0] != 0) return RT_IllPara;
    const uint32_t entry = b->ul[0];
    int rc = prep(b);
    b->ul[0] = entry;
    if (rc == 0) {
        char *out = static_cast<char *>(b->ptr[0]);
        rc = ShowPrep1(out, 1, ShowLineCount);
        if (rc == 0) OutConvert(out);
    }
    if (rc == 0) SetAllCounts(b);
    return uint16_t(rc);
}

// A search whose new step becomes the selection list. A search that stored
// no step (ul[0] is not a step number) leaves the list alone; the outcome of
// building the list is not reported.
uint16_t FindInit(ParmStruct *b) {
    const uint16_t rc = TsrFind(b);
    if (rc == 0 && b->ul[0] != 0) InitAuswahl(b->ul[0]);
    return rc;
}

}  // namespace

int ShowSelPrep0(ParmStruct *b) {
    ShowLineCount = 0;
    uint32_t doc = 0;
    int rc = GetAbsMarkPos(b->ul[0], &doc);
    if (rc == 0) {
        uint32_t shown = doc;
        rc = ShowIntoMyBuf(doc, b->ptr[1], &shown);
        b->ul[2] = shown;
    }
    b->us[0] = uint16_t(rc);
    b->us[1] = uint16_t(ShowLineCount);
    return rc;
}

int ShowChoicePrep0(ParmStruct *b) {
    ShowLineCount = 0;
    int rc = 0;
    uint32_t doc = kNoDocNr;
    if (!HasSelection()) {
        rc = RT_NoSelect;
    } else if (b->ul[0] >= CountAuswahl() || GetAbsSelPos(b->ul[0], &doc) != 0) {
        rc = RT_WrongDoc;
    }
    if (rc == 0) {
        b->ul[1] = doc;
        uint32_t shown = doc;
        rc = ShowIntoMyBuf(doc, b->ptr[1], &shown);
        b->ul[2] = shown;
    }
    b->us[0] = uint16_t(rc);
    if (rc == 0) {
        b->us[1] = uint16_t(ShowLineCount);
        b->us[3] = uint16_t(IstMarkiert(b->ul[0]));
        SetCounts(b);
    }
    return rc;
}

uint16_t DoInitAuswahl(ParmStruct *b) {
    const int rc = InitAuswahl(b->ul[0]);
    if (rc == 0) SetCounts(b);
    return uint16_t(rc);
}

uint16_t DoCopyAuswahl(ParmStruct *b) {
    CopyAuswahlNachMarkiert();
    SetCounts(b);
    return HasSelection() ? 0 : RT_NoSelect;
}

uint16_t DoCopyMarkiert(ParmStruct *b) {
    CopyMarkiertNachAuswahl();
    SetCounts(b);
    return HasSelection() ? 0 : RT_NoSelect;
}

uint16_t DoClrMarkiert(ParmStruct *b) {
    return WithCounts(b, [](uint32_t) { ClrMarkiert(); });
}

uint16_t DoCountAuswahl(ParmStruct *b) {
    SetCounts(b);
    b->ul[0] = b->ul[3];
    return HasSelection() ? 0 : RT_NoSelect;
}

uint16_t DoCountMarkiert(ParmStruct *b) {
    SetCounts(b);
    b->ul[0] = b->ul[4];
    return HasSelection() ? 0 : RT_NoSelect;
}

uint16_t DoIstMarkiert(ParmStruct *b) { return WithCounts(b, nullptr); }

uint16_t DoClrMark(ParmStruct *b) { return WithCounts(b, ClrMark); }

uint16_t DoSetMark(ParmStruct *b) { return WithCounts(b, SetMark); }

uint16_t DoLoadEntry(ParmStruct *b) {
    const int rc = LoadEntry(b->ul[0], static_cast<char *>(b->ptr[0]), kMaxEntryText + 1);
    if (rc == 0) SetAllCounts(b);
    return uint16_t(rc);
}

uint16_t DoLoadEntries(ParmStruct *b) {
    char *out = static_cast<char *>(b->ptr[0]);
    uint32_t first = b->ul[1], last = b->ul[2];
    if (first > last) std::swap(first, last);
    std::memset(out, 0, kEntryEnd);
    b->us[0] = 0;
    for (uint64_t k = first; k <= last; ++k) {
        const int rc = LoadEntry(uint32_t(k), out, kMaxEntryText + 1);
        b->us[0] = uint16_t(rc);
        const size_t len = rc == 0 ? std::strlen(out) : 0;
        if (len == 0) {
            std::memset(out, 0, kEntryEnd);
            break;
        }
        OutConvert(out);
        out += len + 1;
        const uint32_t marked = uint32_t(IstMarkiert(uint32_t(k)));
        std::memcpy(out, &marked, sizeof marked);
        out += sizeof marked;
        std::memset(out, 0, kEntryEnd);
    }
    if (b->us[0] == 0) SetCounts(b);
    return b->us[0];
}

uint16_t DoFindInit1(ParmStruct *b) {
    const uint16_t rc = FindInit(b);
    if (rc == 0) SetCounts(b);
    return rc;
}

uint16_t DoFindInit2(ParmStruct *b) {
    const uint16_t rc = FindInit(b);
    if (rc == 0) {
        CopyAuswahlNachMarkiert();
        b->ul[3] = CountAuswahl();
    }
    return rc;
}

uint16_t DoShowSelPrep0(ParmStruct *b) {
    const int rc = ShowSelPrep0(b);
    SetAllCounts(b);
    return uint16_t(rc);
}

uint16_t DoShowChoicePrep0(ParmStruct *b) { return uint16_t(ShowChoicePrep0(b)); }

uint16_t DoShowSelLines(ParmStruct *b) { return ShowAllLines(b, ShowSelPrep0); }

uint16_t DoShowChoiceLines(ParmStruct *b) { return ShowAllLines(b, ShowChoicePrep0); }

}  // namespace rt
