// online.h - service 4: the terminal's access to a host that runs the
// retrieval library.
//
// OnlineFkt handles a few operations on the terminal itself (connecting and
// disconnecting with their scripts, the file transfer, the caller's
// call-backs) and sends every other one to the host as a remote call; the
// host's answer comes back into the caller's block. The operation numbers
// and fields are those of service 3, so a program written against a local
// database runs unchanged against a host.
//
// Service results: 0 success; 2 not connected (nothing is sent) or an
// operation the host cannot run; 3 us[0] holds a function code; 4 the line
// could not be opened or a message not be sent or received; 5 the
// connection script failed (us[0] its line); 6 step-wise script execution
// paused at a '!' line (us[7] that line, ptr[7] its text); 7 cancelled.
#ifndef RT_HOST_ONLINE_H
#define RT_HOST_ONLINE_H

#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt {

// The library version sent with the host's CmdInit in ul[6].
constexpr uint32_t kLibraryVersion = 0x10101;

uint32_t OnlineFkt(uint32_t opcode, ParmStruct *block);
uint32_t OnlineCmdInit(ParmStruct *block);
uint32_t OnlineCmdExit(ParmStruct *block);
uint32_t OnlineCmdUnknown(uint32_t opcode, ParmStruct *block);
// Names of the connection and disconnection scripts for the following
// connections (null keeps a name); "rtinit.scr" and "rtexit.scr" in the
// working directory unless a program sets its own.
void SetOnlineScripts(const char *inScript, const char *outScript);
// Whether the line was open when the connection script ended.
int ExistConnect();
// Back to the state of a fresh process (tests): not connected, settings
// unread, no stored version.
void ResetOnlineState();

}  // namespace rt

#endif  // RT_HOST_ONLINE_H
