// auto_desc.cc - a build description derived from the records themselves,
// for builds without a hand-written description: every field name met in the
// records becomes a field, in the order first met; a field whose values are
// all integers (32-bit) or all ISO dates gets a whole-value index through
// the integer or date plug-in, every other field a word index, and the words
// of all of them go into one more index, the standard one. Prefix names are
// short forms of the field names; the field names themselves are the
// prefixes' labels. The database speaks English operator words, ANDs words
// written side by side and names its files relative to its folder.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "build.h"
#include "builder.h"
#include "input.h"
#include "outfile.h"

namespace rt::build {

namespace {

// What the values of one field have been so far.
struct FieldSeen {
    std::string source;
    bool allInt = true, allDate = true, any = false;
};

bool IsInt32(std::string_view v) {
    size_t i = v[0] == '-' || v[0] == '+' ? 1 : 0;
    if (i == v.size() || v.size() - i > 10) return false;
    for (size_t k = i; k < v.size(); ++k)
        if (v[k] < '0' || v[k] > '9') return false;
    long long n = std::strtoll(std::string(v).c_str(), nullptr, 10);
    return n >= -2147483647LL && n <= 2147483647LL;
}

// "YYYY-MM-DD", optionally with "THH:MM[:SS]" or " HH:MM[:SS]": the ISO
// forms the date plug-in reads.
bool IsIsoDate(std::string_view v) {
    auto num = [&](size_t &i, size_t minD, size_t maxD, int lo, int hi) {
        size_t b = i;
        int n = 0;
        while (i < v.size() && i - b < maxD && v[i] >= '0' && v[i] <= '9') n = n * 10 + (v[i++] - '0');
        return i - b >= minD && n >= lo && n <= hi;
    };
    size_t i = 0;
    if (!num(i, 4, 4, 1, 9999) || i >= v.size() || v[i++] != '-' || !num(i, 1, 2, 1, 12) || i >= v.size() ||
        v[i++] != '-' || !num(i, 1, 2, 1, 31))
        return false;
    if (i == v.size()) return true;
    if (v[i] != 'T' && v[i] != ' ') return false;
    ++i;
    if (!num(i, 1, 2, 0, 23) || i >= v.size() || v[i++] != ':' || !num(i, 1, 2, 0, 59)) return false;
    if (i < v.size() && v[i] == ':') {
        ++i;
        if (!num(i, 1, 2, 0, 59)) return false;
    }
    return i == v.size();
}

std::string Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// A name the description and the INI files can carry: letters, digits,
// '_', '-' and '.'; anything else becomes '_'.
std::string SafeName(const std::string &s) {
    std::string out;
    for (char c : s) out.push_back(std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.' ? c : '_');
    if (out.size() > 60) out.resize(60);
    return out.empty() ? "field" : out;
}

// Short prefix names: the first two letters or digits of the field name in
// capitals; on a clash the first letter with a later one, then with a digit.
std::string PrefixName(const std::string &field, std::vector<std::string> &taken) {
    std::string a;
    for (char c : field)
        if (std::isalnum(uint8_t(c))) a.push_back(char(std::toupper(uint8_t(c))));
    if (a.empty() || !std::isalpha(uint8_t(a[0]))) a = "F" + a;
    auto free = [&](const std::string &n) {
        bool step = (n[0] == 'S') && n.size() > 1 && std::isdigit(uint8_t(n[1]));
        return !step && std::find(taken.begin(), taken.end(), n) == taken.end();
    };
    std::vector<std::string> tries;
    tries.push_back(a.substr(0, std::min<size_t>(2, a.size())));
    for (size_t i = 2; i < a.size(); ++i) tries.push_back(std::string{a[0], a[i]});
    for (size_t i = 1; i + 1 < a.size(); ++i) tries.push_back(std::string{a[0], a[i], a[i + 1]});
    for (int d = 0; d < 100; ++d) tries.push_back(a.substr(0, 1) + std::to_string(d));
    for (const auto &t : tries)
        if (free(t)) {
            taken.push_back(t);
            return t;
        }
    for (int n = 1;; ++n) {
        std::string t = "P" + std::to_string(n);
        if (free(t)) {
            taken.push_back(t);
            return t;
        }
    }
}

bool HasSuffix(const std::string &s, const char *suf) {
    size_t n = std::strlen(suf);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(s[s.size() - n + i])) != suf[i]) return false;
    return true;
}

// The first bytes of a file, for guessing its format.
bool ReadHead(const std::string &path, std::string *head, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open input " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    head->resize(4096);
    head->resize(std::fread(head->data(), 1, head->size(), f));
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) *error = "cannot read input " + Quote(path);
    return !bad;
}

}  // namespace

InputFormat GuessInputFormat(const std::string &path, std::string_view head) {
    if (HasSuffix(path, ".jsonl") || HasSuffix(path, ".ndjson") || HasSuffix(path, ".json"))
        return InputFormat::JsonLines;
    for (char c : head) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '{' ? InputFormat::JsonLines : InputFormat::Tagged;
    }
    return InputFormat::Tagged;
}

