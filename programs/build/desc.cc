// desc.cc - reading a build description (a profile file) into a BuildDesc.
// The text is checked line by line first (desc_check.h); messages about a
// value name the line of its key.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "build.h"
#include "desc_check.h"
#include "platform/profile.h"

namespace rt::build {

namespace {

// Get hands the profile reader a buffer of this many bytes for one value and keeps only the text
// before its first zero byte, so this bounds how long any single value can be.
constexpr int32_t kValueSize = 4096;
// A description is a few kilobytes; anything far larger is no description.
constexpr long kMaxDescBytes = 16L << 20;

// State shared by every Read function for one description. path is the profile file every Get
// reads, and dir turns relative paths into paths beside the description. error holds the first
// failure only, and lines maps section and key names to the line numbers CheckDescText found.
struct Reader {
    std::string path;
    std::string dir;  // folder of the description, for relative paths
    std::string error;
    DescLines lines;

    // Returns the value of key in section, or def when the profile has none. A key that is not in
    // the table records an error through Fail, but the value is still read and returned. That is
    // why ReadBuildDesc checks error as well as the results of the Read functions.
    std::string Get(const char *section, const std::string &key, const char *def = "") {
        // Every key asked for must be one the line check lets through.
        if (!IsDescKey(section, key)) Fail(section, key, "not in the table of keys (desc_check.cc)");
        std::string buf(size_t(kValueSize), '\0');
        GetPrivateProfileString(section, key.c_str(), def, buf.data(), kValueSize, path.c_str());
        // Cuts the buffer back to the text before its first zero byte, so a short value comes back
        // without the trailing zeros of the 4096-byte buffer.
        buf.resize(std::strlen(buf.c_str()));
        return buf;
    }
    // Only the first failure is kept; later calls leave error as it is. It always returns false,
    // so a reader can write return r.Fail(...). The line is the key's own line from the check, or
    // else its section's. With 0 the line part is left out, giving desc.txt: [DATABASE] Name:
    // missing instead of desc.txt:4: [DATABASE] Name: missing.
    bool Fail(const char *section, const std::string &key, const std::string &what) {
        if (!error.empty()) return false;
        const int line = lines.Of(section, key);
        error = path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": [" + section + "] " + key +
                ": " + what;
        return false;
    }
    // An empty path, a path starting with a slash, or any path when the description has no folder
    // part is kept as it is. Otherwise the path is joined to the description's folder, so dir conf
    // and data/a.txt give conf/data/a.txt.
    std::string Resolve(const std::string &p) const {
        if (p.empty() || p[0] == '/' || dir.empty()) return p;
        return dir + "/" + p;
    }
};

// Strips only spaces and tabs at both ends; carriage returns stay.
std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// Splits a value at commas outside single quotes; items are trimmed and a
// quoted item loses its quotes. Returns false on a missing closing quote.
bool SplitItems(const std::string &v, std::vector<std::string> *out) {
    out->clear();
    std::string cur;
    bool quoted = false, wasQuoted = false;
    // The loop runs one step past the end and treats that step as a comma, so the last item is
    // pushed like the others. An empty value therefore yields one empty item, which is why callers
    // test it[0].empty(). Example: a, 'b,c' ,d gives a, b,c and d.
    for (size_t i = 0; i <= v.size(); ++i) {
        char c = i < v.size() ? v[i] : ',';
        if (quoted) {
            // The value ended while a quote was still open.
            if (i == v.size()) return false;
            if (c == '\'') quoted = false;
            else cur.push_back(c);
            continue;
        }
        // A quote opens an item only when nothing but blanks comes before it in that item. A quote
        // later in the text, as in O'Neil, is kept as an ordinary character.
        if (c == '\'' && Trim(cur).empty()) {
            quoted = wasQuoted = true;
            cur.clear();
            continue;
        }
        if (c == ',') {
            // A quoted item keeps its inner and outer blanks exactly; an unquoted item is trimmed.
            out->push_back(wasQuoted ? cur : Trim(cur));
            cur.clear();
            wasQuoted = false;
            continue;
        }
        // Characters between a closing quote and the next comma are dropped, so 'ab'cd gives ab.
        if (!wasQuoted) cur.push_back(c);
    }
    return true;
}

bool ParseInt(const std::string &s, long lo, long hi, long *out) {
    if (s.empty()) return false;
    char *end = nullptr;
    // Base 0 lets strtol read decimal, hexadecimal with 0x and, with a leading zero, octal. So
    // 0x103 and 259 are the same number, and 010 is 8. Leading whitespace is skipped by strtol,
    // but any character after the digits makes the parse fail.
    long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseBool(std::string s, bool *out) {
    for (auto &c : s) c = char(std::tolower(uint8_t(c)));
    // Words are compared after lower-casing, so Yes, ON and TRUE all count as true. Anything else,
    // an empty value included, is rejected.
    if (s == "yes" || s == "1" || s == "on" || s == "true") return *out = true, true;
    if (s == "no" || s == "0" || s == "off" || s == "false") return *out = false, true;
    return false;
}

std::string Lower(std::string s) {
    for (auto &c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Keys of a section named by a letter and a number (F1, P2, S1, DB2), in
// the order of their numbers.
std::vector<std::pair<long, std::string>> NumberedKeys(Reader &r, const char *section, const char *letters) {
    std::vector<std::pair<long, std::string>> keys;
    // GetProfileKeys is asked for the section's key names with 65536 as its size argument; each
    // name is trimmed before it is matched.
    for (const std::string &k : GetProfileKeys(section, r.path.c_str(), 65536)) {
        std::string key = Trim(k);
        size_t n = std::strlen(letters);
        // The letters match without regard to case and must be followed by text that parses as a
        // number from 1 to 100000. Other keys are skipped without a message, as are keys whose
        // tail strtol reads as 0x or octal outside that range.
        if (key.size() <= n || Lower(key.substr(0, n)) != Lower(letters)) continue;
        long num;
        if (!ParseInt(key.substr(n), 1, 100000, &num)) continue;
        keys.emplace_back(num, key);
    }
    // Pairs sort by number first, so F10 comes after F2 rather than between F1 and F2 as plain
    // names would.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Reads [DATABASE] in a fixed order and stops at the first bad value. Fields already set stay in
// the BuildDesc, which ReadBuildDesc discards on failure.
bool ReadDatabase(Reader &r, BuildDesc *d) {
    const char *S = "DATABASE";
    d->name = r.Get(S, "Name");
    if (d->name.empty()) return r.Fail(S, "Name", "missing");
    // Output defaults to the current folder, which Resolve then places beside the description.
    std::string out = r.Get(S, "Output", ".");
    d->outputDir = r.Resolve(out);
    std::vector<std::string> items;
    if (!SplitItems(r.Get(S, "Input"), &items)) return r.Fail(S, "Input", "missing closing quote");
    // Empty items, such as those from a trailing comma, are dropped, but at least one input must
    // remain.
    for (auto &i : items)
        if (!i.empty()) d->inputs.push_back(r.Resolve(i));
    if (d->inputs.empty()) return r.Fail(S, "Input", "no input file named");
    std::string fmt = Lower(r.Get(S, "InputFormat", "tagged"));
    if (fmt == "tagged") d->inputFormat = InputFormat::Tagged;
    else if (fmt == "jsonl" || fmt == "json") d->inputFormat = InputFormat::JsonLines;
    else return r.Fail(S, "InputFormat", "expected tagged or jsonl, found " + fmt);
    // JSON Lines are UTF-8 by definition, and so is their database unless
    // an 8-bit set is asked for.
    const char *defSet = d->inputFormat == InputFormat::JsonLines ? "utf-8" : "ansi";
    std::string cs = Lower(r.Get(S, "CharSet", defSet));
    if (cs == "ansi") d->charSet = CharSet::Ansi;
    else if (cs == "oem") d->charSet = CharSet::Oem;
    else if (cs == "utf-8" || cs == "utf8") d->charSet = CharSet::Utf8;
    else return r.Fail(S, "CharSet", "expected ANSI, OEM or UTF-8, found " + cs);
    std::string rep = r.Get(S, "Replacement");
    // Replacement must be a single ASCII byte. An empty value stores 0, which Utf8ToCharSet takes
    // as no replacement, so a missing character fails the conversion.
    if (rep.size() > 1 || (rep.size() == 1 && uint8_t(rep[0]) >= 0x80))
        return r.Fail(S, "Replacement", "must be one ASCII character or empty");
    d->replacement = rep.empty() ? 0 : uint8_t(rep[0]);
    std::string unk = Lower(r.Get(S, "UnknownFields", "error"));
    if (unk != "error" && unk != "ignore") return r.Fail(S, "UnknownFields", "expected error or ignore");
    d->ignoreUnknownFields = unk == "ignore";
    if (!ParseBool(r.Get(S, "AllowEmpty", "no"), &d->allowEmpty)) return r.Fail(S, "AllowEmpty", "expected yes or no");
    d->dbName = r.Get(S, "DbName");
    d->dbShort = r.Get(S, "DbShort");
    d->dbSet = r.Get(S, "DbSet");
    d->docHeader = r.Get(S, "DocHeader");
    long v;
    // StdPrefix is checked only against 1..220 here, not against the number of prefixes read
    // later.
    if (!ParseInt(r.Get(S, "StdPrefix", "1"), 1, 220, &v)) return r.Fail(S, "StdPrefix", "expected 1..220");
    d->stdPrefix = int(v);
    std::string ops = Lower(r.Get(S, "Operators", "german"));
    if (ops != "german" && ops != "english") return r.Fail(S, "Operators", "expected german or english");
    d->englishOperators = ops == "english";
    std::string between = Lower(r.Get(S, "BetweenWords", "none"));
    static const char *const kBetween[] = {"none", "or", "and", "not"};
    // autoOperator becomes the position of the word in kBetween, so none is 0, or is 1, and is 2
    // and not is 3. If it is still -1 after the loop, no word matched.
    d->autoOperator = -1;
    for (int i = 0; i < 4; ++i)
        if (between == kBetween[i]) d->autoOperator = i;
    if (d->autoOperator < 0) return r.Fail(S, "BetweenWords", "expected none, and, or or not");
    std::string budget = r.Get(S, "MemoryBudget");
    // An empty MemoryBudget leaves memoryBudget at the value BuildDesc starts with.
    if (!budget.empty() && !ParseMemorySize(budget, &d->memoryBudget))
        return r.Fail(S, "MemoryBudget", "expected a size such as 512M or 2G");
    return true;
}

bool ReadStorage(Reader &r, BuildDesc *d) {
    const char *S = "STORAGE";
    long v;
    bool b;
    struct IntKey {
        const char *key;
        const char *def;
        long lo, hi;
        int *dst;
    } ints[] = {{"RecordVersion", "3", 1, 3, &d->recordVersion}, {"DocCode", "0", 0, 2, &d->docCode},
                {"LineLength", "64", 16, 255, &d->lineLen},      {"BlockLines", "32", 2, 255, &d->blockLines},
                {"AccessFormat", "0x103", 0x100, 0x103, &d->accFormat}, {"FieldLen", "0", 0, 16, &d->fieldLen}};
    // Each entry of ints gives a key, its default text, its range and where the number goes. A
    // value outside the range fails with the range in the message; for example, a missing
    // LineLength reads the default 64.
    for (auto &k : ints) {
        if (!ParseInt(r.Get(S, k.key, k.def), k.lo, k.hi, &v))
            return r.Fail(S, k.key, "expected a number from " + std::to_string(k.lo) + " to " + std::to_string(k.hi));
        *k.dst = int(v);
    }
    // The range check let 0x101 and 0x102 through, and only its two ends are accepted.
    if (d->accFormat != 0x100 && d->accFormat != 0x103) return r.Fail(S, "AccessFormat", "expected 0x100 or 0x103");
    if (!ParseInt(r.Get(S, "BitSetThreshold", "32"), 0, 16777215, &v))
        return r.Fail(S, "BitSetThreshold", "expected a number (0 = never)");
    d->bitSetThreshold = uint32_t(v);
    struct BoolKey {
        const char *key;
        const char *def;
        bool *dst;
    } bools[] = {{"Summaries", "no", &d->summaries},
                 {"FieldTexts", "no", &d->fieldTexts},
                 {"LongNames", "no", &d->longNames}};
    for (auto &k : bools) {
        if (!ParseBool(r.Get(S, k.key, k.def), &b)) return r.Fail(S, k.key, "expected yes or no");
        *k.dst = b;
    }
    std::string c = Lower(r.Get(S, "Compression", "none"));
    if (c != "none" && c != "lzw") return r.Fail(S, "Compression", "expected none or lzw");
    d->lzw = c == "lzw";
    std::string o = Lower(r.Get(S, "ByteOrder", "little"));
    if (o != "little" && o != "big") return r.Fail(S, "ByteOrder", "expected little or big");
    d->order = o == "big" ? ByteOrder::Big : ByteOrder::Little;
    std::string col = Lower(r.Get(S, "Collation", "folding"));
    // Three spellings map to three kinds: folding to Folding, fold to Fold and builtin to BuiltIn.
    // So fold and folding are distinct values, not synonyms.
    if (col != "folding" && col != "builtin" && col != "fold")
        return r.Fail(S, "Collation", "expected folding, fold or builtin");
    d->collation = col == "folding" ? CollationKind::Folding
                   : col == "fold"  ? CollationKind::Fold
                                    : CollationKind::BuiltIn;
    std::string place = Lower(r.Get(S, "CollationPlace", "ini"));
    if (place != "ini" && place != "header") return r.Fail(S, "CollationPlace", "expected ini or header");
    d->collationPlace = place == "ini" ? CollationPlace::Ini : CollationPlace::Header;
    std::string paths = Lower(r.Get(S, "Paths", "absolute"));
    if (paths != "absolute" && paths != "relative") return r.Fail(S, "Paths", "expected absolute or relative");
    d->relativePaths = paths == "relative";
    return true;
}

bool ReadFields(Reader &r, BuildDesc *d) {
    const char *S = "FIELDS";
    auto keys = NumberedKeys(r, S, "F");
    if (keys.empty()) return r.Fail(S, "F1", "no fields");
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto &[num, key] = keys[i];
        // After sorting, the i-th key must carry number i+1. So F1, F2, F4 fails at F4, and a
        // description without F1 fails at its first key.
        if (num != long(i) + 1) return r.Fail(S, key, "fields must be numbered 1 to n without gaps");
        std::vector<std::string> it;
        if (!SplitItems(r.Get(S, key), &it)) return r.Fail(S, key, "missing closing quote");
        if (it.empty() || it[0].empty()) return r.Fail(S, key, "the source name is missing");
        FieldSpec f;
        f.source = it[0];
        // Name defaults to the source name, and label defaults to the name followed by a colon and
        // a blank. So a source title with nothing else gives name title and label "title: ".
        f.name = it.size() > 1 && !it[1].empty() ? it[1] : it[0];
        f.label = it.size() > 2 ? it[2] : f.name + ": ";
        int *nums[] = {&f.showLabel, &f.linesBefore, &f.margin, &f.linesAfterLabel, &f.lineWidth};
        // Items four to eight are the layout numbers, in the order of nums. A missing or empty
        // item keeps the FieldSpec default, and each given one must lie within -1000..1000.
        for (size_t k = 0; k < 5; ++k) {
            if (it.size() <= 3 + k || it[3 + k].empty()) continue;
            long v;
            if (!ParseInt(it[3 + k], -1000, 1000, &v)) return r.Fail(S, key, "layout value " + it[3 + k] + " is no number");
            *nums[k] = int(v);
        }
        // FIELDTEXTS and FORMAT are read under the same Fn key as the field, so a field's text and
        // plug-in follow its number.
        f.text = r.Get("FIELDTEXTS", key);
        std::vector<std::string> pl;
        if (!SplitItems(r.Get("FORMAT", key), &pl)) return r.Fail("FORMAT", key, "missing closing quote");
        // The first FORMAT item is the plug-in path and the second its parameter; further items
        // are ignored. An empty path leaves the field without a plug-in.
        if (!pl.empty() && !pl[0].empty()) {
            f.plugin.path = pl[0];
            if (pl.size() > 1) f.plugin.parameter = pl[1];
        }
        d->fields.push_back(std::move(f));
    }
    return true;
}

bool ReadPrefixes(Reader &r, BuildDesc *d) {
    const char *S = "PREFIXES";
    auto keys = NumberedKeys(r, S, "P");
    if (keys.empty()) return r.Fail(S, "P1", "no prefixes");
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto &[num, key] = keys[i];
        if (num != long(i) + 1) return r.Fail(S, key, "prefixes must be numbered 1 to n without gaps");
        std::vector<std::string> it;
        if (!SplitItems(r.Get(S, key), &it)) return r.Fail(S, key, "missing closing quote");
        // Name, label, flags and sources are required; every item after them is read as an option.
        if (it.size() < 4) return r.Fail(S, key, "expected name, label, flags, source fields");
        PrefixSpec p;
        p.name = it[0];
        p.label = it[1];
        std::string flags = Lower(it[2]);
        // Flags are any mix of S, F and - in either case. Since - adds nothing, a flags item of -
        // or an empty one gives a prefix that is neither searchable nor full-text.
        if (flags.find_first_not_of("sf-") != std::string::npos) return r.Fail(S, key, "flags are S, F or -");
        p.searchable = flags.find('s') != std::string::npos;
        p.fullText = flags.find('f') != std::string::npos;
        size_t b = 0;
        const std::string &src = it[3];
        // Sources are split at each plus sign and trimmed, and empty pieces are dropped. So title
        // + author gives title and author, and a lone + gives no source at all.
        while (b <= src.size()) {
            size_t e = src.find('+', b);
            if (e == std::string::npos) e = src.size();
            std::string s = Trim(std::string_view(src).substr(b, e - b));
            if (!s.empty()) p.sources.push_back(s);
            b = e + 1;
        }
        for (size_t k = 4; k < it.size(); ++k) {
            size_t eq = it[k].find('=');
            if (eq == std::string::npos) return r.Fail(S, key, "option " + it[k] + " is not name=value");
            std::string name = Lower(Trim(it[k].substr(0, eq))), val = Trim(it[k].substr(eq + 1));
            // Surrounding double quotes are removed from an option value. The item itself was
            // already split at commas outside single quotes by SplitItems.
            if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
            long v;
            bool bv;
            // Options may come in any order, and a repeated option overwrites the earlier value.
            if (name == "cut") {
                std::string c = Lower(val);
                if (c == "whole") p.cut = KeyCut::Whole;
                else if (c == "words") p.cut = KeyCut::Words;
                else if (c == "items") p.cut = KeyCut::Items;
                else return r.Fail(S, key, "cut is whole, words or items");
            } else if (name == "sep") {
                if (val.size() != 1) return r.Fail(S, key, "sep is one character (in double quotes for a comma)");
                p.separator = val[0];
            } else if (name == "maxlen") {
                if (!ParseInt(val, 1, 247, &v)) return r.Fail(S, key, "maxlen is 1..247");
                p.maxKeyLen = int(v);
            } else if (name == "cutlong") {
                if (!ParseBool(val, &bv)) return r.Fail(S, key, "cutlong is yes or no");
                p.cutLongKeys = bv;
            } else if (name == "inverse") {
                p.inverse = val;
            } else if (name == "keyend") {
                // A single character other than a digit is taken as that character; anything else
                // must be a code from 1 to 255. So keyend=| is the bar, keyend=5 is code 5 rather
                // than the digit, and keyend=0x1F is 31.
                if (val.size() == 1 && !(val[0] >= '0' && val[0] <= '9')) p.keyEndChar = uint8_t(val[0]);
                else if (ParseInt(val, 1, 255, &v)) p.keyEndChar = uint8_t(v);
                else return r.Fail(S, key, "keyend is a character or a code 1..255");
            } else if (name == "number") {
                if (!ParseInt(val, 0, 65535, &v)) return r.Fail(S, key, "number is 0..65535");
                p.number = int(v);
            } else {
                return r.Fail(S, key, "unknown option " + name);
            }
        }
        std::vector<std::string> pl;
        if (!SplitItems(r.Get("FORMAT", key), &pl)) return r.Fail("FORMAT", key, "missing closing quote");
        if (!pl.empty() && !pl[0].empty()) {
            p.plugin.path = pl[0];
            if (pl.size() > 1) p.plugin.parameter = pl[1];
        }
        d->prefixes.push_back(std::move(p));
    }
    return true;
}

bool ReadRest(Reader &r, BuildDesc *d) {
    // Sort keys need not be numbered without gaps; whatever S keys exist are taken in the order of
    // their numbers. The kind defaults to text.
    for (const auto &[num, key] : NumberedKeys(r, "SORT", "S")) {
        std::vector<std::string> it;
        if (!SplitItems(r.Get("SORT", key), &it) || it.empty() || it[0].empty())
            return r.Fail("SORT", key, "expected field, name, text or numeric");
        SortSpec s;
        s.field = it[0];
        s.name = it.size() > 1 && !it[1].empty() ? it[1] : it[0];
        std::string kind = it.size() > 2 ? Lower(it[2]) : "text";
        if (kind != "text" && kind != "numeric") return r.Fail("SORT", key, "the kind is text or numeric");
        s.numeric = kind == "numeric";
        d->sorts.push_back(std::move(s));
    }
    // Entry is kept as written, or empty when it is absent.
    d->selectEntry = r.Get("SELECT", "Entry");
    for (const auto &[num, key] : NumberedKeys(r, "POOL", "DB")) {
        std::vector<std::string> it;
        // A pool line needs a name and at least one more item. Empty file items are dropped, and
        // the rest are resolved like Input.
        if (!SplitItems(r.Get("POOL", key), &it) || it.size() < 2)
            return r.Fail("POOL", key, "expected name, input files");
        PoolMember m;
        m.name = it[0];
        for (size_t k = 1; k < it.size(); ++k)
            if (!it[k].empty()) m.inputs.push_back(r.Resolve(it[k]));
        d->pool.push_back(std::move(m));
    }
    return true;
}

}  // namespace

bool ReadBuildDesc(const std::string &path, BuildDesc *desc, std::string *error) {
    Reader r;
    r.path = path;
    size_t slash = path.rfind('/');
    // A path without a slash has no folder part, so Resolve later keeps relative paths as they
    // are.
    r.dir = slash == std::string::npos ? "" : path.substr(0, slash);
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        if (error) *error = "cannot open the build description " + path;
        return false;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && long(text.size()) <= kMaxDescBytes) text.append(buf, n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        if (error) *error = "cannot read the build description " + path;
        return false;
    }
    if (long(text.size()) > kMaxDescBytes) {
        if (error) *error = path + ": larger than 16 MiB; expected a build description";
        return false;
    }
    // The line check runs before any value is read. This gives every key a line number for
    // messages and rejects unknown or repeated keys before any value is used.
    if (!CheckDescText(path, text, &r.lines, error)) return false;
    BuildDesc d;
    // The && chain runs the readers in order and stops at the first one that returns false.
    bool ok = ReadDatabase(r, &d) && ReadStorage(r, &d) && ReadFields(r, &d) && ReadPrefixes(r, &d) &&
              ReadRest(r, &d);
    // r.error is checked too, because Get can record a failure for a key outside the table while
    // the readers go on.
    if (!ok || !r.error.empty()) {
        if (error) *error = r.error;
        return false;
    }
    *desc = std::move(d);
    return true;
}

}  // namespace rt::build
