// config.h - the server's configuration file (-f FILE): limits, the
// databases served, and the mappings from protocol names to the names of a
// database (Bib-1 use attributes and CQL indexes to prefixes, Dublin Core
// elements and sort keys to fields).
//
// The file is a profile file read through the platform layer. A key is
// looked up first in the section named for the database ("use.packages"),
// then in the general one ("use"), then in the built-in defaults. Without
// a file every value is the default.
#ifndef RT_ZSERVER_CONFIG_H
#define RT_ZSERVER_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

namespace rt::zserver {

struct Limits {
    uint32_t resultSets = 20;       // named result sets per session
    uint32_t presentRecords = 100;  // records per present (and SRU maximumRecords)
    uint32_t recordBytes = 1u << 20;  // largest record sent whole; larger ones give a diagnostic
    uint32_t scanTerms = 100;       // terms per scan
    uint32_t idleMinutes = 15;      // idle time-out when YAZ's -t is not given
};

class Config {
  public:
    // Reads FILE (empty: no file). Returns false with a message when the
    // file does not exist or a limit is not a number in its range.
    bool Load(const std::string &file, std::string *error);

    const Limits &limits() const { return limits_; }

    // The databases named in the file (section server, key databases);
    // empty when the file names none (then retrieve.ini's PATH decides).
    const std::vector<std::string> &databases() const { return databases_; }

    // The value of `key` in "section.db", then "section", then `def`.
    std::string Lookup(const std::string &section, const std::string &db, const std::string &key,
                       const std::string &def) const;

    // The prefix for a numeric Bib-1 use attribute: a prefix name, "" for
    // the standard prefix, or "-" when the attribute is not supported.
    std::string PrefixForUse(const std::string &db, int use) const;

    // What a CQL index stands for: "use:N" for a Bib-1 use attribute, or a
    // prefix name ("" for the standard prefix); "-" when unknown (then the
    // index is tried as a prefix name by the caller).
    std::string CqlIndex(const std::string &db, const std::string &index) const;

  private:
    std::string file_;
    Limits limits_;
    std::vector<std::string> databases_;
};

}  // namespace rt::zserver

#endif
