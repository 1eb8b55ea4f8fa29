// Two real processes: this test plays the terminal and runs every remotely
// callable operation of the message table against the built retrieval-host
// on a builder database, in each protocol version, and checks that each
// answer equals what the retrieval service gives locally on the same
// database (the fields that travel back, the output buffers, and the
// service result the host sends along).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/linetest.h"
#include "host/online.h"
#include "host/message.h"
#include "host_process.h"
#include "retrieval/retrieval.h"
#include "platform/profile.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using test::FixtureDb;
using test::HostProcess;
using test::ScopedChdir;

// Four records separated by blank lines, each with title, author and year fields. Two titles hold
// the word Beta and two records share the author Smith, so searches such as TI=beta or smith in AU
// match more than one record.
const char kRecords[] =
    "TI: Alpha and Beta\nAU: Smith\nYR: 1999\n\n"
    "TI: Gamma rays\nAU: Jones\nYR: 2001\n\n"
    "TI: Beta decay\nAU: Smith\nYR: 2005\n\n"
    "TI: Delta \xC3\xA4rger\nAU: M\xC3\xBCller\nYR: 2010\n\n";

// Builds the fixture database with three index definitions named TI, AU and YR. The callback sets
// build options on the description before the build, and every caller checks ok() and reports
// error before using the result.
std::unique_ptr<FixtureDb> MakeDb() {
    return test::MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU", "YR=YR"}, [](build::BuildDesc &d) {
        d.recordVersion = 2;
        d.lzw = true;
        d.selectEntry = "{TI}";
        // A single sort named Title on the TI field. The script later chooses sorts by number with
        // CmdSetSortNr.
        d.sorts = {build::SortSpec{"TI", "Title", false}};
    });
}

// The host's folder of profile files for terminals.
constexpr const char *kProfiles = "profiles";

// Same database, plus an entry PROFILES in section HOST of the database's retrieve.ini naming the
// relative folder profiles, and that folder itself. The host resolves profile names from the line
// inside this folder; LocalProfilePath points the local call at the same file.
std::unique_ptr<FixtureDb> MakeDbWithProfiles() {
    auto db = MakeDb();
    if (db->ok()) {
        WritePrivateProfileString("HOST", "PROFILES", kProfiles, db->Path("retrieve.ini").c_str());
        mkdir(db->Path(kProfiles).c_str(), 0755);
    }
    return db;
}

// Buffers of one call, owned until the call's results are compared.
struct Buffers {
    // Each buffer lives in its own heap vector held by a unique_ptr. Pointers already handed out
    // therefore stay valid while later buffers are added and the outer vector reallocates.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> keep;
    // Every helper allocates through Zero, so each buffer starts zero-filled. Text relies on that
    // for its terminator.
    void *Zero(size_t n) {
        keep.push_back(std::make_unique<std::vector<uint8_t>>(n, 0));
        return keep.back()->data();
    }
    // Allocates one byte more than the text and copies only the text, so the last zero byte is the
    // terminator; "AU" takes 3 bytes.
    char *Text(const std::string &s) {
        char *p = static_cast<char *>(Zero(s.size() + 1));
        std::memcpy(p, s.data(), s.size());
        return p;
    }
    // Count-prefixed list of 16-bit values: element 0 holds the count and the values follow. {2}
    // becomes the words 1, 2 in 4 bytes.
    void *List16(std::initializer_list<uint16_t> values) {
        auto *p = static_cast<uint16_t *>(Zero(2 * (values.size() + 1)));
        p[0] = uint16_t(values.size());
        int i = 1;
        for (uint16_t v : values) p[i++] = v;
        return p;
    }
    // Same layout with 32-bit words: {1, 0, 9} becomes 3, 1, 0, 9 in 16 bytes, exactly the length
    // ExpectSameAnswer compares for kMsgList32.
    void *List32(std::initializer_list<uint32_t> values) {
        auto *p = static_cast<uint32_t *>(Zero(4 * (values.size() + 1)));
        p[0] = uint32_t(values.size());
        int i = 1;
        for (uint32_t v : values) p[i++] = v;
        return p;
    }
};

// The local call reaches the profile file the host uses by its path.
void LocalProfilePath(uint32_t op, Buffers &b, ParmStruct &p) {
    // Only the two profile operations are rewritten, and only when a name was filled in. ptr[3]
    // gets a new buffer holding the folder, a slash and the name, e.g. profiles/remote-test.ini,
    // which resolves from the database folder the tests change into.
    if ((op == CmdGetPPS || op == CmdWritePPS) && p.ptr[3] != nullptr) {
        p.ptr[3] = b.Text(std::string(kProfiles) + "/" + static_cast<const char *>(p.ptr[3]));
    }
}

// One scripted operation: its number and the function that fills a zeroed ParmStruct. A null fill
// sends the operation with every field zero.
struct Call {
    uint32_t op;
    std::function<void(Buffers &, ParmStruct &)> fill;
};

