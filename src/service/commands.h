// commands.h - the rows of the retrieval command dispatcher.
//
// Every retrieval operation (service 3, numbers 0 to 89) is one row of the
// table in jumptab.cc. A row names the function that does the work and the
// properties the dispatcher frame needs to run it: whether it runs without an
// open database, and which pointer fields the frame checks, converts into
// the database's character set before the call and converts back into the
// caller's character set after it. The frame itself is in dispatcher.cc; the
// contract for adding a row is written at the top of jumptab.cc.
#ifndef RT_SERVICE_COMMANDS_H
#define RT_SERVICE_COMMANDS_H

#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt {

// The usual kind of operation: does its work on the block and returns the
// function result code, which the frame stores in us[0]. An operation that
// must leave us[0] as the caller passed it returns block->us[0].
using CmdHandler = uint16_t (*)(ParmStruct *block);

// The rare kind that decides the service result itself (file transfer, line
// test): it sets us[0] on its own and returns the service result.
using CmdServiceHandler = uint32_t (*)(ParmStruct *block);

// Text limits of input texts, in characters without the zero byte.
constexpr uint16_t kLongTextLimit = 4096;  // query, key expression, profile value
constexpr uint16_t kNameLimit = 256;       // database name, prefix abbreviation, file name
constexpr uint16_t kProfileNameLimit = 32; // profile section and key names
constexpr uint16_t kProfileDefaultLimit = 128;

// How an input text is turned into the copy that the operation sees.
enum class TextConv : uint8_t {
    None,                        // checked only; the operation sees the caller's pointer
    In,                          // in-conversion: caller's character set to the database's
    OemToAnsiIfCallerOem,        // QVOemToAnsi when the caller uses OEM, else a plain copy
    OemToAnsiIfCallerOemDbAnsi,  // QVOemToAnsi when the caller uses OEM and the database ANSI
};

// How the frame treats one pointer field.
enum class PtrUse : uint8_t {
    End,           // marks the end of a row's argument list
    Buffer,        // must not be null (101); not looked into
    Text,          // must not be null; at most `limit` characters; converted by `conv`
    OptionalText,  // may be null; when given, like Text
};

// What the frame does to a caller's buffer after the operation succeeded
// (us[0] is 0): convert it in place into the caller's character set.
enum class OutConv : uint8_t {
    None,
    Text,       // one zero-terminated text
    EntryList,  // entries of a text, a zero byte and a 32-bit value, ended by an empty text
};

struct PtrArg {
    PtrUse use = PtrUse::End;
    uint8_t field = 0;  // 0 to 7: the index into block->ptr
    uint16_t limit = 0;
    TextConv conv = TextConv::None;
    OutConv out = OutConv::None;
};

constexpr int kMaxPtrArgs = 6;

struct CmdRow {
    uint16_t operation = 0;         // must equal the row's index in the table
    bool withoutDatabase = false;   // true: passes the gate while no database is open
    CmdHandler run = nullptr;       // one of run and runService, or neither:
    CmdServiceHandler runService = nullptr;  // no handler = operation not available (2)
    PtrArg args[kMaxPtrArgs] = {};  // the pointer fields the frame checks, in order
};

// Builders for the argument lists of the table.
constexpr PtrArg Buffer(uint8_t field, OutConv out = OutConv::None) {
    return PtrArg{PtrUse::Buffer, field, 0, TextConv::None, out};
}
constexpr PtrArg Text(uint8_t field, uint16_t limit, TextConv conv = TextConv::In) {
    return PtrArg{PtrUse::Text, field, limit, conv, OutConv::None};
}
constexpr PtrArg OptionalText(uint8_t field, uint16_t limit, TextConv conv = TextConv::In) {
    return PtrArg{PtrUse::OptionalText, field, limit, conv, OutConv::None};
}

// The table: one row for every operation number 0 to 89 (jumptab.cc).
constexpr uint16_t kCmdRowCount = 90;
extern const CmdRow kCmdTable[kCmdRowCount];

// Whether a database is open. The session module (database open and close)
// owns this state and defines the function; dbopen_default.cc holds the
// definition used until it does (no database is ever open).
bool DatabaseIsOpen();

// ---- Handlers, one group per module that implements them ----

