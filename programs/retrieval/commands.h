// commands.h - the sub-commands of retrieval. Each takes its arguments
// (after the sub-command's name) and returns the exit status.
#ifndef RT_CLI_COMMANDS_H
#define RT_CLI_COMMANDS_H

namespace cli {

// Exit statuses, the habits of grep.
enum Status { kFound = 0, kNothing = 1, kUsage = 2, kDatabase = 3 };

int Search(int argc, char **argv);
int Show(int argc, char **argv);
int Browse(int argc, char **argv);
int Info(int argc, char **argv);
int Build(int argc, char **argv, const char *self);

}  // namespace cli

#endif  // RT_CLI_COMMANDS_H
