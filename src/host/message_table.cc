// message_table.cc - the message table: for every remotely callable
// operation, which fields travel with the command and with the answer, and
// in what form; and the most each operation writes through its outputs.
#include <algorithm>
#include <cstring>

#include "host/message.h"
#include "document/show.h"

namespace rt {

namespace {

constexpr uint32_t I = kMsgIn;
constexpr uint32_t O = kMsgOut;
constexpr uint32_t IO = kMsgIn | kMsgOut;
constexpr uint32_t T = kMsgText;
constexpr uint32_t L16 = kMsgList16;
constexpr uint32_t TL = kMsgTextList;
constexpr uint32_t B = kMsgBytes;
constexpr uint32_t L32 = kMsgList32;

// Columns: opcode; ptr[0..7]; us[0..7]; ul[0..7]. Fields not named are 0.
// Every message carries all us and ul values, so a field a receiver takes
// beyond the bare minimum changes no byte on the line. Four such fields are
// taken so that a remote call answers as the local one: the document number
// CmdShowByDocNr reads (ul[1]) and writes (ul[2]), the prefix-match flag of
// CmdDisplay0 (ul[6]) and the document number in ul[1] of
// CmdShowChoicePrep0 and CmdShowChoiceLines.
constexpr MessageRow kRows[] = {
    {CmdInit, {I | T, 0, I | B}, {IO, O}, {0, 0, I, 0, 0, 0, I, I}},
    {CmdExit, {}, {O}, {}},
    {CmdFind, {I | T}, {O}, {O, O}},
    {CmdFindPfx, {I | T, I | T}, {O}, {O, O}},
    {CmdDisplay0, {I | T}, {O}, {O, O, I, O, O, O, O}},
    {CmdDisplay1, {O | TL}, {O}, {I, I, I}},
    {CmdShow, {O | T, I | L16}, {O}, {I, I, O}},
    {CmdShowPrep0, {0, I | L16}, {O, O, 0, O}, {I, I, O, O, O}},
    {CmdShowPrep1, {O | T}, {IO, I}, {}},
    {CmdInitAuswahl, {}, {O}, {I, 0, 0, O, O}},
    {CmdCopyAuswahl, {}, {O}, {0, 0, 0, O, O}},
    {CmdCopyMarkiert, {}, {O}, {0, 0, 0, O, O}},
    {CmdClrMarkiert, {}, {O}, {0, 0, 0, O, O}},
    {CmdCountAuswahl, {}, {O}, {O, 0, 0, O, O}},
    {CmdCountMarkiert, {}, {O}, {O, 0, 0, O, O}},
    {CmdIstMarkiert, {}, {O, 0, 0, O}, {I, 0, 0, O, O}},
    {CmdClrMark, {}, {O, 0, 0, O}, {I, 0, 0, O, O}},
    {CmdSetMark, {}, {O, 0, 0, O}, {I, 0, 0, O, O}},
    {CmdLoadEntry, {O | T}, {O, 0, 0, O}, {I, 0, 0, O, O}},
    {CmdShowSelPrep0, {0, I | L16}, {O, O, 0, O}, {I, I, O, O, O}},
    {CmdDeleteAll, {}, {O}, {}},
    {CmdGetPPS, {I | T, I | T, I | T, I | T, O | T}, {O, I}, {}},
    {CmdGetPPSDB, {I | T, I | T, I | T, O | T}, {O, I}, {}},
    {CmdFileToHost, {I | T, I | T, IO | B}, {O, I}, {0, 0, IO, I}},
    {CmdFileFromHost, {I | T, 0, IO | B}, {O}, {0, 0, IO, O}},
    {CmdSendBlocks, {I | B}, {O, I}, {I}},
    {CmdDebug, {}, {O}, {I}},
    {CmdWritePPS, {I | T, I | T, I | T, I | T}, {O}, {}},
    {CmdWritePPSDB, {I | T, I | T, I | T}, {O}, {}},
    {CmdGetNextDocNR, {O | T}, {O}, {O}},
    {CmdLoadEntries, {O | TL}, {O}, {0, I, I, O, O}},
    {CmdShowSelLines, {O | T, I | L16}, {O, O, 0, O}, {I, 0, O, O, O}},
    {CmdShowLines, {O | T, I | L16}, {O, O}, {I, I, O}},
    {CmdFindInit1, {I | T}, {O}, {O, O, 0, O, O}},
    {CmdFindInit2, {I | T}, {O}, {O, O, 0, O, O}},
    {CmdReceiveBlocks, {O | B}, {O, O, I}, {O}},
    {CmdChar2DblChar, {I | T, O | T}, {O, 0, I}, {0, I}},
    {CmdDblChar2Char, {I | T, O | T}, {O, 0, I}, {0, I}},
    {CmdGetFileInfo, {I | T, O | B}, {O}, {0, IO}},
    {CmdNewPSW, {I | T, I | T, I | T}, {O}, {}},
    {CmdVersion, {}, {O}, {I}},
    {CmdDBInfo, {}, {O}, {}},
    {CmdOpenDBFiles, {}, {O}, {}},
    {CmdCloseDBFiles, {}, {O}, {}},
    {CmdFindDef, {I | T}, {O}, {O, O, I}},
    {CmdFindPfxDef, {I | T, I | T}, {O}, {O, O, I}},
    {CmdGetDocNr, {}, {O}, {I, I, O}},
    {CmdGetDocNrs, {I | L32, O | L32}, {O}, {I}},
    {CmdShowByDocNr, {O | T, I | L16}, {O}, {I, I, O}},
    {CmdDispAbsEntries, {O | TL, I | T}, {O}, {0, I, I}},
    {CmdShowChoicePrep0, {0, I | L16}, {O, O, 0, O}, {I, O, O, O, O}},
    {CmdShowChoiceLines, {O | T, I | L16}, {O, O, 0, O}, {I, O, O, O, O}},
    {CmdGetLogicalStr, {O | B}, {O}, {O}},
    {CmdSetLogicalStr, {I | B}, {O}, {I}},
    {CmdGetAnsiOEMChars, {O | B, O | B}, {O}, {O, O}},
    {CmdSetAnsiOEMChars, {I | B, I | B}, {O}, {I, I}},
    {CmdSetRefBuffer, {}, {O}, {I, O, O}},
    {CmdSetSortNr, {}, {O}, {I, O, O}},
    {CmdEnableDBChars, {}, {IO, O}, {}},
    // The windowed forms of CmdShow, which also serve records that CmdShow
    // does not format; ptr[3] comes back with ul[3] bytes (the bytes written).
    {CmdShowUnformatted, {0, I | L16, 0, O | B}, {O}, {I, I, O, IO, I, I, O}},
    {CmdShowFormatted, {0, I | L16, 0, O | B}, {O}, {I, I, O, IO, I, I, O}},
    {CmdGetAutoOperator, {}, {O}, {O}},
    {CmdSetAutoOperator, {}, {O}, {I, O, O}},
};
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

// Entry lists: per entry a text of at most 256 characters, its zero byte and
// a 32-bit value; six bytes after the last.
constexpr uint64_t kEntryBytes = 256 + 1 + 4;
constexpr uint64_t kEntryTail = 6;
// A text the message can carry: 65,535 characters and the terminator.
constexpr uint64_t kTextMax = 65536;
// Six operator words of at most 16 characters, each with its zero byte, and one more.
constexpr uint64_t kLogicalWords = 6 * 17 + 1;
constexpr uint64_t kProfileValueMax = 4096;

uint64_t EntryListLimit(uint32_t first, uint32_t last) {
    const uint64_t span = first > last ? uint64_t(first) - last : uint64_t(last) - first;
    return (span + 1) * kEntryBytes + kEntryTail;
}

// A formatted document is at most the open database's document buffer; no
// text longer than a message can carry arrives on the terminal.
uint64_t DocumentLimit() { return std::max<uint64_t>(kTextMax, uint64_t(DocBufSize) + 1); }

}  // namespace

const MessageRow *MessageTable(size_t *count) {
    *count = kRowCount;
    return kRows;
}

const MessageRow *FindMessageRow(uint32_t opcode) {
    for (const MessageRow &row : kRows) {
        if (row.opcode == opcode) return &row;
    }
    return nullptr;
}

uint32_t HostBufferSize() {
    const uint64_t documents = kHostInputRoom + 2 * (DocumentLimit() + 64);
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(kHostBufferSize, documents), 0x7FFFFFFF));
}