// Size of every document output buffer. The CmdShowFormatted call asks for at most 60000 bytes,
// which leaves bytes behind the text for the 'x' check.
constexpr size_t kDoc = 70000;

// The script: every operation of the message table except the file
// transfer (36, 37, 38: its own exchange) and the line test (41: below).
std::vector<Call> Script(const FixtureDb &db, int version) {
    // The name is copied so the CmdInit lambda captures its own string by value and no longer
    // needs the FixtureDb once Script has returned.
    const std::string name = db.name;
    const std::string dir = db.dir;
    // The order is part of the test, because later calls read state that earlier ones leave.
    // CmdInit comes first; CmdSetMark precedes CmdIstMarkiert and the counts; CmdWritePPS precedes
    // the CmdGetPPS that reads k back; CmdGetLogicalStr runs before and after CmdSetLogicalStr;
    // CmdExit comes last and ends the host.
    return {
        {CmdInit,
         [name](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text(name);
             p.us[0] = 1;
             static const char words[] = "OR\0AND\0NOT\0TO\0$\0?\0";
             p.ptr[2] = b.Zero(sizeof words);
             std::memcpy(p.ptr[2], words, sizeof words);
             // 19 is sizeof words: six zero-terminated words of 3 + 4 + 4 + 3 + 2 + 2 bytes, plus
             // the literal's closing zero.
             p.ul[2] = 19;
             p.ul[6] = 0x10101;
         }},
        {CmdVersion, [version](Buffers &, ParmStruct &p) { p.ul[0] = uint32_t(version); }},
        {CmdFind, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Text("TI=beta"); }},
        {CmdFind, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Text("TI=(("); }},
        {CmdFindPfx, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("smith");
             p.ptr[1] = b.Text("AU");
         }},
        {CmdFindPfx, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("smith");
             // XX names none of the three indexes MakeDb defines, so both sides are also compared
             // on a prefix the database does not know.
             p.ptr[1] = b.Text("XX");
         }},
        {CmdFindDef, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("TI=gamma OR TI=delta");
             p.ul[2] = 7;
         }},
        {CmdFindDef, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("TI=gamma");
             p.ul[2] = 6;
         }},
        {CmdFindPfxDef, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("jones");
             p.ptr[1] = b.Text("AU");
             p.ul[2] = 8;
         }},
        {CmdDisplay0, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Text("TI=b"); }},
        {CmdDisplay1, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(4000);
             p.ul[1] = 3;
             p.ul[2] = 0;
         }},
        {CmdDispAbsEntries, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(4000);
             p.ptr[1] = b.Text("AU");
             p.ul[1] = 0;
             p.ul[2] = 1;
         }},
        {CmdShow, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.ul[0] = 1;
             p.ul[1] = 1;
         }},
        {CmdShow, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.ptr[1] = b.List16({2});
             p.ul[0] = 1;
             p.ul[1] = 0;
         }},
        {CmdShowByDocNr, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.ul[1] = 3;
         }},
        {CmdShowFormatted, [](Buffers &b, ParmStruct &p) {
             // A reused buffer: nothing is written after the text.
             p.ptr[3] = b.Zero(kDoc);
             // Fills the whole buffer with 'x' so that ExpectSameAnswer can check the byte right
             // after the returned text is still 'x' on the remote side.
             std::memset(p.ptr[3], 'x', kDoc);
             p.ul[0] = 1;
             p.ul[1] = 0;
             p.ul[3] = 60000;
             p.ul[4] = 1;
             p.ul[5] = 0xFFFFFFFF;
         }},
        {CmdShowUnformatted, [](Buffers &b, ParmStruct &p) {
             p.ptr[3] = b.Zero(kDoc);
             p.ul[0] = 1;
             p.ul[1] = 1;
             p.ul[3] = 100;
             p.ul[4] = 1;
             p.ul[5] = 0xFFFFFFFF;
         }},
        {CmdShowPrep0, [](Buffers &, ParmStruct &p) {
             p.ul[0] = 1;
             p.ul[1] = 1;
         }},
        {CmdShowPrep1, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.us[0] = 1;
             p.us[1] = 2;
         }},
        {CmdShowLines, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.ul[0] = 1;
             p.ul[1] = 0;
         }},
        {CmdGetDocNr, [](Buffers &, ParmStruct &p) {
             p.ul[0] = 1;
             p.ul[1] = 1;
         }},
        {CmdGetDocNrs, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.List32({1, 0, 9});
             p.ptr[1] = b.Zero(64);
             p.ul[0] = 1;
         }},
        {CmdInitAuswahl, [](Buffers &, ParmStruct &p) { p.ul[0] = 1; }},
        {CmdSetMark, [](Buffers &, ParmStruct &p) { p.ul[0] = 2; }},
        {CmdIstMarkiert, [](Buffers &, ParmStruct &p) { p.ul[0] = 2; }},
        {CmdCountMarkiert, nullptr},
        {CmdClrMark, [](Buffers &, ParmStruct &p) { p.ul[0] = 2; }},
        {CmdCopyAuswahl, nullptr},
        {CmdCountAuswahl, nullptr},
        {CmdClrMarkiert, [](Buffers &, ParmStruct &p) { p.ul[0] = 1; }},
        {CmdSetMark, [](Buffers &, ParmStruct &p) { p.ul[0] = 1; }},
        {CmdCopyMarkiert, nullptr},
        {CmdLoadEntry, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(300);
             p.ul[0] = 0;
         }},
        {CmdLoadEntries, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(4000);
             p.ul[1] = 1;
             p.ul[2] = 0;
         }},
        {CmdShowSelPrep0, [](Buffers &, ParmStruct &p) { p.ul[0] = 0; }},
        {CmdShowSelLines, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.ul[0] = 0;
         }},
        {CmdShowChoicePrep0, [](Buffers &, ParmStruct &p) { p.ul[0] = 0; }},
        {CmdShowChoiceLines, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(kDoc);
             p.ptr[1] = b.List16({1});
             p.ul[0] = 0;
         }},
        {CmdFindInit1, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Text("AU=smith"); }},
        {CmdFindInit2, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Text("YR=2001"); }},
        // Profile files: the host takes the name in its folder of profile
        // files for terminals, the local call the same file by its path.
        {CmdGetPPS, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("S");
             p.ptr[1] = b.Text("nothing");
             p.ptr[2] = b.Text("fallback");
             p.ptr[3] = b.Text("remote-test.ini");
             p.ptr[4] = b.Zero(300);
             p.us[1] = 200;
         }},
        {CmdWritePPS, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("S");
             p.ptr[1] = b.Text("k");
             p.ptr[2] = b.Text("v");
             p.ptr[3] = b.Text("remote-test.ini");
         }},
        {CmdGetPPS, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("S");
             p.ptr[1] = b.Text("k");
             p.ptr[3] = b.Text("remote-test.ini");
             p.ptr[4] = b.Zero(300);
             p.us[1] = 200;
         }},
        {CmdGetFileInfo, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("retrieve.ini");
             p.ptr[1] = b.Zero(8000);
             p.ul[1] = 8000;
         }},
        {CmdChar2DblChar, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("Beta");
             p.ptr[1] = b.Zero(100);
             p.ul[1] = 100;
         }},
        {CmdDblChar2Char, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("BBEETTAA");
             p.ptr[1] = b.Zero(100);
             p.ul[1] = 100;
         }},
        {CmdGetLogicalStr, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Zero(200); }},
        {CmdSetLogicalStr, [](Buffers &b, ParmStruct &p) {
             // sizeof words is 11: ODER and UND with their zeros take 9 bytes, followed by two
             // more zero bytes. ul[0] passes that length.
             static const char words[] = "ODER\0UND\0\0";
             p.ptr[0] = b.Zero(sizeof words);
             std::memcpy(p.ptr[0], words, sizeof words);
             p.ul[0] = sizeof words;
         }},
        {CmdGetLogicalStr, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Zero(200); }},
        {CmdGetAnsiOEMChars, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Zero(256);
             p.ptr[1] = b.Zero(256);
         }},
        {CmdSetAnsiOEMChars, [](Buffers &b, ParmStruct &p) {
             // The tables as they are: read them locally first.
             p.ptr[0] = b.Zero(256);
             p.ptr[1] = b.Zero(256);
             ParmStruct g{};
             g.ptr[0] = p.ptr[0];
             g.ptr[1] = p.ptr[1];
             // The tables are read through the local service into the very buffers that are then
             // sent. Setting them therefore writes the current tables back unchanged, and later
             // calls on both sides keep comparable character tables. The fill runs once per side,
             // and each run reads the local tables.
             RTFunction(RT_SERVICE_RETRIEVAL, CmdGetAnsiOEMChars, &g);
             p.ul[0] = p.ul[1] = 256;
         }},
        {CmdSetRefBuffer, [](Buffers &, ParmStruct &p) { p.ul[0] = 100; }},
        {CmdSetSortNr, [](Buffers &, ParmStruct &p) { p.ul[0] = 1; }},
        {CmdSetSortNr, [](Buffers &, ParmStruct &p) { p.ul[0] = 5; }},
        {CmdSetSortNr, [](Buffers &, ParmStruct &p) { p.ul[0] = 0; }},
        {CmdEnableDBChars, [](Buffers &, ParmStruct &p) { p.us[0] = 1; }},
        {CmdEnableDBChars, [](Buffers &, ParmStruct &p) { p.us[0] = 2; }},
        {CmdGetAutoOperator, nullptr},
        {CmdSetAutoOperator, [](Buffers &, ParmStruct &p) { p.ul[0] = 2; }},
        {CmdGetNextDocNR, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Zero(20); }},
        {CmdDBInfo, nullptr},
        {CmdCloseDBFiles, nullptr},
        {CmdOpenDBFiles, nullptr},
        {CmdReceiveBlocks, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Zero(100); }},
        {CmdNewPSW, [](Buffers &b, ParmStruct &p) {
             p.ptr[0] = b.Text("a");
             p.ptr[1] = b.Text("b");
             p.ptr[2] = b.Text("c");
         }},
        {CmdDeleteAll, nullptr},
        {CmdFind, [](Buffers &b, ParmStruct &p) { p.ptr[0] = b.Text("TI=alpha"); }},
        {CmdExit, nullptr},
    };
}

