// session.h - one client's session: the database it works on and its named
// result sets. YAZ's frontend forks a process per connection, so a session
// has the process, and the library's one open database, to itself.
//
// A named result set is a search step of the library. Each search takes a
// step no set is using, so a query may name the set it replaces; a step is
// given back when no name refers to it any more. Sort gives a set an order
// (a sort file of the database, ascending or descending) instead of new
// steps. A session keeps at most the configured number of sets: a new one
// beyond it drops the oldest (clients such as yaz-client name every search
// anew), and naming a dropped set gives diagnostic 27.
#ifndef RT_ZSERVER_SESSION_H
#define RT_ZSERVER_SESSION_H

#include <yaz/z-core.h>

#include <cstdint>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "diag.h"
#include "library.h"
#include "query.h"
#include "records.h"

namespace rt::zserver {

struct ResultSet {
    unsigned step = 0;
    uint32_t hits = 0;
    uint32_t sortNumber = 0;  // 0: the database's order
    bool descending = false;
    uint64_t created = 0;  // order of creation, for dropping the oldest
};

// One scan line for the client.
struct ScanTerm {
    std::string term;
    uint32_t documents = 0;
};

class Session {
  public:
    explicit Session(const Config &config) : config_(config) {}

    // The databases this server serves: the configuration's list, else the
    // keys of section PATH of retrieve.ini in the current folder.
    static std::vector<std::string> ServedDatabases(const Config &config);

    // Opens the database a request names (one name; it must be served).
    Diag UseDatabase(int count, char **names);

    // Searches `query` (a type-1 or CQL query) into the result set `name`.
    Diag Search(const std::string &name, bool replace, const Z_Query *query, uint32_t *hits);

    // The record at `number` (from 1) of set `name`.
    Diag Fetch(const std::string &name, uint32_t number, RecordForm form, ElementSet set, std::string *record,
               bool *last);

    // Checks a present of `count` records from `start` against the set; a
    // present beyond the limit of records fails at the first record past it
    // (Fetch answers diagnostic 12 for the whole present).
    Diag CheckPresent(const std::string &name, uint32_t start, uint32_t count);

    // Deletes the named set (its search step becomes free); false when the
    // session has no set of that name. DeleteAll deletes every set.
    bool Delete(const std::string &name);
    void DeleteAll();

    // Sorts set `input` into set `output` by one key.
    Diag Sort(const std::string &input, const std::string &output, const SortKey &key);

    // Scans the index of `prefix` from `term`: up to `count` lines with
    // `*position` (from 1) the place of the term's line in the answer and
    // every `step`-th line after the first.
    Diag Scan(const std::string &prefix, const std::string &term, uint32_t count, uint32_t stride,
              int *position, std::vector<ScanTerm> *out);

    // The SRU explain record of the open database.
    std::string Explain(const std::string &host, const std::string &port);

    Library &library() { return lib_; }
    const Config &config() const { return config_; }
    const ResultSet *Find(const std::string &name) const;
    // The diagnostic for a set name the session does not have.
    Diag Missing(const std::string &name) const;

  private:
    Diag NewStep(unsigned *step) const;
    Diag Place(const std::string &name, bool replace);
    void Store(const std::string &name, ResultSet set);

    const Config &config_;
    Library lib_;
    std::map<std::string, ResultSet> sets_;
    std::map<std::string, bool> dropped_;  // names of sets dropped for the limit
    std::vector<std::string> served_;      // the served databases, read at the first request
    uint64_t created_ = 0;
    uint32_t fetchEnd_ = UINT32_MAX;  // the first position the running present may not fetch
};

}  // namespace rt::zserver

#endif
