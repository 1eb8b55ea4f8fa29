// Protocol log: mode bits, start line, line formats, block dumps.
#include "platform/protocol.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "scratch.h"

namespace rt {
namespace {

// Each test runs in its own working directory with a fresh log state.
class Protocol : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // Clears any log state left behind by earlier tests in the same process.
        ShutdownProtokoll();
    }
    void TearDown() override {
        ShutdownProtokoll();
        EXPECT_EQ(chdir(saved_), 0);
        ScratchDir::TearDown();
    }
    // Writes the LDEBUG setting into retrieve.ini in the working directory, where InitProtokoll
    // reads the mode.
    void Init(const char *ldebug) {
        Write("retrieve.ini", std::string("[OPTION]\nLDEBUG=") + ldebug + "\n");
        InitProtokoll("quorvane.pro");
    }
    std::string Log() {
        // Closing the stream first puts every buffered line on disk before PROTOCOL is read.
        CloseProtocolFile();
        return Read("PROTOCOL");
    }
    char saved_[PATH_MAX];
};

TEST_F(Protocol, ModeFromTheSettings) {
    struct Case {
        const char *ldebug;
        uint32_t mode;
        bool on;
    } cases[] = {{"41", 0x41, true}, {"80001", 0x80001, true}, {"0", 0, false},
                 {"zz", 0, false},   {"40", 0x40, false},      {"fFfF", 0xffff, true}};
    for (const auto &c : cases) {
        ShutdownProtokoll();
        Init(c.ldebug);
        EXPECT_EQ(gProtocol.protokollmode, c.mode) << c.ldebug;
        EXPECT_EQ(gProtocol.protokoll, c.on) << c.ldebug;
        EXPECT_STREQ(gProtocol.pfname, "quorvane.pro");
    }
    ShutdownProtokoll();
    std::filesystem::remove(Path("retrieve.ini"));
    InitProtokoll("x.pro");  // no retrieve.ini at all: mode 0
    EXPECT_EQ(gProtocol.protokollmode, 0u);
}

TEST_F(Protocol, StartLineWhenTheConfiguredFileIsMissing) {
    Init("41");
    // The start line carries a weekday name, the date as dd.mm.yyyy and the time with ".00"
    // hundredths.
    EXPECT_TRUE(
        std::regex_match(Log(), std::regex("Start-Protokoll: [A-Za-z]+ [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}; "
                                           "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.00\n")));
}

TEST_F(Protocol, ExistingConfiguredFileSuppressesStartLineUnlessDeleted) {
    Write("quorvane.pro", "old");
    Init("1");
    EXPECT_TRUE(gProtocol.protokoll);
    // An existing configured file means no start line is written.
    EXPECT_EQ(Log(), "");
    Init("3");  // bit 2 deletes it, so the start line follows
    EXPECT_FALSE(Exists("quorvane.pro"));
    EXPECT_EQ(Log().rfind("Start-Protokoll: ", 0), 0u);
}

// Mode 0 keeps the log off, so not even ErrorFmt with every mask bit creates PROTOCOL.
TEST_F(Protocol, ModeZeroWritesNothing) {
    Init("0");
    ErrorStr("a", "b");
    ErrorFmt(0, "x\n");
    ErrorFmt(0xffffffff, "y\n");
    ErrorThisTime("t");
    EXPECT_FALSE(Exists("PROTOCOL"));
}