// Compares what travels back: us and ul fields, then the output buffers
// when the operation succeeded on both sides.
void ExpectSameAnswer(uint32_t op, const ParmStruct &local, const ParmStruct &remote) {
    // The row holds per-field flags for the operation. Only fields flagged kMsgOut travel back
    // from the host, so only those are compared.
    const MessageRow *row = FindMessageRow(op);
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < 8; ++i) {
        if (row->us[i] & kMsgOut) {
            EXPECT_EQ(local.us[i], remote.us[i]) << "us[" << i << "]";
        }
        if (row->ul[i] & kMsgOut) {
            EXPECT_EQ(local.ul[i], remote.ul[i]) << "ul[" << i << "]";
        }
    }
    // Buffers are compared only when the local status in us[0] is zero. Fields are still compared
    // on failure.
    if (local.us[0] != 0) return;
    for (int i = 0; i < 8; ++i) {
        // Slots the local side left null are skipped. The remote side ran the same fill, so its
        // slot must be non-null wherever the local one is.
        if (!(row->ptr[i] & kMsgOut) || local.ptr[i] == nullptr) continue;
        const auto *a = static_cast<const uint8_t *>(local.ptr[i]);
        const auto *b = static_cast<const uint8_t *>(remote.ptr[i]);
        // This ASSERT returns only from ExpectSameAnswer: the remaining slots go unchecked, but
        // the test's loop continues with the next operation.
        ASSERT_NE(b, nullptr) << "ptr[" << i << "]";
        switch (row->ptr[i] & kMsgForms) {
            case kMsgText:
                EXPECT_STREQ(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) << "ptr[" << i << "]";
                break;
            case kMsgBytes: {
                // A byte buffer brings its bytes back and writes nothing
                // after them (formatted text gets no zero byte over the line).
                const size_t n = local.ul[i];
                // The length is the local ul field with the slot's index, e.g. ul[3] for the
                // ShowFormatted text in ptr[3]. b[n] is the first byte after it and stays 'x' only
                // if the host wrote exactly n bytes.
                EXPECT_EQ(std::memcmp(a, b, n), 0) << "ptr[" << i << "]";
                if (op == CmdShowFormatted) {
                    EXPECT_EQ(b[n], 'x');
                }
                break;
            }
            case kMsgList32: {
                uint32_t n;
                // memcpy reads the count without assuming alignment. Comparing 4 + 4n bytes covers
                // the count and all values, i.e. 16 bytes for three values.
                std::memcpy(&n, a, 4);
                EXPECT_EQ(std::memcmp(a, b, 4 + 4 * size_t(n)), 0) << "ptr[" << i << "]";
                break;
            }
            // Entries are zero-terminated texts, each followed by a 4-byte value, and an empty
            // text ends the list. An entry "AU" spans 2 + 1 + 4 = 7 bytes, so the next one starts
            // 7 further on. The ASSERT on the text stops the walk at the first mismatch.
            case kMsgTextList: {
                size_t at = 0;
                for (;;) {
                    const size_t n = std::strlen(reinterpret_cast<const char *>(a + at));
                    ASSERT_EQ(std::memcmp(a + at, b + at, n + 1), 0) << "entry at " << at;
                    if (n == 0) break;
                    EXPECT_EQ(std::memcmp(a + at + n + 1, b + at + n + 1, 4), 0) << "value at " << at;
                    at += n + 5;
                }
                break;
            }
        }
    }
}

