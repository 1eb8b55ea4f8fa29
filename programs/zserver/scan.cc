// scan.cc - scan: the index display of a prefix around a term, with the
// number of documents of each line.
#include <yaz/diagbib1.h>

#include <cstdint>

#include "session.h"

namespace rt::zserver {

Diag Session::Scan(const std::string &prefix, const std::string &term, uint32_t count, uint32_t stride,
                   int *position, std::vector<ScanTerm> *out) {
    if (count > config_.limits().scanTerms) count = config_.limits().scanTerms;
    if (stride == 0) stride = 1;
    uint32_t line = 0, lines = 0;
    bool exact = false;
    if (Diag d = lib_.IndexPosition(prefix, term, &line, &lines, &exact)) return d;

    // The term's line stands at *position (from 1) of the answer; lines
    // before it go back by the stride as far as the index allows.
    int64_t before = static_cast<int64_t>(*position) - 1;
    if (before > static_cast<int64_t>(count)) before = count;
    if (before > 0 && before * stride > line) before = line / stride;
    int64_t first = static_cast<int64_t>(line) - before * static_cast<int64_t>(stride);
    *position = static_cast<int>(before + 1);

    std::vector<IndexLine> got;
    if (stride == 1) {
        if (first < lines && count > 0) {
            uint64_t last = static_cast<uint64_t>(first) + count - 1;
            if (last >= lines) last = lines - 1;
            if (Diag d = lib_.IndexLines(prefix, static_cast<uint32_t>(first), static_cast<uint32_t>(last), &got))
                return d;
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            int64_t at = first + static_cast<int64_t>(k) * stride;
            if (at >= lines) break;
            if (Diag d = lib_.IndexLines(prefix, static_cast<uint32_t>(at), static_cast<uint32_t>(at), &got)) return d;
        }
    }
    for (const IndexLine &l : got) out->push_back(ScanTerm{l.first, l.second});
    return Diag{};
}

}  // namespace rt::zserver
