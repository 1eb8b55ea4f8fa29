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
#include <exception>
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "build.h"
#include "convert/convert.h"
#include "input.h"
#include "outfile.h"
#include "runs.h"
#include "storage/collate.h"
#include "storage/format.h"
#include "storage/lzw.h"

namespace rt::build {

// Limits of the file formats and of the reader.
constexpr uint32_t kShowLimitV3 = 2097152;          // document buffer, version 3
constexpr uint32_t kShowLimitV12 = 64512;           // document buffer, versions 1 and 2
constexpr uint32_t kIndexBuffer = 12288;            // reader's index block buffer
constexpr int kMaxPrefixes = 220;
constexpr int kMaxFields = 256;
constexpr int kMaxPool = int(kMaxPoolEntries);      // pool entries of the document header
constexpr size_t kConvBuffer = 32768;
constexpr size_t kMaxSelectEntry = 256;

// A conversion plug-in bound for the build (the library's loader); only
// FormatInput is called while building.
struct Plugin {
    ConvertElement el{};
    ~Plugin() { QVUnloadLib(&el); }
};

// Loads the plug-in `plugin` names; null for the built-in STANDARD.DLL, whose line
// is still copied into section FORMAT. A plug-in that cannot be loaded or
// exports no conversion function stops the build with owner in the message.
std::unique_ptr<Plugin> LoadPlugin(const PluginSpec &plugin, const std::string &owner);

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
    const FieldSpec *def = nullptr;
    int number = 0;  // 1-based
    std::unique_ptr<Plugin> plugin;
};

struct PrefixRt {
    PrefixSpec def;
    int number = 0;            // 1-based P number
    std::vector<int> fields;   // 0-based field indexes the keys come from
    int inverseOf = -1;        // for a generated inverse prefix: the prefix it reverses
    int inverse = -1;          // index of this prefix's inverse prefix
    int listNumber = 0;        // number list entry
    std::unique_ptr<Plugin> plugin;
    size_t keyRoom = 0;        // longest key in bytes
    bool folded = false;       // UTF-8 keys: folded form, key end, original spelling

    // After merging one member's runs.
    uint64_t lineTotal = 0, postingTotal = 0;
    bool emptyOnly = false;              // only the empty line of an index without keys
    std::vector<std::string> blockKeys;  // keys of the lines 0, B, 2B, ...
    uint64_t leafOff = 0;                // its leaf lines in the temporary line file
    std::vector<uint8_t> summary;        // the documents with a key, when summaries are written
    int levels = 1;
    uint32_t lineCount[4] = {};
    uint32_t levelPos[4] = {};
};

struct DocRec {
    uint64_t off = 0;     // in the buffer of records waiting for the dictionary
    uint32_t len = 0;     // whole record
    uint32_t dirLen = 0;  // version 3: 2 + H (stored plain), else 0
    uint32_t fieldArea = 0;
};

struct Member {
    std::string name;
    std::vector<std::string> inputs;
    const std::string *inlineRecords = nullptr;  // the description's text, not copied
    uint32_t docCount = 0;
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
    void AddFoldedKey(PrefixRt &p, const std::string &key, uint32_t doc, const Where &where);
    void BuildRecord(Member &m, const std::vector<std::string> &values, const Where &where);
    void StartSpill();
    void WaitSpill();
    // Runs f on a second thread that takes no signals; an exception it
    // throws is kept in *error for the main thread (WaitSpill, WaitCoder).
    static std::thread Worker(std::function<void()> f, std::exception_ptr *error);
    // Documents coded and written on a second thread, a batch at a time,
    // beside reading and key collection; the bytes are those of coding them
    // in order on the main thread.
    void StartCoder();
    void WaitCoder();
    void MergeIndex(Member &m, uint32_t docCount);
    void StartDocuments(const std::vector<Member> &members);
    void AddDocument(const std::string &rec, const DocRec &r);
    void FlushPending();
    void WriteDocument(const uint8_t *rec, const DocRec &r);
    void AddSelectionText(const std::string &t);
    void FinishDocuments(const std::vector<Member> &members);
    void WriteAccessList(OutFile &acc, const uint32_t *docs, uint32_t count, std::vector<uint8_t> &set);
    void WriteIndex(Member &m, uint32_t docCount, OutFile &idx, const TempFile &leaf);
    void WriteSorts(Member &m, uint32_t docCount);
    void WriteIni(Member &m, int dbNumber);
    void WriteRetrieveIni(const std::vector<Member> &members);
    std::string FileRef(const std::string &path) const;
    std::string OutPath(const std::string &file) const { return JoinPath(d_.outputDir, file); }
    OutFile &Open(const std::string &file) {
        outs_.push_back(std::make_unique<OutFile>(OutPath(file), d_.limits.maxFilePos));
        return *outs_.back();
    }
    void Tick(const char *phase, uint64_t done, uint64_t total, bool force = false, double fraction = -1,
              const char *unit = "records");
    void MakeOutputFolder();

public:
    ~Builder() {
        if (spillThread_.joinable()) spillThread_.join();
        if (coderThread_.joinable()) coderThread_.join();
        runFile_.reset();
        // A folder this build made stays only when the build succeeded.
        outs_.clear();
        docOut_.reset();
        refOut_.reset();
        selDocOut_.reset();
        selRefOut_.reset();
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
    std::vector<CutKey> cutKeys_;  // keys of the value being cut
    uint32_t formatOverhead_ = 1;
    uint32_t showLimit_ = kShowLimitV3;
    std::vector<char> convSrc_, convDst_;
    std::vector<std::string> recValues_, recTyped_;  // per record, reused
    std::string convText_;
    std::string foldText_;  // per key, reused
    // Characters of the input put in the replacement's place.
    uint64_t replaced_ = 0;
    std::vector<std::string> replacedExamples_;
    std::string scratch_;
    std::chrono::steady_clock::time_point lastTick_{};
    std::string docFile_, refFile_, selDocFile_, selRefFile_;

    // Documents as they are written (doc_writer.cc); the files move to outs_
    // when the documents are complete.
    std::unique_ptr<OutFile> docOut_, refOut_, selDocOut_, selRefOut_;
    size_t headerBytes_ = 0;
    std::vector<LzwEntry> lzwTab_;
    bool lzwFrozen_ = true;
    uint64_t lzwUsed_ = 0;
    uint64_t docsWritten_ = 0;          // documents in the document file (all members)
    std::string pending_;               // records that trained the dictionary
    std::vector<DocRec> pendingDocs_;
    std::string batch_, coding_;        // records filled / being coded (StartCoder)
    std::vector<DocRec> batchDocs_, codingDocs_;
    std::thread coderThread_;
    std::exception_ptr coderError_;
    std::vector<uint8_t> lzwCode_, docCode_;
    uint8_t codeTab_[kCodeTabBytes];
    std::vector<uint8_t> accBuf_;

    // Keys in runs (runs.h): the collection being filled, the one a second
    // thread sorts into the run file, and the collection's share of the
    // memory budget.
    std::vector<KeyCollection> coll_, spilling_;
    uint64_t collBytes_ = 0, runLimit_ = 0;
    std::unique_ptr<RunFile> runFile_;
    std::vector<KeyOrder> orders_;
    std::thread spillThread_;
    std::exception_ptr spillError_;
};

}  // namespace rt::build

#endif  // RT_TOOLS_BUILD_BUILDER_H
