// access_writer.cc - the access-list file of a member: per prefix and index
// line the documents of the line, as entries of format 0x103 or 0x100 or,
// from the bit set threshold on, as a stored bit set. Each line learns the
// position of its list for the index file.
#include <algorithm>
#include <cstring>

#include "builder.h"
#include "storage/bitrec.h"

namespace rt::build {

void Builder::WriteAccessLists(uint32_t docCount, OutFile &acc) {
    const ByteOrder o = d_.order;
    const uint32_t setBytes = BitSetBytes(docCount);
    // Access lists, prefix by prefix in line order.
    std::vector<uint8_t> set(setBytes);
    std::vector<uint8_t> buf;
    for (auto &p : prefixes_) {
        if (p.lines.empty()) {
            // An index without keys keeps one empty line with no documents.
            p.lines.push_back(Line{});
        }
        for (auto &l : p.lines) {
            l.accPos = acc.Pos32("access list");
            const uint32_t *docs = p.docs.data() + l.first;
            const uint64_t bytes = uint64_t(l.count) * kAccEntryBytes;
            buf.assign(size_t(bytes), 0);
            bool asSet = d_.accFormat == 0x103 && d_.bitSetThreshold > 0 && l.count >= d_.bitSetThreshold &&
                         bytes >= kAccBitSetHeadBytes + uint64_t(setBytes);
            if (asSet) {
                std::fill(set.begin(), set.end(), 0);
                for (uint32_t i = 0; i < l.count; ++i) set[docs[i] / 8] |= RevMask[docs[i] % 8];
                std::memcpy(buf.data(), kAccBitSetMarker, sizeof kAccBitSetMarker);
                Store32(buf.data() + sizeof kAccBitSetMarker, l.count, o);
                std::memcpy(buf.data() + kAccBitSetHeadBytes, set.data(), setBytes);
            } else if (d_.accFormat == 0x103) {
                for (uint32_t i = 0; i < l.count; ++i) StoreAcc103Entry(buf.data() + kAccEntryBytes * i, docs[i]);
            } else {
                for (uint32_t i = 0; i < l.count; ++i) {
                    if (docs[i] / 8 > kAcc100MaxByteIndex)
                        Throw("access-list format 0x100 holds at most 524,288 documents; use 0x103");
                    StoreAcc100Entry(buf.data() + kAccEntryBytes * i, docs[i], o);
                }
            }
            acc.Write(buf.data(), buf.size());
        }
    }

}

}  // namespace rt::build
