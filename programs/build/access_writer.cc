// access_writer.cc - the access-list file of a member: per prefix and index
// line the documents of the line, as entries of format 0x103 or 0x100 or,
// from the bit set threshold on, as a stored bit set.
#include <algorithm>
#include <cstring>

#include "builder.h"
#include "storage/bitrec.h"

namespace rt::build {

void Builder::WriteAccessList(OutFile &acc, const uint32_t *docs, uint32_t count, std::vector<uint8_t> &set) {
    const ByteOrder o = d_.order;
    const uint32_t setBytes = uint32_t(set.size());
    const uint64_t bytes = uint64_t(count) * kAccEntryBytes;
    std::vector<uint8_t> &buf = accBuf_;
    buf.assign(size_t(bytes), 0);
    bool asSet = d_.accFormat == 0x103 && d_.bitSetThreshold > 0 && count >= d_.bitSetThreshold &&
                 bytes >= kAccBitSetHeadBytes + uint64_t(setBytes);
    if (asSet) {
        std::fill(set.begin(), set.end(), 0);
        for (uint32_t i = 0; i < count; ++i) set[docs[i] / 8] |= RevMask[docs[i] % 8];
        std::memcpy(buf.data(), kAccBitSetMarker, sizeof kAccBitSetMarker);
        Store32(buf.data() + sizeof kAccBitSetMarker, count, o);
        std::memcpy(buf.data() + kAccBitSetHeadBytes, set.data(), setBytes);
    } else if (d_.accFormat == 0x103) {
        for (uint32_t i = 0; i < count; ++i) StoreAcc103Entry(buf.data() + kAccEntryBytes * i, docs[i]);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (docs[i] / 8 > kAcc100MaxByteIndex)
                Throw("access-list format 0x100 holds at most 524,288 documents; use 0x103");
            StoreAcc100Entry(buf.data() + kAccEntryBytes * i, docs[i], o);
        }
    }
    acc.Write(buf.data(), buf.size());
}

}  // namespace rt::build
