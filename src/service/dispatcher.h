// dispatcher.h - the retrieval command dispatcher (service 3 of RTFunction).
//
// JumpTab runs one operation through the frame: clear the cancel flag, pass
// the gate (no database open: only a few operations run), check and convert
// the caller's texts, call the row's handler, give back the caller's
// pointers, convert the texts handed back, and condense the outcome into the
// service result. Handlers use the helpers below for conversions the frame
// cannot do for them.
#ifndef RT_SERVICE_DISPATCHER_H
#define RT_SERVICE_DISPATCHER_H

#include <cstddef>
#include <cstdint>

#include "retrieval/retrieval.h"
#include "service/commands.h"

namespace rt {

// Character-set values.
constexpr uint16_t kCharOem = 0;
constexpr uint16_t kCharAnsi = 1;
// A UTF-8 database; callers are ANSI or OEM, or take its texts as they are
// (CmdEnableDBChars).
constexpr uint16_t kCharUtf8 = 2;

// Size of the work text and of each converted copy of an input text.
constexpr uint32_t kWorkTextSize = kLongTextLimit + 1;

// Process-wide dispatcher state. Lives from process start to end; nothing
// resets it. callerCharType is set by every database open and by
// CmdEnableDBChars, dbCharType by a database open. The buffers hold the
// copies of the running operation's input texts and are valid only while
// that operation runs.
struct DispatchState {
    uint16_t callerCharType = kCharAnsi;
    uint16_t dbCharType = kCharOem;
    char workText[kWorkTextSize] = {};
    char fieldCopy[8][kWorkTextSize] = {};
};
extern DispatchState gDispatch;

// Runs operation `operation` on `block` and returns the service result:
// 0, IllFunc (2), ReturnError (3), UserCanceld (7) or what a service handler
// returns. The function result code is in block->us[0].
uint32_t JumpTab(uint32_t operation, ParmStruct *block);

// Copies src into dst converted by `conv` (TextConv::None copies). dst must
// hold strlen(src) + 1 bytes.
void ConvertInto(TextConv conv, const char *src, char *dst);

// In-conversion: the caller's text into dst (dstSize bytes) in the
// database's character set. Between 8-bit sets the text keeps its length;
// from a code page into UTF-8 it may grow and is cut, never inside a
// character, to what dst holds.
void InConvert(const char *src, char *dst, size_t dstSize = kWorkTextSize);

// Out-conversion in place of a text the operation wrote for the caller. From
// UTF-8 into a code page the text never grows: a character the page lacks is
// written as its accent-free form when the page has it and that is no longer
// than the character's UTF-8 bytes, else as '?'.
void OutConvert(char *text);

// Out-conversion of an entry list in place: each entry is a text, its zero
// byte and a 32-bit value; the list ends with an empty text.
void OutConvertEntryList(char *list);

}  // namespace rt

#endif  // RT_SERVICE_DISPATCHER_H
