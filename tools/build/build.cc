// build.cc - the database builder: records in, database files out.
//
// The build runs in phases: read every record of every pool member, turning
// its values into the database's character set and stored form and its
// document record into one blob, while the keys of every prefix are
// collected as (key, document) postings; then per prefix sort the distinct
// keys under the collation table written with the database, merge keys that
// compare equal, and group the postings per index line with a counting
// sort (linear in the postings); then write the files. Everything is written
// under temporary names and renamed at the very end.
#include "build.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "input.h"
#include "platform/profile.h"
#include "retrieval/plugin.h"
#include "storage/bitrec.h"
#include "storage/collate.h"
#include "storage/format.h"
#include "storage/lzw.h"

namespace rt::build {

namespace {

// Limits of the file formats and of the reader.
constexpr uint32_t kShowLimitV3 = 2097152;          // document buffer, version 3
// Checked in BuildRecord, where a record of version 1 or 2 plus the formatting overhead plus 16
// bytes must stay within 64,512 bytes.
constexpr uint32_t kShowLimitV12 = 64512;           // document buffer, versions 1 and 2
// Validate rejects any block whose line length times lines per block exceeds this. For example 255
// × 48 = 12,240 passes, but 255 × 49 = 12,495 fails.
constexpr uint32_t kIndexBuffer = 12288;            // reader's index block buffer
constexpr int kMaxPrefixes = 220;
constexpr int kMaxFields = 256;
// Counts the main database as well, so Validate allows at most eight pool members beside it.
constexpr int kMaxPool = 9;                         // pool entries fit between 12 and 128
// ApplyPlugin hands the plug-in an output buffer of this size and forces its last byte to zero. A
// converted value therefore has at most 32,767 bytes.
constexpr size_t kConvBuffer = 32768;
// WriteDocuments stops training the LZW dictionary once 4,194,304 bytes of record bodies have gone
// through it. The check runs before each record, so the last record taken may cross the limit.
constexpr size_t kLzwTrainBytes = 4u << 20;         // sample the dictionary is built from
// A selection text longer than this is cut to 256 bytes in AddRecord. The cut counts bytes, not
// characters.
constexpr size_t kMaxSelectEntry = 256;

// Internal failure; caught in BuildDatabase and turned into the message.
struct Fail {
    std::string msg;
};
// Never returns. The unwinding destroys the Builder, whose destructor removes every temporary file
// not yet renamed and every folder this build made.
[[noreturn]] void Throw(std::string msg) { throw Fail{std::move(msg)}; }

// Adds double quotes for messages only and escapes nothing inside them.
std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// An empty folder gives the bare name, and a folder that already ends in '/' gets no second slash.
std::string JoinPath(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A relative path is joined to the working directory; if getcwd fails, it stays relative.
// lexically_normal then removes "." and ".." without touching the file system, so "out/../db" in
// /home/x becomes "/home/x/db".
std::string AbsPath(const std::string &p) {
    std::string abs = p;
    char buf[4096];
    if ((p.empty() || p[0] != '/') && getcwd(buf, sizeof buf)) abs = JoinPath(buf, p);
    return std::filesystem::path(abs).lexically_normal().string();
}

// ---------------------------------------------------------------------
// Output files under temporary names.

class OutFile {
public:
    // The temporary name adds ".tmp" and the process id to the final path, so builds in separate
    // processes never write the same temporary file. Writes go through a 1 MiB stdio buffer.
    OutFile(std::string finalPath, uint64_t maxPos) : final_(std::move(finalPath)), maxPos_(maxPos) {
        tmp_ = final_ + ".tmp" + std::to_string(getpid());
        f_ = std::fopen(tmp_.c_str(), "wb");
        if (!f_) Throw("cannot create " + Quote(tmp_) + ": " + std::strerror(errno));
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    // A file never committed is removed. Any failure before Run renames the files therefore leaves
    // the previous final files untouched.
    ~OutFile() {
        if (f_) std::fclose(f_);
        if (!committed_) std::remove(tmp_.c_str());
    }
    // A short write throws at once. pos_ counts every byte written and gives the offsets that the
    // index, reference and selection files store.
    void Write(const void *p, size_t n) {
        if (n == 0) return;
        if (std::fwrite(p, 1, n, f_) != n) Throw("cannot write " + Quote(tmp_) + ": " + std::strerror(errno));
        pos_ += n;
    }
    void Write(const std::string &s) { Write(s.data(), s.size()); }
    // Writes n zero bytes in pieces of at most 4,096 bytes from one static zero buffer.
    void Zeros(size_t n) {
        static const char z[4096] = {};
        while (n) {
            size_t k = std::min(n, sizeof z);
            Write(z, k);
            n -= k;
        }
    }
    uint64_t pos() const { return pos_; }
    // Checks that a position about to be stored fits in 32 bits.
    uint32_t Pos32(const char *what) const {
        // Checks the position where the next item starts, not its end. maxPos_ comes from
        // d_.limits.maxFilePos, whatever value the message names.
        if (pos_ > maxPos_) Throw(std::string(what) + " position beyond 4 GiB (32 bits) in " + Quote(final_));
        return uint32_t(pos_);
    }
    // f_ is cleared before throwing, so the destructor does not call fclose a second time. The
    // fclose result matters because it reports a failure to flush the buffered data.
    void Close() {
        if (f_ && std::fclose(f_) != 0) {
            f_ = nullptr;
            Throw("cannot write " + Quote(tmp_) + ": " + std::strerror(errno));
        }
        f_ = nullptr;
    }
    // Returns false on a failed rename and leaves committed_ false, so the destructor still
    // removes the temporary file. Run closes every file before it renames any of them.
    bool Commit() {
        if (std::rename(tmp_.c_str(), final_.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }
    const std::string &path() const { return final_; }
    const std::string &tmpPath() const { return tmp_; }

private:
    std::string final_, tmp_;
    std::FILE *f_ = nullptr;
    uint64_t pos_ = 0;
    uint64_t maxPos_;
    bool committed_ = false;
};

// ---------------------------------------------------------------------
// Conversion plug-ins, used through FormatInput while building.

struct Plugin {
    // The library stays loaded until the Plugin is destroyed. input stays null for a library that
    // exports only FormatOutput or FormatSearch, and ApplyPlugin then passes values through.
    void *handle = nullptr;
    FormatInputFn input = nullptr;
    ~Plugin() {
        if (handle) dlclose(handle);
    }
};

// STANDARD.DLL (in any folder, any case) names the built-in behaviour: no
// conversion. Its line is still copied into section FORMAT.
std::unique_ptr<Plugin> LoadPlugin(const PluginSpec &spec, const std::string &owner) {
    // The comparison takes only the part after the last '/', ignoring case, so "/x/standard.dll"
    // also counts. A null result means no conversion.
    const size_t slash = spec.path.rfind('/');
    const std::string base = spec.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (strcasecmp(base.c_str(), "STANDARD.DLL") == 0) return nullptr;
    auto p = std::make_unique<Plugin>();
    // RTLD_NOW resolves every symbol while loading, so a library with unmet dependencies fails
    // here with the dlerror text rather than on first use.
    p->handle = dlopen(spec.path.c_str(), RTLD_NOW);
    if (!p->handle) Throw(owner + ": cannot load plug-in " + Quote(spec.path) + ": " + dlerror());
    p->input = reinterpret_cast<FormatInputFn>(dlsym(p->handle, "FormatInput"));
    // The build itself only calls FormatInput, but a library that exports either of the other two
    // functions is still accepted.
    if (!p->input && !dlsym(p->handle, "FormatOutput") && !dlsym(p->handle, "FormatSearch"))
        Throw(owner + ": plug-in " + Quote(spec.path) + " exports no conversion function");
    return p;
}

// Converts value in place into the plug-in's stored form.
bool ApplyPlugin(const Plugin *p, std::string &value, std::vector<char> &src, std::vector<char> &dst) {
    // A missing plug-in, one without FormatInput, or an empty value leaves the value as it is. An
    // empty value never reaches a plug-in.
    if (!p || !p->input || value.empty()) return true;
    src.assign(value.begin(), value.end());
    src.push_back('\0');
    dst.assign(kConvBuffer, '\0');
    // The plug-in gets the zero-terminated value, the output buffer and its size. Any nonzero
    // result counts as refusing the value.
    if (p->input(src.data(), dst.data(), uint32_t(kConvBuffer)) != 0) return false;
    // Forcing the last byte to zero keeps the assign below within the buffer, even when the
    // plug-in fills all of it without a terminator.
    dst[kConvBuffer - 1] = '\0';
    value.assign(dst.data());
    return true;
}

// Where a record starts, for messages; formatted only when one is needed.
struct Where {
    const std::string &source;
    size_t line;
    uint32_t doc;
};
std::string operator+(const Where &w, const std::string &s) {
    return w.source + ":" + std::to_string(w.line) + " (record " + std::to_string(w.doc + 1) + ")" + s;
}
std::string operator+(const Where &w, const char *s) { return w + std::string(s); }

// ---------------------------------------------------------------------
// Per-build runtime description.

struct FieldRt {
    // Points into d_.fields, so the BuildDesc must outlive the Builder.
    const FieldSpec *spec = nullptr;
    int number = 0;  // 1-based
    std::unique_ptr<Plugin> plugin;
};

// is_transparent on the hash and the equality lets the lookup in AddKey search with a string_view,
// without first making a std::string.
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
    // Set in SetUpPrefixes to the smaller of the line's key room and maxKeyLen. AddKey cuts or
    // refuses longer keys.
    size_t keyRoom = 0;        // longest key in bytes

    // Collected while reading one member.
    std::unordered_map<std::string, uint32_t, KeyHash, KeyEq> ids;
    std::vector<std::string> keys;
    // Key id 3 in document 7 is stored as 0x0000000300000007. SortPrefix reads the id from the
    // high half and the document from the low half.
    std::vector<uint64_t> postings;  // key id << 32 | document

    // After sorting.
    std::vector<Line> lines;
    std::vector<uint32_t> docs;
    // levels and the two arrays describe the index levels from the top (level 0) down to the leaf
    // level; unused levels stay zero.
    int levels = 1;
    uint32_t lineCount[4] = {};
    uint32_t levelPos[4] = {};
};

struct DocRec {
    // off and len locate the record inside Member::blob. For version 3, the first dirLen bytes are
    // its directory.
    uint64_t off = 0;     // in the member's blob
    uint32_t len = 0;     // whole record
    uint32_t dirLen = 0;  // version 3: 2 + H (stored plain), else 0
    // For versions 1 and 2, the byte count before the field directory or after the field texts as
    // BuildRecord sets it. For version 3, the size of the data area behind the directory.
    uint32_t fieldArea = 0;
};

struct Member {
    std::string name;
    std::vector<std::string> inputs;
    const std::string *inlineRecords = nullptr;  // the description's text, not copied
    // Every record of the member, back to back, until WriteDocuments frees it.
    std::string blob;
    std::vector<DocRec> docs;
    std::vector<std::string> selectTexts;
    std::vector<std::vector<std::string>> sortValues;  // per sort, per document
    // Starts at 1, so a member without documents still reports a maximum document size of 1 in its
    // pool entry.
    uint32_t maxDocSize = 1;
    // The count of documents in all earlier members; WriteDocuments writes it plus one as the
    // member's first reference.
    uint32_t firstRef = 0;  // 0-based
    std::string iniPath;
    MemberReport report;
};

// ---------------------------------------------------------------------

class Builder {
public:
    // Keeps references to the description and the progress callback; both must outlive the
    // Builder.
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
    // outs_ is cleared first, so the temporary files are closed and removed before rmdir, which
    // fails on a folder that still holds files. Going in reverse order removes the deepest folder
    // first.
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

// Reports at most once every 200 ms unless force is set. Without an explicit fraction, done/total
// is used; with total 0, the fraction stays at -1.
void Builder::Tick(const char *phase, uint64_t done, uint64_t total, bool force, double fraction) {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastTick_ < std::chrono::milliseconds(200)) return;
    lastTick_ = now;
    if (fraction < 0 && total > 0) fraction = double(done) / double(total);
    progress_(Progress{phase, done, total, fraction});
}

// Makes the output folder and any missing parents.
void Builder::MakeOutputFolder() {
    std::string path;
    const std::string &dir = d_.outputDir;
    size_t i = 0;
    // The <= lets the last part, which has no '/' after it, be handled too.
    while (i <= dir.size()) {
        size_t e = dir.find('/', i);
        if (e == std::string::npos) e = dir.size();
        path = dir.substr(0, e);
        i = e + 1;
        if (path.empty()) continue;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) Throw("output folder " + Quote(path) + " is not a folder");
            continue;
        }
        if (mkdir(path.c_str(), 0777) != 0)
            Throw("cannot make the output folder " + Quote(path) + ": " + std::strerror(errno));
        madeDirs_.push_back(path);
    }
}

// Runs before MakeOutputFolder, so a rejected description creates no folder and no file.
void Builder::Validate() {
    auto bad = [](const std::string &what) { Throw("build description: " + what); };
    if (d_.name.empty()) bad("the database name is missing");
    if (d_.name.find('/') != std::string::npos) bad("the database name " + Quote(d_.name) + " holds a '/'");
    if (d_.outputDir.empty()) bad("the output folder is missing");
    if (d_.recordVersion < 1 || d_.recordVersion > 3) bad("record version must be 1, 2 or 3");
    if (d_.docCode < 0 || d_.docCode > 2) bad("document coding must be 0, 1 or 2");
    if (d_.lineLen < 16 || d_.lineLen > 255) bad("index line length must be 16..255");
    if (d_.blockLines < 2 || d_.blockLines > 255) bad("block lines must be 2..255");
    if (d_.lineLen * d_.blockLines > int(kIndexBuffer))
        bad("a block of " + std::to_string(d_.blockLines) + " lines of " + std::to_string(d_.lineLen) +
            " bytes exceeds the reader's 12,288-byte index buffer");
    if (d_.accFormat != 0x103 && d_.accFormat != 0x100) bad("access-list format must be 0x103 or 0x100");
    if (d_.fieldLen < 0 || d_.fieldLen > 16) bad("FIELDLEN must be 0..16");
    // Only record version 1 stores the length bytes that FIELDLEN sizes.
    if (d_.fieldLen > 0 && d_.recordVersion != 1) bad("FIELDLEN bytes exist only in record version 1");
    if (d_.fields.empty()) bad("no fields");
    if (int(d_.fields.size()) > kMaxFields) bad("more than 256 fields");
    if (d_.recordVersion > 1 && d_.fields.size() > 255) bad("record versions 2 and 3 hold at most 255 fields");
    if (d_.prefixes.empty()) bad("no prefixes");
    if (d_.pool.size() + 1 > size_t(kMaxPool)) bad("a pool holds at most 9 databases");
    if (d_.inputs.empty() && d_.inlineRecords.empty()) bad("no input files");
    for (const auto &pm : d_.pool) {
        if (pm.name.empty() || pm.name == d_.name || pm.name.find('/') != std::string::npos)
            bad("pool member name " + Quote(pm.name) + " is empty, repeated or holds a '/'");
        if (pm.inputs.empty() && pm.inlineRecords.empty()) bad("pool member " + Quote(pm.name) + " has no input");
    }
    for (const auto &f : d_.fields) {
        // WriteIni wraps texts in single quotes when they need quoting, so a quote inside a text
        // could not be carried and is refused here.
        for (const std::string *t : {&f.name, &f.label, &f.text}) {
            if (t->size() > 254) bad("field " + Quote(f.name) + ": a text longer than 254 characters");
            if (t->find('\'') != std::string::npos) bad("field " + Quote(f.name) + ": a text holds a single quote");
        }
        if (f.name.empty()) bad("a field without a name");
    }
}

// cmpTab_ holds two weight bytes per character, at 2*c and 2*c+1, so indexes 0, 1 belong to
// character 0 and 510, 511 to character 255.
void Builder::SetUpTables() {
    if (d_.collation == CollationKind::Folding) FoldingCmpTab(d_.charSet, cmpTab_);
    else CmpTabInit(cmpTab_);
    // The reader forces these weights whatever the table says.
    cmpTab_[0] = cmpTab_[1] = 0;
    cmpTab_[510] = cmpTab_[511] = 255;
    // Only an ANSI database takes its case table from the character set; this table is written to
    // the INI file as the Ut lines.
    if (d_.charSet == CharSet::Ansi) CharSetCapsTab(CharSet::Ansi, capsTab_);
    else CapsTabInit(capsTab_);
    capsTab_[255] = 255;
    // Word characters: digits, letters, and every 8-bit letter of the set.
    uint8_t full[256];
    CharSetCapsTab(d_.charSet, full);
    bool isUpper[256] = {};
    // Marks every character that some other character maps to under the case table, so letters
    // whose upper and lower forms differ count from both sides.
    for (int c = 0; c < 256; ++c)
        if (full[c] != c) isUpper[full[c]] = true;
    for (int c = 0; c < 256; ++c) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool letter8 = c >= 0x80 && (full[c] != c || isUpper[c]);
        // A byte of 0x80 and above is also a word character when its second collation weight is
        // nonzero, even if the case table leaves it alone.
        wordChar_[c] = alnum || letter8 || (c >= 0x80 && cmpTab_[2 * c + 1] != 0);
    }
}

// formatOverhead_ adds each field's label length and its margin clamped to 0..256 to a base of 1.
// Two fields with four-character labels and margins 0 and 4 give 1 + 4 + 0 + 4 + 4 = 13.
void Builder::SetUpFields() {
    formatOverhead_ = 1;
    for (size_t i = 0; i < d_.fields.size(); ++i) {
        FieldRt f;
        f.spec = &d_.fields[i];
        f.number = int(i) + 1;
        if (!f.spec->plugin.path.empty()) f.plugin = LoadPlugin(f.spec->plugin, "field " + Quote(f.spec->name));
        // A field without a source reads the input key equal to its name. Two fields reading the
        // same source are refused.
        const std::string &src = f.spec->source.empty() ? f.spec->name : f.spec->source;
        if (!fieldBySource_.emplace(src, int(i)).second)
            Throw("build description: two fields read the source " + Quote(src));
        fields_.push_back(std::move(f));
        formatOverhead_ += uint32_t(d_.fields[i].label.size()) + uint32_t(std::clamp(d_.fields[i].margin, 0, 256));
    }
    // Field names may be used wherever a source name is expected.
    for (size_t i = 0; i < d_.fields.size(); ++i) fieldBySource_.emplace(d_.fields[i].name, int(i));
    showLimit_ = d_.recordVersion == 3 ? kShowLimitV3 : kShowLimitV12;
}

void Builder::SetUpPrefixes() {
    auto bad = [](const std::string &what) { Throw("build description: " + what); };
    // With a line length of 32, a key may take up to 24 bytes.
    const size_t room = size_t(d_.lineLen) - 8;  // key text keeps a terminating zero
    std::vector<std::string> names;
    for (const auto &spec : d_.prefixes) {
        PrefixRt p;
        p.spec = spec;
        prefixes_.push_back(std::move(p));
    }
    // Inverse prefixes come after the declared ones.
    size_t declared = prefixes_.size();
    // Each inverse prefix copies the label, searchability and key-length rules of its prefix but
    // has no sources. It gets its keys only through AddKey of the prefix it reverses.
    for (size_t i = 0; i < declared; ++i) {
        if (prefixes_[i].spec.inverse.empty()) continue;
        PrefixRt inv;
        inv.spec.name = prefixes_[i].spec.inverse;
        inv.spec.label = prefixes_[i].spec.label + " (reversed)";
        inv.spec.searchable = prefixes_[i].spec.searchable;
        inv.spec.maxKeyLen = prefixes_[i].spec.maxKeyLen;
        inv.spec.cutLongKeys = prefixes_[i].spec.cutLongKeys;
        inv.inverseOf = int(i);
        // The inverse gets the next index in prefixes_; its P number becomes that index plus one.
        prefixes_[i].inverse = int(prefixes_.size());
        prefixes_.push_back(std::move(inv));
    }
    // Counts the generated inverse prefixes as well as the declared ones.
    if (int(prefixes_.size()) > kMaxPrefixes) bad("more than 220 prefixes");
    for (size_t i = 0; i < prefixes_.size(); ++i) {
        PrefixRt &p = prefixes_[i];
        const std::string &n = p.spec.name;
        p.number = int(i) + 1;
        if (n.empty() || n.size() > 3) bad("prefix name " + Quote(n) + " must have 1 to 3 characters");
        // A name such as "S1" or "s9" is refused; "SA" is allowed.
        if ((n[0] == 'S' || n[0] == 's') && n.size() > 1 && n[1] >= '0' && n[1] <= '9')
            bad("prefix name " + Quote(n) + " reads as a search-step reference");
        for (char c : n)
            if (c == '\'' || c == ',' || c == ';' || c == ' ' || uint8_t(c) < 0x20)
                bad("prefix name " + Quote(n) + " holds a character that the INI file cannot carry");
        if (p.spec.label.find('\'') != std::string::npos || p.spec.label.size() > 200)
            bad("prefix " + Quote(n) + ": the label holds a single quote or is too long");
        if (std::find(names.begin(), names.end(), n) != names.end()) bad("prefix name " + Quote(n) + " repeated");
        names.push_back(n);
        if (p.spec.maxKeyLen < 0) bad("prefix " + Quote(n) + ": negative key length");
        p.keyRoom = p.spec.maxKeyLen > 0 ? std::min(room, size_t(p.spec.maxKeyLen)) : room;
        if (p.inverseOf < 0) {
            if (p.spec.sources.empty()) bad("prefix " + Quote(n) + " has no source field");
            for (const auto &s : p.spec.sources) {
                auto it = fieldBySource_.find(s);
                if (it == fieldBySource_.end()) bad("prefix " + Quote(n) + ": unknown field name " + Quote(s));
                p.fields.push_back(it->second);
            }
            // Without an explicit number, the list number is the 1-based number of the first
            // source field. An inverse prefix reuses the list number of the prefix it reverses.
            p.listNumber = p.spec.number >= 0 ? p.spec.number : p.fields[0] + 1;
            if (!p.spec.plugin.path.empty()) p.plugin = LoadPlugin(p.spec.plugin, "prefix " + Quote(n));
        } else {
            p.listNumber = prefixes_[size_t(p.inverseOf)].listNumber;
        }
    }
    // The standard prefix is a 1-based number over all prefixes, inverse ones included.
    if (d_.stdPrefix < 1 || d_.stdPrefix > int(prefixes_.size()))
        bad("the standard prefix " + std::to_string(d_.stdPrefix) + " names no prefix");
    for (const auto &s : d_.sorts)
        if (!fieldBySource_.count(s.field)) bad("sort " + Quote(s.name) + ": unknown field name " + Quote(s.field));
}

// Reads all records of one member into its document blob and the prefixes'
// postings.
void Builder::ReadMember(Member &m) {
    // Each input is read whole into memory and handed to the tagged or JSON Lines reader. That
    // reader calls AddRecord once per record, in input order, so document numbers rise with the
    // input.
    auto eachRecord = [&](std::string_view text, const std::string &source) {
        std::string err;
        RecordFn fn = [&](const RawRecord &r) {
            AddRecord(m, r, source);
            // Tested after AddRecord, so progress is reported after every 256th record. The
            // fraction uses bytes read across all inputs so far.
            if (progress_ && (m.docs.size() & 255) == 0)
                Tick("reading", m.docs.size(), 0, false,
                     double(readBase_ + r.offset) / double(std::max<uint64_t>(1, readTotal_)));
            return true;
        };
        bool ok = d_.inputFormat == InputFormat::Tagged ? ReadTaggedRecords(text, source, fn, &err)
                                                        : ReadJsonLines(text, source, fn, &err);
        if (!ok) Throw(err);
    };
    for (const auto &path : m.inputs) {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) Throw("cannot open input " + Quote(path) + ": " + std::strerror(errno));
        std::string text;
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        bool err = std::ferror(f);
        std::fclose(f);
        if (err) Throw("cannot read input " + Quote(path));
        eachRecord(text, path);
        // readBase_ is advanced only after a whole text, because r.offset counts from the start of
        // the current text.
        readBase_ += text.size();
    }
    if (m.inlineRecords && !m.inlineRecords->empty()) {
        eachRecord(*m.inlineRecords, "records");
        readBase_ += m.inlineRecords->size();
    }
}

void Builder::AddRecord(Member &m, const RawRecord &r, const std::string &source) {
    // The document number is the count of earlier records of this member, 0-based.
    const uint32_t doc = uint32_t(m.docs.size());
    if (doc == 0xFFFFFFFFu || BitSetBytes(doc + 1) > kBitSetBytesLimit)
        Throw(source + ":" + std::to_string(r.line) + ": more documents than a bit set can hold");
    const Where where{source, r.line, doc};
    std::vector<std::string> &values = recValues_, &typed = recTyped_;
    values.resize(fields_.size());
    typed.resize(fields_.size());
    // typed is cleared here; values is overwritten field by field below, so no value carries over
    // from the previous record.
    for (auto &t : typed) t.clear();
    for (const auto &[name, value] : r.fields) {
        auto it = fieldBySource_.find(name);
        if (it == fieldBySource_.end()) {
            if (d_.ignoreUnknownFields) continue;
            Throw(where + ": unknown field name " + Quote(name));
        }
        std::string &conv = convText_;
        conv.clear();
        // Converts the UTF-8 input into the database's character set. A failure reports malformed
        // UTF-8 when badCode is 0xFFFFFFFF, and otherwise the code point that has no place in the
        // set.
        MapResult mr = Utf8ToCharSet(value, d_.charSet, d_.replacement, conv);
        if (!mr.ok) {
            // Line of the failing character within the record.
            char cp[32];
            if (mr.badCode == 0xFFFFFFFF) std::snprintf(cp, sizeof cp, "malformed UTF-8");
            else std::snprintf(cp, sizeof cp, "U+%04X", unsigned(mr.badCode));
            Throw(where + ": field " + Quote(name) + ": character " + cp + " has no place in the " +
                  (d_.charSet == CharSet::Ansi ? "ANSI" : "OEM") + " character set");
        }
        // Stored values are zero-terminated in record versions 2 and 3, so a zero byte in the
        // input is refused.
        if (conv.find('\0') != std::string::npos) Throw(where + ": field " + Quote(name) + " holds a zero byte");
        std::string &dst = typed[size_t(it->second)];
        // Repeated values of one field are joined with a carriage return: "x" and "y" give "x\ry".
        // An empty value adds nothing, not even the separator.
        if (!dst.empty() && !conv.empty()) dst.push_back('\r');
        dst += conv;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        values[i] = typed[i];
        // The stored value goes through the field's plug-in, while the typed value is kept for
        // keys, selection texts and the messages.
        if (!ApplyPlugin(fields_[i].plugin.get(), values[i], convSrc_, convDst_))
            Throw(where + ": field " + Quote(fields_[i].spec->name) + ": plug-in refused the value " +
                  Quote(typed[i]));
        if (values[i].find('\0') != std::string::npos) values[i].clear();
    }
    BuildRecord(m, values, where);
    // Keys come from the typed values; a prefix plug-in turns each into its
    // stored form.
    for (auto &p : prefixes_) {
        // Inverse prefixes are skipped here; AddKey gives them the reversed form of every key of
        // their prefix.
        if (p.inverseOf >= 0) continue;
        for (int f : p.fields) AddKeys(p, typed[size_t(f)], doc, where);
    }
    // In the selection template, "{name}" is replaced by the typed value of that field or source,
    // with carriage returns turned into blanks. An unknown name or an unclosed brace is copied
    // literally, so "{NA} - {XX}" with NA "Bamyan" gives "Bamyan - {XX}".
    if (!d_.selectEntry.empty()) {
        std::string e;
        const std::string &t = d_.selectEntry;
        for (size_t i = 0; i < t.size();) {
            if (t[i] == '{') {
                size_t close = t.find('}', i);
                if (close != std::string::npos) {
                    auto it = fieldBySource_.find(t.substr(i + 1, close - i - 1));
                    if (it != fieldBySource_.end()) {
                        for (char c : typed[size_t(it->second)]) e.push_back(c == '\r' ? ' ' : c);
                        i = close + 1;
                        continue;
                    }
                }
            }
            e.push_back(t[i++]);
        }
        if (e.size() > kMaxSelectEntry) e.resize(kMaxSelectEntry);
        m.selectTexts.push_back(std::move(e));
    }
    // Sort values come from the stored, plug-in-converted values. Each sort gets one entry per
    // document, so WriteSorts can index them by document number.
    for (size_t s = 0; s < d_.sorts.size(); ++s)
        m.sortValues[s].push_back(values[size_t(fieldBySource_.at(d_.sorts[s].field))]);
}

// Each typed value is split according to the prefix's cut; every piece that is not empty goes to
// AddKey with this document.
void Builder::AddKeys(PrefixRt &p, const std::string &value, uint32_t doc, const Where &where) {
    if (value.empty()) return;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    switch (p.spec.cut) {
    case KeyCut::Whole: {
        std::string k(trim(value));
        // Whole keys keep repeated values together on one key, separated by blanks.
        std::replace(k.begin(), k.end(), '\r', ' ');
        if (!k.empty()) AddKey(p, std::move(k), doc, where);
        break;
    }
    case KeyCut::Words: {
        size_t i = 0;
        // A word is a maximal run of bytes marked in wordChar_; every other byte separates words.
        while (i < value.size()) {
            while (i < value.size() && !wordChar_[uint8_t(value[i])]) ++i;
            size_t b = i;
            while (i < value.size() && wordChar_[uint8_t(value[i])]) ++i;
            if (i > b) AddKey(p, value.substr(b, i - b), doc, where);
        }
        break;
    }
    case KeyCut::Items: {
        size_t i = 0;
        // The <= handles the item after the last separator. With separator ';', "a; b;;c" gives
        // "a", "b" and "c", and the empty item is dropped.
        while (i <= value.size()) {
            size_t e = i;
            while (e < value.size() && value[e] != p.spec.separator && value[e] != '\r') ++e;
            std::string_view item = trim(std::string_view(value).substr(i, e - i));
            if (!item.empty()) AddKey(p, std::string(item), doc, where);
            i = e + 1;
        }
        break;
    }
    }
}

void Builder::AddKey(PrefixRt &p, std::string key, uint32_t doc, const Where &where) {
    // The prefix plug-in sees the key as cut from the value. An empty result drops the key without
    // an error.
    if (p.plugin) {
        std::string typed = key;
        if (!ApplyPlugin(p.plugin.get(), key, convSrc_, convDst_))
            Throw(where + ": prefix " + Quote(p.spec.name) + ": plug-in refused the key " + Quote(typed));
        if (key.empty()) return;
    }
    // With keyRoom 8 and cutting allowed, "aero strasse" becomes "aero str". A cut that leaves
    // only blanks drops the key.
    if (key.size() > p.keyRoom) {
        if (!p.spec.cutLongKeys)
            Throw(where + ": prefix " + Quote(p.spec.name) + ": key " + Quote(key.substr(0, 40)) +
                  "... is longer than " + std::to_string(p.keyRoom) + " bytes (set CutLongKeys or a longer line)");
        key.resize(p.keyRoom);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (key.empty()) return;
    }
    // A key not seen before in this member gets the next id and is stored both in keys and as the
    // map's key. Either way, one posting of (id, doc) is appended.
    auto addOne = [&](PrefixRt &q, std::string &&k) {
        auto it = q.ids.find(std::string_view(k));
        uint32_t id;
        if (it == q.ids.end()) {
            id = uint32_t(q.keys.size());
            q.keys.push_back(k);
            q.ids.emplace(std::move(k), id);
        } else {
            id = it->second;
        }
        q.postings.push_back((uint64_t(id) << 32) | doc);
    };
    // The inverse prefix gets the key reversed byte by byte, so "abc" is added as "cba". This
    // comes before the forward add, because that add moves the key.
    if (p.inverse >= 0) {
        std::string rev(key.rbegin(), key.rend());
        addOne(prefixes_[size_t(p.inverse)], std::move(rev));
    }
    addOne(p, std::move(key));
}

// Appends the document record of one record to the member's blob.
void Builder::BuildRecord(Member &m, const std::vector<std::string> &values, const Where &where) {
    const ByteOrder o = d_.order;
    DocRec rec;
    rec.off = m.blob.size();
    std::string &b = scratch_;
    b.clear();
    auto put16 = [&](uint16_t v) {
        uint8_t t[2];
        Store16(t, v, o);
        b.append(reinterpret_cast<char *>(t), 2);
    };
    auto put32 = [&](uint32_t v) {
        uint8_t t[4];
        Store32(t, v, o);
        b.append(reinterpret_cast<char *>(t), 4);
    };
    // highest is one past the last field with a value, so empty fields at the end take no room in
    // any version.
    size_t highest = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i].empty()) highest = i + 1;
    if (d_.recordVersion > 1 && highest > 255) Throw(where + ": field 256 cannot be stored in record versions 2 and 3");
    // Version 1 writes each text behind FIELDLEN length bytes, then a directory: a 16-bit count
    // and, per field up to highest, a 16-bit offset and length and a zero. Empty fields keep
    // offset and length 0.
    if (d_.recordVersion == 1) {
        // Texts first, then the field directory at fieldArea.
        std::vector<std::pair<size_t, size_t>> dir(highest);
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            size_t start = b.size();
            const size_t n = size_t(d_.fieldLen);
            auto lenBytes = [&](size_t len) {
                uint8_t t[16] = {};
                if (n == 1) t[0] = uint8_t(len);
                else if (n == 2) Store16(t, uint16_t(len), o);
                else if (n == 3) Store24(t, uint32_t(len), o);
                else if (n >= 4) Store32(t, uint32_t(len), o);
                b.append(reinterpret_cast<char *>(t), n);
            };
            // The formatted display drops FIELDLEN characters after each
            // line end as well, so continuation lines carry blanks there.
            std::string text;
            for (char c : values[i]) {
                text.push_back(c);
                // With FIELDLEN 2, "a\rb" is stored as "a\r  b" with length 5.
                if (c == '\r') text.append(n, ' ');
            }
            lenBytes(text.size());
            b += text;
            dir[i] = {start, b.size() - start};
        }
        rec.fieldArea = uint32_t(b.size());
        put16(uint16_t(highest));
        for (auto &[off, len] : dir) {
            // Offsets and lengths must fit in 16 bits each.
            if (off > 0xFFFF || len > 0xFFFF) Throw(where + ": the document is too long for record version 1");
            put16(uint16_t(off));
            put16(uint16_t(len));
            put16(0);
        }
    } else if (d_.recordVersion == 2) {
        // Version 2 stores, per field with a value, one byte with the 1-based field number, the
        // text and a zero. Field 1 holding "x" becomes 01 'x' 00.
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            b.push_back(char(i + 1));
            b += values[i];
            b.push_back('\0');
        }
        rec.fieldArea = uint32_t(std::min<size_t>(b.size(), 0xFFFFFFFF));
    } else {
        // Directory (plain), then the data area.
        put16(0);
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            b.push_back(char(i + 1));
            put32(uint32_t(values[i].size() + 1));
        }
        b.push_back('\0');
        uint16_t h = uint16_t(b.size() - 2);
        if (b.size() - 2 > 0xFFFF) Throw(where + ": field directory too long");
        Store16(reinterpret_cast<uint8_t *>(&b[0]), h, o);
        rec.dirLen = uint32_t(b.size());
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            b += values[i];
            b.push_back('\0');
        }
    }
    const uint64_t size = b.size();
    // The record plus the formatting overhead plus 16 must fit the reader's document buffer for
    // this version; a larger record stops the build.
    if (size + formatOverhead_ + 16 > showLimit_)
        Throw(where + ": the document takes " + std::to_string(size) + " bytes, with the formatting overhead of " +
              std::to_string(formatOverhead_) + " more than the " + std::to_string(showLimit_) +
              " bytes a document may have in record version " + std::to_string(d_.recordVersion));
    rec.len = uint32_t(size);
    // For version 3, fieldArea is the size of the data area behind the directory.
    if (d_.recordVersion == 3) rec.fieldArea = rec.len - rec.dirLen;
    m.maxDocSize = std::max(m.maxDocSize, rec.len);
    m.blob += b;
    m.docs.push_back(rec);
}

