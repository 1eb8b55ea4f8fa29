// index_writer.cc - the index side of a member: the distinct keys of each
// prefix sorted under the database's collation and grouped into index
// lines, the index file (header, prefix records, the lines of every level,
// summary records, long names and the number list) and the sort files.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "builder.h"
#include "storage/bitrec.h"

namespace rt::build {

// Sorts the distinct keys of a prefix, merges keys that compare equal and
// groups the postings per index line.
void Builder::SortPrefix(PrefixRt &p, uint32_t docCount) {
    const size_t n = p.keys.size();
    // Collation forms: of the compared key (cut at the key end character) and
    // of the whole key; both kept in one arena.
    std::string arena;
    std::vector<std::pair<uint32_t, uint32_t>> cmpForm(n), fullForm(n);
    char buf[kCollateArea];
    for (size_t i = 0; i < n; ++i) {
        const std::string &k = p.keys[i];
        std::string_view cmp = k;
        if (p.spec.keyEndChar) {
            size_t e = cmp.find(char(p.spec.keyEndChar));
            if (e != std::string_view::npos) cmp = cmp.substr(0, e);
            while (!cmp.empty() && cmp.back() == ' ') cmp.remove_suffix(1);
            while (!cmp.empty() && cmp.front() == ' ') cmp.remove_prefix(1);
        }
        size_t l = Char2DblChar(cmpTab_, buf, sizeof buf, cmp.data(), cmp.size());
        cmpForm[i] = {uint32_t(arena.size()), uint32_t(l)};
        arena.append(buf, l);
        if (cmp.size() == k.size()) {
            fullForm[i] = cmpForm[i];
        } else {
            l = Char2DblChar(cmpTab_, buf, sizeof buf, k.data(), k.size());
            fullForm[i] = {uint32_t(arena.size()), uint32_t(l)};
            arena.append(buf, l);
        }
    }
    auto view = [&](std::pair<uint32_t, uint32_t> f) { return std::string_view(arena).substr(f.first, f.second); };
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = view(cmpForm[a]).compare(view(cmpForm[b]));
        if (c) return c < 0;
        c = view(fullForm[a]).compare(view(fullForm[b]));
        if (c) return c < 0;
        return p.keys[a] < p.keys[b];
    });
    std::vector<uint32_t> lineOf(n);
    p.lines.clear();
    for (size_t r = 0; r < n; ++r) {
        uint32_t k = order[r];
        if (r == 0 || view(fullForm[k]) != view(fullForm[order[r - 1]])) {
            Line l;
            l.key = p.keys[k];
            p.lines.push_back(std::move(l));
        }
        lineOf[k] = uint32_t(p.lines.size() - 1);
    }
    // Counting sort of the postings by line; postings arrive in document
    // order, so each line's documents come out ascending.
    std::vector<uint64_t> start(p.lines.size() + 1, 0);
    for (uint64_t post : p.postings) ++start[lineOf[post >> 32] + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    p.docs.assign(p.postings.size(), 0);
    std::vector<uint64_t> fill(start.begin(), start.end() - 1);
    for (uint64_t post : p.postings) p.docs[fill[lineOf[post >> 32]]++] = uint32_t(post);
    // Drop repeated documents within a line and compact.
    uint64_t out = 0;
    for (size_t li = 0; li < p.lines.size(); ++li) {
        Line &l = p.lines[li];
        l.first = out;
        uint64_t cnt = 0;
        for (uint64_t i = start[li]; i < start[li + 1]; ++i) {
            uint32_t d = p.docs[i];
            if (cnt > 0 && p.docs[out - 1] == d) continue;
            p.docs[out++] = d;
            ++cnt;
        }
        if (cnt > d_.limits.maxDocsPerKey)
            Throw("prefix " + Quote(p.spec.name) + ": key " + Quote(l.key) + " is carried by " + std::to_string(cnt) +
                  " documents, more than the " + std::to_string(d_.limits.maxDocsPerKey) + " an index line can count");
        l.count = uint32_t(cnt);
    }
    p.docs.resize(out);
    (void)docCount;
    std::vector<uint64_t>().swap(p.postings);
    p.ids.clear();
    std::vector<std::string>().swap(p.keys);
}