class RemoteService : public ::testing::TestWithParam<int> {};

TEST_P(RemoteService, EveryOperationAnswersAsTheLocalService) {
    const int version = GetParam();
    auto db = MakeDbWithProfiles();
    ASSERT_TRUE(db->ok()) << db->error;
    // The process moves into the database folder so that local relative names (profiles/...,
    // retrieve.ini) reach the files the host uses.
    ScopedChdir here(db->dir);
    HostProcess host;
    ASSERT_TRUE(host.Start(db->dir, 1000));

    for (const Call &call : Script(*db, version)) {
        SCOPED_TRACE(testing::Message() << "operation " << call.op);
        // Each side gets its own Buffers and ParmStruct, so the remote answer cannot overwrite
        // local results. Both are released when the iteration ends.
        Buffers lb, rb;
        ParmStruct local{}, remote{};
        if (call.fill) {
            call.fill(lb, local);
            call.fill(rb, remote);
            // Only the local profile name is rewritten; the remote one stays a bare name for the
            // host to place in its folder.
            LocalProfilePath(call.op, lb, local);
        }
        // The local call runs first. For CmdGetNextDocNR this order decides which side receives
        // the lower number.
        const uint32_t localResult = RTFunction(RT_SERVICE_RETRIEVAL, uint16_t(call.op), &local);

        ASSERT_EQ(SendCmdParams(kPortHandle, call.op, &remote), 1);
        uint32_t op = 0;
        int received = -1;
        // Starts at 0xFFFF so that an unset value cannot pass as a zero local result.
        uint16_t hostResult = 0xFFFF;
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &remote, &received, &hostResult), 1);
        EXPECT_EQ(op, call.op);
        EXPECT_EQ(received, 0);
        EXPECT_EQ(hostResult, localResult);
        if (call.op == CmdGetNextDocNR) {
            // Both sides count in the same INI file: the host's number is the next one.
            EXPECT_EQ(remote.ul[0], local.ul[0] + 1);
            EXPECT_EQ(remote.us[0], local.us[0]);
        } else {
            ExpectSameAnswer(call.op, local, remote);
        }
        // The terminal switches its line version only after the host accepted with a zero us[0].
        // The CmdVersion message itself went out in the version in force before it.
        if (call.op == CmdVersion && remote.us[0] == 0) SetXMITVersion(version);
    }
    EXPECT_EQ(GetXMITVersion(), version);
    // Exit status 0 is expected because the script ends with CmdExit.
    EXPECT_EQ(host.Wait(), 0);
    EXPECT_EQ(host.Stderr(), "");
}

