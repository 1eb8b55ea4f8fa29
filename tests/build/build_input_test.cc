// Record readers, character-set mapping, the build description reader and
// the retrieval-build program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>

#include "charmap.h"
#include "db_view.h"
#include "input.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using namespace build;

// Runs the JSON-lines reader or the tagged-record reader on text under the source name "in",
// collecting each record through a callback that returns true for every one. On failure the
// collected records are dropped, so an empty result means the reader refused the input even if it
// had delivered records before the bad line; err is left as the reader filled it.
std::vector<RawRecord> Collect(bool json, const std::string &text, std::string *err) {
    std::vector<RawRecord> out;
    RecordFn fn = [&](const RawRecord &r) {
        out.push_back(r);
        return true;
    };
    bool ok = json ? ReadJsonLines(text, "in", fn, err) : ReadTaggedRecords(text, "in", fn, err);
    if (!ok) out.clear();
    return out;
}

// Two leading blank lines are skipped, so the first record's line is 3. Several blank lines end
// one record. "Empty:" yields an empty value rather than an error.
TEST(BuildInput, TaggedRecordsWithContinuationLines) {
    std::string err;
    auto r = Collect(false,
                     "\n\nPackage: a\nDescription: first\n second line\n .\n\tthird\r\n\n\n"
                     "Package: b\nEmpty:\n",
                     &err);
    ASSERT_EQ(r.size(), 2u) << err;
    EXPECT_EQ(r[0].line, 3u);
    // Continuation lines lose their leading blank or tab and are joined with \r. A line holding
    // only "." keeps the dot, and the \r of the CRLF line end is not kept in the value.
    EXPECT_EQ(r[0].fields[1].second, "first\rsecond line\r.\rthird");
    EXPECT_EQ(r[1].fields[0], (std::pair<std::string, std::string>{"Package", "b"}));
    EXPECT_EQ(r[1].fields[1].second, "");
    // A continuation line with no record before it is refused, and the message cites the source
    // and line as "in:1".
    Collect(false, " starts with a blank\n", &err);
    EXPECT_NE(err.find("in:1"), std::string::npos);
    Collect(false, "A: b\n\nno colon\n", &err);
    EXPECT_NE(err.find("in:3"), std::string::npos);
}

// The blank line between objects is skipped, and "{}" still counts as a record with no fields, so
// three records come back.
TEST(BuildInput, JsonLines) {
    std::string err;
    auto r = Collect(true,
                     "{\"a\": \"x\\u00e4\\n\\\"q\\\"\", \"n\": -12.5e1, \"t\": true, \"z\": null}\n\n"
                     "{}\n{\"s\":\"\\ud83d\\ude00\"}\n",
                     &err);
    ASSERT_EQ(r.size(), 3u) << err;
    // Three fields, not four: the member whose value is null is dropped.
    EXPECT_EQ(r[0].fields.size(), 3u);
    EXPECT_EQ(r[0].fields[0].second, "x\xC3\xA4\r\"q\"");
    // Numbers are kept as their literal text, not normalised, and true as the word "true".
    EXPECT_EQ(r[0].fields[1].second, "-12.5e1");
    EXPECT_EQ(r[0].fields[2].second, "true");
    // A surrogate pair escape is combined into one four-byte UTF-8 sequence.
    EXPECT_EQ(r[2].fields[0].second, "\xF0\x9F\x98\x80");
    for (const char *bad : {"[1]\n", "{\"a\": {\"b\": 1}}\n", "{\"a\": \"x\"} tail\n", "{\"a\" \"x\"}\n",
                            "{\"a\": \"\\ud800\"}\n", "{\"a\": \"open}\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(Collect(true, bad, &err).empty());
        EXPECT_NE(err.find("in:1"), std::string::npos) << err;
    }
}

TEST(BuildInput, CharacterSets) {
    std::string out;
    EXPECT_TRUE(Utf8ToCharSet("\xC3\xA4\xC3\x9F\xE2\x82\xAC", CharSet::Ansi, 0, out).ok);
    EXPECT_EQ(out, "\xE4\xDF\x80");
    out.clear();
    EXPECT_TRUE(Utf8ToCharSet("\xC3\xA4\xC3\x9F\xC3\x9C", CharSet::Oem, 0, out).ok);
    EXPECT_EQ(out, "\x84\xE1\x9A");
    out.clear();
    // A code point the OEM set cannot hold fails the mapping. The result gives its byte offset (2,
    // just after "ab") and the code point 0x20AC.
    MapResult m = Utf8ToCharSet("ab\xE2\x82\xAC", CharSet::Oem, 0, out);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.badOffset, 2u);
    EXPECT_EQ(m.badCode, 0x20ACu);
    // Over-long forms and surrogates are malformed.
    for (const char *bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xFF"}) {
        out.clear();
        // Malformed input reports badCode 0xFFFFFFFF, even though '?' is passed as the third
        // argument.
        EXPECT_EQ(Utf8ToCharSet(bad, CharSet::Ansi, '?', out).badCode, 0xFFFFFFFFu) << bad;
    }
    // The folding table holds two bytes per byte value: the primary letter at 2*b and a second
    // letter at 2*b+1 for characters that fold to two letters.
    uint8_t cmp[512];
    FoldingCmpTab(CharSet::Oem, cmp);
    EXPECT_EQ(cmp[2 * 0x84], 'A');  // OEM a-umlaut
    EXPECT_EQ(cmp[2 * 0x84 + 1], 'E');
    EXPECT_EQ(cmp[2 * 0xE1], 'S');  // OEM sharp s
    EXPECT_EQ(cmp[2 * 'q'], 'Q');
    // Every byte of the upper half of the OEM set must decode to a code point that encodes back to
    // the same byte.
    for (int b = 0x80; b < 0x100; ++b) {
        int back = EncodeCodePoint(DecodeByte(uint8_t(b), CharSet::Oem), CharSet::Oem);
        EXPECT_EQ(back, b);
    }
}