bool DeriveBuildDesc(const std::vector<std::string> &inputs, const std::string &outputDir, BuildDesc *desc,
                     std::string *error) {
    BuildDesc d;
    // Searches find words whatever their case and accents (in a UTF-8
    // database by the folded keys, see src/unicode/fold.h).
    d.collation = CollationKind::BuiltIn;
    if (inputs.empty()) {
        *error = "no input files";
        return false;
    }
    std::vector<FieldSeen> seen;
    std::map<std::string, size_t> bySource;
    std::map<std::string, std::string> rec;  // the current record's joined values
    std::string tooMany;                     // why the reading stopped early
    bool first = true;
    for (const auto &path : inputs) {
        std::string head;
        if (!ReadHead(path, &head, error)) return false;
        InputFormat fmt = GuessInputFormat(path, head);
        if (first) d.inputFormat = fmt;
        else if (fmt != d.inputFormat) {
            *error = "input " + Quote(path) + " is not in the format of " + Quote(inputs[0]);
            return false;
        }
        first = false;
        RecordFn fn = [&](const RawRecord &r) {
            rec.clear();
            for (const auto &[name, value] : r.fields) {
                auto [it, fresh] = bySource.emplace(name, seen.size());
                if (fresh && seen.size() == size_t(kMaxFields)) {
                    // Refused at once: a database holds no more fields, and
                    // the names need not be read further to know it.
                    tooMany = path + ":" + std::to_string(r.line) + ": more than " +
                              std::to_string(kMaxFields) + " different fields (field " +
                              std::to_string(kMaxFields + 1) + " is " + Quote(name) + ")";
                    return false;
                }
                if (fresh) seen.push_back(FieldSeen{name});
                auto [v, firstValue] = rec.emplace(name, value);
                // A field given twice in a record holds two values: no longer one number or date.
                if (!firstValue) v->second = "\r";
            }
            for (const auto &[name, value] : rec) {
                std::string v = Trimmed(value);
                if (v.empty()) continue;
                FieldSeen &f = seen[bySource[name]];
                f.any = true;
                if (f.allInt && !IsInt32(v)) f.allInt = false;
                if (f.allDate && !IsIsoDate(v)) f.allDate = false;
            }
            return true;
        };
        // A record is read only as far as a database can hold it: no more
        // different fields than a database has.
        ReadLimits limits = RecordLimitsFor(kShowLimitV3);
        limits.maxNames = size_t(kMaxFields);
        if (!ReadRecordFile(path, d.inputFormat == InputFormat::JsonLines, BuildLimits{}.inputPiece, fn, error,
                            limits)) {
            if (!tooMany.empty()) *error = tooMany;
            return false;
        }
        d.inputs.push_back(path);
    }
    if (seen.empty()) {
        *error = "the input holds no records with fields";
        return false;
    }

    // The database is named after its folder, else after the first input.
    std::string base = outputDir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    base = base.substr(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
    if (base.empty() || base == "." || base == ".." || base == "/") {
        base = inputs[0].substr(inputs[0].rfind('/') == std::string::npos ? 0 : inputs[0].rfind('/') + 1);
        base = base.substr(0, base.find('.'));
    }
    d.name = SafeName(base);
    d.dbName = d.name;
    d.outputDir = outputDir;
    // Records are kept as the UTF-8 text they are; nothing is replaced.
    d.charSet = CharSet::Utf8;

    std::vector<std::string> names, prefixNames;
    for (const auto &f : seen) {
        FieldSpec fs;
        fs.source = f.source;
        std::string n = SafeName(f.source);
        for (int k = 2; std::find(names.begin(), names.end(), n) != names.end(); ++k)
            n = SafeName(f.source) + "_" + std::to_string(k);
        names.push_back(n);
        fs.name = n;
        fs.label = n + ": ";
        d.fields.push_back(fs);
        if (!f.any) continue;
        PrefixSpec p;
        p.name = PrefixName(n, prefixNames);
        p.label = n;
        p.sources = {n};
        if (f.allInt || f.allDate) {
            p.cut = KeyCut::Whole;
            p.plugin.path = f.allInt ? "libqvlong.so" : "libdatum.so";
        } else {
            p.cut = KeyCut::Words;
            p.fullText = true;
            p.cutLongKeys = true;
        }
        d.prefixes.push_back(p);
    }
    // The words of every text field in one more index, the standard one:
    // a word typed without a field searches all text.
    PrefixSpec all;
    for (const auto &p : d.prefixes)
        if (p.cut == KeyCut::Words) all.sources.insert(all.sources.end(), p.sources.begin(), p.sources.end());
    if (!all.sources.empty() && d.prefixes.size() < 220) {
        for (const char *n : {"TX", "ALL", "AT", "TXT"})
            if (std::find(prefixNames.begin(), prefixNames.end(), n) == prefixNames.end()) {
                all.name = n;
                break;
            }
        if (all.name.empty()) all.name = PrefixName("text", prefixNames);
        all.label = "text";
        all.cut = KeyCut::Words;
        all.fullText = true;
        all.cutLongKeys = true;
        d.prefixes.push_back(all);
        d.stdPrefix = int(d.prefixes.size());
    }
    // Searches as people expect them: English operator words, AND between
    // words, and a folder that can be moved or copied.
    d.englishOperators = true;
    d.autoOperator = 2;
    d.relativePaths = true;
    *desc = std::move(d);
    return true;
}

}  // namespace rt::build
