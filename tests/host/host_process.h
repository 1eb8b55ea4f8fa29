// host_process.h - the built retrieval-host as a peer: started with one end
// of a socket pair on its standard input and output (its line) and its
// standard error in a file, while this process opens its own line on the
// other end and plays the terminal. Optionally a relay stands between the
// two ends: then the test holds both the terminal's far end and the host's.
#ifndef RT_TESTS_HOST_HOST_PROCESS_H
#define RT_TESTS_HOST_HOST_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/line.h"
#include "host/link.h"
#include "platform/hooks.h"

namespace rt::test {

class HostProcess {
public:
    // Another host program (such as odd-host) and options before the
    // folder; to be set before Start.
    void Use(const std::string &program, std::vector<std::string> options) {
        program_ = program;
        options_ = std::move(options);
    }

    // Starts `retrieval-host --line-second=ms dir`. With `relay` the
    // terminal's line and the host's line are two socket pairs whose inner
    // ends are relayFromTerminal() and relayToHost(). The terminal's line
    // second is terminalMs (0: the host's): a longer one keeps a slow start
    // of the host (sanitizers, a busy machine) from looking like silence.
    bool Start(const std::string &dir, uint32_t lineSecondMs, bool relay = false, uint32_t terminalMs = 0) {
        // A peer that went away must fail a write, not end the test.
        signal(SIGPIPE, SIG_IGN);
        int a[2], h[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, a) != 0) return false;
        if (relay) {
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, h) != 0) return false;
        } else {
            h[0] = a[1];
            h[1] = a[1];
        }
        char errName[] = "/tmp/rt-host-err-XXXXXX";
        const int err = mkstemp(errName);
        if (err < 0) return false;
        errFile_ = errName;
        const std::string second = "--line-second=" + std::to_string(lineSecondMs);
        std::vector<std::string> words = {program_, second};
        words.insert(words.end(), options_.begin(), options_.end());
        words.push_back(dir);
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(h[1], 0);
            dup2(h[1], 1);
            dup2(err, 2);
            for (int fd = 3; fd < 256; ++fd) close(fd);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(err);
        close(h[1]);
        terminal_ = a[0];
        if (relay) {
            fromTerminal_ = a[1];
            toHost_ = h[0];
        }
        // The host's own start (exec, sanitizer set-up, loading) is no part
        // of any time-out under test: wait until its line is open.
        if (!WaitLineOpen(20000)) return false;
        SetLineSecond(terminalMs != 0 ? terminalMs : lineSecondMs);
        ComUseDescriptors(terminal_, terminal_);
        ComInit("terminal");
        SetStationType(kStationTerminal);
        SetXMITVersion(kVersion256);
        LinkReset();
        LinkOpen();
        // The link's settings as at process start: other tests of this
        // program leave them changed (a disconnection sets both time-outs to 1).
        gLink.thistimeout = 3;
        gLink.minTimeout = 5;
        gLink.maxTimeout = 15;
        SetAnswerMode(1);
        SetBlockSize(kPortHandle, 0);
        gLink.mode = 0;
        gCallbacks.cancelcom = 0;
        return pid_ > 0;
    }

    // Waits up to ms for the host to end; its exit status, or -1 (the host
    // is then killed).
    int Wait(int ms = 10000) {
        if (pid_ <= 0) return status_;
        for (int waited = 0; waited <= ms; waited += 5) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return status_;
            }
            usleep(5000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return status_ = -1;
    }

    // Closes the terminal's line: the host sees a hang-up.
    void HangUp() {
        ComExit(kPortHandle);
        CloseFd(terminal_);
        CloseFd(fromTerminal_);
    }

    std::string Stderr() const {
        std::ifstream in(errFile_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    int relayFromTerminal() const { return fromTerminal_; }
    int relayToHost() const { return toHost_; }

    ~HostProcess() {
        HangUp();
        CloseFd(toHost_);
        if (pid_ > 0) Wait(5000);
        if (!errFile_.empty()) unlink(errFile_.c_str());
        ComUseDescriptors(0, 1);
        SetLineSecond(1000);
        SetXMITVersion(kVersion256);
        LinkReset();
        gCallbacks.cancelcom = 0;
    }

private:
    // True once the host opened its line: its descriptor 0 turned
    // non-blocking. False when it ended first or ms passed.
    bool WaitLineOpen(int ms) {
        const std::string info = "/proc/" + std::to_string(pid_) + "/fdinfo/0";
        for (int waited = 0; waited <= ms; waited += 2) {
            std::ifstream in(info);
            std::string key;
            unsigned long flags = 0;
            while (in >> key) {
                if (key == "flags:" && (in >> std::oct >> flags)) break;
            }
            if (flags & O_NONBLOCK) return true;
            int st = 0;
            if (!in.is_open() && waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return false;
            }
            usleep(2000);
        }
        return false;
    }
    static void CloseFd(int &fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    std::string program_ = RT_BIN_DIR "/retrieval-host";
    std::vector<std::string> options_;
    pid_t pid_ = -1;
    int status_ = -1;
    int terminal_ = -1, fromTerminal_ = -1, toHost_ = -1;
    std::string errFile_;
};

}  // namespace rt::test

#endif  // RT_TESTS_HOST_HOST_PROCESS_H