void Builder::WriteIndex(Member &m, uint32_t docCount) {
    const ByteOrder o = d_.order;
    const uint32_t setBytes = BitSetBytes(docCount);
    const uint32_t lineLen = uint32_t(d_.lineLen), B = uint32_t(d_.blockLines);
    OutFile &acc = Open(m.name + ".acc");
    OutFile &idx = Open(m.name + ".idx");
    m.report.prefixes.clear();

    WriteAccessLists(docCount, acc);
    std::vector<uint8_t> set(setBytes);

    // Level sizes: the leaf level holds the lines, each level above one line
    // per block of the level below, up to a level that fits one block.
    const size_t n = prefixes_.size();
    uint64_t pos = PrefixRecordAt(uint32_t(n));
    for (auto &p : prefixes_) {
        std::vector<uint32_t> sizes{uint32_t(p.lines.size())};
        while (sizes.back() > B) sizes.push_back((sizes.back() + B - 1) / B);
        if (sizes.size() > kMaxIndexLevels)
            Throw("prefix " + Quote(p.spec.name) + ": " + std::to_string(p.lines.size()) +
                  " keys need more than 4 index levels; use more lines per block");
        p.levels = int(sizes.size());
        std::reverse(sizes.begin(), sizes.end());  // level 0 is the top
        for (int L = 0; L < int(kMaxIndexLevels); ++L) {
            p.lineCount[L] = L < p.levels ? sizes[size_t(L)] : 0;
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
        std::memcpy(r.name, p.spec.name.data(), std::min<size_t>(3, p.spec.name.size()));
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
    // carries that block's first key.
    std::vector<uint8_t> line(lineLen);
    auto putLine = [&](const std::string &key, uint32_t count, uint32_t position) {
        EncodeIndexLine(line.data(), lineLen, key, count, position, o);
        idx.Write(line.data(), lineLen);
    };
    for (auto &p : prefixes_) {
        PrefixReport pr;
        pr.name = p.spec.name;
        pr.keys = p.lines.size() == 1 && p.lines[0].count == 0 ? 0 : p.lines.size();
        pr.postings = p.docs.size();
        pr.levels = p.levels;
        for (int L = 0; L < p.levels; ++L) {
            const int leaf = p.levels - 1;
            // Each line of level L stands for B^(leaf-L) leaf lines.
            uint64_t span = 1;
            for (int k = L; k < leaf; ++k) span *= B;
            for (uint32_t i = 0; i < p.lineCount[L]; ++i) {
                const Line &first = p.lines[size_t(uint64_t(i) * span)];
                if (L == leaf) putLine(first.key, first.count, first.accPos);
                else putLine(first.key, 0, p.levelPos[L + 1] + i * B * lineLen);
            }
        }
        m.report.prefixes.push_back(pr);
    }

    // Summary records, long names and the number list.
    const bool longNames = d_.longNames;
    const bool summaries = d_.summaries || longNames;
    ByteWriter t(o);
    t.U32(summaries ? uint32_t(n * SummaryRecordBytes(setBytes)) : 0);
    if (summaries) {
        for (auto &p : prefixes_) {
            std::fill(set.begin(), set.end(), 0);
            for (uint32_t d : p.docs) set[d / 8] |= RevMask[d % 8];
            AppendBitSetRecord(t, set.data(), setBytes, true);
        }
    }
    if (longNames) {
        for (auto &p : prefixes_) {
            t.Text(p.spec.label);
            t.U8(0);
        }
        t.U32(0);                   // area to skip
        t.U32(uint32_t(n) * kNumberListEntryBytes);  // bytes of the number list
        for (auto &p : prefixes_) t.U16(uint16_t(p.listNumber));
    }
    idx.Write(t.bytes());
    if (idx.pos() > d_.limits.maxFilePos) Throw("index file beyond 4 GiB");
    for (auto &p : prefixes_) {
        p.lines.clear();
        std::vector<uint32_t>().swap(p.docs);
    }
}

// Sort files: documents ordered by a field's stored value.
void Builder::WriteSorts(Member &m, uint32_t docCount) {
    for (size_t s = 0; s < d_.sorts.size(); ++s) {
        const SortSpec &spec = d_.sorts[s];
        const auto &vals = m.sortValues[s];
        std::vector<uint32_t> order(docCount);
        std::iota(order.begin(), order.end(), 0u);
        std::vector<std::string> forms(docCount);
        std::vector<double> nums(docCount, 0);
        std::vector<char> hasNum(docCount, 0);
        char buf[kCollateArea];
        for (uint32_t d = 0; d < docCount; ++d) {
            if (spec.numeric) {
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
            if (spec.numeric) {
                if (hasNum[a] != hasNum[b]) return hasNum[a] != 0;
                return hasNum[a] && nums[a] < nums[b];
            }
            bool ea = vals[a].empty(), eb = vals[b].empty();
            if (ea != eb) return eb;
            return forms[a] < forms[b];
        });
        OutFile &f = Open(m.name + ".so" + std::to_string(s + 1));
        f.Write(EncodeSortFile(uint32_t(s + 1), spec.name, order, d_.order));
    }
    std::vector<std::vector<std::string>>().swap(m.sortValues);
}


}  // namespace rt::build
