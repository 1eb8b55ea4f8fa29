// index_cmds.cc - the index sub-commands DISP and ABSX.
//
// DISP lists a page of the index entries of a database from a start key on,
// each framed by a "<!--IDX n-->" line and written with its number of
// documents. ABSX writes the position of a key's line within its prefix.
// Both take the database ("qvdb") and the key ("qvidx" for DISP, "jumpkey"
// for ABSX) from section "all" of the settings file named by -f.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "answer.h"
#include "outbuf.h"
#include "server.h"
#include "utf8_edge.h"

namespace rt::server {
namespace {

constexpr const char *kDispRevision = "DISP: index_cmds.cc revision 1.1 (retrieval-server)";
constexpr const char *kAbsxRevision = "ABSX: index_cmds.cc revision 1.1 (retrieval-server)";

// The entry list buffer of DISP: the usual size, and the most it is ever
// enlarged to. An entry takes at most its text of 256 bytes, a zero byte
// and a 4-byte value; the list ends with six zero bytes.
constexpr size_t kPageBufferSize = 1048576;
constexpr size_t kLargestPageBuffer = 256u * 1048576;
constexpr size_t kEntryBytes = 256 + 1 + 4;
constexpr size_t kPageSlack = 64;

// State of DISP, set by its options; lives until the process ends.
struct DispCommandState {
    CommandFlags flags;
    const char *settings = nullptr;  // -f
    long start = 0;                  // -n
    long count = 1;                  // -c, -m
    std::string expression;          // the index expression (heading line)
    ParmStruct *block = nullptr;
};
DispCommandState gDispCommand;

// State of ABSX: its only flag.
struct AbsxCommandState {
    CommandFlags flags;  // only debug is used
    const char *settings = nullptr;
};
AbsxCommandState gAbsxCommand;

void DispUsage(const char *word) {
    Complain("Usage: %s -f inifile [-n idx-no.] [-c nn] [-m] [-v]\n"
             "       shows indices according to settings in inifile\n"
             "       -c : explicitely call nn lines of output\n"
             "            (verbatim version of '-m')\n"
             "       -n : number of index to start output\n"
             "       -m : multi-line output (inifile: multi=nn)\n"
             "       -t : do html-code transformation\n"
             "       -v : show version-information\n"
             "       -o : use OEM-charset\n"
             "       -d : debugging output\n",
             word);
}

void AbsxUsage(const char *word) {
    Complain("Usage: %s [option] ...\n"
             "       option can be\n"
             "         -f inifile : inifile to read settings from\n"
             "         -v         : show version-information\n"
             "         -d         : debugging output\n",
             word);
}

[[noreturn]] void DispFail(uint16_t operation, uint32_t result) {
    ErrorReply(gDispCommand.expression.c_str(), operation, result, *gDispCommand.block, gDispCommand.flags);
}

void ParseDispOptions(int wordCount, char **words) {
    DispCommandState &s = gDispCommand;
    ResetOptionParsing();
    int c;
    while ((c = getopt(wordCount, words, "+c:df:n:motvV")) != -1) {
        switch (c) {
            case 'c':
                s.count = static_cast<long>(NumberOption(words[0], 'c', nullptr, optarg, kSmallestCount, kLargestPosition, DispUsage));
                break;
            case 'd':
                s.flags.debug = !s.flags.debug;
                break;
            case 'f':
                s.settings = optarg;
                break;
            case 'n':
                s.start = static_cast<long>(NumberOption(words[0], 'n', nullptr, optarg, 0, kLargestPosition, DispUsage));
                break;
            case 'm': {
                // The file of the -f given before this option.
                char value[kSettingSize];
                ReadSetting(s.settings, "multi", "1", value, kSettingSize);
                s.count = static_cast<long>(NumberOption(words[0], 0, "multi", value, kSmallestCount, kLargestPosition, DispUsage));
                break;
            }
            case 'o':
                s.flags.charSet = 0;
                break;
            case 't':
                s.flags.html = true;
                break;
            case 'v':
                s.flags.verbose = true;
                break;
            case 'V':
                WriteRevision(kDispRevision);
                break;
            default:
                UnknownOption(words[0], c, DispUsage);
        }
    }
    if (s.settings == nullptr) UsageExit(words[0], DispUsage);
}

// Writes the entries of the list in `page` (at most `size` bytes): text,
// zero byte, 32-bit value; the list ends with an entry whose text is empty.
void WriteEntries(const char *page, size_t size, long start, const CommandFlags &flags) {
    size_t at = 0;
    for (long i = 0; at < size && page[at] != '\0'; ++i) {
        const size_t length = strnlen(page + at, size - at);
        if (size - at < length + 1 + 4) break;  // a torn entry at the end
        int32_t value;
        std::memcpy(&value, page + at + length + 1, sizeof value);
        const std::string prefix = std::to_string(value) + " ";
        WriteRecord("IDX", static_cast<int64_t>(start) + i, prefix.c_str(), page + at, length, flags);
        at += length + 1 + 4;
    }
}

// The bytes CmdDisplay1 may write for the window first..last of a list of
// `lines` lines: the entries that exist in the window, and the end mark.
size_t PageBytes(uint32_t first, uint32_t last, uint32_t lines) {
    const uint32_t low = std::min(first, last);
    const uint32_t high = std::max(first, last);
    const uint64_t window = uint64_t{high} - low + 1;
    const uint64_t present = low < lines ? uint64_t{lines} - low : 0;
    const uint64_t entries = std::min(window, present);
    return static_cast<size_t>(entries * kEntryBytes + kPageSlack);
}

void ListEntries(uint32_t listHandle, uint32_t lines) {
    DispCommandState &s = gDispCommand;
    WriteLine(s.expression.c_str());
    WriteLine(std::to_string(lines).c_str());
    WriteLine(std::to_string(s.start).c_str());
    WriteLine(std::to_string(s.count).c_str());

    // A negative count lists every entry from the start to the end of the
    // index, as SHOW shows every hit.
    long count = s.count;
    if (count < 0 || static_cast<long long>(s.start) + count >= static_cast<long long>(lines)) {
        count = static_cast<long>(static_cast<long long>(lines) - s.start);
    }
    const uint32_t first = static_cast<uint32_t>(s.start);
    const uint32_t last = static_cast<uint32_t>(static_cast<long long>(s.start) + count - 1);

    // A page larger than the usual buffer gets a larger one; one larger than
    // the library could ever hand out in one call is refused.
    const size_t need = PageBytes(first, last, lines);
    OutputBuffer page;
    if (need > kLargestPageBuffer || !page.Allocate(std::max(need, kPageBufferSize))) {
        ParmStruct refused{};
        refused.us[0] = need > kLargestPageBuffer ? RT_2ManyRecs : RT_MemShort;
        ErrorReply(s.expression.c_str(), CmdDisplay1, ReturnError, refused, s.flags);
    }
    *s.block = ParmStruct{};
    s.block->ptr[0] = page.data();
    s.block->ul[0] = listHandle;
    s.block->ul[1] = first;
    s.block->ul[2] = last;
    const uint32_t result = CallLibrary(CmdDisplay1, "CmdDisplay1", s.block, s.flags);
    if (result != 0) DispFail(CmdDisplay1, result);
    WriteEntries(page.data(), page.size(), s.start, s.flags);
}

void ParseAbsxOptions(int wordCount, char **words) {
    AbsxCommandState &s = gAbsxCommand;
    ResetOptionParsing();
    int c;
    while ((c = getopt(wordCount, words, "+df:n:mtv")) != -1) {
        switch (c) {
            case 'd':
                s.flags.debug = !s.flags.debug;
                break;
            case 'f':
                s.settings = optarg;
                break;
            case 'v':
                WriteRevision(kAbsxRevision);
                break;
            default:
                UnknownOption(words[0], c, AbsxUsage);  // also n, m and t
        }
    }
    if (s.settings == nullptr) UsageExit(words[0], AbsxUsage);
}

}  // namespace

void DispMain(int wordCount, char **words) {
    // Each run starts from the initial state, also when one process serves
    // more than one line (tests, fuzzing).
    gDispCommand = DispCommandState{};
    DispCommandState &s = gDispCommand;
    ParseDispOptions(wordCount, words);

    ReadCharsetSetting(s.settings, s.flags);
    char database[kSettingSize];
    ReadSetting(s.settings, "qvdb", "", database, kSettingSize);
    static ParmStruct block;
    s.block = &block;
    uint32_t result = OpenDatabase(database, s.block, s.flags, "");
    if (result != 0) DispFail(CmdInit, result);

    char expression[kSettingSize + 2];
    ReadSetting(s.settings, "qvidx", "*", expression, kSettingSize);
    if (std::strcmp(expression, "*") != 0) std::strcat(expression, "=*");
    s.expression = expression;

    std::string key = ToLibraryText(expression, s.flags, expression);
    *s.block = ParmStruct{};
    s.block->ptr[0] = key.data();
    result = CallLibrary(CmdDisplay0, "CmdDisplay0", s.block, s.flags);
    if (result != 0) DispFail(CmdDisplay0, result);
    ListEntries(s.block->ul[0], s.block->ul[1]);

    *s.block = ParmStruct{};
    result = CallLibrary(CmdExit, "CmdExit", s.block, s.flags);
    if (result != 0) DispFail(CmdExit, result);
}

void AbsIdxMain(int wordCount, char **words) {
    // Each run starts from the initial state, also when one process serves
    // more than one line (tests, fuzzing).
    gAbsxCommand = AbsxCommandState{};
    AbsxCommandState &s = gAbsxCommand;
    ParseAbsxOptions(wordCount, words);

    char database[kSettingSize];
    char jumpKey[kSettingSize];
    ReadSetting(s.settings, "qvdb", "", database, kSettingSize);
    ReadSetting(s.settings, "jumpkey", "", jumpKey, kSettingSize);
    WriteLine(database);
    WriteLine(jumpKey);

    // None of the three results is checked: a database that cannot be
    // opened makes CmdDisplay0 refuse without touching the cleared block,
    // and the position written is 0.
    ReadCharsetSetting(s.settings, s.flags);
    ParmStruct block{};
    OpenDatabase(database, &block, s.flags, nullptr);
    std::string key = ToLibraryText(jumpKey, s.flags, nullptr);
    block = ParmStruct{};
    block.ptr[0] = key.data();
    CallLibrary(CmdDisplay0, "CmdDisplay0", &block, s.flags);
    WriteLine(std::to_string(static_cast<int32_t>(block.ul[5])).c_str());
    block = ParmStruct{};
    CallLibrary(CmdExit, "CmdExit", &block, s.flags);
}

}  // namespace rt::server
