// Paths: DOS conversion, splitting, joining, normalising.
#include "platform/path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "scratch.h"

namespace rt {
namespace {

// fnsplit returns the FN_ bits of the parts it finds. A leading dot makes ".hidden" an extension
// with no name. A dot in the directory is not taken as an extension. The last dot splits "a.b.c"
// into "a.b" and ".c".
TEST(Path, Split) {
    struct Case {
        const char *path, *drive, *dir, *name, *ext;
        int flags;
    } cases[] = {
        {"/db/books.ini", "", "/db/", "books", ".ini", FN_DIRECTORY | FN_FILENAME | FN_EXTENSION},
        {"C:/x/a.b.c", "C:", "/x/", "a.b", ".c", FN_DRIVE | FN_DIRECTORY | FN_FILENAME | FN_EXTENSION},
        {".hidden", "", "", "", ".hidden", FN_EXTENSION},
        {"dir.d/name", "", "dir.d/", "name", "", FN_DIRECTORY | FN_FILENAME},
        {"*.ini", "", "", "*", ".ini", FN_WILDCARDS | FN_FILENAME | FN_EXTENSION},
        {"", "", "", "", "", 0},
        {"x", "", "", "x", "", FN_FILENAME},
    };
    for (const auto &c : cases) {
        char drive[kMaxPathPart], dir[kMaxPathPart], name[kMaxPathPart], ext[kMaxPathPart];
        // Every buffer is written on each case; an absent part comes back as the empty string.
        EXPECT_EQ(fnsplit(c.path, drive, dir, name, ext), c.flags) << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    // Null part pointers are accepted and the flags are still returned.
    EXPECT_EQ(fnsplit("/a/b.c", nullptr, nullptr, nullptr, nullptr),
              FN_DIRECTORY | FN_FILENAME | FN_EXTENSION);
}

TEST(Path, SplitCutsLongParts) {
    std::string longDir = "/" + std::string(400, 'd') + "/";
    char dir[kMaxPathPart];
    fnsplit((longDir + "f").c_str(), nullptr, dir, nullptr, nullptr);
    // A 402-character directory ("/" plus 400 'd' plus "/") is cut to 254 characters.
    EXPECT_EQ(std::strlen(dir), 254u);
}

// fnmerge joins the parts, adds a '/' after a directory that lacks one ("db" and "x" give "db/x"),
// and returns the FN_ bits of what it wrote.
TEST(Path, Merge) {
    struct Case {
        const char *drive, *dir, *name, *ext, *want;
        int flags;
    } cases[] = {
        {nullptr, "db", "x", nullptr, "db/x", FN_DIRECTORY | FN_FILENAME},
        {nullptr, "/db/", "x", ".ini", "/db/x.ini", FN_DIRECTORY | FN_FILENAME | FN_EXTENSION},
        {"C:", "", "*", ".txt", "C:*.txt", FN_DRIVE | FN_FILENAME | FN_EXTENSION | FN_WILDCARDS},
        {nullptr, "", "*", nullptr, "*", FN_FILENAME},  // wildcard flag only with a drive
        {nullptr, nullptr, nullptr, nullptr, "", 0},
    };
    for (const auto &c : cases) {
        char out[kMaxPath];
        // Prefilling with 'z' shows that fnmerge writes the terminating zero itself, also for the
        // all-null case that gives "".
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(fnmerge(out, c.drive, c.dir, c.name, c.ext), c.flags) << c.want;
        EXPECT_STREQ(out, c.want);
    }
    char small[6];
    // With the size argument 6, "abc/defgh" is cut to five characters plus the zero: "abc/d".
    fnmerge(small, nullptr, "abc", "defgh", nullptr, sizeof small);
    EXPECT_STREQ(small, "abc/d");
}

// FNDos2Unix works in place. It drops a drive letter, turns backslashes into slashes and strips
// trailing blanks and line ends.
TEST(Path, Dos2Unix) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"C:\\DB\\Books.INI", "/DB/Books.INI"},
        {"d:relative\\x.y  \r\n", "relative/x.y"},
        {"plain/unix", "plain/unix"},
        {"..", ".."},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        FNDos2Unix(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
}

TEST(Path, Slashes) {
    char p[16] = "a/b";
    // A '/' is added only when missing, never to an empty string, and not when the buffer has no
    // room ("abc" already fills 4 bytes).
    AppendBackSlash(p, sizeof p);
    EXPECT_STREQ(p, "a/b/");
    AppendBackSlash(p, sizeof p);
    EXPECT_STREQ(p, "a/b/");
    // KillBackSlash removes one trailing '/' and does nothing when there is none.
    KillBackSlash(p);
    EXPECT_STREQ(p, "a/b");
    KillBackSlash(p);
    EXPECT_STREQ(p, "a/b");
    char e[4] = "";
    AppendBackSlash(e, sizeof e);
    EXPECT_STREQ(e, "");
    char full[4] = "abc";
    AppendBackSlash(full, sizeof full);  // no room: unchanged
    EXPECT_STREQ(full, "abc");
}

// Runs in a working directory <scratch>/a/b.
class FullPath : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        char real[PATH_MAX];
        // The resolved scratch path is used, so the expected values match paths fullpath builds
        // from the working directory.
        ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
        root_ = real;
        std::filesystem::create_directories(root_ + "/a/b");
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(chdir((root_ + "/a/b").c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved_), 0);
        ScratchDir::TearDown();
    }
    std::string root_;
    char saved_[PATH_MAX];
};

