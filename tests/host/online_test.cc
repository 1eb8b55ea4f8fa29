// Service 4 against the built retrieval-host over a socket pair: connecting
// and disconnecting, operations without a connection, step-wise connection
// scripts, a break from the host, cancel, and the file transfer both ways in
// each protocol version with its edge cases.
#include "host/online.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/filetrans.h"
#include "host/message.h"
#include "host/script.h"
#include "host/timers.h"
#include "host_process.h"
#include "line_pair.h"
#include "platform/profile.h"
#include "relay.h"
#include "retrieval/retrieval.h"
#include "service/dbcmds.h"
#include "support/fixture_db.h"
#include "support/handdb.h"

namespace rt {
namespace {

using test::FixtureDb;
using test::HostProcess;
using test::Relay;
using test::ScopedChdir;
using test::TempFolder;

constexpr uint32_t kLineSecondMs = 20;

std::string Content(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

std::vector<std::pair<uint32_t, uint32_t>> gProgress;
void Progress(uint32_t total, uint32_t done) {
    gProgress.emplace_back(total, done);
}

int gCancels = 0;
int CancelAlways() {
    return ++gCancels > 0;
}

// A host database with its folders for files, a terminal folder with its
// own retrieve.ini, scripts and folders, and retrieval-host between them.
class Online : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = test::MakeFixtureDb("TI: Alpha and Beta\nAU: Smith\n\nTI: Gamma\nAU: Jones\n",
                                  {"TI=TI:words", "AU=AU"});
        ASSERT_TRUE(db_->ok()) << db_->error;
        const std::string hostIni = db_->Path("retrieve.ini");
        WritePrivateProfileString("SOURCE", "PATH", "hostout", hostIni.c_str());
        WritePrivateProfileString("DESTINATION", "PATH", "hostin", hostIni.c_str());
        std::filesystem::create_directory(db_->Path("hostout"));
        std::filesystem::create_directory(db_->Path("hostin"));
        const std::string ini = term_.File("retrieve.ini");
        WritePrivateProfileString("SOURCE", "PATH", "out", ini.c_str());
        WritePrivateProfileString("DESTINATION", "PATH", "in", ini.c_str());
        std::filesystem::create_directory(term_.File("out"));
        std::filesystem::create_directory(term_.File("in"));
        term_.Write("rtinit.scr", "; nothing to dial\n");
        term_.Write("rtexit.scr", "");
        here_ = std::make_unique<ScopedChdir>(term_.path());
        ResetOnlineState();
        gProgress.clear();
    }
    void TearDown() override {
        ParmStruct p{};
        RTFunction(RT_SERVICE_ONLINE, CmdExit, &p);
        relay_.reset();
        host_.reset();
        here_.reset();
        ResetOnlineState();
        gCallbacks = CallbackHooks{};
        SetMinMaxTimeout(5, 15);
    }
    // Starts the host (optionally behind the relay, or odd-host with the
    // given options) and connects in `version`.
    void Connect(int version, bool relay = false, const std::vector<std::string> &oddHost = {}) {
        host_ = std::make_unique<HostProcess>();
        if (!oddHost.empty()) host_->Use(RT_BIN_DIR "/odd-host", oddHost);
        ASSERT_TRUE(host_->Start(db_->dir, kLineSecondMs, relay));
        if (relay) relay_ = std::make_unique<Relay>(host_->relayFromTerminal(), host_->relayToHost());
        SetMinMaxTimeout(5, 15);
        ParmStruct p{};
        char name[16];
        std::snprintf(name, sizeof name, "%s", db_->name.c_str());
        p.ptr[0] = name;
        p.us[0] = 1;
        ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdInit, &p), 0u) << p.us[0] << host_->Stderr();
        ASSERT_EQ(GetXMITVersion(), kVersion258);
        if (version != kVersion258) {
            ParmStruct v{};
            v.ul[0] = uint32_t(version);
            ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdVersion, &v), 0u);
            ASSERT_EQ(GetXMITVersion(), version);
        }
    }
    uint32_t Find(const char *query, uint32_t *hits = nullptr) {
        ParmStruct p{};
        p.ptr[0] = const_cast<char *>(query);
        const uint32_t r = RTFunction(RT_SERVICE_ONLINE, CmdFind, &p);
        if (hits != nullptr) *hits = p.ul[1];
        return r;
    }
    // A file transfer through service 4; *code receives us[0].
    uint32_t Copy(uint16_t op, const char *from, const char *to, uint16_t flags, uint16_t *code) {
        ParmStruct p{};
        p.ptr[0] = const_cast<char *>(from);
        p.ptr[1] = const_cast<char *>(to);
        p.us[1] = flags;
        const uint32_t r = RTFunction(RT_SERVICE_ONLINE, op, &p);
        *code = p.us[0];
        return r;
    }
    uint32_t ToHost(const char *from, const char *to, uint16_t flags, uint16_t *code) {
        return Copy(CmdFileToHost, from, to, flags, code);
    }
    uint32_t FromHost(const char *from, const char *to, uint16_t flags, uint16_t *code) {
        return Copy(CmdFileFromHost, from, to, flags, code);
    }
    void InstallProgress() {
        ParmStruct p{};
        p.ptr[0] = reinterpret_cast<void *>(&Progress);
        ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdSetFileFct, &p), 0u);
    }

    std::unique_ptr<FixtureDb> db_;
    TempFolder term_;
    std::unique_ptr<ScopedChdir> here_;
    std::unique_ptr<HostProcess> host_;
    std::unique_ptr<Relay> relay_;
};

