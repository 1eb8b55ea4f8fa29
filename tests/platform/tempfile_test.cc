// Temporary files: name pattern, directory rules, exclusive creation.
#include "platform/tempfile.h"

#include <dirent.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/spillfile.h"
#include "scratch.h"

namespace rt {
namespace {

// Sets TMP and TEMP for one test and puts them back afterwards.
class TempFile : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        for (const char *v : {"TMP", "TEMP"}) {
            const char *old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        unsetenv("TMP");
        unsetenv("TEMP");
    }
    void TearDown() override {
        for (auto &[k, v] : saved_) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
        SetTempFileLead(nullptr);
        ScratchDir::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TempFile, DirectoryRules) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt tmp, temp;
        std::string want;
    } cases[] = {
        {{}, {}, "/tmp/"},
        {dir_, {}, dir_ + "/"},
        {dir_ + "/", {}, dir_ + "/"},  // one trailing '/' removed
        {{}, dir_, dir_ + "/"},
        {"/no/such/dir", dir_, "/tmp/"},  // TMP wins, and does not exist
        {"", {}, "/tmp/"},
    };
    for (const auto &c : cases) {
        c.tmp ? setenv("TMP", c.tmp->c_str(), 1) : unsetenv("TMP");
        c.temp ? setenv("TEMP", c.temp->c_str(), 1) : unsetenv("TEMP");
        char dir[512];
        GetTempDirectory(dir, sizeof dir);
        EXPECT_EQ(std::string(dir), c.want) << c.tmp.value_or("-") << " " << c.temp.value_or("-");
    }
    EXPECT_EQ(GetTempDrive(), 0);
}

TEST_F(TempFile, NamePatternAndExclusiveCreation) {
    setenv("TMP", dir_.c_str(), 1);
    char name[kTempNameSize];
    ASSERT_EQ(GetTempFileName(0, "rtrlong", 0, name), 0);
    EXPECT_TRUE(std::regex_match(std::string(name), std::regex(dir_ + "/QVrtr[0-9]{3}\\.[0-9]{3}"))) << name;
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);  // the file exists, empty, private
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Case {
        const char *tag, *prefix, *pattern;
    } cases[] = {
        {"ab", "scr", "/ABscr"}, {"tsr", "scr", "/QVscr"},  // three letters: no tag
        {"a1", "x", "/QVx"},     {nullptr, nullptr, "/QV"}, {"Zq", "", "/ZQ"},
    };
    for (const auto &c : cases) {
        SetTempFileLead(c.tag);
        ASSERT_EQ(GetTempFileName(0, c.prefix, 0, name), 0);
        EXPECT_TRUE(std::regex_match(std::string(name), std::regex(dir_ + c.pattern + "[0-9]{3}\\.[0-9]{3}")))
            << name;
    }
}

TEST_F(TempFile, MissingTmpDirectoryFallsBackToSlashTmp) {
    setenv("TMP", Path("missing").c_str(), 1);
    char name[kTempNameSize];
    ASSERT_EQ(GetTempFileName(0, "rtr", 0, name), 0);
    EXPECT_TRUE(std::regex_match(std::string(name), std::regex("/tmp/QVrtr[0-9]{3}\\.[0-9]{3}"))) << name;
    EXPECT_EQ(unlink(name), 0);
}

TEST_F(TempFile, FailsInsteadOfFallingBackToTheWorkingDirectory) {
    setenv("TMP", dir_.c_str(), 1);
    char name[kTempNameSize];
    char tiny[8];
    EXPECT_EQ(GetTempFileName(0, "rtr", 0, tiny, sizeof tiny), -1);  // name does not fit
    EXPECT_STREQ(tiny, "");
    // An unusable directory (a file in its place is not a directory; use one
    // that exists but where no file can be created).
    std::filesystem::create_directory(Path("ro"));
    setenv("TMP", Path("ro").c_str(), 1);
    chmod(Path("ro").c_str(), 0500);
    if (geteuid() != 0) {
        EXPECT_EQ(GetTempFileName(0, "rtr", 0, name), -1);
        EXPECT_STREQ(name, "");
    }
    chmod(Path("ro").c_str(), 0700);
}

