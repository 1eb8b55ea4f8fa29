// Tests of the service entry and the dispatcher frame: unknown services and
// operations leave the block untouched, the gate, the table's rows, the
// parameter checks and text limits, and the block helpers.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "retrieval/retrieval.h"
#include "service/commands.h"
#include "service/dispatcher.h"
#include "service/errortexts.h"
#include "platform/hooks.h"

namespace {

// A block with a recognisable value in every field.
ParmStruct Marked() {
    // Marked sets each of the eight slots to a distinct value: pointers to separate bytes, us
    // values 0x1100+i and ul values 0xA0000000+i. Slot 3, for example, holds &bytes[3], 0x1103 and
    // 0xA0000003, so any field the dispatcher writes shows up in a comparison.
    ParmStruct block;
    // The array is static so the pointers stay valid after Marked returns; every marked block
    // points into the same eight bytes.
    static char bytes[8];
    for (int i = 0; i < 8; ++i) {
        block.ptr[i] = &bytes[i];
        block.us[i] = static_cast<uint16_t>(0x1100 + i);
        block.ul[i] = 0xA0000000u + static_cast<uint32_t>(i);
    }
    return block;
}

// Same compares the whole block byte for byte, so a change to any pointer, us or ul slot makes it
// fail.
bool Same(const ParmStruct &a, const ParmStruct &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ServiceEntry, UnknownServiceAnswersOneAndLeavesTheBlock) {
    // None of these service numbers is the retrieval service, and each is paired with several
    // operation numbers, including 0 and the top of the range.
    for (uint16_t service : {0, 1, 2, 5, 65535}) {
        for (uint16_t op : {0, 1, 64, 200}) {
            ParmStruct block = Marked();
            const ParmStruct before = block;
            EXPECT_EQ(static_cast<uint32_t>(IllService), RTFunction(service, op, &block)) << service << "/" << op;
            EXPECT_TRUE(Same(before, block)) << service << "/" << op;
        }
    }
}

TEST(Dispatcher, OperationsNotAvailableAnswerTwoAndLeaveTheBlock) {
    // Numbers above the table, the reserved 72, numbers without a row, and
    // rows that need an open database while none is open.
    for (uint16_t op : {0, 4, 22, 24, 32, 34, 38, 40, 52, 58, 61, 63, 72, 90, 91, 200, 65535, 3, 8, 46, 85}) {
        ParmStruct block = Marked();
        const ParmStruct before = block;
        // No database is opened in this test, so rows that need one answer IllFunc just like
        // numbers without a row, and the marked block must come back unchanged.
        EXPECT_EQ(static_cast<uint32_t>(IllFunc), RTFunction(RT_SERVICE_RETRIEVAL, op, &block)) << op;
        EXPECT_TRUE(Same(before, block)) << op;
    }
}

TEST(Dispatcher, TableRowsStandAtTheirNumbersAndOnlyTheGateListRunsWithoutDatabase) {
    // The set lists the rows that may run with no database open; each row's withoutDatabase flag
    // must match membership exactly, in both directions.
    const std::set<uint16_t> withoutDatabase = {1, 2, 33, 41, 42, 44, 56, 57, 60, 64, 65, 66, 67};
    // The table is indexed directly by operation number, so row op must carry op in its operation
    // field.
    for (uint16_t op = 0; op < rt::kCmdRowCount; ++op) {
        const rt::CmdRow &row = rt::kCmdTable[op];
        EXPECT_EQ(op, row.operation);
        EXPECT_EQ(withoutDatabase.count(op) == 1, row.withoutDatabase) << op;
        // A row may have a run handler or a runService handler, but not both.
        EXPECT_FALSE(row.run != nullptr && row.runService != nullptr) << op;
        // A row's argument list ends at its first End entry; every field index must be below 8
        // because the block has eight slots of each kind.
        for (const rt::PtrArg &arg : row.args) {
            if (arg.use == rt::PtrUse::End) break;
            EXPECT_LT(arg.field, 8) << op;
            // Arguments other than buffers carry a text limit that must be at least 1 and at most
            // kLongTextLimit.
            if (arg.use != rt::PtrUse::Buffer) {
                EXPECT_LE(arg.limit, rt::kLongTextLimit) << op;
                EXPECT_GT(arg.limit, 0) << op;
            }
        }
    }
    // These rows exist in the table but carry neither handler.
    for (uint16_t op : {0, 4, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 38, 39, 40, 52, 58, 61, 62, 63, 72}) {
        EXPECT_EQ(nullptr, rt::kCmdTable[op].run) << op;
        EXPECT_EQ(nullptr, rt::kCmdTable[op].runService) << op;
    }
}

TEST(Dispatcher, CancelFlagIsClearedAtTheStartOfEveryOperation) {
    // A cancel request left over from an earlier call must not turn the
    // next operation into a cancelled one, nor survive an unavailable one.
    char buffer[rt::kErrorTextSize];
    ParmStruct block;
    ResetPS(&block);
    block.ptr[0] = buffer;
    // The flag is set by hand before a call that succeeds; the call must both succeed and leave
    // the flag at 0.
    rt::gCallbacks.cancelcom = 1;
    EXPECT_EQ(0u, RTFunction(RT_SERVICE_RETRIEVAL, CmdGetErrorStr1, &block));
    EXPECT_EQ(0, rt::gCallbacks.cancelcom);
    rt::gCallbacks.cancelcom = 1;
    // CmdFind is refused here because no database is open, yet the flag is still cleared. The
    // clearing therefore runs before the availability check.
    EXPECT_EQ(static_cast<uint32_t>(IllFunc), RTFunction(RT_SERVICE_RETRIEVAL, CmdFind, &block));
    EXPECT_EQ(0, rt::gCallbacks.cancelcom);
}

// Repeat builds texts of an exact length for the limit cases below.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// One profile write case: the three texts, whether the value pointer is null, and the code
// expected back in us[0].
struct WriteCase {
    const char *what;
    std::string section, key, value;
    bool nullValue;
    uint16_t code;
};

TEST(Dispatcher, ProfileWriteChecksItsTexts) {
    // The limits are traced at their edges: a value of 4096 passes and 4097 is refused, a section
    // of 32 passes and 33 is refused, a key of 33 is refused, and a null value is refused.
    WriteCase cases[] = {
        {"all within limits", "S", "K", "v", false, Okay},
        {"value of 4096", "S", "K", Repeat('v', 4096), false, Okay},
        {"value of 4097", "S", "K", Repeat('v', 4097), false, RT_IllPara},
        {"section of 32", Repeat('s', 32), "K", "v", false, Okay},
        {"section of 33", Repeat('s', 33), "K", "v", false, RT_IllPara},
        {"key of 33", "S", Repeat('k', 33), "v", false, RT_IllPara},
        {"null value", "S", "K", "", true, RT_IllPara},
    };
    for (WriteCase &c : cases) {
        // Every case writes to the same file and removes it first, so a refused write can be
        // detected by the file's absence.
        std::string file = ::testing::TempDir() + "dispatch_write.ini";
        std::remove(file.c_str());
        ParmStruct block;
        ResetPS(&block);
        block.ptr[0] = c.section.data();
        block.ptr[1] = c.key.data();
        block.ptr[2] = c.nullValue ? nullptr : c.value.data();
        block.ptr[3] = file.data();
        // us[0] is preset to 9 so the test can see the dispatcher overwrite it with the result
        // code.
        block.us[0] = 9;
        const uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, CmdWritePPS, &block);
        EXPECT_EQ(c.code, block.us[0]) << c.what;
        // On success the call returns 0; otherwise it returns ReturnError and the detailed code is
        // in us[0].
        EXPECT_EQ(c.code == Okay ? 0u : static_cast<uint32_t>(ReturnError), result) << c.what;
        // The caller's pointers are given back after the call.
        EXPECT_EQ(c.nullValue ? nullptr : c.value.data(), block.ptr[2]) << c.what;
        EXPECT_EQ(c.section.data(), block.ptr[0]) << c.what;
        if (c.code != Okay) {
            std::FILE *f = std::fopen(file.c_str(), "r");
            EXPECT_EQ(nullptr, f) << c.what << ": a refused write must not touch the file";
            if (f) std::fclose(f);
        }
    }
}