// The line test: the host receives what this side sends, then answers.
TEST_P(RemoteService, LineTestRunsOnBothSides) {
    auto db = MakeDb();
    ASSERT_TRUE(db->ok()) << db->error;
    HostProcess host;
    ASSERT_TRUE(host.Start(db->dir, 10, false, 200));
    // For 257 and 258 both sides switch first, and the terminal switches only once us[0] confirms
    // the host did. Version 256 runs without a switch.
    if (GetParam() != kVersion256) {
        ParmStruct v{};
        v.ul[0] = uint32_t(GetParam());
        ASSERT_EQ(SendCmdParams(kPortHandle, CmdVersion, &v), 1);
        int received = -1;
        uint32_t op;
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &v, &received), 1);
        ASSERT_EQ(v.us[0], 0);
        SetXMITVersion(GetParam());
    }
    // For each mode, CmdDebug makes the host take part in a line test. LineTest runs the terminal
    // side before CmdDebug's answer is read.
    for (uint32_t mode : {0u, 1u, 2u}) {
        ParmStruct p{};
        p.ul[0] = mode;
        ASSERT_EQ(SendCmdParams(kPortHandle, CmdDebug, &p), 1);
        LineTest(kPortHandle, mode, kStationTerminal);
        int received = -1;
        uint32_t op;
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received), 1) << mode;
        EXPECT_EQ(p.us[0], 0);
    }
    // The host is ended by hanging up rather than by CmdExit, and still exits with 0.
    host.HangUp();
    EXPECT_EQ(host.Wait(), 0);
}

