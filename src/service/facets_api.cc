// facets_api.cc - RTFacetCounts, the public facet counts (include/retrieval/
// facets.h): the caller's prefix name in, the keys out in the caller's
// character set, around query/facets.h.
#include "retrieval/facets.h"

#include <cstring>
#include <vector>

#include "query/facets.h"
#include "service/commands.h"
#include "service/dispatcher.h"
#include "service/display_cmds.h"
#include "storage/client.h"
#include "storage/gdata.h"

extern "C" int RTFacetCounts(uint32_t step, const char *prefix, uint32_t maxKeys, RTFacetCount *out,
                             uint32_t outSize, uint32_t *found) {
    using namespace rt;
    if (found != nullptr) *found = 0;
    if (out == nullptr && outSize != 0) return RT_IllPara;
    if (!DatabaseIsOpen() || lpGData == nullptr || lpDt == nullptr) return RT_FNotOpen;
    int index = lpGData->standardPrefix;
    if (prefix != nullptr) {
        if (strnlen(prefix, kLongTextLimit + 1) > kLongTextLimit) return P_NoLegalPfx;
        InConvert(prefix, gDispatch.workText);
        index = PrefixByName(gDispatch.workText);
    }
    std::vector<FacetKey> keys;
    const int rc = FacetCounts(lpDt, step, index, maxKeys, &keys);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < outSize && i < keys.size(); ++i) {
        // Keys in output form are at most 255 bytes (the index display's
        // line size), so each fits with its zero byte.
        std::strncpy(out[i].key, keys[i].key.c_str(), sizeof out[i].key - 1);
        out[i].key[sizeof out[i].key - 1] = 0;
        OutConvert(out[i].key);
        out[i].count = keys[i].count;
    }
    if (found != nullptr) *found = uint32_t(keys.size());
    return 0;
}
