// Bad input and limits: the builder refuses with a message naming the
// record or the setting, and leaves the output folder as it was.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>

#include "db_view.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using build::BuildDesc;
using test::MakeFixtureDb;

// Names starting with '.' are skipped, which drops "." and "..". A folder that cannot be opened
// gives an empty set, which the emptiness checks also accept.
std::set<std::string> FilesIn(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(BuildErrors, RefusalsNameTheRecordOrTheSetting) {
    struct Case {
        const char *what;
        std::string records;
        // A null tweak builds with the fixture's description unchanged.
        std::function<void(BuildDesc &)> tweak;
        std::vector<std::string> words;  // all must occur in the message
    } cases[] = {
        {"unknown input field", "TI: a\n\nTI: b\nXX: c\n", [](BuildDesc &b) { b.fields.pop_back(); }, {"records:3", "record 2", "unknown field name", "XX"}},
        {"unmappable character", "TI: a\n\nTI: \xE2\x82\xAC and \xE4\xB8\xAD\n", nullptr, {"records:3", "U+4E2D", "ANSI"}},
        {"unmappable in OEM", "TI: \xE2\x82\xAC\n", [](BuildDesc &b) { b.charSet = build::CharSet::Oem; }, {"U+20AC", "OEM"}},
        {"malformed UTF-8", "TI: \xC3(\n", nullptr, {"records:1", "not UTF-8 (byte 0xC3 at byte 1", "iconv"}},
        {"Latin-1", "TI: Stra\xDF" "e\n", nullptr, {"records:1", "not UTF-8 (byte 0xDF at byte 5"}},
        {"key too long", "TI: " + std::string(60, 'k') + "\n", nullptr,
         {"records:1", "longer than 56 bytes", "cutlong=yes", "LineLength"}},
        {"no record", "", [](BuildDesc &b) { b.inlineRecords = "\n\n"; }, {"no record", "AllowEmpty=yes"}},
        {"prefix names an unknown field", "TI: a\n", [](BuildDesc &b) { b.prefixes[0].sources = {"Nope"}; },
         {"unknown field name", "Nope"}},
        {"sort names an unknown field", "TI: a\n", [](BuildDesc &b) { b.sorts = {{"Nope", "s", false}}; }, {"Nope"}},
        {"document too long for version 2", "TI: " + std::string(70000, 'x') + "\n",
         [](BuildDesc &b) {
             // Version 2 with cut keys, so the 70000-byte title is not refused as a long key first
             // and the document-size limit (64512) is what fails.
             b.recordVersion = 2;
             b.prefixes[0].cutLongKeys = true;
         },
         {"records:1", "64512"}},
        {"bad prefix name", "TI: a\n", [](BuildDesc &b) { b.prefixes[0].name = "S12"; }, {"S12", "search-step"}},
        {"line length", "TI: a\n", [](BuildDesc &b) { b.lineLen = 300; }, {"index line length"}},
        {"block too big for the reader", "TI: a\n", [](BuildDesc &b) { b.lineLen = 255; b.blockLines = 100; }, {"12,288"}},
        {"record version", "TI: a\n", [](BuildDesc &b) { b.recordVersion = 4; }, {"record version"}},
        {"format 0x100 too small", "", [](BuildDesc &b) {
             // 525000 records pass the 524,288 named in the expected message for format 0x100.
             for (int i = 0; i < 525000; i += 1) b.inlineRecords += "TI: x\n\n";
             b.accFormat = 0x100;
         }, {"0x100", "524,288"}},
        {"no standard prefix", "TI: a\n", [](BuildDesc &b) { b.stdPrefix = 3; }, {"standard prefix"}},
        {"malformed tagged line", "TI: a\nno colon here\n", nullptr, {"records:2", "Name: value"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A case with no records gets a seed record; the cases that need other input set it
        // through inlineRecords in their tweak.
        std::string recs = c.records.empty() ? "TI: seed\n\n" : c.records;
        auto db = MakeFixtureDb(recs, {"TI=TI"}, c.tweak);
        ASSERT_FALSE(db->ok());
        for (auto &w : c.words) EXPECT_NE(db->error.find(w), std::string::npos) << db->error;
        // After a refusal the output folder holds nothing, not even a temporary file.
        EXPECT_TRUE(FilesIn(db->dir).empty());  // no file, no temporary left behind
    }
}

TEST(BuildErrors, CountAndPositionLimits) {
    // Three documents carry "same" while at most two are allowed.
    auto many = MakeFixtureDb("TI: same\n\nTI: same\n\nTI: same\n", {"TI=TI"},
                              [](BuildDesc &b) { b.limits.maxDocsPerKey = 2; });
    EXPECT_NE(many->error.find("\"same\" is carried by 3 documents"), std::string::npos) << many->error;
    // The builder stops at the first record past a limit and says what to do.
    auto count = MakeFixtureDb("TI: a\n\nTI: b\n\nTI: c\n\nTI: d\n", {"TI=TI"},
                               [](BuildDesc &b) { b.limits.maxDocuments = 2; });
    for (const char *w : {"records:5", "already holds 2 documents", "24 bits", "split the input"})
        EXPECT_NE(count->error.find(w), std::string::npos) << count->error;
    EXPECT_TRUE(FilesIn(count->dir).empty());
    struct Case {
        uint64_t limit;
        std::vector<std::string> words;
    } cases[] = {{100, {"document position beyond 4 GiB"}},  // the header alone passes it
                 {600, {"passes 600 bytes", "with document 1 ", "split the input", "Compression=lzw"}}};
    for (const Case &c : cases) {
        auto big = MakeFixtureDb("TI: " + std::string(500, 'x') + "\n\nTI: y\n", {"TI=TI"}, [&](BuildDesc &b) {
            b.limits.maxFilePos = c.limit;
            // Keys are cut so the 500-character title is not refused for length, leaving the
            // file-position limit as the only failure.
            b.prefixes[0].cutLongKeys = true;
        });
        for (const std::string &w : c.words) EXPECT_NE(big->error.find(w), std::string::npos) << big->error;
        EXPECT_TRUE(FilesIn(big->dir).empty());
    }
}

TEST(BuildErrors, ReplacementCharacterAndCutKeys) {
    // U+4E2D has no ANSI form and becomes the replacement '?'; the 60-character key is cut to 56
    // bytes, the limit named in the "key too long" case.
    auto db = MakeFixtureDb("TI: \xE4\xB8\xAD" "x" "\n\nTI: " + std::string(60, 'k') + "\n", {"TI=TI"}, [](BuildDesc &b) {
        b.replacement = '?';
        b.prefixes[0].cutLongKeys = true;
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    EXPECT_EQ(d.Fields(0)[1], "?x");
    auto l = d.Leaves(0);
    ASSERT_EQ(l.size(), 2u);
    // The leaves are checked by position, so the cut key is expected second.
    EXPECT_EQ(l[1].key, std::string(56, 'k'));
}

TEST(BuildErrors, AFailedBuildLeavesTheExistingDatabaseUntouched) {
    auto db = MakeFixtureDb("TI: first\n", {"TI=TI"});
    ASSERT_TRUE(db->ok()) << db->error;
    auto before = FilesIn(db->dir);
    std::string doc = db->Bytes("t.doc"), idx = db->Bytes("t.idx"), ini = db->Bytes("t.ini");
    BuildDesc again = db->desc;
    again.outputDir = db->dir;
    // The second record holds U+4E2D, which has no ANSI form and no replacement here, so this
    // build is refused.
    again.inlineRecords = "TI: second\n\nTI: \xE4\xB8\xAD\n";
    std::string err;
    EXPECT_FALSE(build::BuildDatabase(again, nullptr, &err));
    // The file names and the bytes of the doc, idx and ini files are compared with the state
    // before the failed build.
    EXPECT_EQ(FilesIn(db->dir), before);
    EXPECT_EQ(db->Bytes("t.doc"), doc);
    EXPECT_EQ(db->Bytes("t.idx"), idx);
    EXPECT_EQ(db->Bytes("t.ini"), ini);
    // A good build replaces the files.
    again.inlineRecords = "TI: second\n";
    ASSERT_TRUE(build::BuildDatabase(again, nullptr, &err)) << err;
    // A successful rebuild keeps the same set of file names but new content.
    EXPECT_EQ(FilesIn(db->dir), before);
    EXPECT_NE(db->Bytes("t.doc"), doc);
}

TEST(BuildErrors, AnExistingRetrieveIniKeepsItsOtherEntries) {
    auto db = MakeFixtureDb("TI: first\n", {"TI=TI"});
    ASSERT_TRUE(db->ok()) << db->error;
    {
        std::FILE *f = std::fopen(db->Path("retrieve.ini").c_str(), "w");
        // The OPTION section and the entry for another database must survive; the entry for t
        // points to an old folder and must be rewritten.
        std::fputs("[OPTION]\nQVCOMP=0\n[PATH]\nother=/x/other.ini\nt=/old/t.ini\n", f);
        std::fclose(f);
    }
    BuildDesc again = db->desc;
    again.outputDir = db->dir;
    std::string err;
    ASSERT_TRUE(build::BuildDatabase(again, nullptr, &err)) << err;
    std::string ini = db->Bytes("retrieve.ini");
    EXPECT_NE(ini.find("QVCOMP=0"), std::string::npos);
    EXPECT_NE(ini.find("other=/x/other.ini"), std::string::npos);
    // The entry for t now names the ini in the build's folder, and no trace of the old folder
    // remains.
    EXPECT_NE(ini.find("t=" + db->dir + "/t.ini"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("/old/"), std::string::npos);
}

TEST(BuildErrors, EmptyPrefixAndEmptyDatabase) {
    // A field AU is added, but no record carries it, so the second prefix gets no keys.
    auto db = MakeFixtureDb("TI: a\n", {"TI=TI", "AU=AU"}, [](BuildDesc &b) {
        build::FieldSpec au;
        au.source = au.name = "AU";
        b.fields.push_back(au);
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    // A prefix without keys keeps one line with no documents.
    auto l = d.Leaves(1);
    // An empty prefix still gets exactly one leaf, with an empty key and a count of 0.
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].key, "");
    EXPECT_EQ(l[0].count, 0u);
    EXPECT_EQ(d.maxDocSize > 0, true);
}

}  // namespace
}  // namespace rt
