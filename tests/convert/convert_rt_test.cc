// The conversion plug-ins end to end through RTFunction: a database built
// with the standard date, number and truth-value plug-ins (values and keys
// in their stored forms) is searched with typed keys, shown with converted
// fields and listed with converted index keys; a FormatSearch plug-in
// changes what a query finds. Also the open-time behaviour of section
// FORMAT: the built-in STANDARD.DLL, two keys for one field, a library with
// only FormatOutput, a missing library and one exporting none of the names.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

uint32_t Call(uint16_t op, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, op, b); }

// Fields TI, DA (date), NR (number), OK (truth value), KW; each but TI
// also indexed whole under a prefix of its own name, TI by words.
// Stored order of DA: doc 1 (1999), doc 2 (2010), doc 3, doc 0 (2023);
// of NR: -3 (doc 3), 12,5 (doc 1), 150 (doc 0), 1000 (doc 2).
const char *const kRecords =
    "TI: Rose garden\nDA: 24.12.2023 10:30:15\nNR: 150\nOK: ja\nKW: alpha\n\n"
    "TI: Tulips\nDA: 01.02.1999 03:04:05\nNR: 12,5\nOK: nein\nKW: alpha2\n\n"
    "TI: Lilac\nDA: 15.06.2010 00:00:00\nNR: 1000\nOK: Wahr\nKW: beta\n\n"
    "TI: Daisy\nDA: 24.12.2023 08:00:00\nNR: -3\nOK: falsch\nKW: alpha-variant\n\n";

const std::vector<std::string> kPrefixes = {"TI=TI:words", "DA=DA", "NR=NR", "OK=OK", "KW=KW"};

// The database with the plug-ins: fields 2 to 4 and prefixes 2 to 4
// converted, prefix KW (5) expanded by the FormatSearch test plug-in.
std::unique_ptr<test::FixtureDb> BuildConvertedDb() {
    return test::MakeFixtureDb(kRecords, kPrefixes, [](build::BuildDesc &d) {
        d.recordVersion = 2;
        d.fields[1].plugin.path = RT_PLUGIN_DATUM;
        d.fields[2].plugin.path = RT_PLUGIN_NUMMER;
        d.fields[3].plugin.path = RT_PLUGIN_BOOL;
        d.prefixes[1].plugin.path = RT_PLUGIN_DATUM;
        d.prefixes[2].plugin.path = RT_PLUGIN_NUMMER;
        d.prefixes[3].plugin.path = RT_PLUGIN_BOOL;
        d.prefixes[4].plugin.path = RT_PLUGIN_SEARCHTEST;
    });
}

// Opens a database of the current directory; returns the function code.
uint16_t Open(const std::string &name) {
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(name.c_str());
    b.us[0] = 1;
    Call(CmdInit, &b);
    return b.us[0];
}

void Close() {
    ParmStruct b{};
    Call(CmdExit, &b);
}

struct Found {
    uint16_t code = 0;
    std::set<uint32_t> docs;  // document numbers of the hits
};

// Searches and collects the document numbers of the hits.
Found Find(const std::string &query) {
    std::string q = query;
    ParmStruct b{};
    b.ptr[0] = q.data();
    Call(CmdFind, &b);
    Found f;
    f.code = b.us[0];
    if (f.code != 0) return f;
    const uint32_t step = b.ul[0], hits = b.ul[1];
    std::vector<char> out(1 << 16);
    for (uint32_t i = 0; i < hits; ++i) {
        ParmStruct s{};
        s.ptr[0] = out.data();
        s.ul[0] = step;
        s.ul[1] = i;
        if (Call(CmdShow, &s) != 0) {
            ADD_FAILURE() << "CmdShow " << s.us[0] << " for " << query;
            break;
        }
        f.docs.insert(s.ul[2]);
    }
    return f;
}

// The formatted text of document number doc.
std::string ShowDoc(uint32_t doc, uint16_t *code = nullptr) {
    std::vector<char> out(1 << 16, 0);
    ParmStruct b{};
    b.ptr[0] = out.data();
    b.ul[1] = doc;
    Call(CmdShowByDocNr, &b);
    if (code) *code = b.us[0];
    return out.data();
}