// Sorts the distinct keys of a prefix, merges keys that compare equal and
// groups the postings per index line.
void Builder::SortPrefix(PrefixRt &p, uint32_t docCount) {
    // Every key is turned into two-byte collation weights by Char2DblChar. When a key end
    // character is set, the comparison uses only the part before it, with blanks at both ends
    // trimmed.
    const size_t n = p.keys.size();
    // Collation forms: of the compared key (cut at the key end character) and
    // of the whole key; both kept in one arena.
    std::string arena;
    std::vector<std::pair<uint32_t, uint32_t>> cmpForm(n), fullForm(n);
    char buf[kCollateArea];
    for (size_t i = 0; i < n; ++i) {
        const std::string &k = p.keys[i];
        std::string_view cmp = k;
        if (p.spec.keyEndChar) {
            size_t e = cmp.find(char(p.spec.keyEndChar));
            if (e != std::string_view::npos) cmp = cmp.substr(0, e);
            while (!cmp.empty() && cmp.back() == ' ') cmp.remove_suffix(1);
            while (!cmp.empty() && cmp.front() == ' ') cmp.remove_prefix(1);
        }
        size_t l = Char2DblChar(cmpTab_, buf, sizeof buf, cmp.data(), cmp.size());
        cmpForm[i] = {uint32_t(arena.size()), uint32_t(l)};
        arena.append(buf, l);
        // When nothing was cut, the whole form shares the compared form's bytes in the arena.
        if (cmp.size() == k.size()) {
            fullForm[i] = cmpForm[i];
        } else {
            l = Char2DblChar(cmpTab_, buf, sizeof buf, k.data(), k.size());
            fullForm[i] = {uint32_t(arena.size()), uint32_t(l)};
            arena.append(buf, l);
        }
    }
    auto view = [&](std::pair<uint32_t, uint32_t> f) { return std::string_view(arena).substr(f.first, f.second); };
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Ties on both collation forms are broken by the raw bytes, so the order does not depend on
    // when keys arrived. "Bamyan" sorts before "Bāmyān" because 'a' (0x61) is below the first byte
    // of "ā".
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = view(cmpForm[a]).compare(view(cmpForm[b]));
        if (c) return c < 0;
        c = view(fullForm[a]).compare(view(fullForm[b]));
        if (c) return c < 0;
        return p.keys[a] < p.keys[b];
    });
    std::vector<uint32_t> lineOf(n);
    p.lines.clear();
    for (size_t r = 0; r < n; ++r) {
        uint32_t k = order[r];
        // Keys whose whole forms are equal share one line, and the line shows the first of them in
        // this order.
        if (r == 0 || view(fullForm[k]) != view(fullForm[order[r - 1]])) {
            Line l;
            l.key = p.keys[k];
            p.lines.push_back(std::move(l));
        }
        lineOf[k] = uint32_t(p.lines.size() - 1);
    }
    // Counting sort of the postings by line; postings arrive in document
    // order, so each line's documents come out ascending.
    std::vector<uint64_t> start(p.lines.size() + 1, 0);
    // Counting sort: start[l + 1] first counts the postings of line l, and the prefix sums turn
    // the counts into start offsets. Two lines with 2 and 1 postings give start {0, 2, 3}.
    for (uint64_t post : p.postings) ++start[lineOf[post >> 32] + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    p.docs.assign(p.postings.size(), 0);
    std::vector<uint64_t> fill(start.begin(), start.end() - 1);
    // Postings arrive in document order, so each line's documents come out ascending, and repeats
    // of one document sit next to each other.
    for (uint64_t post : p.postings) p.docs[fill[lineOf[post >> 32]]++] = uint32_t(post);
    // Drop repeated documents within a line and compact.
    uint64_t out = 0;
    for (size_t li = 0; li < p.lines.size(); ++li) {
        Line &l = p.lines[li];
        l.first = out;
        uint64_t cnt = 0;
        for (uint64_t i = start[li]; i < start[li + 1]; ++i) {
            uint32_t d = p.docs[i];
            // A document that carries the key more than once, or carries two spellings that share
            // the line, is kept once.
            if (cnt > 0 && p.docs[out - 1] == d) continue;
            p.docs[out++] = d;
            ++cnt;
        }
        // The limit applies after repeats have been removed.
        if (cnt > d_.limits.maxDocsPerKey)
            Throw("prefix " + Quote(p.spec.name) + ": key " + Quote(l.key) + " is carried by " + std::to_string(cnt) +
                  " documents, more than the " + std::to_string(d_.limits.maxDocsPerKey) + " an index line can count");
        l.count = uint32_t(cnt);
    }
    p.docs.resize(out);
    (void)docCount;
    // The postings, ids and keys are freed, so the next member starts collecting into empty
    // containers.
    std::vector<uint64_t>().swap(p.postings);
    p.ids.clear();
    std::vector<std::string>().swap(p.keys);
}

