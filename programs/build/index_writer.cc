// index_writer.cc - the index side of a member: the sorted runs of each
// prefix merged under the database's collation into index lines, the index file (header, prefix records, the lines of every level,
// summary records, long names and the number list) and the sort files.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include <unistd.h>

#include "builder.h"
#include "storage/bitrec.h"

namespace rt::build {

// Merges the runs of every prefix into index lines: the access lists are
// written as the lines come, the leaf lines go to a temporary file until the
// sizes of all levels are known, and every B-th key is kept for the levels
// above.
void Builder::MergeIndex(Member &m, uint32_t docCount) {
    const ByteOrder o = d_.order;
    const uint32_t setBytes = BitSetBytes(docCount);
    const uint32_t lineLen = uint32_t(d_.lineLen), B = uint32_t(d_.blockLines);
    OutFile &acc = Open(m.name + ".acc");
    OutFile &idx = Open(m.name + ".idx");
    TempFile leaf(OutPath(m.name + ".lines.tmp" + std::to_string(getpid())));
    std::vector<uint8_t> set(setBytes), line(lineLen);
    const bool summaries = d_.summaries || d_.longNames;
    const uint64_t runBytes = std::max<uint64_t>(1, runFile_->bytes());
    const size_t bufferBytes =
        size_t(std::clamp<uint64_t>(d_.memoryBudget / 4 / std::max<size_t>(1, runFile_->runs()), 4096, 1 << 20));
    uint64_t consumed = 0, merged = 0;
    for (size_t pi = 0; pi < prefixes_.size(); ++pi) {
        PrefixRt &p = prefixes_[pi];
        p.leafOff = leaf.size();
        p.lineTotal = p.postingTotal = 0;
        p.blockKeys.clear();
        p.summary.assign(summaries ? setBytes : 0, 0);
        auto emit = [&](const std::string &key, const uint32_t *docs, size_t cnt) {
            if (cnt > d_.limits.maxDocsPerKey)
                Throw("prefix " + Quote(p.def.name) + ": key " + Quote(key) + " is carried by " +
                      std::to_string(cnt) + " documents, more than the " + std::to_string(d_.limits.maxDocsPerKey) +
                      " an index line can count");
            const uint32_t accPos = acc.Pos32("access list");
            WriteAccessList(acc, docs, uint32_t(cnt), set);
            EncodeIndexLine(line.data(), lineLen, key, uint32_t(cnt), accPos, o);
            leaf.Append(line.data(), lineLen);
            if (p.lineTotal % B == 0) p.blockKeys.push_back(key);
            ++p.lineTotal;
            p.postingTotal += cnt;
            if (summaries)
                for (size_t i = 0; i < cnt; ++i) p.summary[docs[i] / 8] |= RevMask[docs[i] % 8];
        };
        runFile_->Merge(
            pi, KeyOrder{cmpTab_, p.def.keyEndChar, p.folded}, bufferBytes,
            [&](const std::string &key, const std::vector<uint32_t> &docs) {
                emit(key, docs.data(), docs.size());
                if ((++merged & 1023) == 0)
                    Tick("merging", merged, 0, false, double(consumed) / double(runBytes), "keys");
            },
            &consumed);
        // An index without keys keeps one empty line with no documents.
        p.emptyOnly = p.lineTotal == 0;
        if (p.emptyOnly) emit(std::string(), nullptr, 0);
    }
    Tick("merging", merged, 0, true, 1.0, "keys");
    leaf.Flush();
    WriteIndex(m, docCount, idx, leaf);
}

void Builder::WriteIndex(Member &m, uint32_t docCount, OutFile &idx, const TempFile &leaf) {
    const ByteOrder o = d_.order;
    const uint32_t setBytes = BitSetBytes(docCount);
    const uint32_t lineLen = uint32_t(d_.lineLen), B = uint32_t(d_.blockLines);
    m.report.prefixes.clear();

    // Level sizes: the leaf level holds the lines, each level above one line
    // per block of the level below, up to a level that fits one block.
    const size_t n = prefixes_.size();
    uint64_t pos = PrefixRecordAt(uint32_t(n));
    for (auto &p : prefixes_) {
        std::vector<uint64_t> sizes{p.lineTotal};
        while (sizes.back() > B) sizes.push_back((sizes.back() + B - 1) / B);
        if (sizes.size() > kMaxIndexLevels)
            Throw("prefix " + Quote(p.def.name) + ": " + std::to_string(p.lineTotal) +
                  " keys need more than 4 index levels; use more lines per block");
        p.levels = int(sizes.size());
        std::reverse(sizes.begin(), sizes.end());  // level 0 is the top
        for (int L = 0; L < int(kMaxIndexLevels); ++L) {
            p.lineCount[L] = L < p.levels ? uint32_t(sizes[size_t(L)]) : 0;
            p.levelPos[L] = 0;
        }
        for (int L = 0; L < p.levels; ++L) {
            if (pos > d_.limits.maxFilePos) Throw("index file position beyond 4 GiB");
            p.levelPos[L] = uint32_t(pos);
            pos += uint64_t(lineLen) * p.lineCount[L];
        }
        if (pos > d_.limits.maxFilePos) Throw("index file position beyond 4 GiB");
    }

    ByteWriter h(o);
    h.U32(uint32_t(n) | (d_.accFormat == 0x103 ? kIndexAcc103Bit : 0u));
    h.U32(0);
    for (auto &p : prefixes_) {
        PrefixRecord r{};
        std::memcpy(r.name, p.def.name.data(), std::min<size_t>(3, p.def.name.size()));
        r.levels = uint8_t(p.levels);
        r.blockLines = uint8_t(B);
        r.lineLen = uint8_t(lineLen);
        r.entrySize = uint8_t(kAccEntryBytes);
        std::copy(p.lineCount, p.lineCount + kMaxIndexLevels, r.lineCount);
        std::copy(p.levelPos, p.levelPos + kMaxIndexLevels, r.levelPos);
        EncodePrefixRecord(h, r);
    }
    idx.Write(h.bytes());

    // The lines: a level's line i leads to block i of the level below and
    // carries that block's first key. The leaf lines are copied as merged.
    std::vector<uint8_t> line(lineLen);
    std::vector<uint8_t> copy;
    for (size_t pi = 0; pi < n; ++pi) {
        PrefixRt &p = prefixes_[pi];
        PrefixReport pr;
        pr.name = p.def.name;
        pr.keys = p.emptyOnly ? 0 : p.lineTotal;
        pr.postings = p.postingTotal;
        pr.levels = p.levels;
        const int leafLevel = p.levels - 1;
        for (int L = 0; L < leafLevel; ++L) {
            // Each line of level L stands for B^(leaf-L) leaf lines.
            uint64_t span = 1;
            for (int k = L; k < leafLevel; ++k) span *= B;
            for (uint32_t i = 0; i < p.lineCount[L]; ++i) {
                EncodeIndexLine(line.data(), lineLen, p.blockKeys[size_t(uint64_t(i) * span / B)], 0,
                                p.levelPos[L + 1] + i * B * lineLen, o);
                idx.Write(line.data(), lineLen);
            }
        }
        uint64_t left = p.lineTotal * lineLen, at = p.leafOff;
        while (left > 0) {
            const size_t k = size_t(std::min<uint64_t>(left, 1 << 20));
            copy.resize(k);
            leaf.ReadAt(at, copy.data(), k);
            idx.Write(copy.data(), k);
            at += k;
            left -= k;
        }
        Tick("writing", pi + 1, n, pi + 1 == n, -1, "prefixes");
        m.report.prefixes.push_back(pr);
        std::vector<std::string>().swap(p.blockKeys);
    }

    // Summary records, long names and the number list.
    const bool longNames = d_.longNames;
    const bool summaries = d_.summaries || longNames;
    ByteWriter t(o);
    t.U32(summaries ? uint32_t(n * SummaryRecordBytes(setBytes)) : 0);
    if (summaries) {
        for (auto &p : prefixes_) {
            AppendBitSetRecord(t, p.summary.data(), setBytes, true);
            std::vector<uint8_t>().swap(p.summary);
        }
    }
    if (longNames) {
        for (auto &p : prefixes_) {
            t.Text(p.def.label);
            t.U8(0);
        }
        t.U32(0);                   // area to skip
        t.U32(uint32_t(n) * kNumberListEntryBytes);  // bytes of the number list
        for (auto &p : prefixes_) t.U16(uint16_t(p.listNumber));
    }
    idx.Write(t.bytes());
    if (idx.pos() > d_.limits.maxFilePos) Throw("index file beyond 4 GiB");
}

// Sort files: documents ordered by a field's stored value.
void Builder::WriteSorts(Member &m, uint32_t docCount) {
    for (size_t s = 0; s < d_.sorts.size(); ++s) {
        const SortSpec &sort = d_.sorts[s];
        const auto &vals = m.sortValues[s];
        std::vector<uint32_t> order(docCount);
        std::iota(order.begin(), order.end(), 0u);
        std::vector<std::string> forms(docCount);
        std::vector<double> nums(docCount, 0);
        std::vector<char> hasNum(docCount, 0);
        char buf[kCollateArea];
        for (uint32_t d = 0; d < docCount; ++d) {
            if (sort.numeric) {
                char *end = nullptr;
                double v = std::strtod(vals[d].c_str(), &end);
                if (end != vals[d].c_str()) {
                    nums[d] = v;
                    hasNum[d] = 1;
                }
            } else {
                size_t l = Char2DblChar(cmpTab_, buf, sizeof buf, vals[d].data(), vals[d].size());
                forms[d].assign(buf, l);
            }
        }
        // Documents without a value go last; ties keep document order.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (sort.numeric) {
                if (hasNum[a] != hasNum[b]) return hasNum[a] != 0;
                return hasNum[a] && nums[a] < nums[b];
            }
            bool ea = vals[a].empty(), eb = vals[b].empty();
            if (ea != eb) return eb;
            return forms[a] < forms[b];
        });
        OutFile &f = Open(m.name + ".so" + std::to_string(s + 1));
        f.Write(EncodeSortFile(uint32_t(s + 1), sort.name, order, d_.order));
    }
    std::vector<std::vector<std::string>>().swap(m.sortValues);
}


}  // namespace rt::build
