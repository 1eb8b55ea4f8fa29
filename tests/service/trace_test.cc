// Tests of RTFunction's first call (protocol file name and mode from
// retrieve.ini) and of the trace lines it writes into the protocol log.
// Each test runs in a fresh temporary directory, where the log file PROTOCOL
// and retrieve.ini live.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/protocol.h"
#include "retrieval/retrieval.h"
#include "service/service.h"

namespace {

namespace fs = std::filesystem;

class Trace : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("trace_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        rt::ShutdownProtokoll();
        rt::ResetServiceState();
    }
    void TearDown() override {
        rt::ShutdownProtokoll();
        rt::ResetServiceState();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    static void WriteIni(const std::string &text) { std::ofstream("retrieve.ini") << text; }

    static std::vector<std::string> LogLines() {
        std::ifstream in("PROTOCOL");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Lines of the log, each cut to its label (the text before ": "), so
    // that time lines can be compared; other lines stay whole.
    static std::vector<std::string> Labels() {
        std::vector<std::string> out;
        for (const std::string &line : LogLines()) {
            if (line.rfind("RTFunction ", 0) == 0 || line.rfind("Start-Protokoll", 0) == 0) {
                out.push_back(line.substr(0, line.find(':')));
            } else {
                out.push_back(line);
            }
        }
        return out;
    }

    static uint32_t CallCmd(uint16_t service, uint16_t op) {
        ParmStruct block;
        ResetPS(&block);
        return RTFunction(service, op, &block);
    }

    fs::path old_, dir_;
};

TEST_F(Trace, BeginLinesResultAndEndLineWithBit40) {
    WriteIni("[OPTION]\nFILE=trace.pro\nLDEBUG=41\n");
    EXPECT_EQ(2u, CallCmd(3, CmdFind));  // no database is open
    EXPECT_EQ(2u, CallCmd(3, 200));
    const std::vector<std::string> expected = {
        "Start-Protokoll",
        "RTFunction Beg", "RTFunc, Dienst: 3", "Opcode: 3", "Cmd-Str: CmdFind", "RTFunc Erg: 2", "RTFunction End",
        "RTFunction Beg", "RTFunc, Dienst: 3", "Opcode: 200", "Cmd-Str: Unbekanntes Cmd...: 200", "RTFunc Erg: 2",
        "RTFunction End",
    };
    EXPECT_EQ(expected, Labels());
}

TEST_F(Trace, CommandNameIsLookedUpWhateverTheService) {
    WriteIni("[OPTION]\nFILE=trace.pro\nLDEBUG=41\n");
    EXPECT_EQ(1u, CallCmd(5, CmdInit));
    const std::vector<std::string> expected = {
        "Start-Protokoll", "RTFunction Beg", "RTFunc, Dienst: 5", "Opcode: 1", "Cmd-Str: CmdInit", "RTFunc Erg: 1",
        "RTFunction End",
    };
    EXPECT_EQ(expected, Labels());
}

TEST_F(Trace, OnlyBit80DumpsTheBlockAndWritesOnlyTheEndLines) {
    WriteIni("[OPTION]\nFILE=trace.pro\nLDEBUG=81\n");
    ParmStruct block;
    ResetPS(&block);
    char buffer[64];
    block.ptr[0] = buffer;
    block.us[0] = 7;
    EXPECT_EQ(0u, RTFunction(3, CmdGetErrorStr1, &block));
    const std::string zeroRow = "00000000\t0000\t\t00000000";
    char ptrRow[64];
    std::snprintf(ptrRow, sizeof ptrRow, "%08lx\t%04hx\t\t%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)),
                  static_cast<unsigned short>(7), 0ul);
    char ptrRowAfter[64];
    std::snprintf(ptrRowAfter, sizeof ptrRowAfter, "%08lx\t%04hx\t\t%08lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)), static_cast<unsigned short>(0), 0ul);
    std::vector<std::string> expected = {"Start-Protokoll", "RTFunc Begin", "PTR\t\tWORD\t\tDWORd", ptrRow};
    for (int i = 1; i < 8; ++i) expected.push_back(zeroRow);
    expected.push_back("");
    expected.push_back("RTFunc End");
    expected.push_back("PTR\t\tWORD\t\tDWORd");
    expected.push_back(ptrRowAfter);
    for (int i = 1; i < 8; ++i) expected.push_back(zeroRow);
    expected.push_back("");
    expected.push_back("RTFunc Erg: 0");
    expected.push_back("RTFunction End");
    EXPECT_EQ(expected, Labels());
    EXPECT_STREQ("User Canceld", buffer);
}

TEST_F(Trace, LogOnWithoutTraceBitsWritesNoCallLines) {
    WriteIni("[OPTION]\nFILE=trace.pro\nLDEBUG=1\n");
    CallCmd(3, CmdFind);
    EXPECT_EQ(std::vector<std::string>{"Start-Protokoll"}, Labels());
}

TEST_F(Trace, RetrieveIniIsReadOnlyOnTheFirstCall) {
    CallCmd(3, CmdFind);  // no retrieve.ini: default name, mode 0
    WriteIni("[OPTION]\nFILE=trace.pro\nLDEBUG=41\n");
    CallCmd(3, CmdFind);
    EXPECT_FALSE(fs::exists("PROTOCOL"));
}

TEST_F(Trace, ConfiguredNameIsKeptWhenAlreadySet) {
    // A name set before the first call (here by initialising the log
    // directly) is not read again from retrieve.ini, so neither is the mode.
    WriteIni("[OPTION]\nFILE=trace.pro\nLDEBUG=41\n");
    std::ofstream("other.pro") << "x";
    rt::InitProtokoll("other.pro");  // reads LDEBUG 41 itself; other.pro exists: no start line
    rt::SetProtokollMode(0x1);
    CallCmd(3, CmdFind);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
