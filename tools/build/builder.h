// builder.h - the builder's state while one build runs, shared by its
// modules: build.cc (checks and set-up, the order of the phases),
// records.cc (records into document records and index keys),
// index_writer.cc (sorted keys, index files, sort files), access_writer.cc
// (access lists), doc_writer.cc (document, reference and selection files)
// and ini_writer.cc (database INI files and retrieve.ini). Every file is
// laid out by storage/format.h.
#ifndef RT_TOOLS_BUILD_BUILDER_H
#define RT_TOOLS_BUILD_BUILDER_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build.h"
#include "convert/convert.h"
#include "input.h"
#include "outfile.h"
#include "storage/collate.h"
#include "storage/format.h"

namespace rt::build {

// Limits of the file formats and of the reader.
constexpr uint32_t kShowLimitV3 = 2097152;          // document buffer, version 3
constexpr uint32_t kShowLimitV12 = 64512;           // document buffer, versions 1 and 2
constexpr uint32_t kIndexBuffer = 12288;            // reader's index block buffer
constexpr int kMaxPrefixes = 220;
constexpr int kMaxFields = 256;
constexpr int kMaxPool = int(kMaxPoolEntries);      // pool entries of the document header
constexpr size_t kConvBuffer = 32768;
constexpr size_t kLzwTrainBytes = 4u << 20;         // sample the dictionary is built from
constexpr size_t kMaxSelectEntry = 256;

// A conversion plug-in bound for the build (the library's loader); only
// FormatInput is called while building.
struct Plugin {
    ConvertElement el{};
    ~Plugin() { QVUnloadLib(&el); }
};

// Loads the plug-in of spec; null for the built-in STANDARD.DLL, whose line
// is still copied into section FORMAT. A plug-in that cannot be loaded or
// exports no conversion function stops the build with owner in the message.
std::unique_ptr<Plugin> LoadPlugin(const PluginSpec &spec, const std::string &owner);

// Converts value in place into the plug-in's stored form; false when the
// plug-in refuses it.
bool ApplyPlugin(const Plugin *p, std::string &value, std::vector<char> &src, std::vector<char> &dst);


// Where a record starts, for messages; formatted only when one is needed.
struct Where {
    const std::string &source;
    size_t line;
    uint32_t doc;
};
inline std::string operator+(const Where &w, const std::string &s) {
    return w.source + ":" + std::to_string(w.line) + " (record " + std::to_string(w.doc + 1) + ")" + s;
}
inline std::string operator+(const Where &w, const char *s) { return w + std::string(s); }

// ---------------------------------------------------------------------
// Per-build runtime description.

struct FieldRt {
    const FieldSpec *spec = nullptr;
    int number = 0;  // 1-based
    std::unique_ptr<Plugin> plugin;
};

struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct KeyEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// One index line after sorting: its display key and its documents.
struct Line {
    std::string key;
    uint64_t first = 0;  // offset of its documents in the prefix's doc array
    uint32_t count = 0;
    uint32_t accPos = 0;
};

struct PrefixRt {
    PrefixSpec spec;
    int number = 0;            // 1-based P number
    std::vector<int> fields;   // 0-based field indexes the keys come from
    int inverseOf = -1;        // for a generated inverse prefix: the prefix it reverses
    int inverse = -1;          // index of this prefix's inverse prefix
    int listNumber = 0;        // number list entry
    std::unique_ptr<Plugin> plugin;
    size_t keyRoom = 0;        // longest key in bytes

    // Collected while reading one member.
    std::unordered_map<std::string, uint32_t, KeyHash, KeyEq> ids;
    std::vector<std::string> keys;
    std::vector<uint64_t> postings;  // key id << 32 | document

    // After sorting.
    std::vector<Line> lines;
    std::vector<uint32_t> docs;
    int levels = 1;
    uint32_t lineCount[4] = {};
    uint32_t levelPos[4] = {};
};

struct DocRec {
    uint64_t off = 0;     // in the member's blob
    uint32_t len = 0;     // whole record
    uint32_t dirLen = 0;  // version 3: 2 + H (stored plain), else 0
    uint32_t fieldArea = 0;
};

struct Member {
    std::string name;
    std::vector<std::string> inputs;
    const std::string *inlineRecords = nullptr;  // the description's text, not copied
    std::string blob;
    std::vector<DocRec> docs;
    std::vector<std::string> selectTexts;
    std::vector<std::vector<std::string>> sortValues;  // per sort, per document
    uint32_t maxDocSize = 1;
    uint32_t firstRef = 0;  // 0-based
    std::string iniPath;
    MemberReport report;
};

// ---------------------------------------------------------------------

class Builder {
public:
    Builder(const BuildDesc &d, const ProgressFn &progress) : d_(d), progress_(progress) {}
    void Run(BuildReport *report);

private:
    void Validate();
    void SetUpTables();
    void SetUpFields();
    void SetUpPrefixes();
    void ReadMember(Member &m);
    void AddRecord(Member &m, const RawRecord &r, const std::string &source);
    void AddKeys(PrefixRt &p, const std::string &value, uint32_t doc, const Where &where);
    void AddKey(PrefixRt &p, std::string key, uint32_t doc, const Where &where);
    void BuildRecord(Member &m, const std::vector<std::string> &values, const Where &where);
    void SortPrefix(PrefixRt &p, uint32_t docCount);
    void WriteDocuments(std::vector<Member> &members);
    void WriteAccessLists(uint32_t docCount, OutFile &acc);
    void WriteIndex(Member &m, uint32_t docCount);
    void WriteSorts(Member &m, uint32_t docCount);
    void WriteSelection(std::vector<Member> &members);
    void WriteIni(Member &m, int dbNumber);
    void WriteRetrieveIni(const std::vector<Member> &members);
    std::string FileRef(const std::string &path) const;
    std::string OutPath(const std::string &file) const { return JoinPath(d_.outputDir, file); }
    OutFile &Open(const std::string &file) {
        outs_.push_back(std::make_unique<OutFile>(OutPath(file), d_.limits.maxFilePos));
        return *outs_.back();
    }
    void Tick(const char *phase, uint64_t done, uint64_t total, bool force = false, double fraction = -1);
    void MakeOutputFolder();

public:
    ~Builder() {
        // A folder this build made stays only when the build succeeded.
        outs_.clear();
        if (!succeeded_)
            for (auto it = madeDirs_.rbegin(); it != madeDirs_.rend(); ++it) rmdir(it->c_str());
    }
    bool succeeded_ = false;

private:
    std::vector<std::string> madeDirs_;
    uint64_t readBase_ = 0, readTotal_ = 0;  // input bytes read before the current text, and in all

    const BuildDesc &d_;
    const ProgressFn &progress_;
    std::vector<std::unique_ptr<OutFile>> outs_;
    std::vector<FieldRt> fields_;
    std::unordered_map<std::string, int> fieldBySource_;  // source and field names
    std::vector<PrefixRt> prefixes_;
    uint8_t cmpTab_[kCmpTabSize];
    uint8_t capsTab_[kCapsTabSize];
    bool wordChar_[256] = {};
    uint32_t formatOverhead_ = 1;
    uint32_t showLimit_ = kShowLimitV3;
    std::vector<char> convSrc_, convDst_;
    std::vector<std::string> recValues_, recTyped_;  // per record, reused
    std::string convText_;
    std::string scratch_;
    std::chrono::steady_clock::time_point lastTick_{};
    std::string docFile_, refFile_, selDocFile_, selRefFile_;
};

}  // namespace rt::build

#endif  // RT_TOOLS_BUILD_BUILDER_H
