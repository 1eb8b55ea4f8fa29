// hooks.h - the caller's call-back hooks: cancel test, progress report and
// message line, and the process-wide cancel flag.
//
// The hooks are installed through the C functions SetCancelFunction,
// SetFileTransFunction and SetWriteStringFunction (retrieval.h). Long
// operations poll IsCanceled between steps; the retrieval dispatcher clears
// cancelcom at the start of every operation and reads it at the end.
#ifndef RT_PLATFORM_HOOKS_H
#define RT_PLATFORM_HOOKS_H

#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt {

// Process-wide, single-threaded; each hook is null until the caller installs
// one, and everything keeps its value until changed (CmdExit does not reset
// it). The host communication sets the record aside and restores it around
// calls that must not be cancelled.
struct CallbackHooks {
    RTCancelFunction CallIsCanceled = nullptr;
    RTFileTransFunction CallFileTrans = nullptr;
    RTWriteStringFunction CallWriteString = nullptr;
    int32_t cancelcom = 0;  // 1 once the cancel function asked to stop
};
extern CallbackHooks gCallbacks;

// Calls the cancel function if one is installed; a result other than 0 sets
// cancelcom to 1. Returns that result, or 0 without a function.
int IsCanceled();

// Reports progress through the installed progress function, if any.
void ReportFileTrans(uint32_t total, uint32_t done);

}  // namespace rt

#endif  // RT_PLATFORM_HOOKS_H
