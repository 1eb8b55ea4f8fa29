// doc_writer.cc - the files shared by all members of the pool: the document
// file (header, LZW dictionary, coding table, the coded document records),
// the reference file, and the selection files.
//
// Documents are written as they are read. The header and the dictionary
// have a fixed size, so they are written first as placeholders and written
// again at the end, when the pool's counts are known. The LZW dictionary is
// built from the first records (up to limits.lzwTrain bytes); those records wait in
// memory until it is frozen, then every record is coded with it.
#include <algorithm>
#include <cstring>

#include "builder.h"
#include "storage/lzw.h"

namespace rt::build {

namespace {

DocHeaderSpec HeaderSpec(const BuildDesc &d, const std::vector<Member> &members, const uint8_t *cmpTab) {
    DocHeaderSpec header;
    header.order = d.order;
    for (auto &m : members) header.pool.push_back(PoolEntry{m.firstRef + 1, m.docCount, m.maxDocSize});
    header.compression = d.lzw ? 1 : 0;
    header.docCode = uint16_t(d.docCode);
    header.lzwTabBytes = d.lzw ? kLzwTabBytes : 0;
    header.codeTabBytes = d.docCode == 2 ? kCodeTabBytes : 0;
    header.charSet = uint16_t(d.charSet);
    header.recordVersion = uint16_t(d.recordVersion);
    for (auto &f : d.fields) header.fields.push_back({f.name, f.label, f.text});
    header.fieldTexts = d.fieldTexts;
    header.collation = d.collationPlace == CollationPlace::Header ? cmpTab : nullptr;
    return header;
}

}  // namespace

void Builder::StartDocuments(const std::vector<Member> &members) {
    docOut_ = std::make_unique<OutFile>(OutPath(docFile_), d_.limits.maxFilePos);
    refOut_ = std::make_unique<OutFile>(OutPath(refFile_), d_.limits.maxFilePos);
    if (!d_.selectEntry.empty()) {
        selDocOut_ = std::make_unique<OutFile>(OutPath(selDocFile_), d_.limits.maxFilePos);
        selRefOut_ = std::make_unique<OutFile>(OutPath(selRefFile_), d_.limits.maxFilePos);
    }
    headerBytes_ = EncodeDocHeader(HeaderSpec(d_, members, cmpTab_)).size();
    docOut_->Zeros(headerBytes_);
    if (d_.lzw) {
        lzwTab_.assign(kLzwEntries, LzwEntry{});
        ResetLZWTab(lzwTab_.data());
        lzwFrozen_ = false;
        docOut_->Zeros(kLzwTabBytes);
    }
    for (int i = 0; i < 256; ++i) codeTab_[i] = uint8_t(i * 167 + 13);  // a permutation: 167 is odd
    if (d_.docCode == 2) docOut_->Write(codeTab_, kCodeTabBytes);
}

// Takes one document record: while the dictionary learns, the record trains
// it and waits; afterwards it is coded and written at once.
void Builder::AddDocument(const std::string &rec, const DocRec &r) {
    if (d_.lzw && !lzwFrozen_) {
        if (lzwUsed_ < d_.limits.lzwTrain && LZWAddable() != 0) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(rec.data()) + r.dirLen;
            size_t len = r.len - r.dirLen;
            lzwCode_.resize(MaxLZWCodeLen(len));
            size_t outLen = 0;
            CompressLZW(p, lzwCode_.data(), len, &outLen);
            lzwUsed_ += len;
            DocRec w = r;
            w.off = pending_.size();
            pending_ += rec;
            pendingDocs_.push_back(w);
            return;
        }
        FlushPending();
    }
    if (d_.limits.docBatch == 0) {
        WriteDocument(reinterpret_cast<const uint8_t *>(rec.data()), r);
        return;
    }
    DocRec w = r;
    w.off = batch_.size();
    batch_ += rec;
    batchDocs_.push_back(w);
    if (batch_.size() >= d_.limits.docBatch) StartCoder();
}

