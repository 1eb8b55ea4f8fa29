// Each storage option of the builder changes what it should and nothing
// else: byte order, access-list formats and bit sets, summary records, long
// names and the number list, collation place, field texts, sort and
// selection files, pools, plug-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_view.h"
#include "storage/collate.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using build::BuildDesc;
using test::MakeFixtureDb;

// Builds n tagged records. Titles cycle through 7 values and authors through 3, and only
// odd-numbered records get a YR line, with the year 1990 + i % 5. For example, record 3 is "Title
// 3 common words", "Author0", YR 1993.
std::string Records(int n) {
    std::string r;
    for (int i = 0; i < n; ++i) {
        r += "TI: Title " + std::to_string(i % 7) + " common words\n";
        r += "AU: Author" + std::to_string(i % 3) + "\n";
        if (i % 2) r += "YR: " + std::to_string(1990 + i % 5) + "\n";
        r += "\n";
    }
    return r;
}

// Fields of every document and every leaf line of every prefix.
struct Content {
    // For each document, its fields by field number.
    std::vector<std::map<int, std::string>> docs;
    // For each prefix, its leaf lines in order, each as the key and the document numbers of its
    // access list.
    std::vector<std::vector<std::pair<std::string, std::vector<uint32_t>>>> lines;
    // The defaulted comparison compares every document field and every line, so one difference
    // anywhere makes two contents unequal.
    bool operator==(const Content &) const = default;
};

// Reads everything a search could see. Docs103 is given the bit-set size for docCount, so lists
// stored as bit sets decode to the same numbers as entry lists, and the content stays comparable
// across access-list options.
Content Read(Db &d) {
    Content c;
    for (uint32_t i = 0; i < d.docCount; ++i) c.docs.push_back(d.Fields(i));
    for (uint32_t p = 0; p < d.PrefixCount(); ++p) {
        c.lines.emplace_back();
        for (auto &l : d.Leaves(int(p))) c.lines.back().emplace_back(l.key, d.Docs103(l, BitSetBytes(d.docCount)));
    }
    return c;
}