// A complete description with one key in each section that the reader knows. The next two tests
// read it as is, or with one spot edited. Input names recs.txt, which the program test writes or
// replaces.
const char kDesc[] = R"([DATABASE]
Name=pkg
Output=out
Input=recs.txt
UnknownFields=ignore
DbName=Packages
[STORAGE]
RecordVersion=2
Compression=lzw
DocCode=1
ByteOrder=big
LineLength=48
BlockLines=8
AccessFormat=0x103
BitSetThreshold=0
Summaries=yes
CollationPlace=header
[FIELDS]
F1=Package, Name, 'Package: ', 1, 0, 10, 0, 70
F2=Version
[FIELDTEXTS]
F2=VARCHAR
[PREFIXES]
P1=PK, 'Package, name', S, Package, cut=whole, maxlen=30, inverse=IPK
P2=VE, Version, -, Name+Version, cut=items, sep=".", keyend=124
[SORT]
S1=Package, by name, text
[SELECT]
Entry={Package} {Version}
)";

TEST(BuildInput, DescriptionFileIsReadCompletely) {
    test::TempFolder dir;
    std::string path = dir.Write("desc.ini", kDesc);
    BuildDesc d;
    std::string err;
    ASSERT_TRUE(ReadBuildDesc(path, &d, &err)) << err;
    EXPECT_EQ(d.name, "pkg");
    // Relative Output and Input entries are resolved against the folder holding the description
    // file, not the working directory.
    EXPECT_EQ(d.outputDir, dir.path() + "/out");
    EXPECT_EQ(d.inputs, std::vector<std::string>{dir.path() + "/recs.txt"});
    EXPECT_TRUE(d.ignoreUnknownFields);
    EXPECT_EQ(d.recordVersion, 2);
    EXPECT_TRUE(d.lzw);
    EXPECT_EQ(d.docCode, 1);
    EXPECT_EQ(d.order, ByteOrder::Big);
    EXPECT_EQ(d.lineLen, 48);
    EXPECT_EQ(d.blockLines, 8);
    EXPECT_EQ(d.bitSetThreshold, 0u);
    EXPECT_TRUE(d.summaries);
    EXPECT_EQ(d.collationPlace, CollationPlace::Header);
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(d.fields[0].name, "Name");
    EXPECT_EQ(d.fields[0].label, "Package: ");
    EXPECT_EQ(d.fields[0].margin, 10);
    EXPECT_EQ(d.fields[0].lineWidth, 70);
    // F2 gives only "Version", so its label is derived as that text followed by ": ".
    EXPECT_EQ(d.fields[1].label, "Version: ");
    EXPECT_EQ(d.fields[1].text, "VARCHAR");
    ASSERT_EQ(d.prefixes.size(), 2u);
    EXPECT_EQ(d.prefixes[0].label, "Package, name");
    EXPECT_EQ(d.prefixes[0].maxKeyLen, 30);
    EXPECT_EQ(d.prefixes[0].inverse, "IPK");
    // The "-" in P2's third item makes it not searchable, where P1's "S" does. "Name+Version" is
    // split at '+' into two sources.
    EXPECT_FALSE(d.prefixes[1].searchable);
    EXPECT_EQ(d.prefixes[1].sources, (std::vector<std::string>{"Name", "Version"}));
    EXPECT_EQ(d.prefixes[1].cut, KeyCut::Items);
    EXPECT_EQ(d.prefixes[1].separator, '.');
    EXPECT_EQ(d.prefixes[1].keyEndChar, 124);
    ASSERT_EQ(d.sorts.size(), 1u);
    EXPECT_EQ(d.sorts[0].name, "by name");
    EXPECT_EQ(d.selectEntry, "{Package} {Version}");
}

