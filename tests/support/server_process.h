// server_process.h - runs the built retrieval-server the way a web gateway
// does: start it with pipes on standard input, output and error, wait for
// its "OK" line, write one command line, close its input, read everything
// it writes and collect its exit status.
#ifndef RT_TESTS_SERVER_PROCESS_H
#define RT_TESTS_SERVER_PROCESS_H

#include <optional>
#include <string>
#include <vector>

namespace rt::test {

struct ServerRun {
    bool sawOk = false;     // the first line written was "OK"
    std::string out;        // all of standard output, "OK" line included
    std::string err;        // all of standard error
    int status = -1;        // exit status, or -1 when the server did not exit normally
};

struct ServerOptions {
    std::vector<std::string> args;       // program arguments after argv[0]
    std::string workDir;                 // directory to start in (empty: the test's own)
    std::vector<std::string> env;        // extra "NAME=value" entries
    std::vector<std::string> unsetEnv;   // names removed from the environment
    std::string program;                 // empty: RT_BIN_DIR "/retrieval-server"
    bool mergeErr = false;               // standard error into the output, as 2>&1
};

// Runs the server; `line` is written after "OK" (std::nullopt: nothing is
// written, the input is just closed). Gives up after ten seconds, killing
// the server, so a hanging server fails the test instead of blocking it.
ServerRun RunServer(const std::optional<std::string> &line, const ServerOptions &options = {});

}  // namespace rt::test

#endif  // RT_TESTS_SERVER_PROCESS_H
