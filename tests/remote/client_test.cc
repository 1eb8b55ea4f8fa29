// retrieval-remote as a user runs it: against retrieval-host started by
// --via directly, and through socat on loopback TCP; search, index, files
// both ways, help and usage errors.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/profile.h"
#include "support/fixture_db.h"
#include "support/handdb.h"

namespace rt {
namespace {

// Both programs are taken from the build's binary folder by absolute path, so the tests run the
// programs just built.
const std::string kRemote = RT_BIN_DIR "/retrieval-remote";
const std::string kHost = RT_BIN_DIR "/retrieval-host";

struct Outcome {
    // Stays -1, with empty output, when popen fails.
    int status = -1;
    std::string out;
};

// Runs a shell command in `dir`; standard output is returned, standard
// error goes to the test's log.
Outcome Shell(const std::string &dir, const std::string &command) {
    Outcome r;
    // The cd makes relative names such as up.txt resolve in the work folder, and timeout 30 ends a
    // hung client or host so that a test fails instead of blocking.
    const std::string line = "cd '" + dir + "' && timeout 30 " + command;
    FILE *p = popen(line.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // A normal exit gives its code, which is timeout's 124 when the limit was reached; death by a
    // signal gives -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class RemoteClient : public ::testing::Test {
protected:
    // Each test gets a fresh database of three records: beta is in two titles, Smith wrote two and
    // Jones one. In the profile, SOURCE (outbox) is where --get reads and DESTINATION (inbox) is
    // where --put writes, both under the database folder, as the checks below show.
    void SetUp() override {
        db_ = test::MakeFixtureDb(
            "TI: Alpha and Beta\nAU: Smith\n\nTI: Gamma rays\nAU: Jones\n\nTI: Beta decay\nAU: Smith\n",
            {"TI=TI:words", "AU=AU"});
        ASSERT_TRUE(db_->ok()) << db_->error;
        const std::string ini = db_->Path("retrieve.ini");
        WritePrivateProfileString("SOURCE", "PATH", "outbox", ini.c_str());
        WritePrivateProfileString("DESTINATION", "PATH", "inbox", ini.c_str());
        std::filesystem::create_directory(db_->Path("outbox"));
        std::filesystem::create_directory(db_->Path("inbox"));
    }
    // The inner single quotes keep the host program and the database folder together as the one
    // argument of --via.
    std::string Via() const { return "--via '" + kHost + " " + db_->dir + "'"; }
    std::unique_ptr<test::FixtureDb> db_;
    test::TempFolder work_;
};

TEST_F(RemoteClient, SearchIndexAndFilesThroughAPipe) {
    // -n 1 asks for one document, so only DOC 0 is shown though the heading reports 2 hits. The 16
    // bytes are "TI=beta\n" (8), "2 hits\n" (7) and the first "<" of the document marker.
    Outcome r = Shell(work_.path(), kRemote + " " + Via() + " -n 1 " + db_->name + " TI=beta");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 16), "TI=beta\n2 hits\n<");
    EXPECT_NE(r.out.find("<!--DOC 0-->\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("<!--DOC 1-->"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Alpha and Beta"), std::string::npos) << r.out;

    r = Shell(work_.path(), kRemote + " " + Via() + " --index AU " + db_->name + " j");
    EXPECT_EQ(r.status, 0);
    // The listing starts at the first AU key from j and runs on past it: Jones with one record,
    // Smith with two.
    EXPECT_EQ(r.out, "AU=j\n2 lines\nJones\t1\nSmith\t2\n");

