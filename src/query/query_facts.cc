// query_facts.cc - the scanner's view of the open database (see query_facts.h).
#include "query/query_facts.h"

#include <cstring>

#include "convert/convert.h"
#include "platform/options.h"
#include "platform/profile.h"
#include "storage/collate.h"
#include "storage/gdata.h"

namespace rt {

// The six operator-word buffers are never read directly here: kWords lists them in QfWordId order,
// and QfWord indexes that list whenever no test record is installed.
char OrStr[16];
char AndStr[16];
char NotStr[16];
char ToStr[16];
char AllStr[16];
char SingleStr[16];

namespace {
// Installed by tests; null in normal operation. Lives as long as the caller keeps it.
QueryTestFacts *gTestFacts = nullptr;

// The order must match QfWordId (kQfOr 0 through kQfSingle 5), because QfWord uses the id as the
// index.
char *const kWords[6] = {OrStr, AndStr, NotStr, ToStr, AllStr, SingleStr};
// Indexed by kQfOr..kQfTo (0..3); each key names both the LOGICAL option and the MISC entry of the
// database INI file.
const char *const kAltKeys[4] = {"OROP", "ANDOP", "NOTOP", "TOOP"};

// Null when no database is open or the prefix is outside both prefixCount and the kMaxPrefixes
// table, so callers fall back to false or "".
const PrefixDef *Pfx(int prefix) {
    if (!lpGData || prefix < 0 || prefix >= lpGData->prefixCount || prefix >= kMaxPrefixes) return nullptr;
    return &lpGData->prefixes[prefix];
}
}  // namespace

void QfInstallTestFacts(QueryTestFacts *facts) { gTestFacts = facts; }

// Under test facts the text is the record's own string, valid while that string is left unchanged.
const char *QfWord(QfWordId id) {
    if (gTestFacts) return gTestFacts->words[id].c_str();
    return kWords[id];
}

// Always the database's case table; installed test facts do not replace it.
unsigned char QfCaps(unsigned char c) { return CstmCaps(CapsTab, c); }

const char *QfGermanStr() {
    if (gTestFacts) return gTestFacts->germanStr.c_str();
    return GermanStr;
}

// Negative counts become 0, and counts above kMaxPrefixes are cut to the table size that Pfx
// accepts.
int QfPrefixCount() {
    if (gTestFacts) return static_cast<int>(gTestFacts->prefixes.size());
    if (!lpGData || lpGData->prefixCount < 0) return 0;
    return lpGData->prefixCount < kMaxPrefixes ? lpGData->prefixCount : kMaxPrefixes;
}

bool QfPrefixSearchable(int prefix) {
    if (gTestFacts) return prefix >= 0 && prefix < QfPrefixCount() && gTestFacts->prefixes[prefix].searchable;
    const PrefixDef *p = Pfx(prefix);
    return p && p->searchable;
}

// Any nonzero which gives the label. While test facts are installed, an out-of-range prefix gives
// "" and the database is not consulted.
const char *QfPrefixName(int prefix, int which) {
    if (gTestFacts && prefix >= 0 && prefix < QfPrefixCount()) {
        const auto &p = gTestFacts->prefixes[prefix];
        return which == 0 ? p.name.c_str() : p.label.c_str();
    }
    if (gTestFacts) return "";
    const PrefixDef *p = Pfx(prefix);
    const char *n = p ? (which == 0 ? p->name : p->label) : nullptr;
    return n ? n : "";
}

int QfDefaultPrefix() {
    if (gTestFacts) return gTestFacts->defaultPrefix;
    return lpGData ? lpGData->standardPrefix : 0;
}

int QfAutoOperator() {
    if (gTestFacts) return gTestFacts->autoOperator;
    return lpGData ? lpGData->autoOperator : 0;
}

std::string QfReadAltList(int which) {
    if (gTestFacts) {
        ++gTestFacts->altListReads;
        return gTestFacts->altLists[which];
    }
    if (which < 0 || which > 3) return std::string();
    char logical[256];
    char value[256];
    // The LOGICAL value becomes the default of the MISC lookup, so a database INI entry replaces
    // it and a missing entry keeps it; with no INI path the LOGICAL value is used as read.
    LogicalOption(kAltKeys[which], "", logical, sizeof logical);
    const char *ini = QfDbIniFile();
    if (ini[0])
        GetPrivateProfileString("MISC", kAltKeys[which], logical, value, sizeof value, ini);
    else
        std::memcpy(value, logical, sizeof value);
    return std::string(value);
}

FormatSearchFn QfFormatSearch(int prefix, const char **parameter) {
    // Cleared first so every return path leaves *parameter defined, null when there is no plug-in
    // or, for a test prefix, an empty parameter.
    if (parameter) *parameter = nullptr;
    if (gTestFacts && prefix >= 0 && prefix < QfPrefixCount()) {
        const auto &p = gTestFacts->prefixes[prefix];
        if (parameter && !p.parameter.empty()) *parameter = p.parameter.c_str();
        return p.formatSearch;
    }
    if (gTestFacts) return nullptr;
    ConvertElement *el = GetConvertElementForIndex(prefix);
    if (!el || !el->FormatSearch) return nullptr;
    if (parameter) *parameter = el->parameter;
    return el->FormatSearch;
}

const char *QfDbIniFile() {
    if (gTestFacts) return gTestFacts->dbIniFile.c_str();
    return lpGData ? lpGData->iniPath : "";
}

const uint8_t *QfCmpTab() { return CmpTab; }

// Does nothing under test facts or with no database; otherwise every cached position and key
// returns to all-ones and the reference range to first all-ones, last 0.
void QfInvalidateDocCaches() {
    if (gTestFacts || !lpGData) return;
    GData *g = lpGData;
    g->loadedStep = 0xFFFFFFFFu;
    g->cachedPos = 0xFFFFFFFFu;
    g->cachedDoc = 0xFFFFFFFFu;
    g->refFirst = 0xFFFFFFFFu;
    g->refLast = 0;
    g->sortCachePos = 0xFFFFFFFFu;
    g->sortCacheFilePos = 0xFFFFFFFFu;
    for (int i = 0; i < kRefCacheSize; ++i) {
        g->refCache[i] = DocRef{};
        g->refKeys[i] = 0xFFFFFFFFu;
    }
}

}  // namespace rt
