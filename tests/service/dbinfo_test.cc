// dbinfo_test.cc - database information from the file headers: builder
// databases of every shape compared with the description they were built
// from, the buffer rule, and damaged headers that must give result codes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "retrieval/retrieval.h"
#include "service/dbinfo.h"
#include "storage/coding.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using build::BuildDesc;
using build::PrefixSpec;
using test::FixtureDb;

// The answer of one GetDBFileInfo call.
struct Info {
    // -1 marks that GetDBFileInfo was never reached.
    int rc = -1;
    // This is the byte count the call reports; texts holds only the strings within that count.
    uint32_t used = 0;
    std::vector<std::string> texts;
    std::string raw;  // the whole output buffer
};

// input: document, index and access-list file names and the sort files.
std::string Input(const std::string &doc, const std::string &idx, const std::string &acc,
                  const std::vector<std::string> &sorts, const std::string &sortCount = "") {
    // The input is seven zero-terminated texts in fixed places: document, empty, index, access
    // list, empty, empty and the sort count, followed by one name per sort file. With no files and
    // no sorts this gives six zeros and then "0\0". sortCount lets a test pass a bad count.
    std::string in;
    for (const std::string &t : {doc, std::string(), idx, acc, std::string(), std::string(),
                                 sortCount.empty() ? std::to_string(sorts.size()) : sortCount}) {
        in += t;
        in.push_back('\0');
    }
    for (const std::string &s : sorts) {
        in += s;
        in.push_back('\0');
    }
    return in;
}

Info DbInfo(const std::string &input, uint32_t size = 65536) {
    Info info;
    // The 'x' fill makes bytes the call did not write visible in raw.
    std::vector<char> out(size, 'x');
    info.rc = GetDBFileInfo(input.data(), out.data(), size, &info.used);
    info.raw.assign(out.data(), size);
    for (uint32_t at = 0; at < info.used;) {
        std::string t(out.data() + at);
        at += uint32_t(t.size()) + 1;
        info.texts.push_back(t);
    }
    return info;
}

Info RunDb(const FixtureDb &db, uint32_t size = 65536) {
    std::vector<std::string> sorts;
    // The sort files are named <name>.so1, .so2 and so on, in the order of desc.sorts.
    for (size_t i = 0; i < db.desc.sorts.size(); ++i) sorts.push_back(db.Path(db.name + ".so" + std::to_string(i + 1)));
    return DbInfo(Input(db.DocFile(), db.IdxFile(), db.AccFile(), sorts), size);
}