struct Entry {
    std::string text;
    uint32_t value;
};

// Reads an entry list (texts with their 32-bit values, ended by an empty text).
std::vector<Entry> Entries(const std::vector<char> &buf) {
    std::vector<Entry> out;
    size_t p = 0;
    while (p < buf.size() && buf[p] != 0) {
        Entry e;
        e.text = &buf[p];
        p += e.text.size() + 1;
        std::memcpy(&e.value, &buf[p], 4);
        p += 4;
        out.push_back(e);
    }
    return out;
}

// Index window: CmdDisplay0 at key, then entries first..last from it.
std::vector<Entry> Window(const std::string &key, uint32_t first, uint32_t last, ParmStruct *d0 = nullptr) {
    std::string k = key;
    ParmStruct b{};
    b.ptr[0] = k.data();
    Call(CmdDisplay0, &b);
    if (d0) *d0 = b;
    if (b.us[0] != 0) return {};
    std::vector<char> buf(1 << 16, 0);
    ParmStruct w{};
    w.ptr[0] = buf.data();
    w.ul[1] = first;
    w.ul[2] = last;
    if (Call(CmdDisplay1, &w) != 0) return {};
    return Entries(buf);
}

// Lines of a prefix by their absolute numbers.
std::vector<Entry> AbsEntries(const char *prefix, uint32_t first, uint32_t last) {
    std::vector<char> buf(1 << 16, 0);
    std::string p = prefix;
    ParmStruct b{};
    b.ptr[0] = buf.data();
    b.ptr[1] = p.data();
    b.ul[1] = first;
    b.ul[2] = last;
    if (Call(CmdDispAbsEntries, &b) != 0) {
        ADD_FAILURE() << "CmdDispAbsEntries " << b.us[0];
        return {};
    }
    return Entries(buf);
}

std::vector<std::string> Texts(const std::vector<Entry> &v) {
    std::vector<std::string> t;
    for (const Entry &e : v) t.push_back(e.text);
    return t;
}

class ConvertedDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = BuildConvertedDb().release(); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(db_->ok()) << db_->error;
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        ASSERT_EQ(Open(db_->name), 0);
    }
    void TearDown() override {
        Close();
        here_.reset();
    }
    static test::FixtureDb *db_;
    std::unique_ptr<test::ScopedChdir> here_;
};
test::FixtureDb *ConvertedDb::db_ = nullptr;

TEST_F(ConvertedDb, TypedKeysFindTheStoredForms) {
    struct Case {
        const char *query;
        std::set<uint32_t> docs;
    } const cases[] = {
        {"DA=\"24.12.2023 10:30:15\"", {0}},
        {"DA=\"1.2.1999 3:4:5\"", {1}},
        // Both ends are converted: in typed order 01.02.1999 would lie inside.
        {"DA=\"01.01.2000 00:00:00\" BIS \"31.12.2020 23:59:59\"", {2}},
        {"DA=\"24.12.2023 00:00:00\" BIS \"24.12.2023 23:59:59\"", {0, 3}},
        // The ISO form is read as well and finds the same date.
        {"DA=\"2023-12-24 10:30:15\"", {0}},
        // As texts 1000 would lie between 10 and 200 and 12,5 would not.
        {"NR=10 BIS 200", {0, 1}},
        {"NR=150", {0}},
        {"NR=150,000", {0}},
        // Blanks around a key are not the plug-in's business.
        {"NR=\" 150 \"", {0}},
        {"NR=-5 BIS 0", {3}},
        {"NR=-1000 BIS 100000", {0, 1, 2, 3}},
        // The truncation mark is kept out of the conversion and put back.
        {"NR=150*", {0}},
        {"OK=wahr", {0, 2}},
        {"OK=Falsch", {1, 3}},
        {"OK=J ODER NR=1000", {0, 2}},
        {"TI=rose UND OK=ja", {0}},
    };
    for (const Case &c : cases) {
        Found f = Find(c.query);
        EXPECT_EQ(f.code, 0) << c.query;
        EXPECT_EQ(f.docs, c.docs) << c.query;
    }
}

