// steps.cc - search steps, the find list and the deletion of steps (see steps.h).
#include "query/steps.h"

#include <cstdio>
#include <cstring>

#include "platform/hooks.h"
#include "query/evaluate.h"
#include "query/query_facts.h"
#include "storage/bitset.h"
#include "storage/gdata.h"
#include "storage/sparse.h"
#include "storage/tmpstore.h"

namespace rt {

// Keeps a session's numbered search steps in a ring of kFindEntries find-list entries; each entry
// holds the stored block of a step's query record and result, plus its hit count. Steps run from
// firstStep to lastStep, and `current` is the entry of the newest step, so any step's entry is
// found by counting back from it. BuildTree parses a query with the scanner, evaluates it, and
// then either appends a step or rewrites a given one; NextFind makes room, deleting step 1 when
// the ring is full. DeleteQueries removes steps, cascades to the steps that cite them, renumbers
// references in the surviving query texts and compacts the ring, sharing its state through gDel.
FindList gFindList;

// Empties the find list: every entry gets block -1 and 0 hits, and lastStep 0 below firstStep 1
// means no step number is valid.
void InitFind(ClientData *dt) {
    gFindList.count = 0;
    gFindList.current = 0;
    gFindList.next = 0;
    gFindList.firstStep = 1;
    gFindList.lastStep = 0;
    for (FindEntry &e : gFindList.entries) e = FindEntry{-1, 0};
    ResetClientCaches(dt);
}

namespace {

// State of a running DeleteQueries, read by ParseQuery and ParseKnoten.
// Indexed by old step number; valid only while a deletion runs.
struct DeleteContext {
    uint32_t lastStep = 0;
    // One flag per old step number, 1..lastStep; index 0 is unused, hence the extra element.
    bool kept[kFindEntries + 1] = {};
};
DeleteContext gDel;

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// New number of an old step that stays: its position among the kept steps.
uint32_t NewNumber(uint32_t old) {
    // Example: with steps 1, 3 and 4 kept and 2 deleted, old step 4 becomes 3 and old step 3
    // becomes 2.
    uint32_t n = 0;
    for (uint32_t s = 1; s <= old && s <= gDel.lastStep; ++s)
        if (gDel.kept[s]) ++n;
    return n;
}

void DeleteStep(ClientData *dt, uint32_t step) {
    int32_t e = GetFindEntryNo(dt, step);
    // The flag is cleared even when the step has no entry, so the cascade and renumbering treat it
    // as deleted.
    gDel.kept[step] = false;
    if (e < 0) return;
    ReleaseBlock(dt, gFindList.entries[e].block);
    gFindList.entries[e].block = -1;
}

int32_t EntryOf(int32_t current, uint32_t last, uint32_t step) {
    // Example with kFindEntries 100: current 1, last 7, step 4 gives 1 - 3 = -2, and C++ % keeps
    // the sign, so the result is corrected to 98.
    int32_t e = (current - static_cast<int32_t>(last - step)) % kFindEntries;
    return e < 0 ? e + kFindEntries : e;
}

// Moves the kept steps down onto the entries of the old steps 1, 2, 3, ...
void Compact(ClientData *dt) {
    uint32_t last = gFindList.lastStep;
    int32_t cur = gFindList.current;
    uint32_t k = 0;
    for (uint32_t s = 1; s <= last; ++s) {
        if (!gDel.kept[s]) continue;
        ++k;
        // The target slot belongs to old step k, which is at most s and already visited, so no
        // kept entry is overwritten before it is moved.
        gFindList.entries[EntryOf(cur, last, k)] = gFindList.entries[EntryOf(cur, last, s)];
    }
    for (uint32_t s = k + 1; s <= last; ++s) {
        FindEntry &fe = gFindList.entries[EntryOf(cur, last, s)];
        fe.block = -1;
        fe.hits = 0;
    }
    // The new steps 1..k occupy the entries of the old steps 1..k, so with the old current and
    // last, EntryOf still finds each new step's entry once current is set to that of step k.
    if (k == 0) {
        gFindList.lastStep = 0;
        gFindList.count = 0;
        gFindList.current = 0;
        gFindList.next = 1;
    } else {
        int32_t e = EntryOf(cur, last, k);
        gFindList.lastStep = k;
        gFindList.count = static_cast<int32_t>(k);
        gFindList.current = e;
        gFindList.next = e + 1 > kFindEntries - 1 ? 0 : e + 1;
    }
}

uint32_t DocCount() { return lpGData ? lpGData->docCount : 0; }

}  // namespace

int32_t GetFindEntryNo(ClientData *dt, uint32_t step) {
    // Returns a negated error code rather than an entry, so callers test for a negative value; dt
    // is not used.
    if (step < gFindList.firstStep || step > gFindList.lastStep) return -RT_InvOrderNo;
    return EntryOf(gFindList.current, gFindList.lastStep, step);
}

int GetDocCnt(ClientData *dt, uint32_t step, uint32_t *count) {
    // Step 0 stands for the whole database, so its count is the document count.
    if (step == 0) {
        *count = DocCount();
        return 0;
    }
    int32_t e = GetFindEntryNo(dt, step);
    if (e < 0) return RT_InvOrderNo;
    *count = gFindList.entries[e].hits;
    return 0;
}

int NextFind(ClientData *dt) {
    // When the ring is full, step 1 is deleted first, together with every step that cites it, and
    // the remaining steps move down.
    if (gFindList.count > kFindEntries - 1) {
        int rc = DeleteQueries(dt, 1, 1, nullptr);
        if (rc) return rc;
    }
    ++gFindList.count;
    gFindList.current = gFindList.next;
    ++gFindList.next;
    if (gFindList.next > kFindEntries - 1) {
        int32_t r = lpGData ? lpGData->reservedSteps : 0;
        // On wrap-around, the next entry becomes the database's reservedSteps when that lies
        // inside the ring, otherwise 0.
        gFindList.next = (r >= 0 && r < kFindEntries) ? r : 0;
    }
    ++gFindList.lastStep;
    return 0;
}

int ParseKnoten(ClientData *dt, const ParseNode *node) {
    // Yields 1 only when every step reference in the tree names a step that survives the deletion;
    // both operands are checked for NOT as well.
    if (!node) return 1;
    switch (node->type) {
        case NodeAnd:
        case NodeOr:
        case NodeNot:
            return ParseKnoten(dt, node->left) && ParseKnoten(dt, node->right);
        case NodeStep:
            return node->step >= gFindList.firstStep && node->step <= gDel.lastStep && gDel.kept[node->step];
        default:
            return 1;
    }
}

// Rewrites each step reference, S or s followed by digits at the text start or after a blank, tab
// or '(', to its new number, and copies quoted parts unchanged. With step 2 deleted, "S3 AND S10"
// becomes "S2 AND S9". A new number never has more digits than the old one. The digits are dropped
// when the step is not kept. *flag becomes 1 when any reference was seen.
void ParseQuery(ClientData *dt, char *text, int *flag) {
    (void)dt;
    char out[kMaxQueryLen + 1];
    size_t o = 0;
    size_t n = strnlen(text, kMaxQueryLen);
    auto put = [&](char c) {
        if (o < kMaxQueryLen) out[o++] = c;
    };
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (c == '"') {
            put(c);
            ++i;
            while (i < n && text[i] != '"') put(text[i++]);
            if (i < n) put(text[i++]);
            continue;
        }
        bool atStart = i == 0 || IsBlankChar(text[i - 1]) || text[i - 1] == '(';
        if (atStart && (c == 'S' || c == 's') && i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9') {
            *flag = 1;
            put(c);
            size_t j = i + 1;
            uint64_t v = 0;
            while (j < n && text[j] >= '0' && text[j] <= '9') {
                // Accumulation stops growing at 2^32 - 1, so a long run of digits cannot overflow
                // and simply matches no step.
                if (v < 0xFFFFFFFFull) v = v * 10 + static_cast<uint64_t>(text[j] - '0');
                ++j;
            }
            if (v >= 1 && v <= gDel.lastStep && gDel.kept[v]) {
                char num[16];
                int len = std::snprintf(num, sizeof num, "%lu", static_cast<unsigned long>(NewNumber(uint32_t(v))));
                for (int k = 0; k < len; ++k) put(num[k]);
            }
            i = j;
            continue;
        }
        put(c);
        ++i;
    }
    std::memcpy(text, out, o);
    // Zero-fills the rest of the text, which therefore must have room for kMaxQueryLen + 1 bytes.
    std::memset(text + o, 0, kMaxQueryLen + 1 - o);
}

