// Profile files: reading values and key lists, rewriting a value.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "scratch.h"

namespace rt {
namespace {

class Profile : public ScratchDir {
protected:
    // Reads a value with a 256-byte buffer.
    std::string Get(const char *section, const char *key, const char *def = "DEF") {
        char buf[256];
        EXPECT_EQ(GetPrivateProfileString(section, key, def, buf, sizeof buf, Path("p.ini").c_str()), 0);
        return buf;
    }
    // The key list as one string with '|' for each zero byte up to the closing one.
    static std::string ListOf(const char *buf, size_t size) {
        std::string out;
        for (size_t i = 0; i < size; ++i) {
            if (buf[i] == 0) {
                out += '|';
                if (i + 1 < size && buf[i + 1] == 0) {
                    out += '|';
                    break;
                }
            } else {
                out += buf[i];
            }
        }
        return out;
    }
};

TEST_F(Profile, SizeZeroLeavesBufferUntouched) {
    Write("p.ini", "[A]\nk=v\n");
    char buf[4] = {'x', 'y', 'z', 0};
    EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buf, 0, Path("p.ini").c_str()), -1);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buf, -5, Path("p.ini").c_str()), -1);
    EXPECT_STREQ(buf, "xyz");
}

TEST_F(Profile, MissingFileGivesDefaultCutToSize) {
    char buf[4];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetPrivateProfileString("A", "k", "default", buf, 4, Path("none.ini").c_str()), 0);
    EXPECT_STREQ(buf, "def");
    char big[8];
    std::memset(big, 'x', sizeof big);
    EXPECT_EQ(GetPrivateProfileString("A", "k", "ab", big, 8, Path("none.ini").c_str()), 0);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(big[i], 0) << i;
}

TEST_F(Profile, ReadsValuesByTheLineRules) {
    Write("p.ini",
          "[other]\nDBNAME=wrong\n"
          "[MiSc]   trailing text\n"
          "; DBNAME=comment\n"
          "DB = short\n"
          "DBNAME = books  \r\n"
          "empty=\n"
          "quoted= \"a b\"   \n"
          "tab=\tx\n"
          "semi=a;b\n"
          "  indented=no\n"
          "DBNAME=second\n"
          "[MISC]\nlater=1\n"
          "[ blank]\nk=1\n"
          "  [INDENT]\nk=1\n");
    struct Case {
        const char *section, *key, *want;
    } cases[] = {
        {"misc", "dbname", "books"},    // mixed-case header, blanks around '=' and at the end
        {"MISC", "DB", "short"},        // DB does not match DBNAME, nor DBNAME match DB
        {"misc", "empty", ""},          // nothing after '=' is the empty text
        {"misc", "quoted", "\"a b\""},  // quotes stay, trailing blanks go
        {"misc", "tab", "\tx"},         // a tab after '=' stays
        {"misc", "semi", "a;b"},        // no end-of-line comments
        {"misc", "indented", "DEF"},    // indented key lines are not found
        {"misc", "later", "DEF"},       // only the first occurrence of a section counts
        {"blank", "k", "DEF"},          // blank inside the brackets
        {" blank", "k", "1"},           // ... matches only when asked for literally
        {"INDENT", "k", "DEF"},         // indented header
        {"nosuch", "k", "DEF"},        {"other", "DBNAME", "wrong"},
    };
    for (const auto &c : cases) EXPECT_EQ(Get(c.section, c.key), c.want) << c.section << "/" << c.key;
}

TEST_F(Profile, ValueCutToBuffer) {
    Write("p.ini", "[a]\nk=abcdefgh\n");
    char buf[5];
    GetPrivateProfileString("a", "k", "", buf, 5, Path("p.ini").c_str());
    EXPECT_STREQ(buf, "abcd");
}

TEST_F(Profile, LongLineIsSeenInPieces) {
    std::string longValue(5000, 'v');
    Write("p.ini", "[a]\nk=" + longValue + "\nnext=1\n");
    char buf[8192];
    GetPrivateProfileString("a", "k", "", buf, sizeof buf, Path("p.ini").c_str());
    EXPECT_EQ(std::strlen(buf), 4095u - 2u);
    EXPECT_EQ(Get("a", "next"), "1");
}

