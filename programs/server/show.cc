// show.cc - the SHOW sub-command: searches a database with one text per
// prefix taken from a settings file, ANDs the single searches and writes a
// page of the documents found, each framed by a "<!--DOC n-->" line; or, in
// statistics mode, only the number of hits per prefix and in total.
//
// Settings (section "all" of the file named by -f): "qvdb" the database,
// "operators" the six operator words, "fields" the prefix abbreviations to
// search, one key per abbreviation with its search text, "multi" the number
// of documents for -m, "selfld" the field list for -l, "syntax" how the
// search texts are read: "plain" for the plain query syntax of search
// boxes (retrieval/plain.h, each text searched in its prefix's box),
// anything else the query language.
//
// Two further keys, for screens rather than a fixed-width text; without
// them the answer is exactly as before:
// - "layout=fields": each document is written as its field records, not as
//   its 79-column formatted text: per field a line "N=value" (N the field
//   number) and, for each further line of the value, a line "N+line". Every
//   line of such a record starts with digits, so no value can pose as a
//   marker.
// - "facets": prefix abbreviations (separated by blanks or plus signs);
//   after the documents one record per prefix, "<!--FACET i-->" (i counting
//   the prefixes from 0), whose first line is the abbreviation and each
//   further line "count key" for a key of that index holding documents of
//   the result, in index order (RTFacetCounts of retrieval/facets.h, indexes
//   of at most 1,000 keys). A prefix that cannot be counted has the single
//   line "-1 code" instead.
// - "sort": the number of a sort file of the database (CmdSetSortNr); the
//   hits are written in its order. 0 or empty: the database's order.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "answer.h"
#include "retrieval/facets.h"
#include "retrieval/plain.h"
#include "retrieval/utf8.h"
#include "outbuf.h"
#include "server.h"
#include "utf8_edge.h"