// list, when given, holds a count in list[0] and step numbers after it, and on return list[0]
// receives the new last step. Otherwise the range first..last is deleted.
int DeleteQueries(ClientData *dt, uint32_t first, uint32_t last, uint32_t *list) {
    gDel = DeleteContext{};
    gDel.lastStep = gFindList.lastStep;
    if (gFindList.lastStep > kFindEntries) return RT_FindListErr;
    for (uint32_t s = gFindList.firstStep; s <= gFindList.lastStep; ++s) {
        if (GetFindEntryNo(dt, s) < 0) return RT_FindListErr;
        gDel.kept[s] = true;
    }
    if (list) {
        uint32_t n = list[0];
        // Every listed step is checked before any is deleted, so a bad number deletes nothing; a
        // duplicate is skipped because its flag is already cleared.
        for (uint32_t i = 1; i <= n; ++i)
            if (GetFindEntryNo(dt, list[i]) < 0) return RT_FindListErr;
        for (uint32_t i = 1; i <= n; ++i)
            if (gDel.kept[list[i]]) DeleteStep(dt, list[i]);
    } else {
        if (first > last) return RT_RangeErr;
        if (first < gFindList.firstStep || last > gFindList.lastStep) return RT_InvOrderNo;
        for (uint32_t s = first; s <= last; ++s) DeleteStep(dt, s);
    }

    // Cascade: a step that cites a deleted step goes too; the others get
    // their step references renumbered.
    int rc = 0;
    uint8_t rec[kQueryRecordSize];
    // Steps are visited in ascending order, and DeleteStep clears a flag at once, so a step citing
    // an earlier step removed by this cascade is removed in the same pass.
    for (uint32_t s = gFindList.firstStep; s <= gFindList.lastStep && rc == 0; ++s) {
        if (!gDel.kept[s]) continue;
        int32_t e = GetFindEntryNo(dt, s);
        rc = LoadQuery(dt, gFindList.entries[e].block, rec);
        if (rc) break;
        char *text = reinterpret_cast<char *>(rec) + kQueryTextOffset;
        text[kMaxQueryLen] = 0;
        InitScan(text, 0, 0);
        ParseNode *root = nullptr;
        rc = ParseOrLevel(&root);
        if (rc == 0 && WasGoodScan()) {
            // A query that does not parse completely is kept unchanged.
            if (!ParseKnoten(dt, root)) {
                TerminateScan();
                DeleteStep(dt, s);
                continue;
            }
            // The scanner is stopped before rewriting, because the tree's keys point into the text
            // that ParseQuery changes.
            TerminateScan();
            int flag = 0;
            ParseQuery(dt, text, &flag);
            if (flag) rc = ReplaceQuery(dt, gFindList.entries[e].block, rec);
        }
        TerminateScan();
    }
    // The list is compacted even when the cascade stopped early, so that it
    // never keeps a hole.
    Compact(dt);
    if (list) list[0] = gFindList.lastStep;
    return rc;
}