void Builder::Run(BuildReport *report) {
    auto t0 = std::chrono::steady_clock::now();
    // The order matters: SetUpPrefixes looks up the source names that SetUpFields records, and the
    // word table from SetUpTables is used while reading.
    Validate();
    MakeOutputFolder();
    SetUpTables();
    SetUpFields();
    SetUpPrefixes();

    // Member 0 is the database itself and the pool members follow, so its documents get the first
    // references.
    std::vector<Member> members(1 + d_.pool.size());
    members[0].name = d_.name;
    members[0].inputs = d_.inputs;
    members[0].inlineRecords = &d_.inlineRecords;
    for (size_t i = 0; i < d_.pool.size(); ++i) {
        members[i + 1].name = d_.pool[i].name;
        members[i + 1].inputs = d_.pool[i].inputs;
        members[i + 1].inlineRecords = &d_.pool[i].inlineRecords;
    }
    // The document, reference and selection files are shared by all members and named after the
    // main database only.
    docFile_ = d_.name + ".doc";
    refFile_ = d_.name + ".ref";
    selDocFile_ = d_.name + ".sdc";
    selRefFile_ = d_.name + ".srf";

    // Input size, for the progress of reading.
    for (auto &m : members) {
        for (auto &path : m.inputs) {
            struct stat st;
            if (stat(path.c_str(), &st) == 0) readTotal_ += uint64_t(st.st_size);
        }
        if (m.inlineRecords) readTotal_ += m.inlineRecords->size();
    }

    // Index and access-list files per member are written right after the
    // member's records are read, which frees its postings early.
    uint32_t firstRef = 0;
    // prefixes_ is shared by all members. Each member is read, sorted and written before the next
    // one starts, and SortPrefix and WriteIndex empty the prefixes between members.
    for (size_t mi = 0; mi < members.size(); ++mi) {
        Member &m = members[mi];
        m.firstRef = firstRef;
        m.sortValues.assign(d_.sorts.size(), {});
        ReadMember(m);
        Tick("reading", m.docs.size(), 0, true);
        firstRef += uint32_t(m.docs.size());
        const uint32_t docCount = uint32_t(m.docs.size());
        for (size_t i = 0; i < prefixes_.size(); ++i) {
            Tick("sorting keys", i, prefixes_.size(), true);
            SortPrefix(prefixes_[i], docCount);
        }
        WriteIndex(m, docCount);
        WriteSorts(m, docCount);
        m.report.name = m.name;
        m.report.documents = docCount;
    }
    // The documents of all members go into one file, after every member's index is written.
    WriteDocuments(members);
    if (!d_.selectEntry.empty()) WriteSelection(members);
    for (size_t mi = 0; mi < members.size(); ++mi) WriteIni(members[mi], int(mi) + 1);
    WriteRetrieveIni(members);

    // Everything is written: close, then rename into place.
    for (auto &f : outs_) f->Close();
    for (auto &f : outs_)
        if (!f->Commit()) Throw("cannot rename the new " + Quote(f->path()) + " into place");
    if (report) {
        report->members.clear();
        for (auto &m : members) report->members.push_back(m.report);
        report->files.clear();
        for (auto &f : outs_) {
            struct stat st;
            // The size comes from the renamed file; if stat fails, the written byte count is used.
            uint64_t bytes = stat(f->path().c_str(), &st) == 0 ? uint64_t(st.st_size) : f->pos();
            report->files.push_back(FileReport{f->path(), bytes});
        }
        report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

// ---------------------------------------------------------------------
// Index and access-list files of one member.

void Builder::WriteIndex(Member &m, uint32_t docCount) {
    const ByteOrder o = d_.order;
    const uint32_t setBytes = BitSetBytes(docCount);
    const uint32_t lineLen = uint32_t(d_.lineLen), B = uint32_t(d_.blockLines);
    OutFile &acc = Open(m.name + ".acc");
    OutFile &idx = Open(m.name + ".idx");
    m.report.prefixes.clear();

    // Access lists, prefix by prefix in line order.
    std::vector<uint8_t> set(setBytes);
    std::vector<uint8_t> buf;
    for (auto &p : prefixes_) {
        // A prefix without keys still gets one line with no documents, so every prefix has at
        // least one line and one level.
        if (p.lines.empty()) {
            // An index without keys keeps one empty line with no documents.
            p.lines.push_back(Line{});
        }
        for (auto &l : p.lines) {
            l.accPos = acc.Pos32("access list");
            const uint32_t *docs = p.docs.data() + l.first;
            const uint64_t bytes = uint64_t(l.count) * kAccEntryBytes;
            buf.assign(size_t(bytes), 0);
            // A bit set is used only for format 0x103, with a nonzero threshold reached, and only
            // when the entry list would take at least the head plus the set bytes. The buffer
            // keeps the size of the entry list either way, so the set plus its zero padding takes
            // as much room as the list would.
            bool asSet = d_.accFormat == 0x103 && d_.bitSetThreshold > 0 && l.count >= d_.bitSetThreshold &&
                         bytes >= kAccBitSetHeadBytes + uint64_t(setBytes);
            if (asSet) {
                std::fill(set.begin(), set.end(), 0);
                // Each document sets the bit RevMask[doc % 8] in byte doc / 8.
                for (uint32_t i = 0; i < l.count; ++i) set[docs[i] / 8] |= RevMask[docs[i] % 8];
                std::memcpy(buf.data(), kAccBitSetMarker, sizeof kAccBitSetMarker);
                Store32(buf.data() + sizeof kAccBitSetMarker, l.count, o);
                std::memcpy(buf.data() + kAccBitSetHeadBytes, set.data(), setBytes);
            } else if (d_.accFormat == 0x103) {
                for (uint32_t i = 0; i < l.count; ++i) StoreAcc103Entry(buf.data() + kAccEntryBytes * i, docs[i]);
            } else {
                for (uint32_t i = 0; i < l.count; ++i) {
                    // Checked per document, so the build stops at the first document beyond what
                    // format 0x100 can address.
                    if (docs[i] / 8 > kAcc100MaxByteIndex)
                        Throw("access-list format 0x100 holds at most 524,288 documents; use 0x103");
                    StoreAcc100Entry(buf.data() + kAccEntryBytes * i, docs[i], o);
                }
            }
            acc.Write(buf.data(), buf.size());
        }
    }

    // Level sizes: the leaf level holds the lines, each level above one line
    // per block of the level below, up to a level that fits one block.
    const size_t n = prefixes_.size();
    // Level data starts right after the header and the prefix records of all n prefixes.
    uint64_t pos = PrefixRecordAt(uint32_t(n));
    for (auto &p : prefixes_) {
        std::vector<uint32_t> sizes{uint32_t(p.lines.size())};
        while (sizes.back() > B) sizes.push_back((sizes.back() + B - 1) / B);
        if (sizes.size() > kMaxIndexLevels)
            Throw("prefix " + Quote(p.spec.name) + ": " + std::to_string(p.lines.size()) +
                  " keys need more than 4 index levels; use more lines per block");
        p.levels = int(sizes.size());
        std::reverse(sizes.begin(), sizes.end());  // level 0 is the top
        for (int L = 0; L < int(kMaxIndexLevels); ++L) {
            p.lineCount[L] = L < p.levels ? sizes[size_t(L)] : 0;
            p.levelPos[L] = 0;
        }
        // The levels of all prefixes lie one after another, top level first within each prefix.
        for (int L = 0; L < p.levels; ++L) {
            if (pos > d_.limits.maxFilePos) Throw("index file position beyond 4 GiB");
            p.levelPos[L] = uint32_t(pos);
            pos += uint64_t(lineLen) * p.lineCount[L];
        }
        if (pos > d_.limits.maxFilePos) Throw("index file position beyond 4 GiB");
    }

    ByteWriter h(o);
    // The prefix count shares the first word with the flag bit that marks format 0x103.
    h.U32(uint32_t(n) | (d_.accFormat == 0x103 ? kIndexAcc103Bit : 0u));
    h.U32(0);
    for (auto &p : prefixes_) {
        PrefixRecord r{};
        std::memcpy(r.name, p.spec.name.data(), std::min<size_t>(3, p.spec.name.size()));
        r.levels = uint8_t(p.levels);
        r.blockLines = uint8_t(B);
        r.lineLen = uint8_t(lineLen);
        r.entrySize = uint8_t(kAccEntryBytes);
        std::copy(p.lineCount, p.lineCount + kMaxIndexLevels, r.lineCount);
        std::copy(p.levelPos, p.levelPos + kMaxIndexLevels, r.levelPos);
        EncodePrefixRecord(h, r);
    }
    idx.Write(h.bytes());

    // The lines: a level's line i leads to block i of the level below and
    // carries that block's first key.
    std::vector<uint8_t> line(lineLen);
    auto putLine = [&](const std::string &key, uint32_t count, uint32_t position) {
        EncodeIndexLine(line.data(), lineLen, key, count, position, o);
        idx.Write(line.data(), lineLen);
    };
    for (auto &p : prefixes_) {
        PrefixReport pr;
        pr.name = p.spec.name;
        // The single empty line added for a prefix without keys counts as no keys.
        pr.keys = p.lines.size() == 1 && p.lines[0].count == 0 ? 0 : p.lines.size();
        pr.postings = p.docs.size();
        pr.levels = p.levels;
        for (int L = 0; L < p.levels; ++L) {
            const int leaf = p.levels - 1;
            // Each line of level L stands for B^(leaf-L) leaf lines.
            uint64_t span = 1;
            // With three levels and 10 lines per block, line i of level 0 has span 100. It carries
            // the key of leaf line i × 100 and points to block i of level 1, at levelPos[1] + i ×
            // 10 × lineLen.
            for (int k = L; k < leaf; ++k) span *= B;
            for (uint32_t i = 0; i < p.lineCount[L]; ++i) {
                const Line &first = p.lines[size_t(uint64_t(i) * span)];
                // Only leaf lines carry the document count and the access-list position; upper
                // lines carry a count of 0.
                if (L == leaf) putLine(first.key, first.count, first.accPos);
                else putLine(first.key, 0, p.levelPos[L + 1] + i * B * lineLen);
            }
        }
        m.report.prefixes.push_back(pr);
    }

    // Summary records, long names and the number list.
    const bool longNames = d_.longNames;
    // Long names need the summary area, so they switch summaries on as well.
    const bool summaries = d_.summaries || longNames;
    ByteWriter t(o);
    t.U32(summaries ? uint32_t(n * SummaryRecordBytes(setBytes)) : 0);
    if (summaries) {
        for (auto &p : prefixes_) {
            std::fill(set.begin(), set.end(), 0);
            // Each prefix's summary is a bit set of every document that carries any of its keys.
            for (uint32_t d : p.docs) set[d / 8] |= RevMask[d % 8];
            AppendBitSetRecord(t, set.data(), setBytes, true);
        }
    }
    if (longNames) {
        for (auto &p : prefixes_) {
            t.Text(p.spec.label);
            t.U8(0);
        }
        t.U32(0);                   // area to skip
        t.U32(uint32_t(n) * kNumberListEntryBytes);  // bytes of the number list
        for (auto &p : prefixes_) t.U16(uint16_t(p.listNumber));
    }
    idx.Write(t.bytes());
    if (idx.pos() > d_.limits.maxFilePos) Throw("index file beyond 4 GiB");
    // Freed after each member; SortPrefix fills them again for the next member.
    for (auto &p : prefixes_) {
        p.lines.clear();
        std::vector<uint32_t>().swap(p.docs);
    }
}

// Sort files: documents ordered by a field's stored value.
void Builder::WriteSorts(Member &m, uint32_t docCount) {
    for (size_t s = 0; s < d_.sorts.size(); ++s) {
        const SortSpec &spec = d_.sorts[s];
        const auto &vals = m.sortValues[s];
        std::vector<uint32_t> order(docCount);
        std::iota(order.begin(), order.end(), 0u);
        std::vector<std::string> forms(docCount);
        std::vector<double> nums(docCount, 0);
        std::vector<char> hasNum(docCount, 0);
        char buf[kCollateArea];
        for (uint32_t d = 0; d < docCount; ++d) {
            if (spec.numeric) {
                char *end = nullptr;
                // A numeric value counts only when strtod reads at least one character; otherwise
                // the document sorts as having no number.
                double v = std::strtod(vals[d].c_str(), &end);
                if (end != vals[d].c_str()) {
                    nums[d] = v;
                    hasNum[d] = 1;
                }
            } else {
                size_t l = Char2DblChar(cmpTab_, buf, sizeof buf, vals[d].data(), vals[d].size());
                forms[d].assign(buf, l);
            }
        }
        // Documents without a value go last; ties keep document order.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (spec.numeric) {
                // Documents with a number come first, in ascending order. Those without one
                // follow, and stable_sort keeps them in document order.
                if (hasNum[a] != hasNum[b]) return hasNum[a] != 0;
                return hasNum[a] && nums[a] < nums[b];
            }
            // Text values compare by their collation forms; empty values go last.
            bool ea = vals[a].empty(), eb = vals[b].empty();
            if (ea != eb) return eb;
            return forms[a] < forms[b];
        });
        OutFile &f = Open(m.name + ".so" + std::to_string(s + 1));
        f.Write(EncodeSortFile(uint32_t(s + 1), spec.name, order, d_.order));
    }
    // The sort values are freed once all sort files of the member are written.
    std::vector<std::vector<std::string>>().swap(m.sortValues);
}