    handdb::WriteFile(work_.File("up.txt"), "to the host\n");
    r = Shell(work_.path(), kRemote + " " + Via() + " --put up.txt " + db_->name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(handdb::ReadFile(db_->Path("inbox/up.txt")), "to the host\n");
    handdb::WriteFile(db_->Path("outbox/down.txt"), "from the host\n");
    r = Shell(work_.path(), kRemote + " " + Via() + " --get down.txt " + db_->name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(handdb::ReadFile(work_.File("down.txt")), "from the host\n");

    // 2,047 bytes of every value: the host's blocks cut escapes at their
    // ends, the client joins them.
    std::string all(2047, '\0');
    // Byte i is i*5 plus i/256, cut to eight bits: 0, 5, 10 and on to 255 at i=51, then 4 at i=52;
    // at i=256 the pattern shifts by one and starts at 1.
    for (size_t i = 0; i < all.size(); ++i) all[i] = char(i * 5 + i / 256);
    handdb::WriteFile(db_->Path("outbox/all.bin"), all);
    r = Shell(work_.path(), kRemote + " " + Via() + " --get all.bin " + db_->name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(handdb::ReadFile(work_.File("all.bin")), all);

    // Failures: an unknown database, a file that is not there, a bad query.
    EXPECT_EQ(Shell(work_.path(), kRemote + " " + Via() + " nodb TI=beta").status, 2);
    // Failures that reach the host exit with 2; usage errors, in HelpVersionAndUsage, exit with 1.
    EXPECT_EQ(Shell(work_.path(), kRemote + " " + Via() + " --get missing " + db_->name).status, 2);
    EXPECT_EQ(Shell(work_.path(), kRemote + " " + Via() + " " + db_->name + " 'TI=(('").status, 2);
}

// A host whose counts cannot be right: the client says so and fails
// instead of printing them.
TEST_F(RemoteClient, ImpossibleIndexCountFromTheHostIsAFailure) {
    const std::string odd = RT_BIN_DIR "/odd-host";
    // odd-host is started with --index-lines; each case pairs that announced count with the
    // client's expected status and output, and only the real count, 2, passes.
    const struct {
        const char *lines;
        int status;
        const char *out;
    } cases[] = {
        {"4294967295", 2, ""},
        {"3", 2, ""},  // more lines than the prefix has keys
        {"2", 0, "AU=j\n2 lines\nJones\t1\nSmith\t2\n"},
    };
    for (const auto &c : cases) {
        // The 2>/dev/null inside the quotes belongs to the --via command and silences the odd
        // host; the one after j silences the client.
        const std::string via = "--via '" + odd + " --index-lines=" + c.lines + " " + db_->dir + " 2>/dev/null'";
        const Outcome r = Shell(work_.path(), kRemote + " " + via + " --index AU " + db_->name + " j 2>/dev/null");
        EXPECT_EQ(r.status, c.status) << c.lines;
        EXPECT_EQ(r.out, c.out) << c.lines;
    }
}

TEST_F(RemoteClient, HelpVersionAndUsage) {
    Outcome r = Shell(work_.path(), kRemote + " --help");
    EXPECT_EQ(r.status, 0);
    // The help text must name each option and both ways of reaching a host, socat and ssh.
    for (const char *word : {"--via", "--index", "--put", "--get", "socat", "ssh"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    r = Shell(work_.path(), kRemote + " --version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "retrieval-remote 1.0.0\n");
    // Status 1 marks a usage error: no --via, then --via without a database, then --put followed
    // by a query.
    EXPECT_EQ(Shell(work_.path(), kRemote + " t TI=x 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(work_.path(), kRemote + " " + Via() + " 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(work_.path(), kRemote + " " + Via() + " --put a t TI=x 2>/dev/null").status, 1);
}

// Texts typed and shown are UTF-8; the database is in Windows-1252. A
// character that set lacks is refused before anything is searched.
TEST(RemoteClientUtf8, TypedAndShownInUtf8) {
    auto db = test::MakeFixtureDb("TI: Caf\xC3\xA9 cr\xC3\xA8me\nAU: M\xC3\xBCller\n", {"TI=TI:words", "AU=AU"});
    ASSERT_TRUE(db->ok()) << db->error;
    test::TempFolder work;
    const std::string run = kRemote + " --via '" + kHost + " " + db->dir + "' ";
    Outcome r = Shell(work.path(), run + db->name + " 'TI=caf\xC3\xA9'");
    EXPECT_EQ(r.status, 0);
    // The 15 bytes are "TI=caf" (6), the two-byte character, a newline, "1 hit" (5) and a newline;
    // one hit is written in the singular.
    EXPECT_EQ(r.out.substr(0, 15), "TI=caf\xC3\xA9\n1 hit\n") << r.out;
    EXPECT_NE(r.out.find("Caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << r.out;
    r = Shell(work.path(), run + "--index AU " + db->name + " 'M\xC3\xBC'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("M\xC3\xBCller\t1\n"), std::string::npos) << r.out;
    // Status 2 with empty output: the key is refused before any heading is written.
    r = Shell(work.path(), run + db->name + " 'TI=\xE2\x98\x83' 2>/dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

// A free loopback port: bound once by this process and released again.
int FreePort() {
    // The address is zeroed, so port 0 lets the kernel choose a free port; getsockname then reads
    // which one it chose.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    // Closing frees the port for socat to bind next; -1 reports failure, and the test asserts a
    // positive port.
    close(s);
    return ntohs(a.sin_port);
}

// A successful connect shows that something already accepts on the port; used to wait for socat.
bool Listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

TEST_F(RemoteClient, ThroughSocatOnLoopback) {
    if (system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
    const int port = FreePort();
    ASSERT_GT(port, 0);
    // With fork, socat gives each accepted connection its own host process, so the search and the
    // --put below each run against a separate host.
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string exec = "EXEC:" + kHost + " " + db_->dir;
    const pid_t socat = fork();
    if (socat == 0) {
        // execlp searches PATH for socat; if it cannot start, the child leaves with 127 through
        // _exit, skipping the test framework's exit handlers.
        execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Polls every 10 ms for at most 200 tries, about 2 s; if socat never listens, the runs below
    // fail their expectations instead.
    for (int i = 0; i < 200 && !Listening(port); ++i) usleep(10000);
    // On the client's side socat joins its standard input and output, given as -, to the TCP
    // connection.
    const std::string via = "--via 'socat - TCP:127.0.0.1:" + std::to_string(port) + "'";
    Outcome r = Shell(work_.path(), kRemote + " " + via + " " + db_->name + " AU=smith");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("AU=smith\n2 hits\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<!--DOC 1-->"), std::string::npos) << r.out;
    handdb::WriteFile(work_.File("tcp.bin"), std::string(5000, '\xff'));
    r = Shell(work_.path(), kRemote + " " + via + " --put tcp.bin " + db_->name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(handdb::ReadFile(db_->Path("inbox/tcp.bin")), std::string(5000, '\xff'));
    // socat is stopped and reaped so that it neither keeps the port nor outlives the test.
    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
}

}  // namespace
}  // namespace rt
