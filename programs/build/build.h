// build.h - the database builder: makes the document, reference, index,
// access-list, sort and selection files and the database INI file of a
// retrieval database from record files, as described by a BuildDesc.
//
// The builder is a library (rt_build) so that tests can make databases
// in-process; the program retrieval-build is a thin front end over it.
// Every output file is written under a temporary name and renamed into place
// only when the whole build has succeeded, so a failed build leaves no half
// database and never damages an existing one.
#ifndef RT_BUILD_BUILD_H
#define RT_BUILD_BUILD_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "charmap.h"
#include "retrieval/limits.h"
#include "storage/coding.h"
#include "storage/keycut.h"

namespace rt::build {

enum class InputFormat { Tagged, JsonLines };
using rt::KeyCut;
enum class CollationPlace { Ini, Header };
enum class CollationKind { Folding, BuiltIn, Fold };

// A conversion plug-in: a shared library exporting FormatInput (used while
// building) and FormatOutput (used by the reader); empty path = none.
struct PluginSpec {
    std::string path;
    std::string parameter;
};

// One field of the documents.
struct FieldSpec {
    std::string source;  // name of the field in the input records
    std::string name;    // field name written to the INI file and the header
    std::string label;   // label printed before the value
    int showLabel = 1, linesBefore = 0, margin = 0, linesAfterLabel = 0, lineWidth = 0;
    std::string text;    // field text of a version 260 header ("" = QVSQLTEXT)
    PluginSpec plugin;   // values are stored in the plug-in's stored form
};

// One searchable index.
struct PrefixSpec {
    std::string name;    // short name, 1..3 characters
    std::string label;   // second (long) name
    bool searchable = true;
    bool fullText = false;
    std::vector<std::string> sources;  // source or field names the keys come from
    KeyCut cut = KeyCut::Whole;
    char separator = ',';              // for KeyCut::Items
    int maxKeyLen = 0;                 // 0: as long as the index line allows
    bool cutLongKeys = false;          // cut over-long keys instead of failing
    std::string inverse;               // name of an inverse prefix with reversed keys
    uint8_t keyEndChar = 0;            // 1..255: keys compare up to this character
    PluginSpec plugin;                 // keys are in the plug-in's stored form
    int number = -1;                   // entry of the number list; -1: first source field's number
};

// A sort file: documents ordered by a field.
struct SortSpec {
    std::string field;    // source or field name
    std::string name;     // the sort's name stored in the file
    bool numeric = false;  // compare the leading numbers of the values
};

inline constexpr uint64_t kDefaultMemoryBudget = 512ull << 20;

// Reads a memory size: a number with an optional K, M or G (a plain number
// counts megabytes). Returns false on anything else, zero or sizes beyond
// 1 TB.
bool ParseMemorySize(std::string_view text, uint64_t *bytes);

// A further database in the same document file (a pool): same fields,
// prefixes and options, its own records, INI, index and access-list files.
struct PoolMember {
    std::string name;
    std::vector<std::string> inputs;   // record files
    std::string inlineRecords;         // records given as text (tests)
};

// Limits of the file formats. Only tests lower them, to reach the refusals
// without gigabytes of input.
struct BuildLimits {
    uint32_t maxDocuments = RT_LIMIT_DOCUMENTS;      // 24-bit document numbers in access lists
    uint32_t maxDocsPerKey = RT_LIMIT_DOCS_PER_KEY;  // the 24-bit count of an index line
    uint64_t maxFilePos = RT_LIMIT_FILE_BYTES;       // 32-bit file positions
    size_t inputPiece = 8u << 20;  // input read at a time, up to a record boundary
    size_t docBatch = 4u << 20;    // documents handed to the coding thread at a time; 0 codes them inline
    size_t lzwTrain = 4u << 20;    // bytes of the first records the LZW dictionary is built from
};

struct BuildDesc {
    std::string name;        // database name: file names, INI file, PATH key
    std::string outputDir;   // where every file is written
    std::vector<std::string> inputs;
    std::string inlineRecords;  // records given as text instead of, or after, the files
    InputFormat inputFormat = InputFormat::Tagged;
    CharSet charSet = CharSet::Ansi;
    uint8_t replacement = 0;    // character for unmappable input; 0 = refuse
    bool ignoreUnknownFields = false;
    bool allowEmpty = false;    // input without a record builds an empty database instead of failing
    std::string dbName, dbShort, dbSet, docHeader;
    int stdPrefix = 1;
    bool englishOperators = false;  // retrieve.ini gets OR, AND, NOT, TO as the operator words
    int autoOperator = 0;           // AUTOOP of the database INI: 0 none, 1 OR, 2 AND, 3 AND NOT