// doc_adapters.cc: showing documents, prepared lines, windowed output,
// document numbers, reference prefetch size.
uint16_t DoShow(ParmStruct *block);
uint16_t DoShowByDocNr(ParmStruct *block);
uint16_t DoShowPrep0(ParmStruct *block);
uint16_t DoShowPrep1(ParmStruct *block);
uint16_t DoShowLines(ParmStruct *block);
uint16_t DoShowUnformatted(ParmStruct *block);
uint16_t DoShowFormatted(ParmStruct *block);
uint16_t DoGetDocNr(ParmStruct *block);
uint16_t DoGetDocNrs(ParmStruct *block);
uint16_t DoSetRefBuffer(ParmStruct *block);

// cmd_texts.cc: result-code texts and profile strings.
uint16_t DoGetErrorStr1(ParmStruct *block);
uint16_t DoGetErrorStr2(ParmStruct *block);
uint16_t DoGetErrorStr3(ParmStruct *block);
uint16_t DoGetErrorStr4(ParmStruct *block);
uint16_t DoGetPPS(ParmStruct *block);
uint16_t DoWritePPS(ParmStruct *block);

// dbcmds.cc: database open and close, settings, database profile strings.
uint16_t DoInit(ParmStruct *block);
uint16_t DoExit(ParmStruct *block);
uint16_t DoVersion(ParmStruct *block);
uint16_t DoOpenDBFiles(ParmStruct *block);
uint16_t DoCloseDBFiles(ParmStruct *block);
uint16_t DoEnableDBChars(ParmStruct *block);
uint16_t DoGetAnsiOEMChars(ParmStruct *block);
uint16_t DoSetAnsiOEMChars(ParmStruct *block);
uint16_t DoSetSortNr(ParmStruct *block);
uint16_t DoGetAutoOperator(ParmStruct *block);
uint16_t DoSetAutoOperator(ParmStruct *block);
uint16_t DoGetLogicalStr(ParmStruct *block);
uint16_t DoSetLogicalStr(ParmStruct *block);
uint16_t DoStdCancelFct(ParmStruct *block);
uint32_t DoDebug(ParmStruct *block);
uint32_t DoFileToHost(ParmStruct *block);
uint32_t DoFileFromHost(ParmStruct *block);
uint16_t DoGetNextDocNR(ParmStruct *block);
uint16_t DoGetPPSDB(ParmStruct *block);
uint16_t DoWritePPSDB(ParmStruct *block);
uint16_t DoGetFileInfo(ParmStruct *block);

// selection_cmds.cc: selection list and marks, entry texts, selection
// documents.
uint16_t DoInitAuswahl(ParmStruct *block);
uint16_t DoCopyAuswahl(ParmStruct *block);
uint16_t DoCopyMarkiert(ParmStruct *block);
uint16_t DoClrMarkiert(ParmStruct *block);
uint16_t DoCountAuswahl(ParmStruct *block);
uint16_t DoCountMarkiert(ParmStruct *block);
uint16_t DoIstMarkiert(ParmStruct *block);
uint16_t DoClrMark(ParmStruct *block);
uint16_t DoSetMark(ParmStruct *block);
uint16_t DoLoadEntry(ParmStruct *block);
uint16_t DoLoadEntries(ParmStruct *block);
uint16_t DoShowSelPrep0(ParmStruct *block);
uint16_t DoShowChoicePrep0(ParmStruct *block);
uint16_t DoShowSelLines(ParmStruct *block);
uint16_t DoShowChoiceLines(ParmStruct *block);
uint16_t DoFindInit1(ParmStruct *block);
uint16_t DoFindInit2(ParmStruct *block);

// dbinfo.cc: database information.
uint16_t DoDBInfo(ParmStruct *block);

// display_cmds.cc: index display and absolute index listing.
uint16_t DoDisplay0(ParmStruct *block);
uint16_t DoDisplay1(ParmStruct *block);
uint16_t DoDispAbsEntries(ParmStruct *block);

// find_cmds.cc: searches and search steps.
uint16_t DoFind(ParmStruct *block);
uint16_t DoFindPfx(ParmStruct *block);
uint16_t DoFindDef(ParmStruct *block);
uint16_t DoFindPfxDef(ParmStruct *block);
uint16_t DoDeleteAll(ParmStruct *block);

// collform.cc: collation form of a text and back.
uint16_t DoChar2DblChar(ParmStruct *block);
uint16_t DoDblChar2Char(ParmStruct *block);

}  // namespace rt

#endif  // RT_SERVICE_COMMANDS_H
