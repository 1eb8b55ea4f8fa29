// acc_count.h - how many documents of one access list lie in a given set:
// the count of a key within a search result, found without building the
// key's own bit set (each listed document is tested in the result; a list
// stored as a bit set is ANDed with the result and counted in one pass).
#ifndef RT_STORAGE_ACC_COUNT_H
#define RT_STORAGE_ACC_COUNT_H

#include <cstdint>
#include <vector>

#include "storage/access.h"
#include "storage/blockread.h"

namespace rt {

class AccSetCounter {
public:
    // ld: the prefix's access-list file (PrefixAccLoad); its hit range
    // fields are not used.
    explicit AccSetCounter(const AccLoad &ld);

    // *inSet becomes the number of documents of the access list of n
    // entries at file position pos that are set in `set` (a bit set of
    // ld.setBytes bytes). Lists are read in spans of about 1 MiB, so the
    // lists of consecutive keys cost one read per span. Results: 0,
    // RT_ReadAcc (a list or a stored bit set running past the list or the
    // file), RT_WrongDoc (an entry of 0 or beyond the database),
    // RT_IdxVersion, RT_RdSeekAcc, RT_MemShort.
    int Count(uint32_t pos, uint32_t n, const uint8_t *set, uint32_t *inSet);

private:
    AccLoad ld_;
    std::vector<uint8_t> storage_;
    BlockReader span_;
};

}  // namespace rt

#endif  // RT_STORAGE_ACC_COUNT_H