TEST_F(Online, ConnectSearchAndDisconnect) {
    Connect(kVersion258);
    EXPECT_EQ(ExistConnect(), 1);
    uint32_t hits = 0;
    EXPECT_EQ(Find("TI=beta", &hits), 0u);
    EXPECT_EQ(hits, 1u);
    // A code from the host is result 3 with the code in us[0].
    EXPECT_EQ(Find("TI=(("), 3u);
    // An operation the terminal answers itself.
    char name[64] = {};
    ParmStruct p{};
    p.ptr[0] = name;
    p.us[0] = CmdShow;
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdGetErrorStr4, &p), 0u);
    EXPECT_STREQ(name, "CmdShow");
    // The line test runs on both sides and leaves the line clean.
    p = {};
    p.ul[0] = 0;
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdDebug, &p), 0u);
    EXPECT_EQ(Find("AU=smith", &hits), 0u);
    EXPECT_EQ(hits, 1u);
    p = {};
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdExit, &p), 0u);
    EXPECT_EQ(host_->Wait(), 0) << host_->Stderr();
    EXPECT_EQ(Find("TI=beta"), 2u);
    // After a disconnection the short time-outs stay until a script sets others.
    EXPECT_EQ(gLink.minTimeout, 1u);
    EXPECT_EQ(gLink.maxTimeout, 1u);
}

using OnlineUnconnected = LinePair;

TEST_F(OnlineUnconnected, OperationsNeedAConnectionAndSendNothing) {
    ResetOnlineState();
    ParmStruct p{};
    p.ptr[0] = const_cast<char *>("TI=x");
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdFind, &p), 2u);
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdShow, &p), 2u);
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdFileToHost, &p), 2u);
    p = {};
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdSetCancelFct, &p), 0u);
    // The ESC-key test is installed and removed without a connection; the
    // retrieval dispatcher's CmdStdCancelFct finds the same test installed.
    p.us[1] = 1;
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdStdCancelFct, &p), 0u);
    EXPECT_EQ(gCallbacks.CallIsCanceled, &ESCPressed);
    EXPECT_EQ(gDbCmd.stdCancel, &ESCPressed);
    p.us[1] = 0;
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdStdCancelFct, &p), 0u);
    EXPECT_EQ(gCallbacks.CallIsCanceled, nullptr);
    EXPECT_EQ(PeerRead(), "");
}