// ---------------------------------------------------------------------
// Document and reference files (shared by all members of the pool).

void Builder::WriteDocuments(std::vector<Member> &members) {
    const ByteOrder o = d_.order;
    const int v = d_.recordVersion;
    OutFile &doc = Open(docFile_);
    OutFile &ref = Open(refFile_);

    // The LZW dictionary is built once from a sample of all records and then
    // kept fixed for every document.
    std::vector<LzwEntry> lzwTab;
    if (d_.lzw) {
        lzwTab.resize(kLzwEntries);
        ResetLZWTab(lzwTab.data());
        std::vector<uint8_t> code;
        size_t used = 0;
        for (auto &m : members) {
            for (auto &r : m.docs) {
                // Training compresses records only to fill the dictionary and throws the output
                // away. It stops when 4 MiB were used or LZWAddable reports no room.
                if (used >= kLzwTrainBytes || LZWAddable() == 0) break;
                const uint8_t *p = reinterpret_cast<const uint8_t *>(m.blob.data()) + r.off + r.dirLen;
                size_t len = r.len - r.dirLen;
                code.resize(MaxLZWCodeLen(len));
                size_t outLen = 0;
                CompressLZW(p, code.data(), len, &outLen);
                used += len;
            }
        }
        FreezeLZWTab();
    }
    uint8_t codeTab[kCodeTabBytes];
    // Document coding 2 maps every byte through this table, which is written behind the header.
    for (int i = 0; i < 256; ++i) codeTab[i] = uint8_t(i * 167 + 13);  // a permutation: 167 is odd

    // Header and extended header.
    DocHeaderSpec spec;
    spec.order = o;
    // Each pool entry holds the member's 1-based first reference, its document count and its
    // largest record.
    for (auto &m : members) spec.pool.push_back(PoolEntry{m.firstRef + 1, uint32_t(m.docs.size()), m.maxDocSize});
    spec.compression = d_.lzw ? 1 : 0;
    spec.docCode = uint16_t(d_.docCode);
    spec.lzwTabBytes = d_.lzw ? kLzwTabBytes : 0;
    spec.codeTabBytes = d_.docCode == 2 ? kCodeTabBytes : 0;
    spec.charSet = uint16_t(d_.charSet);
    spec.recordVersion = uint16_t(v);
    for (auto &f : d_.fields) spec.fields.push_back({f.name, f.label, f.text});
    spec.fieldTexts = d_.fieldTexts;
    // The collation table goes into the header only when asked; otherwise WriteIni puts it in the
    // INI file as Ct lines.
    spec.collation = d_.collationPlace == CollationPlace::Header ? cmpTab_ : nullptr;
    doc.Write(EncodeDocHeader(spec));
    if (d_.lzw) {
        std::vector<uint8_t> bytes(kLzwTabBytes);
        LzwTabToBytes(lzwTab.data(), o, bytes.data());
        doc.Write(bytes.data(), bytes.size());
    }
    if (d_.docCode == 2) doc.Write(codeTab, kCodeTabBytes);

    // Documents and their reference records.
    std::vector<uint8_t> code;
    uint64_t done = 0, total = 0;
    for (auto &m : members) total += m.docs.size();
    for (auto &m : members) {
        for (size_t i = 0; i < m.docs.size(); ++i) {
            const DocRec &r = m.docs[i];
            const uint8_t *rec = reinterpret_cast<const uint8_t *>(m.blob.data()) + r.off;
            // The position is taken before the directory, so a reference points at the start of
            // the whole record.
            const uint32_t position = doc.Pos32("document");
            // Version 3 keeps its directory plain; the rest is coded.
            doc.Write(rec, r.dirLen);
            const uint8_t *body = rec + r.dirLen;
            size_t bodyLen = r.len - r.dirLen;
            uint32_t packed = 0;
            if (d_.lzw && bodyLen > 0) {
                code.resize(MaxLZWCodeLen(bodyLen));
                size_t outLen = 0;
                CompressLZW(body, code.data(), bodyLen, &outLen);
                // A record that does not shrink is stored as it is.
                if (outLen < bodyLen) {
                    code.resize(outLen);
                    packed = uint32_t(outLen);
                }
            }
            if (!packed) code.assign(body, body + bodyLen);
            // The coding is applied after compression: coding 1 inverts every bit, coding 2 maps
            // every byte through codeTab.
            if (d_.docCode == 1)
                for (auto &c : code) c = uint8_t(~c);
            else if (d_.docCode == 2)
                for (auto &c : code) c = codeTab[c];
            doc.Write(code.data(), code.size());
            ByteWriter rw(o);
            RefRecord rr;
            rr.position = position;
            // For version 3, the length excludes the plain directory.
            rr.length = v == 3 ? r.len - r.dirLen : r.len;
            rr.fieldArea = r.fieldArea;
            rr.packedLength = packed;
            EncodeRefRecord(rw, rr, uint32_t(v), d_.lzw);
            ref.Write(rw.bytes());
            if ((++done & 1023) == 0) Tick("writing documents", done, total);
        }
        // Each member's blob and records are freed as soon as they are written.
        std::string().swap(m.blob);
        std::vector<DocRec>().swap(m.docs);
    }
    // Checks that the end of the document file still fits the stored position range.
    doc.Pos32("document file end");
    Tick("writing documents", done, total, true);
}

