// server.h - shared declarations of the command server.
//
// The server reads one command line, splits it into words and hands the
// word count and word table to the sub-command named by the first word, in
// the manner of a program's argument count and vector (word 0 is the
// command word). A sub-command either returns (the server then ends with
// status 0) or ends the process itself with status 1. A new sub-command is
// one row of the table kSubCommands in main.cc (its four-letter word and its
// function) and its declaration here.
#ifndef RT_SERVER_SERVER_H
#define RT_SERVER_SERVER_H

namespace rt::server {

// The program's own arguments and environment as main received them. Set
// once at start-up, read by go_home and DEBG; lives until the process ends.
struct ProcessArgs {
    int argc = 0;
    char **argv = nullptr;
    char **envp = nullptr;
};
extern ProcessArgs gProcess;

// A sub-command: the word count and the word table of the command line.
using SubCommandMain = void (*)(int wordCount, char **words);

// DEBG: prints the server's environment (debug.cc).
void DebugMain(int wordCount, char **words);

// SHOW: searches per prefix and writes the documents found (show.cc).
void ShowMain(int wordCount, char **words);

// DISP: writes a page of index entries from a key on (index_cmds.cc).
void DispMain(int wordCount, char **words);

// ABSX: writes the position of a key's line in its index (index_cmds.cc).
void AbsIdxMain(int wordCount, char **words);

}  // namespace rt::server

#endif  // RT_SERVER_SERVER_H
