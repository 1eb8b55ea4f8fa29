// The builder in bounded memory: keys collected in sorted runs on disk and
// merged, input read in pieces, documents coded and written on a second
// thread as they are read (or on the main thread). The
// files must be the same bytes whatever the budget and the piece size, and
// no temporary file may outlive a build, whether it succeeds, fails or is
// ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "build.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using build::BuildDesc;

// Records whose keys meet every merge case: the same word in many runs,
// words that fold to one line ("Apple", "APPLE", "apple"; "Ärger",
// "Aerger"), a key twice in one record, items with a key end character,
// and documents carried by most records (stored as bit sets).
std::string MakeRecords(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const char *words[] = {"apple", "Apple", "APPLE", "\xC3\x84rger", "Aerger", "zebra", "the", "of",
                           "Stra\xC3\x9F\x65", "Strasse", "night", "day", "x1", "42", "alpha", "beta"};
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += "TI: ";
        for (int k = 0; k < 4; ++k) (out += words[rng() % 16]) += ' ';
        out += "w" + std::to_string(rng() % 500) + " the";
        out += "\nAU: ";
        out += "Smith" + std::to_string(rng() % 40) + "|x, Jones|" + std::to_string(rng() % 3);
        if (rng() % 3 == 0) out += "\n  continued " + std::string(words[rng() % 16]);
        out += "\nYR: " + std::to_string(1990 + rng() % 30) + "\n\n";
    }
    return out;
}

BuildDesc MakeDesc(const test::TempFolder &in, const std::string &out) {
    BuildDesc d;
    d.name = "s";
    d.outputDir = out;
    d.inputs = {in.File("a.txt")};
    d.relativePaths = true;  // the INI files then do not name the folder
    for (const char *f : {"TI", "AU", "YR"}) {
        build::FieldSpec s;
        s.source = s.name = f;
        s.label = std::string(f) + ": ";
        d.fields.push_back(s);
    }
    build::PrefixSpec ti, au, yr;
    ti.name = "TI";
    ti.sources = {"TI"};
    ti.cut = build::KeyCut::Words;
    ti.inverse = "ITI";
    au.name = "AU";
    au.sources = {"AU"};
    au.cut = build::KeyCut::Items;
    au.keyEndChar = '|';
    yr.name = "YR";
    yr.sources = {"YR"};
    d.prefixes = {ti, au, yr};
    d.sorts = {{"YR", "year", true}};
    d.selectEntry = "{TI} ({YR})";
    build::PoolMember pm;
    pm.name = "s2";
    pm.inputs = {in.File("b.txt")};
    d.pool = {pm};
    return d;
}

