// format.h - the layout of every database file, written down once.
//
// Each on-disk structure has its offsets and sizes named here, with a
// decoder used by the readers (storage, document, query, CmdDBInfo) and an
// encoder used by the builder, so that a change of a layout is a change of
// this module only. Numbers are in the database's byte order unless a
// structure says otherwise; the helpers of coding.h do the conversion. The
// decoders work on bytes the caller has read and checked for length; they
// never read a file themselves. The bit set record (bitrec.h) and the LZW
// dictionary (lzw.h) are codecs of their own and are only placed here.
//
// Document file (.doc):
//   0   pool count (8 bits), byte order (8 bits: 0 little-, 1 big-endian),
//       header version (16 bits)
//   12  pool entries of 12 bytes up to 128: first reference record (from
//       1), document count, largest document of the member
//   128 largest document of the whole pool
//   132 length of the extended header, which starts at 136 (version 0x101
//       and later): compression, document coding, LZW table position and
//       length, coding table position and length, character set, record
//       version (length 24 and more, version above 0x101), collation place p
//       (length 30 and more, version above 0x102); at 166 the field count and
//       the field texts (name, long name, from version 0x104 a third text,
//       each zero-terminated); at 166 + p the collation block (a 32-bit
//       length, 512 when a table of 512 bytes follows).
// Reference file (.ref): one record per document (see RefRecordBytes).
// Index file (.idx): word 0 the prefix count (low 16 bits) and the access
//   format (high half 0x100 for format 0x103), word 1 zero, from 8 prefix
//   records of 40 bytes, then the index lines of every level; after the
//   last level of the last record a 32-bit length of the summary area (one
//   bit set record per prefix), then optionally one long name per prefix, a
//   32-bit length of an area to skip, a 32-bit byte count and the number
//   list (16-bit numbers).
// Index line: the key padded with zeros, then a 24-bit document count and a
//   32-bit position (an access list at the leaf level, the line of the block
//   below otherwise).
// Access-list file (.acc): format 0x103 entries (document + 1, 24 bits,
//   least significant byte first in every database) or a stored bit set
//   (marker FF FF FF, 32-bit count k, the bit set; the list takes k x 3
//   bytes); format 0x100 entries (bit number 1..8, 16-bit byte index).
// Sort file (.soN): the sort number, the length of the name area, the
//   zero-terminated name, then 24-bit entries (document + 1) ending with 0.
// Selection files: texts in one file, 8-byte reference records (position,
//   16-bit length, 16 bits zero) in the other.
#ifndef RT_STORAGE_FORMAT_H
#define RT_STORAGE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/coding.h"

