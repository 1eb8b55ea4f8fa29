// handdb.cc - writing the hand-made test databases of handdb.h.
#include "handdb.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rt::handdb {

ScopedDir::ScopedDir() {
    char cwd[4096];
    // If the current directory cannot be read, the destructor returns to "." instead.
    previous_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    std::string tmpl = (std::filesystem::temp_directory_path() / "rt_handdb_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = buf.data();
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

ScopedDir::~ScopedDir() {
    // The directory is left before it is removed. If that chdir fails, the folder is kept.
    if (chdir(previous_.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string &name, const std::string &bytes) {
    // trunc drops any earlier content of the file.
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string MakeDocFile(const DocSpec &s) {
    ByteWriter w(s.order);
    // A poolCount of 0 writes the number of entries, and any other value is written as given, so
    // it may disagree with the entries that follow.
    w.U8(s.poolCount != 0 ? s.poolCount : uint8_t(s.pools.size()));
    w.U8(s.order == ByteOrder::Big ? 1 : 0);
    w.U16(s.headerVersion);
    // Count, byte-order flag, version and eight zero bytes put the pool table at offset 12, with
    // 12 bytes per entry.
    w.Zeros(8);
    for (const PoolEntry &p : s.pools) {
        w.U32(p.firstRef);
        w.U32(p.docCount);
        w.U32(p.maxDocSize);
    }
    // The fixed header is padded to 128 bytes. overallMax and extLen follow it, so the extended
    // header starts at 136.
    w.Zeros(128 - w.size());
    w.U32(s.overallMax);
    uint32_t extLen = s.extLen;
    // The extended fields take 30 bytes (136 to 166), and a collation block is a 4-byte length
    // plus 512 pair bytes. With collationRel 0, extLen rises to 546, which makes the file 682
    // bytes before tail.
    if (s.collation && extLen < 30 + s.collationRel + 516) extLen = 30 + s.collationRel + 516;
    w.U32(extLen);
    // Version 0 ends after the extLen word, whatever extLen announces.
    if (s.headerVersion == 0) return w.bytes() + s.tail;
    w.U16(s.compression);
    w.U16(s.docCode);
    w.U32(s.lzwPos);
    w.U32(s.lzwLen);
    w.U32(s.tabPos);
    w.U32(s.tabLen);
    w.U16(s.dbCharSet);
    w.U16(s.dbVersion);
    w.U16(0);
    w.U32(s.collationRel);
    std::string bytes = w.bytes();
    // Zeros fill the extended header up to the length extLen announces.
    bytes.resize(136 + size_t(extLen), '\0');
    if (s.collation) {
        ByteWriter c(s.order);
        c.U32(s.collationLen);
        if (s.pairs.size() == 512) {
            c.Bytes(s.pairs.data(), 512);
        } else {
            // Identity weights: each of the 256 byte values i is followed by 0.
            for (int i = 0; i < 256; ++i) {
                c.U8(uint8_t(i));
                c.U8(0);
            }
        }
        bytes.replace(166 + s.collationRel, c.size(), c.bytes());
    }
    return bytes + s.tail;
}

std::string MakeIndexFile(const IndexSpec &s) {
    const size_t n = s.prefixes.size();
    ByteWriter w(s.order);
    uint32_t count = s.recordCount >= 0 ? uint32_t(s.recordCount) : uint32_t(n);
    // The format goes in the high half and the count in the low 16 bits. recordCount changes only
    // this word, not how many records are written.
    w.U32((uint32_t(s.format) << 16) | (count & 0xFFFF));
    w.U32(0);
    // Lines follow the records, prefix after prefix.
    uint32_t pos = uint32_t(8 + 40 * n);
    std::string lines;
    for (const PrefixSpec &p : s.prefixes) {
        char name[4] = {};
        for (size_t i = 0; i < 3 && i < p.name.size(); ++i) name[i] = p.name[i];
        w.Bytes(name, 4);
        w.U8(p.levels);
        w.U8(p.blockLines);
        w.U8(p.lineLen);
        w.U8(p.entrySize);
        const uint32_t cnt = uint32_t(p.keys.size());
        // Only level 0 gets a line count and a start position.
        for (int l = 0; l < 4; ++l) w.U32(l == 0 ? cnt : 0);
        for (int l = 0; l < 4; ++l) w.U32(l == 0 ? pos : 0);
        ByteWriter lw(s.order);
        for (const std::string &k : p.keys) {
            std::string key = k;
            // The key is padded or cut to lineLen - 7 bytes, and the 3-byte and 4-byte words after
            // it complete a line of exactly lineLen bytes. With lineLen 16, for example, the key
            // gets 9 bytes.
            key.resize(p.lineLen > 7 ? p.lineLen - 7 : 0, '\0');
            lw.Text(key);
            lw.U24(1);
            lw.U32(0);
        }
        lines += lw.bytes();
        pos += uint32_t(lw.size());
    }
    std::string bytes = w.bytes() + lines;
    ByteWriter tail(s.order);
    tail.U32(uint32_t(s.summaryFlag));
    // A positive flag adds bitSetBytes + 2 zero bytes of summary record per prefix.
    if (s.summaryFlag > 0) tail.Zeros(n * (s.bitSetBytes + 2));
    return bytes + tail.bytes();
}

std::string MakeRefFile(uint32_t records, uint32_t size) { return std::string(size_t(records) * size, '\0'); }

void WriteSimpleDb(SimpleDb db) {
    // The default prefixes TI and AU match P1 and P2 in the INI text below.
    if (db.index.prefixes.empty()) db.index.prefixes = {PrefixSpec{"TI"}, PrefixSpec{"AU"}};
    WriteFile(db.name + ".doc", MakeDocFile(db.doc));
    WriteFile(db.name + ".ref", MakeRefFile(db.refRecords));
    WriteFile(db.name + ".idx", MakeIndexFile(db.index));
    WriteFile(db.name + ".acc", std::string(16, '\0'));
    // miscExtra falls inside section MISC, before FIELDS begins. iniExtra is appended after INDEX,
    // so it carries whole sections.
    std::string ini = "[KAVEL]\nDOCFILE=" + db.name + ".doc\nREFFILE=" + db.name +
                      ".ref\n[MISC]\nDBNAME=Test\n" + db.miscExtra +
                      "[FIELDS]\nF1=TI,'Titel: ',1,0,0,0,0\nF2=AU,'Autor: ',1,0,0,0,0\n[INDEX]\nIDXFILE=" +
                      db.name + ".idx\nACCFILE=" + db.name + ".acc\nP1=TI,Titel,S,F\nP2=AU,Autor,S,F\n" +
                      db.iniExtra;
    WriteFile(db.name + ".ini", ini);
}

}  // namespace rt::handdb