// What the host cannot serve: a range whose entries cannot fit its buffer
// is answered with RT_BufShort; a message naming an operation outside the
// table cannot be answered, so the host gives the connection up with '%'.
// Each failure leaves one line on standard error.
TEST_P(RemoteService, HostAnswersWhatDoesNotFitAndGivesUpOnUnknownOperations) {
    auto db = MakeDb();
    ASSERT_TRUE(db->ok()) << db->error;
    HostProcess host;
    ASSERT_TRUE(host.Start(db->dir, 10, false, 200));
    SetXMITVersion(GetParam());
    if (GetParam() != kVersion256) {
        ParmStruct v{};
        v.ul[0] = uint32_t(GetParam());
        // The target version is set first, then the terminal drops back to 256 for the CmdVersion
        // message, which the host must read before it switches.
        SetXMITVersion(kVersion256);
        ASSERT_EQ(SendCmdParams(kPortHandle, CmdVersion, &v), 1);
        int received = -1;
        uint32_t op;
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &v, &received), 1);
        SetXMITVersion(GetParam());
    }
    std::vector<uint8_t> list(4000);
    ParmStruct p{};
    p.ptr[0] = list.data();
    p.ul[1] = 0;
    // A start of 0 and a count of 0xFFFFFF entries against a 4000-byte list buffer. The host
    // answers RT_BufShort in us[0] and reports ReturnError as the service result.
    p.ul[2] = 0xFFFFFF;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdDisplay1, &p), 1);
    int received = -1;
    uint32_t op = 0;
    uint16_t hostResult = 0;
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received, &hostResult), 1);
    EXPECT_EQ(p.us[0], RT_BufShort);
    EXPECT_EQ(hostResult, ReturnError);

    // A version the host does not speak is refused and changes nothing.
    ParmStruct v{};
    // 300 is none of the versions this suite runs. Since GetXMITVersion is left alone, later
    // messages keep the version in force.
    v.ul[0] = 300;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdVersion, &v), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &v, &received), 1);
    EXPECT_EQ(v.us[0], RT_IllPara);

    // Names from the line stay in the database folder; this host keeps no
    // profile files for terminals, so no profile file is reached at all.
    struct Named {
        uint32_t op;
        int field;
        const char *name;
    };
    // An absolute path, a name climbing out with .., and the database's own retrieve.ini in upper
    // case. This host was built with MakeDb, so retrieve.ini names no profiles folder.
    const Named refused[] = {{CmdGetPPS, 3, "/etc/passwd"},
                             {CmdWritePPS, 3, "../x.ini"},
                             {CmdWritePPS, 3, "RETRIEVE.INI"},
                             {CmdGetFileInfo, 0, "/etc/hostname"}};
    char out[300];
    char a[] = "S", k[] = "k", val[] = "v";
    for (const Named &n : refused) {
        ParmStruct q{};
        q.ptr[0] = a;
        q.ptr[1] = k;
        q.ptr[2] = val;
        // The name goes into slot 3 for the profile operations and slot 0 for CmdGetFileInfo. The
        // output buffer goes into slot 1 for CmdGetFileInfo and slot 4 otherwise. Both ul[1] and
        // us[1] hold limits that fit within out's 300 bytes.
        q.ptr[n.field] = const_cast<char *>(n.name);
        q.ptr[n.op == CmdGetFileInfo ? 1 : 4] = out;
        q.ul[1] = sizeof out;
        q.us[1] = 100;
        ASSERT_EQ(SendCmdParams(kPortHandle, n.op, &q), 1);
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &q, &received, &hostResult), 1);
        EXPECT_EQ(q.us[0], RT_IllPara) << n.name;
        EXPECT_EQ(hostResult, ReturnError) << n.name;
    }

    // Operation 72 with an otherwise well-formed body.
    std::vector<uint8_t> bytes;
    ParmStruct e{};
    ASSERT_TRUE(EncodeMessage(CmdExit, &e, kMsgIn, 0, &bytes));
    // Overwrites the encoded message's first byte with 72 and keeps the rest of the CmdExit body,
    // so the host sees operation 72.
    bytes[0] = 72;
    // The message is sent byte by byte through the link layer, with the last call flagged as the
    // end of the message. Each call must return 1.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(LinkSendByte(kPortHandle, bytes[i], i + 1 == bytes.size()), 1);
    // Exit status 1 rather than 0, because the host ended by giving the connection up.
    EXPECT_EQ(host.Wait(), 1);
    std::string err = host.Stderr();
    EXPECT_NE(err.find("(operation 7): a count or length does not fit"), std::string::npos) << err;
    EXPECT_NE(err.find("(operation 72): operation cannot be called remotely"), std::string::npos) << err;
    EXPECT_NE(err.find("(operation 44): profile file is not a plain .ini name"), std::string::npos) << err;
    EXPECT_NE(err.find("(operation 44): no folder of profile files for terminals"), std::string::npos) << err;
    // Six lines: one for CmdDisplay1, four for the refused names and one for operation 72. The
    // refused version is not among them.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
}

// A sender fills each block to its 2037th character, so the escapes of a
// message end blocks at every place; the host takes every size of all byte
// values, up to the largest buffer a message carries.
TEST(RemoteEscapes, EscapesCutAtBlockEndsReachTheHost) {
    auto db = MakeDb();
    ASSERT_TRUE(db->ok()) << db->error;
    // Each version gets its own host process. The loop body ends with CmdExit, so that process
    // exits before the next one starts.
    for (int version : {kVersion257, kVersion258}) {
        SCOPED_TRACE(version);
        HostProcess host;
        ASSERT_TRUE(host.Start(db->dir, 10, false, 200));
        ParmStruct v{};
        v.ul[0] = uint32_t(version);
        uint32_t op = 0;
        int received = -1;
        ASSERT_EQ(SendCmdParams(kPortHandle, CmdVersion, &v), 1);
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &v, &received), 1);
        SetXMITVersion(version);
        // Index 1 is set when an escape starts at offset 2035 of a 2037-character block, with two
        // of its three characters in that block. Index 2 is set when it starts at 2036, with one
        // character in the block. Index 0 is never set. The flags accumulate over all sizes.
        bool cutAfter[3] = {};  // an escape cut after its first, second character
        // Sizes around one block of 2037 characters, plus 65504, the largest buffer a message
        // carries.
        for (size_t size : {size_t(2036), size_t(2037), size_t(2038), size_t(2039), size_t(2040), size_t(65504)}) {
            SCOPED_TRACE(size);
            std::vector<uint8_t> data(size);
            // i * 7 + i / 256 runs through all byte values and shifts every 256 bytes, so escaped
            // bytes land at varied offsets.
            for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + i / 256);
            ParmStruct p{};
            p.ptr[0] = data.data();
            p.ul[0] = uint32_t(size);
            p.us[1] = 1;
            // Where the escapes of this message fall against the blocks.
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(EncodeMessage(CmdSendBlocks, &p, kMsgIn, 0, &bytes));
            size_t at = 0;
            for (uint8_t b : bytes) {
                // The byte set here is the test's own rule for which bytes travel as a
                // three-character escape. Counting every other byte as one character gives each
                // byte's offset in the character stream.
                const bool escaped = b < 0x20 || (b >= 0x21 && b <= 0x26) || b == 0x5C || b == 0x7F || b == 0xFF;
                if (escaped && at % 2037 >= 2035) cutAfter[at % 2037 - 2035 + 1] = true;
                at += escaped ? 3 : 1;
            }
            ASSERT_EQ(SendCmdParams(kPortHandle, CmdSendBlocks, &p), 1);
            ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received), 1) << host.Stderr();
            EXPECT_EQ(op, uint32_t(CmdSendBlocks));
            EXPECT_EQ(received, 0);
        }
        // Both kinds of cut must have occurred across the sizes; otherwise the sizes did not
        // exercise them.
        EXPECT_TRUE(cutAfter[1] && cutAfter[2]);
        ParmStruct e{};
        ASSERT_EQ(SendCmdParams(kPortHandle, CmdExit, &e), 1);
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &e, &received), 1);
        EXPECT_EQ(host.Wait(), 0);
        EXPECT_EQ(host.Stderr(), "");
    }
}

