// find_pfx.cc - finding a prefix by its short name (see find_pfx.h).
#include "query/find_pfx.h"

#include "platform/text.h"
#include "storage/gdata.h"

namespace rt {

int FindPfxByAbbrev(const char *name) {
    if (!name || !lpGData) return -1;
    int n = lpGData->prefixCount < kMaxPrefixes ? lpGData->prefixCount : kMaxPrefixes;
    for (int i = 0; i < n; ++i) {
        const char *p = lpGData->prefixes[i].name;
        if (p && strcasecmp(p, name) == 0) return i;
    }
    return -1;
}

}  // namespace rt