// The list a database built from `d` must give. The index records are the
// prefixes in order, then the generated inverse prefixes; every prefix here
// holds keys, so each is filled.
std::vector<std::string> Expected(const BuildDesc &d) {
    // The expected order is: the field count and each field's name and label; the record count
    // and, per record, name, label, inverse partner and filled flag; the sort count and names; the
    // character set number; the field texts or "0"; and the field numbers or "0".
    std::vector<std::string> e;
    e.push_back(std::to_string(d.fields.size()));
    for (size_t i = 0; i < d.fields.size(); ++i) {
        e.push_back(d.fields[i].name);
        // An empty label becomes "F " and the field's 1-based position.
        e.push_back(d.fields[i].label.empty() ? "F " + std::to_string(i + 1) : d.fields[i].label);
    }
    struct Rec {
        std::string name, label;
        int number;
    };
    std::vector<Rec> recs;
    auto fieldNumber = [&](const PrefixSpec &p) {
        // An explicit prefix number wins. Otherwise the 1-based position of the field whose source
        // or name matches the prefix's first source is used, and 0 if none matches.
        if (p.number >= 0) return p.number;
        for (size_t i = 0; i < d.fields.size(); ++i)
            if (d.fields[i].source == p.sources[0] || d.fields[i].name == p.sources[0]) return int(i) + 1;
        return 0;
    };
    for (const PrefixSpec &p : d.prefixes) recs.push_back({p.name, p.label, fieldNumber(p)});
    for (const PrefixSpec &p : d.prefixes)
        if (!p.inverse.empty()) recs.push_back({p.inverse, p.label + " (reversed)", fieldNumber(p)});
    e.push_back(std::to_string(recs.size()));
    for (size_t i = 0; i < recs.size(); ++i) {
        e.push_back(recs[i].name);
        // A record's own label is used only with long names and a non-empty label; otherwise it
        // becomes "Index " plus its position.
        e.push_back(d.longNames && !recs[i].label.empty() ? recs[i].label : "Index " + std::to_string(i + 1));
        std::string inverse = "0";
        const std::string &n = recs[i].name;
        // Only names of the form I<digit>… or 0<digit>… have partners: the record with the other
        // leading character and the same rest. For example, if 05 is record 1 and its inverse I5
        // is appended as record 4, they expect "4" and "1".
        if (n.size() >= 2 && (n[0] == 'I' || n[0] == '0') && isdigit(static_cast<unsigned char>(n[1]))) {
            for (size_t j = 0; j < recs.size(); ++j) {
                const std::string &m = recs[j].name;
                if (j != i && m.size() >= 1 && m.substr(1) == n.substr(1) && m[0] == (n[0] == 'I' ? '0' : 'I')) {
                    inverse = std::to_string(j + 1);
                    break;
                }
            }
        }
        e.push_back(inverse);
        e.push_back("1");
    }
    e.push_back(std::to_string(d.sorts.size()));
    for (const auto &s : d.sorts) e.push_back(s.name);
    e.push_back(std::to_string(int(d.charSet)));
    if (d.fieldTexts) {
        e.push_back(std::to_string(d.fields.size()));
        for (const auto &f : d.fields) e.push_back(f.text.empty() ? "QVSQLTEXT" : f.text);
    } else {
        e.push_back("0");
    }
    if (d.longNames) {
        e.push_back(std::to_string(recs.size()));
        for (const Rec &r : recs) e.push_back(std::to_string(r.number));
    } else {
        e.push_back("0");
    }
    return e;
}

const char *kRecords =
    "TI: Alpha and Beta\nAU: Smith\nYR: 1999\n\n"
    "TI: Gamma\nAU: Jones\nYR: 2001\n\n"
    "TI: Delta Alpha\nAU: Brown\nYR: 1987\n";

// A database shape: what the description changes.
struct Shape {
    const char *what;
    void (*tweak)(BuildDesc &);
};

const Shape kShapes[] = {
    {"version 259, no long names", [](BuildDesc &) {}},
    {"version 260 with field texts",
     [](BuildDesc &d) {
         d.fieldTexts = true;
         d.fields[0].text = "VARCHAR(80)";
         d.fields[2].text = "INTEGER";
     }},
    {"long names and number list",
     [](BuildDesc &d) {
         d.longNames = true;
         d.prefixes[1].number = 7;
     }},
    {"inverse prefix pair I5 / 05",
     [](BuildDesc &d) {
         d.prefixes[0].name = "05";
         d.prefixes[0].inverse = "I5";
         d.longNames = true;
     }},
    {"sort files",
     [](BuildDesc &d) {
         d.sorts = {{"YR", "Jahr", true}, {"AU", "Autor", false}};
     }},
    {"big-endian, OEM, every option",
     [](BuildDesc &d) {
         d.order = ByteOrder::Big;
         d.charSet = build::CharSet::Oem;
         d.fieldTexts = true;
         d.longNames = true;
         d.sorts = {{"TI", "Titel", false}};
         d.fields[1].label = "";
         d.prefixes[1].inverse = "IAU";
         d.recordVersion = 2;
         d.lzw = true;
     }},
};

// This makes gtest print the shape's description instead of its bytes.
void PrintTo(const Shape &s, std::ostream *os) { *os << s.what; }

class DbInfoShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(DbInfoShapes, ListMatchesTheDescription) {
    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU", "YR=YR"}, GetParam().tweak);
    ASSERT_TRUE(db->ok()) << db->error;
    Info info = RunDb(*db);
    EXPECT_EQ(info.rc, 0);
    EXPECT_EQ(info.texts, Expected(db->desc));
    uint32_t bytes = 0;
    for (const auto &t : info.texts) bytes += uint32_t(t.size()) + 1;
    EXPECT_EQ(info.used, bytes);
    // From used on, the buffer must be all zeros; a leftover 'x' would fail this.
    EXPECT_EQ(info.raw.find_first_not_of('\0', info.used), std::string::npos) << "the rest stays cleared";
}

