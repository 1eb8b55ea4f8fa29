// database.cc - the command's view of the library (see database.h). Texts
// cross the library unchanged in the database's character set
// (CmdEnableDBChars 0) and are converted from and to UTF-8 here.
#include "database.h"

#include <retrieval/english.h>
#include <retrieval/open.h>
#include <retrieval/plain.h>
#include <retrieval/retrieval.h>
#include <retrieval/utf8.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "calls.h"

namespace cli {

// Every library call of the command goes through here; a result other than RT_NoError is turned
// into an Error by Fail below, which reads a code from us[0] only when the result is ReturnError.
uint32_t Call(uint16_t operation, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, operation, b); }

// The kind of a failed library call: a mistake in the query or a fault of
// the database or its files.
Error::Kind KindOf(uint16_t code) {
    // The P_ codes from P_WrongChar to P_ErrBuf are taken as one inclusive range, so this depends
    // on their order in the code table; every code outside the range and the three named ones
    // counts as a database fault.
    if ((code >= P_WrongChar && code <= P_ErrBuf) || code == RT_InvOrderNo || code == RT_FieldInputConv ||
        code == RT_IndexInputConv)
        return Error::Query;
    return Error::Database;
}

bool Fail(uint32_t result, const ParmStruct &b, Error *err) {
    // Only ReturnError carries a code in us[0]; any other result gets code 0 and kind Database,
    // and only UserCanceld has its own text.
    err->code = result == ReturnError ? b.us[0] : 0;
    err->kind = result == ReturnError ? KindOf(err->code) : Error::Database;
    if (result == ReturnError)
        err->message = RTEnglishText(err->code);
    else if (result == UserCanceld)
        err->message = "Interrupted.";
    else
        err->message = "The library refused the call (service result " + std::to_string(result) + ").";
    // Always false, so a caller can end with `return Fail(...)`.
    return false;
}

namespace {

// A zero-terminated text of a list of texts, advancing at.
std::string Next(const char *&at, const char *end) {
    // At or past the end this gives an empty text and leaves at alone, so reading past a short
    // list yields empty texts, which atol reads as 0. A text without a terminator takes the rest
    // and leaves at past end, which later reads take as the end.
    if (at >= end) return std::string();
    const size_t n = strnlen(at, size_t(end - at));
    std::string s(at, n);
    at += n + 1;
    return s;
}

// A label without the blanks and the colon around it ("title: " is title).
std::string Trim(const std::string &s) {
    // Blanks and apostrophes go from the front; blanks, colons and apostrophes from the back.
    // Example: "'title: '" loses the quote, blank and colon at the end and the quote at the front,
    // leaving "title".
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\'')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == ':' || s[e - 1] == '\'')) --e;
    return s.substr(b, e - b);
}

}  // namespace

Database::~Database() {
    // open_ is set as soon as RTOpenPath succeeds, so a database whose CmdEnableDBChars or
    // Describe failed is still closed here.
    if (open_) {
        ParmStruct b{};
        Call(CmdExit, &b);
    }
}

std::string Database::ToUtf8(const char *text, size_t n) const {
    // Room for three UTF-8 bytes per input byte plus a terminator; a returned length that reaches
    // the buffer's size is cut to one less.
    std::string out(3 * n + 1, '\0');
    const size_t len = RTCharSetToUtf8(charSet_, text, n, out.data(), out.size());
    out.resize(len < out.size() ? len : out.size() - 1);
    return out;
}

bool Database::FromUtf8(const std::string &text, std::string *out, Error *err) const {
    // The output buffer has as many bytes as the input plus its terminator. On failure bad is the
    // byte offset of the offending character and ch its code point.
    std::string buf(text.size() + 1, '\0');
    size_t bad = 0;
    uint32_t ch = 0;
    const int rc = RTUtf8ToCharSet(charSet_, text.c_str(), buf.data(), buf.size(), &bad, &ch);
    if (rc == RT_UTF8_Ok) {
        *out = buf.c_str();
        return true;
    }
    err->kind = Error::Query;
    err->code = 0;
    if (rc == RT_UTF8_NotInSet) {
        const unsigned char lead = static_cast<unsigned char>(text[bad]);
        // The character's length comes from its lead byte: 0xF0 and up is four bytes, 0xE0 three,
        // 0xC0 two, anything else one; "é" (lead byte 0xC3) is shown as its two bytes.
        const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char cp[16];
        snprintf(cp, sizeof cp, "U+%04X", unsigned(ch));
        err->message = "The character \"" + text.substr(bad, len) + "\" (" + cp +
                       ") is not in the database's character set.";
    } else {
        err->message = "The text is not valid UTF-8 (at byte " + std::to_string(bad + 1) + ").";
    }
    return false;
}