TEST_F(Protocol, LineFormats) {
    Write("quorvane.pro", "");  // no start line
    Init("1");
    // UTC makes the fixed timestamp format to the same clock time on every machine; TZ is removed
    // again before the log is compared.
    setenv("TZ", "UTC", 1);
    tzset();
    ErrorTime("RTFunction Beg", 928754321);  // Monday, 7 June 1999, 11:18:41
    // One day earlier checks a second German weekday name, Sonntag.
    ErrorTime("sun", 928754321 - 86400);
    ErrorWord("RTFunc, Dienst", 65535);
    ErrorInt("RTFunc Erg", -3);
    ErrorDWord("d", 4294967295u);
    // Only the low byte is written, in hex: 0x1ab gives "ab".
    ErrorByte("b", 0x1ab);
    ErrorBool("ok", 0);
    // Any non-zero value is written as TRUE.
    ErrorBool("yes", 7);
    ErrorStr("Cmd-Str", "CmdInit");
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(Log(),
              "RTFunction Beg: Montag 07.06.1999; 11:18:41.00\n"
              "sun: Sonntag 06.06.1999; 11:18:41.00\n"
              "RTFunc, Dienst: 65535\n"
              "RTFunc Erg: -3\n"
              "d: 4294967295\n"
              "b: ab\n"
              "ok: FALSE\n"
              "yes: TRUE\n"
              "Cmd-Str: CmdInit\n");
}

TEST_F(Protocol, FmtMaskAndLimits) {
    Write("quorvane.pro", "");
    Init("1");
    // Mask 0x80000 is not in mode 1, so "serial" is dropped. Mask 0 always writes, and mask 0x1
    // matches the mode. ErrorFmt adds no line end of its own.
    ErrorFmt(0x80000, "serial\n");
    ErrorFmt(0, "always %d", 1);
    ErrorFmt(0x1, "|bit1\n");
    // The line is cut to its first 255 characters, all of them label, and still ends with a line
    // end.
    ErrorStr(std::string(300, 'L').c_str(), "text");
    // Formatted output of 600 characters is cut to 527.
    ErrorFmt(0, "%s", std::string(600, 'F').c_str());
    std::string want = "always 1|bit1\n" + std::string(255, 'L') + "\n" + std::string(527, 'F');
    EXPECT_EQ(Log(), want);
}

TEST_F(Protocol, ParameterBlockDump) {
    Write("quorvane.pro", "");
    Init("81");
    ParmStruct ps{};
    ps.ptr[0] = reinterpret_cast<void *>(uintptr_t(0x1234abcd));
    ps.us[0] = 0x1;
    ps.ul[0] = 0x2;
    ps.us[7] = 0xffff;
    ps.ul[7] = 0xdeadbeef;
    // The dump prints a header row, then eight rows each holding ptr, us and ul at one index in
    // zero-padded hex, then a blank line.
    ProtokollPS("RTFunc Begin", &ps);
    std::string want =
        "RTFunc Begin\n"
        "PTR\t\tWORD\t\tDWORd\n"
        "1234abcd\t0001\t\t00000002\n";
    for (int i = 1; i < 7; ++i) want += "00000000\t0000\t\t00000000\n";
    want += "00000000\tffff\t\tdeadbeef\n\n";
    EXPECT_EQ(Log(), want);
}

TEST_F(Protocol, FailedOpenTurnsTheLogOff) {
    Write("quorvane.pro", "");
    // With a directory at PROTOCOL, opening the log for appending fails.
    std::filesystem::create_directory(Path("PROTOCOL"));  // cannot be opened for appending
    Init("1");
    EXPECT_TRUE(gProtocol.protokoll);
    ErrorFmt(0, "x");  // a failed ErrorFmt leaves the log on
    EXPECT_TRUE(gProtocol.protokoll);
    ErrorStr("a", "b");
    // A failed ErrorStr switches the log off, and OpenProtocolFile then returns 0 with a null
    // stream.
    EXPECT_FALSE(gProtocol.protokoll);
    FILE *f = nullptr;
    EXPECT_EQ(OpenProtocolFile("any", "w", &f), 0);
    EXPECT_EQ(f, nullptr);
}

TEST_F(Protocol, OpenProtocolFileHandsOutTheLogStream) {
    FILE *f = nullptr;
    // No InitProtokoll is needed here. OpenProtocolFile ignores the name given, hands out the
    // PROTOCOL stream and returns 1.
    EXPECT_EQ(OpenProtocolFile("ignored.txt", "w", &f), 1);
    ASSERT_NE(f, nullptr);
    fputs("direct\n", f);
    EXPECT_EQ(Log(), "direct\n");
    EXPECT_FALSE(Exists("ignored.txt"));
}

}  // namespace
}  // namespace rt
