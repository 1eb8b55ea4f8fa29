// The host cannot be turned against its own files nor held by a partner:
// profile operations from the line reach only the folder of profile files
// kept for terminals, and a connection that sends no whole command is given
// up after the idle time-out. Both on the built retrieval-host.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/message.h"
#include "host_process.h"
#include "platform/profile.h"
#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using test::HostProcess;

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One profile call over the line; the host's us[0] (and the value read).
uint16_t Profile(uint32_t op, const char *file, const char *section, const char *key, const char *value,
                 std::string *read = nullptr) {
    char out[300] = {};
    ParmStruct p{};
    p.ptr[0] = const_cast<char *>(section);
    p.ptr[1] = const_cast<char *>(key);
    p.ptr[2] = const_cast<char *>(value);
    const bool db = op == CmdGetPPSDB || op == CmdWritePPSDB;
    if (!db) p.ptr[3] = const_cast<char *>(file);
    if (op == CmdGetPPS) p.ptr[4] = out;
    if (op == CmdGetPPSDB) p.ptr[3] = out;
    p.us[1] = 200;
    if (SendCmdParams(kPortHandle, op, &p) != 1) return 0xFFFF;
    uint32_t got = 0;
    int received = -1;
    if (ReceiveReturnParams(kPortHandle, &got, &p, &received) != 1 || received != 0) return 0xFFFE;
    if (read != nullptr) *read = out;
    return p.us[0];
}

uint16_t Open(const std::string &name) {
    ParmStruct p{};
    p.ptr[0] = const_cast<char *>(name.c_str());
    p.us[0] = 1;
    static char words[] = "OR\0AND\0NOT\0TO\0$\0?\0";
    p.ptr[2] = words;
    p.ul[2] = 19;
    if (SendCmdParams(kPortHandle, CmdInit, &p) != 1) return 0xFFFF;
    uint32_t got = 0;
    int received = -1;
    if (ReceiveReturnParams(kPortHandle, &got, &p, &received) != 1) return 0xFFFE;
    return p.us[0];
}

TEST(HostProfiles, LineReachesOnlyTheProfileFolderForTerminals) {
    auto db = test::MakeFixtureDb("TI: Alpha\n\n", {"TI=TI:words"});
    ASSERT_TRUE(db->ok()) << db->error;
    const std::string ini = db->Path("retrieve.ini");
    const std::string dbIni = db->name + ".ini", dbDoc = db->name + ".doc";
    const std::string before = ReadAll(db->Path(dbIni)), beforeDoc = ReadAll(db->Path(dbDoc));
    const std::string beforeRetrieve = ReadAll(ini);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(mkdir(db->Path("terminals").c_str(), 0755), 0);
    ASSERT_EQ(symlink(db->Path(dbIni).c_str(), db->Path("terminals/link.ini").c_str()), 0);
    ASSERT_EQ(link(db->Path(dbIni).c_str(), db->Path("terminals/hard.ini").c_str()), 0);

    {
        // Without a folder for terminals every profile call is refused,
        // above all the one that would make /etc/passwd the document file.
        HostProcess host;
        ASSERT_TRUE(host.Start(db->dir, 1000));
        EXPECT_EQ(Profile(CmdWritePPS, dbIni.c_str(), "KAVEL", "DOCFILE", "/etc/passwd"), RT_IllPara);
        EXPECT_EQ(Profile(CmdWritePPS, "terminal.ini", "S", "k", "v"), RT_IllPara);
        EXPECT_EQ(Profile(CmdGetPPS, "terminal.ini", "S", "k", "d"), RT_IllPara);
        EXPECT_EQ(Open(db->name), 0);
        EXPECT_EQ(Open(db->name), 0);
    }
    // The folder is the database folder: refused as well.
    ASSERT_EQ(WritePrivateProfileString("HOST", "PROFILES", ".", ini.c_str()), 0);
    {
        HostProcess host;
        ASSERT_TRUE(host.Start(db->dir, 1000));
        EXPECT_EQ(Profile(CmdWritePPS, dbIni.c_str(), "KAVEL", "DOCFILE", "/etc/passwd"), RT_IllPara);
        EXPECT_EQ(Profile(CmdWritePPS, "terminal.ini", "S", "k", "v"), RT_IllPara);
    }
    EXPECT_FALSE(access(db->Path("terminal.ini").c_str(), F_OK) == 0);

    ASSERT_EQ(WritePrivateProfileString("HOST", "PROFILES", "terminals", ini.c_str()), 0);
    const std::string configured = ReadAll(ini);
    {
        HostProcess host;
        ASSERT_TRUE(host.Start(db->dir, 1000));
        EXPECT_EQ(Open(db->name), 0);
        struct Case {
            uint32_t op;
            const char *file;
            uint16_t code;
        } cases[] = {
            {CmdWritePPS, dbIni.c_str(), 0},   // a new file of that name among the terminals' files
            {CmdWritePPS, dbDoc.c_str(), RT_IllPara},
            {CmdWritePPS, "../retrieve.ini", RT_IllPara},
            {CmdWritePPS, "/etc/passwd", RT_IllPara},
            {CmdWritePPS, ".hidden.ini", RT_IllPara},
            {CmdWritePPS, "link.ini", RT_IllPara},
            {CmdWritePPS, "hard.ini", RT_IllPara},
            {CmdGetPPS, "hard.ini", RT_IllPara},
            {CmdWritePPSDB, nullptr, RT_IllPara},
            {CmdGetPPSDB, nullptr, RT_IllPara},
            {CmdWritePPS, "terminal.ini", 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.op << " " << (c.file ? c.file : "(db)"));
            EXPECT_EQ(Profile(c.op, c.file, "KAVEL", "DOCFILE", "/etc/passwd"), c.code);
        }
        std::string value;
        EXPECT_EQ(Profile(CmdGetPPS, "terminal.ini", "KAVEL", "DOCFILE", "none", &value), 0);
        EXPECT_EQ(value, "/etc/passwd");
    }
    // The writes that were taken went into the terminals' folder only.
    EXPECT_EQ(ReadAll(db->Path("terminals/terminal.ini")), "[KAVEL]\nDOCFILE=/etc/passwd\n");
    EXPECT_EQ(ReadAll(db->Path("terminals/" + dbIni)), "[KAVEL]\nDOCFILE=/etc/passwd\n");
    EXPECT_EQ(ReadAll(db->Path(dbIni)), before);
    EXPECT_EQ(ReadAll(db->Path(dbDoc)), beforeDoc);
    EXPECT_EQ(ReadAll(ini), configured);
    EXPECT_NE(configured, beforeRetrieve);
    // The next session opens the database as before.
    HostProcess next;
    ASSERT_TRUE(next.Start(db->dir, 1000));
    EXPECT_EQ(Open(db->name), 0);
}

