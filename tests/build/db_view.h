// db_view.h - a small independent reading of the files the builder
// writes, for the builder's tests: header values, each document's fields,
// prefix records, index lines and access lists.
#ifndef RT_TESTS_BUILD_DB_VIEW_H
#define RT_TESTS_BUILD_DB_VIEW_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "storage/bitrec.h"
#include "storage/coding.h"
#include "storage/lzw.h"
#include "support/fixture_db.h"

namespace rt {

// Returns the bytes of s from offset at as unsigned bytes, the form the Load helpers read; s must
// stay alive and at must lie within it.
inline const uint8_t *U(const std::string &s, size_t at = 0) { return reinterpret_cast<const uint8_t *>(s.data()) + at; }

// A small reading of what the builder wrote, independent of the library's
// reader: header values and each document's fields.
struct Db {
    // Whole contents of the four files: doc and ref always come from the fixture's own name, idx
    // and acc from name when it is given.
    std::string doc, ref, idx, acc;
    // Chosen from the second byte of the doc header; every later load uses it.
    ByteOrder o = ByteOrder::Little;
    uint16_t version = 0, compression = 0, docCode = 0, dbVersion = 0, charSet = 0;
    uint32_t extLen = 0, lzwPos = 0, lzwLen = 0, tabPos = 0, tabLen = 0, p = 0;
    uint32_t firstRef = 0, docCount = 0, maxDocSize = 0;
    // Filled only when compression is 1, from the table stored inside doc at lzwPos.
    std::vector<LzwEntry> lzw;

