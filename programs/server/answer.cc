// answer.cc - options, settings, traced library calls, record framing and
// the error reply of the sub-commands (see answer.h).
#include "answer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html.h"
#include "retrieval/detail.h"
#include "utf8_edge.h"
#include "platform/profile.h"

namespace rt::server {

void ResetOptionParsing() {
    optind = 1;
    opterr = 0;
}

void ReadSetting(const char *file, const char *key, const char *def, char *buffer, int size) {
    if (size <= 0) return;
    if (file == nullptr) {
        std::memset(buffer, 0, static_cast<size_t>(size));
        std::snprintf(buffer, static_cast<size_t>(size), "%s", def);
        return;
    }
    GetPrivateProfileString("all", key, def, buffer, size, file);
}

void Complain(const char *format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void UsageExit(const char *word, void (*usage)(const char *word)) {
    usage(word);
    std::fflush(stdout);
    std::exit(1);
}

void UnknownOption(const char *word, int c, void (*usage)(const char *word)) {
    Complain("%s: unknown option '%c'\n", word, c);
    UsageExit(word, usage);
}

long long NumberOption(const char *word, int option, const char *what, const char *value, long long min,
                       long long max, void (*usage)(const char *word)) {
    errno = 0;
    char *end = nullptr;
    const long long number = std::strtoll(value, &end, 10);
    if (end != value && *end == '\0' && errno == 0 && number >= min && number <= max) return number;
    if (option != 0) {
        Complain("%s: -%c %s: not a whole number from %lld to %lld\n", word, option, value, min, max);
    } else {
        Complain("%s: %s=%s: not a whole number from %lld to %lld\n", word, what, value, min, max);
    }
    UsageExit(word, usage);
}

void WriteRevision(const char *line) {
    Complain("%s\n", line);
}

uint32_t CallLibrary(uint16_t operation, const char *title, ParmStruct *block, const CommandFlags &flags) {
    if (!flags.debug) return RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
    const std::string heading = std::string(title) + ":\n";
    DumpParmStruct(heading.c_str(), block);
    const uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
    std::printf("returns %d\n", static_cast<int>(result));
    DumpParmStruct(nullptr, block);
    return result;
}

void WriteLine(const char *text) {
    std::string line = text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void WriteRecord(const char *marker, int64_t number, const char *prefix, const char *text, size_t n,
                 const CommandFlags &flags) {
    char head[64];
    std::snprintf(head, sizeof head, "<!--%s %lld-->\n", marker, static_cast<long long>(number));
    std::string out = head;
    if (prefix != nullptr) out += prefix;
    out.reserve(out.size() + (flags.html || flags.utf8 ? n * 2 : n) + 1);
    AppendRecordText(out, text, n, flags);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void ErrorReply(const char *heading, uint16_t operation, uint32_t serviceResult, const ParmStruct &block,
                const CommandFlags &flags) {
    WriteLine(heading != nullptr ? heading : "");
    // A plug-in that was refused or could not be loaded is named on
    // standard error, where the gateway keeps its log; the verbose line
    // stays exactly as GetVerboseError makes it, since gateways parse it.
    if (block.us[0] == RT_LibNotLoaded || block.us[0] == RT_FctNotInLib) {
        Complain("plug-in %s\n", RTGetErrorDetail());
    }
    if (flags.verbose) {
        // GetVerboseError calls the library itself; the text is copied
        // before anything else calls it.
        const std::string text = GetVerboseError(operation, static_cast<int>(serviceResult), block.us[0], 1);
        WriteLine("-1");
        WriteLine("-1");
        WriteLine("-1");
        WriteLine(text.c_str());
    } else {
        WriteLine("0");
        WriteLine("0");
        WriteLine("0");
    }
    // Close the database (harmless when none is open) so that the
    // temporary files of this run are removed.
    ParmStruct exitBlock{};
    CallLibrary(CmdExit, "CmdExit", &exitBlock, flags);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace rt::server