void Builder::WriteSelection(std::vector<Member> &members) {
    OutFile &sd = Open(selDocFile_);
    OutFile &sr = Open(selRefFile_);
    for (auto &m : members) {
        for (auto &t : m.selectTexts) {
            ByteWriter w(d_.order);
            // Each selection reference holds the offset of its text in the selection document file
            // and its length. The texts follow one another without separators.
            EncodeSelRef(w, SelRef{sd.Pos32("selection text"), uint16_t(t.size())});
            sr.Write(w.bytes());
            sd.Write(t);
        }
        std::vector<std::string>().swap(m.selectTexts);
    }
}

// ---------------------------------------------------------------------
// Database INI file and retrieve.ini.

std::string Builder::FileRef(const std::string &file) const {
    // Relative paths are written as bare file names; otherwise as normalized absolute paths inside
    // the output folder.
    if (d_.relativePaths) return file;
    return AbsPath(OutPath(file));
}

namespace {

// A text of a field or prefix line: quoted when it holds separators or
// blanks at either end.
std::string IniText(const std::string &s) {
    // "a,b" becomes "'a,b'", and an empty text becomes "''".
    bool plain = !s.empty() && s.find_first_of(",;'") == std::string::npos && s.front() != ' ' && s.back() != ' ';
    return plain ? s : "'" + s + "'";
}

}  // namespace