    // member picks one 12-byte group of first reference, document count and largest size, so
    // member 0 reads offsets 12, 16, 20 and member 1 reads 24, 28, 32.
    explicit Db(const test::FixtureDb &f, int member = 0, const std::string &name = "") {
        doc = f.Bytes(f.name + ".doc");
        ref = f.Bytes(f.name + ".ref");
        std::string n = name.empty() ? f.name : name;
        idx = f.Bytes(n + ".idx");
        acc = f.Bytes(n + ".acc");
        o = doc[1] ? ByteOrder::Big : ByteOrder::Little;
        version = Load16(U(doc, 2), o);
        // Stored one-based, kept here zero-based so that firstRef + d indexes the ref file
        // directly.
        firstRef = Load32(U(doc, 12 + 12 * member), o) - 1;
        docCount = Load32(U(doc, 16 + 12 * member), o);
        maxDocSize = Load32(U(doc, 20 + 12 * member), o);
        extLen = Load32(U(doc, 132), o);
        compression = Load16(U(doc, 136), o);
        docCode = Load16(U(doc, 138), o);
        lzwPos = Load32(U(doc, 140), o);
        lzwLen = Load32(U(doc, 144), o);
        tabPos = Load32(U(doc, 148), o);
        tabLen = Load32(U(doc, 152), o);
        charSet = Load16(U(doc, 156), o);
        dbVersion = Load16(U(doc, 158), o);
        p = Load32(U(doc, 162), o);
        if (compression == 1) {
            lzw.resize(kLzwEntries);
            LzwTabFromBytes(U(doc, lzwPos), o, lzw.data());
        }
    }
    // Reference records are 8 bytes uncompressed; with compression a packed length is added, 2
    // bytes beside the 16-bit lengths (10) or 4 bytes beside version 3's 32-bit ones (12).
    size_t RefSize() const { return compression == 1 ? (dbVersion == 3 ? 12 : 10) : 8; }
    // Code 1 inverts every byte; code 2 reads a 256-byte table at tabPos and builds its inverse,
    // so a table entry t at position i turns t back into i; other codes return s unchanged.
    std::string Uncode(std::string s) const {
        if (docCode == 1)
            for (auto &c : s) c = char(~uint8_t(c));
        if (docCode == 2) {
            uint8_t back[256];
            for (int i = 0; i < 256; ++i) back[uint8_t(doc[tabPos + i])] = uint8_t(i);
            for (auto &c : s) c = char(back[uint8_t(c)]);
        }
        return s;
    }
    // The output has 8 spare bytes beyond len, and the database's table is installed before each
    // call; the call must return 1 and produce exactly len bytes.
    std::string Inflate(const std::string &packed, uint32_t len) {
        SetLZWTab(lzw.data());
        std::string out(len + 8, '\0');
        size_t consumed = 0, produced = len;
        EXPECT_EQ(DeCompressLZW(U(packed), packed.size(), reinterpret_cast<uint8_t *>(&out[0]), out.size(),
                                &consumed, &produced),
                  1);
        EXPECT_EQ(produced, len);
        out.resize(produced);
        return out;
    }
    // Fields of document d (field number -> text).
    std::map<int, std::string> Fields(uint32_t d, int fieldLen = 0) {
        std::map<int, std::string> f;
        const uint8_t *r = U(ref, (firstRef + d) * RefSize());
        uint32_t pos = Load32(r, o);
        // Version 3: a 16-bit header length h, then 5-byte directory entries (field number byte,
        // 32-bit length including the closing NUL) ended by a zero byte, then the data; two
        // entries give h = 11.
        if (dbVersion == 3) {
            uint32_t len = Load32(r + 4, o), packed = compression == 1 ? Load32(r + 8, o) : 0;
            uint16_t h = Load16(U(doc, pos), o);
            std::vector<std::pair<int, uint32_t>> dir;
            size_t at = pos + 2;
            while (doc[at]) {
                dir.emplace_back(uint8_t(doc[at]), Load32(U(doc, at + 1), o));
                at += 5;
            }
            EXPECT_EQ(at + 1, pos + 2 + h);
            // Reads the packed size when compressed, otherwise the plain length, and decodes
            // before inflating.
            std::string data = Uncode(doc.substr(pos + 2 + h, packed ? packed : len));
            if (packed) data = Inflate(data, len);
            EXPECT_EQ(data.size(), len);
            size_t dp = 0;
            for (auto &[num, l] : dir) {
                // l counts the NUL: "abc" is stored with l = 4, taken as 3 characters, checked for
                // a NUL at dp + 3, and dp moves on by 4.
                f[num] = data.substr(dp, l - 1);
                EXPECT_EQ(data[dp + l - 1], '\0');
                dp += l;
            }
            return f;
        }
        // Older versions keep 16-bit lengths; area is where the field table starts inside the
        // record.
        uint16_t len = Load16(r + 4, o), area = Load16(r + 6, o), packed = compression == 1 ? Load16(r + 8, o) : 0;
        std::string rec = Uncode(doc.substr(pos, packed ? packed : len));
        if (packed) rec = Inflate(rec, len);
        // Version 2 has no field table, so area must equal len; the record is a run of
        // field-number byte, text, NUL up to its end.
        if (dbVersion == 2) {
            EXPECT_EQ(area, len);
            size_t i = 0;
            while (i < rec.size()) {
                int num = uint8_t(rec[i]);
                size_t z = rec.find('\0', i + 1);
                f[num] = rec.substr(i + 1, z - i - 1);
                i = z + 1;
            }
            return f;
        }
        // Field table at area: a 16-bit count, then 6-byte entries of offset and length (last two
        // bytes unread); fields are numbered from 1 by position, and fieldLen leading bytes are
        // dropped, so l = 5 with fieldLen 2 keeps 3 bytes from off + 2.
        uint16_t n = Load16(U(rec, area), o);
        for (int i = 0; i < n; ++i) {
            uint16_t off = Load16(U(rec, area + 2 + 6 * i), o), l = Load16(U(rec, area + 4 + 6 * i), o);
            if (l > fieldLen) f[i + 1] = rec.substr(off + fieldLen, l - fieldLen);
        }
        return f;
    }
    // Prefix record i of the index file.
    struct Pfx {
        std::string name;
        int levels, blockLines, lineLen, entrySize;
        uint32_t lineCount[4], levelPos[4];
    };
    // The first word packs the prefix count in its low 16 bits and the access-list format word in
    // its high 16.
    uint32_t PrefixCount() const { return Load32(U(idx), o) & 0xFFFF; }
    uint32_t AccFormatWord() const { return Load32(U(idx), o) >> 16; }
    Pfx Prefix(int i) const {
        const uint8_t *r = U(idx, 8 + 40 * i);
        // The name is read as NUL-ended text from the record start; bytes 4 to 7 are single-byte
        // sizes, counts lie at 8 to 23 and level positions at 24 to 39.
        Pfx p{std::string(reinterpret_cast<const char *>(r)), r[4], r[5], r[6], r[7], {}, {}};
        for (int L = 0; L < 4; ++L) {
            p.lineCount[L] = Load32(r + 8 + 4 * L, o);
            p.levelPos[L] = Load32(r + 24 + 4 * L, o);
        }
        return p;
    }
    struct IdxLine {
        std::string key;
        uint32_t count, pos;
    };
    // Lines are lineLen bytes each from the level's position; the key is NUL-ended text at the
    // start and the last 7 bytes hold a 24-bit count then a 32-bit access position, so with
    // lineLen 32 they sit at 25 and 28.
    IdxLine LineAt(const Pfx &p, int level, uint32_t i) const {
        const uint8_t *l = U(idx, p.levelPos[level] + i * p.lineLen);
        return {std::string(reinterpret_cast<const char *>(l)), Load24(l + p.lineLen - 7, o),
                Load32(l + p.lineLen - 4, o)};
    }
    // The leaves are the lines of the deepest level, levels - 1, so levels must be at least 1.
    std::vector<IdxLine> Leaves(int prefix) const {
        Pfx p = Prefix(prefix);
        std::vector<IdxLine> v;
        for (uint32_t i = 0; i < p.lineCount[p.levels - 1]; ++i) v.push_back(LineAt(p, p.levels - 1, i));
        return v;
    }
    // Documents of an access list of format 0x103.
    std::vector<uint32_t> Docs103(const IdxLine &l, uint32_t setBytes) const {
        std::vector<uint32_t> d;
        const uint8_t *a = U(acc, l.pos);
        if (l.count && a[0] == 0xFF && a[1] == 0xFF && a[2] == 0xFF) {
            EXPECT_EQ(Load32(a + 3, o), l.count);
            for (uint32_t k = 0; k < setBytes * 8; ++k)
                if (a[7 + k / 8] & RevMask[k % 8]) d.push_back(k);
            return d;
        }
        for (uint32_t i = 0; i < l.count; ++i) d.push_back(LoadAcc103Entry(a + 3 * i) - 1);
        return d;
    }
    // Offset just after the last leaf line of the last prefix record.
    uint32_t End() const {
        Pfx last = Prefix(int(PrefixCount()) - 1);
        return last.levelPos[last.levels - 1] + last.lineLen * last.lineCount[last.levels - 1];
    }
};


}  // namespace rt

#endif  // RT_TESTS_BUILD_DB_VIEW_H