// Options of the document file leave the index, the access lists (and, for
// the coding, the references) alone; options of the index leave the
// document and reference files alone.
TEST(BuildOptions, EachOptionTouchesOnlyItsFiles) {
    // The build with default options. Its content is what every tweaked build must reproduce.
    auto base = MakeFixtureDb(Records(30), {"TI=TI:words", "AU=AU"});
    ASSERT_TRUE(base->ok()) << base->error;
    Db b(*base);
    Content want = Read(b);
    struct Case {
        const char *what;
        std::function<void(BuildDesc &)> tweak;
        // The four flags say which of the document, reference, index and access files must stay
        // byte-equal to the default build's.
        bool docSame, refSame, idxSame, accSame;
    } cases[] = {
        {"inverted coding", [](BuildDesc &d) { d.docCode = 1; }, false, true, true, true},
        {"table coding", [](BuildDesc &d) { d.docCode = 2; }, false, false, true, true},
        {"lzw", [](BuildDesc &d) { d.lzw = true; }, false, false, true, true},
        {"record version 2", [](BuildDesc &d) { d.recordVersion = 2; }, false, false, true, true},
        {"line length 40", [](BuildDesc &d) { d.lineLen = 40; }, true, true, false, true},
        {"block lines 4", [](BuildDesc &d) { d.blockLines = 4; }, true, true, false, true},
        {"bit sets from 5", [](BuildDesc &d) { d.bitSetThreshold = 5; }, true, true, true, false},
        {"summaries", [](BuildDesc &d) { d.summaries = true; }, true, true, false, true},
        {"field texts", [](BuildDesc &d) { d.fieldTexts = true; }, false, true, true, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto db = MakeFixtureDb(Records(30), {"TI=TI:words", "AU=AU"}, c.tweak);
        ASSERT_TRUE(db->ok()) << db->error;
        Db d(*db);
        EXPECT_EQ(d.doc == b.doc, c.docSame);
        EXPECT_EQ(d.ref == b.ref, c.refSame);
        EXPECT_EQ(d.idx == b.idx, c.idxSame);
        EXPECT_EQ(d.acc == b.acc, c.accSame);
        // Whatever bytes change, the decoded fields and lines must equal the default build's.
        EXPECT_EQ(Read(d), want);
    }
    // Inverted coding of version 2 records (no plain directory): the header
    // differs in the coding word only, and every stored document byte is
    // inverted.
    auto v2 = MakeFixtureDb(Records(30), {"TI=TI:words", "AU=AU"}, [](BuildDesc &d) { d.recordVersion = 2; });
    // The same version 2 build with inverted coding, compared byte for byte against the plain
    // version 2 build.
    auto inv = MakeFixtureDb(Records(30), {"TI=TI:words", "AU=AU"}, [](BuildDesc &d) {
        d.recordVersion = 2;
        d.docCode = 1;
    });
    Db i(*inv);
    b = Db(*v2);
    // The first reference holds the offset of the first document, so everything before it is
    // header.
    const size_t docsAt = Load32(U(b.ref), b.o);
    for (size_t k = 0; k < docsAt; ++k)
        if (k != 138) {
            EXPECT_EQ(i.doc[k], b.doc[k]) << "header byte " << k;
        }
    // From the first document to the end of the file, each byte must be the bitwise complement of
    // the plain build's byte.
    for (size_t k = docsAt; k < b.doc.size(); ++k) ASSERT_EQ(uint8_t(i.doc[k]), uint8_t(~uint8_t(b.doc[k])));
}

TEST(BuildOptions, BigEndianStoresEveryNumberMostSignificantFirst) {
    auto little = MakeFixtureDb(Records(50), {"TI=TI:words", "AU=AU"}, [](BuildDesc &b) { b.sorts = {{"AU", "by author", false}}; });
    auto big = MakeFixtureDb(Records(50), {"TI=TI:words", "AU=AU"}, [](BuildDesc &b) {
        b.order = ByteOrder::Big;
        b.sorts = {{"AU", "by author", false}};
    });
    ASSERT_TRUE(little->ok()) << little->error;
    ASSERT_TRUE(big->ok()) << big->error;
    Db l(*little), b(*big);
    // Byte 1 of the document header is the byte-order flag: 1 for big here, where the layout test
    // expects 0 for little.
    EXPECT_EQ(b.doc[1], 1);
    EXPECT_EQ(uint8_t(b.doc[2]), 0x01);  // the version word 0x103
    EXPECT_EQ(uint8_t(b.doc[3]), 0x03);
    EXPECT_EQ(uint8_t(l.doc[2]), 0x03);
    // The 32-bit word at offset 16 holds the document count, 50 here.
    EXPECT_EQ(Load32(U(b.doc, 16), ByteOrder::Big), 50u);
    EXPECT_EQ(Load16(U(b.idx), ByteOrder::Big), 0x100);  // format half of word 0
    // The stored order must not change the decoded content.
    EXPECT_EQ(Read(l), Read(b));
    // An index line's count is most significant byte first; the entries of
    // an access list stay least significant byte first.
    auto line = b.Leaves(1)[0];
    Db::Pfx p = b.Prefix(1);
    const uint8_t *raw = U(b.idx, p.levelPos[0]);
    // raw is the first level-0 line of prefix 1, whose count ends the line. For a count below 256,
    // the high byte at lineLen-7 is 0 and the low byte at lineLen-5 equals the count.
    EXPECT_EQ(raw[p.lineLen - 7], 0);
    EXPECT_EQ(raw[p.lineLen - 5], line.count);
    // The first access-list byte is the same in both orders, because list entries keep
    // least-significant-first order.
    EXPECT_EQ(uint8_t(b.acc[line.pos]), l.acc[l.Leaves(1)[0].pos]);
    // The sort file: the length word and the entries in the database order.
    std::string sl = little->Bytes("t.so1"), sb = big->Bytes("t.so1");
    ASSERT_EQ(sl.size(), sb.size());
    // The word at offset 4 is the length of the sort name plus its zero: 9 + 1 = 10.
    EXPECT_EQ(Load32(U(sb, 4), ByteOrder::Big), 10u);  // "by author" and its zero
    // Offset 18 = 8 + 10 is the first entry after the name. It is stored most significant first
    // here but holds the same number as in the little-endian file.
    EXPECT_EQ(Load24(U(sb, 18), ByteOrder::Big), Load24(U(sl, 18), ByteOrder::Little));
    // Document records hold numbers in the database's order too.
    auto bigV1 = MakeFixtureDb(Records(3), {"AU=AU"}, [](BuildDesc &d) {
        d.order = ByteOrder::Big;
        d.recordVersion = 1;
    });
    Db v1(*bigV1);
    // Version 1 records written big-endian must still read back field by field.
    EXPECT_EQ(v1.Fields(1)[2], "Author1");
}

TEST(BuildOptions, AccessListsAsEntriesBitSetsAndFormat0x100) {
    // 40 documents: "common" is in all, "Title 0" in 6.
    auto sets = MakeFixtureDb(Records(40), {"TI=TI:words"}, [](BuildDesc &b) { b.bitSetThreshold = 10; });
    auto entries = MakeFixtureDb(Records(40), {"TI=TI:words"}, [](BuildDesc &b) { b.bitSetThreshold = 0; });
    auto old = MakeFixtureDb(Records(40), {"TI=TI:words"}, [](BuildDesc &b) { b.accFormat = 0x100; });
    ASSERT_TRUE(sets->ok() && entries->ok() && old->ok());
    Db s(*sets), e(*entries), o(*old);
    // The access file keeps the same size whether lists are bit sets or entries.
    EXPECT_EQ(s.acc.size(), e.acc.size());
    EXPECT_EQ(Read(s), Read(e));
    const uint32_t setBytes = BitSetBytes(40);  // 6
    auto lines = s.Leaves(0);
    for (auto &l : lines) {
        const uint8_t *a = U(s.acc, l.pos);
        // A bit-set list starts with three 0xFF bytes. Then comes the document count as a
        // little-endian 32-bit word at a+3, and the set from a+7.
        bool marker = a[0] == 0xFF && a[1] == 0xFF && a[2] == 0xFF;
        EXPECT_EQ(marker, l.count >= 10) << l.key;
        if (marker) {
            EXPECT_EQ(Load32(a + 3, ByteOrder::Little), l.count);
            // Bits beyond the last document stay clear.
            EXPECT_EQ(a[7 + setBytes - 1], 0);
        }
    }
    // Entries of a 0x103 list: document + 1, least significant byte first.
    auto first = e.Leaves(0)[0];
    // The first key ("0") is in documents 0, 7, 14, ...: its first entry is 01 00 00.
    EXPECT_EQ(first.key, "0");
    // Documents 0 and 7 are stored as 1 and 8, each in three bytes, least significant first.
    EXPECT_EQ(e.acc.substr(first.pos, 6), std::string("\x01\x00\x00\x08\x00\x00", 6));
    EXPECT_EQ(LoadAcc103Entry(U(e.acc, first.pos)), e.Docs103(first, setBytes)[0] + 1);
    // Format 0x100: the header word says so and each entry is bit and byte.
    EXPECT_EQ(o.AccFormatWord(), 0u);
    const auto entryLeaves = e.Leaves(0);  // one vector: its begin and end
    for (auto &l : o.Leaves(0)) {
        auto it = std::find_if(entryLeaves.begin(), entryLeaves.end(), [&](auto &x) { return x.key == l.key; });
        ASSERT_NE(it, entryLeaves.end()) << l.key;
        auto want = e.Docs103(*it, setBytes);
        for (uint32_t i = 0; i < l.count; ++i) {
            const uint8_t *a = U(o.acc, l.pos + 3 * i);
            // A format 0x100 entry is a bit number plus 1 in byte 0, then a 16-bit byte number.
            // For example, document 14 is stored as bit 7 (6 + 1) of byte 1, and decodes as 1 * 8
            // + 7 - 1 = 14.
            uint32_t doc = Load16(a + 1, ByteOrder::Little) * 8 + (a[0] - 1);
            EXPECT_EQ(doc, want[i]);
        }
    }
}

TEST(BuildOptions, SummaryRecordsLongNamesAndNumberList) {
    auto plain = MakeFixtureDb(Records(20), {"TI=TI:words", "YR=YR"});
    auto sum = MakeFixtureDb(Records(20), {"TI=TI:words", "YR=YR"}, [](BuildDesc &b) { b.summaries = true; });
    auto names = MakeFixtureDb(Records(20), {"TI=TI:words", "YR=YR"}, [](BuildDesc &b) {
        b.longNames = true;
        b.prefixes[0].label = "Title words";
        b.prefixes[1].number = 77;
    });
    ASSERT_TRUE(plain->ok() && sum->ok() && names->ok());
    Db p(*plain), s(*sum), n(*names);
    // Summary records change nothing in the index before End.
    EXPECT_EQ(p.idx.substr(0, p.End()), s.idx.substr(0, s.End()));
    // Without summaries, the 32-bit word at End is 0 and nothing follows it.
    EXPECT_EQ(Load32(U(p.idx, p.End()), p.o), 0u);
    const uint32_t setBytes = BitSetBytes(20);  // 4
    // With summaries, that word is the area size: one record of setBytes + 2 bytes per prefix, 2 *
    // (4 + 2) = 12.
    ASSERT_EQ(Load32(U(s.idx, s.End()), s.o), 2 * (setBytes + 2));
    ASSERT_EQ(s.idx.size(), s.End() + 4 + 2 * (setBytes + 2));
    // Prefix YR: documents 1, 3, 5, ... have a year.
    std::vector<uint8_t> set(setBytes);
    // The second record (prefix YR) starts one record length into the area, and reading it must
    // return 1.
    ASSERT_EQ(ReadBitSetRecord(U(s.idx, s.End() + 4 + setBytes + 2), setBytes + 2, set.data(), setBytes, s.o), 1);
    // Bits run from the most significant end, so documents 1, 3, 5 and 7 give 0x55 in byte 0.
    EXPECT_EQ(set[0], 0x55);
    EXPECT_EQ(set[1], 0x55);
    // Byte 2 covers documents 16 to 19. Documents 17 and 19 set the second and fourth bits from
    // the top, which gives 0x50.
    EXPECT_EQ(set[2], 0x50);  // documents 17 and 19
    EXPECT_EQ(set[3], 0x00);
    // Long names follow the summary area, then w, c and the numbers.
    size_t at = n.End() + 4 + Load32(U(n.idx, n.End()), n.o);
    EXPECT_EQ(std::string(n.idx.data() + at), "Title words");
    // The step of 12 is "Title words" (11 characters) plus its zero. Because the label is set only
    // for prefix 0, prefix 1 keeps the name "YR".
    at += 12;
    EXPECT_EQ(std::string(n.idx.data() + at), "YR");
    // The step of 3 is "YR" plus its zero. What follows are the two 32-bit words the comment above
    // calls w and c, then one 16-bit number per prefix.
    at += 3;
    EXPECT_EQ(Load32(U(n.idx, at), n.o), 0u);
    EXPECT_EQ(Load32(U(n.idx, at + 4), n.o), 4u);
    EXPECT_EQ(Load16(U(n.idx, at + 8), n.o), 1);  // first source field: TI
    // The second prefix's number is the 77 set in the tweak.
    EXPECT_EQ(Load16(U(n.idx, at + 10), n.o), 77);
    // Nothing may follow the number list.
    EXPECT_EQ(n.idx.size(), at + 12);
}

TEST(BuildOptions, CollationInTheHeaderInsteadOfTheIni) {
    auto ini = MakeFixtureDb(Records(5), {"AU=AU"});
    auto hdr = MakeFixtureDb(Records(5), {"AU=AU"}, [](BuildDesc &b) { b.collationPlace = build::CollationPlace::Header; });
    ASSERT_TRUE(ini->ok() && hdr->ok());
    Db a(*ini), h(*hdr);
    EXPECT_NE(ini->Bytes("t.ini").find("Ct0="), std::string::npos);
    EXPECT_EQ(hdr->Bytes("t.ini").find("Ct0="), std::string::npos);
    // The header block's length word is 512: two bytes for each of the 256 byte values.
    ASSERT_EQ(Load32(U(h.doc, 166 + h.p), h.o), 512u);
    EXPECT_LE(166 + h.p + 4 + 512, 136 + h.extLen);
    // The table starts right after that length word.
    const uint8_t *tab = U(h.doc, 170 + h.p);
    EXPECT_EQ(tab[2 * 'a'], 'A');
    EXPECT_EQ(tab[2 * 0xC4], 'A');
    EXPECT_EQ(tab[2 * 0xC4 + 1], 'E');
    EXPECT_EQ(tab[2 * 255], 255);
    // Moving the collation changes neither the index nor the access lists.
    EXPECT_EQ(a.idx, h.idx);
    EXPECT_EQ(a.acc, h.acc);
    EXPECT_EQ(Read(a), Read(h));
}

TEST(BuildOptions, FieldTextsMakeAVersion260Header) {
    auto db = MakeFixtureDb(Records(2), {"AU=AU"}, [](BuildDesc &b) {
        b.fieldTexts = true;
        b.fields[1].text = "VARCHAR";
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    // Field texts raise the header version word from 0x103 to 0x104.
    EXPECT_EQ(d.version, 0x104);
    const char *t = d.doc.data() + 170;
    std::vector<std::string> texts;
    // Each of the three fields (TI, AU, YR) stores three zero-terminated strings: name, label and
    // text. That gives nine strings, and TI's text is empty.
    for (int i = 0; i < 9; ++i) {
        texts.emplace_back(t);
        t += texts.back().size() + 1;
    }
    EXPECT_EQ(texts[0], "TI");
    EXPECT_EQ(texts[1], "TI: ");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[3], "AU");
    EXPECT_EQ(texts[5], "VARCHAR");
    // The strings end exactly where the collation block at 166 + p begins.
    EXPECT_EQ(size_t(t - d.doc.data()), 166 + d.p);
    EXPECT_EQ(Read(d).docs.size(), 2u);
}

TEST(BuildOptions, SortFilesAndSelectionFiles) {
    // The records are: document 0 "beta" with N 10, document 1 "Alpha" with N 9, document 2
    // "gamma" without N, and document 3 with N 100.
    auto db = MakeFixtureDb("N: 10\nT: beta\n\nN: 9\nT: Alpha\n\nT: gamma\n\nN: 100\nT: \xC3\xA4rger\n", {"T=T"}, [](BuildDesc &b) {
        b.sorts = {{"T", "by title", false}, {"N", "by number", true}};
        b.selectEntry = "{T} ({N})";
    });
    ASSERT_TRUE(db->ok()) << db->error;
    // Parses a sort file. The word at 4 is the length of the name stored at 8. After the name come
    // 24-bit entries holding a document number plus 1, and a 0 entry ends the list.
    auto list = [&](const std::string &file) {
        std::string s = db->Bytes(file);
        uint32_t skip = Load32(U(s, 4), ByteOrder::Little);
        std::vector<uint32_t> v;
        for (size_t at = 8 + skip; at + 3 <= s.size(); at += 3) {
            uint32_t e = Load24(U(s, at), ByteOrder::Little);
            if (!e) break;
            v.push_back(e - 1);
        }
        return v;
    };
    EXPECT_EQ(std::string(db->Bytes("t.so1").data() + 8), "by title");
    EXPECT_EQ(list("t.so1"), (std::vector<uint32_t>{3, 1, 0, 2}));  // \xE4rger (AE), Alpha, beta, gamma
    // The numeric sort orders 9, 10, 100 by value and puts the document without N last.
    EXPECT_EQ(list("t.so2"), (std::vector<uint32_t>{1, 0, 3, 2}));  // 9, 10, 100, none
    std::string ini = db->Bytes("t.ini");
    EXPECT_NE(ini.find("SORT1=1,"), std::string::npos);
    EXPECT_NE(ini.find("[SELECT]"), std::string::npos);
    std::string sd = db->Bytes("t.sdc"), sr = db->Bytes("t.srf");
    // The selection reference file holds 8 bytes per document, a 32-bit offset into t.sdc and a
    // 16-bit length, so 4 documents take 32 bytes.
    ASSERT_EQ(sr.size(), 4 * 8u);
    auto entry = [&](int d) {
        return sd.substr(Load32(U(sr, 8 * d), ByteOrder::Little), Load16(U(sr, 8 * d + 4), ByteOrder::Little));
    };
    EXPECT_EQ(entry(0), "beta (10)");
    // A missing field leaves its braces empty, with the text around it kept.
    EXPECT_EQ(entry(2), "gamma ()");
    // Selection text is stored in the database's character set, like the fields.
    EXPECT_EQ(entry(3), "\xE4rger (100)");
}

TEST(BuildOptions, PoolOfTwoDatabasesInOneDocumentFile) {
    auto db = MakeFixtureDb(Records(3), {"AU=AU"}, [](BuildDesc &b) {
        build::PoolMember m;
        m.name = "t2";
        m.inlineRecords = "TI: second\nAU: Other\n\nTI: more\nAU: Other\n";
        b.pool.push_back(m);
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Db one(*db, 0), two(*db, 1, "t2");
    // Byte 0 of the shared document header counts the pool members, 2 here.
    EXPECT_EQ(one.doc[0], 2);
    EXPECT_EQ(one.docCount, 3u);
    // The second member's references follow the first member's 3. Both use one reference file of 5
    // references of 8 bytes each.
    EXPECT_EQ(two.firstRef, 3u);
    EXPECT_EQ(two.docCount, 2u);
    EXPECT_EQ(one.ref.size(), 5 * 8u);
    EXPECT_EQ(two.Fields(1)[1], "more");
    auto l = two.Leaves(0);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].key, "Other");
    // Access lists number documents from 0 within their own member, not across the pool.
    EXPECT_EQ(two.Docs103(l[0], 2), (std::vector<uint32_t>{0, 1}));  // numbered within its database
    EXPECT_NE(db->Bytes("t2.ini").find("DBNR=2"), std::string::npos);
    EXPECT_NE(db->Bytes("retrieve.ini").find("t2="), std::string::npos);
}

TEST(BuildOptions, PluginsGiveStoredFormsAndFormatLines) {
    auto db = MakeFixtureDb("TI: abc\nAU: smith\n", {"AU=AU", "TI=TI"}, [](BuildDesc &b) {
        b.fields[0].plugin.path = RT_TEST_PLUGIN;
        b.prefixes[0].plugin = {RT_TEST_PLUGIN, "x"};
    });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    auto f = d.Fields(0);
    // The field plug-in rewrites the stored form. The same record's other field is stored as
    // typed.
    EXPECT_EQ(f[1], "#ABC");   // field with a plug-in
    EXPECT_EQ(f[2], "smith");  // without
    // The prefix's own plug-in with argument "x" makes the key.
    EXPECT_EQ(d.Leaves(0)[0].key, "#SMITH");
    // A prefix without its own plug-in keys on the value as typed, not on the field's plug-in form
    // "#ABC".
    EXPECT_EQ(d.Leaves(1)[0].key, "abc");  // prefix without plug-in: the typed value
    std::string ini = db->Bytes("t.ini");
    // The INI's [FORMAT] section lists the field plug-in as F1 and the prefix plug-in with its
    // argument as P1.
    EXPECT_NE(ini.find("[FORMAT]\nF1=" RT_TEST_PLUGIN "\nP1=" RT_TEST_PLUGIN ",x\n"), std::string::npos) << ini;
    // The value FAIL makes the plug-in refuse. The build fails, and the error cites the source and
    // line as "records:1".
    auto bad = MakeFixtureDb("TI: FAIL\n", {"TI=TI"}, [](BuildDesc &b) { b.fields[0].plugin.path = RT_TEST_PLUGIN; });
    EXPECT_NE(bad->error.find("records:1"), std::string::npos) << bad->error;
    EXPECT_NE(bad->error.find("plug-in refused"), std::string::npos) << bad->error;
}

TEST(BuildOptions, KeyEndCharacterKeepsLinesThatCompareEqual) {
    auto db = MakeFixtureDb("K: Smith|2\n\nK: Smith|1\n\nK: smith|1\n\nK: Jones\n", {"K=K"},
                            [](BuildDesc &b) { b.prefixes[0].keyEndChar = '|'; });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    auto l = d.Leaves(0);
    // Keys equal up to the key end character '|' still stay separate lines: "Smith|1" and
    // "Smith|2" stay apart, while "smith|1" folds onto "Smith|1".
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].key, "Jones");
    EXPECT_EQ(l[1].key, "Smith|1");
    EXPECT_EQ(l[1].count, 2u);  // "smith|1" folds onto it
    EXPECT_EQ(l[2].key, "Smith|2");
    // The INI's prefix line ends with 124, the character code of '|'.
    EXPECT_NE(db->Bytes("t.ini").find("P1=K,K,S,N,,124"), std::string::npos);
}

TEST(BuildOptions, InversePrefixHoldsReversedKeys) {
    auto db = MakeFixtureDb("K: abc\n\nK: xbz\n", {"K=K"}, [](BuildDesc &b) { b.prefixes[0].inverse = "IK"; });
    ASSERT_TRUE(db->ok()) << db->error;
    Db d(*db);
    ASSERT_EQ(d.PrefixCount(), 2u);
    EXPECT_EQ(d.Prefix(1).name, "IK");
    auto l = d.Leaves(1);
    ASSERT_EQ(l.size(), 2u);
    // The inverse prefix keys on each key reversed, "abc" to "cba" and "xbz" to "zbx", sorted in
    // the usual way.
    EXPECT_EQ(l[0].key, "cba");
    EXPECT_EQ(l[1].key, "zbx");
    std::string ini = db->Bytes("t.ini");
    // The fifth item of P1's INI line, empty in the key end test, is 2 here.
    EXPECT_NE(ini.find("P1=K,K,S,N,2"), std::string::npos) << ini;
}

}  // namespace
}  // namespace rt
