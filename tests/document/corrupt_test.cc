// Damaged records: a table of damages to the reference file, the document
// file or the LZW table, each answered with a result code by the formatted
// and the unformatted reading, never with a read or write outside a buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "platform/file.h"
#include "storage/coding.h"
#include "storage/lzw.h"

namespace rt {
namespace {

using testdoc::CurrentDb;

// Overwrites bytes in place at offset at; "r+b" keeps the rest of the file and its length unless
// the write runs past the end.
void Patch(const std::string &path, uint64_t at, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fseek(f, long(at), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Little-endian encodings for the patched fields, e.g. Le16(0xFFF0) gives {0xF0, 0xFF}.
std::vector<uint8_t> Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// What a damage needs to know about document 0 before it is applied.
struct Doc0 {
    DocRef ref;        // as stored
    uint64_t refAt;    // offset of its reference record
    uint32_t h;        // version 3: directory size
    std::string doc;   // document file
    std::string refs;  // reference file
};

struct Damage {
    const char *name;
    int version;
    bool lzw;
    std::function<void(const Doc0 &)> apply;  // damages the files
    bool inMemory;                            // apply after opening (LZW table)
    int formatted;                            // code of Show; -1: not for version 3
    int unformatted;                          // code of ShowUnformated
};

int ShowCode() {
    // The output is prefilled with 'X'; only the result code is kept.
    std::vector<char> out(8192, 'X');
    ShowState st{0, 0, 0, 0, nullptr, out.data()};
    return Show(lpDt, &st);
}

int UnformattedCode() {
    // 16 spare bytes beyond the 8192 passed as the size must still read 'X' afterwards, proving
    // the reading wrote no further than it was allowed.
    std::vector<char> out(8192 + 16, 'X');
    ShowState st{0, 0, 0, 0, nullptr, out.data()};
    uint32_t w = 0, t = 0;
    const int code = ShowUnformated(lpDt, &st, 0, 100000, 8192, &w, &t);
    for (size_t i = 8192; i < out.size(); ++i) EXPECT_EQ(out[i], 'X');
    return code;
}

int WindowCode() {
    std::vector<char> out(8192, 'X');
    ShowState st{0, 0, 0, 0, nullptr, out.data()};
    uint32_t w = 0, t = 0;
    // Formatted reading of a window from character 1; it is used only after damage, to check that
    // it fails with the same code as the unformatted reading.
    return ShowFormated(lpDt, &st, 1, 100000, 8192, &w, &t);
}

class Damages : public ::testing::TestWithParam<Damage> {
protected:
    void TearDown() override { testdoc::CloseForTest(); }
};

TEST_P(Damages, AnsweredWithCodes) {
    const Damage &dm = GetParam();
    build::BuildDesc desc = testdoc::SmallDesc(dm.version, dm.lzw, 0);
    // Two records, the second one cut short after its title.
    ASSERT_TRUE(testdoc::BuildAndOpen(desc, "TI: Rose garden in the rain\nAU: Miller\nTX: Some text here\n\n"
                                            "TI: Tulips\n"));
    Doc0 d0{};
    ASSERT_EQ(LoadRef(0, &d0.ref), 0);
    // Reference record size by layout: 8 bytes plain, 10 with LZW, 12 for version 3 with LZW;
    // document 0's record lies at firstRef times that size.
    const uint32_t size = dm.lzw ? (dm.version == 3 ? 12 : 10) : 8;
    d0.refAt = uint64_t(lpGData->firstRef) * size;
    d0.doc = CurrentDb()->DocFile();
    d0.refs = CurrentDb()->RefFile();
    // For version 3, the two bytes at the record's position hold the directory size, read
    // little-endian.
    if (dm.version == 3) {
        uint8_t hb[2];
        size_t got = 0;
        ASSERT_EQ(ReadFileAt(lpGData->slots[0].stream, d0.ref.position, hb, 2, &got), 1);
        ASSERT_EQ(got, 2u);
        d0.h = Load16(hb, ByteOrder::Little);
    }
    // Undamaged first: every reading succeeds.
    if (dm.version != 3) {
        ASSERT_EQ(ShowCode(), 0);
    }
    ASSERT_EQ(UnformattedCode(), 0);
    const std::string ini = CurrentDb()->iniPath;
    // File damages need the database closed with its files kept, then reopened; the LZW damage
    // edits the loaded table after the field list is freed.
    if (!dm.inMemory) {
        testdoc::CloseForTest(true);
        dm.apply(d0);
        ASSERT_EQ(testdoc::OpenForTest(ini), 0);
    } else {
        FreeFieldList();
        dm.apply(d0);
    }
    if (dm.formatted >= 0) {
        EXPECT_EQ(ShowCode(), dm.formatted);
    }
    EXPECT_EQ(UnformattedCode(), dm.unformatted);
    // After a failing read, the window reading must fail the same way and no document's field list
    // may stay cached.
    if (dm.unformatted != 0) {
        EXPECT_EQ(WindowCode(), dm.unformatted);
        EXPECT_EQ(lpGData->fieldListDoc, kNoDoc);
    }
}

// The patches use these offsets in the reference record: position at +0, length at +4, field area
// at +6, packed length at +8; only FieldAreaBeyondTheRecordV2 expects the unformatted reading to
// succeed.
const Damage kDamages[] = {
    {"LengthBeyondTheFile", 2, false, [](const Doc0 &d) { Patch(d.refs, d.refAt + 4, Le16(0xFFF0)); }, false,
     RT_ReadDoc, RT_ReadDoc},
    {"PositionBeyondTheFile", 2, false, [](const Doc0 &d) { Patch(d.refs, d.refAt, Le32(0x7FFFFFF0)); }, false,
     RT_RdSeekDoc, RT_RdSeekDoc},
    {"FieldAreaBeyondTheRecordV2", 2, false,
     [](const Doc0 &d) { Patch(d.refs, d.refAt + 6, Le16(d.ref.length + 5)); }, false, RT_ReadDoc, 0},
    {"DirectoryBeyondTheRecord", 1, false,
     [](const Doc0 &d) { Patch(d.refs, d.refAt + 6, Le16(d.ref.length - 1)); }, false, RT_ReadDoc, RT_ReadDoc},
    {"DirectoryCountTooLarge", 1, false,
     [](const Doc0 &d) { Patch(d.doc, d.ref.position + d.ref.fieldArea, Le16(0x7FFF)); }, false, RT_ReadDoc,
     RT_ReadDoc},
    {"DirectoryEntryBeyondTheRecord", 1, false,
     [](const Doc0 &d) { Patch(d.doc, d.ref.position + d.ref.fieldArea + 2, Le16(0xFFF0)); }, false, RT_ReadDoc,
     RT_ReadDoc},
    {"DirectoryEntryLengthBeyondTheRecord", 1, false,
     [](const Doc0 &d) { Patch(d.doc, d.ref.position + d.ref.fieldArea + 4, Le16(d.ref.length + 1)); }, false,
     RT_ReadDoc, RT_ReadDoc},
    {"PackedLengthShort", 2, true,
     [](const Doc0 &d) { Patch(d.refs, d.refAt + 8, Le16(d.ref.packedLength - 3)); }, false, RT_DeCompressDoc,
     RT_DeCompressDoc},
    {"PackedLengthBeyondTheFile", 2, true, [](const Doc0 &d) { Patch(d.refs, d.refAt + 8, Le16(0xFFF0)); },
     false, RT_ReadDoc, RT_ReadDoc},
    {"CodesNotInTheDictionary", 2, true,
     [](const Doc0 &d) { Patch(d.doc, d.ref.position, std::vector<uint8_t>(d.ref.packedLength, 0xFF)); }, false,
     RT_DeCompressDoc, RT_DeCompressDoc},
    {"DecodedLengthDiffers", 2, true, [](const Doc0 &d) { Patch(d.refs, d.refAt + 4, Le16(d.ref.length + 1)); },
     false, RT_DeCompressDoc, RT_DeCompressDoc},
    {"DecodedLengthDiffersV3", 3, true, [](const Doc0 &d) { Patch(d.refs, d.refAt + 4, Le32(d.ref.length - 1)); },
     false, -1, RT_DeCompressDoc},
    {"CycleInTheDictionary", 2, true,
     [](const Doc0 &) {
         // Every entry from 256 on is made its own prefix, so following the prefixes never ends.
         for (uint32_t i = 256; i < kLzwEntries; ++i) lpGData->lzwTab[i].prefix = uint16_t(i);
     },
     true, RT_DeCompressDoc, RT_DeCompressDoc},
    {"LongChainInTheDictionary", 2, true,
     [](const Doc0 &) {
         // Each entry from 257 on points to the one before it, giving a chain as long as the
         // table.
         for (uint32_t i = 257; i < kLzwEntries; ++i) {
             lpGData->lzwTab[i].prefix = uint16_t(i - 1);
             lpGData->lzwTab[i].used = 1;
         }
     },
     true, RT_DeCompressDoc, RT_DeCompressDoc},
    {"DirectorySizeBeyondTheFileV3", 3, false, [](const Doc0 &d) { Patch(d.doc, d.ref.position, Le16(0xFFF0)); },
     false, -1, RT_ReadDoc},
    {"DirectoryWithoutEndV3", 3, false,
     [](const Doc0 &d) { Patch(d.doc, d.ref.position + 2 + d.h - 1, {7}); }, false, -1, RT_ReadDoc},
    {"TextWithoutZeroV3", 3, false,
     [](const Doc0 &d) { Patch(d.doc, d.ref.position + 2 + d.h + d.ref.length - 1, {'x'}); }, false, -1,
     RT_ReadDoc},
    {"LengthBeyondTheDocumentBufferV3", 3, false,
     [](const Doc0 &d) { Patch(d.refs, d.refAt + 4, Le32(0x7FFFFFF0)); }, false, -1, RT_ReadDoc},
};

// Each instance is named after the name field of its row.
INSTANTIATE_TEST_SUITE_P(Table, Damages, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace rt
