// server_process.cc - starts retrieval-server with pipes, as a gateway does.
#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace rt::test {
namespace {

void CloseFd(int &fd) {
    // Setting -1 makes a second close harmless, and poll ignores a negative entry.
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what is available on fd into text; false at end of file.
bool ReadSome(int fd, std::string &text) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read error counts as end of file too.
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

}  // namespace

ServerRun RunServer(const std::optional<std::string> &line, const ServerOptions &options) {
    ServerRun run;
    int in[2], out[2], err[2];
    // If a pipe cannot be made, the default ServerRun comes back and no process is started.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
    const std::string program = options.program.empty() ? std::string(RT_BIN_DIR "/retrieval-server") : options.program;

    // argStore owns the strings, so the pointers in argv stay valid until execv.
    std::vector<std::string> argStore;
    argStore.push_back(program);
    for (const std::string &a : options.args) argStore.push_back(a);
    std::vector<char *> argv;
    for (std::string &a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // With mergeErr, standard error goes into the stdout pipe, so run.err stays empty.
        dup2(options.mergeErr ? out[1] : err[1], 2);
        // The child keeps none of the extra pipe ends, so the server sees end of input once the
        // parent closes toServer.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // 126 marks a failed chdir and 127 a failed execv, and both reach run.status.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        // Unsets run before sets, so a name in both lists ends up set. Each entry is split at its
        // first '='.
        for (const std::string &name : options.unsetEnv) unsetenv(name.c_str());
        for (const std::string &entry : options.env) {
            const size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    // The parent drops the child's write ends, so reads reach end of file once the server exits.
    close(out[1]);
    close(err[1]);
    int toServer = in[1], fromServer = out[0], errServer = err[0];
    // With SIGPIPE ignored, a write to a server that has exited fails instead of ending the test
    // process.
    signal(SIGPIPE, SIG_IGN);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool lineSent = false;
    while (fromServer >= 0 || errServer >= 0) {
        // The line is written only after the first complete output line has arrived, and standard
        // input is closed right after. With no line, the input is closed empty.
        if (!lineSent && run.out.find('\n') != std::string::npos) {
            if (line) {
                const std::string &text = *line;
                size_t done = 0;
                while (done < text.size()) {
                    const ssize_t n = write(toServer, text.data() + done, text.size() - done);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
            }
            CloseFd(toServer);
            lineSent = true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the ten-second deadline the server is killed and the loop stops, keeping whatever
        // output was read.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{fromServer, POLLIN, 0}, {errServer, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) break;
        if (fds[0].revents != 0 && !ReadSome(fromServer, run.out)) {
            CloseFd(fromServer);
            if (!lineSent) {  // ended before any line: the input is closed unused
                CloseFd(toServer);
                lineSent = true;
            }
        }
        if (fds[1].revents != 0 && !ReadSome(errServer, run.err)) CloseFd(errServer);
    }
    CloseFd(toServer);
    CloseFd(fromServer);
    CloseFd(errServer);
    int status = 0;
    waitpid(pid, &status, 0);
    // A server ended by a signal, such as the kill above, leaves run.status unset here.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    // sawOk holds only when the output begins with "OK\n", since rfind at position 0 tests the
    // prefix.
    run.sawOk = run.out.rfind("OK\n", 0) == 0;
    return run;
}

}  // namespace rt::test