// fullpath resolves "." and "..", collapses doubled slashes, drops a trailing slash, accepts
// backslashes and joins relative paths to the working directory. ".." at the root stays at "/".
TEST_F(FullPath, Normalises) {
    struct Case {
        std::string rel, want;
    } cases[] = {
        {"../x", root_ + "/a/x"},
        {"./x", root_ + "/a/b/x"},
        {"/c/./d/../e", "/c/e"},
        {".hidden", root_ + "/a/b/.hidden"},
        {"", root_ + "/a/b"},
        {"x//y/", root_ + "/a/b/x/y"},
        {"/../../z", "/z"},  // never above the root
        {"/..", "/"},
        {"/", "/"},
        {"..\\q", root_ + "/a/q"},
    };
    for (const auto &c : cases) {
        char out[kMaxPath];
        // On success fullpath returns its output buffer.
        ASSERT_EQ(fullpath(out, c.rel.c_str(), sizeof out), out) << c.rel;
        EXPECT_EQ(std::string(out), c.want) << c.rel;
    }
    char small[8];
    // "/abcdefghij" needs 12 bytes with its zero, more than the 8 available, so fullpath returns
    // nullptr.
    EXPECT_EQ(fullpath(small, "/abcdefghij", sizeof small), nullptr);  // does not fit
}

// FullFileName rewrites name in place. A bare name is put into dir and resolved. A name with its
// own directory ignores dir: it resolves against the working directory, or stays as given when
// absolute. Drive letters and backslashes are converted in both name and dir.
TEST_F(FullPath, FullFileName) {
    struct Case {
        std::string name, dir, want;
    } cases[] = {
        {"books.ini", "/db", "/db/books.ini"},  // bare name: into the directory
        {"books.ini", ".", root_ + "/a/b/books.ini"},
        {"books.ini", "..", root_ + "/a/books.ini"},
        {"sub/books.ini", "/db", root_ + "/a/b/sub/books.ini"},  // relative dir: working directory
        {"/x/books.ini", "/db", "/x/books.ini"},
        {"C:\\X\\y.z", "/db", "/X/y.z"},
        {"x.x", "D:\\data\\", "/data/x.x"},
    };
    for (const auto &c : cases) {
        char name[kMaxPath];
        std::strcpy(name, c.name.c_str());
        ASSERT_EQ(FullFileName(name, c.dir.c_str()), name) << c.name;
        EXPECT_EQ(std::string(name), c.want) << c.name << " in " << c.dir;
    }
}

}  // namespace
}  // namespace rt
