// jumptab.cc - the table of retrieval operations 0 to 89.
//
// How to add an operation (the contract of this table):
//
//  1. Write the handler in your own module of src/service/ and declare it in
//     commands.h under your module's group. A handler is a plain function
//     `uint16_t DoSomething(ParmStruct *block)` that returns the function
//     result code; the frame stores it in us[0]. (An operation that must
//     decide the service result itself, like the file transfer, is a
//     `uint32_t (*)(ParmStruct *)` put in `runService`: it sets us[0] itself
//     and its return value is the service result.)
//  2. Name the handler in the operation's row below (`run` or `runService`).
//     A row without a handler answers service result 2 (IllFunc) and leaves
//     the block untouched, like an unknown operation number.
//  3. Check the row's properties:
//     - withoutDatabase: true only for the operations that run while no
//       database is open (1, 2, 33, 41, 42, 44, 56, 57, 60, 64 to 67). Any
//       other row answers 2 with the block untouched while none is open.
//     - args: the pointer fields the frame checks before the call, in order.
//       Buffer(i): ptr[i] must not be null. Text(i, limit, conv): ptr[i] must
//       not be null and hold at most `limit` characters; OptionalText may be
//       null. A failed check sets us[0] to 101 (RT_IllPara), the handler is
//       not called and the service result is 3. A text with a conversion
//       other than TextConv::None is copied, converted, into a buffer of the
//       frame, and ptr[i] points at that copy while the handler runs; the
//       caller's pointer is put back afterwards. The `out` of an argument
//       (OutConv::Text or OutConv::EntryList) converts that buffer in place
//       into the caller's character set after the call, only when us[0] is 0.
//     Fields the frame does not check (optional field lists, buffers with a
//     special null rule, size checks) are the handler's to check; it can use
//     ConvertInto, InConvert, OutConvert and OutConvertEntryList of
//     dispatcher.h and the work text gDispatch.workText.
//  4. After the handler: a cancel request during the call gives 7; otherwise
//     a service result of 0 with a non-zero us[0] gives 3.
//
// State the frame reads but does not own: DatabaseIsOpen() (commands.h),
// defined by the session module, and the two character sets in gDispatch
// (callerCharType, dbCharType), which the opening operations and
// CmdEnableDBChars set. The frame converts texts before the handler runs,
// so an operation that changes the caller's character set from its own
// block (the opening operations, from us[0]) declares its name field with
// TextConv::None and converts it itself with ConvertInto after the change.
//
// The rows are listed by operation number; a compile-time check makes sure
// each row stands at its own number.
#include "service/commands.h"