TEST_F(Profile, KeyList) {
    Write("p.ini", "[F]\nalpha=1\n; note\n\nbeta =2\n  gamma\n[G]\nz=1\n");
    char buf[64];
    GetPrivateProfileString("F", nullptr, "", buf, sizeof buf, Path("p.ini").c_str());
    EXPECT_EQ(ListOf(buf, sizeof buf), "alpha|beta |  gamma||");
    EXPECT_EQ(GetProfileKeys("f", Path("p.ini").c_str()),
              (std::vector<std::string>{"alpha", "beta ", "  gamma"}));

    GetPrivateProfileString("missing", nullptr, "", buf, sizeof buf, Path("p.ini").c_str());
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(GetProfileKeys("missing", Path("p.ini").c_str()).empty());
}

TEST_F(Profile, KeyListThatDoesNotFitEndsInTheLastTwoBytes) {
    Write("p.ini", "[F]\nabcd=1\nefghij=2\nk=3\n");
    struct Case {
        int32_t size;
        const char *want;
    } cases[] = {
        {16, "abcd|efghij|k||"},
        {14, "abcd|efghij||"},  // both fit exactly: 5 + 7 bytes, then k is cut
        {10, "abcd|efg||"},     // efghij cut after three bytes
        {6, "abcd||"},          // abcd exactly fits with its two zero bytes
        {3, "a||"},
        {2, "||"},
    };
    for (const auto &c : cases) {
        std::vector<char> buf(size_t(c.size), 'x');
        GetPrivateProfileString("F", nullptr, "", buf.data(), c.size, Path("p.ini").c_str());
        EXPECT_EQ(ListOf(buf.data(), buf.size()), c.want) << c.size;
        EXPECT_EQ(buf[size_t(c.size) - 1], 0) << c.size;
    }
}

TEST_F(Profile, WriteCreatesMissingFile) {
    EXPECT_EQ(WritePrivateProfileString("MISC", "Key", "v 1", Path("p.ini").c_str()), 0);
    EXPECT_EQ(Read("p.ini"), "[MISC]\nKey=v 1\n");
}

TEST_F(Profile, WriteRewritesOnlyTheKeyLine) {
    const std::string before =
        "; head\n[A]\nx=1\n\n[misc] c\nkey2=a\r\nKEY=old\n; c\nkey=second\n\n[B]\nKEY=b\n";
    struct Case {
        const char *section, *key, *value, *want;
    } cases[] = {
        // Existing key: that one line replaced, the key written as given.
        {"MISC", "key", "new",
         "; head\n[A]\nx=1\n\n[misc] c\nkey2=a\r\nkey=new\n; c\nkey=second\n\n[B]\nKEY=b\n"},
        // New key: last line of its section, before the next header.
        {"A", "y", "2",
         "; head\n[A]\nx=1\n\ny=2\n[misc] c\nkey2=a\r\nKEY=old\n; c\nkey=second\n\n[B]\nKEY=b\n"},
        // New key in the last section: appended.
        {"b", "n", "",
         "; head\n[A]\nx=1\n\n[misc] c\nkey2=a\r\nKEY=old\n; c\nkey=second\n\n[B]\nKEY=b\nn=\n"},
        // Missing section: header and key appended.
        {"NEW", "k", "v",
         "; head\n[A]\nx=1\n\n[misc] c\nkey2=a\r\nKEY=old\n; c\nkey=second\n\n[B]\nKEY=b\n[NEW]\nk=v\n"},
    };
    for (const auto &c : cases) {
        Write("p.ini", before);
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, Path("p.ini").c_str()), 0);
        EXPECT_EQ(Read("p.ini"), c.want) << c.section << "/" << c.key;
    }
}

// The writer finds a key line the way the reader does (blanks before '='),
// so the value written is the value read back; only the first section of
// that name is touched.
TEST_F(Profile, WriteReplacesTheLineTheReaderFinds) {
    Write("p.ini", "[s]\nk =old\n[s]\nk=x\n");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "new", Path("p.ini").c_str()), 0);
    EXPECT_EQ(Read("p.ini"), "[s]\nk=new\n[s]\nk=x\n");
    EXPECT_EQ(Get("s", "k"), "new");
    Write("p.ini", "[a]\nK      =KA]\r\n[A]\nK=5\n");
    EXPECT_EQ(WritePrivateProfileString("A", "K", "", Path("p.ini").c_str()), 0);
    EXPECT_EQ(Get("A", "K"), "");
}

