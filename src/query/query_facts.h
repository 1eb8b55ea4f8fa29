// query_facts.h - what the query scanner needs to know about the open database.
//
// The scanner and parser consult a handful of facts: the operator words and
// their alternative forms, the word characters, the prefix names, the default
// prefix, the implicit operator and the search-expansion plug-ins. They are
// gathered behind these accessors so that the parser can be driven either by
// the open database or, in unit tests, by a fact record installed with
// QfInstallTestFacts (which takes precedence while installed).
#ifndef RT_QUERY_QUERY_FACTS_H
#define RT_QUERY_QUERY_FACTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "retrieval/plugin.h"

namespace rt {

// Operator words of the query language, at most 15 characters each. Read
// from retrieve.ini by InitRetrieval, changed by CmdSetLogicalStr; they
// live for the process.
extern char OrStr[16];
extern char AndStr[16];
extern char NotStr[16];
extern char ToStr[16];
extern char AllStr[16];
extern char SingleStr[16];

// The six words of the query language, in the order of the operator-word texts.
enum QfWordId { kQfOr = 0, kQfAnd = 1, kQfNot = 2, kQfTo = 3, kQfAll = 4, kQfSingle = 5 };

// A fact record for tests: every text is owned by the record.
struct QueryTestFacts {
    std::string words[6] = {"ODER", "UND", "NICHT", "BIS", "*", "?"};
    std::string altLists[4];  // merged values of OROP, ANDOP, NOTOP, TOOP
    std::string germanStr;    // extra word characters
    struct Prefix {
        std::string name, label;
        bool searchable = true;
        FormatSearchFn formatSearch = nullptr;
        std::string parameter;
    };
    std::vector<Prefix> prefixes;
    int defaultPrefix = 0;
    int autoOperator = 0;
    std::string dbIniFile = "test.ini";
    int altListReads = 0;  // counts QfReadAltList calls (for tests)
};

// Installs (or, with null, removes) a test fact record. The record must outlive
// its installation.
void QfInstallTestFacts(QueryTestFacts *facts);

// One of the six operator-word texts (never null).
const char *QfWord(QfWordId id);
// Upper-case form of a character (the database's upper-case table).
unsigned char QfCaps(unsigned char c);
// Extra word characters of the database.
const char *QfGermanStr();
int QfPrefixCount();
bool QfPrefixSearchable(int prefix);
// First (which 0) or second (which 1) name of a prefix; never null.
const char *QfPrefixName(int prefix, int which);
int QfDefaultPrefix();
int QfAutoOperator();
// Reads the alternative forms of operator word `which` (kQfOr..kQfTo): section
// LOGICAL of retrieve.ini, replaced by section MISC of the database INI file
// when present there. At most 255 characters.
std::string QfReadAltList(int which);
// The FormatSearch function bound to a prefix (null if none) and its parameter.
FormatSearchFn QfFormatSearch(int prefix, const char **parameter);
const char *QfDbIniFile();
// Collation table of the open database (512 bytes: primary and secondary
// weight per character).
const uint8_t *QfCmpTab();
// A search may change hit lists: forget the document-addressing caches.
void QfInvalidateDocCaches();

}  // namespace rt

#endif  // RT_QUERY_QUERY_FACTS_H