TEST_F(TempFile, UnnamedTempFile) {
    setenv("TMP", dir_.c_str(), 1);
    const int fd = CreateUnnamedTempFile("rtr");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));  // the name is gone at once
    ASSERT_EQ(pwrite(fd, "data", 4, 0), 4);
    char buf[8] = {};
    EXPECT_EQ(pread(fd, buf, 4, 0), 4);
    EXPECT_STREQ(buf, "data");
    close(fd);
}

// Processes started at the same moment each get a file of their own: every
// child creates a name and writes its pid into it; no two names are equal and
// every file holds its own child's pid.
TEST_F(TempFile, ConcurrentProcessesGetDifferentFiles) {
    setenv("TMP", dir_.c_str(), 1);
    constexpr int kChildren = 24;
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) < 0) _exit(2);  // all start together when the pipe closes
            char name[kTempNameSize];
            if (GetTempFileName(0, "rtr", 0, name) != 0) _exit(1);
            FILE *f = fopen(name, "w");
            if (!f) _exit(1);
            fprintf(f, "%d", int(getpid()));
            fclose(f);
            char line[kTempNameSize + 1];
            int n = snprintf(line, sizeof line, "%s\n", name);
            if (write(pipes[1], line, size_t(n)) != n) _exit(1);
            _exit(0);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    close(pipes[1]);
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipes[0], buf, sizeof buf)) > 0) all.append(buf, size_t(n));
    close(pipes[0]);
    std::set<std::string> names;
    std::set<std::string> owners;
    size_t pos = 0;
    while ((pos = all.find('\n')) != std::string::npos) {
        std::string name = all.substr(0, pos);
        all.erase(0, pos + 1);
        names.insert(name);
        EXPECT_EQ(name.rfind(dir_ + "/QVrtr", 0), 0u) << name;
        std::ifstream in(name);
        std::string owner;
        in >> owner;
        owners.insert(owner);
    }
    EXPECT_EQ(names.size(), size_t(kChildren));
    EXPECT_EQ(owners.size(), size_t(kChildren));
}

int OpenDescriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

std::string ReadAllFrom(FILE *f) {
    std::string all;
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    return all;
}

// A spill stream keeps its bytes in memory (no file, no descriptor) until a
// write takes it beyond its limit; then the bytes move into a file without a
// name in the temporary folder. Either way it reads back what was written,
// with zeros where nothing was.
TEST_F(TempFile, SpillStreamMovesIntoAnUnnamedFile) {
    setenv("TMP", dir_.c_str(), 1);
    const int before = OpenDescriptors();
    FILE *f = nullptr;
    ASSERT_EQ(OpenSpillFile("rtr", 4096, &f), 0);  // one page in memory
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("abc", 1, 3, f), 3u);
    ASSERT_EQ(std::fseek(f, 10, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("x", 1, 1, f), 1u);
    std::string want = std::string("abc") + std::string(7, '\0') + "x";
    EXPECT_EQ(ReadAllFrom(f), want);
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(f), 11);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    // Growing the stream adds zeros that take no page: still in memory.
    ASSERT_EQ(ExtendFile(f, 9000), 1);
    EXPECT_EQ(std::ftell(f), 9000);
    want.resize(9000, '\0');
    EXPECT_EQ(ReadAllFrom(f), want);
    EXPECT_EQ(OpenDescriptors(), before);

    // Past the limit: the content moves into a file, which has no name.
    ASSERT_EQ(std::fseek(f, 10000, SEEK_SET), 0);
    const std::string tail(300, 'y');
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    ASSERT_EQ(std::fflush(f), 0);
    want += std::string(10000 - want.size(), '\0') + tail;
    EXPECT_EQ(ReadAllFrom(f), want);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    // Bytes written over earlier ones replace them.
    ASSERT_EQ(std::fseek(f, 1, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("ZZ", 1, 2, f), 2u);
    want.replace(1, 2, "ZZ");
    EXPECT_EQ(ReadAllFrom(f), want);
    EXPECT_NE(std::fseek(f, -1, SEEK_SET), 0);
    std::fclose(f);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace rt
