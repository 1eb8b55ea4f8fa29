// query.h - protocol queries (Z39.50 type-1 and CQL) translated into one
// query of the engine's language, and the start terms of scans.
#ifndef RT_ZSERVER_QUERY_H
#define RT_ZSERVER_QUERY_H

#include <functional>
#include <string>

#include <yaz/z-core.h>

#include "config.h"
#include "diag.h"
#include "library.h"
#include "terms.h"

namespace rt::zserver {

// One requested sort key: a field name, label or sort file number, and the
// direction.
struct SortKey {
    std::string field;
    bool descending = false;
};

struct QueryContext {
    const Config &config;
    const DbInfo &db;
    // The search step of a named result set of the session.
    std::function<Diag(const std::string &name, unsigned *step)> resultSet;
    // Cuts terms by the rules of the database's indexes (may be empty).
    WordCutter cut = nullptr;
};

// The prefix of the database called `name` (any case), as the database
// spells it; diagnostic 114 when it has none of that name.
Diag PrefixByName(const DbInfo &db, const std::string &name, std::string *prefix);

// The prefix a numeric Bib-1 use attribute stands for (through the
// configuration); diagnostic 114 when none.
Diag PrefixForUse(const QueryContext &ctx, int use, std::string *prefix);

// A type-1 query as one query of the engine.
Diag RpnToQuery(const QueryContext &ctx, const Z_RPNQuery *query, std::string *out);

// A CQL query as one query of the engine (parsed by YAZ's CQL parser). A
// "sortby" clause of one key fills *sort (field empty when there is none).
Diag CqlToQuery(const QueryContext &ctx, const char *cql, std::string *out, SortKey *sort);

// The prefix and start term of a scan: attributes and term of a type-1
// scan, or a CQL scan clause ("dc.title=foo").
Diag RpnScanTerm(const QueryContext &ctx, const Z_AttributesPlusTerm *apt, std::string *prefix,
                 std::string *term);
Diag CqlScanTerm(const QueryContext &ctx, const char *clause, std::string *prefix, std::string *term);

}  // namespace rt::zserver

#endif