TEST_F(ConvertedDb, RefusedSearchKeyFailsTheSearch) {
    // The truth-value plug-in refuses anything but its letters.
    EXPECT_EQ(Find("OK=x").code, RT_IndexInputConv);
    EXPECT_EQ(Find("TI=rose UND OK=maybe").code, RT_IndexInputConv);
    // The database stays usable.
    EXPECT_EQ(Find("OK=w").docs, (std::set<uint32_t>{0, 2}));
}

TEST_F(ConvertedDb, DocumentsShowConvertedFields) {
    EXPECT_EQ(ShowDoc(0), "TI: Rose garden\r\nDA: 24.12.2023 10:30:15\r\nNR: 150\r\nOK: Wahr\r\nKW: alpha\r\n");
    EXPECT_EQ(ShowDoc(1), "TI: Tulips\r\nDA: 01.02.1999 03:04:05\r\nNR: 12,5\r\nOK: Falsch\r\nKW: alpha2\r\n");
    EXPECT_EQ(ShowDoc(3), "TI: Daisy\r\nDA: 24.12.2023 08:00:00\r\nNR: -3\r\nOK: Falsch\r\nKW: alpha-variant\r\n");
}

TEST_F(ConvertedDb, UnformattedRecordsCarryConvertedValues) {
    std::vector<char> out(4096, 0);
    uint16_t fields[] = {2, 2, 3};
    ParmStruct b{};
    b.ptr[1] = fields;
    b.ptr[3] = out.data();
    b.ul[0] = 0;  // ul[1] is a document number
    b.ul[1] = 2;
    b.ul[3] = uint32_t(out.size());
    b.ul[4] = 0;
    b.ul[5] = 0xFFFFFFFF;
    ASSERT_EQ(Call(CmdShowUnformatted, &b), 0u) << b.us[0];
    const std::string bytes(out.data(), b.ul[3]);
    EXPECT_NE(bytes.find("15.06.2010 00:00:00"), std::string::npos);
    EXPECT_NE(bytes.find("1000"), std::string::npos);
    EXPECT_EQ(bytes.find("2010-06-15"), std::string::npos);
    EXPECT_EQ(bytes.find("0000000001000,"), std::string::npos);
}

TEST_F(ConvertedDb, IndexWindowsShowConvertedKeys) {
    ParmStruct d0{};
    // The start key is typed: it is converted before the index is positioned.
    std::vector<Entry> w = Window("DA=\"01.01.2000 00:00:00\"", 0, 2, &d0);
    ASSERT_EQ(d0.us[0], 0);
    EXPECT_EQ(d0.ul[5], 1u);  // the line of 2010, after the one of 1999
    EXPECT_EQ(d0.ul[4], 4u);
    EXPECT_EQ(Texts(w),
              (std::vector<std::string>{"15.06.2010 00:00:00", "24.12.2023 08:00:00", "24.12.2023 10:30:15"}));
    EXPECT_EQ(w[0].value, 1u);

    EXPECT_EQ(Texts(Window("NR=100", 0, 1)), (std::vector<std::string>{"150", "1000"}));
    EXPECT_EQ(Texts(AbsEntries("NR", 0, 3)), (std::vector<std::string>{"-3", "12,5", "150", "1000"}));
    EXPECT_EQ(Texts(AbsEntries("OK", 0, 1)), (std::vector<std::string>{"Falsch", "Wahr"}));
    // The start key is searched first: a key the plug-in refuses fails there.
    ParmStruct refused{};
    EXPECT_TRUE(Window("OK=x", 0, 0, &refused).empty());
    EXPECT_EQ(refused.us[0], RT_IndexInputConv);
}