// A partner on a socket that sends a piece of input (or nothing) and keeps
// the connection open: the host must end by itself.
struct QuietPartner {
    pid_t pid = -1;
    int fd = -1;
    std::string errFile;
};

QuietPartner StartQuiet(const std::string &dir, const std::string &input) {
    QuietPartner q;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return q;
    char errName[] = "/tmp/rt-idle-err-XXXXXX";
    const int err = mkstemp(errName);
    q.errFile = errName;
    const std::string program = RT_BIN_DIR "/retrieval-host";
    q.pid = fork();
    if (q.pid == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        dup2(err, 2);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        execl(program.c_str(), program.c_str(), "--line-second=50", "--idle-timeout=4", dir.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(err);
    close(sv[1]);
    q.fd = sv[0];
    if (!input.empty() && write(q.fd, input.data(), input.size()) != ssize_t(input.size())) q.fd = -1;
    return q;
}

TEST(HostIdle, QuietConnectionsEndAfterTheIdleTimeOut) {
    signal(SIGPIPE, SIG_IGN);
    auto db = test::MakeFixtureDb("TI: Alpha\n\n", {"TI=TI:words"});
    ASSERT_TRUE(db->ok()) << db->error;
    struct Case {
        std::string input;
        int status;
        const char *log;
    } cases[] = {
        {"", 1, "no whole command for 4 seconds"},
        {"!", 1, "no whole command for 4 seconds"},
        {"!1234512", 1, "no whole command for 4 seconds"},
        {"a", 1, "no whole command for 4 seconds"},
        {"%", 0, "the terminal gave it up"},
    };
    std::vector<QuietPartner> partners;
    for (const Case &c : cases) partners.push_back(StartQuiet(db->dir, c.input));
    // All of them end within a few idle times (4 line seconds of 50 ms);
    // without the idle time-out none would.
    for (size_t i = 0; i < partners.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "input '" << cases[i].input << "'");
        QuietPartner &q = partners[i];
        ASSERT_GT(q.pid, 0);
        ASSERT_GE(q.fd, 0);
        int st = 0, waited = 0;
        while (waitpid(q.pid, &st, WNOHANG) != q.pid && waited < 10000) {
            usleep(10000);
            waited += 10;
        }
        if (waited >= 10000) {
            kill(q.pid, SIGKILL);
            waitpid(q.pid, &st, 0);
            ADD_FAILURE() << "the host is still waiting";
        }
        EXPECT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), cases[i].status);
        const std::string err = ReadAll(q.errFile);
        EXPECT_NE(err.find(cases[i].log), std::string::npos) << err;
        // A host that gives up says so on the line with '%'.
        char buf[256];
        std::string line;
        pollfd p{q.fd, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t r = read(q.fd, buf, sizeof buf);
            if (r <= 0) break;
            line.append(buf, size_t(r));
        }
        EXPECT_EQ(line.find('%') != std::string::npos, cases[i].status == 1) << line;
        close(q.fd);
        unlink(q.errFile.c_str());
    }
}

}  // namespace
}  // namespace rt