namespace rt::server {
namespace {

constexpr const char *kRevision = "SHOW: show.cc revision 1.1 (retrieval-server)";
constexpr const char *kDefaultOperators = "ODER,UND,NICHT,-,*,?";
// Room of an operator word as CmdGetLogicalStr gives it: at most 15
// characters and the zero byte.
constexpr size_t kOperatorWordSize = 16;
// CmdGetLogicalStr writes six such words and a closing zero byte.
constexpr size_t kOperatorListSize = 6 * kOperatorWordSize + 1;

// State of SHOW, set by its options and its steps; lives until the process
// ends (one command per process).
struct ShowCommandState {
    CommandFlags flags;
    const char *settings = nullptr;   // -f
    long start = 0;                   // -n
    long count = 1;                   // -c, -m; negative: all hits from start on
    bool countGiven = false;          // -c was given: it wins over -m
    bool multi = false;               // -m
    bool statistics = false;          // -s
    std::vector<uint16_t> fieldList;  // empty: null list (all fields)
    char andWord[kOperatorWordSize] = {};
    std::string display;    // the search as readable text (heading line)
    std::string combined;   // the combined search: steps joined by the AND word
    uint32_t step = 0;      // search step of the combined search
    uint32_t total = 0;     // its number of hits
    bool windowed = false;  // the database's records need CmdShowFormatted
    bool fieldLayout = false;  // "layout=fields": field records, not formatted text
    ParmStruct *block = nullptr;
};
ShowCommandState gShowCommand;

// The combined search and the display text hold at most this many bytes.
constexpr size_t kSearchTextSize = 16384;

void ShowUsage(const char *word) {
    Complain("Usage: %s [option] ...\n"
             "       option can be\n"
             "         -f inifile : inifile to read settings from\n"
             "         -n num     : number of document to start output\n"
             "         -m         : multi-doc output (inifile: multi=nn)\n"
             "         -c num     : number of docs to show if -m is set\n"
             "                      overrides inifile entry\n"
             "                      num < 0 means all documents!\n"
             "         -l         : use field-list (inifile: selfld=nn,nn,...)\n"
             "         -t         : do html-code transformation\n"
             "         -o         : use OEM-charset\n"
             "         -d         : debugging output\n"
             "         -V         : show version-information\n"
             "         -v         : verbose errorcodes\n"
             "         -s         : stats only (-n -m -c -l -t are ignored\n",
             word);
}

// A field list from a text of comma-separated numbers: n = commas + 1
// numbers after the count; runs of commas count as one separator, so empty
// pieces leave zeros at the end of the list.
std::vector<uint16_t> FieldListFromText(const char *text) {
    size_t commas = 0;
    for (const char *p = text; *p != '\0'; ++p) commas += (*p == ',');
    const size_t n = commas + 1;
    std::vector<uint16_t> list(n + 1, 0);
    list[0] = static_cast<uint16_t>(n);
    size_t next = 1;
    const char *p = text;
    while (*p != '\0' && next <= n) {
        while (*p == ',') ++p;
        if (*p == '\0') break;
        const char *end = std::strchr(p, ',');
        const std::string piece = end != nullptr ? std::string(p, end) : std::string(p);
        list[next++] = static_cast<uint16_t>(std::atoi(piece.c_str()));
        p = end != nullptr ? end : p + piece.size();
    }
    return list;
}

void AppendBounded(std::string &text, const std::string &more) {
    if (text.size() >= kSearchTextSize - 1) return;
    text.append(more, 0, kSearchTextSize - 1 - text.size());
}

[[noreturn]] void Fail(uint16_t operation, uint32_t result) {
    ErrorReply(gShowCommand.display.c_str(), operation, result, *gShowCommand.block, gShowCommand.flags);
}

void ParseOptions(int wordCount, char **words) {
    ShowCommandState &s = gShowCommand;
    ResetOptionParsing();
    int c;
    while ((c = getopt(wordCount, words, "+df:n:mlstc:op:vV")) != -1) {
        switch (c) {
            case 'd':
                s.flags.debug = !s.flags.debug;
                break;
            case 'f':
                s.settings = optarg;
                break;
            case 'n':
                s.start = static_cast<long>(NumberOption(words[0], 'n', nullptr, optarg, 0, kLargestPosition, ShowUsage));
                break;
            case 'c':
                s.count = static_cast<long>(NumberOption(words[0], 'c', nullptr, optarg, kSmallestCount, kLargestPosition, ShowUsage));
                s.countGiven = true;
                break;
            case 'm':
                s.multi = true;
                break;
            case 'l': {
                // The file of the -f given before this option.
                std::vector<char> value(kSettingSize);
                ReadSetting(s.settings, "selfld", "1", value.data(), kSettingSize);
                s.fieldList = FieldListFromText(value.data());
                break;
            }
            case 'p':
                s.fieldList = FieldListFromText(optarg);
                break;
            case 's':
                s.statistics = true;
                break;
            case 't':
                s.flags.html = true;
                break;
            case 'o':
                s.flags.charSet = 0;
                break;
            case 'v':
                s.flags.verbose = true;
                break;
            case 'V':
                WriteRevision(kRevision);
                break;
            default:
                UnknownOption(words[0], c, ShowUsage);
        }
    }
    if (s.settings == nullptr) UsageExit(words[0], ShowUsage);
    if (!s.countGiven && s.multi) {
        char value[kSettingSize];
        ReadSetting(s.settings, "multi", "1", value, kSettingSize);
        s.count = static_cast<long>(NumberOption(words[0], 0, "multi", value, kSmallestCount, kLargestPosition, ShowUsage));
    }
}

// Reads "operators" and hands the words to the library, then keeps the AND
// word the library uses from then on. The library's rules decide it (at
// most 14 characters taken, blanks stripped, an empty word ends the list
// and leaves the rest as they were, a word left empty gets its default), so
// the steps are joined with a word the query parser knows.
void SetOperatorWords() {
    ShowCommandState &s = gShowCommand;
    // Two zero bytes more than the value can fill, so that the word list
    // always ends with an empty word.
    std::vector<char> words(kSettingSize + 2, '\0');
    ReadSetting(s.settings, "operators", kDefaultOperators, words.data(), kSettingSize - 1);
    const size_t length = std::strlen(words.data());
    for (size_t i = 0; i < length; ++i) {
        if (words[i] == ',') words[i] = '\0';
    }

    // The words are zero-separated: each is converted on its own.
    if (s.flags.utf8) {
        std::vector<char> converted(words.size(), '\0');
        size_t at = 0;
        for (const char *w = words.data(); w <= words.data() + length; w += std::strlen(w) + 1) {
            const std::string c = ToLibraryText(w, s.flags, s.display.c_str());
            std::memcpy(converted.data() + at, c.c_str(), c.size() + 1);
            at += c.size() + 1;
        }
        words.swap(converted);
    }
    *s.block = ParmStruct{};
    s.block->ptr[0] = words.data();
    uint32_t result = CallLibrary(CmdSetLogicalStr, "CmdSetLogicalStr", s.block, s.flags);
    if (result != 0) Fail(CmdSetLogicalStr, result);

    char list[kOperatorListSize] = {};
    *s.block = ParmStruct{};
    s.block->ptr[0] = list;
    result = CallLibrary(CmdGetLogicalStr, "CmdGetLogicalStr", s.block, s.flags);
    if (result != 0) Fail(CmdGetLogicalStr, result);
    // The second word of the list is the AND word.
    const char *andWord = list + strnlen(list, kOperatorWordSize) + 1;
    std::snprintf(s.andWord, kOperatorWordSize, "%.*s", int(strnlen(andWord, kOperatorWordSize - 1)), andWord);
}

// A text in the caller's form (UTF-8 with charset=utf-8, else the caller's
// 8-bit set) as UTF-8.
std::string CallerToUtf8(const char *text) {
    const ShowCommandState &s = gShowCommand;
    if (s.flags.utf8) return text;
    const size_t n = std::strlen(text);
    std::string out(3 * n + 1, '\0');
    out.resize(std::min(RTCharSetToUtf8(s.flags.charSet, text, n, out.data(), out.size()), out.size() - 1));
    return out;
}

// One search text in the plain syntax, typed into the box of prefix
// `abbrev`; leaves the step and its hits in the block like CmdFindPfx.
void SearchPlain(const char *abbrev, const char *value) {
    ShowCommandState &s = gShowCommand;
    const std::string text = CallerToUtf8(value);
    const std::string field = CallerToUtf8(abbrev);
    RTPlainAnswer answer{};
    if (s.flags.debug) std::printf("RTPlainFind: '%s' in %s\n", text.c_str(), field.c_str());
    const uint16_t code = RTPlainFind(text.c_str(), field.c_str(), &answer);
    if (s.flags.debug) std::printf("returns %d, step %u, hits %u\n", code, answer.step, answer.hits);
    if (code != 0) {
        // The reply keeps the library's verbose line, which gateways parse;
        // what is wrong, where and how to mend it goes to standard error,
        // where the gateway keeps its log (UTF-8).
        std::string detail = answer.message;
        if (answer.column) detail += " (column " + std::to_string(answer.column) + ")";
        if (answer.hint[0]) detail += std::string("; ") + answer.hint;
        Complain("%s: %s\n", abbrev, detail.c_str());
        ParmStruct refused{};
        refused.us[0] = code;
        ErrorReply(s.display.c_str(), CmdFindPfx, ReturnError, refused, s.flags);
    }
    *s.block = ParmStruct{};
    s.block->ul[0] = answer.step;
    s.block->ul[1] = answer.hits;
}

// One search per prefix of "fields" that has a text, then their AND.
void Search() {
    ShowCommandState &s = gShowCommand;
    // The AND word came from the library, in its text set: the combined
    // search is built in that set and never converted again; the heading
    // shows the word as the caller writes it.
    const std::string separator = std::string(" ") + s.andWord + " ";
    const std::string shownSeparator = " " + FromLibraryText(s.andWord, s.flags) + " ";
    std::vector<char> fields(kSettingSize);
    ReadSetting(s.settings, "fields", "", fields.data(), kSettingSize);
    std::vector<char> value(kSettingSize);
    char syntax[64];
    ReadSetting(s.settings, "syntax", "", syntax, sizeof syntax);
    const bool plain = strcasecmp(syntax, "plain") == 0;
    for (char *save = nullptr, *abbrev = strtok_r(fields.data(), " +", &save); abbrev != nullptr;
         abbrev = strtok_r(nullptr, " +", &save)) {
        ReadSetting(s.settings, abbrev, "", value.data(), kSettingSize);
        if (value[0] == '\0') continue;
        if (s.flags.debug) std::printf("search-string: '%s'\n", value.data());
        if (plain) {
            SearchPlain(abbrev, value.data());
        } else {
            std::string query = ToLibraryText(value.data(), s.flags, s.display.c_str());
            std::string prefixName = ToLibraryText(abbrev, s.flags, s.display.c_str());
            *s.block = ParmStruct{};
            s.block->ptr[0] = query.data();
            s.block->ptr[1] = prefixName.data();
            const uint32_t result = CallLibrary(CmdFindPfx, "CmdFindPfx", s.block, s.flags);
            if (result != 0) Fail(CmdFindPfx, result);
        }
        if (s.statistics) {
            WriteLine((std::string(abbrev) + " " + std::to_string(s.block->ul[1])).c_str());
        }
        if (!s.combined.empty()) AppendBounded(s.combined, separator);
        AppendBounded(s.combined, "s" + std::to_string(s.block->ul[0]));
        if (!s.display.empty()) AppendBounded(s.display, shownSeparator);
        AppendBounded(s.display, std::string(abbrev) + "=" + value.data());
    }

    if (s.flags.debug) std::printf("big_search: '%s'\n", s.combined.c_str());
    *s.block = ParmStruct{};
    s.block->ptr[0] = s.combined.data();
    const uint32_t result = CallLibrary(CmdFind, "CmdFind", s.block, s.flags);
    if (result != 0) Fail(CmdFind, result);
    s.step = s.block->ul[0];
    s.total = s.block->ul[1];
}

// The whole formatted text of the document at position d of the step, in
// the form that takes the buffer's size and never writes beyond it.
void ShowWindowed(const OutputBuffer &buffer, uint32_t d) {
    ShowCommandState &s = gShowCommand;
    *s.block = ParmStruct{};
    s.block->ptr[1] = s.fieldList.empty() ? nullptr : s.fieldList.data();
    s.block->ptr[3] = buffer.data();
    s.block->ul[0] = s.step;
    s.block->ul[1] = d;
    s.block->ul[3] = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
    s.block->ul[4] = 1;
    s.block->ul[5] = UINT32_MAX;
    const uint32_t result = CallLibrary(CmdShowFormatted, "CmdShowFormatted", s.block, s.flags);
    if (result != 0) Fail(CmdShowFormatted, result);
}

// The field records of the document at position d of the step, written as
// one record of "N=value" and "N+line" lines (see the head of this file).
void WriteFieldRecords(const OutputBuffer &buffer, uint32_t d) {
    ShowCommandState &s = gShowCommand;
    *s.block = ParmStruct{};
    s.block->ptr[1] = s.fieldList.empty() ? nullptr : s.fieldList.data();
    s.block->ptr[3] = buffer.data();
    s.block->ul[0] = s.step;
    s.block->ul[1] = d;
    s.block->ul[3] = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
    s.block->ul[4] = 0;
    s.block->ul[5] = s.block->ul[3] - 1;
    const uint32_t result = CallLibrary(CmdShowUnformatted, "CmdShowUnformatted", s.block, s.flags);
    if (result != 0) Fail(CmdShowUnformatted, result);
    // Records: a 16-bit field number, a 32-bit length L, L bytes (the value,
    // a carriage return for record versions 2 and 3, a zero byte), a padding
    // byte when L is odd; field number 0 ends the stream.
    const char *stream = buffer.data();
    const size_t size = std::min<size_t>(s.block->ul[3], buffer.size());
    std::string text;
    size_t at = 0;
    while (at + 6 <= size) {
        uint16_t field;
        uint32_t length;
        std::memcpy(&field, stream + at, 2);
        if (field == 0) break;
        std::memcpy(&length, stream + at + 2, 4);
        at += 6;
        if (length > size - at) break;
        const char *value = stream + at;
        const size_t n = strnlen(value, length);
        const std::string number = std::to_string(field);
        text += number + "=";
        for (size_t i = 0; i < n; ++i) {
            if (value[i] == '\r' || value[i] == '\n') {
                // A line break inside the value starts a continuation line;
                // the break that ends the value does not.
                size_t next = i + 1;
                if (value[i] == '\r' && next < n && value[next] == '\n') ++next;
                if (next < n) text += "\n" + number + "+";
                i = next - 1;
            } else {
                text += value[i];
            }
        }
        text += "\n";
        at += length + (length & 1);
    }
    if (!text.empty()) text.pop_back();
    WriteRecord("DOC", d, nullptr, text.data(), text.size(), s.flags);
}

// The sort order of "sort" (a number; empty or 0: the database's order).
void SetSortOrder() {
    ShowCommandState &s = gShowCommand;
    char value[16];
    ReadSetting(s.settings, "sort", "", value, sizeof value);
    const long number = std::atol(value);
    if (value[0] == '\0' || number == 0) return;
    *s.block = ParmStruct{};
    s.block->ul[0] = number < 0 || number > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(number);
    const uint32_t result = CallLibrary(CmdSetSortNr, "CmdSetSortNr", s.block, s.flags);
    if (result != 0) Fail(CmdSetSortNr, result);
}

// The "facets" records after the documents (see the head of this file).
void WriteFacets() {
    ShowCommandState &s = gShowCommand;
    std::vector<char> prefixes(kSettingSize);
    ReadSetting(s.settings, "facets", "", prefixes.data(), kSettingSize);
    constexpr uint32_t kMostKeys = 1000;
    std::vector<RTFacetCount> counts;
    int64_t number = 0;
    for (char *save = nullptr, *abbrev = strtok_r(prefixes.data(), " +", &save); abbrev != nullptr;
         abbrev = strtok_r(nullptr, " +", &save)) {
        if (counts.empty()) counts.resize(kMostKeys);
        const std::string name = ToLibraryText(abbrev, s.flags, s.display.c_str());
        uint32_t found = 0;
        const int rc = RTFacetCounts(s.step, name.c_str(), kMostKeys, counts.data(), kMostKeys, &found);
        std::string text = name;
        if (rc != 0) {
            text += "\n-1 " + std::to_string(rc);
        } else {
            for (uint32_t i = 0; i < found && i < kMostKeys; ++i)
                text += "\n" + std::to_string(counts[i].count) + " " + counts[i].key;
        }
        WriteRecord("FACET", number++, nullptr, text.data(), text.size(), s.flags);
    }
}

void WriteDocuments() {
    ShowCommandState &s = gShowCommand;
    WriteLine(s.display.c_str());
    WriteLine(std::to_string(s.total).c_str());
    WriteLine(std::to_string(s.start).c_str());
    WriteLine(std::to_string(s.count).c_str());

    OutputBuffer buffer;
    if (!buffer.Allocate(kLargestDocumentText)) {
        // No room for a document: refused like a library call that ran out
        // of memory.
        ParmStruct refused{};
        refused.us[0] = RT_MemShort;
        ErrorReply(s.display.c_str(), CmdShow, ReturnError, refused, s.flags);
    }
    for (long i = 0;; ++i) {
        if (s.count >= 0 && i >= s.count) break;
        const long long d = static_cast<long long>(s.start) + i;
        if (d < 0 || d >= static_cast<long long>(s.total)) break;
        if (s.fieldLayout) {
            WriteFieldRecords(buffer, static_cast<uint32_t>(d));
            continue;
        }
        if (!s.windowed) {
            *s.block = ParmStruct{};
            s.block->ptr[0] = buffer.data();
            s.block->ptr[1] = s.fieldList.empty() ? nullptr : s.fieldList.data();
            s.block->ul[0] = s.step;
            s.block->ul[1] = static_cast<uint32_t>(d);
            const uint32_t result = CallLibrary(CmdShow, "CmdShow", s.block, s.flags);
            // CmdShow formats records of versions 1 and 2 only; the records
            // of a version 3 database are shown in their windowed form.
            if (result == ReturnError && s.block->us[0] == RT_DBVersion) {
                s.windowed = true;
            } else if (result != 0) {
                Fail(CmdShow, result);
            }
        }
        if (s.windowed) ShowWindowed(buffer, static_cast<uint32_t>(d));
        WriteRecord("DOC", d, nullptr, buffer.data(), strnlen(buffer.data(), buffer.size()), s.flags);
    }
}

}  // namespace

void ShowMain(int wordCount, char **words) {
    // Each run starts from the initial state, also when one process serves
    // more than one line (tests, fuzzing).
    gShowCommand = ShowCommandState{};
    ShowCommandState &s = gShowCommand;
    ParseOptions(wordCount, words);

    ReadCharsetSetting(s.settings, s.flags);
    char database[kSettingSize];
    ReadSetting(s.settings, "qvdb", "", database, kSettingSize);
    static ParmStruct block;
    s.block = &block;
    const uint32_t result = OpenDatabase(database, s.block, s.flags, "");
    if (result != 0) Fail(CmdInit, result);

    SetOperatorWords();
    Search();
    if (s.statistics) {
        char line[64];
        std::snprintf(line, sizeof line, "Total %d", static_cast<int>(s.total));
        WriteLine(line);
    } else {
        char layout[16];
        ReadSetting(s.settings, "layout", "", layout, sizeof layout);
        s.fieldLayout = std::strcmp(layout, "fields") == 0;
        SetSortOrder();
        WriteDocuments();
        WriteFacets();
    }

    *s.block = ParmStruct{};
    const uint32_t exitResult = CallLibrary(CmdExit, "CmdExit", s.block, s.flags);
    if (exitResult != 0) Fail(CmdExit, exitResult);
}

}  // namespace rt::server