TEST_F(Online, ScriptFailureAndStepWiseScriptExecution) {
    term_.Write("rtinit.scr", "; step-wise\n! first step\n; between\n! second step\n");
    host_ = std::make_unique<HostProcess>();
    ASSERT_TRUE(host_->Start(db_->dir, kLineSecondMs));
    char name[16];
    std::snprintf(name, sizeof name, "%s", db_->name.c_str());
    ParmStruct p{};
    p.ptr[0] = name;
    p.us[0] = 1;
    ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdXInit, &p), 6u);
    EXPECT_EQ(p.us[7], 2);
    EXPECT_STREQ(static_cast<const char *>(p.ptr[7]), "first step");
    EXPECT_EQ(Find("TI=beta"), 2u);  // not connected yet
    p.us[7] = 3;  // on after the line shown
    ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdXInit, &p), 6u);
    EXPECT_EQ(p.us[7], 4);
    EXPECT_STREQ(static_cast<const char *>(p.ptr[7]), "second step");
    p.us[7] = 5;
    ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdXInit, &p), 0u) << host_->Stderr();
    EXPECT_EQ(p.us[7], 0);
    uint32_t hits = 0;
    EXPECT_EQ(Find("TI=beta", &hits), 0u);
    EXPECT_EQ(hits, 1u);
    p = {};
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdExit, &p), 0u);

    // A failing script: result 5 with the line number, not connected.
    term_.Write("rtinit.scr", "; fails\n< 1 never\n");
    host_ = std::make_unique<HostProcess>();
    ASSERT_TRUE(host_->Start(db_->dir, kLineSecondMs));
    p = {};
    p.ptr[0] = name;
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdInit, &p), 5u);
    EXPECT_EQ(p.us[0], 2);
    EXPECT_EQ(Find("TI=beta"), 2u);
    // No script at all: 65534.
    std::filesystem::remove(term_.File("rtinit.scr"));
    host_ = std::make_unique<HostProcess>();
    ASSERT_TRUE(host_->Start(db_->dir, kLineSecondMs));
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdInit, &p), 5u);
    EXPECT_EQ(p.us[0], kScriptNoFile);
}

std::vector<std::string> gShown;
void Show(const char *text) { gShown.emplace_back(text); }

TEST_F(Online, ExitWithoutAConnectionRunsTheDisconnectionScript) {
    term_.Write("rtexit.scr", "! hanging up\n");
    gShown.clear();
    ParmStruct p{};
    p.ptr[0] = reinterpret_cast<void *>(&Show);
    ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdSetWriteFct, &p), 0u);
    p = {};
    EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdExit, &p), 0u);
    EXPECT_EQ(gShown, std::vector<std::string>{"hanging up"});
    EXPECT_EQ(gCallbacks.CallWriteString, nullptr);  // removed by the disconnection
}

TEST_F(Online, BreakFromTheHostEndsTheConnection) {
    Connect(kVersion258, true);
    relay_->CutHost("%\r\n");
    EXPECT_NE(Find("TI=beta"), 0u);
    EXPECT_EQ(Find("TI=beta"), 2u);  // the connection is gone
}

// File transfer in every version: sizes around the transfer unit, both
// directions, flags, times and the progress reports; the next operation
// works after each transfer.
TEST_F(Online, FilesBothWaysInEveryVersion) {
    for (int version : {kVersion256, kVersion257, kVersion258}) {
        SCOPED_TRACE(version);
        Connect(version);
        InstallProgress();
        // Sizes around a block's 2037 characters and the largest message:
        // the escapes of the data end blocks at every place.
        for (size_t size : {size_t(1), size_t(2036), size_t(2037), size_t(2038), size_t(2039), size_t(2040),
                            size_t(2048), size_t(2049), size_t(5000), size_t(65504)}) {
            SCOPED_TRACE(size);
            const std::string data = Content(size, unsigned(version));
            handdb::WriteFile(term_.File("out/up.bin"), data);
            gProgress.clear();
            uint16_t code = 99;
            ASSERT_EQ(ToHost("up.bin", "up.bin", 0, &code), 0u) << code << host_->Stderr();
            EXPECT_EQ(code, 0);
            EXPECT_EQ(handdb::ReadFile(db_->Path("hostin/up.bin")), data);
            // One progress report before and one after each piece of 2048.
            std::vector<std::pair<uint32_t, uint32_t>> want{{uint32_t(size), 0}};
            for (size_t done = 0; done < size;) {
                done = std::min(size, done + kTransferUnit);
                want.emplace_back(uint32_t(size), uint32_t(done));
            }
            EXPECT_EQ(gProgress, want);

            handdb::WriteFile(db_->Path("hostout/down.bin"), data);
            gProgress.clear();
            ASSERT_EQ(FromHost("down.bin", "down.bin", 0, &code), 0u) << code << host_->Stderr();
            EXPECT_EQ(handdb::ReadFile(term_.File("in/down.bin")), data);
            // File blocks (256, 257): once before each request, the last
            // one being the request that brings the end block. The stream
            // (258): once after each piece.
            if (version != kVersion258) {
                EXPECT_EQ(gProgress, want);
            } else {
                const std::vector<std::pair<uint32_t, uint32_t>> pieces(want.begin() + 1, want.end());
                EXPECT_EQ(gProgress, pieces);
            }
            uint32_t hits = 0;
            EXPECT_EQ(Find("AU=smith", &hits), 0u);  // the line is clean after the transfer
            EXPECT_EQ(hits, 1u);
        }
        ParmStruct p{};
        EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdExit, &p), 0u);
        EXPECT_EQ(host_->Wait(), 0) << host_->Stderr();
        host_.reset();
        ResetOnlineState();
    }
}