namespace rt {

// ---------------------------------------------------------------------
// Document file header.

inline constexpr uint32_t kDocHeadBytes = 4;        // pool count, byte order, version
inline constexpr uint32_t kPoolEntriesAt = 12;
inline constexpr uint32_t kPoolEntryBytes = 12;
inline constexpr uint32_t kPoolAreaEnd = 128;       // the pool entries lie before it
inline constexpr uint32_t kMaxPoolEntries = (kPoolAreaEnd - kPoolEntriesAt) / kPoolEntryBytes;
inline constexpr uint32_t kPoolLargestDocAt = 128;  // largest document of the pool
inline constexpr uint32_t kExtLenAt = 132;          // length of the extended header
inline constexpr uint32_t kExtStart = 136;          // the extended header
inline constexpr uint32_t kExtCompressionAt = 136;  // 16 bits: 1 LZW
inline constexpr uint32_t kExtDocCodeAt = 138;      // 16 bits: 0 plain, 1 inverted, 2 table
inline constexpr uint32_t kExtLzwPosAt = 140;
inline constexpr uint32_t kExtLzwLenAt = 144;
inline constexpr uint32_t kExtCodeTabPosAt = 148;
inline constexpr uint32_t kExtCodeTabLenAt = 152;
inline constexpr uint32_t kExtCharSetAt = 156;      // 16 bits: 0 OEM, 1 ANSI, 2 UTF-8
inline constexpr uint32_t kExtRecordVersionAt = 158;  // 16 bits
inline constexpr uint32_t kExtCollPlaceAt = 162;    // p: the collation block lies at 166 + p
inline constexpr uint32_t kExtFieldCountAt = 166;   // field count, then the field texts
inline constexpr uint32_t kExtFieldTextsAt = 170;
inline constexpr uint32_t kCollBlockBase = 166;

// The coding table of document coding 2: one stored byte per byte value.
inline constexpr uint32_t kCodeTabBytes = 256;

// Shortest extended header a reader accepts, and the lengths from which on
// the record version and the collation place are present.
inline constexpr uint32_t kExtLenMin = 22;
inline constexpr uint32_t kExtLenWithRecordVersion = 24;
inline constexpr uint32_t kExtLenWithCollation = 30;
// Every extended header the builder writes is at least this long; the
// database information needs it.
inline constexpr uint32_t kExtLenFull = 162;
// Shortest collation place that leaves room for the field count.
inline constexpr uint32_t kMinCollPlace = 4;
// A collation block: a 32-bit length, then (length 512) the table.
inline constexpr uint32_t kCollBlockLenBytes = 4;
inline constexpr uint32_t kCollBlockTableBytes = 512;

// Header versions: an extended header from 0x101 on, the record version
// above 0x101, the collation place above 0x102; 0x103 is the oldest the
// database information reads, 0x104 adds a third text per field.
inline constexpr uint16_t kDocVersionExtended = 0x101;
inline constexpr uint16_t kDocVersionRecordVersion = 0x102;
inline constexpr uint16_t kDocVersionCollation = 0x103;
inline constexpr uint16_t kDocVersionFieldText = 0x104;

// Bytes 0..3 of the document file.
struct DocHead {
    uint8_t poolCount = 0;
    uint8_t orderByte = 0;  // 0 little-endian, 1 big-endian, others invalid
    uint16_t version = 0;   // in the order orderByte names
};
DocHead DecodeDocHead(const uint8_t *p);
// The byte order an order byte names (any byte but 0 is big-endian).
inline ByteOrder OrderOfByte(uint8_t b) { return b != 0 ? ByteOrder::Big : ByteOrder::Little; }

// A pool entry (kPoolEntryBytes).
struct PoolEntry {
    uint32_t firstRef = 0;  // first reference record, counted from 1
    uint32_t docCount = 0;
    uint32_t largestDoc = 0;
};
inline uint32_t PoolEntryAt(uint32_t index) { return kPoolEntriesAt + kPoolEntryBytes * index; }
PoolEntry DecodePoolEntry(const uint8_t *p, ByteOrder o);

// Character-set value of a UTF-8 database (document header and DBCHARS);
// 8-bit databases carry 0 (OEM) or 1 (ANSI) as they always have.
inline constexpr uint16_t kCharSetUtf8 = 2;
// Key end character of the index lines of a UTF-8 database: a key is stored
// as its folded form, and when the original spelling differs, this byte and
// the original spelling; only the folded form is compared, the index display
// shows the original. (A control character never found in a folded key.)
inline constexpr uint8_t kUtf8KeyEnd = 0x1F;

// Everything the builder writes into a document file header.
struct DocHeaderSpec {
    struct Field {
        std::string name, label, text;
    };
    ByteOrder order = ByteOrder::Little;
    std::vector<PoolEntry> pool;
    uint16_t compression = 0;
    uint16_t docCode = 0;
    uint32_t lzwTabBytes = 0;   // placed right after the header when not 0
    uint32_t codeTabBytes = 0;  // placed after the LZW table when not 0
    uint16_t charSet = 0;
    uint16_t recordVersion = 3;
    std::vector<Field> fields;
    bool fieldTexts = false;          // version 0x104: a third text per field
    const uint8_t *collation = nullptr;  // kCollBlockTableBytes, or none
};
// The header bytes (up to where the LZW table starts).
std::string EncodeDocHeader(const DocHeaderSpec &spec);

// ---------------------------------------------------------------------
// Reference records.

// Bytes of a reference record: version 3 position, length and (compressed)
// packed length as 32-bit numbers; versions 1 and 2 position (32 bits),
// length, field area and (compressed) packed length as 16-bit numbers.
inline constexpr uint32_t RefRecordBytes(uint32_t recordVersion, bool packed) {
    return packed ? (recordVersion == 3 ? 12 : 10) : 8;
}
// A reference record as stored. Version 3 has no field area.
struct RefRecord {
    uint32_t position = 0;
    uint32_t length = 0;
    uint32_t fieldArea = 0;
    uint32_t packedLength = 0;
};
RefRecord DecodeRefRecord(const uint8_t *p, uint32_t recordVersion, bool packed, ByteOrder o);
void EncodeRefRecord(ByteWriter &w, const RefRecord &r, uint32_t recordVersion, bool packed);

// ---------------------------------------------------------------------
// Document records (the bytes a reference record points at).
//
// Version 1: the field texts, then at the field area the directory: a
//   16-bit count n and n entries of 6 bytes (16-bit offset and length of
//   the field's text in the record, 16 bits zero).
// Version 2: per field its number (8 bits), its text and a zero byte; a
//   zero number ends the record.
// Version 3: a 16-bit directory length h, the directory of h bytes (per
//   field its number, 8 bits, and the bytes of its text with the zero byte,
//   32 bits; a zero number ends it), then the texts, each ending in a zero
//   byte.

inline constexpr uint32_t kDirV1CountBytes = 2;
inline constexpr uint32_t kDirV1EntryBytes = 6;
// Bytes of a version 1 directory of n entries.
inline constexpr uint64_t DirV1Bytes(uint32_t n) { return kDirV1CountBytes + uint64_t(kDirV1EntryBytes) * n; }
struct DirEntryV1 {
    uint32_t offset = 0;
    uint32_t length = 0;
};
// Entry i of the version 1 directory that starts at dir (its count).
inline DirEntryV1 DecodeDirEntryV1(const uint8_t *dir, uint32_t i, ByteOrder o) {
    const uint8_t *e = dir + kDirV1CountBytes + kDirV1EntryBytes * i;
    return DirEntryV1{Load16(e, o), Load16(e + 2, o)};
}
// Writes one entry (kDirV1EntryBytes) at p.
inline void EncodeDirEntryV1(uint8_t *p, uint16_t offset, uint16_t length, ByteOrder o) {
    Store16(p, offset, o);
    Store16(p + 2, length, o);
    Store16(p + 4, 0, o);
}

inline constexpr uint32_t kDirV3LenBytes = 2;   // h, before the directory
inline constexpr uint32_t kDirV3ItemBytes = 5;  // field number, text bytes

// ---------------------------------------------------------------------
// Index file.

inline constexpr uint32_t kIndexHeadBytes = 8;
inline constexpr uint32_t kPrefixRecordsAt = 8;
inline constexpr uint32_t kPrefixRecordBytes = 40;
inline constexpr uint32_t kMaxIndexLevels = 4;
// Word 0: prefix count in the low half, 0x100 in the high half for
// access-list format 0x103 (the builder writes bit 24).
inline constexpr uint32_t kIndexCountMask = 0xFFFF;
inline constexpr uint32_t kIndexAcc103Half = 0x100;
inline constexpr uint32_t kIndexAcc103Bit = kIndexAcc103Half << 16;
inline uint32_t PrefixRecordAt(uint32_t index) { return kPrefixRecordsAt + kPrefixRecordBytes * index; }

// A prefix record as stored (kPrefixRecordBytes) and as the open database
// keeps it: name (3 characters and a zero), levels, lines per block, line
// length, access-list entry size, line counts and positions of the levels.
struct PrefixRecord {
    char name[4];                          // up to 3 characters, zero-terminated
    uint8_t levels;                        // 1..4 index levels
    uint8_t blockLines;                    // index lines per block, not 0
    uint8_t lineLen;                       // bytes per index line, at least 8
    uint8_t entrySize;                     // bytes per access-list entry
    uint32_t lineCount[kMaxIndexLevels];   // lines of each level (0 = top)
    uint32_t levelPos[kMaxIndexLevels];    // file position of each level's first line
};
// Decodes one record; the name is always zero-terminated.
void DecodePrefixRecord(const uint8_t *p, ByteOrder o, PrefixRecord *r);
void EncodePrefixRecord(ByteWriter &w, const PrefixRecord &r);
// File position just after the last line of the record's last level.
uint64_t LevelsEnd(const PrefixRecord &r);

// Index lines: the key area, then the tail.
inline constexpr uint32_t kLineTailBytes = 7;  // 24-bit count, 32-bit position
inline constexpr uint32_t kLineMin = 8;        // a key byte and the tail
inline constexpr size_t LineKeyBytes(uint32_t lineLen) { return lineLen - kLineTailBytes; }
inline uint32_t LineCountOf(const uint8_t *line, uint32_t lineLen, ByteOrder o) {
    return Load24(line + lineLen - kLineTailBytes, o);
}
inline uint32_t LinePosOf(const uint8_t *line, uint32_t lineLen, ByteOrder o) {
    return Load32(line + lineLen - 4, o);
}
// The longest key a line of lineLen bytes stores: one zero byte always
// ends it.
inline constexpr size_t LineKeyRoom(uint32_t lineLen) { return lineLen - kLineMin; }
// Fills line[0..lineLen) with the key (at most LineKeyRoom bytes), count
// and position.
void EncodeIndexLine(uint8_t *line, uint32_t lineLen, const std::string &key, uint32_t count,
                     uint32_t position, ByteOrder o);

// ---------------------------------------------------------------------
// Access lists.

inline constexpr uint32_t kAccEntryBytes = 3;
// Format 0x103: document d as d + 1, 24 bits, least significant byte first
// in every database.
inline void StoreAcc103Entry(uint8_t *p, uint32_t doc) { Store24(p, doc + 1, ByteOrder::Little); }
inline uint32_t LoadAcc103Entry(const uint8_t *p) { return Load24(p, ByteOrder::Little); }
// The marker that starts a stored bit set inside a 0x103 access list, and
// the bytes before the set (marker and 32-bit count).
inline constexpr uint8_t kAccBitSetMarker[3] = {0xFF, 0xFF, 0xFF};
inline constexpr uint32_t kAccBitSetHeadBytes = 7;
inline bool IsAccBitSetMarker(const uint8_t *p) { return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF; }
// Format 0x100 (3 bytes): the bit number b = d % 8 + 1, then the byte index
// d / 8 as a 16-bit number in the database's order. Documents up to
// 524,287 can be written.
inline constexpr uint32_t kAcc100MaxByteIndex = 0xFFFF;
inline void StoreAcc100Entry(uint8_t *p, uint32_t doc, ByteOrder order) {
    p[0] = uint8_t(doc % 8 + 1);
    Store16(p + 1, uint16_t(doc / 8), order);
}
inline uint32_t Acc100Bit(const uint8_t *p) { return p[0]; }
inline uint32_t Acc100ByteIndex(const uint8_t *p, ByteOrder order) { return Load16(p + 1, order); }

// ---------------------------------------------------------------------
// Summary records and the number list after the index.

// Bytes of one summary record for bit sets of setBytes bytes.
inline uint64_t SummaryRecordBytes(uint32_t setBytes) { return uint64_t(setBytes) + 2; }
inline constexpr uint32_t kNumberListEntryBytes = 2;

// ---------------------------------------------------------------------
// Sort files.

inline constexpr uint32_t kSortHeadBytes = 8;     // sort number, name area length
inline constexpr uint32_t kSortNameAreaLenAt = 4;
inline constexpr uint32_t kSortEntryBytes = 3;    // document + 1, 24 bits; 0 ends
// Position of the first entry for a header of 8 bytes at head.
inline uint64_t SortListStartOf(const uint8_t *head, ByteOrder o) {
    return uint64_t(Load32(head + kSortNameAreaLenAt, o)) + kSortHeadBytes;
}
inline uint32_t SortNameAreaBytes(const uint8_t *head, ByteOrder o) {
    return Load32(head + kSortNameAreaLenAt, o);
}
// The whole sort file: header, name, entries and the closing 0.
std::string EncodeSortFile(uint32_t number, const std::string &name, const std::vector<uint32_t> &docs,
                           ByteOrder o);

// ---------------------------------------------------------------------
// Selection files.

inline constexpr uint32_t kSelRefRecordBytes = 8;
struct SelRef {
    uint32_t position = 0;
    uint16_t length = 0;
};
inline SelRef DecodeSelRef(const uint8_t *p, ByteOrder o) { return SelRef{Load32(p, o), Load16(p + 4, o)}; }
void EncodeSelRef(ByteWriter &w, const SelRef &r);

}  // namespace rt

#endif  // RT_STORAGE_FORMAT_H
