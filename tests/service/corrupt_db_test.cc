// Damaged databases through the whole library: a database made by the
// builder is copied, a few of its bytes are overwritten (or a file is cut
// short), and the copy is opened, searched, browsed and shown through
// RTFunction. Whatever the damage, every call must come back with a
// service result and a function code from the defined tables: never a
// crash, an overrun (the sanitizer run checks that) or a hang.
#include <gtest/gtest.h>
#include <retrieval/retrieval.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/fixture_db.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// Records with words drawn from a small vocabulary, so that keys are shared
// by many documents (stored bit sets and entry lists both occur).
std::string Records(int count) {
    static const char *const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta",
                                         "theta", "iota", "kappa", "lambda", "mu", "nu", "xi", "omikron"};
    std::mt19937 rng(7);
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "TI: record " + std::to_string(i);
        for (int w = 0; w < 6; ++w) out += std::string(" ") + kWords[rng() % 15];
        out += "\nNR: " + std::to_string(rng() % 1000) + "\nKW: " + kWords[rng() % 15] + "\n\n";
    }
    return out;
}

uint32_t Call(uint16_t op, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, op, b); }

// Checks the two results of one call against the defined tables.
void ExpectDefined(uint32_t service, const ParmStruct &b, const char *what) {
    EXPECT_TRUE(service == 0 || service == 2 || service == 3 || service == 7) << what << " service " << service;
    EXPECT_LE(b.us[0], 118) << what;
    if (service == 0) {
        EXPECT_EQ(b.us[0], 0) << what;
    }
}

// Opens the database of the current folder and runs the main operations.
// Returns the code of CmdInit; adds the hits of the searches to *hits.
uint16_t Exercise(uint64_t *hits) {
    ParmStruct init{};
    std::string name = "t";
    init.ptr[0] = name.data();
    init.us[0] = 1;
    ExpectDefined(Call(CmdInit, &init), init, "CmdInit");
    if (init.us[0] != 0) return init.us[0];

    std::vector<char> out(4 << 20);
    const char *const queries[] = {"TI=alpha", "TI=be*",     "TI=*ta*", "TI=?eta",      "KW=mu ODER TI=nu",
                                   "NR>500",   "TI=a - k",   "NR=1*",   "TI=xi UND KW=eta NICHT TI=mu"};
    for (const char *q0 : queries) {
        std::string q = q0;
        ParmStruct f{};
        f.ptr[0] = q.data();
        ExpectDefined(Call(CmdFind, &f), f, q0);
        if (f.us[0] != 0) continue;
        *hits += f.ul[1];
        for (uint32_t i = 1; i <= f.ul[1] && i <= 4; ++i) {
            ParmStruct s{};
            s.ptr[0] = out.data();
            s.ul[0] = f.ul[0];
            s.ul[1] = i;
            ExpectDefined(Call(CmdShow, &s), s, "CmdShow");
        }
    }
    const char *const keys[] = {"TI=a", "KW=z", "NR=", "TI=zzzz"};
    for (const char *k0 : keys) {
        std::string k = k0;
        ParmStruct d{};
        d.ptr[0] = k.data();
        ExpectDefined(Call(CmdDisplay0, &d), d, k0);
        if (d.us[0] != 0) continue;
        ParmStruct w{};
        w.ptr[0] = out.data();
        w.ul[1] = 1;
        w.ul[2] = 40;
        ExpectDefined(Call(CmdDisplay1, &w), w, "CmdDisplay1");
    }
    ParmStruct e{};
    ExpectDefined(Call(CmdExit, &e), e, "CmdExit");
    return 0;
}

// Copies the database, damages one file of the copy and exercises it.
void DamageAndExercise(const test::FixtureDb &db, uint32_t seed, int *opened) {
    std::mt19937 rng(seed);
    test::TempFolder copy;
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(db.dir)) {
        const std::string file = entry.path().filename().string();
        fs::copy_file(entry.path(), copy.File(file));
        if (file != "retrieve.ini" && file != "t.ini") files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    // The copy must find its own files: point PATH at the copy's INI file.
    copy.Write("retrieve.ini", "[PATH]\nt=" + copy.File("t.ini") + "\n");

    const std::string victim = copy.File(files[rng() % files.size()]);
    const auto length = static_cast<uint64_t>(fs::file_size(victim));
    {
        std::fstream io(victim, std::ios::in | std::ios::out | std::ios::binary);
        const bool headerOnly = rng() % 2 == 0;  // headers hold the sizes and positions
        const int flips = 1 + int(rng() % 12);
        for (int k = 0; k < flips && length > 0; ++k) {
            const uint64_t span = headerOnly ? std::min<uint64_t>(length, 1024) : length;
            io.seekp(std::streamoff(rng() % span));
            const char byte = char(rng());
            io.write(&byte, 1);
        }
    }
    if (rng() % 5 == 0) fs::resize_file(victim, length ? rng() % length : 0);

    SCOPED_TRACE("seed " + std::to_string(seed) + ", damaged " + victim);
    test::ScopedChdir here(copy.path());
    uint64_t hits = 0;
    if (Exercise(&hits) == 0) ++*opened;
}

struct Shape {
    const char *name;
    std::function<void(build::BuildDesc &)> tweak;
};

TEST(CorruptDatabase, EveryDamageGivesAResultCode) {
    const Shape shapes[] = {
        {"version 3, LZW, little-endian, 0x103",
         [](build::BuildDesc &d) {
             d.relativePaths = true;
             d.lzw = true;
             d.summaries = true;
         }},
        {"version 1, coded, big-endian, 0x100, collation in the header, small blocks",
         [](build::BuildDesc &d) {
             d.relativePaths = true;
             d.recordVersion = 1;
             d.docCode = 2;
             d.order = ByteOrder::Big;
             d.accFormat = 0x100;
             d.collationPlace = build::CollationPlace::Header;
             d.blockLines = 6;  // four levels for the TI prefix
             d.lineLen = 32;
         }},
        {"version 2, LZW, sort file and selection",
         [](build::BuildDesc &d) {
             d.relativePaths = true;
             d.recordVersion = 2;
             d.lzw = true;
             d.selectEntry = "{TI}";
             d.sorts.push_back({"NR", "by number", true});
         }},
    };
    const std::string records = Records(400);
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto db = test::MakeFixtureDb(records, {"TI=TI:words", "NR=NR", "KW=KW"}, shape.tweak);
        ASSERT_TRUE(db->ok()) << db->error;
        {
            // The undamaged database answers every search.
            test::ScopedChdir here(db->dir);
            uint64_t hits = 0;
            ASSERT_EQ(Exercise(&hits), 0);
            EXPECT_GT(hits, 400u);
        }
        int opened = 0;
        for (uint32_t seed = 0; seed < 60; ++seed) DamageAndExercise(*db, seed, &opened);
        // Some damages leave the headers intact: the searches then really run.
        EXPECT_GT(opened, 0);
    }
}

}  // namespace
}  // namespace rt