// A host that sends no final answer after a file's data: the terminal does
// not wait for it, and the operations after the transfer work.
// The command carries the caller's flags in us[1], as every 16-bit field
// travels (seen on the line in 258: after the last pointer markers, us[0] 0
// and us[1] 10).
TEST_F(Online, HostWithoutFinalAnswerAfterAFileFromIt) {
    for (int version : {kVersion256, kVersion257, kVersion258}) {
        SCOPED_TRACE(version);
        Connect(version, version == kVersion258, {"--no-final-answer"});
        const std::string data = Content(2047, 3);
        handdb::WriteFile(db_->Path("hostout/down.bin"), data);
        uint16_t code = 99;
        ASSERT_EQ(FromHost("down.bin", "down.bin", kCopyNew | kCopyTimes, &code), 0u) << code << host_->Stderr();
        EXPECT_EQ(handdb::ReadFile(term_.File("in/down.bin")), data);
        if (relay_) {
            std::string sent = relay_->FromTerminal();
            sent.erase(std::remove_if(sent.begin(), sent.end(), [](char c) { return c == '\r' || c == '\n'; }),
                       sent.end());
            EXPECT_NE(sent.find("AAAAA\\00\\00\\0a\\00"), std::string::npos);
        }
        for (int i = 0; i < 2; ++i) {
            uint32_t hits = 0;
            EXPECT_EQ(Find("AU=smith", &hits), 0u);
            EXPECT_EQ(hits, 1u);
        }
        ParmStruct p{};
        EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdExit, &p), 0u);
        EXPECT_EQ(host_->Wait(), 0) << host_->Stderr();
        // The terminal gave nothing up while it waited: no '&' on the line.
        EXPECT_EQ(host_->Stderr().find("stray"), std::string::npos) << host_->Stderr();
        host_.reset();
        ResetOnlineState();
    }
}

// Version 256: an answer slower than one wait of the terminal still
// arrives; the terminal asks again with '$' (the host drops those that wait
// when it answers) and takes it at the next attempt.
TEST_F(Online, SlowAnswersInVersion256) {
    Connect(kVersion256, false, {"--slow=" + std::to_string(kLineSecondMs * 15 * 3 / 2)});
    for (int i = 0; i < 2; ++i) {
        uint32_t hits = 0;
        EXPECT_EQ(Find("AU=smith", &hits), 0u) << host_->Stderr();
        EXPECT_EQ(hits, 1u);
    }
    host_->HangUp();
    EXPECT_EQ(host_->Wait(), 0) << host_->Stderr();
    EXPECT_EQ(host_->Stderr().find("stray"), std::string::npos) << host_->Stderr();
}

