// main.cc - retrieval, the command for people: git-style sub-commands
// (search, show, browse, info, build) over the library, with readable or
// JSON output in UTF-8 and grep's exit statuses.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "usage.h"

namespace {

// Runs sub-command argv[0] with its arguments.
int Run(int argc, char **argv) {
    const char *command = argv[0];
    if (std::strcmp(command, "search") == 0) return cli::Search(argc, argv);
    if (std::strcmp(command, "show") == 0) return cli::Show(argc, argv);
    if (std::strcmp(command, "browse") == 0) return cli::Browse(argc, argv);
    if (std::strcmp(command, "info") == 0) return cli::Info(argc, argv);
    if (std::strcmp(command, "build") == 0) return cli::Build(argc, argv, "/proc/self/exe");
    std::fprintf(stderr, "retrieval: unknown command \"%s\" (see retrieval --help)\n", command);
    return cli::kUsage;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(cli::kMainHelp, stderr);
        return cli::kUsage;
    }
    const char *first = argv[1];
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
        std::printf("retrieval %s\n", RT_VERSION);
        return 0;
    }
    if (std::strcmp(first, "help") == 0 && argc >= 3) {
        // "retrieval help search" is "retrieval search --help".
        char help[] = "--help";
        char *args[] = {argv[2], help, nullptr};
        return Run(2, args);
    }
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
        std::fputs(cli::kMainHelp, stdout);
        return 0;
    }
    return Run(argc - 1, argv + 1);
}
