// desc_check.cc - the line check of a build description (see desc_check.h)
// and the table of the sections and keys the description reader knows.
#include "desc_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rt::build {

namespace {

// One section of the table: keys holds its fixed key names, and numbered holds the letters of keys
// that carry a number.
struct SectionKeys {
    const char *name;
    std::vector<const char *> keys;      // named keys
    std::vector<const char *> numbered;  // letters of numbered keys (F for F1, F2, ...)
};

// Every section and key the description reader asks for. A key the reader
// asks for must be here (desc.cc checks it), so the table cannot fall behind.
const std::vector<SectionKeys> &Sections() {
    // Built once, on the first call. FindSection, IsDescKey and the key hints all consult this
    // table, and through IsDescKey so does every Get in desc.cc. FORMAT takes both F and P keys,
    // so fields and prefixes each have their own plug-in lines.
    static const std::vector<SectionKeys> kSections = {
        {"DATABASE",
         {"Name", "Output", "Input", "InputFormat", "CharSet", "Replacement", "UnknownFields", "AllowEmpty", "DbName",
          "DbShort", "DbSet", "DocHeader", "StdPrefix", "MemoryBudget", "Operators", "BetweenWords"},
         {}},
        {"STORAGE",
         {"RecordVersion", "Compression", "DocCode", "ByteOrder", "LineLength", "BlockLines", "AccessFormat",
          "BitSetThreshold", "Summaries", "FieldTexts", "LongNames", "FieldLen", "Collation", "CollationPlace",
          "Paths"},
         {}},
        {"FIELDS", {}, {"F"}},
        {"FIELDTEXTS", {}, {"F"}},
        {"PREFIXES", {}, {"P"}},
        {"FORMAT", {}, {"F", "P"}},
        {"SORT", {}, {"S"}},
        {"SELECT", {"Entry"}, {}},
        {"POOL", {}, {"DB"}},
    };
    return kSections;
}

// Options of a prefix line ("P1=name, label, flags, sources, option=value");
// a key of that name elsewhere gets a hint pointing there.
const char *const kPrefixOptions[] = {"cutlong", "maxlen", "inverse", "keyend", "number", "cut", "sep"};

std::string Lower(std::string s) {
    for (auto &c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Unlike the Trim in desc.cc, this one also strips carriage returns, so lines ending in CR LF
// compare cleanly.
std::string Trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

const SectionKeys *FindSection(const std::string &name) {
    for (const auto &s : Sections())
        if (Lower(name) == Lower(s.name)) return &s;
    return nullptr;
}

bool IsNumbered(const SectionKeys &s, const std::string &key) {
    for (const char *letters : s.numbered) {
        size_t n = std::strlen(letters);
        if (key.size() <= n || Lower(key.substr(0, n)) != Lower(letters)) continue;
        // A leading zero is refused, so F0 and F01 are not keys. After the letters there must be
        // one to six digits, so F12 passes and F1234567 does not.
        if (key[n] == '0') continue;
        if (std::all_of(key.begin() + long(n), key.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            key.size() - n <= 6)
            return true;
    }
    return false;
}

// Edit distance of two names without regard to case.
size_t Distance(const std::string &a, const std::string &b) {
    // Edit distance over two rolling rows. Each cell takes the cheapest of a deletion, an
    // insertion or a substitution, so Nmae and Name are 2 apart.
    std::string x = Lower(a), y = Lower(b);
    std::vector<size_t> prev(y.size() + 1), cur(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= y.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

// The closest of `names` to `text`, or null when none is close.
const char *Closest(const std::string &text, const std::vector<const char *> &names) {
    const char *best = nullptr;
    // A name counts as close when its distance is at most the larger of 2 and a third of the
    // text's length. Outpt (5 bytes) allows 2, so Output at distance 1 is chosen. On a tie the
    // earlier name wins, because only a strictly smaller distance replaces best.
    size_t bestDist = std::max<size_t>(2, text.size() / 3) + 1;
    for (const char *n : names) {
        size_t d = Distance(text, n);
        if (d < bestDist) bestDist = d, best = n;
    }
    return best;
}

std::string Join(const std::vector<const char *> &names) {
    std::string s;
    for (const char *n : names) s += (s.empty() ? "" : ", ") + std::string(n);
    return s;
}

std::vector<const char *> SectionNames() {
    std::vector<const char *> names;
    for (const auto &s : Sections()) names.push_back(s.name);
    return names;
}

// What a section's keys look like, for a message.
std::string Expected(const SectionKeys &s) {
    std::string e = Join(s.keys);
    // Each numbered letter appears as two examples and an ellipsis, so the FORMAT section reads
    // F1, F2, ..., P1, P2, ...
    for (const char *l : s.numbered) e += (e.empty() ? "" : ", ") + std::string(l) + "1, " + l + "2, ...";
    return e;
}

// The hint for an unknown key of section s.
std::string KeyHint(const SectionKeys &s, const std::string &key) {
    const std::string lower = Lower(key);
    // Only option names of four letters or more are searched for inside the key. So cutlong,
    // maxlen, inverse, keyend and number can produce this hint, while cut and sep never do.
    for (const char *opt : kPrefixOptions)
        if (std::strlen(opt) >= 4 && lower.find(opt) != std::string::npos)
            return std::string("; ") + opt + " is an option of a prefix line in [PREFIXES] (Pn=name, label, flags, "
                   "fields, " + opt + "=...)";
    // If no option name matches, the next hint is a near key of the same section, then the same
    // key in another section, and last the list of what this section takes.
    if (const char *near = Closest(key, s.keys)) return std::string("; did you mean ") + near + "?";
    for (const auto &other : Sections()) {
        if (&other == &s) continue;
        for (const char *k : other.keys)
            if (lower == Lower(k)) return "; " + std::string(k) + " belongs in [" + other.name + "]";
    }
    return "; expected " + Expected(s);
}

std::string Shown(const std::string &line) {
    std::string t = line;
    // Lines longer than 40 bytes are cut to their first 40 and marked with three dots.
    if (t.size() > 40) t = t.substr(0, 40) + "...";
    return "\"" + t + "\"";
}

// Byte offset of the first malformed UTF-8 sequence in line, or npos.
size_t BadUtf8(const std::string &line) {
    const auto *p = reinterpret_cast<const uint8_t *>(line.data());
    size_t n = line.size(), i = 0;
    while (i < n) {
        uint8_t c = p[i];
        // The lead byte gives the sequence length. A stray continuation byte, or a lead byte of
        // 0xF8 or more, gives 0 and is reported, as is a sequence that runs past the end of the
        // line.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) return i;
        uint32_t u = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            u = (u << 6) | (p[i + k] & 0x3Fu);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, code points above 0x10FFFF and UTF-16 surrogates. For example,
        // C0 80 decodes to 0, which is below the 0x80 a two-byte form needs.
        if (u < least[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return i;
        i += len;
    }
    return std::string::npos;
}

}  // namespace

int DescLines::Of(const std::string &section, const std::string &key) const {
    // Keys are stored under the lower-cased section and key joined by a newline. A key never seen
    // falls back to its section's line, and an unknown section gives 0.
    auto k = keys.find(Lower(section) + "\n" + Lower(key));
    if (k != keys.end()) return k->second;
    auto s = sections.find(Lower(section));
    return s != sections.end() ? s->second : 0;
}

bool IsDescKey(const std::string &section, const std::string &key) {
    const SectionKeys *s = FindSection(section);
    if (s == nullptr) return false;
    // The key is trimmed and compared without regard to case; a section not in the table accepts
    // no key.
    const std::string k = Trim(key);
    for (const char *name : s->keys)
        if (Lower(k) == Lower(name)) return true;
    return IsNumbered(*s, k);
}

// Checks the text line by line and stops at the first problem, reporting path:line: followed by
// what was found and what was expected. lines is filled only when every line passes.
bool CheckDescText(const std::string &path, const std::string &text, DescLines *lines, std::string *error) {
    DescLines found;
    const SectionKeys *section = nullptr;
    std::string sectionName;
    int lineNo = 0;
    auto fail = [&](const std::string &what) {
        if (error) *error = path + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    bool any = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // The UTF-8 check comes first. A zero byte and a byte order mark are both well-formed
        // UTF-8, so separate checks for them follow.
        if (size_t bad = BadUtf8(line); bad != std::string::npos) {
            char b[8];
            std::snprintf(b, sizeof b, "0x%02X", unsigned(uint8_t(line[bad])));
            return fail(std::string("not UTF-8 (byte ") + b + " at column " + std::to_string(bad + 1) +
                        "); expected the description in UTF-8 (convert it, e.g. with iconv -f LATIN1 -t UTF-8)");
        }
        if (line.find('\0') != std::string::npos) return fail("a zero byte; expected a text file");
        if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            return fail("a byte order mark at the start; expected UTF-8 without one");
        // The profile reader takes sections and keys only from the start of
        // a line and strips blanks only at its end.
        std::string t = line.substr(0, line.find_last_not_of(" \t\r") + 1);
        // t has trailing blanks removed. For a line of blanks only, npos + 1 wraps to 0 and t is
        // empty.
        const std::string trimmed = Trim(t);
        // Blank lines and ; comments are skipped before the leading-blank check, so an indented
        // comment is allowed.
        if (trimmed.empty() || trimmed[0] == ';') continue;
        any = true;
        if (t[0] == ' ' || t[0] == '\t')
            return fail("line " + Shown(t) + " starts with a blank; expected [SECTION] or key=value from the "
                        "start of the line");
        if (t[0] == '[') {
            size_t close = t.find(']');
            if (close == std::string::npos)
                return fail("section line " + Shown(t) + " without ']'; expected [" + Trim(t.substr(1)) + "]");
            // The name is the text between the bracket and the first ]. It is not trimmed, so [
            // FIELDS ] is reported as an unknown section.
            std::string name = t.substr(1, close - 1);
            const std::string rest = Trim(t.substr(close + 1));
            if (!rest.empty() && rest[0] != ';')
                return fail("text after the section line [" + name + "]; expected nothing or a ; comment after ']'");
            section = FindSection(name);
            if (section == nullptr) {
                const char *near = Closest(name, SectionNames());
                return fail("unknown section [" + name + "]" +
                            (near ? "; did you mean [" + std::string(near) + "]?"
                                  : "; expected one of " + Join(SectionNames())));
            }
            sectionName = section->name;
            // The first line of each section is kept for DescLines::Of. A second header with the
            // same name, in any case, fails.
            auto [it, fresh] = found.sections.emplace(Lower(sectionName), lineNo);
            if (!fresh)
                return fail("section [" + sectionName + "] again (first at line " + std::to_string(it->second) +
                            "); expected each section once");
            continue;
        }
        size_t eq = t.find('=');
        if (section == nullptr)
            return fail("line " + Shown(t) + " before any section; expected a section line such as [DATABASE]");
        if (eq == std::string::npos)
            return fail("line " + Shown(t) + " in [" + sectionName + "] without '='; expected key=value");
        std::string key = t.substr(0, eq);
        // Only trailing spaces are cut from the key. A tab before = is left in and caught as a
        // blank below, so Name =x passes and Name followed by a tab and =x fails.
        key.erase(key.find_last_not_of(' ') + 1);
        if (key.empty()) return fail("no key before '=' in [" + sectionName + "]; expected key=value");
        if (key.find_first_of(" \t") != std::string::npos)
            return fail("key " + Shown(key) + " in [" + sectionName + "] holds a blank; expected key=value");
        if (!IsDescKey(sectionName, key))
            return fail("unknown key " + key + " in [" + sectionName + "]" + KeyHint(*section, key));
        // Duplicates are found by lower-cased names, so Name and name in one section count as the
        // same key.
        auto [it, fresh] = found.keys.emplace(Lower(sectionName) + "\n" + Lower(key), lineNo);
        if (!fresh)
            return fail("key " + key + " again in [" + sectionName + "] (first at line " + std::to_string(it->second) +
                        "); expected each key once");
    }
    if (!any) {
        lineNo = 0;
        if (error) *error = path + ": empty build description; expected sections [DATABASE], [FIELDS] and [PREFIXES]";
        return false;
    }
    if (lines) *lines = std::move(found);
    return true;
}

}  // namespace rt::build