TEST_F(ConvertedDb, FormatSearchExpandsQueryTerms) {
    struct Case {
        const char *query;
        uint16_t code;
        std::set<uint32_t> docs;
    } const cases[] = {
        // KW="alpha" ODER KW="alpha-variant"
        {"KW=alpha", 0, {0, 3}},
        {"KW=\"alpha\"", 0, {0, 3}},
        {"KW=alpha UND TI=daisy", 0, {3}},
        {"KW=beta", 0, {2}},
        // Not expanded: truncation, ranges.
        {"KW=alph*", 0, {0, 1, 3}},
        {"KW=alpha BIS alpha2", 0, {0, 1, 3}},
        // The plug-in answers the term unchanged: searched as typed.
        {"KW=same", 0, {}},
        {"KW=failing", RT_IndexInputConv, {}},
        // Other prefixes are not expanded.
        {"TI=rose", 0, {0}},
    };
    for (const Case &c : cases) {
        Found f = Find(c.query);
        EXPECT_EQ(f.code, c.code) << c.query;
        EXPECT_EQ(f.docs, c.docs) << c.query;
    }
    // An index display does not expand its key.
    ParmStruct d0{};
    Window("KW=failing", 0, 0, &d0);
    EXPECT_NE(d0.us[0], RT_IndexInputConv);
}

TEST_F(ConvertedDb, ExpansionUsesTheOperatorWordsInForce) {
    std::string w[] = {"OR", "AND", "NOT", "TO", "*", "?"};
    std::vector<char> buf;
    for (const std::string &s : w) {
        buf.insert(buf.end(), s.begin(), s.end());
        buf.push_back(0);
    }
    ParmStruct b{};
    b.ptr[0] = buf.data();
    ASSERT_EQ(Call(CmdSetLogicalStr, &b), 0u) << b.us[0];
    // The plug-in writes the OR word it is given; the parser reads it.
    EXPECT_EQ(Find("KW=alpha").docs, (std::set<uint32_t>{0, 3}));
    EXPECT_EQ(Find("KW=alpha AND OK=ja").docs, (std::set<uint32_t>{0}));
}

// Databases whose section FORMAT is written after the build: the open
// itself is what is tested. The test plug-in that exports only FormatOutput
// writes its source in brackets; a version 2 field value reaches it with its
// closing carriage return, which the layout then turns into a line end.
class FormatSection : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = test::MakeFixtureDb(kRecords, kPrefixes, [](build::BuildDesc &d) {
            d.recordVersion = 2;
            // Stored forms for the date field and prefix, no FORMAT lines.
            d.fields[1].plugin.path = RT_PLUGIN_DATUM;
            d.prefixes[1].plugin.path = RT_PLUGIN_DATUM;
        });
        ASSERT_TRUE(db_->ok()) << db_->error;
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        std::ifstream in(db_->iniPath);
        std::stringstream s;
        s << in.rdbuf();
        ini_ = s.str();
        // Drop the section FORMAT the builder wrote.
        const size_t at = ini_.find("[FORMAT]\n");
        ASSERT_NE(at, std::string::npos);
        const size_t end = ini_.find("\n[", at + 1);
        ini_.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    void TearDown() override {
        Close();
        here_.reset();
    }
    // Opens the database with the given lines as its section FORMAT.
    uint16_t OpenWith(const std::string &lines) {
        Close();
        std::ofstream(db_->iniPath, std::ios::trunc) << ini_ << "[FORMAT]\n" << lines;
        return Open(db_->name);
    }
    std::unique_ptr<test::FixtureDb> db_;
    std::unique_ptr<test::ScopedChdir> here_;
    std::string ini_;
};

TEST_F(FormatSection, StandardDllShowsStoredValues) {
    ASSERT_EQ(OpenWith("F2=STANDARD.DLL\nP2=/opt/conv/standard.dll,x\n"), 0);
    EXPECT_NE(ShowDoc(0).find("DA: 2023-12-24 10:30:15\r\n"), std::string::npos);
    // Keys are searched and listed as stored.
    EXPECT_EQ(Find("DA=\"2023-12-24 10:30:15\"").docs, (std::set<uint32_t>{0}));
    EXPECT_EQ(Texts(AbsEntries("DA", 0, 0)), (std::vector<std::string>{"1999-02-01 03:04:05"}));
}