void Builder::WriteIni(Member &m, int dbNumber) {
    OutFile &f = Open(m.name + ".ini");
    m.iniPath = AbsPath(OutPath(m.name + ".ini"));
    m.report.iniPath = m.iniPath;
    std::string s;
    auto line = [&](const std::string &k, const std::string &v) {
        std::string l = k + "=" + v;
        // Keys starting with 'C' or 'U', such as the Ct and Ut table lines, may pass 255
        // characters; any other longer line stops the build.
        if (l.size() > 255 && k[0] != 'C' && k[0] != 'U')
            Throw("INI line " + Quote(k) + " is longer than the 255 characters a reader takes");
        s += l + "\n";
    };
    s += "; Database " + m.name + ", written by retrieval-build.\n";
    s += "[KAVEL]\n";
    line("DOCFILE", FileRef(docFile_));
    line("REFFILE", FileRef(refFile_));
    s += "[MISC]\n";
    line("FIELDLEN", std::to_string(d_.fieldLen));
    line("IDXCNT", "1");
    line("STD", std::to_string(d_.stdPrefix));
    line("EMPTYFLD", "0");
    // Document coding 2 is written as 1 here; the document header carries the actual coding.
    line("DOCCODE", std::to_string(std::min(d_.docCode, 1)));
    line("DBNR", std::to_string(dbNumber));
    line("DBCHARS", d_.charSet == CharSet::Ansi ? "1" : "0");
    if (!d_.dbSet.empty()) line("DBSET", d_.dbSet);
    line("DBNAME", d_.dbName.empty() ? m.name : d_.dbName);
    if (!d_.dbShort.empty()) line("DBKURZ", d_.dbShort);
    if (!d_.docHeader.empty()) line("DOCHEADER", d_.docHeader);
    s += "[FIELDS]\n";
    for (size_t i = 0; i < d_.fields.size(); ++i) {
        const FieldSpec &fs = d_.fields[i];
        line("F" + std::to_string(i + 1), IniText(fs.name) + "," + IniText(fs.label) + "," +
                                              std::to_string(fs.showLabel) + "," + std::to_string(fs.linesBefore) +
                                              "," + std::to_string(fs.margin) + "," +
                                              std::to_string(fs.linesAfterLabel) + "," + std::to_string(fs.lineWidth));
    }
    s += "[INDEX]\n";
    line("IDXFILE", FileRef(m.name + ".idx"));
    line("ACCFILE", FileRef(m.name + ".acc"));
    for (auto &p : prefixes_) {
        std::string v = IniText(p.spec.name) + "," + IniText(p.spec.label) + "," + (p.spec.searchable ? "S" : "N") +
                        "," + (p.spec.fullText ? "F" : "N");
        // The fifth item is the P number of the inverse prefix, or empty. With a key end
        // character, its value follows as a sixth item.
        v += "," + (p.inverse >= 0 ? std::to_string(prefixes_[size_t(p.inverse)].number) : std::string());
        if (p.spec.keyEndChar) v += "," + std::to_string(p.spec.keyEndChar);
        line("P" + std::to_string(p.number), v);
    }
    for (size_t i = 0; i < d_.sorts.size(); ++i)
        line("SORT" + std::to_string(i + 1), std::to_string(i + 1) + "," + FileRef(m.name + ".so" + std::to_string(i + 1)));
    if (!d_.selectEntry.empty()) {
        s += "[SELECT]\n";
        line("DOCFILE", FileRef(selDocFile_));
        line("REFFILE", FileRef(selRefFile_));
    }
    bool anyPlugin = false;
    for (auto &fs : d_.fields) anyPlugin |= !fs.plugin.path.empty();
    for (auto &p : prefixes_) anyPlugin |= !p.spec.plugin.path.empty();
    if (anyPlugin) {
        s += "[FORMAT]\n";
        for (size_t i = 0; i < d_.fields.size(); ++i) {
            const auto &pl = d_.fields[i].plugin;
            if (!pl.path.empty()) line("F" + std::to_string(i + 1), pl.path + (pl.parameter.empty() ? "" : "," + pl.parameter));
        }
        for (auto &p : prefixes_) {
            const auto &pl = p.spec.plugin;
            if (!pl.path.empty()) line("P" + std::to_string(p.number), pl.path + (pl.parameter.empty() ? "" : "," + pl.parameter));
        }
    }
    s += "[TABLES]\n";
    // Eight Ut lines of 32 case-table values cover all 256 characters.
    if (d_.charSet == CharSet::Ansi) {
        for (int start = 0; start < 256; start += 32) {
            std::string v;
            for (int c = start; c < start + 32; ++c) v += (c > start ? "," : "") + std::to_string(capsTab_[c]);
            line("Ut" + std::to_string(start), v);
        }
    }
    if (d_.collationPlace == CollationPlace::Ini) {
        // Sixteen Ct lines, each with 16 pairs of weights separated by ';'.
        for (int start = 0; start < 256; start += 16) {
            std::string v;
            for (int c = start; c < start + 16; ++c)
                v += (c > start ? ";" : "") + std::to_string(cmpTab_[2 * c]) + "," + std::to_string(cmpTab_[2 * c + 1]);
            line("Ct" + std::to_string(start), v);
        }
    }
    f.Write(s);
}

