// doc_writer.cc - the files shared by all members of the pool: the document
// file (header, LZW dictionary, coding table, the coded document records),
// the reference file, and the selection files.
#include <algorithm>
#include <cstring>

#include "builder.h"
#include "storage/lzw.h"

namespace rt::build {

// Writes the pool's shared document and reference files for all members, and then, through
// WriteSelection, the selection files. With LZW on, one dictionary is learned from a sample of
// record bodies and then frozen for every document. Each document is written as its plain
// directory followed by its body, LZW-packed only when that shrinks it and then coded by docCode,
// with one reference record per document. Both writers release the member data they consume.
void Builder::WriteDocuments(std::vector<Member> &members) {
    const ByteOrder o = d_.order;
    const int v = d_.recordVersion;
    OutFile &doc = Open(docFile_);
    OutFile &ref = Open(refFile_);

    // The LZW dictionary is built once from a sample of all records and then
    // kept fixed for every document.
    std::vector<LzwEntry> lzwTab;
    if (d_.lzw) {
        lzwTab.resize(kLzwEntries);
        ResetLZWTab(lzwTab.data());
        std::vector<uint8_t> code;
        size_t used = 0;
        for (auto &m : members) {
            for (auto &r : m.docs) {
                // Sampling stops once kLzwTrainBytes of bodies have been seen or LZWAddable
                // reports no room.
                if (used >= kLzwTrainBytes || LZWAddable() == 0) break;
                const uint8_t *p = reinterpret_cast<const uint8_t *>(m.blob.data()) + r.off + r.dirLen;
                size_t len = r.len - r.dirLen;
                code.resize(MaxLZWCodeLen(len));
                size_t outLen = 0;
                // The compressed output is thrown away; the call is made only so the dictionary
                // learns this body.
                CompressLZW(p, code.data(), len, &outLen);
                used += len;
            }
        }
        FreezeLZWTab();
    }
    uint8_t codeTab[kCodeTabBytes];
    // Because 167 is odd, i * 167 + 13 mod 256 maps every byte to a different byte, e.g. 0 to 13,
    // 1 to 180 and 2 to 91.
    for (int i = 0; i < 256; ++i) codeTab[i] = uint8_t(i * 167 + 13);  // a permutation: 167 is odd

    // Header and extended header.
    DocHeaderSpec spec;
    spec.order = o;
    // firstRef is 0-based, so the pool entry holds it as 1-based.
    for (auto &m : members) spec.pool.push_back(PoolEntry{m.firstRef + 1, uint32_t(m.docs.size()), m.maxDocSize});
    spec.compression = d_.lzw ? 1 : 0;
    spec.docCode = uint16_t(d_.docCode);
    spec.lzwTabBytes = d_.lzw ? kLzwTabBytes : 0;
    spec.codeTabBytes = d_.docCode == 2 ? kCodeTabBytes : 0;
    spec.charSet = uint16_t(d_.charSet);
    spec.recordVersion = uint16_t(v);
    for (auto &f : d_.fields) spec.fields.push_back({f.name, f.label, f.text});
    spec.fieldTexts = d_.fieldTexts;
    spec.collation = d_.collationPlace == CollationPlace::Header ? cmpTab_ : nullptr;
    doc.Write(EncodeDocHeader(spec));
    if (d_.lzw) {
        std::vector<uint8_t> bytes(kLzwTabBytes);
        LzwTabToBytes(lzwTab.data(), o, bytes.data());
        doc.Write(bytes.data(), bytes.size());
    }
    if (d_.docCode == 2) doc.Write(codeTab, kCodeTabBytes);

    // Documents and their reference records.
    std::vector<uint8_t> code;
    uint64_t done = 0, total = 0;
    for (auto &m : members) total += m.docs.size();
    for (auto &m : members) {
        for (size_t i = 0; i < m.docs.size(); ++i) {
            const DocRec &r = m.docs[i];
            const uint8_t *rec = reinterpret_cast<const uint8_t *>(m.blob.data()) + r.off;
            // The position is taken before the directory is written, so the reference points at
            // the record's first byte.
            const uint32_t position = doc.Pos32("document");
            // Version 3 keeps its directory plain; the rest is coded.
            doc.Write(rec, r.dirLen);
            const uint8_t *body = rec + r.dirLen;
            size_t bodyLen = r.len - r.dirLen;
            uint32_t packed = 0;
            if (d_.lzw && bodyLen > 0) {
                code.resize(MaxLZWCodeLen(bodyLen));
                size_t outLen = 0;
                CompressLZW(body, code.data(), bodyLen, &outLen);
                // A record that does not shrink is stored as it is.
                if (outLen < bodyLen) {
                    code.resize(outLen);
                    packed = uint32_t(outLen);
                }
            }
            // Bodies that are not packed are copied plain: LZW is off, the body is empty, or
            // packing did not shrink it.
            if (!packed) code.assign(body, body + bodyLen);
            // Coding is applied after packing, to whatever bytes are stored.
            if (d_.docCode == 1)
                for (auto &c : code) c = uint8_t(~c);
            else if (d_.docCode == 2)
                for (auto &c : code) c = codeTab[c];
            doc.Write(code.data(), code.size());
            ByteWriter rw(o);
            RefRecord rr;
            rr.position = position;
            // In version 3 the length leaves out the plain directory, e.g. len 100 with dirLen 10
            // gives 90.
            rr.length = v == 3 ? r.len - r.dirLen : r.len;
            rr.fieldArea = r.fieldArea;
            // A packed length of 0 marks a body stored unpacked.
            rr.packedLength = packed;
            EncodeRefRecord(rw, rr, uint32_t(v), d_.lzw);
            ref.Write(rw.bytes());
            // Progress is reported once every 1024 documents.
            if ((++done & 1023) == 0) Tick("writing documents", done, total);
        }
        // Swapping with empties frees the memory, so m.blob and m.docs are empty from here on.
        std::string().swap(m.blob);
        std::vector<DocRec>().swap(m.docs);
    }
    doc.Pos32("document file end");
    // This is forced so the final count is shown even when it is not a multiple of 1024.
    Tick("writing documents", done, total, true);
}

void Builder::WriteSelection(std::vector<Member> &members) {
    OutFile &sd = Open(selDocFile_);
    OutFile &sr = Open(selRefFile_);
    for (auto &m : members) {
        for (auto &t : m.selectTexts) {
            ByteWriter w(d_.order);
            // Each selection reference holds the offset where its text starts in the selection
            // document file and its length as 16 bits.
            EncodeSelRef(w, SelRef{sd.Pos32("selection text"), uint16_t(t.size())});
            sr.Write(w.bytes());
            sd.Write(t);
        }
        // The texts are freed once written.
        std::vector<std::string>().swap(m.selectTexts);
    }
}


}  // namespace rt::build
