// facets.h - facet counts: for every key of a prefix's index, how many
// documents of a search step are filed under it.
//
// The step's hit set is loaded once; each key's access list is then tested
// against it (storage/acc_count.h), the lists of the whole index being read
// in large spans in the order they lie in the file. A step that holds every
// document needs no list at all: the counts are the index's own.
#ifndef RT_QUERY_FACETS_H
#define RT_QUERY_FACETS_H

#include <cstdint>
#include <string>
#include <vector>

#include "storage/client.h"

namespace rt {

struct FacetKey {
    std::string key;  // the key in output form (as the index display shows it)
    uint32_t count;   // documents of the step filed under the key
};

// Fills *out with the keys of prefix `prefix` (an index into the prefix
// table) that hold at least one document of step `step` (0: every document),
// in index order; index lines of the same key count as one key. An index of
// more than maxKeys keys is refused with RT_2ManyRecs before anything is
// read. Results: 0, P_NoLegalPfx, RT_InvOrderNo (no such step),
// RT_2ManyRecs, the codes of the step's set (RT_ReadTmp, ...), of the index
// lines (RT_ReadPfx, ...) and of the access lists (acc_count.h).
int FacetCounts(ClientData *dt, uint32_t step, int32_t prefix, uint32_t maxKeys, std::vector<FacetKey> *out);

}  // namespace rt

#endif  // RT_QUERY_FACETS_H