std::vector<std::string> FilesIn(const std::string &dir) {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Slurp(const std::string &path) {
    test::FixtureDb f;
    f.keep = true;
    return f.Bytes(path);
}

TEST(BuildScale, TinyBudgetAndSmallPiecesGiveTheSameFiles) {
    test::TempFolder in;
    in.Write("a.txt", MakeRecords(1500, 1));
    in.Write("b.txt", MakeRecords(300, 2));
    struct Case {
        const char *what;
        std::function<void(BuildDesc &)> tweak;
    } cases[] = {
        {"defaults", [](BuildDesc &) {}},
        {"LZW, summaries and long names", [](BuildDesc &d) { d.lzw = true; d.longNames = true; }},
        {"LZW learning from the first 20,000 bytes", [](BuildDesc &d) { d.lzw = true; d.limits.lzwTrain = 20000; }},
        {"version 1, format 0x100, big-endian, small blocks", [](BuildDesc &d) {
             d.recordVersion = 1; d.accFormat = 0x100; d.order = ByteOrder::Big; d.blockLines = 8; d.lineLen = 24;
             for (auto &pr : d.prefixes) pr.cutLongKeys = true; }},
        {"version 2, table coding, no bit sets, built-in collation", [](BuildDesc &d) {
             d.recordVersion = 2; d.docCode = 2; d.bitSetThreshold = 0;
             d.collation = build::CollationKind::BuiltIn; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder outA, outB;
        BuildDesc a = MakeDesc(in, outA.path());
        c.tweak(a);
        BuildDesc b = a;
        b.outputDir = outB.path();
        b.memoryBudget = 3000;       // a run every few records
        b.limits.inputPiece = 333;   // pieces cut inside records
        a.limits.docBatch = 0;       // documents coded on the main thread ...
        b.limits.docBatch = 200;     // ... and on the second, a few at a time
        build::BuildReport ra, rb;
        std::string err;
        ASSERT_TRUE(build::BuildDatabase(a, &ra, &err)) << err;
        ASSERT_TRUE(build::BuildDatabase(b, &rb, &err)) << err;
        EXPECT_EQ(ra.members[0].runs, 1u);
        EXPECT_GT(rb.members[0].runs, 50u);
        EXPECT_GT(rb.members[1].runs, 10u);
        EXPECT_EQ(ra.members[0].documents, 1500u);
        EXPECT_EQ(rb.members[1].documents, 300u);
        const auto names = FilesIn(outA.path());
        ASSERT_EQ(names, FilesIn(outB.path()));  // no temporary file is left either
        EXPECT_EQ(names.size(), 13u);
        for (const auto &n : names) {
            if (n == "retrieve.ini") continue;  // it names the folder
            EXPECT_EQ(Slurp(outA.File(n)), Slurp(outB.File(n))) << n;
        }
    }
}

TEST(BuildScale, ErrorsInPiecesNameTheLineAndLeaveNothing) {
    test::TempFolder in, out;
    std::string recs = MakeRecords(400, 3);
    size_t lines = size_t(std::count(recs.begin(), recs.end(), '\n'));
    in.Write("a.txt", recs + "TI: fine\nno colon here\n");
    in.Write("b.txt", "TI: x\n");
    BuildDesc d = MakeDesc(in, out.path() + "/db");
    d.memoryBudget = 2000;
    d.limits.inputPiece = 100;
    std::string err;
    ASSERT_FALSE(build::BuildDatabase(d, nullptr, &err));
    EXPECT_NE(err.find("a.txt:" + std::to_string(lines + 2) + ": expected \"Name: value\""), std::string::npos)
        << err;
    EXPECT_TRUE(FilesIn(out.path()).empty());  // the folder it made is gone too

    // A JSON Lines file read in pieces counts its lines the same way.
    in.Write("c.jsonl", "{\"TI\": \"a\"}\n\n{\"TI\": \"b\"}\n{\"TI\": oops}\n");
    d.inputs = {in.File("c.jsonl")};
    d.pool.clear();
    d.inputFormat = build::InputFormat::JsonLines;
    d.limits.inputPiece = 5;
    ASSERT_FALSE(build::BuildDatabase(d, nullptr, &err));
    EXPECT_NE(err.find("c.jsonl:4:"), std::string::npos) << err;
    EXPECT_TRUE(FilesIn(out.path()).empty());
}

TEST(BuildScale, MemorySizes) {
    struct Case {
        const char *text;
        uint64_t bytes;  // 0: refused
    } cases[] = {
        {"512", 512ull << 20}, {"512M", 512ull << 20}, {"2G", 2ull << 30}, {"64k", 64ull << 10},
        {" 100MB ", 100ull << 20}, {"0", 0}, {"", 0}, {"M", 0}, {"12T", 0}, {"1.5G", 0}, {"99999999G", 0},
    };
    for (auto &c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(build::ParseMemorySize(c.text, &v), c.bytes != 0) << c.text;
        if (c.bytes) {
            EXPECT_EQ(v, c.bytes) << c.text;
        }
    }
}

// The real program, stopped by a signal while it reads its input from a
// pipe: the new files under their temporary names and the run file exist
// then, and the signal must take them all away.
TEST(BuildScale, SignalLeavesNoTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        test::TempFolder dir;
        const std::string fifo = dir.File("records.txt");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string out = dir.File("out");
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        const std::string desc = dir.Write("d.ini", "[DATABASE]\nName=s\nOutput=out\nInput=records.txt\n"
                                                    "[FIELDS]\nF1=TI, TI, 'TI: '\n[PREFIXES]\nP1=TI, Title, SF, TI, cut=words\n");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(RT_BUILD_PROGRAM, RT_BUILD_PROGRAM, "-q", "-m", "16M", desc.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The builder opens the pipe after making its files; writing
        // records then blocks it in the middle of reading.
        int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string recs = MakeRecords(50, 4);
        ASSERT_EQ(write(fd, recs.data(), recs.size()), ssize_t(recs.size()));
        bool temps = false;
        for (int i = 0; i < 2000 && !temps; ++i) {
            size_t n = 0;
            for (auto &name : FilesIn(out)) n += name.find(".tmp") != std::string::npos;
            temps = n >= 3;  // document, reference and run file
            if (!temps) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(temps);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(fd);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace rt
