// Tests of the character line: characters and byte strings in both
// directions, time-outs, hang-up, raw mode on a pty and its restoration,
// the traffic trace, the settings, and the timers.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/line.h"
#include "host/timers.h"
#include "line_pair.h"
#include "platform/protocol.h"

namespace rt {
namespace {

using LineTest = LinePair;

TEST_F(LineTest, EveryByteValueTravelsBothWays) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    ComSetTO(kPortHandle, 1);
    for (int b = 0; b < 128; ++b) EXPECT_EQ(ComPutC(kPortHandle, b), b);
    EXPECT_EQ(ComWrite(kPortHandle, reinterpret_cast<const uint8_t *>(all.data()) + 128, 128), 128);
    EXPECT_EQ(PeerRead(), all);

    PeerWrite(all);
    for (int b = 0; b < 100; ++b) ASSERT_EQ(ComGetC(kPortHandle), b);
    uint8_t rest[200];
    int32_t got = 0;
    while (got < 156) {
        const int32_t n = ComRead(kPortHandle, rest + got, 200 - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rest), 156), all.substr(100));
}

// ComSetTO returns the time-out it replaces, so the first call yields the setting left by the
// fixture's reset (0) and the later call yields 3; the time-out counts in line seconds, 10 ms each
// here.
TEST_F(LineTest, TimeOutZeroIsAPollAndTimeOutsAreLineSeconds) {
    EXPECT_EQ(ComSetTO(kPortHandle, 0), 0u);
    const int64_t t0 = LineNowMs();
    EXPECT_EQ(ComGetC(kPortHandle), -1);
    EXPECT_EQ(ComIsChar(kPortHandle), 0);
    EXPECT_LT(LineNowMs() - t0, 5);

    EXPECT_EQ(ComSetTO(kPortHandle, 3), 0u);
    const int64_t t1 = LineNowMs();
    EXPECT_EQ(ComGetC(kPortHandle), -1);
    uint8_t b;
    EXPECT_EQ(ComRead(kPortHandle, &b, 1), 0);
    const int64_t waited = LineNowMs() - t1;
    // Two reads each wait 3 line seconds of 10 ms, 60 ms in all; 2 ms of slack allow for clock
    // rounding, and 500 ms is a loose upper bound for a busy machine.
    EXPECT_GE(waited, 2 * 30 - 2);
    EXPECT_LT(waited, 500);
    EXPECT_EQ(ComSetTO(kPortHandle, 0), 3u);

    PeerWrite("x");
    EXPECT_EQ(ComIsChar(kPortHandle), 1);
    EXPECT_EQ(ComGetC(kPortHandle), 'x');
    // ComSetHS also hands back the earlier setting: 0 when first set, then the 1 just set.
    EXPECT_EQ(ComSetHS(kPortHandle, 1), 0u);
    EXPECT_EQ(ComSetHS(kPortHandle, 0), 1u);
}

// The counter is volatile sig_atomic_t because the SIGHUP handler writes it while the test reads
// it.
volatile sig_atomic_t gHangups = 0;
void CountHangup(int) { gHangups = gHangups + 1; }

// Bytes sent before the close are still delivered; only the read after them detects the hang-up
// and raises SIGHUP exactly once.
TEST_F(LineTest, HangUpRaisesSigHupAndFailsEveryLaterReadAtOnce) {
    struct sigaction sa {}, old{};
    sa.sa_handler = CountHangup;
    sigaction(SIGHUP, &sa, &old);
    gHangups = 0;
    PeerWrite("ab");
    ClosePeer();
    // 50 line seconds is 500 ms, so the 200 ms bound on the failing reads and write proves they
    // return at once instead of waiting out the time-out.
    ComSetTO(kPortHandle, 50);
    EXPECT_EQ(ComGetC(kPortHandle), 'a');
    EXPECT_EQ(ComGetC(kPortHandle), 'b');
    const int64_t t0 = LineNowMs();
    EXPECT_EQ(ComGetC(kPortHandle), -1);
    EXPECT_TRUE(ComHungUp());
    EXPECT_EQ(ComGetC(kPortHandle), -1);
    EXPECT_EQ(ComPutC(kPortHandle, 'x'), -1);
    EXPECT_LT(LineNowMs() - t0, 200);
    EXPECT_EQ(gHangups, 1);
    sigaction(SIGHUP, &old, nullptr);
}

// ComExit leaves the descriptors open and clears the non-blocking flag it set, so a later ComInit
// can reuse the same pair.
TEST_F(LineTest, ClosingKeepsTheDescriptorsForANewOpening) {
    ComExit(kPortHandle);
    EXPECT_EQ(ComIsActive(), 0);
    EXPECT_NE(fcntl(line_, F_GETFL), -1);
    EXPECT_EQ(fcntl(line_, F_GETFL) & O_NONBLOCK, 0);  // the flags are put back
    ComInit("again");
    EXPECT_EQ(ComIsActive(), 1);
    ComSetTO(kPortHandle, 1);
    ComPutS("hello", kPortHandle);
    EXPECT_EQ(PeerRead(), "hello");
}

TEST_F(LineTest, DrainDropsWhatWaits) {
    PeerWrite(std::string(20000, 'z'));
    // With time-out 0 the read below is only a poll, so -1 shows the drain left nothing of the
    // 20000 bytes.
    ComDrain(kPortHandle);
    ComSetTO(kPortHandle, 0);
    EXPECT_EQ(ComGetC(kPortHandle), -1);
}