// Every non-alphanumeric character of the description becomes '_', giving a valid test name.
INSTANTIATE_TEST_SUITE_P(Shapes, DbInfoShapes, ::testing::ValuesIn(kShapes),
                         [](const auto &p) {
                             std::string n;
                             for (const char *c = p.param.what; *c; ++c) n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// No record has an NO: line, so the NO prefix holds no keys and its filled flag must be "0".
TEST(DbInfo, PrefixWithoutKeysIsNotFilled) {
    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words"}, [](BuildDesc &d) {
        build::FieldSpec none;
        none.source = none.name = "NO";
        none.label = "None: ";
        d.fields.push_back(none);
        PrefixSpec p;
        p.name = "NO";
        p.label = "NO";
        p.sources = {"NO"};
        d.prefixes.push_back(p);
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Info info = RunDb(*db);
    ASSERT_EQ(info.rc, 0);
    std::vector<std::string> want = Expected(db->desc);
    // The index skips the field count, two texts per field, the record count and the four texts of
    // TI, then the name, label and inverse of NO.
    const size_t flagOfNo = 1 + 2 * db->desc.fields.size() + 1 + 4 + 3;
    want[flagOfNo] = "0";
    EXPECT_EQ(info.texts, want);
}

TEST(DbInfo, AllNamesEmpty) {
    Info info = DbInfo(Input("", "", "", {}));
    EXPECT_EQ(info.rc, 0);
    // The field, record and sort counts are 0, the character set is -1, and both lists are "0".
    // That is 2+2+2+3+2+2 = 13 bytes.
    EXPECT_EQ(info.texts, (std::vector<std::string>{"0", "0", "0", "-1", "0", "0"}));
    EXPECT_EQ(info.used, 13u);
}

TEST(DbInfo, SmallBufferEndsTheList) {
    // Only "0\0" fits in 2 bytes, so the list stops there with RT_BufShort and used 2.
    Info info = DbInfo(Input("", "", "", {}), 2);
    EXPECT_EQ(info.rc, RT_BufShort);
    EXPECT_EQ(info.used, 2u);
    EXPECT_EQ(info.texts, (std::vector<std::string>{"0"}));
}

TEST(DbInfo, EveryBufferSizeKeepsInsideTheBuffer) {
    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"}, [](BuildDesc &d) {
        d.longNames = true;
        d.fieldTexts = true;
        d.sorts = {{"AU", "Autor", false}};
    });
    ASSERT_TRUE(db->ok()) << db->error;
    const std::vector<std::string> full = Expected(db->desc);
    // For every size, used must stay within the buffer, the texts must be a leading part of the
    // full list, and rc is 0 only when the whole list fits. Size 1 holds nothing.
    for (uint32_t size = 1; size < 200; ++size) {
        Info info = RunDb(*db, size);
        ASSERT_LE(info.used, size);
        std::vector<std::string> prefix(full.begin(), full.begin() + long(info.texts.size()));
        EXPECT_EQ(info.texts, prefix) << "size " << size;
        EXPECT_EQ(info.rc, info.texts.size() == full.size() ? 0 : RT_BufShort) << "size " << size;
    }
}

TEST(DbInfo, MissingSortFileAfterTheOtherTexts) {
    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words"});
    ASSERT_TRUE(db->ok()) << db->error;
    Info info = DbInfo(Input(db->DocFile(), db->IdxFile(), db->AccFile(), {db->Path("nothere.so1")}));
    EXPECT_EQ(info.rc, RT_OpenSor);
    std::vector<std::string> e = Expected(db->desc);
    // Fields, prefixes and the sort count are in; nothing after them.
    const size_t upToSorts = 1 + 2 * db->desc.fields.size() + 1 + 4 * 1;
    std::vector<std::string> want(e.begin(), e.begin() + long(upToSorts));
    want.push_back("1");
    EXPECT_EQ(info.texts, want);
}

