// search.h - key search in a prefix's index: the hit range of one key or of
// a key range, with the access-list data that LoadCntAcc reads.
#ifndef RT_STORAGE_SEARCH_H
#define RT_STORAGE_SEARCH_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

// Modes of Search.
constexpr int kSearchHits = 0;  // hit mode: exact key (or range) only
constexpr int kSearchList = 1;  // list mode: from the first line not below the key

// Searches prefix `prefix` for dt->search.key1 (rangeFlag 0) or the range
// key1..key2 (rangeFlag 1). Both key areas are stripped of blanks in place
// and compared as they stand: keys of a prefix with an input conversion
// arrive in their stored form (ProcessKeys converts typed values).
//
// Fills in dt->search: prefix, found, the hit range firstLine, lastLine
// (leaf line numbers counted from 2 for the first line) and lineCount, and
// the access-list data firstPos, firstCount (first line of the range) and
// lastPos, lastCount (last line equal to the last key reached), as well as
// the current line, block and key texts. An empty hit range is firstLine 1,
// lastLine 0, lineCount 0 and all positions and counts 0.
//
// Without a range: a key found (or any key in list mode) gives the range
// from its first line to the end of the index; otherwise it is empty.
// With a range: the lines from the first line not below key1 to the last
// line not above key2; empty (found 0) when that is no line.
//
// Results: 0, RT_RdSeekPfx, RT_ReadPfx (also for a block outside its level
// or lines outside the file), RT_PfxBufSize, RT_EmptyOrder (cancelled),
// RT_FNotOpen.
int Search(ClientData *dt, int32_t prefix, int mode);

}  // namespace rt

#endif  // RT_STORAGE_SEARCH_H