// Each case changes one spot of kDesc so that it becomes invalid. The reader must refuse it and
// name the section and key (or, for an unknown key, suggest the nearest known one).
TEST(BuildInput, MalformedDescriptionsNameSectionAndKey) {
    struct Case {
        std::string from, to, words;
    } cases[] = {
        {"RecordVersion=2", "RecordVersion=7", "[STORAGE] RecordVersion"},
        {"Compression=lzw", "Compression=zip", "[STORAGE] Compression"},
        {"cut=items", "cut=letters", "[PREFIXES] P2"},
        {"maxlen=30", "maxlen=x", "[PREFIXES] P1"},
        {"F2=Version", "F3=Version", "[FIELDS] F3"},
        {"Name=pkg", "Nam=pkg", "unknown key Nam in [DATABASE]; did you mean Name?"},
        {"F1=Package, Name, 'Package: '", "F1=Package, Name, 'Package: ", "[FIELDS] F1"},
        {"BlockLines=8", "BlockLines=many", "BlockLines"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = kDesc;
        // Only the first occurrence is replaced. Each from text occurs at the intended place;
        // "F2=Version" in [FIELDS] comes before "F2=VARCHAR" in [FIELDTEXTS].
        text.replace(text.find(c.from), c.from.size(), c.to);
        test::TempFolder dir;
        BuildDesc d;
        std::string err;
        EXPECT_FALSE(ReadBuildDesc(dir.Write("desc.ini", text), &d, &err));
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
    }
}

TEST(BuildInput, ProgramBuildsFromADescription) {
    test::TempFolder dir;
    dir.Write("desc.ini", kDesc);
    dir.Write("recs.txt", "Package: zlib\nVersion: 1.2.13\nArchitecture: amd64\n\nPackage: bash\nVersion: 5.2\n");
    // The program's --help output is captured to a file and must mention the --quiet option.
    std::string cmd = std::string(RT_BUILD_PROGRAM) + " --help > " + dir.File("help.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    test::FixtureDb help;  // only for reading the file
    help.dir = dir.path();
    help.keep = true;
    EXPECT_NE(help.Bytes("help.txt").find("--quiet"), std::string::npos);
    // A missing input: refused with status 1, and the output folder that
    // would have been made is not left behind.
    dir.Write("bad.ini", std::string(kDesc).replace(std::string(kDesc).find("recs.txt"), 8, "none.txt"));
    cmd = std::string(RT_BUILD_PROGRAM) + " -q " + dir.File("bad.ini") + " 2> " + dir.File("err.txt");
    // A description that cannot be built exits with status 1, and the message on standard error
    // names the missing file.
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    EXPECT_NE(help.Bytes("err.txt").find("none.txt"), std::string::npos);
    struct stat st;
    // stat must fail: the "out" folder that the description names is not present after the refused
    // build.
    EXPECT_NE(stat(dir.File("out").c_str(), &st), 0);
    cmd = std::string(RT_BUILD_PROGRAM) + " " + dir.File("desc.ini") + " > " + dir.File("sum.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string sum = help.Bytes("sum.txt");
    // The summary written to standard output counts the two records and lists prefix PK.
    EXPECT_NE(sum.find("2 documents"), std::string::npos) << sum;
    EXPECT_NE(sum.find("prefix PK"), std::string::npos) << sum;
    // The same reader object is pointed at the output folder and database name so that Db can open
    // the built files.
    help.dir = dir.File("out");
    help.name = "pkg";
    Db d(help);
    EXPECT_EQ(d.docCount, 2u);
    // Field 1 of the second record is the Package value "bash"; the Architecture tag of the first
    // record is an unknown field that the description ignores.
    EXPECT_EQ(d.Fields(1)[1], "bash");
    // retrieve.ini in the output folder must register the database name with the full path of its
    // INI file.
    EXPECT_NE(help.Bytes("retrieve.ini").find("pkg=" + dir.File("out") + "/pkg.ini"), std::string::npos);
    // An unknown option exits with status 2, which keeps it apart from the status 1 of a refused
    // description.
    EXPECT_EQ(WEXITSTATUS(std::system((std::string(RT_BUILD_PROGRAM) + " --bogus 2>/dev/null").c_str())), 2);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The shipped sample builds: 1,200 records with dates, numbers and truth
// values, every prefix filled.
TEST(BuildInput, SampleDatabaseBuilds) {
    build::BuildDesc d;
    std::string err;
    ASSERT_TRUE(build::ReadBuildDesc(std::string(RT_SOURCE_DIR) + "/data/sample/packages.ini", &d, &err)) << err;
    auto db = test::MakeFixtureDbFrom(d);
    ASSERT_TRUE(db->ok()) << db->error;
    ASSERT_EQ(db->report.members.size(), 1u);
    EXPECT_EQ(db->report.members[0].documents, 1200u);
    // Every prefix of the sample must end up with more than one key.
    for (auto &p : db->report.members[0].prefixes) EXPECT_GT(p.keys, 1u) << p.name;
    Db view(*db);
    auto f = view.Fields(0);
    // Stored forms of the sample's plug-ins (section FORMAT of packages.ini).
    EXPECT_EQ(f[8] == "1" || f[8] == "0", true);            // Essential (bool-en)
    EXPECT_EQ(f[10].size(), 19u);                            // Installed: YYYY-MM-DD hh:mm:ss (datum)
    EXPECT_EQ(f[4].size(), 11u);                             // Installed-Size (qvlong)
    EXPECT_GT(std::atoi(f[4].c_str()), 0);
    // Opening the built database through the fixture must return 0.
    test::OpenFixture open(*db);
    EXPECT_EQ(open.rc(), 0);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The same two records given as tagged text and as JSON lines must build byte-identical document,
// reference, index and access files. This holds because a JSON \n matches a continuation line and
// the number 1999 matches the text "1999". The tweak switches the second build to JSON lines and
// supplies the records inline.
TEST(BuildInput, JsonLinesBuildLikeTaggedRecords) {
    auto tagged = test::MakeFixtureDb("TI: Gr\xC3\xBC\xC3\x9F" "e\nYR: 1999\n\nTI: zwei\n Zeilen\n", {"TI=TI:words", "YR=YR"});
    auto json = test::MakeFixtureDb("TI: x\nYR: 1\n", {"TI=TI:words", "YR=YR"}, [](build::BuildDesc &b) {
        b.inputFormat = build::InputFormat::JsonLines;
        b.inlineRecords = "{\"TI\": \"Gr\\u00fc\\u00dfe\", \"YR\": 1999}\n{\"TI\": \"zwei\\nZeilen\"}\n";
    });
    ASSERT_TRUE(tagged->ok()) << tagged->error;
    ASSERT_TRUE(json->ok()) << json->error;
    for (const char *f : {"t.doc", "t.ref", "t.idx", "t.acc"}) EXPECT_EQ(tagged->Bytes(f), json->Bytes(f)) << f;
}

}  // namespace
}  // namespace rt