void Builder::StartCoder() {
    WaitCoder();
    std::swap(batch_, coding_);
    std::swap(batchDocs_, codingDocs_);
    batch_.clear();
    batchDocs_.clear();
    coderThread_ = Worker(
        [this] {
            for (const DocRec &r : codingDocs_) WriteDocument(reinterpret_cast<const uint8_t *>(coding_.data()) + r.off, r);
        },
        &coderError_);
}

void Builder::WaitCoder() {
    if (coderThread_.joinable()) coderThread_.join();
    if (coderError_) {
        std::exception_ptr e = coderError_;
        coderError_ = nullptr;
        std::rethrow_exception(e);
    }
}

void Builder::FlushPending() {
    if (d_.lzw && !lzwFrozen_) {
        FreezeLZWTab();
        lzwFrozen_ = true;
    }
    for (const DocRec &r : pendingDocs_) WriteDocument(reinterpret_cast<const uint8_t *>(pending_.data()) + r.off, r);
    std::string().swap(pending_);
    std::vector<DocRec>().swap(pendingDocs_);
}

void Builder::WriteDocument(const uint8_t *rec, const DocRec &r) {
    OutFile &doc = *docOut_;
    const uint32_t position = doc.Pos32("document");
    // Version 3 keeps its directory plain; the rest is coded.
    doc.Write(rec, r.dirLen);
    const uint8_t *body = rec + r.dirLen;
    size_t bodyLen = r.len - r.dirLen;
    uint32_t packed = 0;
    std::vector<uint8_t> &code = docCode_;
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
    if (!packed) code.assign(body, body + bodyLen);
    if (d_.docCode == 1)
        for (auto &c : code) c = uint8_t(~c);
    else if (d_.docCode == 2)
        for (auto &c : code) c = codeTab_[c];
    doc.Write(code.data(), code.size());
    ++docsWritten_;
    // Stopped at once, not at the end of the build: a document must end
    // within the 32-bit positions of the document file.
    if (doc.pos() > d_.limits.maxFilePos)
        Throw("the document file passes " + std::to_string(d_.limits.maxFilePos) +
              " bytes (32-bit positions) with document " + std::to_string(docsWritten_) + " (" +
              std::to_string(doc.pos()) + " bytes written); split the input into several databases" +
              (d_.lzw ? "" : " or store the documents compressed (Compression=lzw)"));
    ByteWriter rw(d_.order);
    RefRecord rr;
    rr.position = position;
    rr.length = d_.recordVersion == 3 ? r.len - r.dirLen : r.len;
    rr.fieldArea = r.fieldArea;
    rr.packedLength = packed;
    EncodeRefRecord(rw, rr, uint32_t(d_.recordVersion), d_.lzw);
    refOut_->Write(rw.bytes());
}

void Builder::AddSelectionText(const std::string &t) {
    ByteWriter w(d_.order);
    EncodeSelRef(w, SelRef{selDocOut_->Pos32("selection text"), uint16_t(t.size())});
    selRefOut_->Write(w.bytes());
    selDocOut_->Write(t);
}

void Builder::FinishDocuments(const std::vector<Member> &members) {
    FlushPending();
    if (!batchDocs_.empty()) StartCoder();
    WaitCoder();
    docOut_->Pos32("document file end");
    const std::string header = EncodeDocHeader(HeaderSpec(d_, members, cmpTab_));
    if (header.size() != headerBytes_) Throw("the document header changed its size");
    docOut_->WriteAt(0, header.data(), header.size());
    if (d_.lzw) {
        std::vector<uint8_t> bytes(kLzwTabBytes);
        LzwTabToBytes(lzwTab_.data(), d_.order, bytes.data());
        docOut_->WriteAt(header.size(), bytes.data(), bytes.size());
    }
    // The files join the others in the order of an in-memory build.
    outs_.push_back(std::move(docOut_));
    outs_.push_back(std::move(refOut_));
    if (selDocOut_) {
        outs_.push_back(std::move(selDocOut_));
        outs_.push_back(std::move(selRefOut_));
    }
}

}  // namespace rt::build
