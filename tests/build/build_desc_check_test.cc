// The build description's line check: each kind of line the reader cannot
// use is refused with the file, the line and what was expected, and every
// hint names a key or option that exists.
#include <gtest/gtest.h>

#include <string>

#include "build.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using build::BuildDesc;
using build::ReadBuildDesc;

// A valid description; each case replaces one line (or adds one after it).
const char kBase[] =
    "; records of a test\n"      // 1
    "[DATABASE]\n"               // 2
    "Name=t\n"                   // 3
    "Input=recs.txt\n"           // 4
    "[STORAGE]\n"                // 5
    "LineLength=64\n"            // 6
    "[FIELDS]\n"                 // 7
    "F1=Package\n"               // 8
    "[PREFIXES]\n"               // 9
    "P1=PK, Package, S, Package\n";  // 10

// Only the first occurrence is replaced. A missing target gives an error text in place of the
// description, so that case's expected message cannot match.
std::string Edit(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    if (at == std::string::npos) return "edit target missing: " + from;
    return text.replace(at, from.size(), to);
}

TEST(BuildDescCheck, EachBadLineIsNamedWithWhatWasExpected) {
    struct Case {
        std::string from, to;  // the edit of kBase
        // err must equal the description's path followed by this text exactly.
        std::string message;   // after "PATH"
    } cases[] = {
        {"Input=recs.txt\n", "Input=recs.txt\nInputFormt=jsonl\n",
         ":5: unknown key InputFormt in [DATABASE]; did you mean InputFormat?"},
        {"LineLength=64\n", "LineLength=64\nCutLongKeys=yes\n",
         ":7: unknown key CutLongKeys in [STORAGE]; cutlong is an option of a prefix line in [PREFIXES] "
         "(Pn=name, label, flags, fields, cutlong=...)"},
        {"Name=t\n", "Name=t\nCollation=builtin\n", ":4: unknown key Collation in [DATABASE]; Collation belongs in [STORAGE]"},
        {"F1=Package\n", "F1=Package\nX1=Version\n", ":9: unknown key X1 in [FIELDS]; expected F1, F2, ..."},
        {"Name=t\n", "Name=t\nColour=red\n",
         ":4: unknown key Colour in [DATABASE]; expected Name, Output, Input, InputFormat, CharSet, Replacement, "
         "UnknownFields, AllowEmpty, DbName, DbShort, DbSet, DocHeader, StdPrefix, MemoryBudget, Operators, BetweenWords"},
        {"[PREFIXES]\n", "[PREFIXES\n", ":9: section line \"[PREFIXES\" without ']'; expected [PREFIXES]"},
        {"P1=PK, Package, S, Package\n", "P1=PK, Package, S, Package\nP2 VE, Version\n",
         ":11: line \"P2 VE, Version\" in [PREFIXES] without '='; expected key=value"},
        {"[DATABASE]\n", "[DATABSE]\n", ":2: unknown section [DATABSE]; did you mean [DATABASE]?"},
        {"[STORAGE]\n", "[OPTIONS]\n",
         ":5: unknown section [OPTIONS]; expected one of DATABASE, STORAGE, FIELDS, FIELDTEXTS, PREFIXES, FORMAT, "
         "SORT, SELECT, POOL"},
        {"[STORAGE]\n", "[STORAGE] extra\n",
         ":5: text after the section line [STORAGE]; expected nothing or a ; comment after ']'"},
        {"; records of a test\n", "Name=t\n",
         ":1: line \"Name=t\" before any section; expected a section line such as [DATABASE]"},
        {"[PREFIXES]\n", "[FIELDS]\n", ":9: section [FIELDS] again (first at line 7); expected each section once"},
        {"Input=recs.txt\n", "Input=recs.txt\nname=u\n",
         ":5: key name again in [DATABASE] (first at line 3); expected each key once"},
        {"; records of a test\n", "; Stra\xDF" "e\n",
         ":1: not UTF-8 (byte 0xDF at column 7); expected the description in UTF-8 (convert it, e.g. with "
         "iconv -f LATIN1 -t UTF-8)"},
        {"Name=t\n", "=t\n", ":3: no key before '=' in [DATABASE]; expected key=value"},
        {"Name=t\n", "  Name=t\n",
         ":3: line \"  Name=t\" starts with a blank; expected [SECTION] or key=value from the start of the line"},
        {"Name=t\n", "Name\t=t\n", ":3: key \"Name\t\" in [DATABASE] holds a blank; expected key=value"},
        {"; records of a test\n", "\xEF\xBB\xBF; records\n", ":1: a byte order mark at the start; expected UTF-8 without one"},
        // Values: the message names the line of the key.
        {"Input=recs.txt\n", "Input=recs.txt\nInputFormat=xml\n",
         ":5: [DATABASE] InputFormat: expected tagged or jsonl, found xml"},
        {"Input=recs.txt\n", "Input=recs.txt\nAllowEmpty=maybe\n", ":5: [DATABASE] AllowEmpty: expected yes or no"},
        {"LineLength=64\n", "LineLength=8\n", ":6: [STORAGE] LineLength: expected a number from 16 to 255"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        // Each case gets its own folder, and SCOPED_TRACE shows the edited line when a check
        // fails.
        test::TempFolder dir;
        const std::string path = dir.Write("desc.ini", Edit(kBase, c.from, c.to));
        BuildDesc d;
        std::string err;
        EXPECT_FALSE(ReadBuildDesc(path, &d, &err));
        EXPECT_EQ(err, path + c.message);
    }
}

TEST(BuildDescCheck, WhatTheReaderTakesStillPasses) {
    // Comments (also indented), blank lines, any case, blanks around '=',
    // CR LF line ends, a comment after a section line, and AllowEmpty.
    test::TempFolder dir;
    const std::string path = dir.Write(
        "desc.ini",
        "\r\n  ; c\r\n[database] ; main\r\nname = t \r\nINPUT=recs.txt\r\nAllowEmpty=yes\r\n[Fields]\r\nf1=Package\r\n"
        "[PREFIXES]\r\nP1=PK, Package, S, Package\r\n");
    BuildDesc d;
    std::string err;
    ASSERT_TRUE(ReadBuildDesc(path, &d, &err)) << err;
    // "name = t \r" reads as "t", so blanks around the value and the CR are dropped.
    EXPECT_EQ(d.name, "t");
    EXPECT_TRUE(d.allowEmpty);
    ASSERT_EQ(d.fields.size(), 1u);

    // A file holding only a blank line and a comment has no section at all, which gives this
    // message rather than the one for a line before any section.
    const std::string empty = dir.Write("empty.ini", "\n; nothing\n");
    EXPECT_FALSE(ReadBuildDesc(empty, &d, &err));
    EXPECT_EQ(err, empty + ": empty build description; expected sections [DATABASE], [FIELDS] and [PREFIXES]");
}

TEST(BuildDescCheck, EmptyInputIsRefusedUnlessAllowed) {
    test::TempFolder dir;
    dir.Write("recs.txt", "");
    BuildDesc d;
    std::string err;
    // Output=out makes the build write into a folder; the records file was written empty above.
    ASSERT_TRUE(ReadBuildDesc(dir.Write("desc.ini", Edit(kBase, "Name=t\n", "Name=t\nOutput=out\n")), &d, &err)) << err;
    EXPECT_FALSE(build::BuildDatabase(d, nullptr, &err));
    // The message shows the records file's full path inside the description's folder.
    EXPECT_NE(err.find("database \"t\": no record in \"" + dir.File("recs.txt") +
                       "\"; expected at least one (AllowEmpty=yes in [DATABASE] builds an empty database)"),
              std::string::npos)
        << err;

    // The flag is set on the description already read, so the same empty input is built again, now
    // giving one member with no documents.
    d.allowEmpty = true;
    build::BuildReport report;
    ASSERT_TRUE(build::BuildDatabase(d, &report, &err)) << err;
    ASSERT_EQ(report.members.size(), 1u);
    EXPECT_EQ(report.members[0].documents, 0u);
}

}  // namespace
}  // namespace rt
