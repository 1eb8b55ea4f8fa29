// build.cc - the database builder: records in, database files out.
//
// The build runs in phases: read every record of every pool member, turning
// its values into the database's character set and stored form and its
// document record into one blob, while the keys of every prefix are
// collected as (key, document) postings; then per prefix sort the distinct
// keys under the collation table written with the database, merge keys that
// compare equal, and group the postings per index line with a counting
// sort (linear in the postings); then write the files. Everything is written
// under temporary names and renamed at the very end. This module checks the
// description, sets up the tables, fields and prefixes and runs the phases;
// builder.h names the modules that do each.
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "builder.h"
#include "replace.h"
#include "platform/profile.h"
#include "storage/bitrec.h"

namespace rt::build {

void Builder::Tick(const char *phase, uint64_t done, uint64_t total, bool force, double fraction,
                   const char *unit) {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastTick_ < std::chrono::milliseconds(200)) return;
    lastTick_ = now;
    if (fraction < 0 && total > 0) fraction = double(done) / double(total);
    progress_(Progress{phase, done, total, fraction, unit});
}

bool ParseMemorySize(std::string_view text, uint64_t *bytes) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    uint64_t v = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + uint64_t(text[i] - '0');
        if (v > (1ull << 40)) return false;
    }
    if (i == 0) return false;
    uint64_t unit = 1ull << 20;
    if (i < text.size()) {
        char c = char(text[i] | 0x20);
        if (c == 'k') unit = 1ull << 10;
        else if (c == 'm') unit = 1ull << 20;
        else if (c == 'g') unit = 1ull << 30;
        else return false;
        ++i;
        if (i < text.size() && (text[i] == 'B' || text[i] == 'b')) ++i;
        if (i != text.size()) return false;
    }
    if (v == 0 || v > (1ull << 40) / unit) return false;
    *bytes = v * unit;
    return true;
}

// Hands the collected keys to the second thread, which sorts them into a
// run, and starts a new collection. One run is sorted at a time.
void Builder::StartSpill() {
    WaitSpill();
    spilling_ = std::move(coll_);
    coll_ = std::vector<KeyCollection>(prefixes_.size());
    collBytes_ = 0;
    spillThread_ = Worker(
        [this] {
            runFile_->Spill(spilling_, orders_);
            spilling_.clear();
        },
        &spillError_);
}

std::thread Builder::Worker(std::function<void()> f, std::exception_ptr *error) {
    return std::thread([f = std::move(f), error] {
        // Signals are for the main thread, which removes the temporary files.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        try {
            f();
        } catch (...) {
            *error = std::current_exception();
        }
    });
}

void Builder::WaitSpill() {
    if (spillThread_.joinable()) spillThread_.join();
    if (spillError_) {
        std::exception_ptr e = spillError_;
        spillError_ = nullptr;
        std::rethrow_exception(e);
    }
}

// Makes the output folder and any missing parents.
void Builder::MakeOutputFolder() {
    std::string path;
    const std::string &dir = d_.outputDir;
    size_t i = 0;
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
        for (const std::string *t : {&f.name, &f.label, &f.text}) {
            if (t->size() > 254) bad("field " + Quote(f.name) + ": a text longer than 254 characters");
            if (t->find('\'') != std::string::npos) bad("field " + Quote(f.name) + ": a text holds a single quote");
        }
        if (f.name.empty()) bad("a field without a name");
    }
}

void Builder::SetUpTables() {
    // UTF-8 keys are folded before they are stored; their bytes then
    // collate as they are (code point order).
    const CollationKind kind = d_.charSet == CharSet::Utf8 ? CollationKind::BuiltIn : d_.collation;
    if (kind == CollationKind::Folding) FoldingCmpTab(d_.charSet, cmpTab_);
    else if (kind == CollationKind::Fold) AccentFoldCmpTab(d_.charSet, cmpTab_);
    else CmpTabInit(cmpTab_);
    // The reader forces these weights whatever the table says.
    cmpTab_[0] = cmpTab_[1] = 0;
    cmpTab_[510] = cmpTab_[511] = 255;
    if (d_.charSet != CharSet::Oem) CharSetCapsTab(d_.charSet, capsTab_);
    else CapsTabInit(capsTab_);
    capsTab_[255] = 255;
    // Word characters: digits, letters, and every 8-bit letter of the set.
    uint8_t full[256];
    CharSetCapsTab(d_.charSet, full);
    MakeWordChars(full, cmpTab_, wordChar_);
}

