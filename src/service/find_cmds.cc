// find_cmds.cc - the search operations of the retrieval service: the adapter
// functions between the parameter block and the search steps, and the
// handlers of the dispatcher rows CmdFind, CmdFindPfx, CmdFindDef,
// CmdFindPfxDef and CmdDeleteAll.
#include "service/find_cmds.h"

#include "query/find_pfx.h"
#include "query/steps.h"
#include "service/commands.h"
#include "storage/client.h"

namespace rt {

namespace {

// All bits set; stored into the int32_t step field it reads as -1, and Answer casts it back so
// ul[0] reports 0xFFFFFFFF when the prefix search never ran.
constexpr uint32_t kNoStep = 0xFFFFFFFFu;

// The answer a search gives when it does not run: RT_EmptyOrder, no hits, step 0. A search that
// does run overwrites these fields.
void Preset(FindInfo *fi) {
    fi->result = RT_EmptyOrder;
    fi->hits = 0;
    fi->step = 0;
}

// The step is cast to uint32_t, so a negative step reaches the caller in its two's-complement
// form.
void Answer(ParmStruct *b, const FindInfo &fi) {
    b->us[0] = fi.result;
    b->ul[0] = static_cast<uint32_t>(fi.step);
    b->ul[1] = fi.hits;
}

}  // namespace

// Without client data the preset RT_EmptyOrder is returned. The counter starts at 0 on each call,
// and its final value is dropped.
int Find2(char *query, FindInfo *fi) {
    Preset(fi);
    if (!lpDt) return fi->result;
    int counter = 0;
    return Find(lpDt, query, fi, 0, &counter);
}

int FindPfx(char *query, FindInfo *fi, int prefix) {
    Preset(fi);
    if (!lpDt) return fi->result;
    int counter = 0;
    // The step argument -1 asks for the next free step. TsrFindPfxDef passes an explicit step here
    // instead.
    return FindNew(lpDt, query, fi, 0, &counter, prefix, -1);
}

uint16_t TsrFind(ParmStruct *b) {
    FindInfo fi;
    Find2(static_cast<char *>(b->ptr[0]), &fi);
    Answer(b, fi);
    return fi.result;
}

uint16_t TsrFindPfx(ParmStruct *b) {
    // A negative prefix means the name is unknown. fi is preloaded with P_NoLegalPfx so that this
    // result goes back; FindPfx's Preset replaces it when the prefix is valid.
    int prefix = FindPfxByAbbrev(static_cast<const char *>(b->ptr[1]));
    FindInfo fi{P_NoLegalPfx, 0, static_cast<int32_t>(kNoStep)};
    if (prefix >= 0) FindPfx(static_cast<char *>(b->ptr[0]), &fi, prefix);
    Answer(b, fi);
    return fi.result;
}

uint16_t TsrFindDef(ParmStruct *b) {
    // With client data, FindDef fills the block itself, and the result is read back from us[0].
    if (!lpDt) {
        FindInfo fi;
        Preset(&fi);
        Answer(b, fi);
        return fi.result;
    }
    FindDef(lpDt, b);
    return b->us[0];
}

uint16_t TsrFindPfxDef(ParmStruct *b) {
    FindInfo fi{P_NoLegalPfx, 0, static_cast<int32_t>(kNoStep)};
    int prefix = FindPfxByAbbrev(static_cast<const char *>(b->ptr[1]));
    uint32_t step = b->ul[2];
    // If any condition fails, the preloaded P_NoLegalPfx answer stands. For example, step 100
    // gives P_NoLegalPfx with ul[0] = 0xFFFFFFFF and no hits.
    if (prefix >= 0 && step >= 1 && step <= 99 && lpDt) {
        Preset(&fi);
        int counter = 0;
        FindNew(lpDt, static_cast<char *>(b->ptr[0]), &fi, 0, &counter, prefix, static_cast<int32_t>(step));
    }
    Answer(b, fi);
    return fi.result;
}

uint16_t DeleteAllFind(ParmStruct *b) {
    (void)b;
    // Returns 0 whether or not client data exists.
    if (lpDt) InitFind(lpDt);
    return 0;
}

// These wrappers carry the names that the dispatcher rows list as handlers.
uint16_t DoFind(ParmStruct *b) { return TsrFind(b); }
uint16_t DoFindPfx(ParmStruct *b) { return TsrFindPfx(b); }
uint16_t DoFindDef(ParmStruct *b) { return TsrFindDef(b); }
uint16_t DoFindPfxDef(ParmStruct *b) { return TsrFindPfxDef(b); }
uint16_t DoDeleteAll(ParmStruct *b) { return DeleteAllFind(b); }

}  // namespace rt