TEST_F(FormatSection, FirstOfTwoKeysForOneFieldWins) {
    ASSERT_EQ(OpenWith("F2=" RT_TESTPLUG_OUTONLY "\nF02=" RT_PLUGIN_DATUM "\n"), 0);
    EXPECT_NE(ShowDoc(0).find("DA: [2023-12-24 10:30:15"), std::string::npos);
    ASSERT_EQ(OpenWith("F02=" RT_PLUGIN_DATUM "\nF2=" RT_TESTPLUG_OUTONLY "\n"), 0);
    EXPECT_NE(ShowDoc(0).find("DA: 24.12.2023 10:30:15\r\n"), std::string::npos);
}

TEST_F(FormatSection, OutputOnlyLibraryLeavesSearchKeysAlone) {
    ASSERT_EQ(OpenWith("P2=" RT_TESTPLUG_OUTONLY "\nF2=" RT_TESTPLUG_OUTONLY "\n"), 0);
    // No FormatInput: the key is searched as typed.
    EXPECT_EQ(Find("DA=\"2023-12-24 10:30:15\"").docs, (std::set<uint32_t>{0}));
    EXPECT_EQ(Find("DA=\"24.12.2023 10:30:15\"").docs, (std::set<uint32_t>{}));
    // Index lines and field values are converted.
    EXPECT_EQ(Texts(Window("DA=2000", 0, 0)), (std::vector<std::string>{"[2010-06-15 00:00:00]"}));
    EXPECT_EQ(Texts(AbsEntries("DA", 0, 0)), (std::vector<std::string>{"[1999-02-01 03:04:05]"}));
    EXPECT_NE(ShowDoc(0).find("DA: [2023-12-24 10:30:15"), std::string::npos);
}

TEST_F(FormatSection, ParameterReachesFormatSearch) {
    // The test plug-in appends the parameter: KW="alpha" ODER KW="alpha2".
    ASSERT_EQ(OpenWith("P5 = " RT_PLUGIN_SEARCHTEST " , 2 , ignored\n"), 0);
    EXPECT_EQ(Find("KW=alpha").docs, (std::set<uint32_t>{0, 1}));
    ASSERT_EQ(OpenWith("P5=" RT_PLUGIN_SEARCHTEST "\n"), 0);
    EXPECT_EQ(Find("KW=alpha").docs, (std::set<uint32_t>{0, 3}));
}

TEST_F(FormatSection, FailingLibraryFailsTheOpen) {
    EXPECT_EQ(OpenWith("F2=" RT_PLUGIN_DATUM "\nF3=/nonexistent/libnothing.so\n"), RT_LibNotLoaded);
    // Nothing is open.
    ParmStruct b{};
    std::string q = "TI=rose";
    b.ptr[0] = q.data();
    EXPECT_NE(Call(CmdFind, &b), 0u);
    EXPECT_EQ(OpenWith("P2=" RT_TESTPLUG_NONE "\n"), RT_FctNotInLib);
    // A sound section opens again.
    ASSERT_EQ(OpenWith("F2=" RT_PLUGIN_DATUM "\n"), 0);
    EXPECT_NE(ShowDoc(0).find("DA: 24.12.2023 10:30:15\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The builder takes STANDARD.DLL, as the library does, for no conversion:
// values and keys are stored as typed and the line is kept in section FORMAT.
TEST(BuilderFormat, StandardDllStoresValuesAsTyped) {
    auto db = test::MakeFixtureDb(kRecords, kPrefixes, [](build::BuildDesc &d) {
        d.recordVersion = 2;
        d.fields[1].plugin.path = "STANDARD.DLL";
        d.prefixes[1].plugin.path = "/opt/conv/standard.dll";
    });
    ASSERT_TRUE(db->ok()) << db->error;
    const std::string ini = db->Bytes("t.ini");
    EXPECT_NE(ini.find("[FORMAT]\nF2=STANDARD.DLL\nP2=/opt/conv/standard.dll\n"), std::string::npos) << ini;
    test::ScopedChdir here(db->dir);
    ASSERT_EQ(Open(db->name), 0);
    EXPECT_NE(ShowDoc(0).find("DA: 24.12.2023 10:30:15\r\n"), std::string::npos);
    EXPECT_EQ(Find("DA=\"01.02.1999 03:04:05\"").docs, (std::set<uint32_t>{1}));
    Close();
}

}  // namespace
}  // namespace rt