TEST(DbInfo, ParameterErrors) {
    char out[16];
    uint32_t used = 7;
    std::string in = Input("", "", "", {});
    // Each parameter error returns RT_IllPara before anything is written, so used keeps 7.
    EXPECT_EQ(GetDBFileInfo(nullptr, out, sizeof out, &used), RT_IllPara);
    EXPECT_EQ(GetDBFileInfo(in.data(), nullptr, sizeof out, &used), RT_IllPara);
    EXPECT_EQ(GetDBFileInfo(in.data(), out, 0, &used), RT_IllPara);
    EXPECT_EQ(used, 7u);
    for (const char *count : {"x", "", "-1"}) {
        std::string bad = Input("", "", "", {}, count);
        // Input would turn an empty count into the default "0", so seven zero bytes are built by
        // hand instead.
        if (std::string(count).empty()) bad = std::string("\0\0\0\0\0\0\0", 7);
        Info info = DbInfo(bad);
        EXPECT_EQ(info.rc, RT_IllPara) << count;
        // The field and record counts "0","0" are already written before the count is refused.
        EXPECT_EQ(info.texts, (std::vector<std::string>{"0", "0"})) << count;
    }
}

TEST(DbInfo, OpenFailures) {
    auto db = test::MakeFixtureDb(kRecords, {"TI=TI:words"});
    ASSERT_TRUE(db->ok()) << db->error;
    EXPECT_EQ(DbInfo(Input(db->Path("no.doc"), "", "", {})).rc, RT_OpenDoc);
    Info idx = DbInfo(Input("", db->Path("no.idx"), "", {}));
    EXPECT_EQ(idx.rc, RT_OpenInd);
    // Only the field count from the empty document name is written before the index fails to open.
    EXPECT_EQ(idx.texts, (std::vector<std::string>{"0"}));
}

// ---- damaged files ----

class Damaged : public ::testing::Test {
protected:
    // The original bytes of the document, index and sort file are kept, so each test damages its
    // own copy.
    void SetUp() override {
        db_ = test::MakeFixtureDb(kRecords, {"TI=TI:words", "AU=AU"}, [](BuildDesc &d) {
            d.longNames = true;
            d.sorts = {{"AU", "Autor", false}};
        });
        ASSERT_TRUE(db_->ok()) << db_->error;
        doc_ = db_->Bytes(db_->name + ".doc");
        idx_ = db_->Bytes(db_->name + ".idx");
        sort_ = db_->Bytes(db_->name + ".so1");
    }
    // Writes a changed copy of a file and returns its path.
    std::string Write(const std::string &file, const std::string &bytes) {
        // The copy is written under a new name, so the builder's files stay intact.
        std::string path = db_->Path(file);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }
    // Stores v little-endian over bytes that s must already hold at that position.
    static void Put32(std::string &s, size_t at, uint32_t v) {
        Store32(reinterpret_cast<uint8_t *>(&s[at]), v, ByteOrder::Little);
    }
    static void Put16(std::string &s, size_t at, uint16_t v) {
        Store16(reinterpret_cast<uint8_t *>(&s[at]), v, ByteOrder::Little);
    }
    // Offset of the end of the levels of the last prefix record.
    uint64_t LevelsEnd(const std::string &idx) const {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(idx.data());
        // The low 16 bits of the first word are the record count. Records are 40 bytes each from
        // offset 8; in a record, byte 4 is the level count, byte 6 the line length, and the
        // positions and counts of the levels are 32-bit words at +24 and +8. The end is the last
        // level's position plus line length times its count.
        const uint32_t n = Load32(p, ByteOrder::Little) & 0xFFFF;
        const uint8_t *r = p + 8 + 40 * (n - 1);
        const int levels = r[4];
        return uint64_t(Load32(r + 24 + 4 * (levels - 1), ByteOrder::Little)) +
               uint64_t(r[6]) * Load32(r + 8 + 4 * (levels - 1), ByteOrder::Little);
    }
    // Only the damaged file is named; IdxRc adds the real access list.
    int DocRc(const std::string &bytes) { return DbInfo(Input(Write("bad.doc", bytes), "", "", {})).rc; }
    int IdxRc(const std::string &bytes) { return DbInfo(Input("", Write("bad.idx", bytes), db_->AccFile(), {})).rc; }

    std::unique_ptr<FixtureDb> db_;
    std::string doc_, idx_, sort_;
};

