// The file layouts: what the builder's encoders write, the readers'
// decoders read back, in both byte orders.
#include "storage/format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rt {
namespace {

// Returns a raw byte pointer into the string's buffer, offset by at, so the decoders can read an
// encoded header or record straight from the std::string that holds it.
const uint8_t *Bytes(const std::string &s, size_t at = 0) { return reinterpret_cast<const uint8_t *>(s.data()) + at; }

TEST(Format, DocumentHeaderReadsBackAtTheNamedOffsets) {
    uint8_t coll[kCollBlockTableBytes];
    // Fills the collation table with i*7 taken modulo 256, so nearly every byte differs from its
    // neighbours and the memcmp below catches a table copied to the wrong place or shifted.
    for (size_t i = 0; i < sizeof coll; ++i) coll[i] = uint8_t(i * 7);
    for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
        for (bool texts : {false, true}) {
            DocHeaderSpec spec;
            spec.order = o;
            // The decode below reads entry 1 back as first reference 11, 3 documents and largest
            // document 70000, a value too big for 16 bits.
            spec.pool = {{1, 10, 500}, {11, 3, 70000}};
            spec.compression = 1;
            spec.docCode = 2;
            spec.lzwTabBytes = 24576;
            spec.codeTabBytes = kCodeTabBytes;
            spec.charSet = 1;
            spec.recordVersion = 2;
            // The second field has an empty first and third string, so the text checks below also
            // cover empty strings.
            spec.fields = {{"TI", "Title", "TEXT"}, {"", "Year", ""}};
            spec.fieldTexts = texts;
            // A collation table is handed over only when field texts are on; otherwise the
            // collation block must carry a length of 0.
            spec.collation = texts ? coll : nullptr;
            const std::string h = EncodeDocHeader(spec);

            const DocHead head = DecodeDocHead(Bytes(h));
            EXPECT_EQ(head.poolCount, 2);
            EXPECT_EQ(OrderOfByte(head.orderByte), o);
            // The version written depends on whether field texts are included.
            EXPECT_EQ(head.version, texts ? kDocVersionFieldText : kDocVersionCollation);
            const PoolEntry e = DecodePoolEntry(Bytes(h, PoolEntryAt(1)), o);
            EXPECT_EQ(e.firstRef, 11u);
            EXPECT_EQ(e.docCount, 3u);
            EXPECT_EQ(e.largestDoc, 70000u);
            // The header's fixed largest-document slot also reads 70000, the larger of the two
            // pool values.
            EXPECT_EQ(Load32(Bytes(h, kPoolLargestDocAt), o), 70000u);

            const uint32_t extLen = Load32(Bytes(h, kExtLenAt), o);
            EXPECT_GE(extLen, kExtLenFull);
            // The extension runs exactly to the end of the encoded header, so nothing trails it.
            EXPECT_EQ(kExtStart + extLen, h.size());
            EXPECT_EQ(Load16(Bytes(h, kExtCompressionAt), o), 1);
            EXPECT_EQ(Load16(Bytes(h, kExtDocCodeAt), o), 2);
            // The tables follow the header, the coding table after the LZW table.
            EXPECT_EQ(Load32(Bytes(h, kExtLzwPosAt), o), h.size());
            EXPECT_EQ(Load32(Bytes(h, kExtLzwLenAt), o), 24576u);
            // The coding table's position is the LZW table's position, h.size(), plus its
            // 24576-byte length.
            EXPECT_EQ(Load32(Bytes(h, kExtCodeTabPosAt), o), h.size() + 24576);
            EXPECT_EQ(Load32(Bytes(h, kExtCodeTabLenAt), o), kCodeTabBytes);
            EXPECT_EQ(Load16(Bytes(h, kExtCharSetAt), o), 1);
            EXPECT_EQ(Load16(Bytes(h, kExtRecordVersionAt), o), 2);

            EXPECT_EQ(Load32(Bytes(h, kExtFieldCountAt), o), 2u);
            // Field texts are zero-terminated strings laid end to end: "TI" takes 3 bytes and
            // "Title" 6. "TEXT" (5 bytes) is present only with field texts, and the empty string
            // that follows is the second field's first text.
            const char *t = h.data() + kExtFieldTextsAt;
            EXPECT_STREQ(t, "TI");
            t += 3;
            EXPECT_STREQ(t, "Title");
            t += 6;
            if (texts) {
                EXPECT_STREQ(t, "TEXT");
                t += 5;
            }
            EXPECT_STREQ(t, "");
            const uint32_t place = Load32(Bytes(h, kExtCollPlaceAt), o);
            EXPECT_GE(place, kMinCollPlace);
            // The collation block sits at a fixed base plus the stored place, which must be at
            // least kMinCollPlace.
            const size_t block = kCollBlockBase + place;
            EXPECT_EQ(Load32(Bytes(h, block), o), texts ? kCollBlockTableBytes : 0u);
            if (texts) {
                EXPECT_EQ(std::memcmp(h.data() + block + kCollBlockLenBytes, coll, sizeof coll), 0);
            }
        }
    }
}

