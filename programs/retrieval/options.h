// options.h - the options of the sub-commands, read with getopt_long, and
// the reporting of failures on standard error.
#ifndef RT_CLI_OPTIONS_H
#define RT_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "database.h"

namespace cli {

struct Options {
    bool json = false, jsonl = false, help = false;
    bool native = false;  // the query language instead of the plain syntax
    uint32_t limit = 0, offset = 0;
    bool limitGiven = false;
    std::string fields, sort, field;
    std::vector<std::string> args;  // the operands
};

// Reads argv (argv[0] the sub-command) with the options that `allowed`
// names: 'j' --json, 'l' --jsonl, 'n' --limit, 'o' --offset, 'f' --fields,
// 's' --sort, 'y' --syntax, 'd' --field. false with a message on standard error.
bool ReadOptions(int argc, char **argv, const char *allowed, Options *out);

// Writes "retrieval COMMAND: message" on standard error and returns the
// exit status of the error's kind.
int Report(const char *command, const Error &err);
int UsageError(const char *command, const std::string &message);

}  // namespace cli

#endif  // RT_CLI_OPTIONS_H