uint32_t CountResult(ClientData *dt, int32_t *set) {
    uint32_t hits = 0;
    // Negative identifiers other than kSetAll, such as kSetNone, count as 0 hits.
    if (*set == kSetAll)
        hits = DocCount();
    else if (*set >= 0)
        hits = SlotCount(dt, *set);
    // A result of every document or of none is kept without its bits.
    if (*set >= 0 && (hits == 0 || hits == DocCount())) {
        ReleaseBuf(dt, *set);
        *set = hits == 0 ? kSetNone : kSetAll;
    }
    return hits;
}

// Stores the record and set as a new block, then makes it the newest step and reports the step
// number and hits in fi.
int AppendStep(ClientData *dt, int32_t set, uint32_t hits, uint8_t *rec, FindInfo *fi) {
    int32_t block = -1;
    int rc = StoreAccQuery(dt, set, rec, &block);
    if (rc == 0) {
        rc = NextFind(dt);
        // A record whose step could not be added is released.
        if (rc) ReleaseBlock(dt, block);
    }
    if (rc == 0) {
        fi->step = static_cast<int32_t>(gFindList.lastStep);
        gFindList.entries[gFindList.current].block = block;
        gFindList.entries[gFindList.current].hits = hits;
        fi->hits = hits;
    }
    return rc;
}