TEST(Format, RecordsRoundTrip) {
    for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
        for (uint32_t version : {1u, 2u, 3u}) {
            for (bool packed : {false, true}) {
                // Version 3 carries no field area and only packed records carry a packed length,
                // so those inputs are 0 where the record has no room for them.
                RefRecord in{0x01020304, 0xBEEF, version == 3 ? 0u : 0x1234u, packed ? 0x0ABCu : 0u};
                ByteWriter w(o);
                EncodeRefRecord(w, in, version, packed);
                ASSERT_EQ(w.size(), RefRecordBytes(version, packed));
                RefRecord out = DecodeRefRecord(Bytes(w.bytes()), version, packed, o);
                EXPECT_EQ(out.position, in.position);
                EXPECT_EQ(out.length, in.length);
                EXPECT_EQ(out.fieldArea, in.fieldArea);
                EXPECT_EQ(out.packedLength, in.packedLength);
            }
        }

        // Zero-initialized, so the fields left unset compare equal in the memcmp after decoding.
        PrefixRecord p{};
        std::memcpy(p.name, "ABC", 3);
        p.levels = 3;
        p.blockLines = 32;
        p.lineLen = 64;
        p.entrySize = 3;
        for (uint32_t l = 0; l < kMaxIndexLevels; ++l) {
            p.lineCount[l] = 100 * (l + 1);
            p.levelPos[l] = 0x10000 * (l + 1);
        }
        ByteWriter w(o);
        EncodePrefixRecord(w, p);
        ASSERT_EQ(w.size(), kPrefixRecordBytes);
        PrefixRecord q{};
        DecodePrefixRecord(Bytes(w.bytes()), o, &q);
        EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
        // With levelPos[2] = 0x30000 and lineCount[2] = 300, the last level ends at 0x30000 + 64 *
        // 300 bytes.
        EXPECT_EQ(LevelsEnd(q), 0x30000u + 64 * 300);

        ByteWriter s(o);
        EncodeSelRef(s, SelRef{77, 300});
        ASSERT_EQ(s.size(), kSelRefRecordBytes);
        EXPECT_EQ(DecodeSelRef(Bytes(s.bytes()), o).position, 77u);
        EXPECT_EQ(DecodeSelRef(Bytes(s.bytes()), o).length, 300);

        // The list starts after the head plus 8 bytes, which is "by year" with its terminating
        // zero. The entries 4, 0 and 9 are stored one higher (5, 1 and 10), and a 0 entry ends the
        // list.
        const std::string sort = EncodeSortFile(2, "by year", {4, 0, 9}, o);
        EXPECT_EQ(SortListStartOf(Bytes(sort), o), kSortHeadBytes + 8);
        EXPECT_STREQ(sort.data() + kSortHeadBytes, "by year");
        const uint8_t *list = Bytes(sort, SortListStartOf(Bytes(sort), o));
        EXPECT_EQ(Load24(list, o), 5u);
        EXPECT_EQ(Load24(list + 2 * kSortEntryBytes, o), 10u);
        EXPECT_EQ(Load24(list + 3 * kSortEntryBytes, o), 0u);  // the end
    }
}

TEST(Format, IndexLineKeepsAZeroAfterTheKey) {
    uint8_t line[16];
    // Only 8 key characters fit, since LineKeyBytes(16) is 9 with room for the terminating zero.
    // That leaves 7 of the 16 bytes for the count and the position.
    EncodeIndexLine(line, sizeof line, "a key longer than the line", 0x123456, 0xCAFEF00D, ByteOrder::Big);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(line)), "a key lo");
    EXPECT_EQ(LineKeyBytes(sizeof line), 9u);
    EXPECT_EQ(LineCountOf(line, sizeof line, ByteOrder::Big), 0x123456u);
    EXPECT_EQ(LinePosOf(line, sizeof line, ByteOrder::Big), 0xCAFEF00Du);
}

TEST(Format, AccessListEntries) {
    uint8_t e[kAccEntryBytes];
    StoreAcc103Entry(e, 0x10203);
    // 0x10203 + 1 = 0x10204, so its low byte 0x04 comes first whatever the byte order.
    EXPECT_EQ(e[0], 0x04);  // document + 1, least significant byte first in every database
    EXPECT_EQ(LoadAcc103Entry(e), 0x10204u);
    EXPECT_FALSE(IsAccBitSetMarker(e));
    EXPECT_TRUE(IsAccBitSetMarker(kAccBitSetMarker));
    // 8 * 300 + 5 = 2405 reads back as byte index 300, and its bit as 6.
    StoreAcc100Entry(e, 8 * 300 + 5, ByteOrder::Big);
    EXPECT_EQ(Acc100Bit(e), 6u);
    EXPECT_EQ(Acc100ByteIndex(e, ByteOrder::Big), 300u);
}

}  // namespace
}  // namespace rt