std::string Database::Setting(const char *section, const char *key) {
    char value[4096] = {};
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(section);
    b.ptr[1] = const_cast<char *>(key);
    // "-" is the default the library returns for a missing key, so a key whose value is exactly
    // "-" reads the same as a missing one: both give an empty text, as does a failed call.
    b.ptr[2] = const_cast<char *>("-");
    b.ptr[3] = value;
    b.us[1] = sizeof value;
    if (Call(CmdGetPPSDB, &b) != RT_NoError) return std::string();
    return strcmp(value, "-") == 0 ? std::string() : std::string(value);
}

bool Database::Open(const std::string &path, Error *err) {
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(path.c_str());
    b.us[0] = 1;
    const uint32_t r = RTOpenPath(&b);
    if (r != RT_NoError) {
        Fail(r, b, err);
        // Every opening failure counts as a database fault, whatever its code; only
        // INI_FileNotFound gets the hint about the folder.
        err->kind = Error::Database;
        if (err->code == INI_FileNotFound)
            err->message = "No database at " + path + " (give the folder retrieval-build made, or its .ini file).";
        else
            err->message = path + ": " + err->message;
        return false;
    }
    open_ = true;
    // The answer names the database's character set in us[1]; ToUtf8 and FromUtf8 convert with it.
    // CmdEnableDBChars must follow before Describe so that the texts it reads arrive in that set.
    charSet_ = b.us[1];
    // Texts cross the library in the database's own set from now on.
    b = ParmStruct{};
    b.us[0] = 0;
    if (Call(CmdEnableDBChars, &b) != RT_NoError) return Fail(ReturnError, b, err);
    return Describe(err);
}

bool Database::Describe(Error *err) {
    std::string input;
    // CmdDBInfo takes a positional list of zero-terminated texts: document file, an empty text,
    // index file, access file, two empty texts, the number of sort files, then their names.
    auto add = [&input](const std::string &s) { input.append(s).push_back('\0'); };
    add(Setting("KAVEL", "DOCFILE"));
    add("");
    add(Setting("INDEX", "IDXFILE"));
    add(Setting("INDEX", "ACCFILE"));
    add("");
    add("");
    std::vector<std::string> sorts;
    // Sort keys SORT1 to SORT9 hold "x,file"; the file is what follows the first comma. The loop
    // stops at the first key that is missing or has no comma, so later keys after a gap are not
    // read.
    for (int i = 1; i <= 9; ++i) {
        const std::string v = Setting("INDEX", ("SORT" + std::to_string(i)).c_str());
        const size_t comma = v.find(',');
        if (comma == std::string::npos) break;
        sorts.push_back(v.substr(comma + 1));
    }
    add(std::to_string(sorts.size()));
    for (const std::string &s : sorts) add(s);

    std::vector<char> output(1 << 17);
    ParmStruct b{};
    b.ptr[0] = input.data();
    b.ptr[1] = output.data();
    b.ul[0] = uint32_t(output.size());
    const uint32_t r = Call(CmdDBInfo, &b);
    if (r != RT_NoError) return Fail(r, b, err);
    // The answer's used length is in ul[1]; it holds a field count with name and label pairs, a
    // prefix count with four texts each, then a sort count with names. Each loop also stops when
    // the texts run out.
    const char *at = output.data(), *end = output.data() + b.ul[1];
    const long nf = atol(Next(at, end).c_str());
    for (long f = 1; f <= nf && at < end; ++f) {
        Field field;
        field.number = uint16_t(f);
        const std::string name = Next(at, end), label = Next(at, end);
        field.name = ToUtf8(name.data(), name.size());
        field.label = Trim(ToUtf8(label.data(), label.size()));
        fields_.push_back(field);
    }
    const long np = atol(Next(at, end).c_str());
    for (long p = 1; p <= np && at < end; ++p) {
        const std::string name = Next(at, end), label = Next(at, end);
        Next(at, end);  // inverse prefix
        Next(at, end);  // filled
        prefixNames_.push_back(ToUtf8(name.data(), name.size()));
        // An index file without long names gives "Index n"; the label of
        // the prefix line of the INI file (P<n>=NAME,label,...) is better.
        std::string own = ToUtf8(label.data(), label.size());
        // The INI line's label is its text between the first and second comma. Example:
        // "AU,Author: ,x" gives raw "Author: ", trimmed to "Author"; an empty label keeps "Index
        // n".
        if (own == "Index " + std::to_string(p)) {
            const std::string line = Setting("INDEX", ("P" + std::to_string(p)).c_str());
            const size_t c1 = line.find(','), c2 = line.find(',', c1 == std::string::npos ? 0 : c1 + 1);
            if (c1 != std::string::npos && c2 != std::string::npos && c2 > c1 + 1) {
                std::string ini;
                const std::string raw = line.substr(c1 + 1, c2 - c1 - 1);
                ini = ToUtf8(raw.data(), raw.size());
                own = Trim(ini);
            }
        }
        // prefixNames_ and prefixLabels_ are filled together, one entry per prefix, so Indexes can
        // read both by the same position.
        prefixLabels_.push_back(own);
    }
    const long ns = atol(Next(at, end).c_str());
    for (long s = 1; s <= ns && at < end; ++s) {
        const std::string name = Next(at, end);
        sortNames_.push_back(ToUtf8(name.data(), name.size()));
    }
    return true;
}

