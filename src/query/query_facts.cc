// query_facts.cc - the scanner's view of the open database (see query_facts.h).
#include "query/query_facts.h"

#include <cctype>
#include <cstring>

namespace rt {

namespace {
// Installed by tests; null in normal operation. Lives as long as the caller keeps it.
QueryTestFacts *gTestFacts = nullptr;

const char *const kWordsBeforeStart[6] = {"OR", "AND", "NOT", "TO", "$", "?"};
}  // namespace

void QfInstallTestFacts(QueryTestFacts *facts) { gTestFacts = facts; }

const char *QfWord(QfWordId id) {
    if (gTestFacts) return gTestFacts->words[id].c_str();
    return kWordsBeforeStart[id];
}

unsigned char QfCaps(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    return c;
}

const char *QfGermanStr() {
    if (gTestFacts) return gTestFacts->germanStr.c_str();
    return "";
}

int QfPrefixCount() {
    if (gTestFacts) return static_cast<int>(gTestFacts->prefixes.size());
    return 0;
}

bool QfPrefixSearchable(int prefix) {
    if (gTestFacts && prefix >= 0 && prefix < QfPrefixCount()) return gTestFacts->prefixes[prefix].searchable;
    return false;
}

const char *QfPrefixName(int prefix, int which) {
    if (gTestFacts && prefix >= 0 && prefix < QfPrefixCount()) {
        const auto &p = gTestFacts->prefixes[prefix];
        return which == 0 ? p.name.c_str() : p.label.c_str();
    }
    return "";
}

int QfDefaultPrefix() { return gTestFacts ? gTestFacts->defaultPrefix : 0; }

int QfAutoOperator() { return gTestFacts ? gTestFacts->autoOperator : 0; }

std::string QfReadAltList(int which) {
    if (gTestFacts) {
        ++gTestFacts->altListReads;
        return gTestFacts->altLists[which];
    }
    return std::string();
}

FormatSearchFn QfFormatSearch(int prefix, const char **parameter) {
    if (parameter) *parameter = nullptr;
    if (gTestFacts && prefix >= 0 && prefix < QfPrefixCount()) {
        const auto &p = gTestFacts->prefixes[prefix];
        if (parameter && !p.parameter.empty()) *parameter = p.parameter.c_str();
        return p.formatSearch;
    }
    return nullptr;
}

const char *QfDbIniFile() { return gTestFacts ? gTestFacts->dbIniFile.c_str() : ""; }

}  // namespace rt
