// A test plug-in that expands a search term into a query text, for tests of
// the query expansion path (FormatSearch) from the parser through to the hits.
//
// It exports only FormatSearch. Offered a term T for a prefix named P it
// writes
//     P="T" <or> P="T<suffix>"
// where <or> is the OR word from the FormatSearchInfo record (so the text
// parses with whatever operator words are in force) and <suffix> is the
// parameter text of the library's entry in section FORMAT, or "-variant" when
// the entry has none. The prefix is written in front of both keys because the
// expansion is parsed like a query of its own, where a bare key would belong
// to the default prefix. Example: term ROSE, prefix TI, OR word ODER, no
// parameter: TI="ROSE" ODER TI="ROSE-variant".
//
// Two kinds of term take other paths, so that tests can reach them:
//   - a term beginning with "fail" (any case) is refused with result 1;
//   - a term beginning with "same" (any case) comes back unchanged, which the
//     library treats as "search the term as typed".
// It also refuses (result 1) a record that is missing, not of version 1 or
// lacks the prefix name or OR word, a term or suffix holding a double quote,
// and a target too small for the text. It never writes past targetSize.
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "retrieval/plugin.h"

namespace {

// Appends text to the output at *used, keeping room for the final zero.
bool Append(char *target, uint32_t size, uint32_t *used, const char *text) {
    size_t len = strlen(text);
    if (*used + len + 1 > size) return false;
    memcpy(target + *used, text, len);
    *used += static_cast<uint32_t>(len);
    target[*used] = '\0';
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t FormatSearch(char *term, char *target,
                                                                       uint32_t targetSize,
                                                                       FormatSearchInfo *info) {
    if (term == nullptr || target == nullptr || targetSize == 0 || info == nullptr) return 1;
    if (info->version != 1 || info->prefixName == nullptr || info->orStr == nullptr) return 1;
    if (strncasecmp(term, "fail", 4) == 0) return 1;
    uint32_t used = 0;
    target[0] = '\0';
    if (strncasecmp(term, "same", 4) == 0) return Append(target, targetSize, &used, term) ? 0 : 1;
    const char *suffix =
        (info->parameter != nullptr && info->parameter[0] != '\0') ? info->parameter : "-variant";
    if (strchr(term, '"') != nullptr || strchr(suffix, '"') != nullptr) return 1;
    const char *parts[] = {info->prefixName, "=\"", term, "\" ",  info->orStr, " ",
                           info->prefixName, "=\"", term, suffix, "\""};
    for (const char *part : parts) {
        if (!Append(target, targetSize, &used, part)) {
            target[0] = '\0';
            return 1;
        }
    }
    return 0;
}