namespace rt {

namespace {
constexpr TextConv kIn = TextConv::In;
constexpr TextConv kNone = TextConv::None;
constexpr TextConv kProfileWrite = TextConv::OemToAnsiIfCallerOem;
constexpr TextConv kProfileRead = TextConv::OemToAnsiIfCallerOemDbAnsi;
}  // namespace

constexpr CmdRow kCmdTable[kCmdRowCount] = {
    {IllCmd},
    {CmdInit, true, DoInit, nullptr, {Text(0, kNameLimit, kNone)}},
    {CmdExit, true, DoExit},
    {CmdFind, false, DoFind, nullptr, {Text(0, kLongTextLimit, kIn)}},
    {CmdFindNew},
    {CmdFindPfx, false, DoFindPfx, nullptr, {Text(0, kLongTextLimit, kIn), Text(1, kNameLimit, kIn)}},
    {CmdDisplay0, false, DoDisplay0, nullptr, {Text(0, kLongTextLimit, kIn)}},
    {CmdDisplay1, false, DoDisplay1, nullptr, {Buffer(0, OutConv::EntryList)}},
    {CmdShow, false, DoShow, nullptr, {Buffer(0, OutConv::Text)}},
    {CmdShowPrep0, false, DoShowPrep0},
    {CmdShowPrep1, false, DoShowPrep1, nullptr, {Buffer(0, OutConv::Text)}},
    {CmdInitAuswahl, false, DoInitAuswahl},
    {CmdCopyAuswahl, false, DoCopyAuswahl},
    {CmdCopyMarkiert, false, DoCopyMarkiert},
    {CmdClrMarkiert, false, DoClrMarkiert},
    {CmdCountAuswahl, false, DoCountAuswahl},
    {CmdCountMarkiert, false, DoCountMarkiert},
    {CmdIstMarkiert, false, DoIstMarkiert},
    {CmdClrMark, false, DoClrMark},
    {CmdSetMark, false, DoSetMark},
    {CmdLoadEntry, false, DoLoadEntry, nullptr, {Buffer(0, OutConv::Text)}},
    {CmdShowSelPrep0, false, DoShowSelPrep0},
    {CmdFindString},
    {CmdDeleteAll, false, DoDeleteAll},
    {CmdDisplayFields},
    {CmdDisplayAspects},
    {CmdDisplayMatch1},
    {CmdDisplayQueries},
    {CmdDeleteQueries},
    {CmdGetQueryCnt},
    {CmdGetDocCnt},
    {CmdGetDocNo},
    {CmdStartup},
    // The default (ptr[2]) has its own rule and is checked by the handler.
    {CmdGetPPS, true, DoGetPPS, nullptr,
     {Text(0, kProfileNameLimit, kProfileRead), OptionalText(1, kProfileNameLimit, kProfileRead),
      Text(3, kNameLimit, kNone), Buffer(4)}},
    {CmdSetReservedSteps},
    {CmdGetPPSDB, false, DoGetPPSDB, nullptr,
     {Text(0, kProfileNameLimit, kProfileRead), OptionalText(1, kProfileNameLimit, kProfileRead), Buffer(3)}},
    {CmdFileToHost, false, nullptr, DoFileToHost},
    {CmdFileFromHost, false, nullptr, DoFileFromHost},
    {CmdSendBlocks},
    {CmdSetCancelFct},
    {CmdSetWriteFct},
    {CmdDebug, true, nullptr, DoDebug},
    {CmdXInit, true, DoInit, nullptr, {Text(0, kNameLimit, kNone)}},
    {CmdStdCancelFct, false, DoStdCancelFct},
    {CmdWritePPS, true, DoWritePPS, nullptr,
     {Text(0, kProfileNameLimit, kProfileWrite), Text(1, kProfileNameLimit, kProfileWrite),
      Text(2, kLongTextLimit, kProfileWrite), Text(3, kNameLimit, kNone)}},
    {CmdWritePPSDB, false, DoWritePPSDB, nullptr,
     {Text(0, kProfileNameLimit, kProfileWrite), Text(1, kProfileNameLimit, kProfileWrite),
      Text(2, kLongTextLimit, kProfileWrite)}},
    {CmdGetNextDocNR, false, DoGetNextDocNR},
    {CmdLoadEntries, false, DoLoadEntries, nullptr, {Buffer(0)}},
    {CmdShowSelLines, false, DoShowSelLines},
    {CmdShowLines, false, DoShowLines, nullptr, {Buffer(0, OutConv::Text)}},
    {CmdFindInit1, false, DoFindInit1, nullptr, {Text(0, kLongTextLimit, kIn)}},
    {CmdFindInit2, false, DoFindInit2, nullptr, {Text(0, kLongTextLimit, kIn)}},
    {CmdReceiveBlocks},
    {CmdChar2DblChar, false, DoChar2DblChar, nullptr, {Text(0, kLongTextLimit, kIn), Buffer(1)}},
    {CmdDblChar2Char, false, DoDblChar2Char, nullptr, {Text(0, kLongTextLimit, kIn), Buffer(1)}},
    {CmdGetFileInfo, false, DoGetFileInfo, nullptr, {Text(0, kNameLimit, kNone), Buffer(1)}},
    {CmdInitPSW, true, DoInit, nullptr, {Text(0, kNameLimit, kNone)}},
    {CmdXInitPSW, true, DoInit, nullptr, {Text(0, kNameLimit, kNone)}},
    {CmdNewPSW},
    {CmdVersion, false, DoVersion},
    {CmdDBInfo, true, DoDBInfo},
    {CmdOpenQVRT},
    {CmdCloseQVRT},
    {CmdSetFileFct},
    {CmdGetErrorStr1, true, DoGetErrorStr1, nullptr, {Buffer(0)}},
    {CmdGetErrorStr2, true, DoGetErrorStr2, nullptr, {Buffer(0)}},
    {CmdGetErrorStr3, true, DoGetErrorStr3, nullptr, {Buffer(0)}},
    {CmdGetErrorStr4, true, DoGetErrorStr4, nullptr, {Buffer(0)}},
    {CmdOpenDBFiles, false, DoOpenDBFiles},
    {CmdCloseDBFiles, false, DoCloseDBFiles},
    {CmdFindDef, false, DoFindDef, nullptr, {Text(0, kLongTextLimit, kIn)}},
    {CmdFindPfxDef, false, DoFindPfxDef, nullptr, {Text(0, kLongTextLimit, kIn), Text(1, kNameLimit, kIn)}},
    {72},  // reserved: answers like an unknown operation
    {CmdGetDocNr, false, DoGetDocNr},
    {CmdGetDocNrs, false, DoGetDocNrs, nullptr, {Buffer(0), Buffer(1)}},
    {CmdShowByDocNr, false, DoShowByDocNr, nullptr, {Buffer(0, OutConv::Text)}},
    {CmdDispAbsEntries, false, DoDispAbsEntries, nullptr, {Buffer(0, OutConv::EntryList)}},
    {CmdShowChoicePrep0, false, DoShowChoicePrep0},
    {CmdShowChoiceLines, false, DoShowChoiceLines},
    {CmdGetLogicalStr, false, DoGetLogicalStr},
    {CmdSetLogicalStr, false, DoSetLogicalStr},
    {CmdGetAnsiOEMChars, false, DoGetAnsiOEMChars},
    {CmdSetAnsiOEMChars, false, DoSetAnsiOEMChars},
    {CmdSetRefBuffer, false, DoSetRefBuffer},
    {CmdSetSortNr, false, DoSetSortNr},
    {CmdEnableDBChars, false, DoEnableDBChars},
    {CmdShowUnformatted, false, DoShowUnformatted, nullptr, {Buffer(3)}},
    {CmdShowFormatted, false, DoShowFormatted, nullptr, {Buffer(3, OutConv::Text)}},
    {CmdGetAutoOperator, false, DoGetAutoOperator},
    {CmdSetAutoOperator, false, DoSetAutoOperator},
};

namespace {
constexpr bool RowsInOrder() {
    for (uint16_t i = 0; i < kCmdRowCount; ++i) {
        if (kCmdTable[i].operation != i) return false;
    }
    return true;
}
static_assert(RowsInOrder(), "every row must stand at its own operation number");
}  // namespace

}  // namespace rt