    // Storage options.
    int recordVersion = 3;       // 1, 2 or 3
    bool lzw = false;
    int docCode = 0;             // 0 plain, 1 inverted, 2 table
    ByteOrder order = ByteOrder::Little;
    int lineLen = 64;            // bytes per index line, 16..255
    int blockLines = 32;         // lines per block, 2..255
    int accFormat = 0x103;       // 0x103 or 0x100
    uint32_t bitSetThreshold = 32;  // lists of at least this many documents as bit sets; 0 = never
    bool summaries = false;
    CollationPlace collationPlace = CollationPlace::Ini;
    CollationKind collation = CollationKind::Folding;
    int fieldLen = 0;            // FIELDLEN bytes before version 1 field texts
    bool fieldTexts = false;     // version 260 header with field texts
    bool longNames = false;      // index long names and number list (implies summaries)
    bool relativePaths = false;  // file names in the INI file relative to its folder
    std::string selectEntry;     // selection entry template with {Field}; "" = none

    std::vector<FieldSpec> fields;
    std::vector<PrefixSpec> prefixes;
    std::vector<SortSpec> sorts;
    std::vector<PoolMember> pool;
    BuildLimits limits;
    // Memory the build keeps to, whatever the input size: keys beyond it
    // are sorted into runs on disk beside the output and merged at the end.
    uint64_t memoryBudget = kDefaultMemoryBudget;
};

// What a finished build reports.
struct PrefixReport {
    std::string name;
    uint64_t keys = 0;      // index lines
    uint64_t postings = 0;  // document references of all lines
    int levels = 0;
};
struct FileReport {
    std::string path;
    uint64_t bytes = 0;
};
struct MemberReport {
    std::string name;
    std::string iniPath;
    uint32_t documents = 0;
    size_t runs = 0;  // sorted runs the keys were collected in
    std::vector<PrefixReport> prefixes;
};
struct BuildReport {
    // Characters of the input that the database's character set lacks and
    // that were stored as the replacement character, and the first few of
    // them ("U+0101 at records.jsonl:12").
    uint64_t replacedChars = 0;
    std::vector<std::string> replacedExamples;
    std::vector<MemberReport> members;
    std::vector<FileReport> files;
    double seconds = 0;
};

// Progress of a running build, for a progress line.
struct Progress {
    const char *phase = "";
    uint64_t done = 0;     // units of the phase done (records, keys, documents)
    uint64_t total = 0;    // units in all; 0 when unknown
    double fraction = -1;  // share of the phase done, 0..1; -1 when unknown
    const char *unit = "records";  // what done counts
};
using ProgressFn = std::function<void(const Progress &)>;

// Builds the database. Returns true on success; on failure `error` says
// what went wrong (naming the record, line or setting) and no file in the
// output folder has been changed.
bool BuildDatabase(const BuildDesc &desc, BuildReport *report, std::string *error,
                   const ProgressFn &progress = nullptr);

// Reads a build description file (profile syntax, see
// docs/build-description.md). Relative input and output paths are taken
// from the description file's folder. Returns false with a message naming
// the section and key on a malformed description.
bool ReadBuildDesc(const std::string &path, BuildDesc *desc, std::string *error);

// Derives a description from the records of inputs (see auto_desc.cc): every
// field met becomes a field, fields of integers or ISO dates get a typed
// index, every other field a word index. The database is written to
// outputDir and named after it. Returns false with a message when an input
// cannot be read or holds no fields.
bool DeriveBuildDesc(const std::vector<std::string> &inputs, const std::string &outputDir, BuildDesc *desc,
                     std::string *error);

// The input format of a record file: JSON Lines by its name (.jsonl,
// .ndjson, .json) or when its first character is '{', else tagged.
InputFormat GuessInputFormat(const std::string &path, std::string_view head);

// Writes desc as a build description file that ReadBuildDesc reads back
// into the same description (paths made absolute). Returns false when a
// name holds a character the file cannot carry.
bool FormatBuildDesc(const BuildDesc &desc, std::string *out, std::string *error);

}  // namespace rt::build

#endif  // RT_BUILD_BUILD_H