// A byte buffer gets its bytes and nothing after them: the operator words
// in a buffer of exactly their size leave the byte behind it alone.
TEST(RemoteBuffers, OperatorWordsFillAnExactBuffer) {
    auto db = MakeDb();
    ASSERT_TRUE(db->ok()) << db->error;
    HostProcess host;
    ASSERT_TRUE(host.Start(db->dir, 1000));
    // sizeof words is 19, as in the script's CmdInit.
    static const char words[] = "OR\0AND\0NOT\0TO\0$\0?\0";
    ParmStruct init{};
    std::string name = db->name;
    init.ptr[0] = name.data();
    init.ptr[2] = const_cast<char *>(words);
    init.ul[2] = sizeof words;
    init.us[0] = 1;
    uint32_t op = 0;
    int received = -1;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdInit, &init), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &init, &received), 1);
    ASSERT_EQ(init.us[0], 0);
    // The size of the words first, then a buffer of exactly that size.
    std::vector<char> large(200, '\0');
    ParmStruct p{};
    p.ptr[0] = large.data();
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdGetLogicalStr, &p), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received), 1);
    ASSERT_EQ(p.us[0], 0);
    // n is the length the host reports for the words in a 200-byte buffer. The test requires more
    // than 6 bytes.
    const size_t n = p.ul[0];
    ASSERT_GT(n, 6u);
    // The four spare bytes behind n stay '#' only if the answer writes exactly n bytes into the
    // buffer.
    std::vector<char> exact(n + 4, '#');
    p = ParmStruct{};
    p.ptr[0] = exact.data();
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdGetLogicalStr, &p), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received), 1);
    ASSERT_EQ(p.ul[0], n);
    EXPECT_EQ(std::string(exact.data(), n), std::string(large.data(), n));
    EXPECT_EQ(std::string(exact.data() + n, 4), "####");
}

// Version 256: the host sends its answer up to ten times while the
// terminal answers '$'; then it gives up without '&' (a terminal would take
// that for the answer to its next command) and serves the next command.
TEST(RemoteVersion256, AnswerGivenUpWithoutCancel) {
    auto db = MakeDb();
    ASSERT_TRUE(db->ok()) << db->error;
    HostProcess host;
    // No CmdVersion is sent, so this exchange runs in version 256.
    ASSERT_TRUE(host.Start(db->dir, 20, false, 100));
    ParmStruct p{};
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdGetAutoOperator, &p), 1);
    // Every block of the answer is refused.
    const uint32_t previous = ComSetTO(kPortHandle, 30);
    for (int attempt = 0; attempt < 10; ++attempt) {
        int c = 0;
        // Skips characters up to '"', the block end, as the relay in relay_test also treats it. A
        // negative ComGetC means the wait ran out, and the ASSERT then fails with the attempt
        // number.
        while ((c = ComGetC(kPortHandle)) >= 0 && c != '"') {
        }
        ASSERT_EQ(c, '"') << attempt;
        ComPutC(kPortHandle, '$');
        ComFlush(kPortHandle);
    }
    ComSetTO(kPortHandle, previous);
    // Either nothing arrives within 500 ms or the next character is not '&'. The following loop
    // gathers whatever else arrives and checks that none of it is '&'.
    EXPECT_TRUE(ComWaitInput(500) == false || ComGetC(kPortHandle) != '&');
    std::string after;
    for (int c; ComWaitInput(200) && (c = ComGetC(kPortHandle)) >= 0;) after += char(c);
    EXPECT_EQ(after.find('&'), std::string::npos) << after;
    // The host goes on serving.
    p = ParmStruct{};
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdGetAutoOperator, &p), 1);
    uint32_t op = 0;
    int received = -1;
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received), 1) << host.Stderr();
    EXPECT_EQ(p.us[0], 0);
    EXPECT_NE(host.Stderr().find("answer not sent"), std::string::npos) << host.Stderr();
}

