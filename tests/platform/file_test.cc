// Files: open modes, lines, lengths, times and the no-op attributes.
#include "platform/file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/protocol.h"
#include "scratch.h"

namespace rt {
namespace {

// ScratchDir provides dir_, Path, Write and Read for files in a scratch folder.
class File : public ScratchDir {};

TEST_F(File, ReadLineDeliversLinesThenOneEmptyLineThenEnd) {
    Write("t", "a\nb\n");
    FILE *f = nullptr;
    // 1 means success here, and so does every other 1 in these tests except for QVDeleteFile.
    ASSERT_EQ(OpenFileX(Path("t").c_str(), ReadMode, &f), 1);
    char buf[16];
    const char *want[] = {"a", "b", ""};
    for (const char *w : want) {
        EXPECT_EQ(ReadLine(buf, sizeof buf, f), 1);
        EXPECT_STREQ(buf, w);
    }
    // After the extra empty line the stream is at its end, and the next ReadLine returns 0.
    EXPECT_EQ(EndOfFile(f), 1);
    EXPECT_EQ(ReadLine(buf, sizeof buf, f), 0);
    CloseFileX(f);
}

TEST_F(File, ReadLineEdges) {
    Write("t", "x\r\nlonger line\nlast");
    FILE *f = nullptr;
    ASSERT_EQ(OpenFileX(Path("t").c_str(), ReadMode, &f), 1);
    char buf[6];
    std::memset(buf, 'z', sizeof buf);
    // Sizes 1 and 0 read nothing and return 0. Size 1 still leaves room for the terminating zero.
    EXPECT_EQ(ReadLine(buf, 1, f), 0);  // size 1: no read, empty text
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(ReadLine(buf, 0, f), 0);
    struct Step {
        int rc;
        const char *text;
    } steps[] = {{1, "x"}, {1, "longe"}, {1, "r lin"}, {1, "e"}, {1, "last"}, {0, ""}};
    for (const auto &s : steps) {
        EXPECT_EQ(ReadLine(buf, sizeof buf, f), s.rc);
        EXPECT_STREQ(buf, s.text);
    }
    CloseFileX(f);
    EXPECT_EQ(ReadLine(buf, sizeof buf, nullptr), 0);
}

TEST_F(File, WriteReadSeekAndLength) {
    FILE *f = nullptr;
    // An empty name fails and leaves the stream pointer null.
    EXPECT_EQ(OpenFileX("", NewMode, &f), 0);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(OpenFileX(Path("w").c_str(), NewMode, &f), 1);
    // WriteLine adds a newline, so 6 bytes of "hello\n" plus 5 make position 11.
    EXPECT_EQ(WriteLine("hello", f), 1);
    EXPECT_EQ(QVWriteFile("12345", 5, f), 1);
    EXPECT_EQ(FilePos(f), 11);
    // The third argument follows fseek: 0 counts from the start and 2 from the end. Position 2
    // gives "llo".
    EXPECT_EQ(FileSeek(f, 2, 0), 1);
    char buf[8] = {};
    EXPECT_EQ(QVReadFile(buf, 3, f), 1);
    EXPECT_STREQ(buf, "llo");
    EXPECT_EQ(FileSeek(f, -2, 2), 1);
    // QVReadFile succeeds only when the whole count can be read.
    EXPECT_EQ(QVReadFile(buf, 3, f), 0);  // only two bytes left
    EXPECT_EQ(FileSeek(f, -1, 0), 0);
    // A negative absolute position and the unknown mode 7 both fail.
    EXPECT_EQ(FileSeek(f, 0, 7), 0);
    EXPECT_EQ(CloseFileX(f), 1);
    EXPECT_EQ(Read("w"), "hello\n12345");
    EXPECT_EQ(FileLength(Path("w").c_str()), 11);

    // Null streams fail everywhere.
    EXPECT_EQ(FileSeek(nullptr, 0, 0), 0);
    EXPECT_EQ(FilePos(nullptr), 0);
    EXPECT_EQ(QVReadFile(buf, 1, nullptr), 0);
    EXPECT_EQ(QVWriteFile(buf, 1, nullptr), 0);
    EXPECT_EQ(WriteLine("x", nullptr), 0);
    EXPECT_EQ(EndOfFile(nullptr), 0);
    EXPECT_EQ(CloseFileX(nullptr), 0);
}

TEST_F(File, PositionedReadsLeaveTheStreamAlone) {
    FILE *f = nullptr;
    ASSERT_EQ(OpenFileX(Path("p").c_str(), NewMode, &f), 1);
    ASSERT_EQ(QVWriteFile("0123456789", 10, f), 1);
    // The written bytes are flushed to the file before the positioned reads ask for them.
    ASSERT_EQ(std::fflush(f), 0);
    ASSERT_EQ(FileSeek(f, 4, 0), 1);
    char buf[16] = {};
    size_t got = 99;
    EXPECT_EQ(ReadFileAt(f, 7, buf, 2, &got), 1);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "78");
    // From offset 8 only 2 of the 10 bytes are left. An offset beyond the end still succeeds, with
    // 0 bytes.
    EXPECT_EQ(ReadFileAt(f, 8, buf, 16, &got), 1);  // cut short by the end of the file
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(ReadFileAt(f, 50, buf, 4, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(FilePos(f), 4);  // the stream's own position did not move
    EXPECT_EQ(QVReadFile(buf, 2, f), 1);
    EXPECT_EQ(std::string(buf, 2), "45");
    EXPECT_EQ(StreamLength(f), 10u);
    EXPECT_EQ(ReadFileAt(nullptr, 0, buf, 1, &got), 0);
    EXPECT_EQ(StreamLength(nullptr), 0u);
    EXPECT_EQ(CloseFileX(f), 1);
}

// A file grows to the length asked for; the new bytes read as zeros, the
// bytes before them stay, and a regular file gets a hole instead of written
// zeros. A stream without a descriptor gets the zeros written.
TEST_F(File, ExtendFileAddsZeros) {
    Write("t", "abc");
    FILE *f = std::fopen(Path("t").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // 1 << 20 is 1048576 bytes. The stream's position ends up at the new end.
    EXPECT_EQ(ExtendFile(f, 1 << 20), 1);
    EXPECT_EQ(FilePos(f), 1 << 20);
    EXPECT_EQ(ExtendFile(f, 10), 1);  // never shorter
    ASSERT_EQ(std::fclose(f), 0);
    const std::string back = Read("t");
    ASSERT_EQ(back.size(), size_t(1) << 20);
    EXPECT_EQ(back.substr(0, 3), "abc");
    EXPECT_EQ(back.find_first_not_of('\0', 3), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(Path("t").c_str(), &st), 0);
    // st_blocks counts 512-byte units, so under half a megabyte allocated means most of the file
    // is a hole.
    EXPECT_LT(st.st_blocks * 512, 1 << 19);  // not a megabyte of written zeros

    char mem[64];
    // The buffer is filled with 'x' first, so any byte the extension did not write would show up
    // as 'x'.
    std::memset(mem, 'x', sizeof mem);
    FILE *m = fmemopen(mem, sizeof mem, "w+");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(std::fwrite("ab", 1, 2, m), 2u);
    EXPECT_EQ(ExtendFile(m, 10), 1);
    std::fflush(m);
    EXPECT_EQ(std::string(mem, 10), std::string("ab") + std::string(8, '\0'));
    std::fclose(m);
}

TEST_F(File, ExistenceAndLength) {
    Write("e", "abc");
    EXPECT_EQ(FileExists(""), 0);
    EXPECT_EQ(FileExists(Path("e").c_str()), 1);
    EXPECT_EQ(FileExists(Path("missing").c_str()), 0);
    EXPECT_EQ(FileLength(Path("missing").c_str()), 0);
    // A directory reports length 0, the same as a missing file.
    EXPECT_EQ(FileLength(dir_.c_str()), 0);  // a directory has no length
    EXPECT_EQ(DirExists(dir_.c_str()), 1);
    EXPECT_EQ(DirExists(Path("e").c_str()), 0);
    EXPECT_EQ(DirExists(Path("missing").c_str()), 0);
}

TEST_F(File, DeleteAndRename) {
    Write("a", "1");
    EXPECT_EQ(RenameFile(Path("a").c_str(), Path("b").c_str()), 1);
    // After the first rename the source is gone, so a second rename from it fails.
    EXPECT_EQ(RenameFile(Path("a").c_str(), Path("c").c_str()), 0);
    // QVDeleteFile reports 0 on success and -1 on failure, unlike the 1/0 convention of the other
    // calls.
    EXPECT_EQ(QVDeleteFile(Path("b").c_str()), 0);
    EXPECT_EQ(QVDeleteFile(Path("b").c_str()), -1);
}

TEST_F(File, Times) {
    Write("t", "1");
    // Seconds since the epoch. Both times must come back exactly as they were set.
    FileTimes set{1000000000u, 1200000000u}, got{};
    EXPECT_EQ(QVSetFileTime(Path("t").c_str(), &set), 1);
    EXPECT_EQ(QVGetFileTime(Path("t").c_str(), &got), 1);
    EXPECT_EQ(got.access, set.access);
    EXPECT_EQ(got.modification, set.modification);
    EXPECT_EQ(QVGetFileTime(Path("missing").c_str(), &got), 0);
    EXPECT_EQ(QVSetFileTime(Path("missing").c_str(), &set), 0);
}

TEST_F(File, AttributesAreNotesInTheLog) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Any open trace is closed first, so the trace started below writes PROTOCOL in the scratch
    // folder.
    ShutdownProtokoll();
    std::strcpy(gProtocol.pfname, "none.pro");
    SetProtokollMode(PROT_ON);
    uint32_t attr = 0;
    // The file does not exist, yet the call succeeds and reports 32. The call only leaves a note
    // in the trace.
    EXPECT_EQ(GetFileAttribute("whatever", &attr), 1);
    EXPECT_EQ(attr, 32u);
    EXPECT_EQ(SetFileAttribute("whatever", 1), 1);
    ShutdownProtokoll();
    std::string log = Read("PROTOCOL");
    EXPECT_NE(log.find("GetFileAttribute not supported in UNIX version\n"), std::string::npos);
    EXPECT_NE(log.find("SetFileAttribute not supported in UNIX version\n"), std::string::npos);
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
}  // namespace rt