TEST_F(Online, FlagsTimesAndRefusedNames) {
    Connect(kVersion258);
    uint16_t code = 0;
    handdb::WriteFile(term_.File("out/a.txt"), "more");
    handdb::WriteFile(db_->Path("hostin/a.txt"), "some");
    // Append to an existing file, create a missing one, replace with flag 2.
    EXPECT_EQ(ToHost("a.txt", "a.txt", kCopyAppend, &code), 0u);
    EXPECT_EQ(handdb::ReadFile(db_->Path("hostin/a.txt")), "somemore");
    EXPECT_EQ(ToHost("a.txt", "b.txt", kCopyAppend, &code), 0u);
    EXPECT_EQ(handdb::ReadFile(db_->Path("hostin/b.txt")), "more");
    EXPECT_EQ(ToHost("a.txt", "a.txt", kCopyNew, &code), 0u);
    EXPECT_EQ(handdb::ReadFile(db_->Path("hostin/a.txt")), "more");
    handdb::WriteFile(term_.File("in/c.txt"), "old ");
    handdb::WriteFile(db_->Path("hostout/c.txt"), "new");
    EXPECT_EQ(FromHost("c.txt", "c.txt", kCopyAppend, &code), 0u);
    EXPECT_EQ(handdb::ReadFile(term_.File("in/c.txt")), "old new");

    // Times travel with flag 8, both ways: the source's access time as it
    // was before the transfer read the file (5000 bytes: taking the length
    // reads the last 904 of them).
    handdb::WriteFile(term_.File("out/a.bin"), Content(5000, 1));
    handdb::WriteFile(db_->Path("hostout/c.bin"), Content(5000, 2));
    utimbuf old{1000000000, 1100000000};
    utime(term_.File("out/a.bin").c_str(), &old);
    utime(db_->Path("hostout/c.bin").c_str(), &old);
    EXPECT_EQ(ToHost("a.bin", "t.txt", kCopyTimes, &code), 0u);
    EXPECT_EQ(FromHost("c.bin", "t.txt", kCopyTimes, &code), 0u);
    struct stat st {};
    ASSERT_EQ(stat(db_->Path("hostin/t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1100000000);
    EXPECT_EQ(st.st_atime, 1000000000);
    ASSERT_EQ(stat(term_.File("in/t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1100000000);
    EXPECT_EQ(st.st_atime, 1000000000);

    // Empty and missing sources are refused on either side; nothing is made.
    handdb::WriteFile(term_.File("out/empty"), "");
    handdb::WriteFile(db_->Path("hostout/empty"), "");
    EXPECT_EQ(ToHost("empty", "empty", 0, &code), 3u);
    EXPECT_EQ(code, COPY_NoSource);
    EXPECT_FALSE(std::filesystem::exists(db_->Path("hostin/empty")));
    EXPECT_EQ(FromHost("empty", "empty", 0, &code), 3u);
    EXPECT_EQ(code, COPY_NoSource);
    EXPECT_EQ(FromHost("missing", "x", 0, &code), 3u);
    EXPECT_EQ(code, COPY_NoSource);
    EXPECT_FALSE(std::filesystem::exists(term_.File("in/empty")));
    EXPECT_FALSE(std::filesystem::exists(term_.File("in/x")));

    // Names with a folder in them are refused on the terminal.
    const struct {
        const char *from, *to;
        uint16_t code;
    } refused[] = {{"../retrieve.ini", "x", COPY_NoSource},
                   {"a.txt", "../x", COPY_NoDestination},
                   {"/etc/passwd", "x", COPY_NoSource},
                   {"a.txt", "..", COPY_NoDestination},
                   {"", "x", COPY_NoSource},
                   {"a.txt", "sub\\x", COPY_NoDestination}};
    for (const auto &r : refused) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
        EXPECT_EQ(ToHost(r.from, r.to, 0, &code), 3u);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(FromHost(r.to, r.from, 0, &code), 3u);
    }
    // ... and on the host, for a terminal that does not check them.
    ParmStruct p{};
    p.ptr[0] = const_cast<char *>("a.txt");
    p.ptr[1] = const_cast<char *>("../escaped");
    p.ul[3] = 4;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdFileToHost, &p), 1);
    ResetPS(&p);
    uint8_t record[kFileRecordSize];
    p.ptr[2] = record;
    int result = 0;
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, nullptr, &p, &result), 1);
    EXPECT_EQ(p.us[0], COPY_NoDestination);
    EXPECT_FALSE(std::filesystem::exists(db_->Path("escaped")));
    p = {};
    p.ptr[0] = const_cast<char *>("../retrieve.ini");
    p.ptr[2] = record;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdFileFromHost, &p), 1);
    ResetPS(&p);
    p.ptr[2] = record;
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, nullptr, &p, &result), 1);
    EXPECT_EQ(p.us[0], COPY_NoSource);
    EXPECT_EQ(Find("AU=jones"), 0u);

    // A host whose retrieve.ini names no folder takes no files and gives none:
    // the database folder is not a place for a terminal to write into.
    WritePrivateProfileString("DESTINATION", "PATH", "", db_->Path("retrieve.ini").c_str());
    WritePrivateProfileString("SOURCE", "PATH", "", db_->Path("retrieve.ini").c_str());
    EXPECT_EQ(ToHost("a.txt", "a.txt", 0, &code), 3u);
    EXPECT_EQ(code, COPY_NoDestination);
    EXPECT_FALSE(std::filesystem::exists(db_->Path("a.txt")));
    EXPECT_EQ(FromHost("retrieve.ini", "r.ini", 0, &code), 3u);
    EXPECT_EQ(code, COPY_NoSource);
}

