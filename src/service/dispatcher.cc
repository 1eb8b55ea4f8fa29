// dispatcher.cc - the frame around every retrieval operation.
//
// The frame owns everything the rows have in common: the cancel flag, the
// gate for operations that need an open database, the null and length
// checks of input texts (101, RT_IllPara), their conversion into copies in
// the database's character set, the return of the caller's pointers, the
// out-conversion of the texts handed back and the service result. What each
// operation reads and writes beyond that is its handler's business.
#include "service/dispatcher.h"

#include <cstring>

#include <string>
#include <string_view>

#include "retrieval/utf8.h"
#include "service/codepage.h"
#include "service/platform_link.h"
#include "unicode/fold.h"
#include "unicode/utf8_text.h"

namespace rt {

DispatchState gDispatch;

void ConvertInto(TextConv conv, const char *src, char *dst) {
    const bool callerOem = gDispatch.callerCharType == kCharOem;
    switch (conv) {
        case TextConv::In:
            InConvert(src, dst);
            return;
        case TextConv::OemToAnsiIfCallerOem:
            if (callerOem) {
                link::OemToAnsi(src, dst);
                return;
            }
            break;
        case TextConv::OemToAnsiIfCallerOemDbAnsi:
            if (callerOem && gDispatch.dbCharType == kCharAnsi) {
                link::OemToAnsi(src, dst);
                return;
            }
            break;
        case TextConv::None:
            break;
    }
    std::memmove(dst, src, std::strlen(src) + 1);
}

namespace {

// The caller's code-page text src into UTF-8 in dst (size bytes).
void CodePageToUtf8(uint16_t set, const char *src, char *dst, size_t size) {
    std::string out;
    for (const char *p = src; *p; ++p) Utf8Append(RTCharSetCodePoint(set, static_cast<unsigned char>(*p)), &out);
    const size_t n = size ? Utf8CutLen(out, size - 1) : 0;
    if (size == 0) return;
    std::memcpy(dst, out.data(), n);
    dst[n] = '\0';
}

// The UTF-8 text into the code page `set`, in place (see OutConvert).
void Utf8ToCodePage(uint16_t set, char *text) {
    const std::string_view s(text);
    size_t o = 0;
    std::string stand;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t n = Utf8Decode(s, i, &cp);
        const int b = n ? CodePageByte(set, cp) : -1;
        if (b >= 0) {
            text[o++] = char(b);
        } else {
            stand.clear();
            if (n) AccentFree(cp, &stand);
            std::string bytes;
            for (size_t k = 0; k < stand.size() && bytes.size() <= stand.size();) {
                uint32_t c2 = 0;
                const size_t m = Utf8Decode(stand, k, &c2);
                const int b2 = m ? CodePageByte(set, c2) : -1;
                if (b2 < 0) {
                    bytes.clear();
                    break;
                }
                bytes.push_back(char(b2));
                k += m;
            }
            const size_t room = n ? n : 1;
            if (bytes.empty() || bytes.size() > room) bytes.assign(1, '?');
            for (char c : bytes) text[o++] = c;
        }
        i += n ? n : 1;
    }
    text[o] = '\0';
}

}  // namespace

void InConvert(const char *src, char *dst, size_t dstSize) {
    if (gDispatch.dbCharType == kCharUtf8 && gDispatch.callerCharType != kCharUtf8) {
        CodePageToUtf8(gDispatch.callerCharType, src, dst, dstSize);
    } else if (gDispatch.callerCharType == gDispatch.dbCharType) {
        std::memmove(dst, src, std::strlen(src) + 1);
    } else if (gDispatch.callerCharType == kCharAnsi) {
        link::AnsiToOem(src, dst);
    } else {
        link::OemToAnsi(src, dst);
    }
}

void OutConvert(char *text) {
    if (text == nullptr || gDispatch.callerCharType == gDispatch.dbCharType) return;
    if (gDispatch.dbCharType == kCharUtf8) {
        Utf8ToCodePage(gDispatch.callerCharType, text);
    } else if (gDispatch.callerCharType == kCharAnsi) {
        link::OemToAnsi(text, text);
    } else {
        link::AnsiToOem(text, text);
    }
}