void Builder::SetUpFields() {
    formatOverhead_ = 1;
    for (size_t i = 0; i < d_.fields.size(); ++i) {
        FieldRt f;
        f.def = &d_.fields[i];
        f.number = int(i) + 1;
        if (!f.def->plugin.path.empty()) f.plugin = LoadPlugin(f.def->plugin, "field " + Quote(f.def->name));
        const std::string &src = f.def->source.empty() ? f.def->name : f.def->source;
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
    const size_t room = LineKeyRoom(uint32_t(d_.lineLen));
    std::vector<std::string> names;
    for (const auto &given : d_.prefixes) {
        PrefixRt p;
        p.def = given;
        prefixes_.push_back(std::move(p));
    }
    // Inverse prefixes come after the declared ones.
    size_t declared = prefixes_.size();
    for (size_t i = 0; i < declared; ++i) {
        if (prefixes_[i].def.inverse.empty()) continue;
        PrefixRt inv;
        inv.def.name = prefixes_[i].def.inverse;
        inv.def.label = prefixes_[i].def.label + " (reversed)";
        inv.def.searchable = prefixes_[i].def.searchable;
        inv.def.maxKeyLen = prefixes_[i].def.maxKeyLen;
        inv.def.cutLongKeys = prefixes_[i].def.cutLongKeys;
        // Its keys are those of its prefix, reversed: the INI names their rule.
        inv.def.cut = prefixes_[i].def.cut;
        inv.def.separator = prefixes_[i].def.separator;
        inv.inverseOf = int(i);
        prefixes_[i].inverse = int(prefixes_.size());
        prefixes_.push_back(std::move(inv));
    }
    if (int(prefixes_.size()) > kMaxPrefixes) bad("more than 220 prefixes");
    for (size_t i = 0; i < prefixes_.size(); ++i) {
        PrefixRt &p = prefixes_[i];
        const std::string &n = p.def.name;
        p.number = int(i) + 1;
        if (n.empty() || n.size() > 3) bad("prefix name " + Quote(n) + " must have 1 to 3 characters");
        if ((n[0] == 'S' || n[0] == 's') && n.size() > 1 && n[1] >= '0' && n[1] <= '9')
            bad("prefix name " + Quote(n) + " reads as a search-step reference");
        for (char c : n)
            if (c == '\'' || c == ',' || c == ';' || c == ' ' || uint8_t(c) < 0x20)
                bad("prefix name " + Quote(n) + " holds a character that the INI file cannot carry");
        if (p.def.label.find('\'') != std::string::npos || p.def.label.size() > 200)
            bad("prefix " + Quote(n) + ": the label holds a single quote or is too long");
        if (std::find(names.begin(), names.end(), n) != names.end()) bad("prefix name " + Quote(n) + " repeated");
        names.push_back(n);
        if (p.def.maxKeyLen < 0) bad("prefix " + Quote(n) + ": negative key length");
        p.keyRoom = p.def.maxKeyLen > 0 ? std::min(room, size_t(p.def.maxKeyLen)) : room;
        if (p.inverseOf < 0) {
            if (p.def.sources.empty()) bad("prefix " + Quote(n) + " has no source field");
            for (const auto &s : p.def.sources) {
                auto it = fieldBySource_.find(s);
                if (it == fieldBySource_.end()) bad("prefix " + Quote(n) + ": unknown field name " + Quote(s));
                p.fields.push_back(it->second);
            }
            p.listNumber = p.def.number >= 0 ? p.def.number : p.fields[0] + 1;
            if (!p.def.plugin.path.empty()) p.plugin = LoadPlugin(p.def.plugin, "prefix " + Quote(n));
        } else {
            p.listNumber = prefixes_[size_t(p.inverseOf)].listNumber;
        }
    }
    // In a UTF-8 database every prefix whose keys are text (no plug-in, on
    // itself or on the prefix it reverses) stores folded keys with the
    // original spelling behind the key end character.
    for (auto &p : prefixes_) {
        const PrefixRt &from = p.inverseOf < 0 ? p : prefixes_[size_t(p.inverseOf)];
        p.folded = d_.charSet == CharSet::Utf8 && from.def.plugin.path.empty();
        if (!p.folded) continue;
        if (p.def.keyEndChar && p.def.keyEndChar != kUtf8KeyEnd)
            bad("prefix " + Quote(p.def.name) + ": keyend is set by the builder in a UTF-8 database");
        p.def.keyEndChar = kUtf8KeyEnd;
    }
    if (d_.stdPrefix < 1 || d_.stdPrefix > int(prefixes_.size()))
        bad("the standard prefix " + std::to_string(d_.stdPrefix) + " names no prefix");
    for (const auto &s : d_.sorts)
        if (!fieldBySource_.count(s.field)) bad("sort " + Quote(s.name) + ": unknown field name " + Quote(s.field));
}


void Builder::Run(BuildReport *report) {
    auto t0 = std::chrono::steady_clock::now();
    Validate();
    MakeOutputFolder();
    // Builds killed in this folder leave temporary files, or a database
    // whose renames the commit record finishes.
    SweepLeftovers(d_.outputDir);
    SetUpTables();
    SetUpFields();
    SetUpPrefixes();

    std::vector<Member> members(1 + d_.pool.size());
    members[0].name = d_.name;
    members[0].inputs = d_.inputs;
    members[0].inlineRecords = &d_.inlineRecords;
    for (size_t i = 0; i < d_.pool.size(); ++i) {
        members[i + 1].name = d_.pool[i].name;
        members[i + 1].inputs = d_.pool[i].inputs;
        members[i + 1].inlineRecords = &d_.pool[i].inlineRecords;
    }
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
    // The keys' share of the budget: the rest holds the input piece, the
    // records that train the dictionary and the output buffers. Half of the
    // share is collected while the other half is sorted.
    const uint64_t reserve = 64ull << 20;
    const uint64_t budget = d_.memoryBudget;
    runLimit_ = std::max<uint64_t>(1, (budget > 2 * reserve ? budget - reserve : budget / 2) / 2);
    runFile_ = std::make_unique<RunFile>(OutPath(d_.name + ".runs.tmp" + std::to_string(getpid())));
    coll_ = std::vector<KeyCollection>(prefixes_.size());
    for (auto &p : prefixes_) orders_.push_back(KeyOrder{cmpTab_, p.def.keyEndChar, p.folded});

    StartDocuments(members);
    uint32_t firstRef = 0;
    for (size_t mi = 0; mi < members.size(); ++mi) {
        Member &m = members[mi];
        m.firstRef = firstRef;
        m.sortValues.assign(d_.sorts.size(), {});
        ReadMember(m);
        if (m.docCount == 0 && !d_.allowEmpty) {
            std::string from;
            for (const auto &path : m.inputs) from += (from.empty() ? "" : ", ") + Quote(path);
            Throw("database " + Quote(m.name) + ": no record in " + (from.empty() ? "the input" : from) +
                  "; expected at least one (AllowEmpty=yes in [DATABASE] builds an empty database)");
        }
        Tick("reading", m.docCount, 0, true, 1.0);
        firstRef += m.docCount;
        const uint32_t docCount = m.docCount;
        // The member's last documents are coded beside the last run's sort,
        // and written before the index: a document past a limit stops the
        // build before the long merge.
        if (!batchDocs_.empty()) StartCoder();
        StartSpill();
        Tick("sorting runs", runFile_->runs(), 0, true, -1, "runs");
        WaitSpill();
        WaitCoder();
        Tick("sorting runs", runFile_->runs(), 0, true, 1.0, "runs");
        m.report.runs = runFile_->runs();
        MergeIndex(m, docCount);
        runFile_->Clear();
        WriteSorts(m, docCount);
        m.report.name = m.name;
        m.report.documents = docCount;
    }
    FinishDocuments(members);
    for (size_t mi = 0; mi < members.size(); ++mi) WriteIni(members[mi], int(mi) + 1);
    WriteRetrieveIni(members);

    // Everything is written: close (synced), then replace the old database
    // so that no reader ever gets old and new files together.
    for (auto &f : outs_) f->Close();
    std::vector<Replacement> files;
    for (auto &f : outs_) files.push_back(Replacement{f->tmpPath(), f->path()});
    ReplaceDatabase(d_.outputDir, d_.name, files, [this] {
        for (auto &f : outs_) f->Keep();
    });
    if (report) {
        report->replacedChars = replaced_;
        report->replacedExamples = replacedExamples_;
        report->members.clear();
        for (auto &m : members) report->members.push_back(m.report);
        report->files.clear();
        for (auto &f : outs_) {
            struct stat st;
            uint64_t bytes = stat(f->path().c_str(), &st) == 0 ? uint64_t(st.st_size) : f->pos();
            report->files.push_back(FileReport{f->path(), bytes});
        }
        report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

bool BuildDatabase(const BuildDesc &desc, BuildReport *report, std::string *error,
                   const ProgressFn &progress) {
    try {
        Builder b(desc, progress);
        b.Run(report);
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