// step -1 appends a new step; any other value rewrites that step. query must be writable, because
// blanks are stripped from it in place.
int BuildTree(ClientData *dt, char *query, FindInfo *fi, uint32_t length, int *counter, int32_t step,
              int defaultPrefix) {
    fi->result = RT_EmptyOrder;
    fi->hits = 0;
    fi->step = 0;
    *counter = 0;
    int rc = 0;
    int32_t set = kSetErr;
    uint8_t rec[kQueryRecordSize] = {};
    char *text = reinterpret_cast<char *>(rec) + kQueryTextOffset;

    // Strip blanks at both ends in place.
    size_t n = std::strlen(query);
    if (length != 0 && length < n) n = length;
    size_t b = 0;
    while (b < n && (query[b] == ' ' || query[b] == '\t')) ++b;
    while (n > b && (query[n - 1] == ' ' || query[n - 1] == '\t')) --n;
    std::memmove(query, query + b, n - b);
    query[n - b] = 0;
    n -= b;

    InitScan(query, 0, 0, defaultPrefix);
    // Too long a query, or a scanner without a node area, gives P_NoResolve before anything is
    // parsed.
    if (n > kMaxQueryLen || !gScan.nodes) {
        rc = P_NoResolve;
    } else {
        // rec is zero-initialised, so the copied text stays terminated inside the record.
        std::memcpy(text, query, n);
        // fi->step stays -1 unless a step is stored; a valid query with no result set leaves it so
        // while returning 0.
        fi->step = -1;
        ParseNode *root = nullptr;
        rc = ParseOrLevel(&root);
        if (rc == 0 && !WasGoodScan()) rc = P_WrongChar;
        uint32_t leaf = 0;
        if (rc == 0) rc = Berechne(dt, root, &set, &leaf, gScan.stepNodes + gScan.termNodes);
        // The tree is no longer needed; deleting steps below uses the scanner.
        TerminateScan();
        if (rc == 0) {
            *counter = 1;
            if (set == kSetErr) {
                // No result: success without hits and without a step.
            } else {
                uint32_t hits = CountResult(dt, &set);
                if (step == -1) {
                    rc = AppendStep(dt, set, hits, rec, fi);
                } else {
                    bool done = false;
                    // Appends steps holding this query until the requested one exists, then
                    // overwrites it. Example: lastStep 3, step 5: passes 0 and 1 append steps 4
                    // and 5, and pass 2 stores into step 5's block.
                    for (int pass = 0; pass < kFindEntries && rc == 0 && !done; ++pass) {
                        int32_t e = GetFindEntryNo(dt, static_cast<uint32_t>(step));
                        if (e >= 0) {
                            rc = StoreAccQueryDef(dt, set, rec, gFindList.entries[e].block);
                            if (rc == 0) {
                                gFindList.entries[e].hits = hits;
                                done = true;
                            }
                            break;
                        }
                        int32_t block = -1;
                        rc = StoreAccQuery(dt, set, rec, &block);
                        if (rc) break;
                        rc = NextFind(dt);
                        if (rc) {
                            ReleaseBlock(dt, block);
                            break;
                        }
                        gFindList.entries[gFindList.current].block = block;
                        gFindList.entries[gFindList.current].hits = hits;
                    }
                    // Runs when the loop used up all its passes without finding the step; a step
                    // still missing then gives P_NoResolve.
                    if (rc == 0 && !done) {
                        int32_t e = GetFindEntryNo(dt, static_cast<uint32_t>(step));
                        if (e >= 0) {
                            rc = StoreAccQueryDef(dt, set, rec, gFindList.entries[e].block);
                            if (rc == 0) {
                                gFindList.entries[e].hits = hits;
                                done = true;
                            }
                        } else {
                            rc = P_NoResolve;
                        }
                    }
                    if (rc == 0) {
                        fi->step = step;
                        fi->hits = hits;
                    }
                }
                if (rc) fi->step = -1;
            }
        }
        ReleaseBuf(dt, set);
    }
    // Also covers the early exit at the length check, where the scanner was started but no tree
    // was parsed.
    TerminateScan();
    // The result code is narrowed to 16 bits to fit FindInfo.
    fi->result = static_cast<uint16_t>(rc);
    ReportFileTrans(1000000, 1000000);
    return rc;
}

int Find(ClientData *dt, char *query, FindInfo *fi, uint32_t length, int *counter) {
    return BuildTree(dt, query, fi, length, counter, -1);
}

int FindNew(ClientData *dt, char *query, FindInfo *fi, uint32_t length, int *counter, int prefix,
            int32_t step) {
    // The caller's default prefix applies only while database data is loaded; otherwise the
    // database's standard prefix is used.
    return BuildTree(dt, query, fi, length, counter, step, lpGData ? prefix : kDatabasePrefix);
}

// Reads the query from ptr[0] and the step from ul[2], and writes the result code, step and hits
// to us[0], ul[0] and ul[1].
int FindDef(ClientData *dt, ParmStruct *block) {
    uint32_t step = block->ul[2];
    FindInfo fi{RT_EmptyOrder, 0, 0};
    // Only steps 1 to 99 are built; any other number returns RT_EmptyOrder with step 0 and no
    // hits.
    if (step >= 1 && step <= 99) {
        int counter = 0;
        BuildTree(dt, static_cast<char *>(block->ptr[0]), &fi, 0, &counter, static_cast<int32_t>(step));
    }
    block->us[0] = fi.result;
    block->ul[0] = static_cast<uint32_t>(fi.step);
    block->ul[1] = fi.hits;
    return fi.result;
}

}  // namespace rt
