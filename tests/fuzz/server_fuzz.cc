// Fuzz target: the command server's command line and settings file, run in
// process through the server's own functions. The input is a command line
// (up to the first line feed; "@" stands for the settings file's path) and
// the settings file (the rest). The line is read and split as the server
// does and handed to its sub-command, which answers on standard output
// (sent to /dev/null). The server's exits are turned into exceptions
// (-Wl,--wrap=exit), so a run ends where the server would end.
// What must hold: a line over the limit is never run; the words are the
// blank-separated pieces of the line; every run ends with status 0 or 1;
// and after every run the database is closed (a search then finds no open
// database), so that nothing a run opened outlives it.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fuzz_common.h"
#include "server.h"

extern char **environ;

namespace rt::server {
ProcessArgs gProcess;
}

namespace {

struct ExitCalled {
    int status;
};

std::string gSettings;

// The words a line must split into: the pieces between blanks.
std::vector<std::string> ExpectedWords(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        const size_t e = line.find(' ', i);
        words.push_back(line.substr(i, e == std::string::npos ? std::string::npos : e - i));
        i = e == std::string::npos ? line.size() : e;
    }
    return words;
}

int Run(const std::string &input) {
    std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    if (in == nullptr) return 0;
    static char line[rt::server::kMaxLineChars + 1];
    const rt::server::LineRead read = rt::server::ReadCommandLine(in, line);
    std::fclose(in);
    if (read == rt::server::LineRead::TooLong) {
        // Refused: the part before the line end is longer than the limit.
        const size_t end = input.find('\n');
        const std::string first = input.substr(0, end);
        FUZZ_CHECK(first.size() > rt::server::kMaxLineChars, long(first.size()));
        return 1;
    }
    if (read == rt::server::LineRead::Empty) return 0;
    FUZZ_CHECK(std::strlen(line) <= rt::server::kMaxLineChars);
    const std::string copy = line;
    static char *words[rt::server::kMaxWords + 1];
    const int count = rt::server::SplitWords(line, words);
    const std::vector<std::string> expected = ExpectedWords(copy);
    if (count < 0) {
        FUZZ_CHECK(expected.size() > size_t(rt::server::kMaxWords), long(expected.size()));
        return 1;
    }
    FUZZ_CHECK(size_t(count) == expected.size(), count, long(expected.size()));
    for (int i = 0; i < count; ++i) FUZZ_CHECK(expected[size_t(i)] == words[i], i);
    FUZZ_CHECK(words[count] == nullptr);
    if (count == 0) return 0;

    // Full reinitialisation of getopt: no state of an earlier run is kept.
    optind = 0;
    static char dummyWord[] = "x";
    char *dummy[] = {dummyWord, nullptr};
    getopt(1, dummy, "");

    struct {
        const char *word;
        rt::server::SubCommandMain run;
    } const table[] = {{"DEBG", rt::server::DebugMain},
                       {"SHOW", rt::server::ShowMain},
                       {"DISP", rt::server::DispMain},
                       {"ABSX", rt::server::AbsIdxMain}};
    for (const auto &c : table) {
        if (std::strncmp(words[0], c.word, 4) == 0) {
            c.run(count, words);
            return 0;
        }
    }
    return 0;
}

}  // namespace

// The server's exits end the run, not the process. Outside a run (libFuzzer
// itself ending the process) exit is the real one: an exception there would
// end the process as a crash.
static bool gInRun = false;
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
    std::fflush(stdout);
    if (!gInRun) __real_exit(status);
    throw ExitCalled{status};
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    const std::string dir = rt::fuzz::EnterFuzzDb(false, 3);
    gSettings = dir + "/s.ini";
    rt::server::gProcess = rt::server::ProcessArgs{*argc, *argv, environ};
    // The answers go nowhere. The server's messages on standard error are
    // left to libFuzzer's -close_fd_mask=2 (scripts/fuzz.sh), which keeps its
    // own and the sanitizers' reports visible.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const size_t end = raw.find('\n');
    std::string line = raw.substr(0, end);
    const std::string settings = end == std::string::npos ? std::string() : raw.substr(end + 1);
    std::ofstream(gSettings, std::ios::binary | std::ios::trunc) << settings;
    for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + gSettings.size()))
        line.replace(at, 1, gSettings);

    int status = 0;
    gInRun = true;
    try {
        status = Run(line + "\n");
    } catch (const ExitCalled &e) {
        status = e.status;
    }
    gInRun = false;
    FUZZ_CHECK(status == 0 || status == 1, status);

    // The database is closed after every run.
    ParmStruct b{};
    static char query[] = "haus";
    b.ptr[0] = query;
    const uint32_t rc = RTFunction(RT_SERVICE_RETRIEVAL, CmdFind, &b);
    FUZZ_CHECK(rc != 0, rc);
    return 0;
}