bool Database::Indexes(std::vector<Index> *out, Error *err) {
    out->clear();
    for (size_t i = 0; i < prefixNames_.size(); ++i) {
        Index ix{prefixNames_[i], prefixLabels_[i], 0};
        std::string expr;
        if (!FromUtf8(prefixNames_[i] + "=", &expr, err)) return false;
        ParmStruct b{};
        b.ptr[0] = expr.data();
        const uint32_t r = Call(CmdDisplay0, &b);
        // RT_EmptyOrder means the prefix has no keys: the index is listed with 0 keys instead of
        // failing the whole list.
        if (r != RT_NoError && !(r == ReturnError && b.us[0] == RT_EmptyOrder)) return Fail(r, b, err);
        if (r == RT_NoError) ix.keys = b.ul[4];
        out->push_back(ix);
    }
    return true;
}

bool Database::DocumentCount(uint32_t *out, Error *) {
    // Document numbers run from 0 to the count less one: the highest number
    // that shows is found by doubling and halving (a few dozen reads).
    auto exists = [](uint32_t n) {
        char probe[16];
        ParmStruct b{};
        b.ptr[3] = probe;
        b.ul[1] = n;
        b.ul[3] = sizeof probe;
        b.ul[4] = 0;
        b.ul[5] = sizeof probe - 1;
        return Call(CmdShowUnformatted, &b) == RT_NoError;
    };
    *out = 0;
    if (!exists(0)) return true;
    uint32_t low = 0, high = 1;
    // Example with five documents (0 to 4): 1, 2 and 4 exist and 8 does not, so low is 4 and high
    // 8; 6 and then 5 fail, high becomes 5, and the count is 4 + 1 = 5. The search assumes the
    // numbers have no gaps.
    while (high < 0x80000000u && exists(high)) {
        low = high;
        high *= 2;
    }
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (exists(mid)) low = mid;
        else high = mid;
    }
    *out = low + 1;
    return true;
}

std::vector<FileSize> Database::Files() {
    std::vector<FileSize> files;
    // Relative names are taken from the INI file's folder, as the library
    // opens them.
    std::string folder;
    if (const char *ini = RTOpenIniFile()) {
        folder = ini;
        // Without a '/' in the name, npos + 1 is 0 and the folder stays empty, so relative names
        // are used as given.
        folder.resize(folder.find_last_of('/') + 1);
    }
    auto add = [&files, &folder](const std::string &role, std::string path) {
        if (path.empty()) return;
        if (path[0] != '/') path = folder + path;
        struct stat st {};
        // A file that cannot be stat'ed is still listed, with size 0.
        files.push_back({role, path, stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0});
    };
    add("documents", Setting("KAVEL", "DOCFILE"));
    add("references", Setting("KAVEL", "REFFILE"));
    add("index", Setting("INDEX", "IDXFILE"));
    add("access lists", Setting("INDEX", "ACCFILE"));
    for (int i = 1; i <= 9; ++i) {
        const std::string v = Setting("INDEX", ("SORT" + std::to_string(i)).c_str());
        const size_t comma = v.find(',');
        if (comma == std::string::npos) break;
        add("sort " + std::to_string(i), v.substr(comma + 1));
    }
    return files;
}