TEST_F(Profile, WriteAfterLastLineWithoutLineEnd) {
    Write("p.ini", "[a]\nx=1");
    EXPECT_EQ(WritePrivateProfileString("a", "y", "2", Path("p.ini").c_str()), 0);
    EXPECT_EQ(Read("p.ini"), "[a]\nx=1\ny=2\n");
    Write("p.ini", "[a]\nx=1");
    EXPECT_EQ(WritePrivateProfileString("b", "y", "2", Path("p.ini").c_str()), 0);
    EXPECT_EQ(Read("p.ini"), "[a]\nx=1\n[b]\ny=2\n");
}

TEST_F(Profile, WriteKeepsZeroBytesInsideLines) {
    std::string before("[a]\nz=1\0tail\nx=1\n", 18);
    Write("p.ini", before);
    EXPECT_EQ(WritePrivateProfileString("a", "x", "2", Path("p.ini").c_str()), 0);
    EXPECT_EQ(Read("p.ini"), std::string("[a]\nz=1\0tail\nx=2\n", 18));
}

TEST_F(Profile, WriteFailuresLeaveTheFileAlone) {
    Write("p.ini", "[a]\nx=1\n");
    EXPECT_EQ(WritePrivateProfileString("a", "x", nullptr, Path("p.ini").c_str()), -1);
    EXPECT_EQ(WritePrivateProfileString(nullptr, "x", "1", Path("p.ini").c_str()), -1);
    EXPECT_EQ(WritePrivateProfileString("a", nullptr, "1", Path("p.ini").c_str()), -1);
    EXPECT_EQ(Read("p.ini"), "[a]\nx=1\n");
    EXPECT_EQ(WritePrivateProfileString("a", "x", "1", Path("nodir/p.ini").c_str()), -1);
}

