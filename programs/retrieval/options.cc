// options.cc - option reading and failure reports (see options.h).
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace cli {

namespace {

// Accepts only a plain decimal from 0 to 4294967295: an empty text, trailing characters, a leading
// '-' or a value that overflows leave *out unchanged and return false.
bool ReadCount(const char *text, uint32_t *out) {
    char *end = nullptr;
    // strtoull sets errno only on overflow, so an old value would otherwise fail a good number.
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 10);
    if (end == text || *end != 0 || errno != 0 || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *out = uint32_t(v);
    return true;
}

}  // namespace

bool ReadOptions(int argc, char **argv, const char *allowed, Options *out) {
    static const option kLong[] = {
        {"json", no_argument, nullptr, 'j'},         {"jsonl", no_argument, nullptr, 'l'},
        {"limit", required_argument, nullptr, 'n'},  {"offset", required_argument, nullptr, 'o'},
        {"fields", required_argument, nullptr, 'f'}, {"sort", required_argument, nullptr, 's'},
        {"syntax", required_argument, nullptr, 'y'}, {"help", no_argument, nullptr, 'h'},
        {"field", required_argument, nullptr, 'd'},
        {nullptr, 0, nullptr, 0},
    };
    const char *command = argv[0];
    // getopt prints nothing; every failure gets the command's own message through UsageError.
    opterr = 0;
    // Parsing restarts at word 1 because argv[0] is the sub-command, not the program.
    optind = 1;
    int c;
    // The leading ':' makes a missing value come back as ':' instead of '?', so the two failures
    // get different messages; only -n, -f and -h have short forms.
    while ((c = getopt_long(argc, argv, ":n:f:h", kLong, nullptr)) != -1) {
        // --help wins at once for every command, whatever `allowed` says and whatever words
        // follow.
        if (c == 'h') {
            out->help = true;
            return true;
        }
        const char *option = argv[optind - 1];
        // An option getopt knows but `allowed` does not name, such as --sort given to show, is
        // reported as unknown.
        if (c == '?' || (c != ':' && std::strchr(allowed, c) == nullptr)) {
            UsageError(command, std::string("unknown option ") + option);
            return false;
        }
        if (c == ':') {
            UsageError(command, std::string("option ") + option + " needs a value");
            return false;
        }
        switch (c) {
            case 'j': out->json = true; break;
            case 'l': out->jsonl = true; break;
            case 'n':
                if (!ReadCount(optarg, &out->limit)) {
                    UsageError(command, std::string("--limit wants a number, not \"") + optarg + "\"");
                    return false;
                }
                // Tells an explicit --limit 0 (count only) from no --limit at all, which limit
                // alone cannot.
                out->limitGiven = true;
                break;
            case 'o':
                if (!ReadCount(optarg, &out->offset)) {
                    UsageError(command, std::string("--offset wants a number, not \"") + optarg + "\"");
                    return false;
                }
                break;
            case 'f': out->fields = optarg; break;
            case 's': out->sort = optarg; break;
            case 'd': out->field = optarg; break;
            // Only the two exact words are accepted; a later --syntax overrides an earlier one.
            case 'y':
                if (std::strcmp(optarg, "native") == 0) {
                    out->native = true;
                } else if (std::strcmp(optarg, "plain") == 0) {
                    out->native = false;
                } else {
                    UsageError(command, std::string("--syntax is plain or native, not \"") + optarg + "\"");
                    return false;
                }
                break;
        }
    }
    // Words left after getopt_long are the operands, including everything after "--".
    for (int i = optind; i < argc; ++i) out->args.push_back(argv[i]);
    return true;
}

// Only an error of kind Database maps to kDatabase; every other kind counts as a usage or query
// error.
int Report(const char *command, const Error &err) {
    std::fprintf(stderr, "retrieval %s: %s\n", command, err.message.c_str());
    return err.kind == Error::Database ? kDatabase : kUsage;
}

// Always returns kUsage; ReadOptions ignores that value and returns false instead.
int UsageError(const char *command, const std::string &message) {
    std::fprintf(stderr, "retrieval %s: %s (see retrieval %s --help)\n", command, message.c_str(), command);
    return kUsage;
}

}  // namespace cli