// The keyboard is pointed at the line itself: ESCPressed and WaitNSecForESC must report nothing
// and leave the ESC byte for ComGetC.
TEST_F(LineTest, KeyboardOnTheLineNeverTakesItsCharacters) {
    SetKeyboardDescriptor(line_);
    PeerWrite("\x1bz");
    EXPECT_EQ(ESCPressed(), 0);
    EXPECT_EQ(WaitNSecForESC(2), 0);
    ComSetTO(kPortHandle, 10);
    EXPECT_EQ(ComGetC(kPortHandle), 27);
    EXPECT_EQ(ComGetC(kPortHandle), 'z');
    SetKeyboardDescriptor(0);
}

TEST(LinePty, RawWhileOpenAndRestoredAtClose) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    SetLineSecond(10);
    ComUseDescriptors(slave, slave);
    ComInit("pty");
    termios raw{};
    tcgetattr(slave, &raw);
    // ComInit must turn the pty raw: no line editing, echo, signal keys, output processing or
    // CR-to-LF mapping.
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    // A carriage return and a control character arrive untouched.
    ASSERT_EQ(write(master, "\r\x03", 2), 2);
    ComSetTO(kPortHandle, 20);
    // With ICRNL off the carriage return stays '\r', and with ISIG off 0x03 arrives as a byte
    // instead of raising a signal.
    EXPECT_EQ(ComGetC(kPortHandle), '\r');
    EXPECT_EQ(ComGetC(kPortHandle), 3);
    ComExit(kPortHandle);

    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // This test has no fixture, so it puts the global descriptors and line second back itself, as
    // LinePair's TearDown does.
    ComUseDescriptors(0, 1);
    SetLineSecond(1000);
    close(slave);
    close(master);
}

TEST_F(LineTest, TrafficTraceUnderModeBit) {
    char tmpl[] = "/tmp/rt-line-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const auto cwd = std::filesystem::current_path();
    // The trace file PROTOCOL is written to the current directory, so the test works inside a
    // temporary one and returns before removing it.
    std::filesystem::current_path(tmpl);
    std::snprintf(gProtocol.pfname, sizeof gProtocol.pfname, "%s", "trace.pro");
    SetProtokollMode(PROT_ON | PROT_SERIAL);
    ComSetTO(kPortHandle, 1);
    ComWrite(kPortHandle, reinterpret_cast<const uint8_t *>("AB\n"), 3);
    PeerWrite("0123456789abcdefXY");
    uint8_t buf[64];
    int32_t got = 0;
    while (got < 18) got += ComRead(kPortHandle, buf + got, 64 - got);
    ShutdownProtokoll();
    std::ifstream in("PROTOCOL");
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(tmpl);
    const std::string log = ss.str();
    // Each trace line holds hex bytes, two spaces, then the characters with '.' for unprintable
    // ones; the 18 bytes read show up as a line of 16 and a line of 2.
    EXPECT_NE(log.find("ComWrite : 41 42 0a  AB.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ComRead : 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ComRead : 58 59  XY\n"), std::string::npos) << log;
}

TEST(LineSettings, BlockSizeIsAlways78AndModemIsLeftToTheScript) {
    SetComParameter(2, 19200, 7, 'E', 2, 5, 5, 100, 2048, "a.scr", "b.scr");
    // The block size comes out as 78 whatever value was passed; the global settings are reset at
    // the end because later tests read them.
    EXPECT_EQ(gComSettings.blocksize, 78u);
    EXPECT_EQ(gComSettings.baud, 19200);
    EXPECT_EQ(gComSettings.parity, 'E');
    EXPECT_EQ(gComSettings.buffersize, 2048u);
    EXPECT_STREQ(gComSettings.inScript, "a.scr");
    EXPECT_EQ(InitModem(2, 19200, 7, 'E', 2, 5, 5), 1);
    EXPECT_EQ(SetStationType(kStationHost), kStationHost);
    EXPECT_EQ(GetStationType(), kStationHost);
    SetStationType(kStationTerminal);
    gComSettings = ComSettings{};
}

TEST(Timers, ZeroExpiresAtOnceFullTableGivesHandle16) {
    SetLineSecond(10);
    uint16_t h = 99;
    // A zero duration is already over; the first TimeOver also frees the slot, and the second
    // still reports 1 because a free slot counts as expired.
    StartTimer(0, &h);
    ASSERT_LT(h, kTimerCount);
    EXPECT_EQ(TimeOver(h), 1);
    EXPECT_EQ(TimeOver(h), 1);  // freed: a free slot counts as expired

    uint16_t handles[kTimerCount];
    // Filling the table hands out handles 0 to kTimerCount-1 in order; one more request gets
    // kTimerCount itself, which TimeOver treats as expired.
    for (auto &x : handles) StartTimer(1000, &x);
    for (uint16_t i = 0; i < kTimerCount; ++i) EXPECT_EQ(handles[i], i);
    uint16_t extra = 0;
    StartTimer(100, &extra);
    EXPECT_EQ(extra, kTimerCount);
    EXPECT_EQ(TimeOver(extra), 1);
    EXPECT_EQ(TimeOver(handles[3]), 0);
    for (auto x : handles) StopTimer(x);

    // Running until its duration passed: a long one has not, a short one
    // has after a wait longer than it (no bound on how late the check runs).
    StartTimer(1000, &h);
    EXPECT_EQ(TimeOver(h), 0);
    StopTimer(h);
    // 2 line seconds is 20 ms, so sleeping 25 ms must leave the timer expired.
    StartTimer(2, &h);
    usleep(25000);
    EXPECT_EQ(TimeOver(h), 1);
    SetLineSecond(1000);
}

}  // namespace
}  // namespace rt
