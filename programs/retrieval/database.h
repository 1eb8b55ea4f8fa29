// database.h - the open database as the command sees it: open by path,
// search, documents as field records or formatted text, index display and
// the description, every text in UTF-8. A failure is an Error with the
// result code, the operation and an English message.
#ifndef RT_CLI_DATABASE_H
#define RT_CLI_DATABASE_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Why an operation failed. kind says which exit status it earns.
struct Error {
    enum Kind { Usage, Query, Database } kind = Database;
    uint16_t code = 0;      // function result code (0: not from the library)
    std::string message;    // English, one line
};

struct Field {
    uint16_t number = 0;  // from 1
    std::string name;     // name in the document file (F<n> when empty)
    std::string label;
};

struct Index {
    std::string name;   // prefix abbreviation
    std::string label;
    uint32_t keys = 0;  // lines of the index
};

struct FieldValue {
    std::string name;
    std::string value;  // UTF-8, line ends as "\n"
};

struct SearchResult {
    uint32_t step = 0;
    uint32_t hits = 0;
};

struct IndexEntry {
    std::string key;
    uint32_t documents = 0;
};

struct BrowsePage {
    uint32_t lines = 0;     // lines of the index
    uint32_t position = 0;  // line of the first entry (from 0)
    bool exact = false;     // the first entry is the key itself
    std::vector<IndexEntry> entries;
};

struct FileSize {
    std::string role, path;
    uint64_t bytes = 0;
};

class Database {
public:
    // Opens the database at path (folder or INI file); false with *err set.
    bool Open(const std::string &path, Error *err);
    ~Database();

    const std::string &iniFile() const { return iniFile_; }
    const std::vector<Field> &fields() const { return fields_; }
    const std::vector<std::string> &sortNames() const { return sortNames_; }
    uint16_t charSet() const { return charSet_; }

    // The indexes with their key counts.
    bool Indexes(std::vector<Index> *out, Error *err);
    // The number of documents.
    bool DocumentCount(uint32_t *out, Error *err);
    // The database's files with their sizes.
    std::vector<FileSize> Files();

    // Searches query: the query language (native) or the plain syntax.
    // field: the field or index of the plain syntax's bare words ("" the
    // standard index).
    bool Find(const std::string &query, bool native, const std::string &field, SearchResult *out, Error *err);
    // Chooses the order of hit lists: a sort file's name or number; "" the
    // database's order.
    bool Sort(const std::string &name, Error *err);
    // Field numbers of a comma list of field names or numbers.
    bool FieldList(const std::string &list, std::vector<uint16_t> *out, Error *err);

    // The document at position of step (step 0: position is a document
    // number): its field records (fields empty: all) and its number.
    bool Records(uint32_t step, uint32_t position, const std::vector<uint16_t> &fields,
                 std::vector<FieldValue> *out, uint32_t *document, Error *err);
    // The same document formatted as the database lays it out.
    bool Formatted(uint32_t step, uint32_t position, const std::vector<uint16_t> &fields, std::string *out,
                   uint32_t *document, Error *err);

    // Up to count entries of index from key on.
    bool BrowseIndex(const std::string &index, const std::string &key, uint32_t count, BrowsePage *out,
                     Error *err);

private:
    bool Describe(Error *err);
    std::string ToUtf8(const char *text, size_t n) const;
    bool FromUtf8(const std::string &text, std::string *out, Error *err) const;
    std::string Setting(const char *section, const char *key);

    bool open_ = false;
    uint16_t charSet_ = 1;
    std::string iniFile_;
    std::vector<Field> fields_;
    std::vector<std::string> prefixNames_, prefixLabels_, sortNames_;
};

}  // namespace cli

#endif  // RT_CLI_DATABASE_H