bool Database::Find(const std::string &query, bool native, const std::string &field, SearchResult *out,
                    Error *err) {
    // The plain query language gets the UTF-8 text as it is and an optional field (null when none
    // is given); its own message, position and hint make up the error.
    if (!native) {
        RTPlainAnswer answer{};
        const uint16_t rc = RTPlainFind(query.c_str(), field.empty() ? nullptr : field.c_str(), &answer);
        if (rc != 0) {
            err->code = rc;
            err->kind = KindOf(rc);
            err->message = answer.message[0] ? answer.message : RTEnglishText(rc);
            if (answer.column > 0) err->message += " (at character " + std::to_string(answer.column) + ")";
            if (answer.hint[0]) err->message += std::string(": ") + answer.hint;
            return false;
        }
        out->step = answer.step;
        out->hits = answer.hits;
        return true;
    }
    std::string q;
    // A native query must first be converted into the database's set; the answer holds the step in
    // ul[0] and the hit count in ul[1].
    if (!FromUtf8(query, &q, err)) return false;
    ParmStruct b{};
    b.ptr[0] = q.data();
    const uint32_t r = Call(CmdFind, &b);
    if (r != RT_NoError) return Fail(r, b, err);
    out->step = b.ul[0];
    out->hits = b.ul[1];
    return true;
}

bool Database::Sort(const std::string &name, Error *err) {
    uint32_t number = 0;
    if (!name.empty()) {
        char *end = nullptr;
        const unsigned long n = strtoul(name.c_str(), &end, 10);
        // A name that is all digits is used as the sort number directly, without checking it
        // against sortNames_; an empty name keeps number 0.
        if (end != name.c_str() && *end == 0) {
            number = uint32_t(n);
        } else {
            for (size_t i = 0; i < sortNames_.size(); ++i) {
                std::string base = sortNames_[i];
                const size_t slash = base.find_last_of('/');
                if (slash != std::string::npos) base = base.substr(slash + 1);
                const size_t dot = base.find_last_of('.');
                // Matching ignores case and accepts the full path, its base name, or the base name
                // without its extension, so "/db/title.srt" is chosen by "title" or "TITLE.SRT".
                // When several match, the last one wins.
                if (strcasecmp(sortNames_[i].c_str(), name.c_str()) == 0 ||
                    strcasecmp(base.c_str(), name.c_str()) == 0 ||
                    (dot != std::string::npos && strcasecmp(base.substr(0, dot).c_str(), name.c_str()) == 0))
                    number = uint32_t(i + 1);
            }
            if (number == 0) {
                err->kind = Error::Usage;
                err->message = "The database has no sort order \"" + name + "\"" +
                               (sortNames_.empty() ? std::string(" (it has no sort files).")
                                                   : std::string(" (see `retrieval info`)."));
                return false;
            }
        }
    }
    ParmStruct b{};
    b.ul[0] = number;
    const uint32_t r = Call(CmdSetSortNr, &b);
    if (r != RT_NoError) {
        Fail(r, b, err);
        // A sort number the library refuses is reported as a usage mistake, with the library's
        // text.
        err->kind = Error::Usage;
        return false;
    }
    return true;
}

bool Database::FieldList(const std::string &list, std::vector<uint16_t> *out, Error *err) {
    out->clear();
    size_t at = 0;
    // The test at <= size lets the item after the last comma be read; at then becomes size + 1 and
    // the loop ends. Empty items, as in "a,,b" or a trailing comma, are skipped.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(at, comma - at);
        at = comma + 1;
        if (item.empty()) continue;
        uint16_t number = 0;
        for (const Field &f : fields_)
            if (strcasecmp(f.name.c_str(), item.c_str()) == 0 || strcasecmp(f.label.c_str(), item.c_str()) == 0)
                number = f.number;
        char *end = nullptr;
        const unsigned long n = strtoul(item.c_str(), &end, 10);
        // A name or label match wins over reading the item as a number; a number counts only from
        // 1 to the number of fields. Duplicates are kept in order.
        if (number == 0 && end != item.c_str() && *end == 0 && n >= 1 && n <= fields_.size()) number = uint16_t(n);
        if (number == 0) {
            err->kind = Error::Usage;
            err->message = "The database has no field \"" + item + "\" (see `retrieval info`).";
            return false;
        }
        out->push_back(number);
    }
    return true;
}

}  // namespace cli