TEST(Dispatcher, ProfileReadChecksSizeAndFields) {
    // The buffer starts as "unchanged" so that any write by a refused read would show.
    char out[16] = "unchanged";
    std::string file = "/nonexistent/x.ini";
    struct Case {
        const char *what;
        bool nullSection, nullFile, nullBuffer;
        uint16_t size;
        uint16_t code;
    } cases[] = {
        {"size 4097", false, false, false, 4097, RT_IllPara},
        {"size 0", false, false, false, 0, RT_IllPara},
        {"no file", false, true, false, 16, RT_IllPara},
        {"no buffer", false, false, true, 16, RT_IllPara},
        {"no section", true, false, false, 16, RT_IllPara},
    };
    for (const Case &c : cases) {
        ParmStruct block;
        ResetPS(&block);
        block.ptr[0] = c.nullSection ? nullptr : const_cast<char *>("S");
        block.ptr[1] = const_cast<char *>("K");
        block.ptr[3] = c.nullFile ? nullptr : file.data();
        block.ptr[4] = c.nullBuffer ? nullptr : out;
        // us[1] is the buffer size; both 0 and 4097 are refused before any file access.
        block.us[1] = c.size;
        EXPECT_EQ(static_cast<uint32_t>(ReturnError), RTFunction(RT_SERVICE_RETRIEVAL, CmdGetPPS, &block)) << c.what;
        EXPECT_EQ(c.code, block.us[0]) << c.what;
        EXPECT_STREQ("unchanged", out) << c.what;
    }
}

TEST(ParmBlock, ResetClearsEveryField) {
    ParmStruct block = Marked();
    ResetPS(&block);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(nullptr, block.ptr[i]);
        EXPECT_EQ(0, block.us[i]);
        EXPECT_EQ(0u, block.ul[i]);
    }
}

TEST(ParmBlock, DumpWritesHeaderEightRowsAndAnEmptyLine) {
    ParmStruct block;
    ResetPS(&block);
    block.us[0] = 0x2a;
    block.ul[7] = 0xdeadbeef;
    ::testing::internal::CaptureStdout();
    // With a null header nothing is printed before the rows; with a header, the header is printed
    // first and unchanged.
    DumpParmStruct(nullptr, &block);
    DumpParmStruct("CmdInit:\n", &block);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A header line, then eight rows: the pointer as 8 hex digits, the us value as 4 and the ul
    // value as 8, joined by tabs, ending with an empty line. Here us[0] 0x2a prints as 002a.
    const std::string rows =
        "PTR\t\tUSHORT\t\tULONG\n"
        "00000000\t002a\t\t00000000\n"
        "00000000\t0000\t\t00000000\n"
        "00000000\t0000\t\t00000000\n"
        "00000000\t0000\t\t00000000\n"
        "00000000\t0000\t\t00000000\n"
        "00000000\t0000\t\t00000000\n"
        "00000000\t0000\t\t00000000\n"
        "00000000\t0000\t\tdeadbeef\n"
        "\n";
    EXPECT_EQ(rows + "CmdInit:\n" + rows, out);
}

}  // namespace
