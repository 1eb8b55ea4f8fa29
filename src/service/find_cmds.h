// find_cmds.h - adapter functions of the search operations: each takes the
// caller's parameter block, runs the search on the client data and writes
// us[0] (result code), ul[0] (step) and ul[1] (hits) back.
#ifndef RT_SERVICE_FIND_CMDS_H
#define RT_SERVICE_FIND_CMDS_H

#include <cstdint>

#include "query/steps.h"
#include "retrieval/retrieval.h"

namespace rt {

// Find and FindNew (with the next free step) after presetting the result to
// RT_EmptyOrder, no hits, step 0.
int Find2(char *query, FindInfo *fi);
int FindPfx(char *query, FindInfo *fi, int prefix);

// ptr[0] query.
uint16_t TsrFind(ParmStruct *b);
// ptr[0] query, ptr[1] prefix name; an unknown prefix gives P_NoLegalPfx.
uint16_t TsrFindPfx(ParmStruct *b);
// ptr[0] query into step ul[2] (1 to 99).
uint16_t TsrFindDef(ParmStruct *b);
// ptr[0] query, ptr[1] prefix name, into step ul[2] (1 to 99).
uint16_t TsrFindPfxDef(ParmStruct *b);
// Empties the find list of the open database. Returns 0.
uint16_t DeleteAllFind(ParmStruct *b);

}  // namespace rt

#endif  // RT_SERVICE_FIND_CMDS_H