uint64_t OutputLimit(uint32_t opcode, int field, const ParmStruct *b) {
    switch (opcode) {
        case CmdDisplay1:
        case CmdLoadEntries:
        case CmdDispAbsEntries:
            return EntryListLimit(b->ul[1], b->ul[2]);
        case CmdShow:
        case CmdShowPrep1:
        case CmdShowSelLines:
        case CmdShowLines:
        case CmdShowByDocNr:
        case CmdShowChoiceLines:
            return DocumentLimit();
        case CmdLoadEntry:
            return 257;
        case CmdGetNextDocNR:
            return 13;
        case CmdGetPPS:
        case CmdGetPPSDB:
            return std::min<uint64_t>(b->us[1], kProfileValueMax) + 1;
        case CmdChar2DblChar:
        case CmdDblChar2Char:
            return std::min<uint64_t>(b->ul[1], kTextMax);
        case CmdGetFileInfo:
            return std::min<uint64_t>(b->ul[1], kMsgMaxBytes);
        case CmdGetDocNrs: {
            uint32_t count = 0;
            if (b->ptr[0] != nullptr) std::memcpy(&count, b->ptr[0], 4);
            return 4 + 4 * uint64_t(count);
        }
        case CmdGetLogicalStr:
            return kLogicalWords;
        case CmdGetAnsiOEMChars:
            return 256;
        case CmdShowUnformatted:
        case CmdShowFormatted:
            return b->ul[3];  // the buffer size the caller gives
        case CmdFileToHost:
        case CmdFileFromHost:
            return 12;  // the file information record
        default:
            (void)field;
            return kMsgMaxBytes;
    }
}

}  // namespace rt
