// library.h - the server's use of the retrieval library: one open database
// per process (the library serves one client and one database per process,
// which is why the server forks a process per connection), its description,
// and the calls a protocol request needs, each with its texts converted
// between the protocols' UTF-8 and the database's 8-bit character set.
//
// Every call goes through RTFunction; a failure comes back as the Bib-1
// diagnostic of its result code (diag.h) with the library's text.
#ifndef RT_ZSERVER_LIBRARY_H
#define RT_ZSERVER_LIBRARY_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diag.h"

namespace rt::zserver {

struct FieldInfo {
    std::string name;   // the field's name ("Package")
    std::string label;  // its label without trailing blanks ("Package:")
};

struct PrefixInfo {
    std::string name;   // "TX"
    std::string label;  // "Words of name and description"
    bool filled = false;
};

struct DbInfo {
    std::string name;   // the database's name as retrieve.ini spells it
    std::string title;  // MISC DBNAME of its INI file
    uint16_t charset = 1;  // 1 ANSI, 0 OEM
    std::vector<FieldInfo> fields;    // field n is fields[n - 1]
    std::vector<PrefixInfo> prefixes;
    std::vector<int> sortFields;      // sort file n sorts by field sortFields[n - 1]
    std::string stdPrefix;            // the standard prefix's name
};

// One field of a document: its number and its value in UTF-8 (lines
// separated by "\n").
using FieldValue = std::pair<uint16_t, std::string>;

// One index line: the key in UTF-8 and its number of documents.
using IndexLine = std::pair<std::string, uint32_t>;

class Library {
  public:
    ~Library();

    // Opens database `name` (already checked against the served ones),
    // closing any other first; nothing happens when it is open already.
    Diag Open(const std::string &name);
    void Close();
    bool IsOpen() const { return open_; }
    const DbInfo &info() const { return info_; }

    // Searches the query (native language, UTF-8) into search step `step`.
    Diag Find(const std::string &query, uint32_t step, uint32_t *hits);

    // A text of the plain query syntax for the index of `prefix`, as a
    // query of the engine's language (UTF-8): its words cut into keys by the
    // rule the builder used for that index.
    Diag Cut(const std::string &prefix, const std::string &plain, std::string *query);

    // Sets the order of hit lists: 0 the database's, n sort file n.
    Diag SetSort(uint32_t sortNumber);

    // The formatted text of the document at `position` (from 0) of `step`,
    // in UTF-8; `fields` a field list or null. A text longer than
    // `maxBytes` gives diagnostic 17 instead of a cut text.
    Diag Formatted(uint32_t step, uint32_t position, const uint16_t *fields, uint32_t maxBytes,
                   std::string *text, uint32_t *document);

    // The fields of the document as records (field list as above).
    Diag Fields(uint32_t step, uint32_t position, const uint16_t *fields, uint32_t maxBytes,
                std::vector<FieldValue> *out, uint32_t *document);

    // Finds `key` in the index of `prefix` ("" the standard prefix): the
    // first line not below the key (`*line`, from 0; equal to `*lines`
    // after the last line), the number of lines, and whether that line is
    // the key itself.
    Diag IndexPosition(const std::string &prefix, const std::string &key, uint32_t *line, uint32_t *lines,
                       bool *exact);

    // Lines first..last (from 0) of the index of `prefix`.
    Diag IndexLines(const std::string &prefix, uint32_t first, uint32_t last, std::vector<IndexLine> *out);

    // Text conversions at the edge: UTF-8 into the database's set (a
    // character the set lacks gives diagnostic 125 naming it), and back.
    Diag ToDb(const std::string &utf8, std::string *out) const;
    std::string FromDb(const char *text, size_t n) const;

  private:
    Diag LoadInfo();
    std::string IniValue(const char *section, const char *key);

    bool open_ = false;
    DbInfo info_;
};

}  // namespace rt::zserver

#endif
