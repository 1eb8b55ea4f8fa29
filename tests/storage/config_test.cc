// Tests of the database INI reader: tokens, fields, prefixes, index groups,
// character tables and the string pool.
#include "storage/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/handdb.h"
#include "retrieval/retrieval.h"
#include "storage/gdata.h"

namespace rt {
namespace {

using handdb::ScopedDir;
using handdb::WriteFile;

// A value-initialised description with an empty pool and field table, as
// the session builds it before ScanIniFile.
class IniTest : public ::testing::Test {
protected:
    // Each scan gets a new description, a zeroed pool of kStringPoolSize bytes and an empty field
    // table; the previous description's convert state is freed first because the old object is
    // dropped here.
    void SetUp() override { Reset(); }
    void Reset() {
        if (g_) FreeConvertState(&g_->convert);
        g_ = std::make_unique<GData>();
        pool_.assign(kStringPoolSize, '\0');
        fields_.assign(kMaxFields, FieldDef{});
        g_->poolNext = pool_.data();
        g_->poolFree = uint16_t(kStringPoolSize);
        g_->fieldTable = fields_.data();
        lpGData = g_.get();
    }
    // The active convert state and the global lpGData are cleared so no later test reaches the
    // description that is freed with this fixture.
    void TearDown() override {
        FreeConvertState(&g_->convert);
        SetActiveConvertState(nullptr);
        lpGData = nullptr;
    }
    // The text is written to db.ini in the fixture's scoped directory; the result is the scan's
    // code, 0 on success.
    int Scan(const std::string &ini) {
        Reset();
        WriteFile("db.ini", ini);
        return ScanIniFile("db.ini");
    }
    // A smallest valid INI: document and reference files, MISC keys, FIELDS, and an INDEX section
    // with its index and access files; each argument replaces the body of one section.
    static std::string Base(const std::string &fields = "F1=TI,'Titel',1,0,0,0,0\nF2=AU,Autor,1,0,0,0,0\n",
                            const std::string &index = "P1=TI,Titel,S,F\nP2=AU,Autor,s,x,1,59\n",
                            const std::string &misc = "") {
        return "[KAVEL]\nDOCFILE=a.doc\nREFFILE=a.ref\n[MISC]\n" + misc + "[FIELDS]\n" + fields +
               "[INDEX]\nIDXFILE=a.idx\nACCFILE=a.acc\n" + index;
    }