TEST_F(Damaged, DocumentHeader) {
    std::string d = doc_;
    // The messages name the header fields: version at 2, extended header size at 132, collation
    // place at 162 and field count at 166. The field texts start at 170.
    Put16(d, 2, 258);
    EXPECT_EQ(DocRc(d), RT_DBVersion) << "version below 259";
    d = doc_;
    Put32(d, 132, 161);
    EXPECT_EQ(DocRc(d), RT_DBVersion) << "extended header too short";
    d = doc_;
    Put32(d, 162, 3);
    EXPECT_EQ(DocRc(d), RT_DBVersion) << "collation place below 4";
    EXPECT_EQ(DocRc(doc_.substr(0, 3)), RT_ReadDoc) << "no header";
    EXPECT_EQ(DocRc(doc_.substr(0, 150)), RT_ReadDoc) << "cut inside the header";
    EXPECT_EQ(DocRc(doc_.substr(0, 175)), RT_ReadDoc) << "cut inside the field texts";
    d = doc_;
    Put32(d, 166, 0xFFFF);
    EXPECT_EQ(DocRc(d), RT_ReadDoc) << "more fields than texts";
    // A field text of 255 characters.
    d = doc_.substr(0, 170) + std::string(255, 'n') + std::string(1, '\0') + doc_.substr(170);
    EXPECT_EQ(DocRc(d), RT_ReadDoc);
    // The first field text is replaced by 254 characters, which is the longest accepted.
    d = doc_.substr(0, 170) + std::string(254, 'n') + doc_.substr(170 + std::strlen(doc_.data() + 170));
    EXPECT_EQ(DocRc(d), 0) << "254 characters are allowed";
}

TEST_F(Damaged, EmptyFieldNamesAreReplaced) {
    // Field 1's name made empty; its label takes the freed bytes so that
    // everything after it stays in place.
    const size_t nameLen = std::strlen(doc_.data() + 170);
    const std::string label(doc_.data() + 170 + nameLen + 1);
    std::string d = doc_;
    d.replace(170, nameLen + 1 + label.size() + 1,
              std::string(1, '\0') + label + std::string(nameLen, 'x') + std::string(1, '\0'));
    Info info = DbInfo(Input(Write("bad.doc", d), "", "", {}));
    ASSERT_EQ(info.rc, 0);
    ASSERT_GE(info.texts.size(), 3u);
    // An empty field name is answered as "F1", without the space that the label default has.
    EXPECT_EQ(info.texts[1], "F1");
    EXPECT_EQ(info.texts[2], label + std::string(nameLen, 'x'));
}

TEST_F(Damaged, IndexHeader) {
    EXPECT_EQ(IdxRc(idx_.substr(0, 2)), RT_ReadPfx) << "no record count";
    std::string x = idx_;
    // Only the low 16 bits, the record count, are raised to 0xFFFF; the high half is kept.
    Put32(x, 0, (Load32(reinterpret_cast<const uint8_t *>(x.data()), ByteOrder::Little) & 0xFFFF0000) | 0xFFFF);
    EXPECT_EQ(IdxRc(x), RT_ReadPfx) << "more records than the file holds";
    x = idx_;
    x[8 + 40 + 4] = 9;  // levels of the last record
    EXPECT_EQ(IdxRc(x), RT_ReadPfx);
    x = idx_;
    x[8 + 6] = 3;  // line length of the first record below the count and position
    EXPECT_EQ(IdxRc(x), RT_ReadPfx);
    x = idx_;
    Put32(x, 8 + 24, 0x7FFFFFF0);  // first record's leaf line beyond the file (one level)
    EXPECT_EQ(IdxRc(x), RT_ReadPfx);
    // The cut leaves the 4-byte word after the levels and 8 more bytes, too few for the long
    // names.
    EXPECT_EQ(IdxRc(idx_.substr(0, size_t(LevelsEnd(idx_)) + 4 + 8)), RT_ReadPfx) << "long names cut off";
}

