// End-to-end tests of retrieval-server's start-up and command line: each
// test starts the real program as a gateway does and checks everything it
// writes and its exit status.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace {

using rt::test::RunServer;
using rt::test::ServerOptions;
using rt::test::ServerRun;

std::string Words(const std::string &first, int more) {
    std::string line = first;
    for (int i = 0; i < more; ++i) line += " w";
    return line + "\n";
}

struct LineCase {
    const char *what;
    bool sendLine;
    std::string line;
    std::string out;
};

TEST(ServerCommandLine, AnswersWithoutASubCommand) {
    const LineCase cases[] = {
        {"end of input", false, "", "OK\nNOP\n"},
        {"empty line", true, "\n", "OK\nNOP\n"},
        {"empty line without newline", true, "", "OK\nNOP\n"},
        {"blanks only", true, "     \n", "OK\nNOP\n"},
        {"blanks, tabs and a carriage return", true, "  \t \r\n", "OK\nNOP\n"},
        {"unknown word", true, "HELLO world\n", "OK\nUnknown Command\n"},
        {"lower-case command word", true, "debg\n", "OK\nUnknown Command\n"},
        {"mixed-case command word", true, "Debg\n", "OK\nUnknown Command\n"},
        {"three letters of a command word", true, "DEB\n", "OK\nUnknown Command\n"},
        {"word of a later sub-command not built here", true, "XYZW -f x\n", "OK\nUnknown Command\n"},
    };
    for (const LineCase &c : cases) {
        const ServerRun run = RunServer(c.sendLine ? std::optional<std::string>(c.line) : std::nullopt);
        EXPECT_EQ(c.out, run.out) << c.what;
        EXPECT_EQ(0, run.status) << c.what;
        EXPECT_EQ("", run.err) << c.what;
    }
}

// The DEBG answer between its "SUBPROCESS: argc" line and "DONE".
std::string SubprocessPart(const std::string &out) {
    const size_t at = out.find("SUBPROCESS: argc\t");
    return at == std::string::npos ? "" : out.substr(at);
}

TEST(ServerDebug, PrintsTheEnvironmentAndTheWordsOfTheLine) {
    const ServerRun run = RunServer("DEBG\n");
    EXPECT_EQ(0, run.status);
    EXPECT_TRUE(run.sawOk);
    const std::string program = RT_BIN_DIR "/retrieval-server";
    const std::string head = "OK\nSERVER: dir\t" RT_BIN_DIR "\nSERVER: argc\t1\nSERVER: argv\n\t" + program +
                             "\nSERVER: envp\n";
    EXPECT_EQ(head, run.out.substr(0, head.size()));
    EXPECT_NE(std::string::npos, run.out.find("\n\tPATH="));
    EXPECT_EQ("SUBPROCESS: argc\t1\nSUBPROCESS: argv\n\tDEBG\nDONE\n", SubprocessPart(run.out));
}

// Only the credential-free CGI variables (and TMP, TEMP) show their values;
// every other value is masked, whatever its name, in the same line format.
TEST(ServerDebug, ShowsOnlyCredentialFreeValues) {
    ServerOptions options;
    options.env = {"DB_PASSWORD=hunter2",
                   "HTTP_COOKIE=sid=42",
                   "MYSQL_PWD=pw1",
                   "DATABASE_URL=postgres://u:pw2@h/db",
                   "HTTP_PROXY=http://u:pw3@proxy:3128",
                   "SMTP_PW=pw4",
                   "LDAP_BINDPW=pw5",
                   "QUERY_STRING=token=pw6",
                   "HTTP_AUTHORIZATION=Basic cHc3",
                   "PLAIN_SETTING=pw8",
                   "GATEWAY_INTERFACE=CGI/1.1",
                   "SERVER_NAME=example.org",
                   "REQUEST_METHOD=GET",
                   "SCRIPT_NAME=/cgi-bin/q",
                   "PATH_INFO=/x",
                   "CONTENT_TYPE=text/plain",
                   "CONTENT_LENGTH=12",
                   "TMP=/tmp"};
    const ServerRun run = RunServer("DEBG\n", options);
    EXPECT_EQ(0, run.status);
    for (const char *name : {"DB_PASSWORD", "HTTP_COOKIE", "MYSQL_PWD", "DATABASE_URL", "HTTP_PROXY", "SMTP_PW",
                             "LDAP_BINDPW", "QUERY_STRING", "HTTP_AUTHORIZATION", "PLAIN_SETTING", "PATH"}) {
        EXPECT_NE(std::string::npos, run.out.find("\n\t" + std::string(name) + "=********\n")) << name;
    }
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(std::string::npos, run.out.find("pw" + std::to_string(i))) << i;
    }
    EXPECT_EQ(std::string::npos, run.out.find("hunter2"));
    EXPECT_EQ(std::string::npos, run.out.find("cHc3"));
    for (const char *entry : {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_NAME=example.org", "REQUEST_METHOD=GET",
                              "SCRIPT_NAME=/cgi-bin/q", "PATH_INFO=/x", "CONTENT_TYPE=text/plain",
                              "CONTENT_LENGTH=12", "TMP=/tmp"}) {
        EXPECT_NE(std::string::npos, run.out.find("\n\t" + std::string(entry) + "\n")) << entry;
    }
}

