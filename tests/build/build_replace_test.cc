// The real retrieval-build killed while it replaces a database, the
// leftovers of killed builds, and input that no database can hold: records
// with too many fields or far too long, refused early and within the memory
// budget.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build.h"
#include "support/fixture_db.h"
#include "support/server_process.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
    int status = -1;       // exit status, or 128 + signal
    std::string err;       // standard error
    long peakKb = 0;       // peak resident memory of the child
};

// Runs argv[0] with the arguments, standard output dropped, standard error
// kept, and its peak memory taken from wait4.
// AddressSanitizer's shadow memory and quarantine come on top of what the
// builder itself takes: memory bounds are that much wider in such a build.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerMemory = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kSanitizerMemory = 4;
#else
constexpr long kSanitizerMemory = 1;
#endif
#else
constexpr long kSanitizerMemory = 1;
#endif

ChildRun RunChild(const std::vector<std::string> &argv) {
    int pipeFd[2];
    EXPECT_EQ(0, pipe(pipeFd));
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(pipeFd[1], 2);
        close(pipeFd[0]);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFd[1]);
    ChildRun run;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) run.err.append(buf, size_t(n));
    close(pipeFd[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKb = usage.ru_maxrss;
    return run;
}

std::vector<std::string> Leftovers(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") != std::string::npos) names.push_back(e.path().filename());
    return names;
}

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A description of database `name` in `out` over the record file `input`,
// its fields taken from `sample` (by default the input itself).
std::string Description(const test::TempFolder &dir, const std::string &file, const std::string &input,
                        const std::string &out, const std::string &name = "t", const std::string &sample = "") {
    build::BuildDesc d;
    std::string err, text;
    EXPECT_TRUE(build::DeriveBuildDesc({sample.empty() ? input : sample}, out, &d, &err)) << err;
    d.inputs = {input};
    d.name = name;
    d.dbName = name;
    d.outputDir = out;
    EXPECT_TRUE(build::FormatBuildDesc(d, &text, &err)) << err;
    return dir.Write(file, text);
}

// The whole answer of a search for `word` over every hit.
std::string Answer(const std::string &dbDir, const test::TempFolder &dir, const std::string &word) {
    const std::string settings = dir.Write("q.ini", "[all]\nqvdb=t\nfields=TI\nTI=" + word + "\n");
    test::ServerOptions options;
    options.args = {dbDir};
    const test::ServerRun run = test::RunServer("SHOW -f " + settings + " -c -1\n", options);
    return std::to_string(run.status) + "\n" + run.out;
}

// A rebuild is killed at its first, second, ... rename (and, from the
// commit on, at each step of replacing the files). Afterwards the database
// answers as the old one, as the new one, or refuses to open; never with
// old and new files together. The next build in the folder leaves exactly
// the old or the new database and no temporary file.
TEST(BuildReplace, AKillAtEachRenameLeavesTheOldOrTheNewDatabase) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_FAIL() << "strace is needed (apt-get install strace)";
    test::TempFolder dir;
    WriteText(dir.File("old.txt"), "TI: alpha shared\n\nTI: beta shared\n\nTI: gamma shared\n");
    WriteText(dir.File("new.txt"), "TI: delta shared\n\nTI: shared epsilon\n");
    WriteText(dir.File("other.txt"), "TI: other\n");
    const std::string db = dir.File("db");
    const std::string oldDesc = Description(dir, "old.desc", dir.File("old.txt"), db);
    const std::string newDesc = Description(dir, "new.desc", dir.File("new.txt"), db);
    const std::string otherDesc = Description(dir, "other.desc", dir.File("other.txt"), db, "u");
    const std::string build = RT_BUILD_PROGRAM;

    auto answers = [&] { return Answer(db, dir, "shared") + Answer(db, dir, "alpha") + Answer(db, dir, "delta"); };
    ASSERT_EQ(0, RunChild({build, "-q", newDesc}).status);
    const std::string newAnswers = answers();
    fs::remove_all(db);
    ASSERT_EQ(0, RunChild({build, "-q", oldDesc}).status);
    const std::string oldAnswers = answers();
    ASSERT_NE(std::string::npos, oldAnswers.find("\n3\n0\n-1\n")) << oldAnswers;
    ASSERT_NE(std::string::npos, newAnswers.find("\n2\n0\n-1\n")) << newAnswers;
    const std::string refused = "1\nOK\n\n0\n0\n0\n";

    // LeakSanitizer cannot run under ptrace: a sanitizer build's builder
    // traced by strace keeps its other checks but not the leak check.
    const char *asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    bool finished = false;
    for (int n = 1; n < 40 && !finished; ++n) {
        SCOPED_TRACE("killed at rename " + std::to_string(n));
        fs::remove_all(db);
        ASSERT_EQ(0, RunChild({build, "-q", oldDesc}).status);
        const ChildRun killed = RunChild({"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                     "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(n), build,
                                     "-q", newDesc});
        finished = killed.status == 0;
        const std::string now = answers();
        EXPECT_TRUE(now == oldAnswers || now == newAnswers || now == refused + refused + refused) << now;
        // The next build in the folder finishes or drops what was left.
        ASSERT_EQ(0, RunChild({build, "-q", otherDesc}).status);
        const std::string after = answers();
        EXPECT_TRUE(after == oldAnswers || after == newAnswers) << after;
        EXPECT_EQ(std::vector<std::string>{}, Leftovers(db));
    }
    EXPECT_TRUE(finished) << "the build was killed at every rename";
}

