// retrieve.ini: each setting read from the file in the current directory,
// its default when the file or the key is missing, and a change seen by the
// next read.
#include "platform/options.h"

#include <climits>
#include <cstring>
#include <string>

#include "scratch.h"

namespace rt {
namespace {

// Runs each test inside the scratch directory, because the settings come from retrieve.ini in the
// current directory.
class Options : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // The old working directory is saved so TearDown can go back to it before the scratch
        // directory is removed.
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved_), 0);
        ScratchDir::TearDown();
    }
    char saved_[PATH_MAX];
};

TEST_F(Options, DefaultsWithoutTheFile) {
    EXPECT_EQ(OptionLogMode(), 0u);
    // Compression counts as on when no setting exists.
    EXPECT_TRUE(OptionCompression());
    char buf[64];
    OptionLogFile(buf, sizeof buf);
    EXPECT_STREQ(buf, "quorvane.pro");
    LogicalOption("OR", "ODER", buf, sizeof buf);
    EXPECT_STREQ(buf, "ODER");
    PathOption("INIPATH", ".", buf, sizeof buf);
    EXPECT_STREQ(buf, ".");
    // With a buffer size of 0, ReadOption writes nothing and returns -1.
    EXPECT_EQ(ReadOption("HOST", "PORT", "x", buf, 0), -1);
}

TEST_F(Options, ValuesOfTheFile) {
    Write("retrieve.ini",
          "[OPTION]\nLDEBUG=1f\nFILE=my.pro\nQVCOMP=0\n[LOGICAL]\nOR=OR\nOROP=|,+\n"
          "[PATH]\nINIPATH=/db/\ncat=/db/cat.ini\n[HOST]\nPORT=ttyS0\n");
    // LDEBUG is read as hexadecimal: "1f" gives 0x1f.
    EXPECT_EQ(OptionLogMode(), 0x1fu);
    EXPECT_FALSE(OptionCompression());
    char buf[64];
    OptionLogFile(buf, sizeof buf);
    EXPECT_STREQ(buf, "my.pro");
    LogicalOption("OR", "ODER", buf, sizeof buf);
    EXPECT_STREQ(buf, "OR");
    // Size 3 leaves room for two characters and the terminating zero, so "|,+" comes back as "|,".
    LogicalOption("OROP", "", buf, 3);  // cut to the buffer
    EXPECT_STREQ(buf, "|,");
    PathOption("cat", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "/db/cat.ini");
    ReadOption("HOST", "PORT", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "ttyS0");
}

TEST_F(Options, ValuesThatAreNoNumbers) {
    struct Case {
        const char *ldebug, *qvcomp;
        uint32_t mode;
        bool compression;
    } cases[] = {{"zz", "yes", 0, false}, {"", "", 0, false}, {"10 ", "1", 0x10, true}, {"8", "2", 8, false}};
    for (const Case &c : cases) {
        Write("retrieve.ini", std::string("[OPTION]\nLDEBUG=") + c.ldebug + "\nQVCOMP=" + c.qvcomp + "\n");
        EXPECT_EQ(OptionLogMode(), c.mode) << c.ldebug;
        EXPECT_EQ(OptionCompression(), c.compression) << c.qvcomp;
    }
}

}  // namespace
}  // namespace rt
