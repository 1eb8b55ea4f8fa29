// A server ended from outside in the middle of a long answer leaves nothing
// in its temporary folder: each test starts the real server as a gateway
// does, reads the start of a SHOW answer far larger than a pipe holds (so
// the server is still writing, blocked on the full pipe), then ends it with
// a signal, or closes the pipe so that it gets SIGPIPE, and checks TMP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server_db.h"

namespace {

using rt::test::FolderEntries;
using rt::test::MakeFixtureDb;
using rt::test::ServerDb;

// 600 documents of about 2 KB each, every one with the word "haus".
std::string ManyRecords() {
    std::string records;
    const std::string filler(2000, 'x');
    for (int i = 0; i < 600; ++i) records += "TI: Haus " + std::to_string(i) + "\nNO: " + filler + "\n\n";
    return records;
}

class KilledServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerDb(MakeFixtureDb(ManyRecords(), {"TI=TI:words"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

    // Starts SHOW of all hits and reads until a document has begun, so that
    // the database is open and the answer under way. Returns the pid; the
    // read end of the server's output stays in *out.
    static pid_t StartLongShow(int *out) {
        const std::string settings = server_->Settings({"qvdb=t", "fields=TI", "TI=haus"});
        int in[2], pipeOut[2];
        if (pipe(in) != 0 || pipe(pipeOut) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(pipeOut[1], 1);
            close(in[0]);
            close(in[1]);
            close(pipeOut[0]);
            close(pipeOut[1]);
            setenv("TMP", server_->tmp().c_str(), 1);
            unsetenv("TEMP");
            signal(SIGPIPE, SIG_DFL);
            const std::string program = RT_BIN_DIR "/retrieval-server";
            execl(program.c_str(), program.c_str(), server_->db().dir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(pipeOut[1]);
        const std::string line = "SHOW -f " + settings + " -c -1\n";
        if (write(in[1], line.data(), line.size()) != ssize_t(line.size())) return -1;
        close(in[1]);
        std::string seen;
        char buf[4096];
        while (seen.find("<!--DOC 1-->") == std::string::npos) {
            const ssize_t n = read(pipeOut[0], buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, size_t(n));
        }
        EXPECT_NE(std::string::npos, seen.find("<!--DOC 1-->")) << seen.substr(0, 200);
        *out = pipeOut[0];
        return pid;
    }

    static ServerDb *server_;
};
ServerDb *KilledServer::server_ = nullptr;

TEST_F(KilledServer, LeavesNoTemporaryFileWhateverSignalEndsIt) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL, SIGPIPE}) {
        int out = -1;
        const pid_t pid = StartLongShow(&out);
        ASSERT_GT(pid, 0);
        if (sig == SIGPIPE) {
            // The reader goes away: the server's next write raises SIGPIPE.
            close(out);
        } else {
            ASSERT_EQ(0, kill(pid, sig)) << sig;
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0)) << sig;
        if (sig != SIGPIPE) close(out);
        EXPECT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(sig, WTERMSIG(status));
        }
        EXPECT_EQ(std::vector<std::string>{}, FolderEntries(server_->tmp())) << "signal " << sig;
    }
}

}  // namespace