// Only the files of builds that no longer run are removed, and only files
// the builder itself makes.
TEST(BuildReplace, LeftoversOfDeadBuildsAreRemoved) {
    test::TempFolder dir;
    WriteText(dir.File("in.txt"), "TI: one\n");
    const std::string db = dir.File("db");
    fs::create_directory(db);
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead), live = std::to_string(getpid());
    for (const std::string &name : {"t.doc.tmp" + d, "t.runs.tmp" + d, "t.so2.tmp" + d, "retrieve.ini.tmp" + d,
                                    "retrieve.ini.tmp" + d + ".0000abcd", "t.commit.tmp" + d, "t.doc.tmp" + live,
                                    "notes.tmp" + d, "t.doc.tmpx" + d})
        WriteText(db + "/" + name, "left over");
    ASSERT_EQ(0, RunChild({RT_BUILD_PROGRAM, "-q", Description(dir, "in.desc", dir.File("in.txt"), db)}).status);
    std::vector<std::string> left = Leftovers(db);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"notes.tmp" + d, "t.doc.tmp" + live, "t.doc.tmpx" + d}), left);

    // A killed build's complete commit record whose renames cannot be
    // finished (here a folder stands where its file goes): this build stops
    // rather than let those files replace its own later.
    const std::string other = dir.File("other");
    fs::create_directories(other + "/u.doc/in");
    WriteText(other + "/u.doc.tmp" + d, "new");
    WriteText(other + "/u.commit.tmp" + d, "retrieval-build commit 1\nu.doc.tmp" + d + "\tu.doc\nend\n");
    const ChildRun refused =
        RunChild({RT_BUILD_PROGRAM, "-q", Description(dir, "other.desc", dir.File("in.txt"), other)});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("cannot finish the replacement of a killed build (process " + d))
        << refused.err;
    EXPECT_TRUE(fs::exists(other + "/u.commit.tmp" + d));
}

// --auto stops at the 257th different field, whether it comes in one record
// of many fields or in a later record; the names are not read further.
TEST(BuildReplace, TooManyFieldsAreRefusedAtTheFirstOneOver) {
    test::TempFolder dir;
    std::string json = "{", tagged;
    for (int i = 0; i < 200000; ++i) {
        json += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":\"v\"";
        tagged += "f" + std::to_string(i) + ": v\n";
    }
    json += "}\n";
    std::string split;  // 256 fields, then a record with one more
    for (int i = 0; i < 256; ++i) split += "f" + std::to_string(i) + ": v\n";
    split += "\nf0: v\nextra: v\n";
    const struct {
        const char *file;
        std::string text, message;
    } cases[] = {
        {"many.jsonl", json, "many.jsonl:1: the record has more than 256 different fields (field 257 is \"f256\")"},
        {"many.txt", tagged, "many.txt:257: the record has more than 256 different fields (field 257 is \"f256\")"},
        {"split.txt", split, "split.txt:258: more than 256 different fields (field 257 is \"extra\")"},
    };
    for (const auto &c : cases) {
        WriteText(dir.File(c.file), c.text);
        const ChildRun run = RunChild({RT_BUILD_PROGRAM, "--auto", "-q", "-o", dir.File("db"), dir.File(c.file)});
        EXPECT_EQ(1, run.status) << c.file;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_LT(run.peakKb, 200 * 1024 * kSanitizerMemory) << c.file;
    }
}

// One record far longer than any document, with and without a line end,
// in JSON Lines and tagged text: refused once the reader has passed what a
// document could be made of, with the memory kept near the budget.
TEST(BuildReplace, AnOverlongRecordIsRefusedWithinTheBudget) {
    test::TempFolder dir;
    const std::string big(40u << 20, 'x');
    WriteText(dir.File("long.jsonl"), "{\"TI\": \"" + big + "\"}\n");
    WriteText(dir.File("long.txt"), "TI: short\n\nTI: " + big);
    WriteText(dir.File("sample.jsonl"), "{\"TI\": \"x\"}\n");
    WriteText(dir.File("sample.txt"), "TI: x\n");
    for (const std::string file : {"long.jsonl", "long.txt"}) {
        const std::string sample = dir.File(file == "long.txt" ? "sample.txt" : "sample.jsonl");
        const std::string desc = Description(dir, "d.desc", dir.File(file), dir.File("db"), "t", sample);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{RT_BUILD_PROGRAM, "-q", "-m", "16M", "--auto", "-o", dir.File("auto"),
                                       dir.File(file)},
              std::vector<std::string>{RT_BUILD_PROGRAM, "-q", "-m", "16M", desc}}) {
            const ChildRun run = RunChild(args);
            EXPECT_EQ(1, run.status) << file;
            EXPECT_NE(std::string::npos, run.err.find("the record is longer than 12648448 bytes of input; a "
                                                      "document holds at most 2097152 bytes"))
                << run.err;
            // The budget and one record's worth of input, with room to spare.
            EXPECT_LT(run.peakKb, 80 * 1024 * kSanitizerMemory) << file << " " << args[4];
        }
    }
}

}  // namespace
}  // namespace rt
