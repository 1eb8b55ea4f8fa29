// library.cc - the open database of this process and the library calls of
// the protocol requests.
#include "library.h"

#include <yaz/diagbib1.h>

#include <retrieval/plain.h>
#include <retrieval/retrieval.h>
#include <retrieval/utf8.h>

#include <cstdlib>
#include <cstring>

namespace rt::zserver {

namespace {

// The operator words the server writes its queries with (OR, AND, NOT,
// range, truncation, wildcard), set for every database it opens.
const char kOperatorWords[] = "OR\0AND\0NOT\0TO\0*\0?\0";

// Calls one operation; on failure returns its diagnostic.
Diag Call(uint16_t operation, ParmStruct *block) {
    // A result of RT_NoError is success. For any other result, us[0] of the block holds the
    // function code that LibraryDiag maps.
    uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
    if (result == RT_NoError) return Diag{};
    return LibraryDiag(operation, result, block->us[0]);
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// Reads the next zero-terminated text of a CmdDBInfo answer.
const char *Next(const char **at, const char *end) {
    // Returns the text at *at and moves *at past its zero byte, or to end when no zero follows.
    // Past the end it returns "", so a short answer reads as empty texts and the count 0.
    const char *text = *at;
    if (text >= end) return "";
    const char *zero = static_cast<const char *>(std::memchr(text, 0, static_cast<size_t>(end - text)));
    *at = zero ? zero + 1 : end;
    return text;
}

// Turns a value of the library (lines ended by carriage returns, a zero
// byte at the end) into lines separated by "\n".
std::string Lines(std::string s) {
    while (!s.empty() && (s.back() == 0 || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += '\n';
        } else if (s[i] != 0) {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

Library::~Library() { Close(); }

// Does nothing when no database is open. The CmdExit result is not checked, and the description is
// reset in every case.
void Library::Close() {
    if (!open_) return;
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &b);
    open_ = false;
    info_ = DbInfo{};
}

// Reopening the open database does nothing. Any other name closes the current one first. After
// CmdInit succeeds, every later failure closes again, so open_ is true only after all four steps
// have succeeded.
Diag Library::Open(const std::string &name) {
    if (open_ && name == info_.name) return Diag{};
    Close();
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = const_cast<char *>(name.c_str());
    b.us[0] = 1;
    if (Diag d = Call(CmdInit, &b)) {
        // Whatever the reason, the client cannot use the database now.
        d.code = YAZ_BIB1_DATABASE_UNAVAILABLE;
        return d;
    }
    open_ = true;
    info_ = DbInfo{};
    info_.name = name;
    // The character set reported by CmdInit is the one ToDb and FromDb convert with.
    info_.charset = b.us[1];
    // Texts cross unchanged; the server converts UTF-8 itself.
    std::memset(&b, 0, sizeof b);
    b.us[0] = 0;
    if (Diag d = Call(CmdEnableDBChars, &b)) {
        Close();
        return d;
    }
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = const_cast<char *>(kOperatorWords);
    if (Diag d = Call(CmdSetLogicalStr, &b)) {
        Close();
        return d;
    }
    if (Diag d = LoadInfo()) {
        Close();
        return d;
    }
    return Diag{};
}

// "-" is passed as the default to tell a missing key from a present one. A missing key, or a
// failed call, gives ""; the last byte is forced to zero in case the value filled the buffer.
std::string Library::IniValue(const char *section, const char *key) {
    char value[4096];
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = const_cast<char *>(section);
    b.ptr[1] = const_cast<char *>(key);
    b.ptr[2] = const_cast<char *>("-");
    b.ptr[3] = value;
    b.us[1] = sizeof value;
    if (Call(CmdGetPPSDB, &b)) return "";
    value[sizeof value - 1] = 0;
    return std::strcmp(value, "-") == 0 ? std::string() : std::string(value);
}

Diag Library::LoadInfo() {
    info_.title = IniValue("MISC", "DBNAME");
    info_.title = FromDb(info_.title.data(), info_.title.size());
    // SORT1, SORT2, ... are read until the first missing key, at most 99 of them; each value is
    // taken as a number with atoi.
    for (int n = 1; n <= 99; ++n) {
        std::string key = "SORT" + std::to_string(n);
        std::string value = IniValue("INDEX", key.c_str());
        if (value.empty()) break;
        info_.sortFields.push_back(std::atoi(value.c_str()));
    }
    // The description of fields and prefixes from the files themselves.
    std::string doc = IniValue("KAVEL", "DOCFILE"), idx = IniValue("INDEX", "IDXFILE"),
                acc = IniValue("INDEX", "ACCFILE");
    // Document file, (unused), index file, access-list file, (unused),
    // (unused), no sort files.
    std::string input = doc + '\0' + '\0' + idx + '\0' + acc + '\0' + '\0' + '\0' + "0" + '\0';
    std::vector<char> output(1 << 16);
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = input.data();
    b.ptr[1] = output.data();
    b.ul[0] = static_cast<uint32_t>(output.size());
    if (Diag d = Call(CmdDBInfo, &b)) return d;
    const char *at = output.data();
    // The answer length in ul[1] is clamped to the 64 KiB buffer. The answer holds a field count,
    // then name and label pairs, then a prefix count, then name, label, inverse prefix and filled
    // flag for each prefix. Both loops stop early at the end of the data.
    const char *end = at + (b.ul[1] <= output.size() ? b.ul[1] : output.size());
    long fields = std::atol(Next(&at, end));
    for (long f = 0; f < fields && at < end; ++f) {
        FieldInfo fi;
        const char *name = Next(&at, end);
        fi.name = FromDb(name, std::strlen(name));
        const char *label = Next(&at, end);
        fi.label = TrimRight(FromDb(label, std::strlen(label)));
        info_.fields.push_back(fi);
    }
    long prefixes = std::atol(Next(&at, end));
    for (long p = 0; p < prefixes && at < end; ++p) {
        PrefixInfo pi;
        const char *name = Next(&at, end);
        pi.name = FromDb(name, std::strlen(name));
        const char *label = Next(&at, end);
        pi.label = TrimRight(FromDb(label, std::strlen(label)));
        Next(&at, end);  // the inverse prefix
        pi.filled = std::strcmp(Next(&at, end), "1") == 0;
        info_.prefixes.push_back(pi);
    }
    // STD is a 1-based prefix number, so STD=2 makes prefixes[1] the standard prefix; 0 or a
    // number out of range leaves stdPrefix empty.
    int std = std::atoi(IniValue("MISC", "STD").c_str());
    if (std >= 1 && static_cast<size_t>(std) <= info_.prefixes.size()) info_.stdPrefix = info_.prefixes[std - 1].name;
    return Diag{};
}

// A character the database set cannot hold is reported with its code point; the output is then cut
// at its first zero byte.
Diag Library::ToDb(const std::string &utf8, std::string *out) const {
    out->assign(utf8.size() + 1, '\0');
    size_t bad = 0;
    uint32_t badChar = 0;
    int r = RTUtf8ToCharSet(info_.charset, utf8.c_str(), out->data(), out->size(), &bad, &badChar);
    if (r == RT_UTF8_NotInSet) {
        char text[80];
        std::snprintf(text, sizeof text, "character U+%04X is not in the database's character set",
                      static_cast<unsigned>(badChar));
        return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, text);
    }
    if (r != RT_UTF8_Ok) return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "the term is not UTF-8");
    out->resize(std::strlen(out->c_str()));
    return Diag{};
}

std::string Library::FromDb(const char *text, size_t n) const {
    // The buffer has three bytes per input byte plus one, and the length is clamped so that one
    // byte always stays free.
    std::string out(3 * n + 1, '\0');
    size_t len = RTCharSetToUtf8(info_.charset, text, n, out.data(), out.size());
    out.resize(len < out.size() ? len : out.size() - 1);
    return out;
}

// The length limit is checked on the converted bytes. The step number goes in ul[2] and the hit
// count comes back in ul[1].
Diag Library::Find(const std::string &query, uint32_t step, uint32_t *hits) {
    std::string native;
    if (Diag d = ToDb(query, &native)) return d;
    // The library takes queries of at most 4,096 characters.
    if (native.size() > 4096)
        return MakeDiag(YAZ_BIB1_TOO_MANY_CHARS_IN_SEARCH_STATEMENT, "the query is longer than 4096 characters");
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = native.data();
    b.ul[2] = step;
    if (Diag d = Call(CmdFindDef, &b)) return d;
    *hits = b.ul[1];
    return Diag{};
}

Diag Library::Cut(const std::string &prefix, const std::string &plain, std::string *query) {
    RTPlainAnswer answer;
    std::memset(&answer, 0, sizeof answer);
    std::vector<char> out(8192);
    // A nonzero code is mapped through the same table as library calls, with the plug-in's
    // message, forced to end in a zero, as addinfo.
    uint16_t code = RTPlainTranslate(plain.c_str(), prefix.c_str(), out.data(), out.size(), &answer);
    if (code != 0) {
        answer.message[sizeof answer.message - 1] = 0;
        return MakeDiag(Bib1ForResultCode(code), answer.message);
    }
    // Forces the translated query to end in a zero even if it filled all 8192 bytes.
    out.back() = 0;
    *query = out.data();
    return Diag{};
}

Diag Library::SetSort(uint32_t sortNumber) {
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ul[0] = sortNumber;
    return Call(CmdSetSortNr, &b);
}

namespace {

// One window of a document: CmdShowFormatted (characters from..to, from 1)
// or CmdShowUnformatted (bytes from..to, from 0) into buf. A document whose
// whole length passes maxBytes is refused before anything is kept.
Diag ShowWindow(uint16_t operation, uint32_t step, uint32_t position, const uint16_t *fields, std::vector<char> &buf,
                uint32_t from, uint32_t to, uint32_t maxBytes, uint32_t *got, uint32_t *total, uint32_t *document) {
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[1] = const_cast<uint16_t *>(fields);
    b.ptr[3] = buf.data();
    b.ul[0] = step;
    b.ul[1] = position;
    b.ul[3] = static_cast<uint32_t>(buf.size());
    b.ul[4] = from;
    b.ul[5] = to;
    if (Diag d = Call(operation, &b)) return d;
    *got = b.ul[3] <= buf.size() ? b.ul[3] : static_cast<uint32_t>(buf.size());
    *total = b.ul[6];
    *document = b.ul[2];
    if (*total > maxBytes) return RecordTooLarge(*total, maxBytes);
    return Diag{};
}

}  // namespace

Diag Library::Formatted(uint32_t step, uint32_t position, const uint16_t *fields, uint32_t maxBytes,
                        std::string *text, uint32_t *document) {
    std::string raw;
    std::vector<char> window(1 << 16);
    uint32_t first = 1;
    // Windows are fetched from first onwards and first moves on by got each time. For example,
    // with a total of 100000 and windows of 65536, the second call starts at 65537 and the loop
    // ends once first passes the total or a window comes back empty.
    for (;;) {
        uint32_t got = 0, total = 0;
        if (Diag d = ShowWindow(CmdShowFormatted, step, position, fields, window, first, 0xFFFFFFFF, maxBytes, &got,
                                &total, document))
            return d;
        raw.append(window.data(), got);
        first += got;
        if (got == 0 || first > total) break;
    }
    *text = Lines(FromDb(raw.data(), raw.size()));
    return Diag{};
}

Diag Library::Fields(uint32_t step, uint32_t position, const uint16_t *fields, uint32_t maxBytes,
                     std::vector<FieldValue> *out, uint32_t *document) {
    // One call fetches a record of up to 64 KiB; a longer one is fetched
    // again whole once its length is known.
    std::vector<char> stream(1 << 16);
    uint32_t size = 0;
    for (;;) {
        uint32_t total = 0;
        if (Diag d = ShowWindow(CmdShowUnformatted, step, position, fields, stream, 0,
                                static_cast<uint32_t>(stream.size()) - 1, maxBytes, &size, &total, document))
            return d;
        // Done when the whole record fit. Otherwise the buffer grows to total+1 bytes and the
        // record is fetched again from 0: a total of 70000 gives a 70001-byte buffer and a window
        // of 0..70000.
        if (total < stream.size()) {
            if (size > total) size = total;
            break;
        }
        stream.assign(static_cast<size_t>(total) + 1, 0);
    }
    // Records: a 16-bit field number, a 32-bit length L, L bytes, a padding
    // byte when L is odd; field number 0 ends the stream.
    uint32_t at = 0;
    // Parsing stops at field 0, at a header cut short, or at a length that runs past the data.
    // Field 3 with length 5 takes 6+5+1 = 12 bytes, including one padding byte.
    while (at + 2 <= size) {
        uint16_t field;
        uint32_t length;
        std::memcpy(&field, stream.data() + at, 2);
        if (field == 0 || at + 6 > size) break;
        std::memcpy(&length, stream.data() + at + 2, 4);
        at += 6;
        if (length > size - at) break;
        const char *value = stream.data() + at;
        // The value ends at its first zero byte inside its L bytes.
        size_t n = strnlen(value, length);
        out->emplace_back(field, Lines(FromDb(value, n)));
        at += length + (length & 1);
    }
    return Diag{};
}

Diag Library::IndexPosition(const std::string &prefix, const std::string &key, uint32_t *line, uint32_t *lines,
                            bool *exact) {
    std::string native;
    if (Diag d = ToDb(key, &native)) return d;
    // The key is sent inside double quotes, so a quote in it is refused. The expression is
    // PREFIX="key", or just "key" for the standard prefix.
    if (native.find('"') != std::string::npos)
        return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "a scan term cannot hold a double quote");
    std::string expression = (prefix.empty() ? std::string() : prefix + "=") + "\"" + native + "\"";
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = expression.data();
    if (Diag d = Call(CmdDisplay0, &b)) return d;
    *lines = b.ul[4];
    *line = b.ul[1] > 0 ? b.ul[5] : b.ul[4];
    *exact = b.ul[1] > 0 && b.ul[3] == 0;
    return Diag{};
}

Diag Library::IndexLines(const std::string &prefix, uint32_t first, uint32_t last, std::vector<IndexLine> *out) {
    std::vector<char> list((static_cast<size_t>(last - first) + 1) * 261 + 6);
    std::string name = prefix;
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = list.data();
    // An empty prefix is passed as a null pointer rather than as "".
    b.ptr[1] = prefix.empty() ? nullptr : name.data();
    b.ul[1] = first;
    b.ul[2] = last;
    if (Diag d = Call(CmdDispAbsEntries, &b)) return d;
    const char *at = list.data();
    const char *end = list.data() + list.size();
    // Each entry is a zero-terminated term followed by a 4-byte document count. An empty term ends
    // the list, and an entry that would run past the buffer stops reading.
    while (at < end && *at != 0) {
        size_t length = strnlen(at, static_cast<size_t>(end - at));
        if (at + length + 1 + 4 > end) break;
        uint32_t documents;
        std::memcpy(&documents, at + length + 1, 4);
        out->emplace_back(FromDb(at, length), documents);
        at += length + 1 + 4;
    }
    return Diag{};
}

}  // namespace rt::zserver
