// retrieval-host behind the transports the README names, run for real:
// socat accepting connections on a local socket and starting one host per
// connection, and a pair of named pipes. host-probe is the terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/fixture_db.h"

namespace rt {
namespace {

// The script is wrapped in single quotes, so it must not contain any itself. The output is
// discarded. The function returns the shell's exit status, or -1 when the shell did not exit
// normally.
int Shell(const std::string &script) {
    const int st = std::system(("/bin/sh -c '" + script + "' >/dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        // A database of two records, indexed under TI, built with record version 2.
        db_ = test::MakeFixtureDb("TI: Alpha and Beta\n\nTI: Gamma\n\n", {"TI=TI:words"},
                                  [](build::BuildDesc &d) { d.recordVersion = 2; });
        ASSERT_TRUE(db_->ok()) << db_->error;
    }
    std::string Host() const { return std::string(RT_BIN_DIR) + "/retrieval-host " + db_->dir; }
    std::string Probe() const { return std::string(RT_BIN_DIR) + "/host-probe " + db_->name + " TI=beta"; }

    std::unique_ptr<test::FixtureDb> db_;
    test::TempFolder tmp_;
};

TEST_F(Transport, SocatStartsOneHostPerConnection) {
    if (Shell("command -v socat") != 0) GTEST_SKIP() << "socat is not installed";
    const std::string sock = tmp_.File("host.sock");
    // With fork, socat starts a new host for each accepted connection. The script polls up to ten
    // times, 50 ms apart, for the socket to appear, then runs two probes in turn and stops the
    // listener. It exits with 1 if either probe failed.
    const std::string script = "socat UNIX-LISTEN:" + sock + ",fork EXEC:\"" + Host() + "\" & s=$!; " +
                               "for i in 1 2 3 4 5 6 7 8 9 10; do [ -S " + sock + " ] && break; sleep 0.05; done; " +
                               "r=0; for i in 1 2; do socat EXEC:\"" + Probe() + "\" UNIX-CONNECT:" + sock +
                               " || r=1; done; kill $s; exit $r";
    EXPECT_EQ(Shell(script), 0);
}

TEST_F(Transport, NamedPipePair) {
    const std::string up = tmp_.File("up"), down = tmp_.File("down");
    // Opening a FIFO blocks until its other end is opened. The host opens up first and the probe
    // also opens up first, so the two opens meet instead of deadlocking. Both exit statuses must
    // be 0.
    const std::string script = "mkfifo " + up + " " + down + "; " + Host() + " <" + up + " >" + down + " & " +
                               Probe() + " >" + up + " <" + down + "; p=$?; wait; h=$?; [ $p = 0 ] && [ $h = 0 ]";
    EXPECT_EQ(Shell(script), 0);
}

}  // namespace
}  // namespace rt