TEST_F(Profile, WriteLeavesNoTemporaryFileAndKeepsPermissions) {
    Write("p.ini", "[a]\nx=1\n");
    ASSERT_EQ(chmod(Path("p.ini").c_str(), 0640), 0);
    EXPECT_EQ(WritePrivateProfileString("a", "x", "2", Path("p.ini").c_str()), 0);
    size_t entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u);
    struct stat st;
    ASSERT_EQ(stat(Path("p.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Profile, FailedTemporaryFileLeavesOriginal) {
    Write("p.ini", "[a]\nx=1\n");
    // A directory in the place of the temporary file makes its creation fail.
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%08x", unsigned(getpid()));
    ASSERT_TRUE(std::filesystem::create_directory(Path("p.ini") + tail));
    EXPECT_EQ(WritePrivateProfileString("a", "x", "2", Path("p.ini").c_str()), -1);
    EXPECT_EQ(Read("p.ini"), "[a]\nx=1\n");
}

// A reader running while the file is rewritten again and again always finds
// the file and one of the two values, never its default.
TEST_F(Profile, ConcurrentReaderNeverSeesTheFileMissing) {
    Write("p.ini", "[a]\nx=1\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 300; ++i)
            WritePrivateProfileString("a", "x", (i % 2) ? "1" : "2", Path("p.ini").c_str());
        _exit(0);
    }
    int bad = 0;
    for (int i = 0; i < 600; ++i) {
        std::string v = Get("a", "x");
        if (v != "1" && v != "2") ++bad;
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Values are kept between calls, but a change of the file in any form shows
// at the next call: rewritten in place with the same length, replaced by
// another file, set through WritePrivateProfileString, removed. Both for a
// file written just now and for one whose last change lies in the past.
TEST_F(Profile, ChangedFileIsSeenAtTheNextCall) {
    for (bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "aged file" : "new file");
        const std::string path = Path("p.ini");
        auto age = [&] {
            if (!aged) return;
            timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        };
        Write("p.ini", "[A]\nk=1\n");
        age();
        EXPECT_EQ(Get("A", "k"), "1");
        EXPECT_EQ(Get("A", "k"), "1");
        Write("p.ini", "[A]\nk=2\n");
        EXPECT_EQ(Get("A", "k"), "2");
        age();
        EXPECT_EQ(Get("A", "k"), "2");
        Write("q.ini", "[A]\nk=three\n");
        ASSERT_EQ(std::rename(Path("q.ini").c_str(), path.c_str()), 0);
        EXPECT_EQ(Get("A", "k"), "three");
        age();
        EXPECT_EQ(Get("A", "k"), "three");
        ASSERT_EQ(WritePrivateProfileString("A", "k", "4", path.c_str()), 0);
        EXPECT_EQ(Get("A", "k"), "4");
        age();
        EXPECT_EQ(Get("A", "k"), "4");
        ASSERT_EQ(std::remove(path.c_str()), 0);
        EXPECT_EQ(Get("A", "k"), "DEF");
    }
}

// Inside one library request a file is checked once: a change by another
// writer shows at the next request, a change through this process's
// WritePrivateProfileString at once.
TEST_F(Profile, InsideOneRequestAFileIsCheckedOnce) {
    const std::string path = Path("p.ini");
    Write("p.ini", "[A]\nk=1\n");
    ProfileRequestBegin();
    EXPECT_EQ(Get("A", "k"), "1");
    Write("p.ini", "[A]\nk=2\n");
    EXPECT_EQ(Get("A", "k"), "1");
    ASSERT_EQ(WritePrivateProfileString("A", "k", "3", path.c_str()), 0);
    EXPECT_EQ(Get("A", "k"), "3");
    ProfileRequestEnd();
    Write("p.ini", "[A]\nk=4\n");
    EXPECT_EQ(Get("A", "k"), "4");
    ProfileRequestBegin();
    ProfileRequestBegin();
    Write("p.ini", "[A]\nk=5\n");
    EXPECT_EQ(Get("A", "k"), "5");
    ProfileRequestEnd();
    ProfileRequestEnd();
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(Get("A", "k"), "DEF");
}

TEST_F(Profile, DefaultMayBeTheBufferItself) {
    Write("p.ini", "[a]\n");
    char buf[8] = "keep";
    GetPrivateProfileString("a", "k", buf, buf, sizeof buf, Path("p.ini").c_str());
    EXPECT_STREQ(buf, "keep");
}

// Anything but a regular file of bounded size reads as a missing file: a
// device that never ends, a FIFO without a writer, a directory, a file one
// byte over the limit. Reading returns at once with the default, and a
// rewrite leaves such a path alone.
TEST_F(Profile, OnlyBoundedRegularFilesAreRead) {
    std::string head = "[all]\nk=found\n";
    std::string atLimit = head + std::string(kProfileMaxBytes - head.size(), ';');
    Write("limit.ini", atLimit);
    Write("over.ini", atLimit + ";");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(Path("dir")));

    char buf[32];
    ASSERT_EQ(GetPrivateProfileString("all", "k", "DEF", buf, sizeof buf, Path("limit.ini").c_str()), 0);
    EXPECT_STREQ(buf, "found");
    for (std::string p : {std::string("/dev/zero"), std::string("/dev/urandom"), Path("over.ini"),
                          Path("fifo"), Path("dir")}) {
        ASSERT_EQ(GetPrivateProfileString("all", "k", "DEF", buf, sizeof buf, p.c_str()), 0) << p;
        EXPECT_STREQ(buf, "DEF") << p;
        EXPECT_TRUE(GetProfileKeys("all", p.c_str()).empty()) << p;
    }
    EXPECT_EQ(WritePrivateProfileString("all", "k", "v", "/dev/zero"), -1);
    EXPECT_EQ(WritePrivateProfileString("all", "k", "v", Path("fifo").c_str()), -1);
    EXPECT_EQ(WritePrivateProfileString("all", "k", "v", Path("over.ini").c_str()), -1);
    EXPECT_EQ(Read("over.ini").size(), kProfileMaxBytes + 1);
}

}  // namespace
}  // namespace rt
