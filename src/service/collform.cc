// collform.cc - the dispatcher rows that turn a text into its collation
// form and back (operations 53 and 54), under the open database's
// collation table.
#include <cstring>

#include "service/commands.h"
#include "service/dispatcher.h"
#include "storage/collate.h"
#include "storage/gdata.h"

namespace rt {

namespace {

using Convert = size_t (*)(const uint8_t *, char *, size_t, const char *, size_t);

// ptr[0] is the in-converted text, ptr[1] the caller's buffer of ul[1]
// bytes. The result is out-converted here, whatever us[0] holds, because
// the operation leaves us[0] as the caller passed it.
uint16_t RunCollForm(ParmStruct *block, Convert convert) {
    const char *src = static_cast<const char *>(block->ptr[0]);
    char *dst = static_cast<char *>(block->ptr[1]);
    size_t size = block->ul[1];
    if (size > 0) {
        convert(CmpTab, dst, size, src, std::strlen(src));
        OutConvert(dst);
    }
    return block->us[0];
}

}  // namespace

uint16_t DoChar2DblChar(ParmStruct *block) {
    return RunCollForm(block, [](const uint8_t *t, char *d, size_t n, const char *s, size_t l) {
        return Char2DblChar(t, d, n, s, l);
    });
}

uint16_t DoDblChar2Char(ParmStruct *block) {
    return RunCollForm(block, [](const uint8_t *t, char *d, size_t n, const char *s, size_t l) {
        return DblChar2Char(t, d, n, s, l);
    });
}

}  // namespace rt
