// main.cc - start-up and dispatch of retrieval-server.
//
// A parent process (typically a web gateway) starts the server once per
// request: the server moves to its working directory, writes "OK" so that
// the parent knows it is ready, reads exactly one command line from
// standard input, runs the sub-command named by the line's first word and
// ends. Exit status 0 after a normal end (also after "NOP" and "Unknown
// Command"), 1 after a usage text or an error reply.
//
// "--help" and "--version" are taken as such only as the first argument,
// before anything is written; any other first argument is the
// directory (a directory of that name is reached as ./--help).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "answer.h"
#include "cmdline.h"
#include "server.h"

namespace rt::server {

ProcessArgs gProcess;

namespace {

struct SubCommand {
    const char *word;  // compared over its four characters, case-sensitively
    SubCommandMain run;
};

// Tried in this order; the rest of the first word after four characters is
// not looked at.
const SubCommand kSubCommands[] = {
    {"DEBG", DebugMain},
    {"SHOW", ShowMain},
    {"DISP", DispMain},
    {"ABSX", AbsIdxMain},
};

const char kHelp[] =
    "usage: retrieval-server [DIRECTORY]\n"
    "       retrieval-server --help | --version\n"
    "\n"
    "Answers one request of a web gateway: changes into DIRECTORY (default: the\n"
    "program's own folder), where retrieve.ini names the databases, writes OK,\n"
    "reads one command line of at most 255 characters from standard input,\n"
    "writes the answer on standard output and ends.\n"
    "\n"
    "Commands:\n"
    "  SHOW -f FILE [-n START] [-c COUNT | -m] [-l | -p FIELDS] [-t] [-s] [-v] [-o] [-d] [-V]\n"
    "                       search the prefixes of FILE's section [all], write documents\n"
    "  DISP -f FILE [-n START] [-c COUNT | -m] [-t] [-v] [-o] [-d] [-V]\n"
    "                       write a page of index entries\n"
    "  ABSX -f FILE [-d] [-v]\n"
    "                       write the position of a key in its index\n"
    "  DEBG                 write the server's directory, arguments and environment\n"
    "\n"
    "Exit status: 0 after an answer, 1 after a usage text or an error reply.\n"
    "See retrieval-server(1).\n";

// Says why the command line is refused, then gives the usage text.
[[noreturn]] void Usage(const char *reason) {
    Complain("%s: %s\n", gProcess.argc > 0 ? gProcess.argv[0] : "retrieval-server", reason);
    Complain("usage: %s [directory]\n"
             "Writes OK, then reads one command line of at most %d words and %d characters\n"
             "from standard input:\n"
             "  DEBG                 print the server's environment\n"
             "  SHOW -f file [...]   search and write documents\n"
             "  DISP -f file [...]   write a page of index entries\n"
             "  ABSX -f file [...]   write the position of a key in its index\n",
             gProcess.argc > 0 ? gProcess.argv[0] : "retrieval-server", kMaxWords,
             int(kMaxLineChars));
    std::fflush(stdout);
    std::exit(1);
}

// Moves to the working directory: the one named by the only program
// argument, else the directory of the program's own path. The library
// reads retrieve.ini from there.
void go_home() {
    if (gProcess.argc == 2 && chdir(gProcess.argv[1]) == 0) return;
    if (gProcess.argc < 1 || gProcess.argv[0] == nullptr) return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s", gProcess.argv[0]);
    if (char *slash = std::strrchr(path, '/'); slash != nullptr) *slash = '\0';
    // The outcome is not checked: the server then runs where it was started.
    if (chdir(path) != 0) return;
}

[[noreturn]] void Nop() {
    std::printf("NOP\n");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

}  // namespace rt::server

int main(int argc, char **argv, char **envp) {
    using namespace rt::server;
    gProcess = ProcessArgs{argc, argv, envp};
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("retrieval-server %s\n", RT_VERSION);
        return 0;
    }

    // Standard input is read unbuffered, so that nothing after the command
    // line is taken from the parent. The answer goes through a full buffer:
    // written piece by piece, its system calls cost more than the search on
    // a small database. "OK" is flushed before the line is read, messages on
    // standard error flush the answer first (Complain), and exit flushes
    // the rest.
    static char answerBuffer[1 << 16];
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stdout, answerBuffer, _IOFBF, sizeof answerBuffer);
    static char tmpEntry[] = "TMP=/tmp";
    if (std::getenv("TMP") == nullptr) putenv(tmpEntry);

    go_home();

    std::printf("OK\n");
    std::fflush(stdout);

    // A line over the limit is refused whole: running the part that fits
    // would drop options at its end.
    static char line[kMaxLineChars + 1];
    LineRead read = ReadCommandLine(stdin, line);
    char reason[80];
    if (read == LineRead::TooLong) {
        std::snprintf(reason, sizeof reason, "the command line is longer than %d characters", int(kMaxLineChars));
        Usage(reason);
    }
    if (read == LineRead::Empty) Nop();

    // A line with more words than the table holds is answered with the
    // usage text instead of being split further.
    static char *words[kMaxWords + 1];
    int wordCount = SplitWords(line, words);
    if (wordCount < 0) {
        std::snprintf(reason, sizeof reason, "the command line has more than %d words", kMaxWords);
        Usage(reason);
    }
    if (wordCount == 0) Nop();

    bool known = false;
    for (const SubCommand &command : kSubCommands) {
        if (std::strncmp(words[0], command.word, 4) == 0) {
            command.run(wordCount, words);
            known = true;
            break;
        }
    }
    if (!known) std::printf("Unknown Command\n");
    std::fflush(stdout);
    return 0;
}
