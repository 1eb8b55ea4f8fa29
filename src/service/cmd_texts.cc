// cmd_texts.cc - the retrieval operations that need no database: the four
// text lookups of result codes and operation names, and the reading and
// writing of profile strings in a named profile file.
#include <cstring>

#include "service/commands.h"
#include "service/dispatcher.h"
#include "service/errortexts.h"
#include "service/platform_link.h"

namespace rt {

uint16_t DoGetErrorStr1(ParmStruct *block) {
    RTErrorStrCpy(static_cast<char *>(block->ptr[0]), block->us[0]);
    return Okay;
}

uint16_t DoGetErrorStr2(ParmStruct *block) {
    RTFctStrLCpy(static_cast<char *>(block->ptr[0]), block->us[0]);
    return Okay;
}

uint16_t DoGetErrorStr3(ParmStruct *block) {
    RTFctStrSCpy(static_cast<char *>(block->ptr[0]), block->us[0]);
    return Okay;
}

uint16_t DoGetErrorStr4(ParmStruct *block) {
    RTCmdStrCpy(static_cast<char *>(block->ptr[0]), block->us[0]);
    return Okay;
}

namespace {

// Out-converts the names of a key list in place (names one after another,
// each with its zero byte, ended by an empty name) within `size` bytes and
// returns the number of bytes the list takes, its closing zero included.
size_t ConvertKeyList(char *list, size_t size) {
    size_t pos = 0;
    while (pos < size && list[pos] != '\0') {
        const size_t length = strnlen(list + pos, size - pos);
        if (pos + length >= size) break;
        OutConvert(list + pos);
        pos += length + 1;
    }
    return pos < size ? pos + 1 : size;
}

}  // namespace

// ptr[0] section, ptr[1] key (null: list the section's key names), ptr[2]
// default, ptr[3] profile file, ptr[4] output buffer of us[1] bytes.
uint16_t DoGetPPS(ParmStruct *block) {
    const uint16_t size = block->us[1];
    // A zero size leaves no room even for the zero byte: refused like an
    // oversized one rather than writing into a buffer of no bytes.
    if (size == 0 || size > kLongTextLimit) return RT_IllPara;

    char defaultCopy[kProfileDefaultLimit + 1];
    const char *def = static_cast<const char *>(block->ptr[2]);
    const size_t defLength = def == nullptr ? 0 : strnlen(def, kProfileDefaultLimit + 1);
    if (defLength == 0 || defLength > kProfileDefaultLimit) {
        std::strcpy(defaultCopy, ".");
    } else {
        ConvertInto(TextConv::OemToAnsiIfCallerOemDbAnsi, def, defaultCopy);
    }

    char *work = gDispatch.workText;
    std::memset(work, 0, size);
    const char *key = static_cast<const char *>(block->ptr[1]);
    link::ProfileRead(static_cast<const char *>(block->ptr[0]), key, defaultCopy, work, size,
                      static_cast<const char *>(block->ptr[3]));
    work[size - 1] = '\0';

    char *out = static_cast<char *>(block->ptr[4]);
    if (key != nullptr) {
        OutConvert(work);
        std::memcpy(out, work, std::strlen(work) + 1);
    } else {
        std::memcpy(out, work, ConvertKeyList(work, size));
    }
    return Okay;
}

// ptr[0] section, ptr[1] key, ptr[2] value, ptr[3] profile file. A failure of
// the write itself is not reported.
uint16_t DoWritePPS(ParmStruct *block) {
    link::ProfileWrite(static_cast<const char *>(block->ptr[0]), static_cast<const char *>(block->ptr[1]),
                       static_cast<const char *>(block->ptr[2]), static_cast<const char *>(block->ptr[3]));
    return Okay;
}

}  // namespace rt
