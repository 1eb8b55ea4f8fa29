// steps.h - numbered search steps: searching into a step, the find list
// with its ring of 99 entries, and the deletion of steps with the renumbering
// of the stored queries that cite them.
//
// A step holds no bit set in memory: its entry in the find list keeps the block number of its record in the temporary result store and its
// hit count; the record holds the hit set and the query text as searched.
#ifndef RT_QUERY_STEPS_H
#define RT_QUERY_STEPS_H

#include <cstdint>

#include "query/scanner.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"

namespace rt {

// The query record stored with a step: a 32-bit zero, 4 bytes, the query text
// (at most 4096 characters, zero-filled to 4097 bytes) and 3 bytes.
constexpr uint32_t kQueryRecordSize = 4108;
constexpr uint32_t kQueryTextOffset = 8;
constexpr uint32_t kMaxQueryLen = 4096;

constexpr int kFindEntries = 99;

// One entry of the find list (ring of 99 steps).
struct FindEntry {
    int32_t block;     // block of the step's record in the result store, -1 free
    uint32_t hits;
};

// The find list of the client: the numbered search steps in a ring of 99
// entries. Process-wide (one client per process); emptied by InitFind when
// a database is opened and by CmdFindNew.
struct FindList {
    FindEntry entries[kFindEntries];
    int32_t count;       // number of steps in the list
    int32_t current;     // entry of the newest step
    int32_t next;        // entry the next new step takes
    uint32_t lastStep;   // number of the newest step, 0 = empty
    uint32_t firstStep;  // always 1
};
extern FindList gFindList;

// Empties the find list, refills the free-block stack of the temporary
// result store and empties the document-addressing caches
// (ResetClientCaches).
void InitFind(ClientData *dt);

// Result of a search.
struct FindInfo {
    uint16_t result;  // result code
    uint32_t hits;    // number of documents found
    int32_t step;     // step that holds the result; -1 when none was stored
};

// Searches `query` (writable; stripped of blanks at both ends in place) and
// stores the result as a new step (step -1) or as step `step` (1 to 99).
// *counter becomes 1 once the evaluation succeeded. Keys without a prefix
// belong to defaultPrefix (kDatabasePrefix: the database's standard prefix).
// Returns the result code, also stored in fi->result.
int BuildTree(ClientData *dt, char *query, FindInfo *fi, uint32_t length, int *counter, int32_t step,
              int defaultPrefix = kDatabasePrefix);
int Find(ClientData *dt, char *query, FindInfo *fi, uint32_t length, int *counter);
// As Find, with keys without a prefix searched in `prefix` (with a database
// open; without one the default applies).
int FindNew(ClientData *dt, char *query, FindInfo *fi, uint32_t length, int *counter, int prefix,
            int32_t step);
// Searches ptr[0] into step ul[2] (1 to 99); us[0] code, ul[0] step, ul[1] hits.
int FindDef(ClientData *dt, ParmStruct *block);

// The hit count of an evaluated set; a set of every document or of none
// is replaced by its reserved value (the buffer released).
uint32_t CountResult(ClientData *dt, int32_t *set);
// Stores set (not consumed) with the query record rec (kQueryRecordSize
// bytes, the text at kQueryTextOffset) as a new step; fills fi's step and
// hits.
int AppendStep(ClientData *dt, int32_t set, uint32_t hits, uint8_t *rec, FindInfo *fi);
// Appends a step number to the find list (deleting step 1 when it is full).
int NextFind(ClientData *dt);
// Entry (0 to 98) of a step, or -RT_InvOrderNo when it is not in the list.
int32_t GetFindEntryNo(ClientData *dt, uint32_t step);
// Hit count of a step; step 0 gives the database's document count.
int GetDocCnt(ClientData *dt, uint32_t step, uint32_t *count);
// Deletes steps first..last, or the steps of `list` (a count and that many
// step numbers; the count receives the new last step), with every step that
// cites a deleted one; renumbers the rest and rewrites their stored queries.
int DeleteQueries(ClientData *dt, uint32_t first, uint32_t last, uint32_t *list);
// Rewrites the step references S<digits> of a stored query text (4097-byte
// area) to the new step numbers of the running deletion; sets *flag when the
// text contains one.
void ParseQuery(ClientData *dt, char *text, int *flag);
// 1 when every step reference of the tree cites a step that stays.
int ParseKnoten(ClientData *dt, const ParseNode *node);

}  // namespace rt

#endif  // RT_QUERY_STEPS_H