void OutConvertEntryList(char *list) {
    if (list == nullptr || gDispatch.callerCharType == gDispatch.dbCharType) return;
    if (gDispatch.dbCharType == kCharUtf8) {
        // Texts may shrink: each entry moves up behind the one before, its
        // 32-bit value right after its zero byte, and the list stays whole.
        const char *from = list;
        char *to = list;
        char text[kWorkTextSize];
        while (*from != '\0') {
            const size_t length = std::strlen(from);
            const size_t n = length < sizeof text ? length : sizeof text - 1;
            std::memcpy(text, from, n);
            text[n] = '\0';
            Utf8ToCodePage(gDispatch.callerCharType, text);
            const size_t m = std::strlen(text);
            char value[4];
            std::memcpy(value, from + length + 1, 4);
            std::memmove(to, text, m + 1);
            std::memcpy(to + m + 1, value, 4);
            to += m + 5;
            from += length + 5;
        }
        *to = '\0';
        return;
    }
    while (*list != '\0') {
        const size_t length = std::strlen(list);
        OutConvert(list);
        list += length + 5;
    }
}

namespace {

// True when the block passes the row's pointer checks: every required
// pointer given and every text within its limit.
bool ArgumentsValid(const CmdRow &row, const ParmStruct *block) {
    for (const PtrArg &arg : row.args) {
        if (arg.use == PtrUse::End) break;
        const char *text = static_cast<const char *>(block->ptr[arg.field]);
        if (text == nullptr) {
            if (arg.use == PtrUse::OptionalText) continue;
            return false;
        }
        if (arg.use == PtrUse::Buffer) continue;
        if (strnlen(text, size_t{arg.limit} + 1) > arg.limit) return false;
    }
    return true;
}

// Points every converted text field at its copy; `saved` receives the
// caller's pointers.
void ConvertInputs(const CmdRow &row, ParmStruct *block, void *saved[8]) {
    for (const PtrArg &arg : row.args) {
        if (arg.use == PtrUse::End) break;
        if (arg.use == PtrUse::Buffer || arg.conv == TextConv::None) continue;
        if (block->ptr[arg.field] == nullptr) continue;
        char *copy = gDispatch.fieldCopy[arg.field];
        ConvertInto(arg.conv, static_cast<const char *>(block->ptr[arg.field]), copy);
        saved[arg.field] = block->ptr[arg.field];
        block->ptr[arg.field] = copy;
    }
}

void ConvertOutputs(const CmdRow &row, ParmStruct *block) {
    for (const PtrArg &arg : row.args) {
        if (arg.use == PtrUse::End) break;
        char *buffer = static_cast<char *>(block->ptr[arg.field]);
        if (arg.out == OutConv::Text) {
            OutConvert(buffer);
        } else if (arg.out == OutConv::EntryList) {
            OutConvertEntryList(buffer);
        }
    }
}

}  // namespace

uint32_t JumpTab(uint32_t operation, ParmStruct *block) {
    link::ClearCancel();
    if (operation >= kCmdRowCount || block == nullptr) return IllFunc;
    const CmdRow &row = kCmdTable[operation];
    if (row.run == nullptr && row.runService == nullptr) return IllFunc;
    if (!row.withoutDatabase && !DatabaseIsOpen()) return IllFunc;

    uint32_t result = RT_NoError;
    if (!ArgumentsValid(row, block)) {
        block->us[0] = RT_IllPara;
    } else {
        void *saved[8] = {};
        ConvertInputs(row, block, saved);
        if (row.runService != nullptr) {
            result = row.runService(block);
        } else {
            block->us[0] = row.run(block);
        }
        for (int i = 0; i < 8; ++i) {
            if (saved[i] != nullptr) block->ptr[i] = saved[i];
        }
        if (block->us[0] == Okay) ConvertOutputs(row, block);
    }

    if (link::CancelRequested()) return UserCanceld;
    if (result == RT_NoError && block->us[0] != Okay) return ReturnError;
    return result;
}

}  // namespace rt
