// facets.cc - facet counts of a step over a prefix's index (see facets.h).
#include "query/facets.h"

#include <new>

#include "query/display_lines.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/acc_count.h"
#include "storage/bufslot.h"
#include "storage/gdata.h"
#include "storage/tmpstore.h"

namespace rt {
namespace {

struct FacetRun {
    const uint8_t *set;  // the step's hit set; null: every document
    AccSetCounter *counter;
    std::vector<FacetKey> *out;
    FacetKey current{std::string(), 0};
    bool started = false;

    void Flush() {
        if (started && current.count > 0) out->push_back(std::move(current));
        current = FacetKey{std::string(), 0};
    }
};

int CountLine(const DisplayLine &line, void *ctx) {
    FacetRun &run = *static_cast<FacetRun *>(ctx);
    uint32_t n = line.count;
    if (run.set != nullptr && n > 0) {
        const int rc = run.counter->Count(line.position, line.count, run.set, &n);
        if (rc != 0) return rc;
    }
    try {
        // A key with more documents than one line holds goes on over the
        // following lines of the same text.
        if (!run.started || run.current.key != line.text) {
            run.Flush();
            run.current.key = line.text;
            run.started = true;
        }
        run.current.count += n;
    } catch (const std::bad_alloc &) {
        return RT_MemShort;
    }
    return 0;
}

}  // namespace

int FacetCounts(ClientData *dt, uint32_t step, int32_t prefix, uint32_t maxKeys, std::vector<FacetKey> *out) {
    out->clear();
    if (lpGData == nullptr || dt == nullptr || prefix < 0 || prefix >= lpGData->prefixCount) return P_NoLegalPfx;
    const uint32_t keys = DisplayLeafLines(prefix);
    if (keys > maxKeys) return RT_2ManyRecs;
    // The step's set: none needed when it holds every document.
    int32_t setId = -1;
    const uint8_t *set = nullptr;
    if (step != 0) {
        const int32_t e = GetFindEntryNo(dt, step);
        if (e < 0) return -e;
        const FindEntry &fe = gFindList.entries[e];
        if (fe.hits == 0) return 0;
        if (fe.hits != lpGData->docCount) {
            int rc = LoadAcc(dt, fe.block, &setId);
            if (rc != 0) return rc;
            if (setId == kSetNoDocs || setId == kSetNoResult) return 0;
            if (setId >= 0) {
                set = BufPtr(dt, setId);
                if (set == nullptr || dt->buf[setId].size < lpGData->bitSetBytes) {
                    ReleaseBuf(dt, setId);
                    return RT_ReadTmp;
                }
            }
        }
    }
    AccLoad ld;
    int rc = PrefixAccLoad(dt, prefix, &ld);
    if (rc == 0 && keys > 0) {
        AccSetCounter counter(ld);
        FacetRun run{set, &counter, out};
        // Reading lines moves the client's current prefix and line; the
        // index display and searches rely on them, so they are kept.
        SearchState &st = dt->search;
        const int32_t keptPrefix = st.prefix;
        const uint32_t keptCount = st.curCount, keptPos = st.curPos;
        rc = ReadDisplayLines(dt, prefix, 1, keys, true, 256, CountLine, &run);
        st.prefix = keptPrefix;
        st.curCount = keptCount;
        st.curPos = keptPos;
        if (rc == 0) {
            try {
                run.Flush();
            } catch (const std::bad_alloc &) {
                rc = RT_MemShort;
            }
        }
        if (rc != 0) out->clear();
    }
    if (setId >= 0) ReleaseBuf(dt, setId);
    return rc;
}

}  // namespace rt