TEST_F(Online, FileBlocksOfVersion256OnTheLine) {
    Connect(kVersion256, true);
    const std::string data = Content(5000, 3);
    handdb::WriteFile(db_->Path("hostout/five.bin"), data);
    uint16_t code = 0;
    ASSERT_EQ(FromHost("five.bin", "five.bin", 0, &code), 0u) << host_->Stderr();
    EXPECT_EQ(handdb::ReadFile(term_.File("in/five.bin")), data);
    const std::string wire = relay_->FromHost();
    auto block = [&](size_t at, size_t n) {
        char head[11];
        uint16_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum = uint16_t(sum + uint8_t(data[at + i]));
        std::snprintf(head, sizeof head, "%05zu%05hu", n, sum);
        return std::string(head) + data.substr(at, n);
    };
    const std::string blocks = block(0, 2048) + block(2048, 2048) + block(4096, 904) + "0000000000";
    EXPECT_NE(wire.find(blocks), std::string::npos);
}

TEST_F(Online, HostReadFailureEndsAfterTenRequests) {
    Connect(kVersion256, true);
    handdb::WriteFile(db_->Path("hostout/shrinks.bin"), Content(5000, 4));
    // The file loses its bytes after the host announced its size.
    const std::string path = db_->Path("hostout/shrinks.bin");
    const size_t from = relay_->FromTerminal().size();
    relay_->OnTerminal([path, from](const std::string &sent) {
        if (sent.find("!\r\n", from) != std::string::npos) truncate(path.c_str(), 0);
    });
    uint16_t code = 0;
    EXPECT_EQ(FromHost("shrinks.bin", "shrinks.bin", 0, &code), 4u);
    EXPECT_EQ(code, COPY_ReceivedData);
    const std::string asked = relay_->FromTerminal().substr(from);
    size_t again = 0;
    for (size_t at = asked.find("$\r\n"); at != std::string::npos; at = asked.find("$\r\n", at + 1)) ++again;
    EXPECT_EQ(again, 9u);  // the first request and nine repeats: ten bad blocks
    EXPECT_FALSE(std::filesystem::exists(term_.File("in/shrinks.bin")));
    relay_->OnTerminal(nullptr);
    EXPECT_EQ(Find("AU=jones"), 0u);
}

TEST_F(Online, CancelGivesSevenAndTheConnectionGoesOn) {
    for (int version : {kVersion256, kVersion257, kVersion258}) {
        SCOPED_TRACE(version);
        Connect(version);
        handdb::WriteFile(db_->Path("hostout/big.bin"), Content(20000, 5));
        ParmStruct p{};
        p.ptr[0] = reinterpret_cast<void *>(&CancelAlways);
        ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdSetCancelFct, &p), 0u);
        uint16_t code = 0;
        EXPECT_EQ(FromHost("big.bin", "big.bin", 0, &code), 7u);
        EXPECT_FALSE(std::filesystem::exists(term_.File("in/big.bin")));
        p = {};
        ASSERT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdSetCancelFct, &p), 0u);
        uint32_t hits = 0;
        EXPECT_EQ(Find("AU=jones", &hits), 0u);
        EXPECT_EQ(hits, 1u);
        p = {};
        EXPECT_EQ(RTFunction(RT_SERVICE_ONLINE, CmdExit, &p), 0u);
        host_.reset();
        ResetOnlineState();
    }
}

}  // namespace
}  // namespace rt