// A retrieve.ini already in the folder keeps everything but the PATH keys
// of the databases built here; its new form is made on the temporary copy.
void Builder::WriteRetrieveIni(const std::vector<Member> &members) {
    const std::string existing = OutPath("retrieve.ini");
    std::string old;
    bool had = false;
    if (std::FILE *in = std::fopen(existing.c_str(), "rb")) {
        had = true;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) old.append(buf, n);
        std::fclose(in);
    }
    OutFile &f = Open("retrieve.ini");
    if (!had) {
        f.Write("; Where the databases of this folder are found.\n[PATH]\nINIPATH=" + AbsPath(d_.outputDir) + "\n");
        for (auto &m : members) f.Write(m.name + "=" + m.iniPath + "\n");
        return;
    }
    f.Write(old);
    // Closed before the update, so the copied text is flushed before WritePrivateProfileString
    // works on the file by its path. Run's later Close finds no open file and does nothing.
    f.Close();
    for (auto &m : members)
        if (WritePrivateProfileString("PATH", m.name.c_str(), m.iniPath.c_str(), f.tmpPath().c_str()) != 0)
            Throw("cannot update " + Quote(existing));
}

}  // namespace

// Build errors and allocation failures become false with a message; any other exception passes to
// the caller.
bool BuildDatabase(const BuildDesc &desc, BuildReport *report, std::string *error,
                   const ProgressFn &progress) {
    try {
        Builder b(desc, progress);
        b.Run(report);
        // succeeded_ is set before the Builder is destroyed, so the folders this build made are
        // kept only on success.
        b.succeeded_ = true;
        return true;
    } catch (const Fail &f) {
        if (error) *error = f.msg;
    } catch (const std::bad_alloc &) {
        if (error) *error = "out of memory";
    }
    return false;
}

}  // namespace rt::build
