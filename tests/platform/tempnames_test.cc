// Named temporary files and the signals that end a process: a child process
// registers the names of files it made, then is ended by a signal; its names
// must be gone, and it must have ended by that very signal.
#include "platform/tempnames.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scratch.h"

namespace rt {
namespace {

class TempNames : public ScratchDir {};

TEST_F(TempNames, ASignalThatEndsTheProcessRemovesTheNames) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        const std::string kept = Path("kept"), gone = Path("gone"), forgotten = Path("forgotten");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            for (const std::string *p : {&kept, &gone, &forgotten}) std::fclose(std::fopen(p->c_str(), "w"));
            RegisterTempName(gone.c_str());
            RegisterTempName(forgotten.c_str());
            ForgetTempName(forgotten.c_str());
            if (write(ready[1], "r", 1) != 1) _exit(3);
            for (;;) pause();
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
        EXPECT_FALSE(Exists("gone")) << sig;
        EXPECT_TRUE(Exists("kept")) << sig;
        EXPECT_TRUE(Exists("forgotten")) << sig;
        std::remove(kept.c_str());
        std::remove(forgotten.c_str());
    }
}

// A program that handles or ignores a signal itself keeps its disposition.
TEST_F(TempNames, ASignalTheProgramIgnoresIsLeftAlone) {
    const std::string name = Path("stays");
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        std::fclose(std::fopen(name.c_str(), "w"));
        RegisterTempName(name.c_str());
        raise(SIGHUP);
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    EXPECT_TRUE(Exists("stays"));
}

}  // namespace
}  // namespace rt
