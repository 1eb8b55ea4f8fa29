// display_cmds.cc - index display adapters and the handlers of the
// operations CmdDisplay0, CmdDisplay1 and CmdDispAbsEntries (see
// display_cmds.h).
#include "service/display_cmds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"
#include "platform/text.h"
#include "query/display.h"
#include "query/display_lines.h"
#include "service/commands.h"
#include "service/dispatcher.h"
#include "storage/client.h"
#include "storage/gdata.h"

namespace rt {

int PrefixByName(const char *abbrev) {
    const GData *g = lpGData;
    if (g == nullptr) return -1;
    const size_t len = std::strlen(abbrev);
    const int n = std::min(g->prefixCount, kMaxPrefixes);
    for (int i = 0; i < n; ++i) {
        const PrefixDef &p = g->prefixes[i];
        if (p.name != nullptr && p.nameLen == len && strncasecmp(p.name, abbrev, len) == 0) return i;
    }
    return -1;
}

namespace {

// Writes one entry of an absolute listing: the text stripped of blanks at
// both ends, a zero byte, the count. A key of blanks only keeps its blanks,
// so that it does not end the list as an empty text would.
int PutAbsLine(const DisplayLine &line, void *ctx) {
    char **at = static_cast<char **>(ctx);
    char text[256];
    std::snprintf(text, sizeof text, "%s", line.text);
    ScanOffBlanks(text);
    if (text[0] == 0) std::snprintf(text, sizeof text, "%s", line.text);
    const size_t n = std::strlen(text);
    std::memcpy(*at, text, n + 1);
    PutDWord(*at + n + 1, line.count);
    *at += n + 5;
    return 0;
}

}  // namespace

int Display02(char *text, DisplayInfo *info) {
    const uint32_t notExact = info->notExact;
    std::memset(info, 0, sizeof *info);
    info->notExact = notExact;
    return Display0(lpDt, text, info);
}

int TsrDisplay0(ParmStruct *block) {
    DisplayInfo info{};
    info.notExact = block->ul[2];
    Display02(static_cast<char *>(block->ptr[0]), &info);
    block->us[0] = info.result;
    if (info.result != 0) return info.result;
    block->ul[0] = 1;
    block->ul[1] = info.count;
    block->ul[3] = info.notExact;
    block->ul[4] = DisplayLeafLines(static_cast<int>(gDisplay.prefix));
    block->ul[5] = gDisplay.start - 2;
    block->ul[6] = info.notPrefix;
    return 0;
}

int TsrDisplay1(ParmStruct *block) {
    char *buffer = static_cast<char *>(block->ptr[0]);
    if (buffer == nullptr) {
        block->us[0] = RT_IllPara;
        return RT_IllPara;
    }
    buffer[0] = 0;
    DisplayInfo info{};
    info.firstPos = std::min(block->ul[1], block->ul[2]);
    info.lastPos = std::max(block->ul[1], block->ul[2]);
    info.buffer = buffer;
    info.notPrefix = block->ul[0];  // not looked at by DisplayMatch1
    if (lpDt == nullptr) {
        info.result = RT_IllPara;
    } else {
        DisplayMatch1(lpDt, &info);
    }
    // Walk the entries written (an empty text ends the walk) and close the
    // list with six zero bytes.
    char *at = buffer;
    for (uint64_t i = info.firstPos; i <= info.lastPos && at[0] != 0; ++i) at += std::strlen(at) + 5;
    std::memset(at, 0, 6);
    block->us[0] = info.result;
    return info.result;
}

int TSRGetAbsIndex(const char *abbrev, uint32_t first, uint32_t last, char *out) {
    if (out == nullptr) return RT_IllPara;
    char *at = out;
    int rc = 0;
    const int prefix =
        abbrev != nullptr ? PrefixByName(abbrev) : (lpGData != nullptr ? lpGData->standardPrefix : -1);
    if (prefix < 0 || lpGData == nullptr || prefix >= lpGData->prefixCount || lpDt == nullptr) {
        rc = P_NoLegalPfx;
    } else {
        SearchState &st = lpDt->search;
        const int32_t keptPrefix = st.prefix;
        const uint32_t keptCount = st.curCount;
        const uint32_t keptPos = st.curPos;
        st.prefix = prefix;
        if (first > last) std::swap(first, last);
        if (last >= DisplayLeafLines(prefix)) {
            rc = RT_RangeErr;
        } else {
            rc = ReadDisplayLines(lpDt, prefix, first + 1, last - first + 1, true, 256, PutAbsLine, &at);
        }
        st.prefix = keptPrefix;
        st.curCount = keptCount;
        st.curPos = keptPos;
    }
    std::memset(at, 0, 6);
    return rc;
}

uint16_t DoDisplay0(ParmStruct *block) {
    return static_cast<uint16_t>(TsrDisplay0(block));
}

uint16_t DoDisplay1(ParmStruct *block) {
    return static_cast<uint16_t>(TsrDisplay1(block));
}

uint16_t DoDispAbsEntries(ParmStruct *block) {
    // A missing or over-long abbreviation stands for the standard prefix.
    const char *given = static_cast<const char *>(block->ptr[1]);
    const char *abbrev = nullptr;
    if (given != nullptr && strnlen(given, kLongTextLimit + 1) <= kLongTextLimit) {
        InConvert(given, gDispatch.workText);
        abbrev = gDispatch.workText;
    }
    return static_cast<uint16_t>(
        TSRGetAbsIndex(abbrev, block->ul[1], block->ul[2], static_cast<char *>(block->ptr[0])));
}

}  // namespace rt
