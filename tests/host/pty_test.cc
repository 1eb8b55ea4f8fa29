// retrieval-host on a pty, as behind a getty or a dialler: it puts the line
// into raw mode while it serves and gives the settings back when the
// session ends, by CmdExit or by a hang-up of the far end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/link.h"
#include "host/message.h"
#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

class PtyHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios t{};
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        t.c_lflag |= ICANON | ECHO | ISIG;
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
        const std::string program = RT_BIN_DIR "/retrieval-host";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(slave_, 0);
            dup2(slave_, 1);
            for (int fd = 3; fd < 256; ++fd) close(fd);
            execl(program.c_str(), program.c_str(), "--line-second=10", tmp_.path().c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (master_ >= 0) close(master_);
        if (pid_ > 0) Wait();
        close(slave_);
    }
    int Wait() {
        int st = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            usleep(5000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }
    // The slave's local flags once the host made the line raw (or 5 s passed).
    tcflag_t RawFlags() {
        termios t{};
        for (int i = 0; i < 1000; ++i) {
            tcgetattr(slave_, &t);
            if (!(t.c_lflag & ICANON)) break;
            usleep(5000);
        }
        return t.c_lflag;
    }
    tcflag_t Flags() {
        termios t{};
        tcgetattr(slave_, &t);
        return t.c_lflag;
    }

    test::TempFolder tmp_;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
};

TEST_F(PtyHost, CmdExitEndsTheSessionAndRestoresTheLine) {
    EXPECT_EQ(RawFlags() & (ICANON | ECHO | ISIG), 0u);
    // CmdExit in version 256 as a framed block of converted bytes.
    ParmStruct p{};
    std::vector<uint8_t> msg;
    ASSERT_TRUE(EncodeMessage(CmdExit, &p, kMsgIn, 0, &msg));
    msg.insert(msg.begin(), 'B');
    std::vector<uint8_t> conv(msg.size() * 2);
    uint32_t n = 0;
    hostconvert(uint32_t(msg.size()), msg.data(), conv.data(), &n);
    char head[12];
    snprintf(head, sizeof head, "%05u%05u", unsigned(CheckSum(conv.data(), n)), unsigned(n));
    std::string block = std::string("!") + head + std::string(conv.begin(), conv.begin() + n) + "\"";
    ASSERT_EQ(write(master_, block.data(), block.size()), ssize_t(block.size()));
    // Take the answer block and accept it.
    std::string seen;
    char buf[512];
    while (seen.find('"', seen.find('!') == std::string::npos ? seen.size() : seen.find('!')) == std::string::npos) {
        pollfd pf{master_, POLLIN, 0};
        ASSERT_GT(poll(&pf, 1, 5000), 0) << seen;
        const ssize_t r = read(master_, buf, sizeof buf);
        ASSERT_GT(r, 0);
        seen.append(buf, size_t(r));
    }
    EXPECT_EQ(seen[0], '#');  // the command block was good
    ASSERT_EQ(write(master_, "#", 1), 1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Flags() & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
}

// An idle raw terminal reads as empty, not as ended: the host waits for
// its partner until the far end really goes away.
TEST_F(PtyHost, IdleLineWaitsAndHangUpEndsTheSession) {
    EXPECT_EQ(RawFlags() & (ICANON | ECHO | ISIG), 0u);
    usleep(200 * 1000);
    int st = 0;
    EXPECT_EQ(waitpid(pid_, &st, WNOHANG), 0);
    close(master_);
    master_ = -1;
    EXPECT_EQ(Wait(), 0);
}

}  // namespace
}  // namespace rt