TEST_F(Damaged, LongNameBound) {
    // After the levels comes a 32-bit word v, then v bytes, and then the long names start.
    const uint64_t end = LevelsEnd(idx_);
    const uint32_t v = Load32(reinterpret_cast<const uint8_t *>(idx_.data() + end), ByteOrder::Little);
    const size_t names = size_t(end) + 4 + v;
    const size_t firstLen = std::strlen(idx_.data() + names);
    for (size_t len : {507u, 508u}) {
        std::string x = idx_.substr(0, names) + std::string(len, 'L') + idx_.substr(names + firstLen);
        Info info = DbInfo(Input("", Write("bad.idx", x), db_->AccFile(), {}));
        // The first name of 507 characters comes back as texts[3], the label of the first record.
        // At 508 the list stops after the first record's name, with RT_ReadPfx.
        if (len == 507) {
            EXPECT_EQ(info.rc, 0);
            ASSERT_GE(info.texts.size(), 4u);
            EXPECT_EQ(info.texts[3], std::string(507, 'L'));
        } else {
            EXPECT_EQ(info.rc, RT_ReadPfx);
            EXPECT_EQ(info.texts, (std::vector<std::string>{"0", "2", "TI"}));
        }
    }
}

TEST_F(Damaged, NumberListBeyondTheFile) {
    std::string x = idx_;
    // c, the byte count of the number list, is the file's last word but two.
    Put32(x, x.size() - 4 - 4, 0x7FFFFFFF);
    EXPECT_EQ(IdxRc(x), RT_ReadPfx);
}

TEST_F(Damaged, AccessListForSingleDocumentKeys) {
    // Every first key of TI and AU carries one document here ("Alpha" two).
    Info ok = DbInfo(Input("", db_->IdxFile(), db_->AccFile(), {}));
    ASSERT_EQ(ok.rc, 0);
    Info noAcc = DbInfo(Input("", db_->IdxFile(), db_->Path("no.acc"), {}));
    EXPECT_EQ(noAcc.rc, RT_OpenAcc);
    std::string empty = "";
    Info shortAcc = DbInfo(Input("", db_->IdxFile(), Write("bad.acc", empty), {}));
    EXPECT_EQ(shortAcc.rc, RT_ReadAcc);
    EXPECT_EQ(shortAcc.texts, (std::vector<std::string>{"0", "2", "TI", "TI", "0", "1", "AU", "AU", "0"}));
}

TEST_F(Damaged, SortFileHeader) {
    // Only a sort file is named. The messages mark the word at 4 as the name's byte count and the
    // name as starting at 8.
    auto rc = [&](const std::string &bytes) {
        return DbInfo(Input("", "", "", {Write("bad.so1", bytes)})).rc;
    };
    EXPECT_EQ(rc(sort_), 0);
    EXPECT_EQ(rc(sort_.substr(0, 6)), RT_ReadSor) << "no header";
    std::string s = sort_;
    Put32(s, 4, 3);  // the name "Autor" does not end within 3 bytes
    EXPECT_EQ(rc(s), RT_ReadSor);
    s = sort_.substr(0, 8) + std::string(255, 'n') + std::string(1, '\0');
    Put32(s, 4, 256);
    EXPECT_EQ(rc(s), RT_ReadSor) << "name longer than 254 characters";
    s = sort_.substr(0, 8) + "Autor";
    EXPECT_EQ(rc(s), RT_ReadSor) << "the file ends before the zero byte";
}

TEST(DbInfoRow, RunsWithoutAnOpenDatabase) {
    std::string in = Input("", "", "", {});
    char out[32];
    ParmStruct ps{};
    ps.ptr[0] = in.data();
    ps.ptr[1] = out;
    ps.ul[0] = sizeof out;
    // The dispatcher runs this operation with no database open. ul[0] passes the buffer size and
    // ul[1] returns the 13 bytes used, as in AllNamesEmpty.
    EXPECT_EQ(RTFunction(3, CmdDBInfo, &ps), 0u);
    EXPECT_EQ(ps.us[0], 0);
    EXPECT_EQ(ps.ul[1], 13u);
    ps.ptr[1] = nullptr;
    // A null output buffer gives the service result 3 with RT_IllPara in us[0].
    EXPECT_EQ(RTFunction(3, CmdDBInfo, &ps), 3u);
    EXPECT_EQ(ps.us[0], RT_IllPara);
}

}  // namespace
}  // namespace rt