    ScopedDir dir_;
    std::unique_ptr<GData> g_;
    std::vector<char> pool_;
    std::vector<FieldDef> fields_;
};

// Leading blanks are skipped but trailing ones kept; a comma is counted in consumed while a
// semicolon is not; quotes protect commas and semicolons, and text after the closing quote up to
// the comma is dropped, 14 bytes in all; an unclosed quote consumes the whole value and fails.
TEST(GetTokenTest, SplitsValuesLikeTheIniSyntax) {
    struct Case {
        const char *value;
        int rc;
        std::string token;
        size_t consumed;
        char ender;
    } cases[] = {
        {"abc,def", 0, "abc", 4, ','},
        {"  abc ,x", 0, "abc ", 7, ','},
        {"'a, b;c' junk, next", 0, "a, b;c", 14, ','},
        {"x;y", 0, "x", 1, ';'},
        {";y", 0, "", 0, ';'},
        {"", 0, "", 0, 0},
        {"'open", INI_QuoteMiss, "", 5, 0},
    };
    for (const Case &c : cases) {
        IniToken t;
        EXPECT_EQ(GetToken(c.value, &t), c.rc) << c.value;
        EXPECT_EQ(std::string(t.start, t.len), c.token) << c.value;
        EXPECT_EQ(t.consumed, c.consumed) << c.value;
        EXPECT_EQ(t.ender, c.ender) << c.value;
    }
}

TEST(GetTokenTest, SemicolonEndsEveryLaterToken) {
    TokenCursor c{"a;b,c"};
    char ch;
    int32_t v;
    // After the semicolon the next character token is the semicolon itself, and an integer can no
    // longer be read.
    EXPECT_EQ(GetCharToken(&c, &ch), 0);
    EXPECT_EQ(ch, 'a');
    EXPECT_EQ(GetCharToken(&c, &ch), 0);
    EXPECT_EQ(ch, ';');
    EXPECT_EQ(GetIntToken(&c, &v), INI_ConvErr);
}

TEST_F(IniTest, ReadsFilesFieldsAndPrefixes) {
    // P3 gives only a name and a quoted label, to check the defaults of the omitted parts.
    ASSERT_EQ(Scan(Base() + "P3=PY,'Jahr'\n"), 0);
    // Slots follow the sections: document 0, reference 1, index 2, access 3, each with its file
    // kind's buffer size.
    EXPECT_STREQ(g_->slots[0].name, "a.doc");
    EXPECT_EQ(g_->slots[1].bufferSize, kRefBufferBytes);
    EXPECT_STREQ(g_->slots[2].name, "a.idx");
    EXPECT_EQ(g_->slots[2].kind, kIndexFile);
    EXPECT_EQ(g_->slots[3].bufferSize, kAccBufferBytes);
    EXPECT_EQ(g_->slotCount, 4);
    EXPECT_EQ(g_->fieldCount, 2);
    EXPECT_STREQ(g_->fieldTable[0].label, "Titel");
    EXPECT_EQ(g_->formatOverhead, 1u + 5 + 5);
    ASSERT_EQ(g_->prefixCount, 3);
    EXPECT_EQ(g_->groupCount, 1);
    // A lower-case s still makes the prefix searchable, and 59 becomes the key end character.
    const PrefixDef &au = g_->prefixes[1];
    EXPECT_STREQ(au.name, "AU");
    EXPECT_EQ(au.searchable, 1);
    EXPECT_EQ(au.fullText, 0);
    EXPECT_EQ(au.inversePrefix, 0);
    EXPECT_EQ(au.keyEndChar, 59);
    // Only name and label: flags 0, no inverse prefix, no key end.
    const PrefixDef &py = g_->prefixes[2];
    EXPECT_EQ(py.searchable, 0);
    EXPECT_EQ(py.fullText, 0);
    EXPECT_EQ(py.inversePrefix, -1);
    EXPECT_EQ(py.keyEndChar, 0);
    // Prefix numbers start at 0 within a group, so P3 is number 2, the highest.
    EXPECT_EQ(g_->groups[0].highestNumber, 2);
    EXPECT_EQ(g_->standardPrefix, 0);
    EXPECT_EQ(g_->docHeader, nullptr);
    ASSERT_NE(g_->dbName, nullptr);
    EXPECT_STREQ(g_->dbName, "");
}

TEST_F(IniTest, FieldsMustBeNumberedWithoutGaps) {
    // A gap in the numbering fails, and so does a field whose unclosed quote swallows the line,
    // leaving F3 after F1.
    EXPECT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\nF2=B,b,1,0,0,0,0\nF4=D,d,1,0,0,0,0\n")), INI_FldEnum);
    EXPECT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\nF2='B,b,1,0,0,0,0\nF3=C,c,1,0,0,0,0\n")), INI_FldEnum);
}

TEST_F(IniTest, KeysThatAreNoFieldsAreIgnored) {
    // X1 is not a field key and is skipped; the out-of-range 999 and -5 are stored as 128 and 0.
    ASSERT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\nF2=B,b,1,0,0,999,-5\nX1=C,c,1,0,0,0,0\n")), 0);
    EXPECT_EQ(g_->fieldCount, 2);
    EXPECT_EQ(g_->fieldTable[1].linesAfterLabel, 128);
    EXPECT_EQ(g_->fieldTable[1].lineWidth, 0);
}

TEST_F(IniTest, HiddenFields) {
    // FieldToDoc holds 0 for a hidden field and 1 for a shown one, indexed from field 1; 300, past
    // the table, does not fail the scan.
    ASSERT_EQ(Scan(Base() + "[FIELDOPT]\nHIDDEN=2, 5, 300\n"), 0);
    EXPECT_EQ(HiddenFlag, 0);
    EXPECT_EQ(FieldToDoc[0], 1);
    EXPECT_EQ(FieldToDoc[1], 0);
    EXPECT_EQ(FieldToDoc[4], 0);
    // Here only field 1 comes out hidden; entries 3 and 4 stay 1.
    ASSERT_EQ(Scan(Base() + "[FIELDOPT]\nHIDDEN=1,-3,4\n"), 0);
    EXPECT_EQ(FieldToDoc[0], 0);
    EXPECT_EQ(FieldToDoc[2], 1);
    EXPECT_EQ(FieldToDoc[3], 1);
}

TEST_F(IniTest, StandardPrefixMustExist) {
    // STD must name an existing prefix counted from 1: 3 with two prefixes and 0 both fail, text
    // fails to convert, and a negative FIELDLEN is refused.
    EXPECT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\n", "P1=TI,Titel,S,F\nP2=AU,Autor,S,F\n", "STD=3\n")), INI_BasPfxOvw);
    EXPECT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\n", "P1=TI,Titel,S,F\n", "STD=0\n")), INI_BasPfxOvw);
    EXPECT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\n", "P1=TI,Titel,S,F\n", "STD=x\n")), INI_ConvErr);
    EXPECT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\n", "P1=TI,Titel,S,F\n", "FIELDLEN=-1\n")), INI_Skip2Small);
}

TEST_F(IniTest, StepLikePrefixNames) {
    // Skipped in INDEX, refused in BROWSE, accepted when quoted.
    ASSERT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\n", "P1=TI,Titel,S,F\nP2=S12,x,S,F\nP3='S12',y,S,F\n")), 0);
    EXPECT_EQ(g_->prefixCount, 2);
    EXPECT_STREQ(g_->prefixes[1].name, "S12");
    // Browse keys must be V followed by a number from 1 to 220, each used once; another key, a
    // repeat or an unclosed quote each has its own code.
    EXPECT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nV1=S12,x\n"), INI_PfxExp);
    EXPECT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nX1=AB,x\n"), INI_BrowExp);
    EXPECT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nV1=AB,x\nV1=CD,y\n"), INI_PfxDup);
    EXPECT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nV1='AB,x\n"), INI_QuoteMiss);
    EXPECT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nV0=AB,x\n"), INI_PfxUnfw);
    EXPECT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nV221=AB,x\n"), INI_PfxOvw);
}

TEST_F(IniTest, MissingFileNames) {
    // A missing DOCFILE, an INDEX section without ACCFILE and a SELECT section without REFFILE all
    // report a missing file name.
    EXPECT_EQ(Scan("[KAVEL]\nREFFILE=a.ref\n"), INI_FNameExp);
    EXPECT_EQ(Scan("[KAVEL]\nDOCFILE=a\nREFFILE=b\n[FIELDS]\nF1=A,a,1,0,0,0,0\n[INDEX]\nIDXFILE=i\nP1=A,a\n"),
              INI_FNameExp);
    EXPECT_EQ(Scan(Base() + "[SELECT]\nDOCFILE=s.doc\n"), INI_FNameExp);
}

TEST_F(IniTest, BrowseAndSelectionSlots) {
    // The browse file takes slot 4 after the four base slots, and its two prefixes follow the
    // index prefixes at 2 and 3; selection document and reference files take slots 5 and 6.
    ASSERT_EQ(Scan(Base() + "[BROWSE]\nSYSFILE=a.sys\nV1=BR,Browse\nV2=BX,x\n[SELECT]\nDOCFILE=s.doc\nREFFILE=s.ref\n"),
              0);
    EXPECT_EQ(g_->groupCount, 2);
    EXPECT_EQ(g_->slots[4].kind, kBrowseFile);
    EXPECT_EQ(g_->slots[4].bufferSize, kIndexBufferBytes);
    EXPECT_EQ(g_->groups[1].fileSlot, 4);
    EXPECT_EQ(g_->groups[1].browse, 1);
    EXPECT_EQ(g_->groups[1].firstPrefix, 2);
    EXPECT_EQ(g_->groups[1].prefixCount, 2);
    EXPECT_EQ(g_->prefixes[2].inIndex, 0);
    EXPECT_EQ(g_->prefixes[2].fileSlot, 4);
    EXPECT_EQ(g_->hasSelect, 1u);
    EXPECT_EQ(g_->selectDocSlot, 5);
    EXPECT_EQ(g_->selectRefSlot, 6);
    EXPECT_EQ(g_->slots[5].bufferSize, kSelectBufferBytes);
    EXPECT_EQ(g_->slotCount, 7);
}

TEST_F(IniTest, SeveralIndexGroups) {
    // IDXCNT=2 reads INDEX0 and INDEX1 instead of INDEX; BROWSE1 adds a third group, so the second
    // group's files take slots 4 and 5 and the browse file slot 6.
    std::string ini =
        "[KAVEL]\nDOCFILE=a.doc\nREFFILE=a.ref\n[MISC]\nIDXCNT=2\n[FIELDS]\nF1=A,a,1,0,0,0,0\n"
        "[INDEX0]\nIDXFILE=a0.idx\nACCFILE=a0.acc\nP1=TI,t,S\nP2=AU,a,S\n"
        "[INDEX1]\nIDXFILE=a1.idx\nACCFILE=a1.acc\nP1=SW,s,S\n"
        "[BROWSE1]\nSYSFILE=a1.sys\nV1=BR,b\n";
    ASSERT_EQ(Scan(ini), 0);
    EXPECT_EQ(g_->groupCount, 3);
    EXPECT_EQ(g_->prefixCount, 4);
    EXPECT_EQ(g_->groups[1].firstPrefix, 2);
    EXPECT_EQ(g_->groups[1].fileSlot, 4);
    EXPECT_EQ(g_->groups[1].accSlot, 5);
    EXPECT_EQ(g_->groups[2].fileSlot, 6);
    EXPECT_EQ(g_->prefixes[2].number, 0);  // numbers count within their group
    EXPECT_STREQ(g_->slots[4].name, "a1.idx");
}

TEST_F(IniTest, AtMost220Prefixes) {
    std::string ini = "[KAVEL]\nDOCFILE=a.doc\nREFFILE=a.ref\n[FIELDS]\nF1=A,a,1,0,0,0,0\n[INDEX]\n";
    // 225 prefixes are given; the scan keeps the first 220 without failing, and the file names
    // after them are still read.
    for (int i = 1; i <= 225; ++i) ini += "P" + std::to_string(i) + "=X" + std::to_string(i) + ",x\n";
    ini += "IDXFILE=a.idx\nACCFILE=a.acc\n";
    ASSERT_EQ(Scan(ini), 0);
    EXPECT_EQ(g_->prefixCount, kMaxPrefixes);
    EXPECT_STREQ(g_->prefixes[219].name, "X220");
    EXPECT_STREQ(g_->slots[3].name, "a.acc");
}

TEST_F(IniTest, CharacterTables) {
    // A table key names its first code and the list fills consecutive codes: Ut65=97,98 sets
    // entries 65 and 66, and Ct97 takes primary,secondary pairs split by semicolons for codes 97
    // and 98.
    ASSERT_EQ(Scan(Base() + "[TABLES]\nUt65=97, 98\nCt97=66,0;67,5\nAt128=1,2\nOt250=9,9,9,9,9,9,9\n"), 0);
    EXPECT_EQ(CapsTab[65], 97);
    EXPECT_EQ(CapsTab[66], 98);
    EXPECT_EQ(CapsTab[255], 255);
    EXPECT_EQ(CmpTab[2 * 97], 66);
    EXPECT_EQ(CmpTab[2 * 98], 67);
    EXPECT_EQ(CmpTab[2 * 98 + 1], 5);
    EXPECT_EQ(g_->oemCharSet[128], 1);
    EXPECT_EQ(g_->oemCharEdit[129], 2);
    EXPECT_EQ(g_->oemCharSet[130], 0);
    EXPECT_EQ(g_->ansiCharSet[255], 1);  // the list stops at the table's end
}

// The zero byte ends every text: a case table that maps it to a letter would
// make the scanner's word loops run past the end of the query for ever.
TEST_F(IniTest, CaseTableKeepsTheZeroByte) {
    // Entry 0 stays 0 while the next value still lands at code 1.
    ASSERT_EQ(Scan(Base() + "[TABLES]\nUt0=87,188\n"), 0);
    EXPECT_EQ(CapsTab[0], 0);
    EXPECT_EQ(CapsTab[1], 188);
}

TEST_F(IniTest, WordCharactersAndOperatorWords) {
    DBCharType = 0;
    // OROP appends its quoted character to the default word characters.
    ASSERT_EQ(Scan(Base("F1=A,a,1,0,0,0,0\n", "P1=TI,t,S\n", "OROP=\"|\",ODER\n")), 0);
    EXPECT_EQ(std::string(GermanStr), std::string(DefGermanStr1) + "|");
    // GERMAN1 and GERMAN2 replace the list; the result is exactly the characters 35, 36 and 37.
    ASSERT_EQ(Scan(Base() + "[TABLES]\nGERMAN1=35, 36\nGERMAN2=255,37\n"), 0);
    EXPECT_STREQ(GermanStr, "#$%");
}

TEST_F(IniTest, PoolRunsFull) {
    // Each field takes 151 + 51 bytes of the pool: 162 fit, 44 bytes stay.
    std::string fields;
    for (int i = 1; i <= 200; ++i)
        fields += "F" + std::to_string(i) + "=" + std::string(150, 'n') + ",'" + std::string(50, 'l') +
                  "',1,0,0,0,0\n";
    ASSERT_EQ(Scan(Base(fields)), 0);
    EXPECT_EQ(g_->fieldCount, 162);
    // With 44 bytes left a 300-byte string no longer fits, and InsertString returns null.
    EXPECT_EQ(InsertString(std::string(300, 'z').c_str(), 300), nullptr);
    // A file name that does not fit any more.
    std::string ini = Base(fields);
    // The fields fill the pool before INDEX is read, so a 60-byte access file name needing 61
    // bytes with its zero exceeds the 44 left and the scan fails.
    ini.replace(ini.find("ACCFILE=a.acc"), 13, "ACCFILE=" + std::string(60, 'a'));
    EXPECT_EQ(Scan(ini), RT_HeapShort);
}

}  // namespace
}  // namespace rt