TEST(ServerDebug, SplitsTheLineIntoWords) {
    const LineCase cases[] = {
        {"two more words", true, "DEBG a b\n", "SUBPROCESS: argc\t3\nSUBPROCESS: argv\n\tDEBG\n\ta\n\tb\nDONE\n"},
        {"runs of blanks and leading blanks", true, "   DEBG    a  \n",
         "SUBPROCESS: argc\t2\nSUBPROCESS: argv\n\tDEBG\n\ta\nDONE\n"},
        {"tab inside a word", true, "DEBG a\tb\n", "SUBPROCESS: argc\t2\nSUBPROCESS: argv\n\tDEBG\n\ta\tb\nDONE\n"},
        {"trailing blanks, tab and carriage return", true, "DEBG x \t \r\n",
         "SUBPROCESS: argc\t2\nSUBPROCESS: argv\n\tDEBG\n\tx\nDONE\n"},
        {"longer command word", true, "DEBGALL\n", "SUBPROCESS: argc\t1\nSUBPROCESS: argv\n\tDEBGALL\nDONE\n"},
        {"no newline at the end", true, "DEBG z", "SUBPROCESS: argc\t2\nSUBPROCESS: argv\n\tDEBG\n\tz\nDONE\n"},
    };
    for (const LineCase &c : cases) {
        const ServerRun run = RunServer(c.line);
        EXPECT_EQ(0, run.status) << c.what;
        EXPECT_EQ(c.out, SubprocessPart(run.out)) << c.what;
    }
}

// A line of up to 255 characters runs; a longer one is refused whole with
// the usage text, so that no option at its end is lost.
TEST(ServerCommandLine, LinesOverTheLimitAreRefusedWhole) {
    const std::string fits = "DEBG " + std::string(250, 'x');
    for (const char *end : {"", "\n", "\r\n"}) {
        const ServerRun run = RunServer(fits + end);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ("SUBPROCESS: argc\t2\nSUBPROCESS: argv\n\tDEBG\n\t" + std::string(250, 'x') + "\nDONE\n",
                  SubprocessPart(run.out));
    }
    for (const std::string &line : {fits + "y", fits + "y\n", fits + " -t -v\n", "DEBG " + std::string(5000, 'x')}) {
        const ServerRun run = RunServer(line);
        EXPECT_EQ(1, run.status) << line.size();
        EXPECT_EQ("OK\n", run.out) << line.size();
        EXPECT_NE(std::string::npos, run.err.find("usage:")) << line.size();
        EXPECT_NE(std::string::npos, run.err.find(": the command line is longer than 255 characters\n"))
            << line.size();
    }
}

TEST(ServerCommandLine, NinetyEightWordsFitNinetyNineGiveTheUsageText) {
    const ServerRun fits = RunServer(Words("DEBG", 97));
    EXPECT_EQ(0, fits.status);
    EXPECT_EQ(0u, SubprocessPart(fits.out).rfind("SUBPROCESS: argc\t98\n", 0));

    for (const std::string &line : {Words("DEBG", 98), Words("DEBG", 125), Words("X", 125)}) {
        const ServerRun over = RunServer(line);
        EXPECT_EQ(1, over.status);
        EXPECT_EQ("OK\n", over.out);
        EXPECT_NE(std::string::npos, over.err.find("usage:"));
        EXPECT_NE(std::string::npos, over.err.find(": the command line has more than 98 words\n"));
    }
}

TEST(ServerStartUp, WorkingDirectory) {
    const std::string tmp = ::testing::TempDir();
    char resolved[4096];
    ASSERT_NE(nullptr, realpath(tmp.c_str(), resolved));
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string dir;
    } cases[] = {
        {"the one argument names it", {resolved}, resolved},
        {"a missing directory falls back to the program's", {"/no/such/directory"}, RT_BIN_DIR},
        {"two arguments: the program's", {resolved, resolved}, RT_BIN_DIR},
        {"no argument: the program's", {}, RT_BIN_DIR},
    };
    for (const Case &c : cases) {
        ServerOptions options;
        options.args = c.args;
        options.workDir = "/";
        const ServerRun run = RunServer("DEBG\n", options);
        EXPECT_EQ(0, run.status) << c.what;
        EXPECT_EQ(0u, run.out.rfind("OK\nSERVER: dir\t" + c.dir + "\n", 0)) << c.what << "\n" << run.out;
        EXPECT_NE(std::string::npos, run.out.find("SERVER: argc\t" + std::to_string(c.args.size() + 1) + "\n"))
            << c.what;
    }
}

}  // namespace