// A terminal that sends empty pieces for ever does not keep the host in a
// file transfer: the announced size needs one piece, the second ends it.
TEST(RemoteFiles, EmptyPiecesDoNotHoldTheHost) {
    auto db = MakeDb();
    ASSERT_TRUE(db->ok()) << db->error;
    // Sets the destination of transfers to the folder in, relative to the database folder, and
    // creates that folder before the host starts.
    WritePrivateProfileString("DESTINATION", "PATH", "in", db->Path("retrieve.ini").c_str());
    ASSERT_EQ(mkdir(db->Path("in").c_str(), 0755), 0);
    HostProcess host;
    ASSERT_TRUE(host.Start(db->dir, 1000));
    uint32_t op = 0;
    int received = -1;
    std::string name = db->name;
    ParmStruct init{};
    init.ptr[0] = name.data();
    init.us[0] = 1;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdInit, &init), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &init, &received), 1);
    ASSERT_EQ(init.us[0], 0);
    char from[] = "a.bin", to[] = "a.bin";
    ParmStruct p{};
    p.ptr[0] = from;
    p.ptr[1] = to;
    // The announced size of 10 bytes, which one piece would cover.
    p.ul[3] = 10;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdFileToHost, &p), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &received), 1);
    ASSERT_EQ(p.us[0], 0);
    uint8_t none[1] = {};
    // The first empty piece is answered with 0 and the second with COPY_ReceivedData, which ends
    // the transfer although no byte arrived.
    for (uint16_t expected : {uint16_t(0), uint16_t(COPY_ReceivedData)}) {
        ParmStruct piece{};
        piece.ptr[0] = none;
        piece.ul[0] = 0;
        ASSERT_EQ(SendCmdParams(kPortHandle, CmdSendBlocks, &piece), 1);
        ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &piece, &received), 1);
        EXPECT_EQ(piece.us[0], expected) << host.Stderr();
    }
    // Since no byte reached the host, no file a.bin exists in the destination folder.
    EXPECT_FALSE(std::filesystem::exists(db->Path("in/a.bin")));
}

// The same operations through service 4: a program written against the
// local service gets the same results and fields from the host.
TEST_P(RemoteService, ServiceFourAnswersAsServiceThree) {
    const int version = GetParam();
    auto db = MakeDbWithProfiles();
    ASSERT_TRUE(db->ok()) << db->error;
    ScopedChdir here(db->dir);
    // Creates an empty rtinit.scr in the database folder before the online service is used.
    std::FILE *f = std::fopen("rtinit.scr", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    HostProcess host;
    ASSERT_TRUE(host.Start(db->dir, 1000));
    // The online state is reset before the script and again at the end, so each run starts from
    // the same state.
    ResetOnlineState();

    for (const Call &call : Script(*db, version)) {
        SCOPED_TRACE(testing::Message() << "operation " << call.op);
        Buffers lb, rb;
        ParmStruct local{}, remote{};
        if (call.fill) {
            call.fill(lb, local);
            call.fill(rb, remote);
            LocalProfilePath(call.op, lb, local);
        }
        const uint32_t localResult = RTFunction(RT_SERVICE_RETRIEVAL, uint16_t(call.op), &local);
        // The same fill reaches the host through RT_SERVICE_ONLINE. Its return value is compared
        // directly with the local service's result.
        const uint32_t remoteResult = RTFunction(RT_SERVICE_ONLINE, uint16_t(call.op), &remote);
        EXPECT_EQ(remoteResult, localResult);
        // Only the counter is checked here; us[0] is not compared for this operation.
        if (call.op == CmdGetNextDocNR) {
            EXPECT_EQ(remote.ul[0], local.ul[0] + 1);
        } else {
            ExpectSameAnswer(call.op, local, remote);
        }
        // After CmdVersion through service 4 the terminal is already in the requested version,
        // without the test calling SetXMITVersion.
        if (call.op == CmdVersion) {
            EXPECT_EQ(GetXMITVersion(), version);
        }
    }
    EXPECT_EQ(host.Wait(), 0);
    EXPECT_EQ(host.Stderr(), "");
    ResetOnlineState();
}

// Every parameterised RemoteService test runs once in each of the versions 256, 257 and 258.
INSTANTIATE_TEST_SUITE_P(Versions, RemoteService, ::testing::Values(256, 257, 258));

}  // namespace
}  // namespace rt
